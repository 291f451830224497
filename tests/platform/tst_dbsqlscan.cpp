// Reading parameter names in SQL text, finding markers outside literals,
// quoted names, comments and dollar quotes, a query's parameter list, and
// telling statement kinds apart. No server needed (tst_dbquery checks the
// text the server gets).
#include "platform/db/kxdberror.h"
#include "platform/db/kxquery.h"
#include "platform/db/kxsqlscan.h"

#include <QtTest>

// Checks the SQL text scanner from the single name up to the whole query, without a session.
// KxReadSQLName reads one name at a position, KxScanSQL finds markers, KxSQLParamNames gives the
// distinct names, and TkxQuery builds its parameter list from its text. KxCommandKindOf is checked
// on its own against a table of statements. Two tests use very long texts, where work that grows
// with the square of the length would show.
class TestDbSqlScan : public QObject
{
    Q_OBJECT

private slots:
    void nameReader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("allowDots");
        QTest::addColumn<QString>("name");
        // The position just behind the name, counted in QChars from the start of the text.
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("quoted");
        QTest::newRow("kanji and full-width digit") << "品目１ = 1" << false << "品目１" << 3 << false;
        // Unquoted names come back in upper case; the full-width digit has no case and stays.
        QTest::newRow("full-width digit inside") << "a１b," << false << "A１B" << 3 << false;
        QTest::newRow("minus ends") << "a-b" << false << "A" << 1 << false;
        QTest::newRow("symbols continue") << "a_b#c$d)" << false << "A_B#C$D" << 7 << false;
        QTest::newRow("dot not allowed") << "s.t" << false << "S" << 1 << false;
        QTest::newRow("dot allowed") << "s.t x" << true << "S.T" << 3 << false;
        // The quotes are not part of the name but count for the position: 8 characters and 2
        // quotes give 10.
        QTest::newRow("quoted keeps case and blanks") << "\"My Param\" x" << false << "My Param" << 10 << true;
        // Without a closing quote the position ends at the length of the text, here 4, and the
        // name still counts as quoted.
        QTest::newRow("unclosed quote takes the rest") << "\"abc" << false << "abc" << 4 << true;
        QTest::newRow("full-width letters upper-cased") << "ａｂ" << false << "ＡＢ" << 2 << false;
    }

    void nameReader()
    {
        QFETCH(QString, text);
        QFETCH(bool, allowDots);
        QFETCH(QString, name);
        QFETCH(int, next);
        QFETCH(bool, quoted);
        qsizetype pos = 0;
        bool wasQuoted = false;
        QCOMPARE(KxReadSQLName(text, pos, allowDots, &wasQuoted), name);
        QCOMPARE(int(pos), next);
        QCOMPARE(wasQuoted, quoted);
    }

    void nameOf256CharactersIsAnError()
    {
        qsizetype pos = 0;
        QCOMPARE(KxReadSQLName(QString(255, QLatin1Char('a')), pos, false).size(), 255);
        // The call before moved the position to the end of its text, so it has to start from 0
        // again.
        pos = 0;
        QVERIFY_THROWS_EXCEPTION(EkxDBError, KxReadSQLName(QString(256, QLatin1Char('a')), pos, false));
    }

    void markers_data()
    {
        QTest::addColumn<QString>("sql");
        // Names are listed once each in order of first use, upper-cased unless quoted.
        QTest::addColumn<QStringList>("names");
        QTest::newRow("simple") << "SELECT * FROM t WHERE a = :A AND b=:b2" << QStringList{"A", "B2"};
        QTest::newRow("full-width digits") << "WHERE 品目 = :品目１ OR x = :ｃ０" << QStringList{"品目１", "Ｃ０"};
        // Neither colon of a :: cast starts a marker, and the cast behind :p ends the name.
        QTest::newRow("cast") << "SELECT a::text, :p::int" << QStringList{"P"};
        QTest::newRow("assignment") << "x := 1" << QStringList{};
        QTest::newRow("string literal") << "SELECT ':a', 'it''s :b', :c" << QStringList{"C"};
        // The backslash escapes the quote, so :a is still inside the literal.
        QTest::newRow("escape string") << "SELECT E'\\':a', :d" << QStringList{"D"};
        QTest::newRow("quoted name") << "SELECT \":a\" FROM t WHERE x = :e" << QStringList{"E"};
        QTest::newRow("line comment") << "SELECT 1 -- :a\n, :f" << QStringList{"F"};
        QTest::newRow("nested block comment") << "SELECT /* :a /* :b */ :c */ :g" << QStringList{"G"};
        // A dollar quote ends at its own tag, so $x$ inside the $tag$ text closes nothing.
        QTest::newRow("dollar quote") << "DO $$ :a $$; SELECT $tag$ :b $x$ $tag$, :h" << QStringList{"H"};
        // A dollar tag cannot start with a digit; taking $1 for a quote would swallow :i.
        QTest::newRow("positional dollar is no quote") << "SELECT $1, :i" << QStringList{"I"};
        // Neither 2 nor m becomes a name, although :1 after a blank does in the digits row below.
        QTest::newRow("array slice") << "SELECT arr[1:2], arr[n:m], :j" << QStringList{"J"};
        QTest::newRow("quoted parameter") << "SELECT :\"Mixed Case\"" << QStringList{"Mixed Case"};
        QTest::newRow("lone colon") << "SELECT ': ' || : || :k" << QStringList{"K"};
        // ":" then a dollar quote, as the server and psql read it: no name starts with "$".
        QTest::newRow("dollar quote after a colon") << "DO :$$ :a $$, :$t$ :b $t$, :$1, :l" << QStringList{"L"};
        // A name that starts with a digit stops at "$", so $$ and $t$ open quotes there, while c$d
        // starts with a letter and goes on through the "$".
        QTest::newRow("dollar quote after a name of digits") << "SELECT :1$$ :a $$, :2$t$ :b $t$, :c$d"
                                                             << QStringList{"1", "2", "C$D"};
    }

    void markers()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        QCOMPARE(KxSQLParamNames(sql), names);
    }

    // Each unclosed escape once searched the rest of the text for its brace.
    void manyUnclosedEscapes()
    {
        TkxSQLScanOptions opt;
        opt.escapes = true;
        // This makes 60000 openings "{d " and no closing brace, so none of them is an escape and
        // :p must still be found as a parameter.
        const QString sql = QStringLiteral("SELECT ") + QString(60000, QLatin1Char('x')).replace(
                                QLatin1Char('x'), QStringLiteral("{d ")) + QStringLiteral(":p");
        const QList<TkxSQLMarker> markers = KxScanSQL(sql, opt);
        QCOMPARE(markers.size(), 1);
        QCOMPARE(markers[0].name, QStringLiteral("P"));
        // With a brace at the end the first one runs to it.
        const QList<TkxSQLMarker> closed = KxScanSQL(sql + QStringLiteral(" '}' }"), opt);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed[0].kind, TkxSQLMarker::mkEscape);
        // The added text " '}' }" has 6 characters, and the escape ends with the last of them.
        // Ending at the quoted brace would give sql.size() + 3. The :p now lies inside the escape
        // and is no marker of its own.
        QCOMPARE(closed[0].start + closed[0].length, sql.size() + 6);
    }

    // Names are collected once each, in order of first use, also when a
    // statement holds tens of thousands of them (each was checked against
    // all names before it; the doubling benchmark shows the growth).
    void manyDistinctParameterNames()
    {
        QString sql = QStringLiteral("SELECT 1 WHERE 0 IN (");
        // Each name is written twice, so 80000 markers must give 40000 names.
        for (int i = 0; i < 40000; ++i)
            sql += QStringLiteral(":p%1, :p%1, ").arg(i);
        // The 0 takes the place after the last comma, so the list closes properly.
        sql += QStringLiteral("0)");
        const QStringList names = KxSQLParamNames(sql);
        QCOMPARE(names.size(), 40000);
        QCOMPARE(names.first(), QStringLiteral("P0"));
        QCOMPARE(names.last(), QStringLiteral("P39999"));
    }

    void queryParameterList()
    {
        TkxQuery q;
        q.setSQL(QStringLiteral("SELECT :a, ':a', :B, :a::text"));
        // A and B: the :a in the literal does not count, and the one before the cast is the same
        // parameter as the first.
        QCOMPARE(q.ParamCount(), 2);
        // Values survive a new text that keeps the name.
        q.ParamByName(QStringLiteral("a")).setAsInteger(5);
        q.setSQL(QStringLiteral("SELECT :A + 1"));
        // The value was set under "a" and is found under "A", so names match without regard to
        // case.
        QCOMPARE(q.ParamByName(QStringLiteral("A")).AsInteger(), 5);

        // Without parameter creation there are none.
        TkxQuery raw;
        // The text below does hold a marker, so the count of 0 comes from this option alone.
        raw.ResourceOptions().ParamCreate = false;
        raw.setSQL(QStringLiteral("SELECT :a"));
        QCOMPARE(raw.ParamCount(), 0);
    }

    void commandKinds_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("kind");
        // Blanks and both sorts of comment before the first word are skipped, and the word may be
        // in lower case.
        QTest::newRow("select") << "  -- c\n /* x */ select 1" << int(skSelect);
        QTest::newRow("parenthesised") << "(SELECT 1) UNION (SELECT 2)" << int(skSelect);
        QTest::newRow("with") << "WITH x AS (SELECT 1) SELECT * FROM x" << int(skSelect);
        // The first word is not enough here: the locking clause at the end makes the kind differ
        // from a plain SELECT.
        QTest::newRow("for update") << "SELECT * FROM t FOR UPDATE" << int(skSelectForLock);
        QTest::newRow("insert") << "insert into t values (1)" << int(skInsert);
        QTest::newRow("create") << "CREATE TABLE t (a int)" << int(skCreate);
        QTest::newRow("begin") << "BEGIN" << int(skStartTransaction);
        // In PostgreSQL END is another word for COMMIT, and ABORT for ROLLBACK.
        QTest::newRow("end") << "END" << int(skCommit);
        QTest::newRow("abort") << "ABORT" << int(skRollback);
        // Text without a first word is skUnknown, whereas a statement without a kind of its own,
        // such as VACUUM, is skOther.
        QTest::newRow("empty") << "  " << int(skUnknown);
        QTest::newRow("vacuum") << "VACUUM" << int(skOther);
    }

    void commandKinds()
    {
        QFETCH(QString, sql);
        QFETCH(int, kind);
        QCOMPARE(int(KxCommandKindOf(sql)), kind);
    }
};

QTEST_GUILESS_MAIN(TestDbSqlScan)
#include "tst_dbsqlscan.moc"
