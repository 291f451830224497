/*
 * Runs real programs, mostly short /bin/sh scripts, and checks what comes back: the lines of each
 * output channel, the exit status and the way the run ended. The tests of output, failed starts,
 * crashes and arguments go through a helper that returns when the run is over and hands over one
 * result. The tests of stopping and destroying a run drive a TkxConsoleRun themselves, because
 * they must act while the program is still running. In those, lines and the end of the run arrive
 * through the event loop, so the tests have to wait with the QTRY macros. A script prints a line
 * first to show that it is up, and only then is it stopped or its run destroyed.
 */
#include "support/consolerun.h"

#include <csignal>
#include <cerrno>

#include <QtTest>

using Lines = QList<QPair<int, QString>>;

class tst_ConsoleProgram : public QObject
{
    Q_OBJECT

private slots:
    void outputAndExitStatus_data();
    void outputAndExitStatus();
    void missingProgramDoesNotStart();
    void crashIsReported();
    void argumentsAndEnvironmentReachTheChild();
    void stopEndsTheRun_data();
    void stopEndsTheRun();
    void destroyedRunEndsItsProgram();
};

namespace {

// The script is passed to sh -c. Entries in extra follow it, and the shell takes the first of them
// as $0 and the rest as $1 onwards. Each line is appended with its channel, in the order of
// arrival.
TkxConsoleResult runShell(const QString &script, Lines &lines, const TkxEncoding &enc = TkxEncoding(),
                          const QProcessEnvironment &env = {}, const QStringList &extra = {})
{
    return kxtest::runToEnd(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script} + extra, env,
                            [&lines](const QString &line, TkxConsoleChannel ch) { lines.append({int(ch), line}); },
                            enc);
}

// The channels as int, so that they can be stored and compared in the Lines pairs.
constexpr int Out = int(TkxConsoleChannel::StdOut);
constexpr int Err = int(TkxConsoleChannel::StdErr);

} // namespace

void tst_ConsoleProgram::outputAndExitStatus_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<Lines>("expected");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("both channels, non-zero exit")
        << "printf 'one\\ntwo\\n'; printf 'bad thing\\n' >&2; printf 'three\\n'; exit 3"
        << int(TkxEncodingKind::Utf8)
        << Lines{{Out, "one"}, {Out, "two"}, {Err, "bad thing"}, {Out, "three"}} << 3;
    // The CR is removed along with the LF. Text after the last line end is still delivered, on
    // both channels, once the program has ended.
    QTest::newRow("CR LF and last partial line")
        << "printf 'a\\r\\nb\\r\\n'; printf 'tail'; printf 'e-tail' >&2" << int(TkxEncodingKind::Utf8)
        << Lines{{Out, "a"}, {Out, "b"}, {Out, "tail"}, {Err, "e-tail"}} << 0;
    QTest::newRow("empty lines kept") << "printf 'x\\n\\ny\\n'" << int(TkxEncodingKind::Utf8)
                                      << Lines{{Out, "x"}, {Out, ""}, {Out, "y"}} << 0;
    // The bytes E3 81 82 form one character. The pause makes the first two arrive alone, so the
    // decoder has to keep them until the third comes; decoding each block by itself would give
    // replacement characters.
    QTest::newRow("UTF-8 character split between writes")
        << "printf '\\343\\201'; sleep 0.2; printf '\\202\\n'" << int(TkxEncodingKind::Utf8)
        << Lines{{Out, QStringLiteral("あ")}} << 0;
    // The same character is 82 A0 in CP932, again cut in the middle.
    QTest::newRow("CP932 character split between writes")
        << "printf '\\202'; sleep 0.2; printf '\\240\\n' >&1; exit 1" << int(TkxEncodingKind::Ansi)
        << Lines{{Out, QStringLiteral("あ")}} << 1;
    QTest::newRow("no output") << "exit 0" << int(TkxEncodingKind::Utf8) << Lines{} << 0;
}

void tst_ConsoleProgram::outputAndExitStatus()
{
    QFETCH(QString, script);
    QFETCH(int, encoding);
    QFETCH(Lines, expected);
    QFETCH(int, exitCode);
    Lines lines;
    const TkxConsoleResult r = runShell(script, lines, TkxEncoding(TkxEncodingKind(encoding)));
    QVERIFY(r.started);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.succeeded(), exitCode == 0);
    // Order between the channels depends on scheduling; within each it is kept.
    auto only = [](const Lines &all, int ch) {
        QStringList s;
        for (const auto &l : all)
            if (l.first == ch)
                s.append(l.second);
        return s;
    };
    QCOMPARE(only(lines, Out), only(expected, Out));
    QCOMPARE(only(lines, Err), only(expected, Err));
    // The error tail holds the lines of the error channel without those of the normal output, even
    // when the program succeeds: "e-tail" is expected with exit code 0.
    QCOMPARE(r.errorTail, only(expected, Err));
}

void tst_ConsoleProgram::missingProgramDoesNotStart()
{
    Lines lines;
    const TkxConsoleResult r = kxtest::runToEnd(QStringLiteral("/nonexistent/kx-no-such-program"), {}, {},
                                                [&](const QString &l, TkxConsoleChannel) { lines.append({0, l}); });
    // A program that can't be started still yields a result. It has an error text and no lines,
    // and differs from a failed run by started being false.
    QVERIFY(!r.started);
    QVERIFY(!r.succeeded());
    QVERIFY(!r.errorText.isEmpty());
    QVERIFY(lines.isEmpty());
}

void tst_ConsoleProgram::crashIsReported()
{
    Lines lines;
    // $$ is the shell's own id, so the shell kills itself. The line printed before that must not
    // be lost.
    const TkxConsoleResult r = runShell(QStringLiteral("printf 'before\\n'; kill -SEGV $$"), lines);
    QVERIFY(r.started);
    // A crash is told apart from a failed start: started is true as well.
    QVERIFY(r.crashed);
    QVERIFY(!r.succeeded());
    QCOMPARE(lines, (Lines{{Out, "before"}}));
}

// A password given in the environment reaches the child; arguments with
// blanks, quotes and shell characters arrive as they were given.
void tst_ConsoleProgram::argumentsAndEnvironmentReachTheChild()
{
    // Begins with the environment of the test, so that the child keeps PATH and the rest and gains
    // only the password.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("p@ss word;$x"));
    Lines lines;
    const QStringList args{QStringLiteral("a b"), QStringLiteral("\"q\"; rm -rf x"), QStringLiteral("$HOME")};
    // printf repeats its format for each argument, so the password and the three arguments give
    // four lines. "sh" fills $0; without it "a b" would be taken for $0 and be missing from "$@".
    const TkxConsoleResult r = runShell(QStringLiteral("printf '%s\\n' \"$PGPASSWORD\" \"$@\""), lines, TkxEncoding(),
                                        env, QStringList{QStringLiteral("sh")} + args);
    QVERIFY(r.succeeded());
    QCOMPARE(lines, (Lines{{Out, "p@ss word;$x"}, {Out, args[0]}, {Out, args[1]}, {Out, args[2]}}));
}

// A program that would run for long is stopped once it has said it is
// running; even one that ignores the termination request ends, and the run
// never counts as a success.
void tst_ConsoleProgram::stopEndsTheRun_data()
{
    QTest::addColumn<QString>("script");
    // 600 seconds is far beyond the 60 the test waits, so the run can end in time only by being
    // stopped.
    QTest::newRow("stop command") << "echo ready; sleep 600";
    // An empty trap makes the shell ignore TERM, and the sleep it starts inherits that. Asking
    // politely is not enough here; the run must go on to a signal that can't be ignored.
    QTest::newRow("termination ignored") << "trap '' TERM; echo ready; while :; do sleep 1; done";
}

void tst_ConsoleProgram::stopEndsTheRun()
{
    QFETCH(QString, script);
    TkxConsoleRun run;
    QStringList lines;
    // Stop() is called from inside the sink, while the run is still delivering output, so it must
    // cope with being called at that point.
    run.SetLineSink([&](const QString &line, TkxConsoleChannel) {
        lines.append(line);
        if (line == QLatin1String("ready"))
            run.Stop();
    });
    QList<TkxConsoleResult> finished;
    connect(&run, &TkxConsoleRun::Finished, this, [&](const TkxConsoleResult &r) { finished << r; });
    QVERIFY(run.RunConsoleProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}));
    QVERIFY(run.Running());
    // A second start is refused while a program is running. It must not disturb the first one:
    // there is one Finished signal in the end.
    QVERIFY(!run.RunConsoleProgram(QStringLiteral("/bin/true"), {}));
    // Keeps the event loop going until the run reports its end; a plain wait would block the
    // signals it is waiting for.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    const TkxConsoleResult r = finished.first();
    QVERIFY(!run.Running());
    QVERIFY(r.started);
    QVERIFY(r.stopped);
    QVERIFY(!r.succeeded());
    QCOMPARE(lines, QStringList{QStringLiteral("ready")});
}

// A window that goes while its program runs takes the program with it.
void tst_ConsoleProgram::destroyedRunEndsItsProgram()
{
    // Kept outside the inner block, since the id is needed after the run has been destroyed.
    qint64 pid = 0;
    {
        TkxConsoleRun run;
        // The program tells its own id.
        run.SetLineSink([&](const QString &line, TkxConsoleChannel) { pid = line.toLongLong(); });
        run.RunConsoleProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo $$; sleep 600")});
        // The id also shows that the trap is already set, as the script prints it afterwards.
        // Leaving the block then destroys a run whose program ignores TERM.
        QTRY_VERIFY_WITH_TIMEOUT(pid > 0, 60000);
    }
    // Reaped: the id names no process any more.
    QCOMPARE(::kill(static_cast<pid_t>(pid), 0), -1);
    // -1 alone could also mean that the process exists but may not be signalled (EPERM); ESRCH
    // says that it is gone.
    QCOMPARE(errno, ESRCH);
}

QTEST_MAIN(tst_ConsoleProgram)
#include "tst_consoleprogram.moc"
