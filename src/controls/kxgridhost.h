// What the data grids' shared pieces (item model, data link, selected-record
// list) need from the grid that owns them. The record grid (one record per
// row, fields as columns) and the transposed grid (one field per row, records
// as columns) both implement it; the pieces never ask which kind they serve.
#pragma once

#include "platform/rtl/inputmethod.h"

#include <QColor>
#include <QFont>
#include <QString>

class TGridDataLink;
class TGridItem;
class TkxDataSet;
class TkxField;


class IKxDBGridHost
{
public:
    virtual ~IKxDBGridHost() = default;

    // Appearance that items fall back on while theirs is not assigned.
    virtual QFont GridFont() const = 0;
    virtual QFont GridTitleFont() const = 0;
    virtual QColor GridColor() const = 0;
    virtual QColor GridFixedColor() const = 0;
    virtual bool GridReadOnly() const = 0;
    virtual TImeMode GridImeMode() const { return imDontCare; }
    virtual QString GridImeName() const { return QString(); }
    // Width of an item without a field (record grid only).
    virtual int DefaultItemWidth() const { return 64; }
    // Title row / title column shown.
    virtual bool ShowsTitles() const = 0;
    // Being set up from a saved form: items do not notify.
    virtual bool GridLoading() const { return false; }
    // The grid lays out because the data set asked for it.
    virtual bool LayingOutFromDataSet() const = 0;
    // Width changes of automatic columns flow back to the field's display width.
    virtual bool UpdateFieldsEnabled() const { return true; }

    virtual TGridDataLink *DataLink() const = 0;

    // Item model notifications. One item's appearance changed (repaint its
    // grid column or grid row; a column also takes its width again), or the
    // set of items changed (lay out again).
    virtual void ItemChanged(TGridItem *item) = 0;
    virtual void ItemsChanged() = 0;
    // Layout lock: while held, items change without notifying and the layout
    // runs once at the outermost release.
    virtual void BeginLayout() = 0;
    virtual void EndLayout() = 0;
    // An item's Expanded state changed: the grid moves off a current item that
    // no longer shows (forwards after expanding, backwards after collapsing).
    virtual void ItemExpandedChanged(TGridItem *item, bool expanded) { (void)item; (void)expanded; }

    // Data link notifications.
    virtual void LinkActiveChanged(bool active) = 0;
    virtual void DataSetChanged() = 0;            // also after every scroll
    virtual void EditingChanged() = 0;            // browse / edit / insert
    virtual void RecordChanged(TkxField *field) = 0; // nullptr: the whole record
    virtual void LayoutChangedByDataSet() = 0;
    // The link writes the grid's edit text to the current field.
    virtual void UpdateData() = 0;
    // The data set freed its fields (closed, re-described or gone): items
    // drop them, and the grid lays out again, at once or deferred.
    // layoutFollows: the link's next notification asks for a layout, which
    // is then the one the freed fields need.
    virtual void FieldsFreed(bool layoutFollows) = 0;

    // Selected-record list notifications: repaint the current record's grid
    // row (record grid) or grid column (transposed grid), or the whole grid.
    virtual void InvalidateCurrentRecord() = 0;
    virtual void InvalidateGrid() = 0;
};
