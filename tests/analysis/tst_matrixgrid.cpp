// The dependency matrix's cross table: the order of its columns and rows, its
// marks and its empty cases, built by hand and from the test cluster.
#include "analysis/matrixgrid.h"
#include "core/objecttypes.h"
#include "platform/db/kxconnection.h"
#include "support/kxtestconnection.h"

#include <QtTest>

using namespace kxanalysis;

namespace {
// The space, the non-ASCII letter and the double quotes make each lookup depend on correct
// quoting. The SQL in initTestCase and cleanupTestCase spells the same name with its inner quotes
// doubled, so the three must change together.
const QString kSchema = QStringLiteral("Mx 表 \"S\"");
const TServerFlavour kServer{150000, false};

// Row r of the table as "text" cells joined by "|" (codes left out).
QString rowText(const TMatrixTable &t, int r)
{
    // Empty cells are kept, so a row of n cells always gives n - 1 bars: "||x" is two blank
    // heading cells and one column. A missing or surplus column therefore fails the comparison
    // too.
    QStringList cells;
    for (const TMatrixCell &c : t.rows.at(r))
        cells.append(c.text);
    return cells.join(QLatin1Char('|'));
}
} // namespace

// Two kinds of test share this class. Those on a hand-filled TMatrixBuilder need no server; those
// named OnTheCluster read the schema made by initTestCase through m_conn. Both end in finish() and
// compare whole rows as text, where rows 0 and 1 and columns 0 and 1 are headings and the marks
// start at row 2, column 2.
class tst_matrixgrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void columnsStandInOrdinalKeyOrder();
    void emptyTablesSayWhy_data();
    void emptyTablesSayWhy();
    void objectTabsOnTheCluster();
    void fieldsTabOnTheCluster();

private:
    // Null until initTestCase has built the schema; released again before the schema is dropped.
    std::unique_ptr<TkxConnection> m_conn;
};

void tst_matrixgrid::initTestCase()
{
    // A skip here makes Qt Test pass over every test of the class, the hand-built ones included.
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    // The drop comes first so that leftovers of an aborted run do not make CREATE SCHEMA fail. The
    // serial column brings its own sequence, "A.b_Id_seq", and PostgreSQL keeps a catalog entry
    // for the dropped column, which the fields tab has to pass over. "Id" is a key in "A.b" but
    // plain in "t2", and the view takes one column from each table.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"Mx 表 \"\"S\"\"\" CASCADE;"
        "CREATE SCHEMA \"Mx 表 \"\"S\"\"\";"
        "SET search_path = \"Mx 表 \"\"S\"\"\";"
        "CREATE TABLE \"A.b\" (\"Id\" serial PRIMARY KEY, \"select\" text, gone int, \"共\" varchar(10));"
        "ALTER TABLE \"A.b\" DROP COLUMN gone;"
        "CREATE TABLE \"t2\" (\"Id\" integer, \"共\" varchar(10), \"共2\" numeric(8,2));"
        "CREATE VIEW \"V x\" AS SELECT b.\"Id\", t.\"共2\" FROM \"A.b\" b, t2 t;"));
    m_conn = kxtest::openSuperConnection();
}

void tst_matrixgrid::cleanupTestCase()
{
    // The session ends before the drop, which would wait for any lock it still held. Qt Test calls
    // this method after a skipped initTestCase as well, hence the database check that follows.
    m_conn.reset();
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS \"Mx 表 \"\"S\"\"\" CASCADE"));
}

void tst_matrixgrid::columnsStandInOrdinalKeyOrder()
{
    TMatrixBuilder b(TMatrixTab::ReferencedBy);
    // The returned index is what markRelated takes to say which row gets the mark.
    const int first = b.addObjectRow(QStringLiteral("t1"), QStringLiteral("s"), otTable);
    const int second = b.addObjectRow(QStringLiteral("f(int4)"), QStringLiteral("s"), otFunction);
    // "Z" sorts before "a" by code point; "s\tv" before "s\tv2"; the same
    // object met twice keeps one column.
    b.markRelated(first, {QString(), 0, QStringLiteral("VIEW"), QStringLiteral("v2"), QStringLiteral("s")});
    // Met after "v2" yet expected before it, so the order in which relations arrive cannot decide
    // the column order.
    b.markRelated(first, {QString(), 0, QStringLiteral("VIEW"), QStringLiteral("v"), QStringLiteral("s")});
    b.markRelated(second, {QString(), 0, QStringLiteral("VIEW"), QStringLiteral("v"), QStringLiteral("s")});
    b.markRelated(second, {QString(), 0, QStringLiteral("TABLE"), QStringLiteral("x"), QStringLiteral("Z")});
    // The last value is the trigger's table: the column is headed "t1.tg" and sorts under that
    // text, ahead of "v" in the same schema.
    b.markRelated(second, {QString(), 0, QStringLiteral("TRIGGER"), QStringLiteral("tg"), QStringLiteral("s"),
                           QStringLiteral("t1")});
    const TMatrixTable t = b.finish();
    // Row 0 holds the columns' schemas and row 1 their names. Four columns come from five marks,
    // because "v" was marked from both rows.
    QCOMPARE(rowText(t, 0), QStringLiteral("||Z|s|s|s"));
    QCOMPARE(rowText(t, 1), QStringLiteral("||x|t1.tg|v|v2"));
    // "t1" was marked with "v2" and "v" only, so the columns for "x" and "t1.tg" stay blank.
    QCOMPARE(rowText(t, 2), QStringLiteral("t1|s|||○|○"));
    QCOMPARE(rowText(t, 3), QStringLiteral("f(int4)|s|○|○|○|"));
    // at() takes the column first, then the row: (0, 2) is the first object row's name cell, and
    // (3, 1) below is the name heading of the trigger's column.
    QCOMPARE(t.at(0, 2).code, otTable);
    QCOMPARE(t.at(0, 3).code, otFunction);
    QCOMPARE(t.at(3, 1).code, otTrigger);
}

void tst_matrixgrid::emptyTablesSayWhy_data()
{
    // The tab travels as an int and is cast back to TMatrixTab in the test.
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("withRow");
    QTest::addColumn<QString>("row1");
    QTest::addColumn<QString>("row2");
    // With no columns, one placeholder column stands in; with no rows, a placeholder row does as
    // well. Both rows still have three cells, two headings and the placeholder column.
    QTest::newRow("nothing selected") << int(TMatrixTab::ReferencedBy) << false << "||(該当なし)" << "(未選択)||";
    QTest::newRow("a row without relations") << int(TMatrixTab::References) << true << "||(該当なし)" << "x|s|";
    QTest::newRow("fields of nothing") << int(TMatrixTab::Fields) << false << "||(該当なし)" << "(未選択)||";
}

void tst_matrixgrid::emptyTablesSayWhy()
{
    QFETCH(int, tab);
    QFETCH(bool, withRow);
    QFETCH(QString, row1);
    QFETCH(QString, row2);
    TMatrixBuilder b{TMatrixTab(tab)};
    // The row gets no markRelated call, so only the column side is empty and the row keeps its own
    // name.
    if (withRow)
        b.addObjectRow(QStringLiteral("x"), QStringLiteral("s"), otSchema);
    const TMatrixTable t = b.finish();
    QCOMPARE(rowText(t, 1), row1);
    QCOMPARE(rowText(t, 2), row2);
    // The placeholder column's heading has its own code; without a row, the placeholder in the row
    // heading has the same one.
    QCOMPARE(t.at(2, 1).code, 41);
    if (!withRow)
        QCOMPARE(t.at(0, 2).code, 41);
}

void tst_matrixgrid::objectTabsOnTheCluster()
{
    // A schema is listed with an empty schema field and its own name as the object name.
    const QList<TMatrixItem> items{{otTable, kSchema, QStringLiteral("A.b")},
                                   {otTable, kSchema, QStringLiteral("t2")},
                                   {otView, kSchema, QStringLiteral("V x")},
                                   {otSchema, QString(), kSchema}};
    TMatrixBuilder by(TMatrixTab::ReferencedBy);
    for (const TMatrixItem &item : items)
        AddMatrixItem(*m_conn, kServer, by, item);
    const TMatrixTable t = by.finish();
    // Columns: the serial's sequence and the view, each once, the table
    // itself never (its column default stands for it).
    QCOMPARE(rowText(t, 1), QStringLiteral("||A.b_Id_seq|V x"));
    // Exactly two columns, both in the test schema. In the rows below, "A.b" is marked by the
    // sequence and the view, "t2" by the view alone, and nothing refers to the view.
    QCOMPARE(rowText(t, 0), "||" + kSchema + QLatin1Char('|') + kSchema);
    QCOMPARE(rowText(t, 2), "A.b|" + kSchema + QStringLiteral("|○|○"));
    QCOMPARE(rowText(t, 3), "t2|" + kSchema + QStringLiteral("||○"));
    QCOMPARE(rowText(t, 4), "V x|" + kSchema + QStringLiteral("||"));
    QCOMPARE(t.at(2, 1).code, otSequence);
    QCOMPARE(t.at(3, 1).code, otView);

    // The direction is fixed when a builder is constructed, so the opposite one needs a new
    // builder.
    TMatrixBuilder refs(TMatrixTab::References);
    AddMatrixItem(*m_conn, kServer, refs, items.at(2));
    const TMatrixTable r = refs.finish();
    // Through the view's rule: both tables; its schema is no listed object.
    QCOMPARE(rowText(r, 1), QStringLiteral("||A.b|t2"));
    QCOMPARE(rowText(r, 2), "V x|" + kSchema + QStringLiteral("|○|○"));
}

void tst_matrixgrid::fieldsTabOnTheCluster()
{
    TMatrixBuilder b(TMatrixTab::Fields);
    for (const QString &name : {QStringLiteral("A.b"), QStringLiteral("t2"), QStringLiteral("V x")})
        AddMatrixItem(*m_conn, kServer, b, {name == QLatin1String("V x") ? otView : otTable, kSchema, name});
    // A function has no fields to list: it must add neither a column nor a row, as the three
    // headings below show.
    AddMatrixItem(*m_conn, kServer, b, {otFunction, kSchema, QStringLiteral("nothing")});
    const TMatrixTable t = b.finish();
    QCOMPARE(rowText(t, 0), QStringLiteral("||A.b|t2|V x"));
    // All rows after the two headings are gathered, so a surplus row fails as well. A row stands
    // for a name with its type: the serial "Id" reads as integer and shares one row with the plain
    // "Id" of "t2" and of the view, giving ◎, ○, ○.
    QStringList rows;
    for (int r = 2; r < t.rowCount(); ++r)
        rows.append(rowText(t, r));
    // The dropped column never shows; a key column of one table is plain in another.
    QCOMPARE(rows, (QStringList{QStringLiteral("Id|integer|◎|○|○"), QStringLiteral("select|text|○||"),
                                QStringLiteral("共|character varying(10)|○|○|"),
                                QStringLiteral("共2|numeric(8,2)||○|○")}));
}

QTEST_GUILESS_MAIN(tst_matrixgrid)
#include "tst_matrixgrid.moc"
