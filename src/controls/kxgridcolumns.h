// Item model of the data grids: the columns of the record grid and the field
// rows of the transposed grid. An item shows one field of the data set; its
// appearance values follow the field or the grid while they are not assigned,
// and only assigned values are kept and saved. TGridItem and TGridItems hold
// everything the two orientations share; TColumn adds the width, TRow has
// none.
#pragma once

#include "controls/kxgridhost.h"

#include <QColor>
#include <QFont>
#include <QIODevice>
#include <QJsonArray>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <type_traits>
#include <vector>

#include <QMenu>
class TGridItem;
class TGridItems;
class TkxDataSet;
class TkxField;

enum TColumnValue {
    cvColor, cvWidth, cvFont, cvAlignment, cvReadOnly, cvTitleColor, cvTitleCaption,
    cvTitleAlignment, cvTitleFont, cvImeMode, cvImeName
};

// A set of TColumnValue members.
class TColumnValues
{
public:
    TColumnValues() = default;
    TColumnValues(std::initializer_list<TColumnValue> values)
    {
        for (TColumnValue v : values)
            include(v);
    }
    bool contains(TColumnValue v) const { return m_bits & bit(v); }
    void include(TColumnValue v) { m_bits |= bit(v); }
    void exclude(TColumnValue v) { m_bits &= ~bit(v); }
    bool isEmpty() const { return m_bits == 0; }
    void clear() { m_bits = 0; }
    unsigned bits() const { return m_bits; }
    bool operator==(const TColumnValues &o) const { return m_bits == o.m_bits; }

private:
    static unsigned bit(TColumnValue v) { return 1u << unsigned(v); }
    unsigned m_bits = 0;
};

enum TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };
enum class TDBGridColumnsState { csDefault, csCustomized };

// Title of one item (the column's header cell, the row's title cell).
class TGridItemTitle
{
public:
    explicit TGridItemTitle(TGridItem *item) : m_item(item) {}

    QString Caption() const;
    void setCaption(const QString &value);
    QColor Color() const;
    void setColor(const QColor &value);
    QFont Font() const;
    void setFont(const QFont &value);
    Qt::Alignment Alignment() const;
    void setAlignment(Qt::Alignment value);

    void Assign(const TGridItemTitle &source);
    void RestoreDefaults();
    QString DefaultCaption() const;
    QColor DefaultColor() const;
    QFont DefaultFont() const;
    Qt::Alignment DefaultAlignment() const { return Qt::AlignLeft; }

    TGridItem *Item() const { return m_item; }

private:
    friend class TGridItems;
    TGridItem *m_item;
    QString m_caption;
    QColor m_color;
    QFont m_font;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};
using TColumnTitle = TGridItemTitle;
using TRowTitle = TGridItemTitle;

// One item: a column of the record grid or a field row of the transposed grid.
class TGridItem
{
public:
    explicit TGridItem(TGridItems *collection, bool stored = true);
    virtual ~TGridItem();
    TGridItem(const TGridItem &) = delete;
    TGridItem &operator=(const TGridItem &) = delete;

    TGridItems *Collection() const { return m_collection; }
    IKxDBGridHost *Grid() const;
    int Index() const;
    // Moves the item (and, for a stored item, the items of its child fields);
    // an automatic item with an active link moves its field first.
    void setIndex(int value);

    TkxField *Field() const;
    void setField(TkxField *value);
    const QString &FieldName() const { return m_fieldName; }
    void setFieldName(const QString &value);
    // Drops the cached field (true when it held one); it is looked up by
    // name when next needed.
    bool ForgetField()
    {
        const bool held = m_field != nullptr;
        m_field = nullptr;
        return held;
    }

    QColor Color() const;
    void setColor(const QColor &value);
    QFont Font() const;
    void setFont(const QFont &value);
    Qt::Alignment Alignment() const;
    void setAlignment(Qt::Alignment value);
    bool ReadOnly() const;
    void setReadOnly(bool value);
    TImeMode ImeMode() const;
    void setImeMode(TImeMode value);
    QString ImeName() const;
    void setImeName(const QString &value);

    TGridItemTitle *Title() { return &m_title; }
    const TGridItemTitle *Title() const { return &m_title; }

    const QStringList &PickList() const { return m_pickList; }
    void setPickList(const QStringList &value) { m_pickList = value; }
    QMenu *PopupMenu() const { return m_popupMenu; }
    void setPopupMenu(QMenu *value) { m_popupMenu = value; }
    int DropDownRows() const { return m_dropDownRows; }
    void setDropDownRows(int value) { m_dropDownRows = value; }
    TColumnButtonStyle ButtonStyle() const { return m_buttonStyle; }
    void setButtonStyle(TColumnButtonStyle value) { m_buttonStyle = value; }
    bool Visible() const { return m_visible; }
    void setVisible(bool value);
    bool Expanded() const;
    void setExpanded(bool value);

    TColumnValues AssignedValues() const { return m_assigned; }
    bool IsStored() const { return m_stored; }
    void setStored(bool value) { m_stored = value; }

    // Derived values.
    bool Expandable() const;
    TGridItem *ParentItem() const;
    int Depth() const;
    // Visible together with every parent item.
    bool IsVisible() const;
    // Visible, not expanded, and every parent expanded.
    bool Showing() const;

    virtual void Assign(const TGridItem &source);
    virtual void RestoreDefaults();
    Qt::Alignment DefaultAlignment() const;
    QColor DefaultColor() const;
    QFont DefaultFont() const;
    TImeMode DefaultImeMode() const;
    QString DefaultImeName() const;
    bool DefaultReadOnly() const;


protected:
    friend class TGridItems;
    friend class TGridItemTitle;
    void Changed(bool allItems);
    virtual void writeExtra(class QJsonObject &) const {}
    virtual void readExtra(const class QJsonObject &) {}

    TGridItems *m_collection;
    mutable TkxField *m_field = nullptr;
    QString m_fieldName;
    QColor m_color;
    QFont m_font;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_readOnly = false;
    TImeMode m_imeMode = imDontCare;
    QString m_imeName;
    TGridItemTitle m_title;
    QStringList m_pickList;
    QPointer<QMenu> m_popupMenu;
    int m_dropDownRows = 7;
    TColumnButtonStyle m_buttonStyle = cbsAuto;
    bool m_visible = true;
    bool m_expanded = true;
    bool m_stored = true;
    TColumnValues m_assigned;
};

// A column of the record grid: an item with a width in pixels.
class TColumn : public TGridItem
{
public:
    using TGridItem::TGridItem;

    // -1 while the column is not showing.
    int Width() const;
    void setWidth(int value);
    int DefaultWidth() const;
    TGridItem *ParentColumn() const { return ParentItem(); }

    void Assign(const TGridItem &source) override;
    void RestoreDefaults() override;

protected:
    void writeExtra(QJsonObject &o) const override;
    void readExtra(const QJsonObject &o) override;

private:
    int m_width = 0;
};

// A field row of the transposed grid: an item without a width.
class TRow : public TGridItem
{
public:
    using TGridItem::TGridItem;
    TGridItem *ParentRow() const { return ParentItem(); }
};

// The items of one grid, in display order.
class TGridItems
{
public:
    // `columns` tells which item class the collection makes.
    TGridItems(IKxDBGridHost *grid, bool columns);
    virtual ~TGridItems();
    TGridItems(const TGridItems &) = delete;
    TGridItems &operator=(const TGridItems &) = delete;

    IKxDBGridHost *Grid() const { return m_grid; }
    bool MakesColumns() const { return m_columns; }
    int Count() const { return int(m_items.size()); }
    TGridItem *Item(int index) const { return m_items.at(size_t(index)).get(); }
    // A new stored item at the end.
    TGridItem *Add();
    // An automatic (not stored) item, as the grid's layout makes them.
    TGridItem *AddAutomatic();
    void Delete(int index);
    void Clear();
    void Move(int from, int to);
    int IndexOf(const TGridItem *item) const;

    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return m_updateCount > 0; }

    TDBGridColumnsState State() const;
    void setState(TDBGridColumnsState value);
    // One stored item per field of the data set, by full name, in field order.
    void RebuildItems();
    void RestoreDefaults();
    // Copies the items of another collection (same kind).
    void Assign(const TGridItems &source);

    // Saves the items and their assigned values (JSON text); loading replaces
    // the items. Loading raises Exception on a file or format error.
    void SaveToStream(QIODevice &stream) const;
    void LoadFromStream(QIODevice &stream);
    void SaveToFile(const QString &fileName) const;
    void LoadFromFile(const QString &fileName);

    // Change notification from one item (nullptr: all items).
    void ItemChanged(TGridItem *item);

    TkxDataSet *DataSet() const;
    bool LinkActive() const;

private:
    friend class TGridItemsWrapper;
    std::unique_ptr<TGridItem> make(bool stored);
    // The items and their assigned values as the stream holds them; reading
    // appends them.
    QJsonArray writeItems() const;
    void readItems(const QJsonArray &items);

    IKxDBGridHost *m_grid;
    bool m_columns;
    std::vector<std::unique_ptr<TGridItem>> m_items;
    int m_updateCount = 0;
    bool m_changedWhileUpdating = false;
};

// The component a collection is streamed as: a document whose one property
// holds the items, "Columns" for a record grid's columns (TColumnsWrapper),
// "Rows" for a transposed grid's rows (TRowsWrapper).
class TGridItemsWrapper
{
public:
    void WriteComponent(QIODevice &stream) const;
    // Replaces the wrapped collection's items with the stream's; raises
    // Exception when the stream is not such a component.
    void ReadComponent(QIODevice &stream);

protected:
    TGridItemsWrapper(TGridItems *items, const QString &property) : m_items(items), m_property(property) {}
    TGridItems *items() const { return m_items; }

private:
    TGridItems *m_items;
    QString m_property;
};

class TColumnsWrapper : public TGridItemsWrapper
{
public:
    explicit TColumnsWrapper(TGridItems *columns) : TGridItemsWrapper(columns, QStringLiteral("Columns")) {}
    TGridItems *Columns() const { return items(); }
};

class TRowsWrapper : public TGridItemsWrapper
{
public:
    explicit TRowsWrapper(TGridItems *rows) : TGridItemsWrapper(rows, QStringLiteral("Rows")) {}
    TGridItems *Rows() const { return items(); }
};

// The items of one grid typed as the item class that grid's collection makes.
template <class TItem>
class TGridItemsOf : public TGridItems
{
public:
    explicit TGridItemsOf(IKxDBGridHost *grid) : TGridItems(grid, std::is_same_v<TItem, TColumn>) {}
    TItem *operator[](int index) const { return static_cast<TItem *>(Item(index)); }
    TItem *Add() { return static_cast<TItem *>(TGridItems::Add()); }
};

class TDBGridColumns : public TGridItemsOf<TColumn>
{
public:
    using TGridItemsOf::TGridItemsOf;
    TColumn *Items(int index) const { return (*this)[index]; }
    void RebuildColumns() { RebuildItems(); }
};

class TDBGridRows : public TGridItemsOf<TRow>
{
public:
    using TGridItemsOf::TGridItemsOf;
    TRow *Rows(int index) const { return (*this)[index]; }
    void RebuildRows() { RebuildItems(); }
};
