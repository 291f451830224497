// Queries and data sets against the test cluster: parameters, statement
// kinds, row counts, fetching in rowsets, navigation, bookmarks and editing
// through generated statements.
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/tplatprobe.h"

#include "platform/db/kxconnection.h"
#include "platform/db/kxdberror.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"

#include <QCryptographicHash>
#include <QtTest>

// Drives TkxQuery and its data set against a live PostgreSQL server and checks what comes back,
// often by asking the server a second time through the connection's own ExecSQLScalar. Qt Test
// runs the private slots in order of declaration, and a slot ending in _data fills the table of
// cases for the slot it is named after. The tests share one schema, tst_dbquery, built in
// initTestCase and dropped in cleanupTestCase, while sessions and queries are local to each test.
// Later tests rely on the 300 rows of the items table, so a test that changes them puts them back
// before it ends.
class TestDbQuery : public QObject
{
    Q_OBJECT

private:
    // Hides QObject::connect inside this class, so signals have to be hooked up with the qualified
    // QObject::connect. The caller owns the session; tests declare their query after it, so the
    // query is destroyed first, except where the reverse order is what is tested.
    std::unique_ptr<TkxConnection> connect(bool super = true)
    {
        // The calls in this class leave the argument out and so run as the super user, which lets
        // them create tables in the shared schema.
        return super ? kxtest::openSuperConnection() : kxtest::openUserConnection();
    }

private slots:
    // Qt Test runs this once before the other slots, so a table made here serves every test, while
    // one made inside a test must cope with that test's own repeated runs.
    void initTestCase()
    {
        // Stands before the first statement, because everything below needs a server to talk to.
        KX_REQUIRE_DB();
        // Dropping the schema first clears what an aborted run left behind, which would make the
        // CREATE statements fail. Items get ids 1 to 300, so id 4 is 'item 4' at 6.00, with data
        // left NULL. The doubled quote in "Va""lue" makes a column whose name holds one quote
        // character, a test for the quoting of generated statements. The tables nokey and other
        // and the view v_items serve the read-only cases.
        kxtest::execAsSuper(QStringLiteral(
            "DROP SCHEMA IF EXISTS tst_dbquery CASCADE; CREATE SCHEMA tst_dbquery;"
            "CREATE TABLE tst_dbquery.items (id integer PRIMARY KEY, name text, price numeric(10,2), "
            "  created timestamp DEFAULT now(), data bytea);"
            "INSERT INTO tst_dbquery.items (id, name, price) SELECT g, 'item ' || g, g * 1.5 FROM generate_series(1, 300) g;"
            "CREATE TABLE tst_dbquery.\"Mixed Case\" (\"Key Col\" integer PRIMARY KEY, \"Va\"\"lue\" text);"
            "INSERT INTO tst_dbquery.\"Mixed Case\" VALUES (1, 'one'), (2, 'two');"
            "CREATE TABLE tst_dbquery.nokey (a integer, b text); INSERT INTO tst_dbquery.nokey VALUES (1, 'x');"
            "CREATE VIEW tst_dbquery.v_items AS SELECT * FROM tst_dbquery.items;"
            "CREATE TABLE tst_dbquery.other (id integer PRIMARY KEY, item_id integer);"
            "INSERT INTO tst_dbquery.other VALUES (1, 1);"));
    }

    void cleanupTestCase()
    {
        // Qt Test calls this slot even when initTestCase failed or skipped, so it has to check for
        // a database itself before sending anything.
        if (kxtest::haveDatabase())
            kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_dbquery CASCADE"));
    }

    // The test gives parameter number i the text i + 1, so each expected string shows which
    // parameter landed where. The names column holds the names as the query reports them, which
    // for unquoted markers is upper case.
    void parameters_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        // The markers :A and :b are reported as A and B, and with the values 1 and 2 the server
        // returns "1-2".
        QTest::newRow("plain") << "SELECT :A || '-' || :b" << QStringList{"A", "B"} << "1-2";
        // Names may hold letters and digits outside ASCII, and upper-casing reaches full-width
        // letters too: the marker with the small full-width x is listed with the capital one. The
        // values 1 and 2 join to "12".
        QTest::newRow("full-width digits") << "SELECT :品目１ || :ｘ２" << QStringList{"品目１", "Ｘ２"} << "12";
        // A colon inside a string literal starts no marker, so there is one parameter and the
        // literal comes back whole, followed by its value.
        QTest::newRow("colon in literal") << "SELECT ':nope ' || :p" << QStringList{"P"} << ":nope 1";
        // The double colon of a cast must not be read as a marker called text; only p is a
        // parameter here, both right before a cast and with another cast later in the text.
        QTest::newRow("cast") << "SELECT (:p)::text || 'x'::text" << QStringList{"P"} << "1x";
        // A quoted marker keeps its case and its space, unlike the plain ones that are reported in
        // upper case.
        QTest::newRow("quoted name") << "SELECT :\"Mixed Name\"" << QStringList{"Mixed Name"} << "1";
        // Three places where a colon must be left alone: a dollar-quoted string, a line comment
        // and a block comment. The dollar-quoted text yields ":no" and the parameter adds "1"; the
        // line break ends the first comment, so the second is scanned separately.
        QTest::newRow("comment and dollar") << "SELECT $$:no$$ || :p -- :also_no\n /* :nor */"
                                            << QStringList{"P"} << ":no1";
        // A name used twice makes one parameter, not two, and its value 1 fills both places,
        // giving "11".
        QTest::newRow("repeated name") << "SELECT :p || :p" << QStringList{"P"} << "11";
    }

    // The parameter list exists as soon as setSQL returns, so names and count are checked and
    // values set before Open sends anything.
    void parameters()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.setSQL(sql);
        // Comes before the loop because a failed QCOMPARE leaves the test, which keeps the loop
        // from indexing past the parameters there are.
        QCOMPARE(q.ParamCount(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(q.Params()[i].Name(), names[i]);
            q.Params()[i].setAsString(QString::number(i + 1));
        }
        q.Open();
        QCOMPARE(q.Fields(0).AsString(), expected);
    }

    // The value is written so that pasting it into the text would show twice: the condition would
    // become true for every row and count 300 instead of 0, and the statement returned by
    // current_query would contain the word OR.
    void valuesAreNeverPastedIntoText()
    {
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.setSQL(QStringLiteral("SELECT count(*), current_query() FROM tst_dbquery.items WHERE name = :n"));
        // The name is looked up without regard to case: the marker :n is listed as N, yet "n"
        // finds it here and "N" finds one in rowsOrNotAndAffectedRows.
        q.ParamByName(QStringLiteral("n")).setAsString(QStringLiteral("x' OR '1'='1"));
        q.Open();
        QCOMPARE(q.Fields(0).AsInteger(), 0);
        // The search is case-sensitive, and the statement itself has no capital "OR" in it, so a
        // hit could only come from the value.
        QVERIFY(!q.Fields(1).AsString().contains(QLatin1String("OR")));
    }

    // The text the server gets, as it tells it back (current_query): markers
    // become numbered placeholders outside literals, escapes in braces are
    // expanded when switched on, and nothing changes with both off.
    void textAsSent_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("params");
        QTest::addColumn<bool>("escapes");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("first");
        // The first a becomes $1, B becomes $2 and the second a is $1 again, while ':a' in the
        // literal stays. With the values 1 and 2 the parts "1", ":a", "2" and "1" join to "1:a21".
        QTest::newRow("parameters") << "SELECT :a::text || ':a' || :B || :a::text, current_query()" << true << false
                                    << "SELECT $1::text || ':a' || $2 || $1::text, current_query()" << "1:a21";
        // The colon here is an array slice whose upper bound is the column a, holding 3, so
        // elements 2 to 3 come back as {2,3}. Read as a marker, it would turn the slice into
        // something else, which is why such text needs parameter creation switched off.
        QTest::newRow("parameter creation off")
            << "SELECT (ARRAY[1,2,3])[2 :a]::text, current_query() FROM (VALUES (3)) v(a)" << false << false
            << "SELECT (ARRAY[1,2,3])[2 :a]::text, current_query() FROM (VALUES (3)) v(a)" << "{2,3}";
        // The fn escape leaves just the function call and the d escape becomes a DATE literal,
        // while the braces inside the quoted '{d x}' are text and stay. The server then joins
        // "ab", "2024-01-02" and "{d x}".
        QTest::newRow("escapes")
            << "SELECT {fn lower('AB')} || {d '2024-01-02'}::text || '{d x}', current_query()" << true << true
            << "SELECT lower('AB') || DATE '2024-01-02'::text || '{d x}', current_query()" << "ab2024-01-02{d x}";
    }

    void textAsSent()
    {
        QFETCH(QString, sql);
        QFETCH(bool, params);
        QFETCH(bool, escapes);
        QFETCH(QString, sent);
        QFETCH(QString, first);
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        // Both options are set before setSQL, because the parameter list is already built when
        // setSQL returns and a later change would come too late for it.
        q.ResourceOptions().ParamCreate = params;
        q.ResourceOptions().EscapeExpand = escapes;
        q.setSQL(sql);
        for (int i = 0; i < q.ParamCount(); ++i)
            q.Params()[i].setAsString(QString::number(i + 1));
        q.Open();
        QCOMPARE(q.Fields(0).AsString(), first);
        // The second column is current_query, so this compares the statement as the server
        // received it, down to spaces and placeholder numbers.
        QCOMPARE(q.Fields(1).AsString(), sent);
    }

    // With escapes off, braces reach the server as written.
    void escapesOffPassUnchanged()
    {
        // The option is not touched here, so the test also holds the default of EscapeExpand to
        // off.
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.setSQL(QStringLiteral("SELECT {fn lower('AB')}"));
        try {
            // QFAIL leaves the test, so it is reached only if Open raised nothing; an error of
            // another type than EkxDBError is not caught and fails the test as well.
            q.Open();
            QFAIL("the server took the braces");
        } catch (const EkxDBError &e) {
            // PostgreSQL names the offending token in quotes in its syntax error. Looking for just
            // the quoted brace keeps the check independent of the language of the server's
            // messages.
            QVERIFY2(e.primaryMessage().contains(QLatin1String("\"{\"")), qPrintable(e.primaryMessage()));
        }
    }

    // Markers and placeholders differ in length, so the server's position has to be carried back
    // to the text as written. In the first case nosuchcolumn starts at character 31 of the written
    // text, but at 16 of "SELECT $1, $2, nosuchcolumn".
    void errorPositionPointsIntoTheWrittenText_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("markers before it") << QStringLiteral("SELECT :first_param, :second, nosuchcolumn");
        // The server counts characters; each of these is two code units here.
        QTest::newRow("characters outside the basic plane before it")
            << QStringLiteral("SELECT '𠮷😀' AS \"𠮷\", :first_param, '😀', :second, nosuchcolumn");
    }

    // Sends the same faulty text by three routes, Open and ExecSQL of the query and ExecSQL of the
    // connection, and expects the same position from each.
    void errorPositionPointsIntoTheWrittenText()
    {
        QFETCH(QString, sql);
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.setSQL(sql);
        q.Params()[0].setAsInteger(1);
        q.Params()[1].setAsInteger(2);
        // The second round uses the same query object, so a failed Open must leave it with its
        // text and parameter values, ready to run again.
        for (int run = 0; run < 2; ++run) {
            try {
                run == 0 ? q.Open() : q.ExecSQL();
                QFAIL("expected an error");
            } catch (const EkxDBError &e) {
                // indexOf counts UTF-16 code units from 0 and the reported position counts from 1,
                // hence the added one. For the second case this means that each character outside
                // the basic plane has to count as two.
                QCOMPARE(e.position(), int(sql.indexOf(QLatin1String("nosuchcolumn"))) + 1);
            }
        }
        try {
            // Here the values come as a list and fill the markers in order, without a TkxQuery in
            // between.
            c->ExecSQL(sql, {1, 2});
            QFAIL("expected an error");
        } catch (const EkxDBError &e) {
            QCOMPARE(e.position(), int(sql.indexOf(QLatin1String("nosuchcolumn"))) + 1);
        }
    }

    // PostgreSQL's text type cannot hold the character U+0000, so a string with one is refused
    // with an error of the client kind instead of being sent shortened.
    void nulInTextIsRefused()
    {
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.setSQL(QStringLiteral("SELECT :v"));
        q.ParamByName(QStringLiteral("v")).setAsString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
        try {
            q.Open();
            QFAIL("a NUL in text must be refused");
        } catch (const EkxDBError &e) {
            QCOMPARE(e.kind(), TkxDBErrorKind::ekClient);
            QVERIFY(e.message().contains(QLatin1String("U+0000")));
        }
        // Bytes may hold NUL.
        q.setSQL(QStringLiteral("SELECT length(:v::bytea)"));
        // The parameter is fetched anew because setSQL was called in between. The length 3 is
        // spelled out since a QByteArray built from a plain literal would end at the NUL; the
        // server counting 3 bytes shows that all of them arrived.
        q.ParamByName(QStringLiteral("v")).setAsBytes(QByteArray("a\0b", 3));
        q.Open();
        QCOMPARE(q.Fields(0).AsInteger(), 3);
    }

    // A byte value bound to a text parameter was cut at its first NUL and
    // stored without a word.
    void nulBytesForTextAreRefused_data()
    {
        // The field type travels through the data table as an int and is cast back in the test.
        QTest::addColumn<int>("type");
        QTest::newRow("wide string") << int(ftWideString);
        QTest::newRow("fixed char") << int(ftFixedWideChar);
        QTest::newRow("memo") << int(ftWideMemo);
    }

    // Unlike nulInTextIsRefused, the value here is a QByteArray bound to a parameter declared as
    // text, so the check has to depend on the parameter's type and not on that of the value.
    void nulBytesForTextAreRefused()
    {
        QFETCH(int, type);
        auto c = connect();
        // The test runs once for each data row and the table outlives each run, so it is created
        // only when absent and then emptied; the counts below depend on it being empty.
        c->ExecSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS tst_dbquery.texts (v text)"));
        c->ExecSQL(QStringLiteral("DELETE FROM tst_dbquery.texts"));
        TkxQuery q;
        q.setConnection(c.get());
        q.setSQL(QStringLiteral("INSERT INTO tst_dbquery.texts VALUES (:v)"));
        // The reference is used for both executions, which is valid because the SQL text is not
        // set again in between.
        TkxParam &p = q.ParamByName(QStringLiteral("v"));
        // The type is set before the value so that the bytes meet a parameter already known as
        // text.
        p.setDataType(TFieldType(type));
        p.setValue(QByteArray("abc\0def", 7));
        try {
            q.ExecSQL();
            QFAIL("a NUL byte in a text value must be refused");
        } catch (const EkxDBError &e) {
            QCOMPARE(e.kind(), TkxDBErrorKind::ekClient);
            QVERIFY(e.message().contains(QLatin1String("U+0000")));
        }
        // Asks the server whether anything was written: a value cut at its NUL would have left one
        // row holding "abc".
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM tst_dbquery.texts")).toInt(), 0);
        // Bytes without a NUL are still accepted for the same text parameter, and the refused run
        // has not made the query unusable.
        p.setValue(QByteArray("abcdef"));
        q.ExecSQL();
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT v FROM tst_dbquery.texts")).toString(), QStringLiteral("abcdef"));
    }

    void rowsOrNotAndAffectedRows()
    {
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        // Setting name to itself touches rows without changing the shared data. Ids 1 to 7 match,
        // so 7 rows are reported.
        q.setSQL(QStringLiteral("UPDATE tst_dbquery.items SET name = name WHERE id <= :n"));
        // The kind is known from the text alone, before the statement is executed.
        QCOMPARE(q.CommandKind(), skUpdate);
        q.ParamByName(QStringLiteral("N")).setAsInteger(7);
        q.ExecSQL();
        QCOMPARE(q.RowsAffected(), qint64(7));
        q.setSQL(QStringLiteral("SELECT id FROM tst_dbquery.items WHERE id < 4"));
        QCOMPARE(q.CommandKind(), skSelect);
        // A SELECT run through ExecSQL opens no data set, yet its row count is reported: ids 1, 2
        // and 3. Open then runs the same text for its columns.
        q.ExecSQL();
        QCOMPARE(q.RowsAffected(), qint64(3));
        q.Open();
        QCOMPARE(q.FieldCount(), 1);
        QCOMPARE(q.Fields(0).DataType(), ftInteger);
    }

    // One row with a column for each type of interest, so the expected field type sits at the same
    // index in kinds as its column in the SELECT list.
    void fieldKinds()
    {
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        // These two limits decide how numeric columns map, and must be set before Open creates the
        // fields. With scale 0 allowed, numeric(10,0) fits and is ftBCD, while numeric(10,2)
        // exceeds the scale and becomes ftFMTBcd.
        q.FormatOptions().MaxBcdPrecision = 14;
        q.FormatOptions().MaxBcdScale = 0;
        q.Open(QStringLiteral("SELECT 1::int2 a, 1::int4 b, 1::int8 c, 1.5::float8 d, 1::numeric(10,0) e, "
                              "1::numeric(10,2) f, 'x'::varchar(20) g, 'x'::text h, '\\x00ff'::bytea i, "
                              "now()::timestamp j, current_date k, true l, NULL::text m"));
        const TFieldType kinds[] = {ftSmallint, ftInteger, ftLargeint, ftFloat, ftBCD, ftFMTBcd,
                                    ftWideString, ftWideMemo, ftBlob, ftDateTime, ftDate, ftBoolean, ftWideMemo};
        for (int i = 0; i < 13; ++i)
            QCOMPARE(q.Fields(i).DataType(), kinds[i]);
        QCOMPARE(q.Fields(6).Size(), 20);
        QCOMPARE(q.Fields(5).Precision(), 10);
        QCOMPARE(q.Fields(5).NumericScale(), 2);
        // The doubled backslash in the C++ text reaches the server as \x00ff, the hex form of
        // bytea, so two bytes come back, the first of them a NUL.
        QCOMPARE(q.Fields(8).AsBytes(), QByteArray("\x00\xff", 2));
        // Binary content is not shown as text; DisplayTextAt gives a fixed mark for it and an
        // empty string for NULL, as the last column shows.
        QCOMPARE(q.DisplayTextAt(0, 8), QStringLiteral("(BLOB)"));
        QVERIFY(q.Fields(12).IsNull());
        QCOMPARE(q.DisplayTextAt(0, 12), QString());
        QVERIFY(q.Fields(9).AsDateTime().isValid());
        QCOMPARE(q.Fields(11).AsBoolean(), true);
    }

    // The origin of a column is what generated statements are built from, so a column without one,
    // such as the constant computed, has table OID 0 and cannot be modified even though the data
    // set is not read-only.
    void originOfColumns()
    {
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.UpdateOptions().ReadOnly = false;
        q.Open(QStringLiteral("SELECT id, name, 1 AS computed FROM tst_dbquery.items ORDER BY id"));
        QCOMPARE(q.Fields(1).OriginTable(), QStringLiteral("items"));
        QCOMPARE(q.Fields(1).OriginColumn(), QStringLiteral("name"));
        QCOMPARE(q.Fields(1).OriginSchema(), QStringLiteral("tst_dbquery"));
        QVERIFY(q.Fields(0).InPrimaryKey());
        QVERIFY(q.Fields(1).OriginTableOid() != 0);
        QCOMPARE(q.Fields(2).OriginTableOid(), 0u);
        QVERIFY(!q.Fields(2).CanModify());
    }

    // Walks 300 rows in rowsets of 50, so the first Open brings a sixth of them and the loop has
    // to fetch five more rowsets by itself.
    void navigationFetchesOnDemand()
    {
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.FetchOptions().RowsetSize = 50;
        q.Open(QStringLiteral("SELECT id FROM tst_dbquery.items ORDER BY id"));
        QCOMPARE(q.RecordCount(), 50);
        QVERIFY(!q.FetchedAll());
        // The connection also knows that rows are outstanding, since another statement on it has
        // to deal with them first; anotherStatementCompletesPendingFetch shows how.
        QVERIFY(c->FetchPending());
        int n = 0;
        while (!q.Eof()) {
            ++n;
            QCOMPARE(q.Fields(0).AsInteger(), n);
            // Next fetches the following rowset when the loaded rows run out, so Eof turns true
            // only after record 300 and not at record 50.
            q.Next();
        }
        QCOMPARE(n, 300);
        QVERIFY(q.FetchedAll());
        QVERIFY(!c->FetchPending());
        // At Eof the last record is still the current one, so one step back from 300 lands on 299.
        q.Prior();
        QCOMPARE(q.RecNo(), 299);
        q.First();
        QVERIFY(q.Bof());
        QCOMPARE(q.RecNo(), 1);
        q.Last();
        QCOMPARE(q.RecNo(), 300);
        // Last sets Eof at once, whereas stepping with Next needs one move beyond the last record.
        QVERIFY(q.Eof());
    }

    // Rows are kept in layouts chosen by their size; values, empty strings
    // and NULLs read back the same on both sides of each border. The four
    // rows of a case differ in size by a few bytes: at 247 and 65521 the
    // stored rows fall on both sides of 256 bytes and of 64 KiB.
    void rowsOfEverySizeReadBack_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("short") << 3;
        QTest::newRow("around 256 bytes") << 247;
        QTest::newRow("just below 32 KiB") << 32700;
        QTest::newRow("just above 32 KiB") << 32800;
        QTest::newRow("around 64 KiB") << 65521;
        QTest::newRow("megabyte") << (1 << 20);
    }

    void rowsOfEverySizeReadBack()
    {
        QFETCH(int, length);
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        // Row g holds the letter chr(64 + g) repeated length - g times: with length 3 row 1 is
        // "AA", row 3 is empty and row 4 asks for -1 repeats, which the server also answers with
        // an empty string. The spaces in "g % 2" matter, since QString::arg would take "%2" for a
        // place marker.
        q.Open(QStringLiteral("SELECT g, repeat(chr(64 + g), %1 - g) AS big, '' AS empty, NULL::text AS nothing, "
                              "CASE WHEN g % 2 = 0 THEN 'even' END AS sometimes "
                              "FROM generate_series(1, 4) g").arg(length));
        int n = 0;
        for (; !q.Eof(); q.Next()) {
            ++n;
            QCOMPARE(q.Fields(0).AsInteger(), n);
            const QString big = q.Fields(1).AsString();
            // The limit at 0 covers the short case, where length - n reaches -1 in the fourth row.
            QCOMPARE(big.size(), qMax(0, length - n));
            // Emptiness is tested first because front and back may not be called on an empty
            // string. Comparing both ends shows a value that begins or stops in the wrong place.
            QVERIFY(big.isEmpty() || (big.front() == QChar(64 + n) && big.back() == QChar(64 + n)));
            QVERIFY(!q.Fields(2).IsNull());
            // A null QString equals an empty one in this comparison, so only the IsNull check
            // above tells an empty string from NULL.
            QCOMPARE(q.Fields(2).AsString(), QString());
            QVERIFY(q.Fields(3).IsNull());
            QCOMPARE(q.Fields(4).IsNull(), n % 2 == 1);
            QCOMPARE(q.Fields(4).AsString(), n % 2 ? QString() : QStringLiteral("even"));
        }
        QCOMPARE(n, 4);
    }

    // Texts of digits and signs and of lower-case hexadecimal digits are held
    // packed; each reads back as it arrived through every way of reading a
    // value, beside texts just outside the packed forms, empty strings and
    // NULLs, in rows of each layout (short, past 256 bytes, past 64 KiB).
    void valuesOfEveryFormReadBack()
    {
        // The entries go between single quotes without escaping, so none may contain a quote. The
        // null QString among them becomes '' in the statement and has to come back as an empty
        // string, not as NULL.
        const QStringList texts = {
            QStringLiteral("12"), QStringLiteral("123"), QStringLiteral("-0.5"),
            QStringLiteral("2020-01-01 00:01:00+09"), QStringLiteral("0123456789-.: +"),
            QStringLiteral("deadbeef"), QStringLiteral("0123456789abcdef"), QStringLiteral("ff"),
            QStringLiteral("abc"),      // odd length: no room for the end mark
            QStringLiteral("DEADBEEF"), QStringLiteral("1e+20"), QStringLiteral("7"), QString(),
            QStringLiteral("１２"), QString(64, QLatin1Char('9')), QString(65, QLatin1Char('9')),
            QStringLiteral("12f"), QStringLiteral("9 "),
        };
        QStringList columns;
        for (const QString &t : texts)
            columns << QStringLiteral("'%1'::text").arg(t);
        // With n texts, column n is the NULL, n + 1 the integer, n + 2 the numeric and n + 3 the
        // padding. The padding of 0, 300 or 70000 characters is what moves a row from one layout
        // to the next.
        const int n = int(texts.size());
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.Open(QStringLiteral("SELECT %1, NULL::text, 1234567::int, 98765.4321::numeric, repeat('x', pad) "
                              "FROM (VALUES (0), (300), (70000)) p(pad)").arg(columns.join(QStringLiteral(", "))));
        QVERIFY(q.FetchAll());
        QCOMPARE(q.RecordCount(), 3);
        for (int r = 0; r < 3; ++r) {
            // Fields reads the current record, so the record is moved first; the reads with a row
            // argument need no move. setRecNo counts from 1 and those rows from 0.
            q.setRecNo(r + 1);
            for (int f = 0; f < n; ++f) {
                const QString at = QStringLiteral("row %1 column %2").arg(r).arg(f);
                const QByteArray want = texts[f].toUtf8();
                QByteArrayView raw;
                kxdb::TextRoom room;
                QVERIFY2(q.RawTextAt(r, f, &raw, room), qPrintable(at));
                QVERIFY2(raw == want, qPrintable(at + QStringLiteral(": ") + QString::fromUtf8(raw)));
                QVERIFY2(!q.Fields(f).IsNull() && !q.IsNullAt(r, f), qPrintable(at));
                QCOMPARE(q.Fields(f).AsString(), texts[f]);
                QCOMPARE(q.TextAt(r, f), texts[f]);
                QCOMPARE(q.Fields(f).RawText(), want);
            }
            // The NULL stands right behind the texts, so a value read one column too far would
            // show up here.
            QVERIFY(q.Fields(n).IsNull());
            QVERIFY(q.IsNullAt(r, n));
            QCOMPARE(q.Fields(n + 1).AsInteger(), 1234567);
            QCOMPARE(q.Fields(n + 2).AsString(), QStringLiteral("98765.4321"));
            QCOMPARE(q.Fields(n + 3).AsString().size(), QList<int>({0, 300, 70000})[r]);
        }
    }

    // Values of the types a grid shows, edge values among them, read back
    // through the data set exactly as the server sent them (its own text of
    // each value, read beside it): a uuid however it was typed, infinite and
    // BC timestamps and dates, NaN and infinite numbers, negative zero,
    // NULL, texts shaped like a uuid; under the ISO and another date style.
    void typedValuesReadBackAsTheServerSentThem_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("values"); // literals; a null QString is NULL
        // Turns C strings into the case's literals. A nullptr becomes a null QString, which the
        // test sends as NULL, while "" becomes an empty but not null one and is sent as ''.
        const auto row = [](const char *type, std::initializer_list<const char *> values) {
            QStringList literals;
            for (const char *v : values)
                literals << (v ? QString::fromUtf8(v) : QString());
            QTest::newRow(type) << QString::fromLatin1(type) << literals;
        };
        // The server accepts capitals, braces and missing hyphens but prints a uuid in one form,
        // lower case with hyphens after 8, 12, 16 and 20 digits. That printed form is what must be
        // read back, not the literal typed.
        row("uuid", {"A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11", "{a0eebc99-9c0b4ef8-bb6d6bb9bd380a11}",
                     "a0eebc999c0b4ef8bb6d6bb9bd380a11", "00000000-0000-0000-0000-000000000000",
                     "ffffffff-ffff-ffff-ffff-ffffffffffff", "12345678-1234-1234-1234-123456789012", nullptr});
        // A text that looks like a uuid must keep its spelling, capitals included. The neighbours
        // are one character shorter and one longer than a uuid.
        row("text", {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11",
                     "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a1", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11-", "", "-", "f",
                     nullptr});
        row("timestamp", {"infinity", "-infinity", "2020-02-29 23:59:59.999999", "0044-03-15 12:00:00 BC",
                          "294276-12-31 23:59:59", nullptr});
        // The server prints these in the session's time zone, so the literal is no guide to the
        // expected text; the comparison with the server's own output copes with that.
        row("timestamptz", {"infinity", "-infinity", "2021-06-01 00:00:00+09", "1880-01-01 00:00:00+00",
                            "0001-01-01 00:00:00+00 BC", nullptr});
        row("date", {"infinity", "-infinity", "4713-01-01 BC", "2000-02-29", "5874897-12-31", nullptr});
        row("time", {"00:00:00", "24:00:00", "12:34:56.789", nullptr});
        row("interval", {"-1 days +02:03:04", "1 year 2 mons", "00:00:00.000001", nullptr});
        // Values that a floating-point number cannot carry exactly, so the digits have to be kept
        // as they came.
        row("numeric", {"NaN", "Infinity", "-Infinity", "-0.5", "0", "-0.00000000000000000001",
                        "123456789012345678901234567890.123456789", nullptr});
        row("double precision", {"NaN", "Infinity", "-Infinity", "-0", "1e-300", "1.7976931348623157e+308", "0.1",
                                 nullptr});
        // The ends of the 32-bit range here and of the 64-bit range in the next case.
        row("integer", {"-2147483648", "2147483647", "0", nullptr});
        row("bigint", {"-9223372036854775808", "9223372036854775807", nullptr});
        row("boolean", {"true", "false", nullptr});
    }

    void typedValuesReadBackAsTheServerSentThem()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, values);
        QStringList items;
        // Tests isNull and not isEmpty, because the text case holds both '' and NULL.
        for (const QString &v : values)
            items << (v.isNull() ? QStringLiteral("NULL") : QStringLiteral("'%1'").arg(v));
        auto c = connect();
        for (const char *style : {"ISO, YMD", "SQL, DMY"}) {
            // Changes the session before the query runs, since the style decides the text the
            // server sends: 2000-02-29 arrives as such under ISO and as 29/02/2000 under SQL, DMY.
            // The literals stay in ISO order, which both settings can read.
            c->ExecSQL(QStringLiteral("SET DateStyle = '%1'").arg(QLatin1String(style)));
            TkxQuery q;
            q.setConnection(c.get());
            // format's %s is the type's own output (a boolean's "t", not "true").
            q.Open(QStringLiteral("SELECT v, CASE WHEN v IS NOT NULL THEN format('%s', v) END "
                                  "FROM unnest(ARRAY[%1]::%2[]) WITH ORDINALITY AS t(v, n) ORDER BY n")
                       .arg(items.join(QStringLiteral(", ")), type));
            QVERIFY(q.FetchAll());
            QCOMPARE(q.RecordCount(), int(values.size()));
            // WITH ORDINALITY and the ORDER BY on it keep the order of the array, so row r belongs
            // to values[r].
            for (int r = 0; r < q.RecordCount(); ++r) {
                q.setRecNo(r + 1);
                const QString at = QStringLiteral("%1 %2 (%3)").arg(type, values[r], QLatin1String(style));
                const bool isNull = values[r].isNull();
                QVERIFY2(q.Fields(1).IsNull() == isNull, qPrintable(at));
                QVERIFY2(q.Fields(0).IsNull() == isNull && q.IsNullAt(r, 0) == isNull, qPrintable(at));
                // Column 1 is the reference: the same value already turned into text by the
                // server. The CASE in the query is needed because format turns NULL into an empty
                // string.
                const QByteArray sent = q.Fields(1).RawText();
                QByteArrayView raw;
                kxdb::TextRoom room;
                // RawTextAt returns false for NULL and true otherwise, so an empty text still
                // counts as a value; for a NULL both sides compare as empty afterwards.
                QVERIFY2(q.RawTextAt(r, 0, &raw, room) == !isNull, qPrintable(at));
                QVERIFY2(raw == sent, qPrintable(at + QStringLiteral(": ") + QString::fromUtf8(raw)));
                QCOMPARE(q.Fields(0).RawText(), sent);
                if (type == QLatin1String("boolean"))
                    continue; // shown as True or False, not as sent
                QCOMPARE(q.Fields(0).AsString(), QString::fromUtf8(sent));
                QCOMPARE(q.TextAt(r, 0), QString::fromUtf8(sent));
                QCOMPARE(q.DisplayTextAt(r, 0), QString::fromUtf8(sent));
            }
        }
    }

    // A result of many megabytes is stored in chunks, later ones prepared
    // ahead of need; every row reads back whole, also when the same data set
    // is opened again after stopping halfway.
    void largeResultReadsBackAcrossChunks()
    {
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.FetchOptions().RowsetSize = 1000;
        // Row 1 is 401 times 'B' and row 26 is 426 times 'A', so neighbouring rows differ in
        // length and letter. The bodies add up to about 18 million characters.
        q.setSQL(QStringLiteral("SELECT g, repeat(chr(65 + g % 26), 400 + g % 100) AS body "
                                "FROM generate_series(1, 40000) g"));
        // The first round leaves the loop at record 20000 with half the rows unread. In the
        // second, 0 never equals n, which starts at 1, so all 40000 are read.
        for (const int stopAt : {20000, 0}) {
            q.Open();
            int n = 0;
            for (; !q.Eof(); q.Next()) {
                ++n;
                if (q.Fields(0).AsInteger() != n)
                    QFAIL(qPrintable(QStringLiteral("row %1 has id %2").arg(n).arg(q.Fields(0).AsInteger())));
                const QString body = q.Fields(1).AsString();
                // A body of the right length with the right letter at both ends was neither cut
                // short nor taken from a neighbouring row.
                if (body.size() != 400 + n % 100 || body.front() != QChar(65 + n % 26) || body.back() != body.front())
                    QFAIL(qPrintable(QStringLiteral("row %1 reads back wrong").arg(n)));
                if (n == stopAt)
                    break;
            }
            QCOMPARE(n, stopAt ? stopAt : 40000);
            // Closing in the first round drops a result that is still being fetched; the Open of
            // the next round then runs the same SQL text again.
            q.Close();
        }
    }

    // Opening the same data set again stores the new rows in the memory the
    // last result held (more chunks follow when it runs out, what is left is
    // freed): every row of each result reads back whole, whatever the rows
    // before it were and wherever their reading stopped.
    void reopenedDataSetReadsBackInThePreviousMemory_data()
    {
        QTest::addColumn<int>("firstWidth");
        QTest::addColumn<int>("firstStop"); // records read before the reopen (0: all)
        QTest::addColumn<int>("secondWidth");
        // A width is the least body length, to which g % 7 is added: 8 gives bodies of 8 to 14
        // characters, 300 gives 300 to 306.
        QTest::newRow("longer rows after shorter ones") << 8 << 0 << 300;
        QTest::newRow("shorter rows after longer ones") << 300 << 0 << 8;
        // With rowsets of 1000, stopping at record 7000 leaves well over half of the 20000 rows
        // unread when the next Open comes.
        QTest::newRow("after a result stopped halfway") << 120 << 7000 << 120;
        // Stops at record 1, so the reopen finds hardly anything read of the first result.
        QTest::newRow("after the first rowset only") << 120 << 1 << 40;
    }

    void reopenedDataSetReadsBackInThePreviousMemory()
    {
        QFETCH(int, firstWidth);
        QFETCH(int, firstStop);
        QFETCH(int, secondWidth);
        constexpr int rows = 20000;
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.FetchOptions().RowsetSize = 1000;
        // The columns mix a number, a text of varying width, a 32-digit hash, a numeric and a
        // column that is NULL in each fifth row. The blanks in "g % 26" and "g % 7" are needed:
        // without them QString::arg would take the percent sign and digits for a place marker.
        const auto sql = [](int width) {
            return QStringLiteral("SELECT g, repeat(chr(65 + g % 26), %1 + g % 7) AS body, md5(g::text) AS hash, "
                                  "(g * 1.25)::numeric(12,2) AS price, CASE WHEN g % 5 <> 0 THEN g END AS maybe "
                                  "FROM generate_series(1, %2) g")
                .arg(width)
                .arg(rows);
        };
        // Reads up to `stopAt` records (0: all) and checks each.
        const auto readBack = [&q](int width, int stopAt) {
            // Returns the number of records read, or the negative number of the first wrong one,
            // so a failed QCOMPARE at the caller names the record: -4097 means record 4097 was
            // wrong.
            int n = 0;
            for (; !q.Eof(); q.Next()) {
                ++n;
                const QString body = q.Fields(1).AsString();
                // The server hashes g::text, the plain decimal digits, so hashing
                // QByteArray::number(n) gives the same value.
                const QString hash = QString::fromLatin1(
                    QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Md5).toHex());
                // Multiples of 1.25 are exact in binary, so two decimals match the server's
                // numeric(12,2) without rounding: record 2 is "2.50" and record 5 is "6.25".
                // Record 5 must also read NULL in the last column.
                const bool right = q.Fields(0).AsInteger() == n && body.size() == width + n % 7
                                   && body.front() == QChar(65 + n % 26) && body.back() == body.front()
                                   && q.Fields(2).AsString() == hash
                                   && q.Fields(3).AsString() == QString::number(n * 1.25, 'f', 2)
                                   && q.Fields(4).IsNull() == (n % 5 == 0)
                                   && (n % 5 == 0 || q.Fields(4).AsInteger() == n);
                if (!right)
                    return -n;
                if (n == stopAt)
                    break;
            }
            return n;
        };
        q.Open(sql(firstWidth));
        QCOMPARE(readBack(firstWidth, firstStop), firstStop ? firstStop : rows);
        // Opens over the old result without a Close, which is the reuse being tested. The third
        // Open goes back to the first width, so each case covers both a change of width and its
        // reverse, or the same width again.
        q.Open(sql(secondWidth));
        QCOMPARE(readBack(secondWidth, 0), rows);
        q.Open(sql(firstWidth));
        QCOMPARE(readBack(firstWidth, 0), rows);
        QCOMPARE(q.RecordCount(), rows);
    }

    // Records are held in blocks of growing size (1024, 2048, ... records):
    // inserting and deleting inside a large result moves the records behind
    // across block ends, and bookmarks still find their records.
    void editingInsideALargeResult()
    {
        auto c = connect();
        // CREATE TABLE AS copies no key, and without a primary key the result would be read-only,
        // hence the ALTER.
        c->ExecSQL(QStringLiteral("CREATE TABLE tst_dbquery.big AS SELECT g AS id FROM generate_series(1, 5000) g;"
                                  "ALTER TABLE tst_dbquery.big ADD PRIMARY KEY (id)"));
        TkxQuery q;
        q.setConnection(c.get());
        q.UpdateOptions().ReadOnly = false;
        q.Open(QStringLiteral("SELECT id FROM tst_dbquery.big ORDER BY id"));
        QVERIFY(q.FetchAll());
        // Reads column 0 at the given rows, counted from 0, while setRecNo and RecNo count from 1.
        const auto ids = [&q](std::initializer_list<int> records) {
            QStringList out;
            for (int r : records)
                out << q.TextAt(r, 0);
            return out.join(QLatin1Char(' '));
        };
        // Record 1024 is the last one of the first block and 4500 lies in the third, so the edits
        // below shift the two bookmarked records differently.
        q.setRecNo(1024);
        const TkxBookmark b1024 = q.Bookmark();
        q.setRecNo(4500);
        const TkxBookmark b4500 = q.Bookmark();
        q.First();
        q.GotoBookmark(b4500);
        QCOMPARE(q.Fields(0).AsInteger(), 4500);

        // Blocks one and two hold 1024 + 2048 = 3072 records, so this is where the third begins.
        q.setRecNo(3073); // the first record of the third block
        // Insert places the new record before the current one: 100000 takes row 3072 and the old
        // 3073 moves to row 3073, with everything behind it. The rows checked below sit on both
        // sides of each block end.
        q.Insert();
        q.Fields(0).setAsInteger(100000);
        q.Post();
        QCOMPARE(q.RecordCount(), 5001);
        QCOMPARE(ids({0, 1023, 1024, 3071, 3072, 3073, 5000}), QStringLiteral("1 1024 1025 3072 100000 3073 5000"));

        // With id 1000 gone, the records behind it move one forward: row 999 now holds 1001, and
        // 1025 has crossed from the second block to row 1023, the end of the first.
        q.setRecNo(1000);
        kxtest::DeleteRecord(q);
        QCOMPARE(q.RecordCount(), 5000);
        QCOMPARE(ids({998, 999, 1022, 1023, 3071, 3072, 4999}), QStringLiteral("999 1001 1024 1025 100000 3073 5000"));
        q.GotoBookmark(b1024);
        QCOMPARE(q.Fields(0).AsInteger(), 1024);
        // The insert before it and the delete cancel out, so this record is back at its old
        // number, while 1024 is now one record earlier than when it was marked.
        q.GotoBookmark(b4500);
        QCOMPARE(q.Fields(0).AsInteger(), 4500);

        q.setRecNo(2048);
        // Opens a gap in the second block and closes it again with Cancel; the ids around it and
        // the count must be as before.
        q.Insert();
        q.Cancel();
        QCOMPARE(q.RecordCount(), 5000);
        QCOMPARE(ids({2046, 2047, 2048, 4999}), QStringLiteral("2048 2049 2050 5000"));
        // The table agrees with the data set: 5000 rows, one inserted, one deleted, and the
        // cancelled one never sent.
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM tst_dbquery.big")).toInt(), 5000);
    }

    void fetchCanBeStopped()
    {
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.Open(QStringLiteral("SELECT g FROM generate_series(1, 100000) g"));
        int calls = 0;
        // The callback returns true on calls 1 and 2 and false on the third, which stops the fetch
        // and makes FetchAll return false.
        QVERIFY(!q.FetchAll([&](int) { return ++calls < 3; }));
        QVERIFY(!q.FetchedAll());
        QVERIFY(q.RecordCount() < 100000);
        // A stopped fetch is not lost: calling FetchAll again picks up the remaining rows, and the
        // total has no gap and no row twice.
        QVERIFY(q.FetchAll());
        QCOMPARE(q.RecordCount(), 100000);
    }

    void anotherStatementCompletesPendingFetch()
    {
        auto c = connect();
        TkxQuery q1, q2;
        q1.setConnection(c.get());
        q2.setConnection(c.get());
        q1.Open(QStringLiteral("SELECT id FROM tst_dbquery.items ORDER BY id"));
        // The premise of the test: the default rowset is smaller than 300 rows, so the first query
        // still has rows to come.
        QVERIFY(!q1.FetchedAll());
        // Both queries share one session. Running the second makes the first take in its remaining
        // rows, so it ends up with all 300 although nobody moved through it.
        q2.Open(QStringLiteral("SELECT 42"));
        QCOMPARE(q2.Fields(0).AsInteger(), 42);
        QVERIFY(q1.FetchedAll());
        QCOMPARE(q1.RecordCount(), 300);

        // Truncation is chosen explicitly: the rows not yet fetched are dropped.
        q1.FetchOptions().AutoFetchAll = afTruncate;
        q1.Open();
        // A statement run directly on the connection has the same effect as another query's Open.
        c->ExecSQL(QStringLiteral("SELECT 1"));
        QVERIFY(q1.FetchedAll());
        // The data set counts as fully fetched although it holds fewer rows than the query has, so
        // FetchedAll is no proof of completeness in this mode.
        QVERIFY(q1.RecordCount() < 300);
    }

    void bookmarks()
    {
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.Open(QStringLiteral("SELECT id FROM tst_dbquery.items ORDER BY id"));
        // Open leaves record 1 current, so moving by 9 reaches record 10 and by another 10 record
        // 20.
        q.MoveBy(9);
        const TkxBookmark b10 = q.Bookmark();
        q.MoveBy(10);
        const TkxBookmark b20 = q.Bookmark();
        // The sign follows the order of the records, negative when the first bookmark lies
        // earlier.
        QVERIFY(q.CompareBookmarks(b10, b20) < 0);
        QVERIFY(q.CompareBookmarks(b20, b10) > 0);
        q.First();
        q.GotoBookmark(b20);
        QCOMPARE(q.Fields(0).AsInteger(), 20);
        QVERIFY(q.BookmarkValid(b10));
        // Bytes that are no bookmark are answered with false instead of an exception.
        QVERIFY(!q.BookmarkValid(QByteArray("nonsense")));
    }

    // Bookmarks taken before an insert or a delete, and of the records
    // fetched after it, find their records; those of the records gone do not.
    void bookmarksHoldAcrossEditsWhileFetching()
    {
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.UpdateOptions().ReadOnly = false;
        q.FetchOptions().RowsetSize = 50;
        q.Open(QStringLiteral("SELECT id, name FROM tst_dbquery.items ORDER BY id"));
        q.MoveBy(19);
        const TkxBookmark b20 = q.Bookmark();
        q.setRecNo(10);
        q.Insert();
        // Taken while the new record exists only locally; after the Cancel it must no longer be
        // valid.
        const TkxBookmark inserted = q.Bookmark();
        q.Cancel();
        // Cancel returns to the record that was current before the Insert, so this marks id 10.
        const TkxBookmark b10 = q.Bookmark();
        // Makes sure that the edits did not already bring in all rows; otherwise the case of
        // records fetched after an edit would not be tested.
        QVERIFY(!q.FetchedAll());
        QVERIFY(q.FetchAll());
        q.setRecNo(250);
        const TkxBookmark b250 = q.Bookmark();
        q.First();
        QCOMPARE(q.Fields(0).AsInteger(), 1);
        // Ids run from 1 without gaps, so id and record number agree as long as the cancelled
        // insert left nothing behind.
        for (const auto &[bookmark, id] : {std::pair{b10, 10}, {b20, 20}, {b250, 250}}) {
            q.GotoBookmark(bookmark);
            QCOMPARE(q.Fields(0).AsInteger(), id);
            QCOMPARE(q.RecNo(), id);
        }
        QVERIFY(q.CompareBookmarks(b20, b250) < 0);
        QVERIFY(!q.BookmarkValid(inserted));
        // The same at the end of the result: a cancelled Append must neither shift a bookmark nor
        // change the count.
        q.Append();
        q.Cancel();
        q.GotoBookmark(b250);
        QCOMPARE(q.Fields(0).AsInteger(), 250);
        QCOMPARE(q.RecordCount(), 300);
    }

    // Edits a table whose name has a space and whose column name holds a quote, so the UPDATE,
    // INSERT and DELETE built for it work only with each identifier quoted and inner quotes
    // doubled. Each change is checked by asking the server, not by reading the data set.
    void editingThroughGeneratedStatements()
    {
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.UpdateOptions().ReadOnly = false;
        q.Open(QStringLiteral("SELECT * FROM tst_dbquery.\"Mixed Case\" ORDER BY 1"));
        // Passes the reason along as the message, so a failure says why the result was taken as
        // read-only.
        QVERIFY2(q.CanModify(), qPrintable(q.ReadOnlyReason()));
        q.Edit();
        // The field goes by its real name with one quote, while SQL text has to write it with two.
        q.FieldByName(QStringLiteral("Va\"lue")).setAsString(QStringLiteral("uno"));
        q.Post();
        QCOMPARE(q.State(), dsBrowse);
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT \"Va\"\"lue\" FROM tst_dbquery.\"Mixed Case\" WHERE \"Key Col\" = 1")).toString(),
                 QStringLiteral("uno"));

        q.Append();
        q.Fields(0).setAsInteger(3);
        q.Fields(1).setAsString(QStringLiteral("three"));
        q.Post();
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM tst_dbquery.\"Mixed Case\"")).toInt(), 3);

        q.First();
        kxtest::DeleteRecord(q);
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM tst_dbquery.\"Mixed Case\" WHERE \"Key Col\" = 1")).toInt(), 0);
        QCOMPARE(q.RecordCount(), 2);

        q.Insert();
        q.Fields(0).setAsInteger(9);
        // The cancelled record was never posted, so the count stays at the 3 - 1 = 2 left by the
        // delete.
        q.Cancel();
        QCOMPARE(q.RecordCount(), 2);
    }

    // A boolean takes every text the server reads as one, as the server
    // reads it; any other text is refused before anything is written.
    void booleanTextStoredAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: refused
        // PostgreSQL takes any unambiguous beginning of true, false, yes, no, on and off, besides
        // 1 and 0, and ignores case and surrounding blanks.
        for (const char *t : {"t", "TRUE", " true ", "tr", "y", "Yes", "on", "1"})
            QTest::newRow(t) << QString::fromLatin1(t) << QStringLiteral("true");
        for (const char *f : {"f", "False", "fa", "n", "no", "off", "OF", "0"})
            QTest::newRow(f) << QString::fromLatin1(f) << QStringLiteral("false");
        // "o" could begin on as well as off, which makes it ambiguous, while "of" above can only
        // be off; "yess" goes beyond the word.
        for (const char *bad : {"x", "2", "o", "yess", "はい"})
            QTest::newRow(bad) << QString::fromUtf8(bad) << QString();
    }
    void booleanTextStoredAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        auto c = connect();
        // Rebuilds a single row with a NULL flag for each case, so a refused text can be told from
        // a stored one afterwards.
        c->ExecSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS tst_dbquery.flags (id integer PRIMARY KEY, flag boolean);"
                                  "DELETE FROM tst_dbquery.flags; INSERT INTO tst_dbquery.flags VALUES (1, NULL)"));
        TkxQuery q;
        q.setConnection(c.get());
        q.UpdateOptions().ReadOnly = false;
        q.Open(QStringLiteral("SELECT id, flag FROM tst_dbquery.flags"));
        q.Edit();
        if (stored.isEmpty()) {
            // The refusal comes from setting the field, not from Post, so nothing has been sent at
            // that point.
            QVERIFY_THROWS_EXCEPTION(EkxDBError, q.Fields(1).setAsString(typed));
        } else {
            q.Fields(1).setAsString(typed);
            q.Post();
        }
        // flag::text gives "true" or "false", and coalesce turns the untouched NULL into "null",
        // so both outcomes can be compared as text.
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT coalesce(flag::text, 'null') FROM tst_dbquery.flags")).toString(),
                 stored.isEmpty() ? QStringLiteral("null") : stored);
    }

    void insertTakesServerDefaults()
    {
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.UpdateOptions().ReadOnly = false;
        // No item has an id over 1000, so the insert is made into an empty result, where the
        // fields are known from its description alone.
        q.Open(QStringLiteral("SELECT id, name, created FROM tst_dbquery.items WHERE id > 1000"));
        q.Insert();
        q.FieldByName(QStringLiteral("id")).setAsInteger(1001);
        q.Post();
        // Only id was set. The timestamp comes from the column's DEFAULT, so the record was filled
        // from what the server stored.
        QVERIFY(!q.FieldByName(QStringLiteral("created")).IsNull());
        // Edits the record just inserted without reopening; the UPDATE has to find its row by the
        // key of the new record.
        q.Edit();
        q.FieldByName(QStringLiteral("name")).setAsString(QStringLiteral("new"));
        q.Post();
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT name FROM tst_dbquery.items WHERE id = 1001")).toString(),
                 QStringLiteral("new"));
        // Leaves the table at its 300 rows; the next test also selects ids over 1000 and expects
        // to find none.
        c->ExecSQL(QStringLiteral("DELETE FROM tst_dbquery.items WHERE id = 1001"));
    }

    // Post and delete without a local wait: the record takes what the server
    // returned, is held as it is until the answer, keeps its edit when the
    // server refuses it, and a close before the answer ends the wait silently.
    void editingWithoutALocalWait()
    {
        // Runs one insert, one empty edit, one refused insert, one delete and one update through
        // the async calls, in an order where each step starts from the record the last one left.
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.UpdateOptions().ReadOnly = false;
        q.Open(QStringLiteral("SELECT id, name, created FROM tst_dbquery.items WHERE id = 1 OR id > 1000 ORDER BY id"));
        QObject context;
        std::exception_ptr error;
        bool answered = false;
        // A null exception_ptr means success. The flag is kept apart from the error because the
        // wait loops need to see an answer of either kind.
        auto done = [&](std::exception_ptr e) {
            error = e;
            answered = true;
        };
        // Clears the flag before sending, so a wait cannot end on the answer to an earlier post.
        // The result tells whether anything was sent.
        auto post = [&] {
            answered = false;
            return q.PostAsync(&context, done);
        };

        q.Append();
        q.FieldByName(QStringLiteral("id")).setAsInteger(1002);
        QVERIFY(post());
        QVERIFY(q.Posting());
        // While the answer is outstanding, moving away and changing a field both raise EAbort and
        // leave the record as it was sent.
        QVERIFY_THROWS_EXCEPTION(EAbort, q.Prior());
        QVERIFY_THROWS_EXCEPTION(EAbort, q.FieldByName(QStringLiteral("name")).setAsString(QStringLiteral("x")));
        // QTRY_VERIFY runs the event loop while it waits, which the answer needs to be delivered;
        // a plain sleep would never see it.
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QVERIFY(!error);
        QVERIFY(!q.Posting());
        QCOMPARE(q.State(), dsBrowse);
        QVERIFY(!q.FieldByName(QStringLiteral("created")).IsNull()); // the server's default

        // An edit without changes sends nothing.
        q.Edit();
        // PostAsync returns false here, and the data set is back in browse state at once, without
        // an answer to wait for.
        QVERIFY(!post());
        QCOMPARE(q.State(), dsBrowse);

        // Refused by the server: the new record stays with its values.
        q.Append();
        // Id 1 exists already, so the primary key makes the server refuse the row.
        q.FieldByName(QStringLiteral("id")).setAsInteger(1);
        QVERIFY(post());
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QVERIFY_THROWS_EXCEPTION(EkxDBError, std::rethrow_exception(error));
        // The state stays dsInsert so the user can correct the values and post again; the Cancel
        // below is needed to get rid of the record.
        QCOMPARE(q.State(), dsInsert);
        QCOMPARE(q.FieldByName(QStringLiteral("id")).AsInteger(), 1);
        q.Cancel();

        q.Last();
        QCOMPARE(q.FieldByName(QStringLiteral("id")).AsInteger(), 1002);
        // Reset by hand, as this call does not go through the post helper.
        answered = false;
        QVERIFY(q.DeleteAsync(&context, done));
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QVERIFY(!error);
        QCOMPARE(q.RecordCount(), 1);
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM tst_dbquery.items WHERE id = 1002")).toInt(), 0);

        // Closed before the answer.
        q.Edit();
        q.FieldByName(QStringLiteral("name")).setAsString(QStringLiteral("closed"));
        QVERIFY(post());
        // Ends the posting state at once, before the server's answer is in.
        q.Close();
        QVERIFY(!q.Posting());
        // The callback still runs after the close, with EAbort as the error. Waiting for it here
        // also matters because it writes to local variables of this test.
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QVERIFY_THROWS_EXCEPTION(EAbort, std::rethrow_exception(error));
        // Whether the update took effect before the close is left open, so the name is set back in
        // either case; gridAccessAndSignals reads 'item 1' again.
        c->ExecSQL(QStringLiteral("UPDATE tst_dbquery.items SET name = 'item 1' WHERE id = 1"));
    }

    void gridAccessAndSignals()
    {
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.UpdateOptions().ReadOnly = false;
        q.Open(QStringLiteral("SELECT id, name, data FROM tst_dbquery.items WHERE id <= 3 ORDER BY id"));
        // The spies are created after Open, so its signals are not counted and each count below
        // starts at 0.
        QSignalSpy scrolled(&q, &TkxDataSet::afterScroll);
        QSignalSpy state(&q, &TkxDataSet::stateChanged);
        QSignalSpy changed(&q, &TkxDataSet::dataSetChanged);
        QSignalSpy record(&q, &TkxDataSet::recordChanged);

        // Reads the third row while the first is current: the reads with a row number do not move
        // the data set and raise no scroll signal.
        QCOMPARE(q.TextAt(2, 1), QStringLiteral("item 3"));
        QVERIFY(q.IsNullAt(2, 2));
        q.Next();
        QCOMPARE(scrolled.count(), 1);
        q.Edit();
        q.Fields(1).setAsString(QStringLiteral("edited"));
        // One Edit and one changed field have given exactly one signal of each kind, so a grid
        // redraws once for each.
        QCOMPARE(state.count(), 1);
        QCOMPARE(record.count(), 1);
        // The record being edited shows its edited value; the others their stored ones.
        QCOMPARE(q.TextAt(1, 1), QStringLiteral("edited"));
        QCOMPARE(q.TextAt(0, 1), QStringLiteral("item 1"));
        // Bytes that are no valid text, a NUL among them, have to survive both the way to the
        // server and the way back into the record.
        q.Fields(2).setAsBytes(QByteArray("\x00\x01\xfe", 3));
        q.Post();
        QCOMPARE(q.Fields(2).AsBytes(), QByteArray("\x00\x01\xfe", 3));
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT encode(data, 'hex') FROM tst_dbquery.items WHERE id = 2")).toString(),
                 QStringLiteral("0001fe"));

        // Controls disabled: one change notice at the end.
        changed.clear();
        q.DisableControls();
        q.First();
        q.Next();
        q.Last();
        // Three moves without a notice while controls are disabled; EnableControls then sends a
        // single one for all of them.
        QCOMPARE(changed.count(), 0);
        q.EnableControls();
        QCOMPARE(changed.count(), 1);

        // A field refuses text that PostgreSQL cannot store.
        QVERIFY_THROWS_EXCEPTION(EkxDBError, q.Fields(1).setAsString(QStringLiteral("a") + QChar(0)));
        q.Cancel();
        // Puts back the name and the NULL that other tests may look at.
        c->ExecSQL(QStringLiteral("UPDATE tst_dbquery.items SET name = 'item 2', data = NULL WHERE id = 2"));
    }

    // A field reads the current record without asking the data set each
    // time. Whatever moves, edits, posts, cancels or deletes, it shows what
    // the record-level reads show, also to a slot told of the change.
    void fieldsFollowTheCurrentRecord()
    {
        auto c = connect();
        c->ExecSQL(QStringLiteral("CREATE TABLE tst_dbquery.follow (id integer PRIMARY KEY, name text, flag boolean);"
                                  "INSERT INTO tst_dbquery.follow VALUES (1, 'one', true), (2, NULL, false), "
                                  "(3, '三', NULL), (4, '', true), (5, 'five', false)"));
        TkxQuery q;
        q.setConnection(c.get());
        q.UpdateOptions().ReadOnly = false;
        // With two records in a rowset, the third record is reached only after another fetch, so
        // the steps cross a rowset end.
        q.FetchOptions().RowsetSize = 2;
        // Differences are collected and judged at the end, because a failing QVERIFY inside a slot
        // would leave only the slot and not the test.
        QStringList mismatches;
        // Compares each field with the read by row number for the same record, null state and text
        // both. RecNo counts from 1 and rows from 0.
        const auto check = [&](const QString &when) {
            const int r = q.RecNo() - 1;
            for (int i = 0; i < q.FieldCount(); ++i)
                if (q.Fields(i).IsNull() != q.IsNullAt(r, i) || q.Fields(i).AsString() != q.TextAt(r, i))
                    mismatches << QStringLiteral("%1: field %2 reads '%3', record %4 '%5'")
                                      .arg(when).arg(i).arg(q.Fields(i).AsString()).arg(r).arg(q.TextAt(r, i));
        };
        // The check also runs inside the slots, where the data set may be halfway through a
        // change; a field still showing the previous record at that moment would be noticed here.
        QObject::connect(&q, &TkxDataSet::afterScroll, this, [&] { check(QStringLiteral("afterScroll")); });
        QObject::connect(&q, &TkxDataSet::stateChanged, this, [&] { check(QStringLiteral("stateChanged")); });
        QObject::connect(&q, &TkxDataSet::recordChanged, this, [&] { check(QStringLiteral("recordChanged")); });
        QObject::connect(&q, &TkxDataSet::afterPost, this, [&] { check(QStringLiteral("afterPost")); });
        QObject::connect(&q, &TkxDataSet::afterCancel, this, [&] { check(QStringLiteral("afterCancel")); });
        QObject::connect(&q, &TkxDataSet::afterDelete, this, [&] { check(QStringLiteral("afterDelete")); });
        QObject::connect(&q, &TkxDataSet::dataSetChanged, this, [&] { check(QStringLiteral("dataSetChanged")); });

        // The steps build on each other. Insert goes before record 3, giving 1 2 6 3 4 5; deleting
        // record 2 and then the last leaves 1 6 3 4. Reopening sorts them by id again.
        const std::vector<std::pair<const char *, std::function<void()>>> steps = {
            {"open", [&] { q.Open(QStringLiteral("SELECT id, name, flag FROM tst_dbquery.follow ORDER BY id")); }},
            {"next", [&] { q.Next(); }},
            {"next past the first rowset", [&] { q.Next(); }},
            {"last", [&] { q.Last(); }},
            {"prior", [&] { q.Prior(); }},
            {"first", [&] { q.First(); }},
            {"record number", [&] { q.setRecNo(3); }},
            {"edit", [&] { q.Edit(); q.Fields(1).setAsString(QStringLiteral("three")); }},
            {"post", [&] { q.Post(); }},
            {"edit and cancel", [&] { q.Edit(); q.Fields(1).setAsString(QStringLiteral("x")); q.Cancel(); }},
            {"insert", [&] { q.Insert(); q.Fields(0).setAsInteger(6); }},
            {"post the insert", [&] { q.Post(); }},
            {"delete", [&] { q.setRecNo(2); kxtest::DeleteRecord(q); }},
            {"append and cancel", [&] { q.Append(); q.Fields(0).setAsInteger(7); q.Cancel(); }},
            {"delete the last", [&] { q.Last(); kxtest::DeleteRecord(q); }},
            {"bookmark", [&] { const TkxBookmark b = q.BookmarkAt(0); q.Last(); q.GotoBookmark(b); }},
            {"close", [&] { q.Close(); }},
            {"open again", [&] { q.Open(); q.Next(); }},
        };
        for (const auto &[name, step] : steps) {
            step();
            check(QString::fromLatin1(name));
        }
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QLatin1Char('\n'))));
        // The reference reads are right too (2 and 5 deleted, 6 inserted).
        QStringList names;
        // Ids 1, 3, 4 and 6 remain. The check so far compares two ways of reading, which could be
        // wrong together, so this one uses fixed values: 4 has an empty name and 6, whose name was
        // never set, a NULL.
        for (q.First(); !q.Eof(); q.Next())
            names << q.Fields(0).AsString() + QLatin1Char('=') + (q.Fields(1).IsNull() ? QStringLiteral("NULL") : q.Fields(1).AsString());
        QCOMPARE(names.join(QLatin1Char(' ')), QStringLiteral("1=one 3=three 4= 6=NULL"));
        c->ExecSQL(QStringLiteral("DROP TABLE tst_dbquery.follow"));
    }

    // Each case gives one cause for a result that cannot be edited, with a piece of the Japanese
    // message that has to name it. The pieces speak of the primary key, of something that is not a
    // table, of several tables, of the key column and of something that is not a column of a
    // table.
    void readOnlyDetection_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("reasonPart");
        QTest::newRow("no key") << "SELECT * FROM tst_dbquery.nokey" << "主キー";
        QTest::newRow("view") << "SELECT * FROM tst_dbquery.v_items" << "表ではない";
        QTest::newRow("two tables") << "SELECT i.id, o.id FROM tst_dbquery.items i JOIN tst_dbquery.other o ON o.item_id = i.id"
                                    << "複数の表";
        // The table has a key, but the result leaves it out, so no statement could address a
        // single row.
        QTest::newRow("key missing") << "SELECT name FROM tst_dbquery.items" << "主キー列";
        QTest::newRow("computed") << "SELECT 1 AS x" << "表の列ではない";
    }

    void readOnlyDetection()
    {
        QFETCH(QString, sql);
        QFETCH(QString, reasonPart);
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        // Read-only is switched off as an option, so what remains must come from the result
        // itself.
        q.UpdateOptions().ReadOnly = false;
        // The second run of a text on the connection decides from its first
        // result instead of describing it first: the same outcome.
        for (int run = 0; run < 2; ++run) {
            q.Open(sql);
            QVERIFY(!q.CanModify());
            QVERIFY2(q.ReadOnlyReason().contains(reasonPart), qPrintable(q.ReadOnlyReason()));
            // Edit has to refuse as well, so a caller that does not ask CanModify first cannot
            // start an edit.
            QVERIFY_THROWS_EXCEPTION(EkxDBError, q.Edit());
        }
    }

    // A text run again for editing is sent without describing it first; the
    // rows, the table written to and errors stay those of the text as it reads
    // now, also after the table was dropped and made again under it.
    void repeatedTextFollowsItsTable()
    {
        kxtest::execAsSuper(QStringLiteral("CREATE TABLE tst_dbquery.again (id integer PRIMARY KEY, name text);"
                                           "INSERT INTO tst_dbquery.again VALUES (1, 'a'), (2, 'b')"));
        auto c = connect();
        const QString sql = QStringLiteral("SELECT id, name FROM tst_dbquery.again ORDER BY id");
        // Resolves the name afresh on each call. A table dropped and made again under the same
        // name gets another OID, which is how the test tells the old one from the new.
        const auto oidNow = [&] {
            return c->ExecSQLScalar(QStringLiteral("SELECT 'tst_dbquery.again'::regclass::oid")).toUInt();
        };
        TkxQuery q;
        q.setConnection(c.get());
        q.UpdateOptions().ReadOnly = false;
        // The first run describes the text, the second goes by what the connection remembers;
        // rows, key and origin have to be the same for both.
        for (int run = 0; run < 2; ++run) {
            q.Open(sql);
            QVERIFY2(q.CanModify(), qPrintable(q.ReadOnlyReason()));
            QCOMPARE(q.RecordCount(), 2);
            QCOMPARE(q.Fields(0).AsInteger(), 1); // the first row is not lost to the look at it
            QVERIFY(q.Fields(0).InPrimaryKey());
            QCOMPARE(q.Fields(1).OriginTableOid(), oidNow());
        }
        // Twice again, now without rows: the second run has no first row to look at and must still
        // find the columns and the key.
        q.Open(QStringLiteral("SELECT id, name FROM tst_dbquery.again WHERE false"));
        q.Open(QStringLiteral("SELECT id, name FROM tst_dbquery.again WHERE false"));
        QVERIFY2(q.CanModify(), qPrintable(q.ReadOnlyReason()));
        QCOMPARE(q.FieldCount(), 2);
        QCOMPARE(q.RecordCount(), 0);

        kxtest::execAsSuper(QStringLiteral("DROP TABLE tst_dbquery.again"));
        // The table remembered for this text is gone, so the server's error has to come through
        // and the data set must stay closed.
        QVERIFY_THROWS_EXCEPTION(EkxDBError, q.Open(sql));
        QVERIFY(!q.Active());

        kxtest::execAsSuper(QStringLiteral("CREATE TABLE tst_dbquery.again (id integer PRIMARY KEY, name text);"
                                           "INSERT INTO tst_dbquery.again VALUES (1, 'a')"));
        // Never written through what the connection knew of the old table:
        // read-only at worst, and editable again by the next run.
        q.Open(sql);
        // Either answer is allowed in this run, but an editable result must point at the new
        // table.
        if (q.CanModify())
            QCOMPARE(q.Fields(1).OriginTableOid(), oidNow());
        q.Open(sql);
        QVERIFY2(q.CanModify(), qPrintable(q.ReadOnlyReason()));
        QCOMPARE(q.Fields(1).OriginTableOid(), oidNow());
        // Writes through the recreated table and asks the server for the value, so the statement
        // went to the table that exists now.
        q.Edit();
        q.Fields(1).setAsString(QStringLiteral("changed"));
        q.Post();
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT name FROM tst_dbquery.again WHERE id = 1")).toString(),
                 QStringLiteral("changed"));
    }

    // Changes rows from a second session after the first has read them. The generated UPDATE and
    // DELETE then find no row, and that must be an error instead of a silent success.
    void concurrentChangeIsAnError()
    {
        auto c = connect();
        auto other = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.UpdateOptions().ReadOnly = false;
        q.Open(QStringLiteral("SELECT id, name FROM tst_dbquery.items WHERE id IN (5, 6) ORDER BY id"));
        other->ExecSQL(QStringLiteral("DELETE FROM tst_dbquery.items WHERE id = 5"));
        q.Edit();
        q.Fields(1).setAsString(QStringLiteral("lost?"));
        QVERIFY_THROWS_EXCEPTION(EkxDBError, q.Post());
        // The edit is kept after the failed Post, so the typed value is not lost; Cancel has to be
        // called to leave it.
        QCOMPARE(q.State(), dsEdit);
        q.Cancel();
        // Moving the row to another key has the same effect as deleting it: the record still holds
        // id 6, which no longer exists when its delete is sent.
        other->ExecSQL(QStringLiteral("UPDATE tst_dbquery.items SET id = 600 WHERE id = 6"));
        q.Next();
        QVERIFY_THROWS_EXCEPTION(EkxDBError, kxtest::DeleteRecord(q));
        // Restores both ids for later tests. Item 5 comes back with a NULL price, which no check
        // here looks at.
        other->ExecSQL(QStringLiteral("UPDATE tst_dbquery.items SET id = 6 WHERE id = 600;"
                                      "INSERT INTO tst_dbquery.items (id, name) VALUES (5, 'item 5')"));
    }

    void connectionMayGoFirst()
    {
        auto c = connect();
        TkxQuery q;
        q.setConnection(c.get());
        q.Open(QStringLiteral("SELECT g FROM generate_series(1, 1000) g"));
        c.reset(); // the session closes under an open, still fetching data set
        // The data set notices that its connection is gone and drops the pointer, so nothing can
        // be sent through it any more.
        QCOMPARE(q.Connection(), nullptr);
        // No further rows can arrive, so the fetch counts as finished; those already loaded stay
        // readable, and Close works without a session.
        QVERIFY(q.FetchedAll());
        QVERIFY(q.RecordCount() > 0);
        q.Close();
    }

    void arrayExecution()
    {
        auto c = connect();
        c->ExecSQL(QStringLiteral("CREATE TABLE tst_dbquery.batch (id integer PRIMARY KEY, v text)"));
        TkxQuery q;
        q.setConnection(c.get());
        q.setSQL(QStringLiteral("INSERT INTO tst_dbquery.batch VALUES (:COL0, :COL1)"));
        // The arrays are sized before the loop fills them by index.
        q.Params().setArraySize(5);
        for (int i = 0; i < 5; ++i) {
            // The second argument is the row within the batch, the first its value; row 3 is sent
            // as (3, 'v3').
            q.Params()[0].setValue(i, i);
            q.Params()[1].setValue(QStringLiteral("v%1").arg(i), i);
        }
        q.Execute(5);
        QCOMPARE(q.RowsAffected(), qint64(5));
        // A failing row in auto-commit: the batch is one unit, nothing stays.
        q.Params()[0].setValue(100, 0);
        q.Params()[0].setValue(3, 1); // duplicate key
        QVERIFY_THROWS_EXCEPTION(EkxDBError, q.Execute(2));
        QCOMPARE(q.RowsAffected(), qint64(0));
        // Still five rows: id 100 was undone together with the failing row, in line with the 0
        // rows reported above.
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM tst_dbquery.batch")).toInt(), 5);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed but there is an event loop for
// the async answers. The moc file is included below because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestDbQuery)
#include "tst_dbquery.moc"
