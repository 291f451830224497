// Script output of views, materialized views and rules: written into memory
// as UTF-16 LE without a byte-order mark; a view or materialized view run
// under a new name reads back the same query, options (those the window does
// not show too), populated state and comments; a rule's script brings the
// rule back with its comment; a view that is not there raises instead of
// writing nothing.
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/objectscript.h"
#include "core/tooloptions.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "platform/rtl/kxexception.h"
#include "relations/relationswindows.h"
#include "support/kxtestsupport.h"
#include "support/savedoptions.h"

#include <QBuffer>
#include <QtTest>

namespace {

// The sources live in this schema and the renamed copies go to Copies. The space and the capitals
// in the name mean that SQL naming it unquoted would fail.
const QString Schema = QStringLiteral("Mixed Schema");
const QString Copies = QStringLiteral("tst_vs Copies");

// Handles plain views only, since the kind is fixed to otView; the materialized view and rule
// tests call OutputScript themselves. The new schema and name may be empty, which
// oneNewNameKeepsTheOwnNames and missingViewRaises use.
QString script(TfrmObject *conn, const QString &name, const QString &newSchema, const QString &newName)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OutputScript(*conn, otView, Schema, name, buffer, newSchema, newName);
    // The buffer counts bytes while fromUtf16 wants 16-bit units, hence the halving: 10 bytes are
    // read as 5 units.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data().constData()),
                              buffer.data().size() / 2);
}

} // namespace

// The tests share one connection and the two schemas made in initTestCase. Copies are not dropped
// between tests or data rows, so each row needs a copy name of its own.
class TestViewScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void underNewNameReadsBackTheSame_data();
    void underNewNameReadsBackTheSame();
    void materializedUnderNewName_data();
    void materializedUnderNewName();
    void ruleScriptRestoresTheRule();
    void oneNewNameKeepsTheOwnNames();
    void missingViewRaises();

private:
    TfrmObject *m_conn = nullptr;
};

void TestViewScript::initTestCase()
{
    RegisterRelationsWindows();
    KX_REQUIRE_DB();
    // %1 is the base table, %2 to %4 the plain views and %5 the materialized view. Each source
    // carries text that is easy to break: doubled quotes, non-ASCII names, a backslash in a
    // comment, a keyword as a name, and semicolons inside a literal, a column name and a comment,
    // where a script must not be split.
    kxtest::makeScratchSchema(
        Schema,
        QStringLiteral("CREATE TABLE %1 (id int, \"Name\" varchar(20), amount numeric(10,2));"
                       "CREATE VIEW %2 WITH (security_barrier = true, check_option = local, security_invoker = true)"
                       " AS SELECT id, \"Name\", amount FROM %1 WHERE id > 0;"
                       "COMMENT ON VIEW %2 IS 'sales ''Q1''';"
                       "COMMENT ON COLUMN %2.\"Name\" IS '顧客';"
                       "CREATE VIEW %3 AS SELECT id AS \"番号\", amount FROM %1;"
                       "COMMENT ON COLUMN %3.amount IS 'a\\b';"
                       "CREATE VIEW %4 WITH (check_option = cascaded) AS SELECT id AS \"select\" FROM %1 WHERE id < 10;"
                       "CREATE MATERIALIZED VIEW %5 WITH (autovacuum_enabled = false, fillfactor = 70)"
                       " AS SELECT id, ';' AS \"semi;colon\" FROM %1 WITH NO DATA;"
                       "COMMENT ON MATERIALIZED VIEW %5 IS 'frozen';"
                       "COMMENT ON COLUMN %5.\"semi;colon\" IS 'x;y';")
            .arg(kxtest::qualifiedName(Schema, QStringLiteral("base")),
                 kxtest::qualifiedName(Schema, QStringLiteral("Sales \"Q1\"")),
                 kxtest::qualifiedName(Schema, QStringLiteral("売上")),
                 kxtest::qualifiedName(Schema, QStringLiteral("select")),
                 kxtest::qualifiedName(Schema, QStringLiteral("Frozen \"Q1\""))));
    kxtest::makeScratchSchema(Copies, QString());
    m_conn = kxtest::logon();
}

void TestViewScript::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
    kxtest::dropScratchSchema(Copies);
}

// Each name must be that of a view created in initTestCase.
void TestViewScript::underNewNameReadsBackTheSame_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("quotes, every option") << QStringLiteral("Sales \"Q1\"");
    QTest::newRow("non-ASCII names") << QStringLiteral("売上");
    QTest::newRow("keyword") << QStringLiteral("select");
}

// Runs the script as SQL and then asks the catalog the same questions about source and copy, so
// the wording of the script may change as long as its effect does not.
void TestViewScript::underNewNameReadsBackTheSame()
{
    QFETCH(QString, name);
    const QString copyName = name + QStringLiteral(" copy");
    const QString text = script(m_conn, name, Copies, copyName);
    QVERIFY(!text.startsWith(QChar(0xFEFF)));
    QVERIFY(text.startsWith(QStringLiteral("CREATE OR REPLACE VIEW ")));
    kxtest::execAsSuper(text);

    // The name is quoted twice, first as an identifier and then as a string literal for the
    // regclass cast. The cast raises an error if no such relation exists, so a copy that was never
    // created cannot pass.
    const QString source = QStringLiteral("%1::regclass").arg(QuoteLiteral(kxtest::qualifiedName(Schema, name)));
    const QString copy = QStringLiteral("%1::regclass").arg(QuoteLiteral(kxtest::qualifiedName(Copies, copyName)));
    // The copy still selects from the base table in Schema, so the definitions can match as text.
    // The coalesce keeps columns without a comment: joining with null gives null, which string_agg
    // skips. For the first view the last read gives "id=-|Name=顧客|amount=-".
    for (const QString &read :
         {QStringLiteral("pg_get_viewdef(%1)"),
          QStringLiteral("(SELECT array_to_string(reloptions, '|') FROM pg_class WHERE oid = %1)"),
          QStringLiteral("obj_description(%1, 'pg_class')"),
          QStringLiteral("(SELECT string_agg(attname || '=' || coalesce(col_description(%1, attnum), '-'), '|' "
                         "ORDER BY attnum) FROM pg_attribute WHERE attrelid = %1 AND attnum > 0)")})
        QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT ") + read.arg(copy)),
                 kxtest::superScalar(QStringLiteral("SELECT ") + read.arg(source)));
}

void TestViewScript::materializedUnderNewName_data()
{
    QTest::addColumn<bool>("storage");
    QTest::newRow("storage clauses") << true;
    QTest::newRow("without storage clauses") << false;
}

void TestViewScript::materializedUnderNewName()
{
    QFETCH(bool, storage);
    // ScriptOption is global, so this object has to exist before the next line changes it and live
    // until the row ends.
    const kxtest::SavedOptions saved;
    ScriptOption.Storage = storage;
    const QString name = QStringLiteral("Frozen \"Q1\"");
    // Both rows write to the same schema, so one shared name would make the second CREATE collide
    // with the first.
    const QString copyName = name + (storage ? QStringLiteral(" stored") : QStringLiteral(" plain"));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OutputScript(*m_conn, otMaterializedView, Schema, name, buffer, Copies, copyName);
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data().constData()),
                                            buffer.data().size() / 2);
    // The source was created WITH NO DATA, so the clause must stand on its own line just before
    // the closing semicolon.
    QVERIFY2(text.contains(QStringLiteral("\r\nWITH NO DATA\r\n;\r\n")), qPrintable(text));
    // Comparing with the flag checks both ways: the clause must be there when storage is true and
    // absent when it is false. The source names no tablespace itself.
    QCOMPARE(text.contains(QStringLiteral("\r\nTABLESPACE %1\r\n").arg(QuoteRawName(QStringLiteral("pg_default")))),
             storage);
    kxtest::execAsSuper(text);

    const QString source = QStringLiteral("%1::regclass").arg(QuoteLiteral(kxtest::qualifiedName(Schema, name)));
    const QString copy = QStringLiteral("%1::regclass").arg(QuoteLiteral(kxtest::qualifiedName(Copies, copyName)));
    QStringList reads = {
        QStringLiteral("pg_get_viewdef(%1)"),
        QStringLiteral("(SELECT relispopulated FROM pg_class WHERE oid = %1)"),
        QStringLiteral("obj_description(%1, 'pg_class')"),
        QStringLiteral("(SELECT string_agg(attname || '=' || coalesce(col_description(%1, attnum), '-'), '|' "
                       "ORDER BY attnum) FROM pg_attribute WHERE attrelid = %1 AND attnum > 0)")};
    // Without storage clauses the copy need not carry the source's options, so they are compared
    // only here, as "autovacuum_enabled=false|fillfactor=70".
    if (storage)
        reads.append(QStringLiteral("(SELECT array_to_string(reloptions, '|') FROM pg_class WHERE oid = %1)"));
    for (const QString &read : reads)
        QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT ") + read.arg(copy)),
                 kxtest::superScalar(QStringLiteral("SELECT ") + read.arg(source)));
}

// The rule comes back under its own name on its own table, so there is no copy to compare with;
// its state is read before the drop and again after the script.
void TestViewScript::ruleScriptRestoresTheRule()
{
    const QString base = kxtest::qualifiedName(Schema, QStringLiteral("base"));
    const QString rule = QStringLiteral("Keep \"x\"");
    // A rule name is unique only within its table, so the lookup needs both. The name is compared
    // as data here, hence QuoteLiteral, while the DDL below uses QuoteName.
    const QString read = QStringLiteral("SELECT pg_get_ruledef(R.oid) || '|' || coalesce(obj_description(R.oid, "
                                        "'pg_rewrite'), '-') FROM pg_rewrite R WHERE R.ev_class = %1::regclass "
                                        "AND R.rulename = %2")
                             .arg(QuoteLiteral(base), QuoteLiteral(rule));
    kxtest::execAsSuper(QStringLiteral("CREATE RULE %2 AS ON DELETE TO %1 WHERE (old.id > 1 AND old.amount < 5)"
                                       " DO INSTEAD NOTHING; COMMENT ON RULE %2 ON %1 IS '規則';")
                            .arg(base, QuoteName(rule)));
    const QString before = kxtest::superScalar(read);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OutputScript(*m_conn, otRule, Schema, rule, buffer, QString(), QString(), -1, QStringLiteral("base"));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data().constData()),
                                            buffer.data().size() / 2);
    // Without the drop, the final comparison would also hold for a script that did nothing. The
    // script is appended after arg() has run, so a percent sign in it is not taken for a
    // placeholder.
    kxtest::execAsSuper(QStringLiteral("DROP RULE %1 ON %2;").arg(QuoteName(rule), base) + text);
    QCOMPARE(kxtest::superScalar(read), before);
}

// A new name without a new schema, or the reverse, must change nothing: both calls have to give
// the same text, headed by the view's own schema and name.
void TestViewScript::oneNewNameKeepsTheOwnNames()
{
    const QString own = script(m_conn, QStringLiteral("select"), QString(), QStringLiteral("other"));
    QVERIFY2(own.startsWith(QStringLiteral("CREATE OR REPLACE VIEW \"Mixed Schema\".\"select\"")), qPrintable(own));
    QCOMPARE(script(m_conn, QStringLiteral("select"), Copies, QString()), own);
}

// A view named "select" does exist, so a lookup that folded case would find it, nothing would be
// thrown and the test would fail.
void TestViewScript::missingViewRaises()
{
    // Names are data: the view is looked for with the letter case given.
    QVERIFY_THROWS_EXCEPTION(Exception, script(m_conn, QStringLiteral("SELECT"), QString(), QString()));
}

QTEST_MAIN(TestViewScript)
#include "tst_viewscript.moc"
