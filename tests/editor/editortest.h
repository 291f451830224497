// What the editor control's tests share: an editor holding a text, with the
// selection, cell position, key and typing helpers they drive it by.
#pragma once

#include "editor/editorcontrol.h"

#include <QPoint>
#include <QString>
#include <QTest>

namespace editortest {

struct Editor
{
    explicit Editor(const QString &text)
    {
        e.resize(500, 300);
        e.Lines()->SetText(text);
    }
    QString text() const { return e.Lines()->Text(); }
    // Selects from one row and column to another (the caret at the end).
    void select(int r1, int c1, int r2, int c2)
    {
        e.SetRowCol(r1, c1);
        e.InitSelection();
        e.SetRowCol(r2, c2);
        e.UpdateSelection();
    }
    // A point inside a cell shown in the view.
    QPoint cell(int row, int col) const
    {
        return QPoint(e.LeftMargin() + (col - e.TopCol()) * e.ColWidth() + 1,
                      e.TopMargin() + (row - e.TopRow()) * e.RowHeight() + 1);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(&e, k, m); }
    void type(const QString &s) { QTest::keyClicks(&e, s); }
    TEditor e;
};

} // namespace editortest
