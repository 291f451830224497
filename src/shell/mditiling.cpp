/*
 * Collects the area's visible, unminimised windows and lays them edge to edge along its height or
 * width.
 */
#include "shell/mditiling.h"

#include <QMdiArea>
#include <QMdiSubWindow>

void TileMdiWindows(QMdiArea *area, TMdiTiling tiling)
{
    if (!area)
        return;
    QList<QMdiSubWindow *> windows;
    for (QMdiSubWindow *sub : area->subWindowList(QMdiArea::StackingOrder)) {
        if (sub->isHidden() || sub->isMinimized())
            continue;
        // StackingOrder lists the topmost window last, so prepending turns the list round.
        windows.prepend(sub); // top of the stack first
    }
    if (windows.isEmpty())
        return;
    // Done before the cells are set, so that restoring a window cannot undo its new geometry.
    for (QMdiSubWindow *sub : windows)
        if (sub->isMaximized())
            sub->showNormal();
    const QRect space = area->viewport()->rect();
    const int count = int(windows.size());
    const int extent = tiling == TMdiTiling::Stacked ? space.height() : space.width();
    // Dividing what is left by the windows left spreads the rounding: 100 pixels for three windows
    // give 33, 33 and 34.
    int start = 0;
    for (int i = 0; i < count; ++i) {
        // The last windows take the remainder so the area is filled exactly.
        const int size = (extent - start) / (count - i);
        QRect cell = tiling == TMdiTiling::Stacked ? QRect(space.left(), space.top() + start, space.width(), size)
                                                   : QRect(space.left() + start, space.top(), size, space.height());
        windows.at(i)->setGeometry(cell);
        start += size;
    }
}
