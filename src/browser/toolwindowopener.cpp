/*
 * Keeps one table of tool window rows, which registration fills and both the lookups and
 * OpenToolWindow read. Opening by kind first finds the row, then takes the same path as opening by
 * row. Lookups hand out references into the table or to a static empty row, so callers never get
 * null.
 */
#include "browser/toolwindowopener.h"

#include "browser/kxmainwindow.h"

namespace toolwindowopener {

QList<TToolWindowRow> &rows()
{
    static QList<TToolWindowRow> table;
    return table;
}

bool sameWindow(const TToolWindowRow &a, const TToolWindowRow &b)
{
    // A row with a kind never matches one without, even when their commands are equal.
    return a.Kind || b.Kind ? a.Kind == b.Kind : a.Command == b.Command;
}

TToolWindowRow *find(TToolWindow window)
{
    for (TToolWindowRow &row : rows())
        if (row.Kind == window)
            return &row;
    return nullptr;
}

} // namespace toolwindowopener

void RegisterToolWindow(TToolWindowRow row)
{
    for (TToolWindowRow &standing : toolwindowopener::rows())
        if (toolwindowopener::sameWindow(standing, row)) {
            // Assigning in place keeps the row's position, and so the menu order.
            standing = std::move(row);
            return;
        }
    toolwindowopener::rows() << std::move(row);
}

bool HasToolWindow(TToolWindow window)
{
    const TToolWindowRow *row = toolwindowopener::find(window);
    return row && row->Open;
}

const QList<TToolWindowRow> &ToolWindows()
{
    return toolwindowopener::rows();
}

const TToolWindowRow &ToolWindowRow(TToolWindow window)
{
    if (const TToolWindowRow *row = toolwindowopener::find(window))
        return *row;
    static TToolWindowRow none;
    // The static row is shared: the next lookup of an unregistered kind overwrites it, so the
    // reference is for immediate use.
    none = TToolWindowRow{.Kind = window};
    return none;
}

const TToolWindowRow &ToolWindowRowOfCommand(const QString &command)
{
    for (const TToolWindowRow &row : toolwindowopener::rows())
        if (!command.isEmpty() && (row.Command == command || row.ConnectionCommand == command))
            return row;
    static const TToolWindowRow none;
    return none;
}

QWidget *OpenToolWindow(IKxConnectionWindow *owner, TToolWindow window, const TToolWindowArgs &args)
{
    return OpenToolWindow(owner, ToolWindowRow(window), args);
}

QWidget *OpenToolWindow(IKxConnectionWindow *owner, const TToolWindowRow &row, const TToolWindowArgs &args)
{
    if (!row.Open) {
        SetStatusText(QStringLiteral("%1 のウィンドウはまだありません。").arg(row.Name));
        return nullptr;
    }
    // The opener is copied: a window that registers or removes rows while it
    // opens leaves the one running intact.
    const TToolWindowFactory open = row.Open;
    return open(owner, args);
}
