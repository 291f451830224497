// The script engine: psql-style splitting, and per statement the echo, the
// completion or error notice, the error total, progress and abort, against
// the test cluster.
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include "platform/db/kxconnection.h"
#include "platform/db/kxscript.h"

#include <QtTest>

// Checks the script engine at two levels: splitting text with KxSplitScript and comparing the
// pieces, and running scripts through TkxScript and looking at what it reports. A test that runs a
// script opens its own session, gives it to a TkxScript, connects the signals it checks and then
// calls run(), which turns the asynchronous execution into a blocking call. record() stores the
// signals in a Log in order of arrival, so tests can check lines by index. Tables go into the
// schema tst_dbscript, made in initTestCase and dropped in cleanupTestCase, so they outlast the
// test that made them.
class TestDbScript : public QObject
{
    Q_OBJECT

private:
    // This name hides QObject::connect inside the class, which is why signal connections below are
    // written with the QObject:: prefix.
    std::unique_ptr<TkxConnection> connect()
    {
        return kxtest::openSuperConnection();
    }

    struct Log
    {
        QStringList lines; // "E:" echo, "C:" completion, "X:" error
        QList<int> progress;
    };

    static void record(TkxScript &s, Log &log)
    {
        // The lambda holds the log by reference, so the log must be alive whenever the script
        // emits.
        QObject::connect(&s, &TkxScript::spoolPut, [&log](const QString &m, TkxSpoolKind k) {
            // A kind without a tag of its own is logged as "I:", so an unexpected message still
            // shows up in tests that compare the number of lines.
            const char *tag = k == soEcho ? "E:" : k == soCommand ? "C:" : k == soError ? "X:" : "I:";
            log.lines.append(QLatin1String(tag) + m);
        });
        QObject::connect(&s, &TkxScript::progress, [&log](int p) { log.progress.append(p); });
    }

    // Runs the text as the program does, without a local wait, and waits
    // for its end; true when no statement failed.
    static bool run(TkxScript &s, const QString &script)
    {
        QObject context;
        bool ended = false;
        std::exception_ptr error;
        s.ExecuteTextAsync(script, &context, [&](std::exception_ptr e) {
            error = e;
            ended = true;
        });
        // The callback writes to locals of this function. On a timeout qFatal ends the process, so
        // a late callback cannot reach a frame that is gone.
        if (!QTest::qWaitFor([&] { return ended; }, 60000))
            qFatal("the script has not ended");
        // A statement that fails is counted in TotalErrors and does not arrive here; an exception
        // handed to the callback is thrown on in the test.
        if (error)
            std::rethrow_exception(error);
        return s.TotalErrors() == 0;
    }

private slots:
    void initTestCase()
    {
        KX_REQUIRE_DB();
        // The drop comes first because a run that broke off before its cleanup leaves the schema
        // behind, and CREATE SCHEMA would then fail.
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_dbscript CASCADE; CREATE SCHEMA tst_dbscript;"));
    }

    void cleanupTestCase()
    {
        // Qt Test calls this also when initTestCase skipped or failed, so the database may not be
        // there.
        if (kxtest::haveDatabase())
            kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_dbscript CASCADE"));
    }

    void splitting_data()
    {
        // Expected statements come without the ending semicolon and without blanks around them;
        // comments inside a statement stay.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("plain") << "SELECT 1; SELECT 2;" << QStringList{"SELECT 1", "SELECT 2"};
        QTest::newRow("last without semicolon") << "SELECT 1;\nSELECT 2\n" << QStringList{"SELECT 1", "SELECT 2"};
        QTest::newRow("empty statements") << ";;\n ; SELECT 1;;" << QStringList{"SELECT 1"};
        // The third literal reads E'\';' in the script: the backslash escapes the quote, so the
        // semicolon after it is still inside the string.
        QTest::newRow("quotes") << "SELECT ';', \"a;b\", E'\\';'; SELECT 2"
                                << QStringList{"SELECT ';', \"a;b\", E'\\';'", "SELECT 2"};
        QTest::newRow("comments") << "SELECT 1 -- ; not here\n; /* ; /* ; */ */ SELECT 2"
                                  << QStringList{"SELECT 1 -- ; not here", "/* ; /* ; */ */ SELECT 2"};
        QTest::newRow("dollar quotes")
            << "CREATE FUNCTION f() RETURNS int AS $body$ BEGIN RETURN 1; END $body$ LANGUAGE plpgsql; SELECT $$;$$"
            << QStringList{"CREATE FUNCTION f() RETURNS int AS $body$ BEGIN RETURN 1; END $body$ LANGUAGE plpgsql",
                           "SELECT $$;$$"};
        QTest::newRow("parentheses") << "CREATE RULE r AS ON INSERT TO t DO ALSO (NOTIFY a; NOTIFY b); SELECT 1"
                                     << QStringList{"CREATE RULE r AS ON INSERT TO t DO ALSO (NOTIFY a; NOTIFY b)",
                                                    "SELECT 1"};
        // The END of the CASE must not be taken for the end of the body, or the text would be
        // split before SELECT 2.
        QTest::newRow("begin atomic")
            << "CREATE FUNCTION g() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT CASE WHEN true THEN 1 END; SELECT 2; END; SELECT 3"
            << QStringList{"CREATE FUNCTION g() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT CASE WHEN true THEN 1 END; SELECT 2; END",
                           "SELECT 3"};
        // BEGIN without ATOMIC opens no body, so its semicolon splits at once.
        QTest::newRow("transaction block is not a body") << "BEGIN; SELECT 1; END;"
                                                         << QStringList{"BEGIN", "SELECT 1", "END"};
        // A backslash line ends at its line break and needs no semicolon.
        QTest::newRow("backslash line") << "SELECT 1;\n\\set x 1\nSELECT 2;"
                                        << QStringList{"SELECT 1", "\\set x 1", "SELECT 2"};
        // Comments before a backslash line are dropped, whereas those before an SQL statement stay
        // in its text.
        QTest::newRow("backslash line after comments") << "SELECT 1; -- note\n/* c */\n\\connect db\nSELECT 2;"
                                                       << QStringList{"SELECT 1", "\\connect db", "SELECT 2"};
        QTest::newRow("dollar tag of any non-ASCII characters") << "SELECT $・$;$・$; SELECT 2"
                                                                << QStringList{"SELECT $・$;$・$", "SELECT 2"};
        // No parameter name starts with "$", so what follows the colon is read as a dollar quote
        // and hides its semicolon.
        QTest::newRow("dollar tag of non-letters after a colon")
            << "SELECT x:$€$;$€$, :$\uFFFD$;$\uFFFD$; SELECT 2"
            << QStringList{"SELECT x:$€$;$€$, :$\uFFFD$;$\uFFFD$", "SELECT 2"};
        // The name after the colon is 1 and stops at the "$", which then opens the quote.
        QTest::newRow("dollar quote after a parameter of digits") << "SELECT :1$€$;$€$; SELECT 2"
                                                                  << QStringList{"SELECT :1$€$;$€$", "SELECT 2"};
        // To PostgreSQL # is an operator character, so the $$ after it opens a quote instead of
        // continuing an identifier.
        QTest::newRow("dollar quote after a parameter holding #") << "SELECT :a#$$;$$; SELECT 2"
                                                                  << QStringList{"SELECT :a#$$;$$", "SELECT 2"};
        QTest::newRow("dollar quote right after a colon") << "SELECT :$$;$$; SELECT 2"
                                                          << QStringList{"SELECT :$$;$$", "SELECT 2"};
    }

    void splitting()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        QStringList got;
        for (const TkxScriptStatement &s : KxSplitScript(script))
            got.append(s.text);
        QCOMPARE(got, statements);
    }

    // Each backslash once looked back over the whole statement so far.
    void longStatementWithManyBackslashes()
    {
        // Replacing each pair of blanks gives 150000 backslashes, each followed by a blank. They
        // stand in the middle of a statement, so none of them starts a backslash line.
        const QString body = QStringLiteral("SELECT 1") + QString(300000, QLatin1Char(' ')).replace(
                                 QStringLiteral("  "), QStringLiteral("\\ "));
        const QList<TkxScriptStatement> parts = KxSplitScript(body + QStringLiteral(";\nSELECT 2;"));
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].text, body.trimmed());
        QCOMPARE(parts[1].text, QStringLiteral("SELECT 2"));
    }

    void countsAndNotices()
    {
        auto c = connect();
        TkxScript s;
        s.setConnection(c.get());
        Log log;
        record(s, log);
        const QString script = QStringLiteral(
            "CREATE TABLE tst_dbscript.a (id int PRIMARY KEY);\n"
            "INSERT INTO tst_dbscript.a VALUES (1), (2);\n"
            "INSERT INTO tst_dbscript.a VALUES (1);\n"
            "SELECT count(*) FROM tst_dbscript.a;\n");
        QVERIFY(!run(s, script));
        QCOMPARE(s.TotalErrors(), 1);
        // Four statements give two lines each, echo then outcome: even indexes are echoes, and
        // index 5 is the outcome of the third statement. The fourth still runs after that error.
        QCOMPARE(log.lines.size(), 8);
        QVERIFY(log.lines[0].startsWith(QLatin1String("E:CREATE TABLE")));
        QVERIFY(log.lines[1].startsWith(QLatin1String("C:CREATE TABLE [")));
        QVERIFY(log.lines[3].startsWith(QLatin1String("C:INSERT 0 2 [")));
        QVERIFY(log.lines[5].startsWith(QLatin1String("X:ERROR: duplicate key value")));
        // "SELECT 1" is the server's completion tag for one returned row, not the text of a
        // statement.
        QVERIFY(log.lines[7].startsWith(QLatin1String("C:SELECT 1 [")));
        QVERIFY(log.lines[7].endsWith(QLatin1String(" ms]")));
        // Progress counts in thousandths and reaches 1000 even though one statement failed.
        QCOMPARE(log.progress.last(), 1000);
        QVERIFY(std::is_sorted(log.progress.begin(), log.progress.end()));
    }

    void breakOnErrorAndEcho()
    {
        auto c = connect();
        TkxScript s;
        s.setConnection(c.get());
        s.ScriptOptions().BreakOnError = true;
        // "SELECT 1/0" has exactly 10 characters and is echoed whole. The longer statement below
        // is cut after its tenth character, the blank behind 'a, and gets "...".
        s.ScriptOptions().EchoCommandTrim = 10;
        Log log;
        record(s, log);
        QVERIFY(!run(s, QStringLiteral("SELECT 1/0; SELECT 'not run';")));
        QCOMPARE(s.TotalErrors(), 1);
        QCOMPARE(log.lines.size(), 2);
        QCOMPARE(log.lines[0], QStringLiteral("E:SELECT 1/0"));
        QVERIFY(!log.lines.join(QLatin1Char('|')).contains(QLatin1String("not run")));

        log.lines.clear();
        // The same object runs a second script; run() gives true only if the error total starts
        // again from 0.
        QVERIFY(run(s, QStringLiteral("SELECT 'a rather long statement'")));
        QCOMPARE(log.lines[0], QStringLiteral("E:SELECT 'a ..."));
    }

    void abortStopsAfterCurrentStatement()
    {
        auto c = connect();
        TkxScript s;
        s.setConnection(c.get());
        int completed = 0;
        QObject::connect(&s, &TkxScript::spoolPut, [&](const QString &, TkxSpoolKind k) {
            // The abort is asked for from inside the completion signal of the second statement,
            // while the script is still running.
            if (k == soCommand && ++completed == 2)
                s.AbortJob();
        });
        run(s, QStringLiteral("SELECT 1; SELECT 2; SELECT 3; SELECT 4;"));
        QCOMPARE(completed, 2);
        QVERIFY(s.Aborted());
        // 1000 would mean that the whole script was done.
        QVERIFY(s.TotalPct10Done() < 1000);
    }

    void copyFromStdinTakesItsDataLines()
    {
        const QList<TkxScriptStatement> parts = KxSplitScript(QStringLiteral(
            "--\n-- Data for t\n--\nCOPY tst_dbscript.c (id, v) FROM stdin;\n1\tone; not SQL\n2\t\\N\n\\.\nSELECT 1;"));
        // The data starts on the line after the COPY statement and ends before the \. line, which
        // belongs to neither part. The semicolon in "one; not SQL" does not split, and tabs and \N
        // are kept as written.
        QCOMPARE(parts.size(), 2);
        QVERIFY(parts[0].hasCopyData);
        QCOMPARE(parts[0].copyData, QStringLiteral("1\tone; not SQL\n2\t\\N\n"));
        QCOMPARE(parts[1].text, QStringLiteral("SELECT 1"));

        auto c = connect();
        c->ExecSQL(QStringLiteral("CREATE TABLE tst_dbscript.c (id int, v text)"));
        TkxScript s;
        s.setConnection(c.get());
        // With CRLF line ends a carriage return left in the data would make the text "one\r" and
        // keep \N from being read as NULL; the two queries below check both.
        QVERIFY(run(s, QStringLiteral(
            "COPY tst_dbscript.c (id, v) FROM stdin;\r\n1\tone\r\n2\t\\N\r\n\\.\r\nSELECT 1;")));
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM tst_dbscript.c WHERE v IS NULL")).toInt(), 1);
        QCOMPARE(c->ExecSQLScalar(QStringLiteral("SELECT v FROM tst_dbscript.c WHERE id = 1")).toString(),
                 QStringLiteral("one"));
    }

    void metaCommandIsAnError()
    {
        auto c = connect();
        TkxScript s;
        s.setConnection(c.get());
        // The backslash line is a statement of its own that fails without an exception, and the
        // total of 1 shows that SELECT 1 after it did not fail.
        QVERIFY(!run(s, QStringLiteral("\\connect other\nSELECT 1;")));
        QCOMPARE(s.TotalErrors(), 1);
    }
};

// run() needs an event loop but no window, so an application object without GUI is enough.
QTEST_GUILESS_MAIN(TestDbScript)
#include "tst_dbscript.moc"
