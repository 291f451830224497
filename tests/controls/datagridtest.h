// What the tests of the record grid and the transposed grid share: a grid
// over a query of the test cluster with multi-select on, as the data grid
// frame sets it up, and the keys and typing they send it.
#pragma once

#include "support/heldsession.h"
#include "support/kxtestsupport.h"

#include "controls/kxdbgrid.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdatasource.h"
#include "platform/db/kxquery.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QtTest>

#include <functional>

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

// A move past the records held whose rows wait at the server (the query
// stops at a gate after the first rowset of 50 records): `move` returns at once with
// the grid reading, another window takes its typing and the same move made
// again meanwhile is refused; Escape in the grid stops only that read (the
// records read and the current record stay, the session is free), and
// without it the move lands once the rows come. `move` gives the record
// number it lands on from record 50. A local wait would open the gate, so
// the checks fail instead of hanging.
template <class Fixture, class Grid>
void CheckMovePastHeldRecords(TkxConnection &conn, const std::function<int(Grid &)> &move)
{
    QWidget other;
    auto *edit = new QLineEdit(&other);
    other.show();
    for (const bool escape : {true, false}) {
        kxtest::ServerGate gate;
        // Record 51 is longer than the server's send buffer: the server holds
        // its tail while it waits at the gate, having sent the 50 before.
        Fixture f(&conn,
                  QStringLiteral("SELECT g AS id, CASE WHEN g = 51 THEN repeat('x', 20000) END AS pad "
                                 "FROM generate_series(1, 300) g WHERE g <= 51 OR ")
                      + gate.condition(),
                  false);
        QCOMPARE(f.query.RecordCount(), 50);
        f.query.setRecNo(50);
        const auto opener = kxtest::whenTrue([&conn] { return conn.Waiting(); }, [&gate] { gate.open(); });
        const int landing = move(f.grid);
        QVERIFY(gate.closed());
        QVERIFY(f.grid.ReadingForMove());
        QVERIFY(kxtest::TypingArrives(edit));
        move(f.grid); // refused while the first one reads
        QCOMPARE(f.query.RecNo(), 50);
        if (escape) {
            press(f.grid, Qt::Key_Escape);
            QVERIFY(kxtest::WaitWhile([&] { return f.grid.ReadingForMove(); }));
            QVERIFY(gate.closed());
            QVERIFY(f.query.FetchedAll());
            QVERIFY(f.query.RecordCount() < 300);
            QCOMPARE(f.query.RecNo(), 50);
            QCOMPARE(f.id(), 50);
            QCOMPARE(conn.ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
            gate.open();
        } else {
            gate.open();
            QVERIFY(kxtest::WaitWhile([&] { return f.grid.ReadingForMove(); }));
            QCOMPARE(f.query.RecNo(), landing);
            QCOMPARE(f.id(), landing);
        }
        if (QTest::currentTestFailed())
            return;
    }
}

} // namespace datagridtest
