// What the tests of the record grid and the transposed grid share: a grid
// over a query of the test cluster with multi-select on, as the data grid
// frame sets it up, and the keys and typing they send it.
#pragma once

#include "controls/kxdbgrid.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdatasource.h"
#include "platform/db/kxquery.h"

#include <QApplication>
#include <QKeyEvent>

namespace datagridtest {

// A grid showing a query; the test gives it its size, then shows it with the
// focus (show).
template <class Grid>
struct GridOnQuery
{
    TkxQuery query;
    TkxDataSource source;
    Grid grid;

    GridOnQuery(TkxConnection *conn, const QString &sql, bool editable)
    {
        query.setConnection(conn);
        query.UpdateOptions().ReadOnly = !editable;
        query.Open(sql);
        source.setDataSet(&query);
        TDBGridOptions o = grid.Options();
        o.include(dgMultiSelect);
        grid.setOptions(o);
        grid.setDataSource(&source);
    }
    void show(int width, int height)
    {
        grid.resize(width, height);
        grid.show();
        grid.setFocus();
    }
    int id() const { return query.FieldByName(QStringLiteral("id")).AsInteger(); }
};

inline void press(QWidget &w, int k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, k, m);
    QApplication::sendEvent(&w, &e);
}

// Typing, one character per key press (any script).
inline void type(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        QKeyEvent e(QEvent::KeyPress, c.isLetterOrNumber() && c.unicode() < 128 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown),
                    Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &e);
    }
}

// The names of a table's rows that meet a condition, in id order, '∅' for
// a null ('|' between them).
inline QString storedNames(TkxConnection &conn, const QString &table, const QString &where)
{
    return conn
        .ExecSQLScalar(QStringLiteral("SELECT string_agg(coalesce(name, '∅'), '|' ORDER BY id) FROM ") + table
                       + QStringLiteral(" WHERE ") + where)
        .toString();
}

} // namespace datagridtest
