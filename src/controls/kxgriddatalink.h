// The data grids' link to their data set (TGridDataLink: the map from grid
// items to fields and the data set's notifications, passed to the grid) and
// their list of selected records (TBookmarkList, kept in record order).
#pragma once

#include "controls/kxgridhost.h"
#include "platform/db/kxdataset.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <vector>

#include "platform/db/kxdatasource.h"

class TGridDataLink : public QObject
{
    Q_OBJECT
public:
    // Largest number of map entries.
    static constexpr int MaxMapSize = 268435455;

    explicit TGridDataLink(IKxDBGridHost *grid, QObject *parent = nullptr);
    ~TGridDataLink() override;

    IKxDBGridHost *Grid() const { return m_grid; }
    TkxDataSource *DataSource() const { return m_source; }
    void setDataSource(TkxDataSource *source);
    TkxDataSet *DataSet() const;
    // The data set is open.
    bool Active() const;
    bool ReadOnly() const;
    bool Editing() const;
    // Index of the current record (-1 when there is none).
    int ActiveRecord() const;

    // Field map: per grid item, the index of its field in the data set's field
    // list, or -1. A sparse map (built from customised items) accepts names
    // the data set lacks; otherwise a missing field raises the data set's error.
    bool AddMapping(const QString &fieldName);
    void ClearMapping();
    TkxField *Fields(int index) const;
    int FieldCount() const { return m_fieldCount; }
    int FieldIndexAt(int index) const;
    // False once a sparse map holds a column without a field.
    bool DefaultFields() const;
    bool SparseMap() const { return m_sparseMap; }
    void setSparseMap(bool value) { m_sparseMap = value; }

    // Set when the grid's editor changed the current cell.
    bool Modified() const { return m_modified; }
    void setModified() { m_modified = true; }
    bool InUpdateData() const { return m_inUpdateData; }
    // Puts the data set into edit state; true when it is editing afterwards
    // (the link is then marked modified).
    bool Edit();
    // Drops the edit text (shows the record again) when marked modified,
    // otherwise cancels the data set's pending edit or insert.
    void Reset();
    // Writes the grid's edit text to the field when marked modified.
    void UpdateRecord();

private:
    void bind();
    void unbind();
    void activeChanged(bool active);

    IKxDBGridHost *m_grid;
    QPointer<TkxDataSource> m_source;
    QPointer<TkxDataSet> m_dataSet;
    std::vector<int> m_fieldMap;
    int m_fieldCount = 0;
    bool m_sparseMap = false;
    bool m_modified = false;
    bool m_inUpdateData = false;
    bool m_active = false;
    QList<QMetaObject::Connection> m_connections;
};

class TBookmarkList
{
public:
    explicit TBookmarkList(IKxDBGridHost *grid) : m_grid(grid) {}

    int Count() const { return m_width > 0 ? int(m_entries.size() / m_width) : 0; }
    TkxBookmark Items(int index) const;
    bool CurrentRowSelected() const;
    void setCurrentRowSelected(bool value);
    // Marks the held records from `first` to `last` (0-based record indexes,
    // both included) selected in one step and repaints the grid once.
    void SelectRecords(int first, int last);
    // Whether the bookmark is in the list, and where it is or would go.
    bool Find(const TkxBookmark &bookmark, int *index) const;
    int IndexOf(const TkxBookmark &bookmark) const;
    void Clear();
    // Takes the entry at `index` out of the list.
    void Remove(int index);

    // The grid's link became active or inactive: the list is emptied.
    void LinkActive(bool value);

    // Bookmarks are kept as strings, two bytes per character (UTF-16LE).
    static QString ToEntry(const TkxBookmark &bookmark);
    static TkxBookmark FromEntry(QStringView entry);

private:
    TkxBookmark CurrentRow() const;
    TkxDataSet *dataSet() const;
    QStringView entry(int index) const { return QStringView(m_entries).mid(qsizetype(index) * m_width, m_width); }
    void insertEntry(int index, const QString &entry);
    void removeEntries(int index, int count);
    void invalidateCache() { m_cacheValid = false; }

    IKxDBGridHost *m_grid;
    // The entries side by side, each m_width characters: a data set's
    // bookmarks are all of one size, and one string of a million entries is
    // one allocation instead of a million.
    QString m_entries;
    qsizetype m_width = 0;
    mutable QString m_cache;
    mutable int m_cacheIndex = -1;
    mutable bool m_cacheFind = false;
    mutable bool m_cacheValid = false;
    bool m_linkActive = false;
};
