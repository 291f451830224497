// The script runner on the test cluster: the log of an empty file and of a
// file with a failing statement, stopping at the first error, removing the
// files that ran clean, the progress texts, Stop during a long statement, a
// session ended mid-file, a run behind another window's statement, and files
// in the option encodings with statements that a naive splitter breaks,
// under hostile file names.
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/localwaitcatcher.h"

#include "support/windowfixture.h"
#include "browser/frmobject.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "core/encodings.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"
#include "sqlwindow/fexecscr.h"
#include "sqlwindow/fexecscrprogress.h"
#include "sqlwindow/scriptfilerun.h"
#include "sqlwindow/sqlwindows.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <functional>

namespace {
// The file list's column of a file's run status ("OK", "NG").
constexpr int StatusColumn = 4;
} // namespace

// Drives the script runner window against a real server. init() gives each test its own SQL form,
// session and folder. A test writes script files there, lists them with newRunner(), starts them
// with run() and then reads the log memo and the status column. The schema tst_scr is made once
// and shared by the whole class, so a table that a test leaves behind is still there for the later
// ones. That is why t3, held and the others have different names.
class tst_scriptrunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void listEditing();
    void closesWithItsConnection();
    void emptyFileLog();
    void failingStatementBlock();
    void stopOnErrorAndRemovingCleanFiles();
    void progressTexts();
    void stopDuringLongStatement_data();
    void stopDuringLongStatement();
    void sessionEndedMidFile();
    void runWaitsWithoutHoldingOtherWindows();
    void copyToStdoutReadWithoutALocalWait();
    void filesAndEncodings_data();
    void filesAndEncodings();

private:
    // Writes the bytes unchanged, so a test decides on encoding and line ends itself. A short
    // write counts as a failure too. It ends the program through qFatal because QVERIFY returns
    // without a value and cannot be used in a function that returns one. The file is closed when f
    // goes out of scope, before a runner opens it.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_temp->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // Opens the runner for the fixture's form and adds the files in the given order, duplicates
    // included. The paths need not exist: listEditing() passes made-up ones. Numbering comes last,
    // once all the rows are in.
    TfrmExecScript *newRunner(const QStringList &files)
    {
        auto *w = TfrmExecScript::ShowWindow(m_fx->form);
        for (const QString &f : files)
            w->AddFile(f);
        w->RenumberFiles();
        return w;
    }
    // Runs with the question answered Yes and the two boxes as given.
    void run(TfrmExecScript *w, bool compDel, bool errStop)
    {
        // The answer must be waiting before the trigger, because the question comes up as soon as
        // the action starts. The boxes go in the order of removing clean files, then stopping at
        // an error.
        m_fx->presenter.answer(IDYES, {compDel, errStop});
        kxtest::child<QAction>(w, "actExec")->trigger();
        // Waits with the event loop turning, up to 60 seconds. A failure here returns from run()
        // alone, so the calling test carries on with its own checks after it.
        QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 60000);
        // Running() can turn false before the final message is there, and emptyFileLog() reads
        // that message as the last one. The count covers the whole fixture, so the limit of 2 fits
        // one run per test; a second run would pass it at once.
        QTRY_VERIFY(m_fx->presenter.messages.size() >= 2); // the question, then the final message
    }
    QStringList log(TfrmExecScript *w) const
    {
        auto *memo = kxtest::child<TkxMemo>(w, "txtLog");
        QStringList lines;
        for (int i = 0; i < memo->ListCount(); ++i)
            lines << memo->ListString(i);
        return lines;
    }
    std::unique_ptr<kxtest::WindowFixture<>> m_fx;
    std::unique_ptr<QTemporaryDir> m_temp;
};

void tst_scriptrunner::initTestCase()
{
    EditorInitialize();
    RegisterSqlWindowWindows();
    KX_REQUIRE_DB();
    // The DROP clears what an interrupted earlier run left. The superuser owns the new schema, so
    // the grant is what lets the ordinary test user create tables in it.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_scr CASCADE; CREATE SCHEMA tst_scr;"
                                       "GRANT ALL ON SCHEMA tst_scr TO %1;")
                            .arg(kxtest::dbParams().user));
}

void tst_scriptrunner::cleanupTestCase()
{
    // Without a database there is no schema to drop and nothing to connect to.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_scr CASCADE;"));
}

void tst_scriptrunner::init()
{
    KX_REQUIRE_DB();
    m_fx = std::make_unique<kxtest::WindowFixture<>>();
    m_temp = std::make_unique<QTemporaryDir>();
    // AppOption is global and filesAndEncodings() changes the encoding, so every test starts again
    // from 2, the value that goes with the UTF-8 files.
    AppOption.Encoding = 2;
    m_fx->logon(QStringLiteral("tst_scr"));
    QVERIFY(m_fx->form);
    // The runner uses this form's session, so unqualified names in the scripts end up in tst_scr.
    // failingStatementBlock() relies on it: its script creates t3 and the test counts the rows of
    // tst_scr.t3.
    m_fx->form->Session().Connection()->ExecSQL(QStringLiteral("SET search_path = tst_scr"));
}

void tst_scriptrunner::cleanup()
{
    // The windows and their session go first, while the folder with the script files still exists.
    m_fx.reset();
    m_temp.reset();
}

// Follows one list through dropping, moving and removing, so each step starts from the rows and
// the selection that the step before left behind.
void tst_scriptrunner::listEditing()
{
    TfrmExecScript *w = newRunner({QStringLiteral("/x/b.sql"), QStringLiteral("/x/a.sql")});
    auto *files = kxtest::child<TkxListView>(w, "lstFile");
    // Dropped files go after the existing rows, sorted among themselves without regard to case:
    // alpha, Beta, Zeta. A case-sensitive sort would put alpha last. The b and a already listed
    // keep their order.
    w->AddDroppedFiles({QStringLiteral("/y/Zeta.sql"), QStringLiteral("/y/alpha.txt"), QStringLiteral("/y/Beta.sql")});
    QCOMPARE(w->FilePaths(), (QStringList{"/x/b.sql", "/x/a.sql", "/y/alpha.txt", "/y/Beta.sql", "/y/Zeta.sql"}));
    QCOMPARE(files->SubItem(2, 1), QStringLiteral(".txt"));
    QCOMPARE(files->Caption(4), QStringLiteral("5"));
    files->setItemSelected(0, true);
    QVERIFY(!kxtest::child<QAction>(w, "actUp")->isEnabled());
    QVERIFY(kxtest::child<QAction>(w, "actDown")->isEnabled());
    // b moves from row 0 to row 1 and stays selected. The captions are row numbers, so a, now
    // first, reads 1.
    w->actDownExecute();
    QCOMPARE(w->FilePaths().mid(0, 2), (QStringList{"/x/a.sql", "/x/b.sql"}));
    QCOMPARE(files->Caption(0), QStringLiteral("1"));
    // This adds to the selection: row 1 (b) is still selected from the move. With two rows
    // selected, moving up is refused with a message and the order stays.
    files->setItemSelected(4, true);
    w->actUpExecute();
    QCOMPARE(m_fx->presenter.messages.last().text,
             QStringLiteral("同時に複数行を移動する事は出来ません。１行だけ選択して下さい。"));
    QCOMPARE(w->FilePaths().mid(0, 2), (QStringList{"/x/a.sql", "/x/b.sql"}));
    // Removes both selected rows, b at 1 and Zeta at 4. The three that remain are numbered again
    // from 1 to 3.
    w->actRemoveExecute();
    QCOMPARE(w->FilePaths(), (QStringList{"/x/a.sql", "/y/alpha.txt", "/y/Beta.sql"}));
    QCOMPARE(files->Caption(2), QStringLiteral("3"));
}

void tst_scriptrunner::closesWithItsConnection()
{
    // The QPointer turns null when the window is destroyed, so the test can watch the runner go
    // after its form is closed. The wait allows for a deletion that happens later in the event
    // loop.
    QPointer<TfrmExecScript> w = newRunner({});
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("スクリプト実行 - ")));
    m_fx->form->close();
    QTRY_VERIFY(w.isNull());
}

void tst_scriptrunner::emptyFileLog()
{
    // Blanks, tabs and line ends alone count as no content. The file is reported as one error with
    // no statement done, and gets NG.
    const QString path = writeFile(QStringLiteral("empty.sql"), " \r\n\t\n");
    TfrmExecScript *w = newRunner({path});
    run(w, false, false);
    const QStringList lines = log(w);
    const QString dashes(80, QLatin1Char('-'));
    QCOMPARE(lines.mid(0, 6), (QStringList{QStringLiteral("スクリプト実行 開始"), dashes,
                                           QStringLiteral("実行 [ %1 ]").arg(path), QStringLiteral("《エラー》"), path,
                                           QStringLiteral("ファイルの中身がありません。")}));
    // From here the log is checked by position: 7 holds the run time, which varies, 8 to 10 the
    // counts of the file and a blank line, 11 the dashes, 12 the end of the whole run, 14 and 15
    // the totals. An extra line anywhere above shifts all of these.
    QCOMPARE(lines.at(6), QStringLiteral("終了 [ %1 ]").arg(path));
    QVERIFY(lines.at(7).startsWith(QStringLiteral("　　実行時間　：")));
    QCOMPARE(lines.mid(8, 3), (QStringList{QStringLiteral("　　正常終了数：0"), QStringLiteral("　　エラー数　：1"), QString()}));
    QCOMPARE(lines.at(11), dashes);
    QCOMPARE(lines.at(12), QStringLiteral("スクリプト実行 終了"));
    QCOMPARE(lines.mid(14, 2), (QStringList{QStringLiteral("　　総正常終了数：0"), QStringLiteral("　　総エラー数　：1")}));
    QVERIFY(kxtest::child<TkxMemo>(w, "txtLog")->ListRowMarks(3) & RowMark(rm1));
    QVERIFY(!kxtest::child<TkxMemo>(w, "txtLog")->Marks()->SpaceMark()->Visible()); // plain text
    // Numbers take the plain font colour, so counts and times in the log are not coloured like
    // SQL.
    QCOMPARE(kxtest::child<TkxMemo>(w, "txtLog")->View()->Colors()->Int()->Color(), kxtest::child<TkxMemo>(w, "txtLog")->FontColor());
    QVERIFY(!(kxtest::child<TkxMemo>(w, "txtLog")->ListRowMarks(4) & RowMark(rm1)));
    QCOMPARE(kxtest::child<TkxListView>(w, "lstFile")->SubItem(0, StatusColumn), QStringLiteral("NG"));
    QCOMPARE(m_fx->presenter.messages.last().text, QStringLiteral("スクリプトの実行を終了しました。\r\n( 1個のエラーが発生しました )"));
}

void tst_scriptrunner::failingStatementBlock()
{
    // Makes the failing statement about 130 characters long, well over the 90 that its echo in the
    // log must stay under.
    const QString longTail(100, QLatin1Char('x'));
    const QString path = writeFile(
        QStringLiteral("three.sql"),
        QStringLiteral("CREATE TABLE t3 (a int);\nSELECT no_such_column_%1 FROM t3;\nINSERT INTO t3 VALUES (1);\n")
            .arg(longTail)
            .toUtf8());
    TfrmExecScript *w = newRunner({path});
    // Runs without stopping at errors, so the INSERT after the failing SELECT still goes to the
    // server. That gives two statements done and one error.
    run(w, false, false);
    const QStringList lines = log(w);
    // Statements are numbered from 1 within the file. indexOf gives -1 when the heading is
    // missing, and the check below then prints the whole log in place of reading from a wrong row.
    const int block = int(lines.indexOf(QStringLiteral("《エラー》 2番目のクエリ")));
    QVERIFY2(block > 0, qPrintable(lines.join(u'\n')));
    QVERIFY(kxtest::child<TkxMemo>(w, "txtLog")->ListRowMarks(block) & RowMark(rm1));
    QVERIFY(lines.at(block + 1).startsWith(QStringLiteral("SELECT no_such_column_")));
    QVERIFY(lines.at(block + 1).size() < 90); // the echo is cut
    QVERIFY(lines.at(block + 2).contains(QStringLiteral("no_such_column_")));
    QVERIFY(lines.contains(QStringLiteral("　　正常終了数：2")));
    QVERIFY(lines.contains(QStringLiteral("　　エラー数　：1")));
    QCOMPARE(kxtest::child<TkxListView>(w, "lstFile")->SubItem(0, StatusColumn), QStringLiteral("NG"));
    // One row proves that the third statement ran and that the failure did not undo the CREATE
    // TABLE before it.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM tst_scr.t3")).toInt(), 1);
}

void tst_scriptrunner::stopOnErrorAndRemovingCleanFiles()
{
    const QString good = writeFile(QStringLiteral("good.sql"), "SELECT 1;\n");
    const QString bad = writeFile(QStringLiteral("bad.sql"), "SELECT * FROM no_such_table;\n");
    const QString third = writeFile(QStringLiteral("third.sql"), "CREATE TABLE never_made (a int);\n");
    // good is listed twice on purpose. Its first row runs clean and is removed, while its last row
    // is never reached and must stay, so removal has to go by row and not by path.
    TfrmExecScript *w = newRunner({good, bad, third, good});
    auto *files = kxtest::child<TkxListView>(w, "lstFile");
    run(w, true, true);
    // The two answers given in the question are kept in the options.
    QVERIFY(AppOption.ScriptErrStop && AppOption.ScriptCompDel);
    // The clean file left the list; the failed one and the unstarted ones stay, numbered from 1.
    QCOMPARE(w->FilePaths(), (QStringList{bad, third, good}));
    QCOMPARE(kxtest::child<TkxListView>(w, "lstFile")->SubItem(0, StatusColumn), QStringLiteral("NG"));
    QCOMPARE(kxtest::child<TkxListView>(w, "lstFile")->SubItem(1, StatusColumn), QString());
    QCOMPARE(files->Caption(0), QStringLiteral("1"));
    QCOMPARE(files->Caption(2), QStringLiteral("3"));
    QVERIFY(!log(w).join(u'\n').contains(third));
    // to_regclass gives NULL for an unknown table where a plain reference would raise an error, so
    // the query can answer that the third script never ran.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT to_regclass('tst_scr.never_made') IS NULL")), QStringLiteral("t"));
}

void tst_scriptrunner::progressTexts()
{
    // The gate holds the statement of slow.sql, the second of three files, so the texts are read
    // at a known point: one file complete, and the five statements of five.sql counted.
    kxtest::ServerGate gate;
    const QString five = writeFile(QStringLiteral("five.sql"), "SELECT 1;SELECT 2;SELECT 3;SELECT 4;SELECT 5;\n");
    const QString slow = writeFile(QStringLiteral("slow.sql"), QStringLiteral("SELECT 1 WHERE %1;\n").arg(gate.condition()).toUtf8());
    TfrmExecScript *w = newRunner({five, slow, five});
    QString all, counts, current;
    const auto probe = kxtest::whenWaitedAt(gate, [&] {
        // The texts are only copied here and compared after the run. A failed check would return
        // from this callback before gate.open() and leave the statement waiting. Without a
        // progress window the strings stay empty and the comparisons fail.
        if (w->Progress()) {
            all = kxtest::child<QProgressBar>(w->Progress(), "barTotal")->format();
            counts = kxtest::child<QLabel>(w->Progress(), "lblSuccessAndError")->text();
            current = kxtest::child<QLabel>(w->Progress(), "lblCrrfile")->text();
        }
        gate.open();
    });
    run(w, false, false);
    QCOMPARE(all, QStringLiteral("3ファイル中 1ファイル完了"));
    QCOMPARE(counts, QStringLiteral("正常終了：5件　エラー：0件"));
    QCOMPARE(current, QStringLiteral("slow.sql"));
}

void tst_scriptrunner::stopDuringLongStatement_data()
{
    QTest::addColumn<bool>("pastCancel");
    QTest::newRow("statement cancelled") << false;
    // The statement takes the cancel and ends well: the file stops before
    // its next statement, with no error.
    QTest::newRow("statement ends past the stop") << true;
}

void tst_scriptrunner::stopDuringLongStatement()
{
    QFETCH(bool, pastCancel);
    kxtest::ServerGate gate;
    // The function has to exist on the server before the script calls it.
    if (pastCancel)
        m_fx->form->Session().Connection()->ExecSQL(kxtest::ServerGate::pastCancelFunction());
    const QString condition = pastCancel ? gate.conditionPastCancel() : gate.condition();
    const QString path = writeFile(QStringLiteral("long.sql"),
                                   QStringLiteral("SELECT 1 WHERE %1;\nSELECT 2;\n").arg(condition).toUtf8());
    const QString next = writeFile(QStringLiteral("next.sql"), "SELECT 3;\n");
    TfrmExecScript *w = newRunner({path, next});
    bool stopped = false;
    const auto stop = kxtest::whenWaitedAt(gate, [&] {
        // A failed check leaves this callback only, not the test. The flag is set after both
        // checks, so the QVERIFY on it below also shows whether the callback got this far.
        QVERIFY(w->Progress());
        QVERIFY(!m_fx->main.isEnabled()); // everything but the progress window waits
        stopped = true;
        w->Progress()->Stop();
        // A statement that takes the cancel goes on waiting at the gate, so it is let through once
        // Stop has been asked for. In the other case the gate stays closed, and only the cancel
        // can end the statement.
        if (pastCancel)
            gate.open();
    });
    // Removing clean files is switched on, so a stopped file wrongly counted as clean would
    // disappear from the list and fail the check of the paths.
    run(w, true, false);
    QVERIFY(stopped);
    QCOMPARE(gate.closed(), !pastCancel); // cancelled, not let through, unless it takes the cancel
    // The stopped file did not run clean: it stays on the list of files to run.
    QCOMPARE(w->FilePaths(), (QStringList{path, next}));
    QCOMPARE(kxtest::child<TkxListView>(w, "lstFile")->SubItem(0, StatusColumn), QStringLiteral("NG"));
    const QStringList lines = log(w);
    QVERIFY(lines.contains(QStringLiteral("終了 [ %1 ]").arg(path)));
    QVERIFY(lines.contains(QStringLiteral("スクリプト実行 終了")));
    QVERIFY(!lines.join(u'\n').contains(next));
    QCOMPARE(kxtest::child<TkxListView>(w, "lstFile")->SubItem(1, StatusColumn), QString());
    QVERIFY(m_fx->main.isEnabled());
    QVERIFY(w->FrameWidget()->isEnabled());
    // The progress window may go a little after the run has ended.
    QTRY_VERIFY(!w->Progress());
}

void tst_scriptrunner::sessionEndedMidFile()
{
    kxtest::ServerGate gate;
    const QString path = writeFile(QStringLiteral("ended.sql"),
                                   QStringLiteral("SELECT 1 WHERE %1;\nSELECT 2;\n").arg(gate.condition()).toUtf8());
    TfrmExecScript *w = newRunner({path});
    // The pid is read before the run, while the session is free, and copied into the callback.
    const qint32 pid = m_fx->form->Session().SPID();
    const auto end = kxtest::whenWaitedAt(gate, [pid] {
        // Ends the runner's session from a separate superuser connection while its first statement
        // waits at the gate. The loss must be logged against statement 1 and must also let the run
        // come to an end, or run() times out.
        kxtest::execAsSuper(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    });
    run(w, false, false);
    QCOMPARE(kxtest::child<TkxListView>(w, "lstFile")->SubItem(0, StatusColumn), QStringLiteral("NG"));
    QVERIFY(log(w).contains(QStringLiteral("《エラー》 1番目のクエリ")));
}

void tst_scriptrunner::runWaitsWithoutHoldingOtherWindows()
{
    TkxConnection &connection = *m_fx->form->Session().Connection();
    // The table is made outside the scripts, so it can be queried even after the pass in which
    // neither file ran.
    connection.ExecSQL(QStringLiteral("CREATE TABLE tst_scr.held (n int)"));
    // The COPY reads its one row, 2, from the script text itself, up to the line with the end
    // mark. Rows 1 and 3 come from the INSERT before it and from the second file, so the final
    // 1,2,3 shows that all three parts ran.
    const QString first = writeFile(QStringLiteral("first.sql"),
                                    "INSERT INTO tst_scr.held VALUES (1);\nCOPY tst_scr.held FROM STDIN;\n2\n\\.\n");
    const QString second = writeFile(QStringLiteral("second.sql"), "INSERT INTO tst_scr.held VALUES (3);\n");
    TfrmExecScript *w = newRunner({first, second});
    QLineEdit elsewhere; // a window the run does not disable
    elsewhere.show();
    int pass = 0;
    kxtest::CheckLoadBehindHeldSession(
        connection,
        [&] {
            // Counts the starts, because the last callback expects a different table content after
            // the first one. Each start asks the question again and so needs a fresh answer.
            ++pass;
            m_fx->presenter.answer(IDYES, {false, false});
            kxtest::child<QAction>(w, "actExec")->trigger();
        },
        [&] { return w->Running(); }, [&]() -> QWidget * { return w->Progress(); }, {&elsewhere},
        [&] {
            // Stopped before its first statement went: nothing ran.
            QCOMPARE(kxtest::child<TkxListView>(w, "lstFile")->SubItem(0, StatusColumn), QStringLiteral("NG"));
            QCOMPARE(kxtest::child<TkxListView>(w, "lstFile")->SubItem(1, StatusColumn), QString());
        },
        [&] {
            QCOMPARE(kxtest::child<TkxListView>(w, "lstFile")->SubItem(0, StatusColumn), QStringLiteral("OK"));
            QCOMPARE(kxtest::child<TkxListView>(w, "lstFile")->SubItem(1, StatusColumn), QStringLiteral("OK"));
        },
        [&] {
            QVERIFY(m_fx->main.isEnabled());
            // string_agg over no rows gives NULL, which reads as an empty string. That is the
            // result after pass 1, which was stopped before the first INSERT; afterwards it is
            // 1,2,3.
            QCOMPARE(connection.ExecSQLScalar(QStringLiteral("SELECT string_agg(n::text, ',' ORDER BY n) FROM tst_scr.held"))
                         .toString(),
                     pass == 1 ? QString() : QStringLiteral("1,2,3"));
        });
}

// The data of a COPY ... TO STDOUT is read and dropped as it comes, without
// a local wait: while the server holds the rest back, the run goes on
// waiting with the gate still closed (a local wait would open it) and
// another window takes its typing; the COPY counts as one statement done.
void tst_scriptrunner::copyToStdoutReadWithoutALocalWait()
{
    TkxConnection &connection = *m_fx->form->Session().Connection();
    connection.ExecSQL(kxtest::ServerGate::pastCancelFunction());
    kxtest::ServerGate gate;
    // Rows 1 to 2499 pass on g < 2500 alone. From 2500 on the gate decides, so the server has data
    // to send before it starts to wait.
    const QString path = writeFile(
        QStringLiteral("copy out.sql"),
        QStringLiteral("COPY (SELECT g FROM generate_series(1, 3000) g WHERE g < 2500 OR %1) TO STDOUT;\nSELECT 2;\n")
            .arg(gate.conditionPastCancel())
            .toUtf8());
    TfrmExecScript *w = newRunner({path});
    QLineEdit elsewhere; // a window the run does not disable
    elsewhere.show();
    bool atGate = false; // the client has read the rows sent before the gate
    // Connected before the start so that an early notice is not missed. With elsewhere as the
    // context object, the connection ends together with the test's local variables.
    connect(&connection, &TkxConnection::notice, &elsewhere, [&atGate] { atGate = true; });
    kxtest::LocalWaitCatcher catcher(connection, gate);
    // run() is not used here, since it waits for the end and this test has to look at the state in
    // the middle.
    m_fx->presenter.answer(IDYES, {false, false});
    kxtest::child<QAction>(w, "actExec")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(atGate, kxtest::WaitLimitMs);
    QVERIFY(gate.closed());
    QVERIFY(w->Running());
    QVERIFY(kxtest::TypingArrives(&elsewhere));
    gate.open();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), kxtest::WaitLimitMs);
    QVERIFY(!catcher.waitedLocally());
    QCOMPARE(kxtest::child<TkxListView>(w, "lstFile")->SubItem(0, StatusColumn), QStringLiteral("OK"));
    QVERIFY(log(w).contains(QStringLiteral("　　正常終了数：2")));
}

// The long script holds semicolons in both kinds of comment, in a dollar-quoted body and in COPY
// data, yet has five statements. The Shift_JIS script has five as well, so one count serves every
// OK row. There the second byte of 表 is 0x5C, a backslash in ASCII, and its checks fail by
// dividing by zero: with x = 7, x - 6 is 1 and passes.
void tst_scriptrunner::filesAndEncodings_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("status");

    const QString script = QStringLiteral(
        "-- a comment; with a semicolon\n"
        "CREATE TABLE \"表 x\" (a int, b text);\n"
        "/* block; comment */\n"
        "CREATE FUNCTION f_dollar() RETURNS int LANGUAGE plpgsql AS $$BEGIN RETURN 1; END$$;\n"
        "COPY \"表 x\" FROM STDIN;\n1\t日本語\n2\tx;y\n\\.\n"
        "DROP FUNCTION f_dollar();\nDROP TABLE \"表 x\";\n");
    QByteArray utf16;
    // Low byte first: 表 (U+8868) becomes 68 88. Read as UTF-8, that 88 is a continuation byte with
    // nothing to continue, so the same bytes serve as the unreadable file two rows below.
    for (QChar c : script)
        utf16.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    QTest::newRow("UTF-8 with a mark, hostile name") << 2 << QStringLiteral("-a 'q\" 名前.sql")
                                                      << QByteArray("\xEF\xBB\xBF") + script.toUtf8() << "OK";
    QTest::newRow("UTF-16 LE without a mark") << 3 << QStringLiteral("utf16.sql") << utf16 << "OK";
    QTest::newRow("UTF-16 LE read as UTF-8") << 2 << QStringLiteral("wrong.sql") << utf16 << "NG";
    QTest::newRow("invalid UTF-8") << 2 << QStringLiteral("bad bytes.sql") << QByteArray("SELECT '\xff\xfe';\n") << "NG";
    // The names folder and missing steer filesAndEncodings(), which makes a directory for the one
    // and nothing for the other. Their bytes are not used.
    QTest::newRow("a folder") << 2 << QStringLiteral("folder") << QByteArray() << "NG";
    QTest::newRow("a missing file") << 2 << QStringLiteral("missing") << QByteArray() << "NG";
    // 表 in Shift_JIS; the third statement fails unless the name reached the
    // server as 表 (U+8868), the fourth unless the row went into that table.
    QTest::newRow("Shift_JIS as ANSI") << 0 << QStringLiteral("sjis.sql")
                                       << QByteArray("CREATE TABLE \x95\x5C (x int);\n"
                                                     "INSERT INTO \x95\x5C VALUES (7);\n"
                                                     "SELECT 1 / (SELECT count(*)::int FROM pg_class WHERE relname = chr(34920) AND relnamespace = 'tst_scr'::regnamespace);\n"
                                                     "SELECT 1 / (SELECT x - 6 FROM \x95\x5C);\n"
                                                     "DROP TABLE \x95\x5C;\n")
                                       << "OK";
}

void tst_scriptrunner::filesAndEncodings()
{
    QFETCH(int, encoding);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, status);
    // Set after init() has put the default back and before the runner is opened.
    AppOption.Encoding = encoding;
    QString path;
    if (fileName == QLatin1String("folder")) {
        QVERIFY(QDir(m_temp->path()).mkdir(fileName));
        path = m_temp->filePath(fileName);
    } else if (fileName == QLatin1String("missing")) {
        path = m_temp->filePath(fileName);
    } else {
        path = writeFile(fileName, bytes);
    }
    TfrmExecScript *w = newRunner({path});
    QCOMPARE(kxtest::child<TkxListView>(w, "lstFile")->SubItem(0, 0), QFileInfo(path).fileName());
    run(w, false, false);
    QCOMPARE(kxtest::child<TkxListView>(w, "lstFile")->SubItem(0, StatusColumn), status);
    const QStringList lines = log(w);
    QVERIFY(lines.contains(QStringLiteral("実行 [ %1 ]").arg(path)));
    if (status == QLatin1String("OK")) {
        QVERIFY(lines.contains(QStringLiteral("　　正常終了数：5")));
    } else {
        // Bad bytes, a folder and a missing file all end in the same read error block, and the
        // start line with the path is logged for each of them first.
        QVERIFY(lines.contains(QStringLiteral("《ファイル読込エラー》")));
    }
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// below.
QTEST_MAIN(tst_scriptrunner)
#include "tst_scriptrunner.moc"
