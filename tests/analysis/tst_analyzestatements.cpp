// The statistics dialog's statements on the test cluster: hostile names, the
// table named as the catalog holds it, dropped columns left out.
#include "analysis/analyzestatements.h"
#include "core/kxoption.h"
#include "platform/db/kxconnection.h"
#include "support/kxtestconnection.h"

#include <QtTest>

using namespace kxanalysis;

namespace {
// The raw name as the catalog holds it, quotes included; the setup SQL spells the same name by
// hand with each quote doubled, so the two must change together.
const QString kSchema = QStringLiteral("s An \"統計\"");
constexpr int kVersion = 150000;
} // namespace

class tst_analyzestatements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void tableAsTheCatalogNamesIt_data();
    void tableAsTheCatalogNamesIt();
    void twoTickedColumnsRun();

private:
    std::unique_ptr<TkxConnection> m_conn;
};

void tst_analyzestatements::initTestCase()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    AppOption.UseLowerName = false;
    // Tables named x and "x" stand side by side, so a lookup that stripped typed quotes would find
    // the wrong one. The dropped column leaves an entry in pg_attribute that a column list has to
    // pass over.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"s An \"\"統計\"\"\" CASCADE;"
        "CREATE SCHEMA \"s An \"\"統計\"\"\";"
        "SET search_path = \"s An \"\"統計\"\"\";"
        "CREATE TABLE t (a int, \"b\" text, gone int, c int, \"D e\" int, \"select\" int);"
        "ALTER TABLE t DROP COLUMN gone;"
        "CREATE TABLE \"\"\"x\"\"\" (v int);"
        "CREATE TABLE x (v int);"
        "CREATE TABLE \"Mixed\" (v int);"
        "CREATE TABLE \"Parted\" (k int) PARTITION BY RANGE (k);"
        "CREATE VIEW v AS SELECT 1 AS one;"
        "CREATE MATERIALIZED VIEW mv AS SELECT 1 AS one;"));
    m_conn = kxtest::openSuperConnection();
}

void tst_analyzestatements::cleanupTestCase()
{
    // Qt Test calls this even after initTestCase skipped, so the pointer may still be null and the
    // cluster is asked for again before the drop.
    m_conn.reset();
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS \"s An \"\"統計\"\"\" CASCADE"));
}

void tst_analyzestatements::tableAsTheCatalogNamesIt_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("statement"); // empty: "指定したテーブルは存在しません。"
    const QString s = QStringLiteral("ANALYZE \"s An \"\"統計\"\"\".");
    QTest::newRow("typed with quotes is the table named with quotes") << "\"x\"" << s + "\"\"\"x\"\"\"";
    QTest::newRow("plain") << "x" << s + "x";
    // The statement carries the catalog's spelling, not the typed one: "mixed" comes back as
    // Mixed, which then needs quotes for its capital.
    QTest::newRow("other letter case finds the catalog name") << "mixed" << s + "\"Mixed\"";
    QTest::newRow("partitioned table") << "Parted" << s + "\"Parted\"";
    QTest::newRow("materialized view") << "mv" << s + "mv";
    QTest::newRow("view is no table") << "v" << "";
    QTest::newRow("missing") << "nothing" << "";
}

void tst_analyzestatements::tableAsTheCatalogNamesIt()
{
    QFETCH(QString, typed);
    QFETCH(QString, statement);
    const std::optional<QString> name = AnalyzeTableName(*m_conn, kVersion, kSchema, typed);
    // An empty expectation stands for a lookup without a result, so there is no statement to build
    // or run.
    if (statement.isEmpty()) {
        QVERIFY(!name);
        return;
    }
    QVERIFY(name);
    QCOMPARE(AnalyzeStatement(kSchema, *name), statement);
    // Running the text puts its quoting before the server's own parser, beyond the comparison with
    // the expected string.
    m_conn->ExecSQL(statement);
}

void tst_analyzestatements::twoTickedColumnsRun()
{
    // Of the six columns created five remain, in table order, so positions 1, 3 and 4 below are b,
    // "D e" and "select". The first stays bare, the second needs quotes for its capital and space,
    // the third because it is a reserved word.
    const QStringList columns = ReadAnalyzeColumns(*m_conn, kVersion, kSchema, QStringLiteral("t"));
    QCOMPARE(columns, (QStringList{"a", "b", "c", "D e", "select"}));
    const QString sql = AnalyzeStatement(kSchema, QStringLiteral("t"), {columns.at(1), columns.at(3), columns.at(4)});
    QCOMPARE(sql, QStringLiteral("ANALYZE \"s An \"\"統計\"\"\".t (b,\"D e\",\"select\")"));
    m_conn->ExecSQL(sql);
}

QTEST_GUILESS_MAIN(tst_analyzestatements)
#include "tst_analyzestatements.moc"
