// Row store behind TkxListView: items and columns in plain vectors, so that a
// list of tens of thousands of rows is filled inside one update bracket and
// announced to the view once.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class TkxImageList;

// One row: caption (first column), texts of the further columns, image.
struct TkxListItem
{
    QString Caption;
    QStringList SubItems;
    int ImageIndex = -1;
    // Images of the sub-items shown as columns (index k for sub-item k; -1 or
    // missing for none).
    QList<int> SubItemImages;
    bool Checked = false;
    QVariant Data;

    // The text of 1-based column k: the caption for 1, sub-item k - 2 after
    // that, empty when the item has fewer sub-items.
    QString ColumnText(int column1) const;
};

// A column of a list's header, or a section of a tree's (TkxTreeView).
struct TkxListColumn
{
    QString Caption;
    int Width = 50;
    Qt::Alignment Alignment = Qt::AlignLeft;
};

class TkxListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TkxListModel(QObject *parent = nullptr);

    // Without the checks through rowCount and columnCount: a tree view lays
    // out a list by asking for the index of every row.
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    // Extra data that every drag of rows carries under its own MIME type
    // (a connection window's object list names its window this way).
    void SetDragTag(const QString &mimeType, const QByteArray &data)
    {
        m_dragTagType = mimeType;
        m_dragTag = data;
    }

    // Update bracket: changes inside it reach the view once, at the last
    // EndUpdate (appends as one insertion, anything else as one reset).
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return m_updateCount > 0; }

    // Items, counted including those added in an open bracket.
    int ItemCount() const { return int(m_items.size()); }
    const TkxListItem &Item(int row) const { return *m_items[size_t(row)]; }
    int Append(TkxListItem item);
    void Insert(int row, TkxListItem item);
    void Remove(int row);
    void ClearItems();
    // ClearItems that hands the items over instead of freeing them, so that
    // a caller can free a long list a piece at a time.
    std::vector<std::unique_ptr<TkxListItem>> TakeItems();
    // Replaces the item at a row.
    void SetItem(int row, TkxListItem item);
    void SetCaption(int row, const QString &caption);
    void SetSubItem(int row, int subItem, const QString &text);
    void SetSubItems(int row, const QStringList &subItems);
    void SetChecked(int row, bool checked);
    void SetItemData(int row, const QVariant &data);
    // Reorders the items: the new row i holds the old row order[i].
    void Permute(const std::vector<int> &order);

    // Counts every change that can move or re-text existing items or change
    // the columns (appending items does not count): work done ahead on the
    // items, like sort keys, is still good while the count stays.
    quint64 ChangeCount() const { return m_changes; }

    int ColumnCount() const { return int(m_columns.size()); }
    const TkxListColumn &Column(int column) const { return m_columns[size_t(column)]; }
    int AddColumn(const TkxListColumn &column);
    void ClearColumns();
    void SetColumnWidthValue(int column, int width);

    void SetImages(const TkxImageList *images);
    void SetCheckboxes(bool on);
    bool Checkboxes() const { return m_checkboxes; }
    void SetCaptionEditable(bool on) { m_editable = on; }

    // Called with the edited text before an in-place edit becomes the caption.
    std::function<void(int row, QString &text)> CaptionEdited;

private:
    QString m_dragTagType;
    QByteArray m_dragTag;
    void StructureChange();
    void RowChanged(int row);

    // Each item on its own: a long list grows and is reordered by moving
    // pointers, not the items.
    std::vector<std::unique_ptr<TkxListItem>> m_items;
    std::vector<TkxListColumn> m_columns;
    const TkxImageList *m_images = nullptr;
    quint64 m_changes = 0;
    int m_published = 0;   // rows the view knows about
    int m_updateCount = 0;
    bool m_resetting = false;
    int m_dirtyFirst = -1;
    int m_dirtyLast = -1;
    bool m_checkboxes = false;
    bool m_editable = true;
};
