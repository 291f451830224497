// The load test's widget-free units: script and trace files read into
// commands, commands written as a script and read back, the progress log,
// the started-session count and the first-error claim among threads.
#include "admin/loadtestfiles.h"
#include "admin/loadtestrun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>
#include <vector>

using namespace kxloadtest;

// Calls the parsing, writing, counting and formatting functions directly, with no window, server
// or running clock. A slot ending in _data fills the rows that the slot of the same name fetches,
// and Qt Test runs that slot once per row, so a new case usually needs only a new row. Scripts are
// checked in layers: reader and writer each against literal text, then against each other in
// memory, then through real files. No slot leaves state in the class, so each can run alone or in
// any order.
class tst_loadtestunits : public QObject
{
    Q_OBJECT

private slots:
    void scriptBlocks_data();
    void scriptBlocks();
    void traceBlocks_data();
    void traceBlocks();
    void scriptWritten_data();
    void scriptWritten();
    void writtenScriptReadsBack_data();
    void writtenScriptReadsBack();
    void earlierScriptsRead();
    void filesOnDisk();
    void startedSessions_data();
    void startedSessions();
    void progressLog();
    void commandToSend_data();
    void commandToSend();
    void firstErrorClaimedOnce();
};

void tst_loadtestunits::scriptBlocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("commands");
    // The second terminator has a blank before its slash and still ends the block. The line break
    // in front of a slash belongs to the terminator, not to the command.
    QTest::newRow("two slash blocks")
        << "select 1\r\n/\r\nupdate t\r\nset a = 1\r\n /\r\n" << QStringList{"select 1", "update t\r\nset a = 1"};
    // Without the writer's mark, lines are joined with CR LF whatever the file used, and the final
    // break is dropped. Semicolons do not split commands.
    QTest::newRow("no slash: one command of all lines")
        << "select 1;\nselect 2;\n" << QStringList{"select 1;\r\nselect 2;"};
    // Three blocks here hold nothing: the one before the first slash, the one with two blanks and
    // the one after the last slash.
    QTest::newRow("blank blocks dropped") << "/\n  \n/\nselect 1\n/\n\n" << QStringList{"select 1"};
    QTest::newRow("last block without slash") << "a\n/\nb" << QStringList{"a", "b"};
    QTest::newRow("lines kept unchanged") << "  select\t1  \n/" << QStringList{"  select\t1  "};
    QTest::newRow("empty file") << "" << QStringList{};
}

void tst_loadtestunits::scriptBlocks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, commands);
    QCOMPARE(ParseScript(text), commands);
}

void tst_loadtestunits::traceBlocks_data()
{
    const QString sep = QStringLiteral("=====================");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("commands");
    // Text before the separator and after END OF STMT is skipped, and the cursor line itself is
    // not part of the command.
    QTest::newRow("two blocks")
        << QStringList{"header", sep, "PARSING IN CURSOR #1 len=8", "select 1", "from t", "END OF STMT", "PARSE #1",
                       sep, "PARSING IN CURSOR #2 len=8", "update t set a=1", "END OF STMT", ""}
               .join("\n")
        << QStringList{"select 1\r\nfrom t", "update t set a=1"};
    // The select is not taken although END OF STMT follows it: only a PARSING IN CURSOR line after
    // the separator opens a block.
    QTest::newRow("separator without cursor line")
        << QStringList{sep, "EXEC #1", "select 1", "END OF STMT"}.join("\r\n") << QStringList{};
    QTest::newRow("unended block runs to the end")
        << QStringList{sep, "PARSING IN CURSOR #3", "select 2", "select 3"}.join("\n")
        << QStringList{"select 2\r\nselect 3"};
}

void tst_loadtestunits::traceBlocks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, commands);
    QCOMPARE(ParseTrace(text), commands);
}

void tst_loadtestunits::scriptWritten_data()
{
    // This first line tells the reader that lines of slashes were lengthened on writing and must
    // be shortened again. Files without it are read with their slashes untouched, see
    // earlierScriptsRead.
    const QString mark = QStringLiteral("-- Kestrix DB load test commands\r\n");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("script");
    QTest::newRow("command kept as it is") << QStringList{"  select 1;  "} << mark + "  select 1;  \r\n/\r\n";
    QTest::newRow("slash alone and blank not written")
        << QStringList{"/", " / ", "", " \r\n ", "select 2"} << mark + "select 2\r\n/\r\n";
    // Left as it is, the line " /" would end the block inside the string literal. One more slash
    // makes it " //", and "//" becomes "///" so that the two stay distinct when read back. The
    // command's own LF breaks are kept, while the terminator uses CR LF.
    QTest::newRow("own line of slashes gets one more")
        << QStringList{"select '\n /\n//\n'"} << mark + "select '\n //\n///\n'\r\n/\r\n";
}

void tst_loadtestunits::scriptWritten()
{
    QFETCH(QStringList, commands);
    QFETCH(QString, script);
    QCOMPARE(ScriptText(commands), script);
}

void tst_loadtestunits::writtenScriptReadsBack_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("plain") << QStringList{"select 1", "update \"表 A\"\r\nset b = ':x'", "begin\r\n  null;\r\nend"};
    QTest::newRow("a line of only a slash")
        << QStringList{"select '\r\n/\r\n'", "select 1 /\r\n  /  \r\n2", "-- //\r\n//\r\nselect 3"};
    QTest::newRow("final semicolons") << QStringList{"select 1;", "select 2;;", "select 3;;;\r\n"};
    // Here LF, a lone CR and trailing breaks must come back exactly. "select 4\r" is written with
    // CR LF and the slash right behind it, so the reader may remove only the one break the writer
    // added.
    QTest::newRow("blanks and breaks of every kind")
        << QStringList{"  select 'あ'  ", "\r\nselect\n'い'\r'う'\r\n\r\n", "select 4\r", "\tselect 5\n"};
}

void tst_loadtestunits::writtenScriptReadsBack()
{
    QFETCH(QStringList, commands);
    QStringList read = ParseScript(ScriptText(commands));
    QCOMPARE(read, commands);
    // Saved and read again and again, nothing is lost.
    for (int round = 0; round < 3; ++round)
        read = ParseScript(ScriptText(read));
    // Equal after four passes in total, so slashes, breaks or semicolons neither pile up nor wear
    // away.
    QCOMPARE(read, commands);
}

// Scripts of the earlier writer (trimmed commands without their final
// semicolon, no mark) read as they always did.
void tst_loadtestunits::earlierScriptsRead()
{
    QCOMPARE(ParseScript(QStringLiteral("select 1\r\n/\r\nupdate t\r\nset a = '//'\r\n/\r\n")),
             (QStringList{"select 1", "update t\r\nset a = '//'"}));
    // With no mark, the line "//" stays two slashes; in a marked script it would read back as one.
    QCOMPARE(ParseScript(QStringLiteral("select\n//\n2\n/\n")), QStringList{"select\r\n//\r\n2"});
}

void tst_loadtestunits::filesOnDisk()
{
    // Saved as the window saves it, here on the test's own thread.
    const auto writeScript = [](const QString &path, const QStringList &commands, const TkxEncoding &encoding) {
        // A failed save has to surface from this chain as an exception, which the
        // missing-directory check below relies on.
        CheckScriptFileSaved(path, SaveFileNow(ScriptFile(path, commands, encoding)));
    };
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("テスト.sql"));
    const QStringList commands{"select 'あいう';", "select 2\r\n/\r\n;;"};
    for (TkxEncodingKind kind : {TkxEncodingKind::Ansi, TkxEncodingKind::Utf8, TkxEncodingKind::Utf16LE}) {
        const TkxEncoding encoding(kind);
        writeScript(script, commands, encoding);
        QFile f(script);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // QByteArray::startsWith is true for an empty prefix, so an encoding without a preamble
        // has to be let through first.
        QVERIFY2(encoding.preamble().isEmpty() || !bytes.startsWith(encoding.preamble()), "no byte-order mark");
        // The saved file carries no mark of its encoding, so the reader must be given the one used
        // for writing.
        QCOMPARE(LoadScriptFile(script, encoding), commands);
    }
    // A missing file reads as no commands and does not throw, unlike saving into a missing
    // directory.
    QVERIFY(LoadScriptFile(dir.filePath(QStringLiteral("missing.sql")), TkxEncoding()).isEmpty());
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             writeScript(dir.filePath(QStringLiteral("no/such/dir.sql")), commands, TkxEncoding()));

    // Trace files are read by their byte-order mark, else as UTF-8.
    const QString trace = dir.filePath(QStringLiteral("a.trc"));
    const QString text = QStringLiteral("=====================\nPARSING IN CURSOR #1\nselect '漢字'\nEND OF STMT\n");
    for (TkxEncodingKind kind : {TkxEncodingKind::Utf8, TkxEncodingKind::Utf16LE, TkxEncodingKind::Utf16BE}) {
        const TkxEncoding encoding(kind);
        QFile f(trace);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(encoding.preamble() + encoding.encode(text));
        f.close();
        QCOMPARE(LoadTraceFile(trace), QStringList{"select '漢字'"});
    }
    {
        // The scope closes the file, and so flushes it, before LoadTraceFile opens it.
        QFile f(trace);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    QCOMPARE(LoadTraceFile(trace), QStringList{"select '漢字'"});
}

void tst_loadtestunits::startedSessions_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<int>("started");
    QTest::newRow("interval 0: all") << "0" << 10 << 0 << 10;
    // Only full intervals count: 6000 ms gives 6 / 2 = 3, and 7900 ms still gives 3. At 60 s the
    // quotient is 30, capped at the 5 sessions.
    QTest::newRow("interval 2 at 6 s") << "2" << 5 << 6000 << 3;
    QTest::newRow("interval 2 at 7.9 s") << "2" << 5 << 7900 << 3;
    QTest::newRow("never more than the count") << "2" << 5 << 60000 << 5;
    QTest::newRow("interval 1 before the first second") << "1" << 5 << 999 << 0;
}

void tst_loadtestunits::startedSessions()
{
    QFETCH(QString, interval);
    QFETCH(int, count);
    QFETCH(int, elapsedMs);
    QFETCH(int, started);
    TRunProgress run;
    run.IntervalText = interval;
    run.SessionCount = count;
    run.ElapsedMs = elapsedMs;
    QCOMPARE(StartedSessions(run), started);
}

void tst_loadtestunits::progressLog()
{
    TRunProgress run;
    run.SessionCount = 10;
    run.IntervalText = QStringLiteral("0");
    QCOMPARE(ProgressLog(run), QStringLiteral("セッション作成中…"));

    run.Measuring = true;
    // Shown as 2 seconds below: the time is cut to whole seconds, not rounded.
    run.ElapsedMs = 2500;
    // Ended: two sessions that ran everything, one that could not log on,
    // one in which two commands failed, one stopped before its end; each
    // counts once.
    for (const TSessionEnd &end : {TSessionEnd{.Completed = true}, TSessionEnd{.Completed = true},
                                   TSessionEnd{.ConnectFailed = true}, TSessionEnd{.FailedCommands = 2},
                                   TSessionEnd{}})
        CountSessionEnd(run, end);
    const QString body = QStringLiteral("----------------------------\n"
                                        "経過時間         : 2秒\n"
                                        "接続セッション数 : 10\n"
                                        "  うち処理完了数 : 2\n"
                                        "  うち接続失敗数 : 1\n"
                                        "  うち異常終了数 : 1\n"
                                        "  うち中断数     : 1\n"
                                        "失敗コマンド数   : 2\n"
                                        "----------------------------");
    QCOMPARE(ProgressLog(run), QStringLiteral("負荷テスト実行中...\n") + body);
    // Each ended session counts, however it ended: 2 + 1 + 1 + 1 = 5 of 10. Completed sessions
    // alone would give 20.
    QCOMPARE(ProgressPercent(run), 50);
    run.TestFinished = true;
    QCOMPARE(ProgressLog(run), QStringLiteral("負荷テストが完了しました。\n") + body);
    // TestFinished is still set here, so this checks that the cancelled heading wins over the
    // completed one.
    run.Canceled = true;
    QCOMPARE(ProgressLog(run), QStringLiteral("負荷テストを中断しました。\n") + body);
}

void tst_loadtestunits::commandToSend_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("sent");
    // Only the slash line goes; the line break before it is still sent.
    QTest::newRow("last slash line cut") << "begin null; end;\r\n/\r\n" << "begin null; end;\r\n";
    QTest::newRow("LF only") << "select 1\n/\n" << "select 1\n";
    QTest::newRow("slash without line break kept") << "select 4/2" << "select 4/2";
    QTest::newRow("marker kept") << "select :name" << "select :name";
}

void tst_loadtestunits::commandToSend()
{
    QFETCH(QString, command);
    QFETCH(QString, sent);
    QCOMPARE(CommandToSend(command), sent);
}

void tst_loadtestunits::firstErrorClaimedOnce()
{
    TFirstError error;
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            // Each thread offers its own command number, so i is captured by value while the loop
            // goes on changing it. Claim returns true only to the thread whose text is kept.
            if (error.Claim(CommandErrorText(i + 1, QStringLiteral("boom"))))
                ++winners;
        });
    // Joining comes before the checks, so that every claim has been made when the count and text
    // are read.
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(winners.load(), 1);
    // Which thread wins differs from run to run, so only the parts around the number are compared.
    QVERIFY(error.Text().startsWith(QStringLiteral("コマンドNO:")));
    QVERIFY(error.Text().endsWith(QStringLiteral("\r\nboom")));
    TFirstError connectError;
    QVERIFY(!connectError.Claimed());
    QVERIFY(connectError.Claim(ConnectErrorText(QStringLiteral("password authentication failed"))));
    QCOMPARE(connectError.Text(), QStringLiteral("接続エラー\r\npassword authentication failed"));
}

// Starts a QCoreApplication without the GUI, so the program needs no display.
QTEST_GUILESS_MAIN(tst_loadtestunits)
#include "tst_loadtestunits.moc"
