// Arranges the MDI windows of the main window in one row or one column.
#pragma once

class QMdiArea;

enum class TMdiTiling
{
    Stacked,     // one above another, each as wide as the area
    SideBySide,  // next to each other, each as high as the area
};

// Gives every visible, not minimised window of the area an equal share of it,
// in the area's activation order with the active window first; maximised
// windows are restored first. Minimised windows keep their icons.
void TileMdiWindows(QMdiArea *area, TMdiTiling tiling);
