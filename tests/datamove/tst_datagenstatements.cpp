// The generator's INSERT, COPY and UPDATE texts for hostile names, each
// prepared on the test cluster so that the server reads it as meant.
#include "core/quoting.h"
#include "datamove/datagenstatements.h"
#include "support/kxtestsupport.h"

#include <QtTest>

// The test data rows carry whole column lists, and QFETCH takes them out of a QVariant again,
// which needs the type known to Qt's metatype system.
Q_DECLARE_METATYPE(QVector<TColParams>)

namespace {

const QString Schema = QStringLiteral("tst_genst \"S\" 日本");
const QString Table = QStringLiteral("Order \"T\" 表");

// A fixed value is split at its line feeds into Variable, one entry per line. An empty one leaves
// Variable empty, because splitting an empty string would give one empty line instead of none.
TColParams column(const QString &name, TSetType rule, const QString &fixed = QString(), const QString &def = QString())
{
    TColParams c;
    c.ColumnName = name;
    c.DataType = QStringLiteral("text");
    c.SetType = rule;
    c.Default = def;
    if (!fixed.isEmpty())
        c.Variable = fixed.split(QLatin1Char('\n'));
    return c;
}

datagen::TGenTable table(const QVector<TColParams> &columns)
{
    datagen::TGenTable t;
    t.Schema = Schema;
    t.Table = Table;
    t.ColParams = columns;
    t.Primary = QStringList{QStringLiteral("Id \"k\"")};
    return t;
}

} // namespace

class TestDataGenStatements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void statements_data();
    void statements();
    void fixedRowsKeepPercentSigns();
};

void TestDataGenStatements::initTestCase()
{
    KX_REQUIRE_DB();
    // The scratch schema is dropped first, so leftovers of a run that was cut short don't stop
    // this one. Both names go into one arg() call, which fills the places in a single pass and
    // never looks for markers inside a name.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1;"
                                       "CREATE TABLE %1.%2 (\"Id \"\"k\"\"\" integer PRIMARY KEY, \"select\" text,"
                                       " \"名 前\" text DEFAULT 'x', plain text);")
                            .arg(QuoteRawName(Schema), QuoteRawName(Table)));
}

void TestDataGenStatements::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(QuoteRawName(Schema)));
}

void TestDataGenStatements::statements_data()
{
    QTest::addColumn<QVector<TColParams>>("columns");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("copy");  // empty: the rows cannot go through COPY
    QTest::addColumn<QString>("update");

    const QString t = QuoteRawName(Schema) + "." + QuoteRawName(Table);
    // Drawn values become numbered parameters in column order, while a fixed value is written into
    // the statement as SQL, which rules out COPY here. In the UPDATE the key moves to the WHERE
    // clause and takes the last number: "select" is $1 and the key $2.
    QTest::newRow("drawn values; a default left to the server")
        << QVector<TColParams>{column("Id \"k\"", stSeqNum), column("select", stRandStr),
                               column("名 前", stVar, "'x'", "'x'::text"), column("plain", stNone)}
        << t + " (\"Id \"\"k\"\"\", \"select\", \"名 前\") VALUES ($1, $2, 'x')"
        << ""
        << t + " SET \"select\" = $1, \"名 前\" = 'x' WHERE \"Id \"\"k\"\"\" = $2";
    // A fixed value equal to the column's default is left out of the INSERT, since the server
    // fills it in, and so COPY stays possible. The UPDATE still has to set it, because rows that
    // exist already get no default.
    QTest::newRow("the default itself")
        << QVector<TColParams>{column("Id \"k\"", stSeqNum), column("名 前", stVar, "'x'::text", "'x'::text"),
                               column("plain", stIn)}
        << t + " (\"Id \"\"k\"\"\", \"plain\") VALUES ($1, $2)"
        << t + " (\"Id \"\"k\"\"\", \"plain\")"
        << t + " SET \"名 前\" = 'x'::text, \"plain\" = $1 WHERE \"Id \"\"k\"\"\" = $2";
    QTest::newRow("fixed value on two lines")
        << QVector<TColParams>{column("Id \"k\"", stSeqNum), column("plain", stVar, "(SELECT 'a'\n  || 'b')")}
        << t + " (\"Id \"\"k\"\"\", \"plain\") VALUES ($1, (SELECT 'a'\n  || 'b'))"
        << ""
        << t + " SET \"plain\" = (SELECT 'a'\n  || 'b') WHERE \"Id \"\"k\"\"\" = $1";
}

void TestDataGenStatements::statements()
{
    QFETCH(QVector<TColParams>, columns);
    QFETCH(QString, insert);
    QFETCH(QString, copy);
    QFETCH(QString, update);

    const datagen::TGenTable t = table(columns);
    const QString insertSQL = datagen::BuildInsertSQL(t);
    const QString updateSQL = datagen::BuildUpdateSQL(t);
    QCOMPARE(insertSQL, "INSERT INTO " + insert);
    QCOMPARE(datagen::CanCopy(t), !copy.isEmpty());
    if (!copy.isEmpty())
        QCOMPARE(datagen::BuildCopySQL(t), "COPY " + copy + " FROM STDIN");
    QCOMPARE(updateSQL, "UPDATE " + update);
    // The server reads both as meant: each runs once with text values.
    const int inserted = datagen::ValueColumns(t, false).size();
    QStringList args;
    for (int i = 0; i < inserted; ++i)
        args.append(QStringLiteral("'7'"));
    // The literal '7' has no type of its own, so it serves the integer key as well as the text
    // columns. The rollback takes the inserted row away, which frees key 7 for the next case.
    // Prepared statements outlive a rollback, hence the DEALLOCATE for both. The UPDATE is
    // prepared but not executed, which is enough for the server to check its names and types.
    kxtest::execAsSuper(QStringLiteral("BEGIN; PREPARE ins AS %1; EXECUTE ins(%2); DEALLOCATE ins;"
                                       "PREPARE upd AS %3; DEALLOCATE upd; ROLLBACK;")
                            .arg(insertSQL, args.join(QLatin1Char(',')), updateSQL));
}

// Rows of fixed values only are one INSERT ... SELECT: a name or a fixed
// value holding "%1" stays as it is, and the row count goes where it belongs.
void TestDataGenStatements::fixedRowsKeepPercentSigns()
{
    datagen::TGenTable t = table({column("Id \"k\"", stVar, "(SELECT 7)"), column("plain", stVar, "'%1 of %2'")});
    t.Table = QStringLiteral("rate %1");
    const QString sql = datagen::BuildInsertSelectSQL(t, 3);
    // The expected text is concatenated and not built with arg(), which would replace the very
    // "%1" that has to survive.
    QCOMPARE(sql, "INSERT INTO " + QuoteRawName(Schema) + ".\"rate %1\" (\"Id \"\"k\"\"\", \"plain\")"
                      " SELECT (SELECT 7), '%1 of %2' FROM generate_series(1, 3)");
}

QTEST_MAIN(TestDataGenStatements)
#include "tst_datagenstatements.moc"
