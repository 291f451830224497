// What the tests of the record grid and the transposed grid share: a grid
// over a query of the test cluster with multi-select on, as the data grid
// frame sets it up, and the keys and typing they send it.
#pragma once

#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include "controls/kxdbgrid.h"
#include "core/kxoption.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdatasource.h"
#include "platform/db/kxquery.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QtTest>

#include <functional>
#include <memory>

namespace datagridtest {

// The test's schema made afresh with `tables` (a script) in it, and the
// superuser connection the grids read through; posts commit by themselves.
inline std::unique_ptr<TkxConnection> OpenTestSchema(const QString &schema, const QString &tables)
{
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1;").arg(schema) + tables);
    std::unique_ptr<TkxConnection> conn = kxtest::openSuperConnection();
    AppOption.UpdateToCommit = true;
    return conn;
}

// Closes the connection, then drops the schema when the cluster is there.
inline void DropTestSchema(std::unique_ptr<TkxConnection> &conn, const QString &schema)
{
    conn.reset();
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
}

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

// An image of `size` on white with what `paint` draws into its rectangle.
inline QImage paintedCell(QSize size, const std::function<void(QPainter &, const QRect &)> &paint)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter, image.rect());
    return image;
}

// Whether any pixel of an image between two x positions is dark (text).
inline bool inkIn(const QImage &image, int x0, int x1)
{
    for (int x = qMax(0, x0); x < qMin(x1, image.width()); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128)
                return true;
    return false;
}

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

// Whether the session's auto-commit flag was on when the data set last posted.
struct AutoCommitAtPost
{
    bool on = false;
    AutoCommitAtPost(TkxDataSet &data, const TkxConnection &conn)
    {
        QObject::connect(&data, &TkxDataSet::afterPost, &data, [this, &conn] { on = conn.AutoCommit(); });
    }
};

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

// A grid grown past the records held shows those at once and asks for the
// rest without a local wait: while they wait at the server (a local wait
// would open the gate) the grid shows the records held from the first, and
// another window takes its typing; the rest show as they arrive. `grow`
// gives the grid room for 150 records; `shown` is the number of records its
// model holds, `visible` the number it has room for, `first` the first one
// in view.
template <class Fixture, class Grid, class Grow, class Shown, class Visible, class First>
void CheckRecordsInViewArrive(TkxConnection &conn, Grow grow, Shown shown, Visible visible, First first)
{
    kxtest::ServerGate gate;
    // Wide rows: the server sends those before the gate while it waits there.
    Fixture f(&conn,
              QStringLiteral("SELECT g AS id, repeat('x', 500) AS pad FROM generate_series(1, 300) g "
                             "WHERE g <= 100 OR ")
                  + gate.condition(),
              false);
    Grid &g = f.grid;
    QVERIFY(f.query.RecordCount() < 100);
    QWidget other;
    auto *edit = new QLineEdit(&other);
    other.show();
    const auto opener = kxtest::whenTrue([&conn] { return conn.Waiting(); }, [&gate] { gate.open(); });
    grow(g);
    QVERIFY(std::invoke(visible, g) > 100);
    QTRY_VERIFY_WITH_TIMEOUT(conn.Busy(), 30000); // the rows are asked for
    QVERIFY(gate.closed());
    QVERIFY(kxtest::TypingArrives(edit));
    QVERIFY(f.query.RecordCount() <= 100);
    QCOMPARE(shown(g), f.query.RecordCount());
    QCOMPARE(std::invoke(first, g), 0);
    gate.open();
    QTRY_COMPARE_WITH_TIMEOUT(shown(g), std::invoke(visible, g), 30000);
    QCOMPARE(std::invoke(first, g), 0);
    QCOMPARE(f.id(), 1);
    QCOMPARE(f.query.TextAt(std::invoke(visible, g) - 1, 0), QString::number(std::invoke(visible, g)));
}

} // namespace datagridtest
