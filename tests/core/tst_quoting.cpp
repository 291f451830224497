/*
 * Checks the identifier, literal and ACL text routines first against fixed input and output pairs,
 * then against a live PostgreSQL server. The table-driven slots need no server: a _data slot fills
 * rows and the slot of the same name compares one row at a time. The two round-trip slots open
 * their own libpq connection, send quoted text through run() and compare what the server hands
 * back with the raw input. run() reports errors by throwing, so those slots wrap their statements
 * in a try block and turn the exception into a test failure.
 */
#include "core/quoting.h"
#include "support/kxtestsupport.h"

#include <QtTest>
#include <libpq-fe.h>
#include <memory>

namespace {

// Stateless deleter, so the unique_ptr stays as small as a raw pointer. PQfinish is also required
// for a connection that failed to open, which is why the pointer is wrapped before its status is
// checked.
struct PgConnCloser
{
    void operator()(PGconn *c) const { PQfinish(c); }
};
// Frees a libpq result on the throwing path in run() as well as on the normal one.
struct PgResultCloser
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using PgConn = std::unique_ptr<PGconn, PgConnCloser>;
using PgResult = std::unique_ptr<PGresult, PgResultCloser>;

// Stands unquoted in the statements and is also compared as a bound value with
// pg_namespace.nspname. It must therefore remain a plain lower-case identifier: with a capital,
// the server would fold the unquoted form and the comparison would find nothing.
const QString schema = QStringLiteral("tst_quoting");

// Runs one statement and returns the first column of every row; fails the
// test with the server's message on error.
QStringList run(PGconn *conn, const QString &sql, const QStringList &params = {})
{
    // Owns the UTF-8 bytes that ptrs points into, so it has to live until PQexecParams has
    // returned.
    std::vector<QByteArray> values;
    std::vector<const char *> ptrs;
    for (const QString &p : params)
        values.push_back(p.toUtf8());
    // The pointers are taken in a second pass, once values has its final size and can no longer
    // move its elements.
    for (const QByteArray &v : values)
        ptrs.push_back(v.constData());
    // Null types leave the parameter types to the server; null lengths and formats mean
    // zero-terminated text, and the final 0 asks for text results. PQexecParams accepts a single
    // statement per call, so a name that broke out of its quotes and started a second statement
    // would raise an error here.
    PgResult r(PQexecParams(conn, sql.toUtf8().constData(), int(ptrs.size()), nullptr, ptrs.data(),
                            nullptr, nullptr, 0));
    const ExecStatusType st = PQresultStatus(r.get());
    // Statements with and without rows are both accepted. A null result reads as PGRES_FATAL_ERROR
    // and so also throws. The two-argument arg() replaces both markers in one pass, so a percent
    // sequence inside sql is not expanded again.
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error(QStringLiteral("%1\n%2").arg(sql, QString::fromUtf8(PQerrorMessage(conn))).toStdString());
    // A command without a result set has zero tuples and gives an empty list. An SQL NULL would
    // come back as an empty string, not told apart from real empty text.
    QStringList rows;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        rows.append(QString::fromUtf8(PQgetvalue(r.get(), i, 0)));
    return rows;
}

} // namespace

// Qt Test runs the private slots as tests in the order of declaration and pairs X_data with X by
// name, so renaming one of a pair means renaming the other.
class tst_Quoting : public QObject
{
    Q_OBJECT

private slots:
    void quoteIdentifier_data();
    void quoteIdentifier();
    void quoteIdentifierList_data();
    void quoteIdentifierList();
    void dequoteAndStrip_data();
    void dequoteAndStrip();
    void quoteLiteral_data();
    void quoteLiteral();
    void applyNameCase();
    void parseAclItem_data();
    void parseAclItem();
    void hostileNamesRoundTrip_data();
    void hostileNamesRoundTrip();
    void literalsRoundTrip();
};

void tst_Quoting::quoteIdentifier_data()
{
    // The order of the columns is the order of the << values in the rows, and QFETCH finds them by
    // name and exact type. String literals are converted to QString because the column says so.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("useLowerName");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain stays bare") << "orders" << false << "orders";
    // Letters outside ASCII count as plain identifier characters; the full-width parentheses
    // further down do not and force quotes.
    QTest::newRow("japanese stays bare") << QStringLiteral("受注明細") << false << QStringLiteral("受注明細");
    // Digits and the dollar sign are plain after the first character only; the rows "1abc" and
    // "$x" show them forcing quotes in first place.
    QTest::newRow("underscore dollar digits") << "_t$1" << false << "_t$1";
    QTest::newRow("upper case") << "Orders" << false << "\"Orders\"";
    QTest::newRow("hyphen") << "order-lines" << false << "\"order-lines\"";
    QTest::newRow("blank") << "my table" << false << "\"my table\"";
    QTest::newRow("parenthesis") << "price(yen)" << false << "\"price(yen)\"";
    QTest::newRow("full-width parenthesis") << QStringLiteral("価格（円）") << false << QStringLiteral("\"価格（円）\"");
    QTest::newRow("at") << "a@b" << false << "\"a@b\"";
    QTest::newRow("equals") << "a=b" << false << "\"a=b\"";
    // A quote inside the name is doubled and the whole is wrapped: Ord"x becomes "Ord""x".
    QTest::newRow("inner quote doubled") << "Ord\"x" << false << "\"Ord\"\"x\"";
    // White space is part of the name, so the tab is kept and not trimmed away.
    QTest::newRow("leading tab kept inside") << "\torders" << false << "\"\torders\"";
    QTest::newRow("keyword") << "order" << false << "\"order\"";
    QTest::newRow("keyword user") << "user" << false << "\"user\"";
    // Only some keywords force quotes: "order" and "user" do, while "name" can stand bare as a
    // table or column name.
    QTest::newRow("unreserved keyword bare") << "name" << false << "name";
    QTest::newRow("digit first") << "1abc" << false << "\"1abc\"";
    QTest::newRow("dollar first") << "$x" << false << "\"$x\"";
    // Without any quoted part a dot is taken as a character of one name, not as a separator, so
    // a.b becomes "a.b". Splitting at dots is left to QuoteIdentifierList.
    QTest::newRow("dot") << "a.b" << false << "\"a.b\"";
    QTest::newRow("semicolon") << "x;drop table t" << false << "\"x;drop table t\"";
    QTest::newRow("comment opener") << "a/*b" << false << "\"a/*b\"";
    QTest::newRow("comment dashes") << "a--b" << false << "\"a--b\"";
    QTest::newRow("apostrophe") << "o'neil" << false << "\"o'neil\"";
    QTest::newRow("backslash") << "a\\b" << false << "\"a\\b\"";
    // A leading quote alone does not make the text a quoted identifier. Here the quote closes
    // after x and other text follows, so all of it is one raw name: both quotes are doubled and an
    // outer pair is added.
    QTest::newRow("unclosed quote counts as bare") << "\"x\"; drop table t; --" << false << "\"\"\"x\"\"; drop table t; --\"";
    QTest::newRow("quote then more") << "\"a\"b" << false << "\"\"\"a\"\"b\"";
    // Text that is already one complete quoted identifier passes through, so quoting twice does
    // not add a second layer. The row with a doubled quote shows the same with the option on.
    QTest::newRow("quoted returned unchanged") << "\"Orders\"" << false << "\"Orders\"";
    QTest::newRow("quoted with blank unchanged") << "\"my table\"" << false << "\"my table\"";
    QTest::newRow("quoted with doubled quote unchanged") << "\"a\"\"b\"" << true << "\"a\"\"b\"";
    // A dotted chain with a quoted part and otherwise plain parts passes through too. The next row
    // shows that the option does not add quotes to the bare part "public" either.
    QTest::newRow("qualified quoted unchanged") << "public.\"Orders\"" << false << "public.\"Orders\"";
    QTest::newRow("qualified quoted option on") << "public.\"Orders\"" << true << "public.\"Orders\"";
    // One part that is neither plain nor quoted spoils the chain. The text x;drop."t" is then
    // treated as a single name, with its inner quotes doubled.
    QTest::newRow("chain with hostile bare part") << "x;drop.\"t\"" << false << "\"x;drop.\"\"t\"\"\"";
    // Empty input stays empty with the option off, but gives a pair of quotes with it on, as the
    // last row shows.
    QTest::newRow("empty option off") << "" << false << "";
    // With useLowerName on, a name is quoted even where it could stand bare.
    QTest::newRow("option on plain") << "orders" << true << "\"orders\"";
    QTest::newRow("option on empty") << "" << true << "\"\"";
}

void tst_Quoting::quoteIdentifier()
{
    QFETCH(QString, name);
    QFETCH(bool, useLowerName);
    QFETCH(QString, quoted);
    QCOMPARE(QuoteIdentifier(name, useLowerName), quoted);
}

// With commaMode on, the text is cut at commas and the delimiter is left empty; with it off, the
// text is cut at the given delimiter. The parts are quoted one by one and joined again with the
// same separator.
void tst_Quoting::quoteIdentifierList_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("commaMode");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<bool>("useLowerName");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("comma blanks and case") << "a b,C" << true << "" << false << "\"a b\",\"C\"";
    QTest::newRow("comma option on") << "x,y" << true << "" << true << "\"x\",\"y\"";
    // A quoted part is decoded and then quoted by need: A has a capital and gets its quotes back,
    // b stays bare.
    QTest::newRow("comma quoted part requoted") << "\"A\",b" << true << "" << false << "\"A\",b";
    // Without a delimiter in the text there is nothing to qualify, so a type name is left as it
    // is. The next row relies on this: quoting "character varying" would turn it into the name of
    // some other type, even with the option on.
    QTest::newRow("unqualified type unchanged") << "integer" << false << "." << false << "integer";
    QTest::newRow("type with blank unchanged") << "character varying" << false << "." << true << "character varying";
    QTest::newRow("schema with blank") << "My Schema.t" << false << "." << false << "\"My Schema\".t";
    QTest::newRow("qualified mixed case") << "sales.Orders" << false << "." << false << "sales.\"Orders\"";
    QTest::newRow("qualified option on") << "sales.Orders" << false << "." << true << "\"sales\".\"Orders\"";
    // The dot inside the quotes does not cut, so the parts are "a.b" and c, not three pieces.
    QTest::newRow("quoted part holding the delimiter") << "\"a.b\".c" << false << "." << false << "\"a.b\".c";
    QTest::newRow("quoted part with doubled quote") << "\"a\"\"b\".c" << false << "." << false << "\"a\"\"b\".c";
    // The decoded name is "x" with its own quotes. It looks like an already quoted identifier, yet
    // it must be quoted afresh; passing it through would name x instead.
    QTest::newRow("quoted part that looks quoted") << "s.\"\"\"x\"\"\"" << false << "." << false << "s.\"\"\"x\"\"\"";
    // The pass-through for unqualified text ends where the text could not be a type name: a
    // semicolon makes the whole of it one quoted name.
    QTest::newRow("unqualified hostile quoted") << "x;drop table t" << false << "." << false << "\"x;drop table t\"";
    QTest::newRow("qualified hostile part") << "s.x;drop" << false << "." << false << "s.\"x;drop\"";
    // A part is cut only at the delimiter outside quotes: tabs, blanks and NUL
    // stay in the name they stand in.
    QTest::newRow("tab inside a listed name") << "a\tb,c" << true << "" << false << "\"a\tb\",c";
    QTest::newRow("tab inside a qualified part") << "a\tb.c" << false << "." << false << "\"a\tb\".c";
    // A blank between the delimiter and an opening quote is dropped, so the quote is still
    // recognised and the dot inside it does not cut.
    QTest::newRow("blank before a quoted part holding the delimiter")
        << "s. \"a.b\"" << false << "." << false << "s.\"a.b\"";
    // Blanks around a quoted part go, but the blank before a bare part belongs to that part: c
    // comes back as " c" with its leading blank in quotes.
    QTest::newRow("blanks around a quoted part in a list") << "\"a.b\" , c" << true << "" << false << "\"a.b\",\" c\"";
    // The NUL is added as a QChar because a C string literal would end at it and the row would
    // hold a shorter text.
    QTest::newRow("NUL in a listed name") << QString(QChar(0)) + QLatin1Char('2') << true << "" << false
                                          << QLatin1Char('"') + QString(QChar(0)) + QStringLiteral("2\"");
    QTest::newRow("NUL after a delimiter") << QStringLiteral("a.") + QChar(0) << false << "." << false
                                           << QStringLiteral("a.\"") + QChar(0) + QLatin1Char('"');
}

void tst_Quoting::quoteIdentifierList()
{
    QFETCH(QString, list);
    QFETCH(bool, commaMode);
    QFETCH(QString, delimiter);
    QFETCH(bool, useLowerName);
    QFETCH(QString, quoted);
    QCOMPARE(QuoteIdentifierList(list, commaMode, delimiter, useLowerName), quoted);
}

// Puts two routines side by side on the same input. DequoteName decodes one identifier, while
// StripDoubleQuotes only takes off an outer pair and leaves the inside untouched.
void tst_Quoting::dequoteAndStrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("dequoted");
    QTest::addColumn<QString>("stripped");
    // Dequoting "A""B" halves the inner pair and gives A"B; stripping keeps both quotes and gives
    // A""B.
    QTest::newRow("doubled quote") << "\"A\"\"B\"" << "A\"B" << "A\"\"B";
    QTest::newRow("bare") << "ab" << "ab" << "ab";
    QTest::newRow("empty quoted") << "\"\"" << "" << "";
    // Decoding stops at the quote that closes the first identifier and gives a. Stripping looks
    // only at the two ends and gives a"."b.
    QTest::newRow("qualified") << "\"a\".\"b\"" << "a" << "a\".\"b";
    // With no closing quote, decoding still returns the name, whereas stripping needs a quote at
    // both ends and changes nothing.
    QTest::newRow("unclosed") << "\"a" << "a" << "\"a";
    // A single quote character must not be counted as both the opening and the closing one; both
    // routines give empty text.
    QTest::newRow("one quote") << "\"" << "" << "";
}

void tst_Quoting::dequoteAndStrip()
{
    QFETCH(QString, text);
    QFETCH(QString, dequoted);
    QFETCH(QString, stripped);
    QCOMPARE(DequoteName(text), dequoted);
    QCOMPARE(StripDoubleQuotes(text), stripped);
}

void tst_Quoting::quoteLiteral_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    QTest::newRow("empty") << "" << "''";
    QTest::newRow("apostrophe") << "it's" << "'it''s'";
    // The input a\b' becomes E'a\\b''': the backslash and the apostrophe are both doubled, and the
    // E prefix makes the server read the doubled backslash as one whatever its settings. Text
    // without a backslash gets no prefix.
    QTest::newRow("backslash makes an escape string") << "a\\b'" << "E'a\\\\b'''";
}

void tst_Quoting::quoteLiteral()
{
    QFETCH(QString, text);
    QFETCH(QString, literal);
    QCOMPARE(QuoteLiteral(text), literal);
}

// The flag set to true keeps the name as written; false turns it into lower case.
void tst_Quoting::applyNameCase()
{
    QCOMPARE(ApplyNameCase(QStringLiteral("PK_Orders"), true), QStringLiteral("PK_Orders"));
    QCOMPARE(ApplyNameCase(QStringLiteral("PK_Orders"), false), QStringLiteral("pk_orders"));
}

// An item has the form grantee=privileges/grantor, while the columns here list the grantor before
// the grantee. An empty grantee stands for everyone and is expected as "public", and the * after a
// privilege letter is kept.
void tst_Quoting::parseAclItem_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("grantor");
    QTest::addColumn<QString>("grantee");
    QTest::addColumn<QString>("privileges");
    QTest::newRow("public") << "=r/postgres" << "postgres" << "public" << "r";
    QTest::newRow("quoted grantee") << "\"Sales Team\"=arw*/admin" << "admin" << "Sales Team" << "arw*";
    QTest::newRow("quoted grantor") << "bob=r/\"Admin\"" << "Admin" << "bob" << "r";
    QTest::newRow("grantor with doubled quote") << "bob=rw/\"a\"\"b\"" << "a\"b" << "bob" << "rw";
    // A slash inside quotes belongs to the name; only the one outside separates the grantor. The
    // next row puts both separators inside the grantee.
    QTest::newRow("grantor with slash") << "bob=r/\"x/y\"" << "x/y" << "bob" << "r";
    QTest::newRow("grantee with equals and slash") << "\"a=b/c\"=U/\"o\"" << "o" << "a=b/c" << "U";
}

void tst_Quoting::parseAclItem()
{
    QFETCH(QString, item);
    QFETCH(QString, grantor);
    QFETCH(QString, grantee);
    QFETCH(QString, privileges);
    // Both outputs start with junk so that a parser that left one unwritten would fail the
    // comparison. The grantor comes from the row and is passed in, already without its quotes.
    QString g = QStringLiteral("junk");
    QString p = QStringLiteral("junk");
    ParseAclItem(item, grantor, g, p);
    QCOMPARE(g, grantee);
    QCOMPARE(p, privileges);
}

void tst_Quoting::hostileNamesRoundTrip_data()
{
    // The raw text serves both as the row's tag and as its value. PostgreSQL cuts identifiers at
    // 63 bytes by default, so a name added here must be shorter in UTF-8 or it will come back
    // truncated and fail.
    QTest::addColumn<QString>("name");
    for (const char *n : {"x; drop table victim; --", "a\"b", "\"x\"; drop table victim; --", "My Table",
                          "/*x*/", "a.b", "select", "1abc", "$%{}[]()&*^!@\"'", "a\\b", "o'neil", " t ",
                          "tab\there", "line\nbreak", "Ｆｕｌｌ（幅）", "受注", "\"unclosed"})
        QTest::newRow(n) << QString::fromUtf8(n);
}

// Creates a table and a column named by each hostile name through the
// quoting routines, with the option in both states, and reads the names back
// from the catalog: they must come back identical (nothing broke out).
void tst_Quoting::hostileNamesRoundTrip()
{
    KX_REQUIRE_DB();
    QFETCH(QString, name);
    PgConn conn(PQconnectdb(kxtest::dbParams().superConnInfo().toUtf8().constData()));
    // libpq returns an object even when connecting fails, and the reason is read from that object.
    QVERIFY2(PQstatus(conn.get()) == CONNECTION_OK, PQerrorMessage(conn.get()));
    try {
        // Clears what a failed row or an aborted run left behind, since a failing check returns
        // before the drop at the end. Each data row builds the schema anew.
        run(conn.get(), QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
        run(conn.get(), QStringLiteral("CREATE SCHEMA %1").arg(schema));
        // The table that the names with "drop table victim" in them aim at; its survival is
        // checked after the loop.
        run(conn.get(), QStringLiteral("CREATE TABLE %1.victim (id int)").arg(schema));
        for (bool useLower : {false, true}) {
            // The name is quoted before the schema is put in front, so that a dot inside it is not
            // taken for the separator. For a.b with the option off this gives tst_quoting."a.b";
            // with it on, "tst_quoting"."a.b".
            const QString table = QuoteIdentifierList(schema + QLatin1Char('.') + QuoteIdentifier(name, useLower),
                                                      false, QStringLiteral("."), useLower);
            run(conn.get(), QStringLiteral("CREATE TABLE %1 (%2 int)").arg(table, QuoteIdentifier(name, useLower)));
            // The schema is bound as a value, and victim is left out, so exactly one row holding
            // the raw name must remain.
            const QStringList tables = run(conn.get(),
                QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                               "WHERE n.nspname = $1 AND c.relname <> 'victim' ORDER BY 1"), {schema});
            QCOMPARE(tables, QStringList{name});
            // The cast to regclass makes the server parse the quoted, qualified name a second
            // time, now out of a value and not out of the statement. Positive attnum values leave
            // out the system columns.
            const QStringList columns = run(conn.get(),
                QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = $1::regclass AND attnum > 0"),
                {table});
            QCOMPARE(columns, QStringList{name});
            // The second pass creates a table of the same name, so this one has to go first.
            run(conn.get(), QStringLiteral("DROP TABLE %1").arg(table));
        }
        // If victim had been dropped, this statement would raise and end in the catch block.
        QCOMPARE(run(conn.get(), QStringLiteral("SELECT count(*) FROM %1.victim").arg(schema)), QStringList{"0"});
        run(conn.get(), QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
    } catch (const std::exception &e) {
        // The text holds the statement and the server's message, which shows at once which quoted
        // form was refused.
        QFAIL(e.what());
    }
}

void tst_Quoting::literalsRoundTrip()
{
    KX_REQUIRE_DB();
    PgConn conn(PQconnectdb(kxtest::dbParams().superConnInfo().toUtf8().constData()));
    QVERIFY2(PQstatus(conn.get()) == CONNECTION_OK, PQerrorMessage(conn.get()));
    try {
        // Under either setting of standard_conforming_strings (a session SET,
        // or a generated script run elsewhere) the literal is the text.
        for (const char *setting : {"on", "off"}) {
            // The setting decides whether a backslash in a plain '...' literal is an escape
            // character. An E'...' literal reads the same under both values, which is what the
            // loop relies on.
            run(conn.get(), QStringLiteral("SET standard_conforming_strings = %1").arg(QLatin1String(setting)));
            // The texts include a quote behind a backslash and a backslash at the very end. Left
            // single, that last one would swallow the closing quote when the setting is off.
            for (const QString &text : {QStringLiteral("it's'; select 1; --"), QStringLiteral("''"), QString(),
                                        QStringLiteral("日本語\tと\nタブ"), QStringLiteral("a\\b'"),
                                        QStringLiteral("\\'; select 1; --"), QStringLiteral("\\\\x\\")}) {
                // The text must come back as one row, equal character for character. The null
                // QString is sent as '' and equals the empty text that returns.
                QCOMPARE(run(conn.get(), QStringLiteral("SELECT %1::text").arg(QuoteLiteral(text))),
                         QStringList{text});
            }
        }
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
}

// Supplies main(). The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be
// included below it, where the full class is known.
QTEST_MAIN(tst_Quoting)
#include "tst_quoting.moc"
