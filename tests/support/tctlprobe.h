// What a test reads of controls that the program only shows: a string grid's
// column as its cells and its width on screen, a tree node's child by the text a user reads, a
// status bar panel, whether a list view shows its rows in its sort order,
// whether an editor's code-assist request still waits for its catalog reads,
// and the lines of a window's memo.
#pragma once

#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "controls/kxstatusbar.h"
#include "controls/kxstringgrid.h"
#include "controls/kxtreenode.h"
#include "core/asyncload.h"

#include <QHeaderView>
#include <QLabel>
#include <QStringList>

namespace kxtest {

// The texts of column `col`, row 0 (the captions) first.
inline QStringList gridColumn(const TkxStringGrid &grid, int col)
{
    QStringList cells;
    for (int r = 0; r < grid.RowCount(); ++r)
        cells << grid.Cells(col, r);
    return cells;
}

// The width column `col` takes on screen; the fixed column is drawn as the
// row header.
inline int gridColumnWidth(const TkxStringGrid &grid, int col)
{
    if (col < grid.FixedCols())
        return grid.verticalHeader()->isVisible() ? grid.verticalHeader()->width() : 0;
    return grid.columnWidth(col - grid.FixedCols());
}

// The first child of `parent` showing `name` (letter case ignored); null
// when none does.
inline TkxTreeNode *childNamed(const QTreeWidgetItem *parent, const QString &name)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0).compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<TkxTreeNode *>(parent->child(i));
    return nullptr;
}

// Panel `index` of a status bar as shown (its panels are its labels, in the
// order they were added); null when it has no such panel.
inline QLabel *statusPanel(const TkxStatusBar &bar, int index)
{
    const QList<QLabel *> panels = bar.findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    return index >= 0 && index < panels.size() ? panels.at(index) : nullptr;
}

inline QString statusPanelText(const TkxStatusBar &bar, int index)
{
    const QLabel *panel = statusPanel(bar, index);
    return panel ? panel->text() : QString();
}

// True when sorting the list again would move no row: the rows already stand
// in the order of its sort column. Sorts the list (which then is unchanged).
inline bool sortedAsShown(TkxListView &list)
{
    const auto rows = [&] {
        QStringList shown;
        for (int r = 0; r < list.ItemCount(); ++r)
            shown << list.Item(r).Caption + QChar(0) + list.Item(r).SubItems.join(QChar(0)) + QChar(0)
                         + QString::number(list.Item(r).ImageIndex);
        return shown;
    };
    const QStringList before = rows();
    list.CustomSort();
    return rows() == before;
}

// The request's load state is the editor's child of that name, made at its
// first request.
inline bool codeAssistWaiting(const TEditor *editor)
{
    const TkxLoadState *state =
        editor ? editor->findChild<TkxLoadState *>(QStringLiteral("kxCodeAssistLoad"), Qt::FindDirectChildrenOnly)
               : nullptr;
    return state && state->Running();
}

// The lines of the memo `name` of `window` (a log, as the user reads it).
inline QStringList memoLines(const QWidget *window, const QString &name)
{
    QStringList lines;
    const TkxMemo *memo = window ? window->findChild<TkxMemo *>(name) : nullptr;
    for (int i = 0; memo && i < memo->Lines()->Count(); ++i)
        lines << memo->Lines()->Get(i);
    return lines;
}

}  // namespace kxtest
