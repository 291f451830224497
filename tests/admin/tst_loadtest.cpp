// The load-test window on the test cluster: editing the command list, the
// caption and the window following its connection, refusals before a run,
// runs that complete, fail or are cancelled, sessions that reach the
// window's own server whatever libpq's defaults say, and the curve written
// to a workbook.
#include "support/child.h"
#include "support/secondlogon.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include "admin/adminwindows.h"
#include "admin/fdbtest.h"
#include "support/windowfixture.h"
#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "controls/kxinplaceeditor.h"
#include "controls/kxstringgrid.h"
#include "core/kxdialogpresenter.h"
#include "core/tooloptions.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"
#include "support/xlsxfile.h"
#include "platform/excel/kxworksheet.h"
#include "platform/rtl/kxexception.h"
#include "support/tctlprobe.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class tst_loadtest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandGridEditing();
    void captionAndConnection();
    void countsRefusedBeforeARun();
    void runCompletesAndCharts();
    void measuringCountsStartedSessions();
    void failingCommand_data();
    void failingCommand();
    void everySessionFailingIsCounted_data();
    void everySessionFailingIsCounted();
    void sessionsTheServerEndedAreCounted_data();
    void sessionsTheServerEndedAreCounted();
    void failedLogonCountedAndReported();
    void givenUserWithoutPasswordUsesThePasswordFile();
    void stoppedAtOnce_data();
    void stoppedAtOnce();
    void runAfterCancelKeepsItsSessions();

private:
    TfrmDBTest *open(TfrmObject *form)
    {
        return qobject_cast<TfrmDBTest *>(OpenToolWindow(form, TToolWindow::DBTest, {}));
    }
    // Types the commands into the grid's editor as a user would, row after row.
    static void type(TfrmDBTest *w, const QStringList &commands)
    {
        TkxStringGrid *g = kxtest::child<TkxStringGrid>(w, "grdCommand");
        for (const QString &c : commands) {
            g->setFocus();
            g->FocusCell(1, g->RowCount() - 1);
            g->ShowEditor();
            g->InplaceEditor()->setText(c);
            g->InplaceEditor()->InputComplite();
        }
    }
    static QString logText(TfrmDBTest *w) { return kxtest::child<QPlainTextEdit>(w, "txtLog")->toPlainText(); }
    static QString firstLine(TfrmDBTest *w) { return logText(w).section(QLatin1Char('\n'), 0, 0); }
    // The sessions whose last statement carried `tag`, as the server shows them.
    static int sessionsOf(TkxConnection &probe, const QString &tag)
    {
        return probe
            .ExecSQLScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE query LIKE :tag"
                                          " AND pid <> pg_backend_pid()"),
                           {QStringLiteral("%") + tag + QStringLiteral("%")})
            .toInt();
    }

    // Ends the sessions whose statement carries `tag` (at most `limit` of
    // them, 0 for all); the number ended.
    static int terminate(TkxConnection &probe, const QString &tag, int limit = 0)
    {
        return probe
            .ExecSQLScalar(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM (SELECT pid FROM pg_stat_activity"
                                          " WHERE query LIKE :tag AND pid <> pg_backend_pid() ORDER BY pid LIMIT %1) s")
                               .arg(limit > 0 ? QString::number(limit) : QStringLiteral("ALL")),
                           {QStringLiteral("%") + tag + QStringLiteral("%")})
            .toInt();
    }
    // The number a line of the progress log shows.
    static int logCount(TfrmDBTest *w, const QString &label)
    {
        const QRegularExpression line(QStringLiteral("^") + label + QStringLiteral(" *: (\\d+)$"),
                                      QRegularExpression::MultilineOption);
        return line.match(logText(w)).captured(1).toInt();
    }

    enum class StopBy { Cancel, Close, CloseThenQuit };

    std::unique_ptr<kxtest::WindowFixture<>> m_fx;
};

void tst_loadtest::initTestCase()
{
    EditorInitialize();
    RegisterAdminWindows();
}

void tst_loadtest::init()
{
    KX_REQUIRE_DB();
    m_fx = std::make_unique<kxtest::WindowFixture<>>();
    DBTestOption = TDBTestOption();
    m_fx->superLogon();
    QVERIFY(m_fx->form);
}

void tst_loadtest::cleanup()
{
    m_fx.reset();
}

void tst_loadtest::commandGridEditing()
{
    TfrmDBTest *w = open(m_fx->form);
    QVERIFY(w);
    TkxStringGrid *g = kxtest::child<TkxStringGrid>(w, "grdCommand");
    QCOMPARE(g->RowCount(), 2);
    QVERIFY(!kxtest::child<QAction>(w, "actExec")->isEnabled());
    // The command column fills the grid, also after the window grows.
    QTRY_VERIFY_WITH_TIMEOUT(g->isVisible() && g->viewport()->width() > 100, 30000);
    // (The number column is the fixed one beside the viewport: the command is the view's first.)
    QTRY_COMPARE_WITH_TIMEOUT(g->columnWidth(0), g->viewport()->width(), 30000);
    const int before = g->viewport()->width();
    w->FrameWidget()->resize(w->FrameWidget()->width() + 200, w->FrameWidget()->height());
    QTRY_VERIFY_WITH_TIMEOUT(g->viewport()->width() > before, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(g->columnWidth(0), g->viewport()->width(), 30000);
    // Blank cells are no commands.
    type(w, {QStringLiteral("   ")});
    QCOMPARE(g->RowCount(), 3);
    QVERIFY(!kxtest::child<QAction>(w, "actExec")->isEnabled());
    QVERIFY(!kxtest::child<QAction>(w, "mnuOutputScript")->isEnabled());
    // Typing into the last row appends one empty row; the rows are numbered.
    type(w, {QStringLiteral("select 1")});
    QCOMPARE(g->RowCount(), 4);
    QCOMPARE(kxtest::gridColumn(*g, 0), (QStringList{"NO", "1", "2", ""}));
    QVERIFY(kxtest::child<QAction>(w, "actExec")->isEnabled());
    QVERIFY(kxtest::child<QAction>(w, "mnuOutputScript")->isEnabled());
    QVERIFY(!kxtest::child<QAction>(w, "mnuOutputExcel")->isEnabled());
    // Deleting a command row removes it; deleting the last row only empties it.
    g->setRow(1);
    w->btnDeleteClick();
    QCOMPARE(kxtest::gridColumn(*g, 1), (QStringList{"コマンド", "select 1", ""}));
    QCOMPARE(kxtest::gridColumn(*g, 0), (QStringList{"NO", "1", ""}));
    g->setRow(2);
    g->setCells(1, 2, QStringLiteral("stray"));
    w->btnDeleteClick();
    QCOMPARE(kxtest::gridColumn(*g, 1), (QStringList{"コマンド", "select 1", ""}));
    // Inserting makes room before the current row.
    g->setRow(1);
    w->btnInsertClick();
    QCOMPARE(kxtest::gridColumn(*g, 1), (QStringList{"コマンド", "", "select 1", ""}));
    QCOMPARE(kxtest::gridColumn(*g, 0), (QStringList{"NO", "1", "2", ""}));
    // Clearing asks first.
    m_fx->presenter.answer(IDNO);
    w->btnClearClick();
    QCOMPARE(g->RowCount(), 4);
    m_fx->presenter.answer(IDYES);
    w->btnClearClick();
    QCOMPARE(g->RowCount(), 2);
    QCOMPARE(g->Cells(1, 1), QString());
    QVERIFY(!kxtest::child<QAction>(w, "actExec")->isEnabled());
    QCOMPARE(m_fx->messages(), QStringList(2, QStringLiteral("コマンドをすべて削除します。よろしいですか？")));

    // Commands read from a file go before the current row, in the file's order;
    // the script written back reads in as the same commands.
    type(w, {QStringLiteral("select 9")});
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("x.trc"));
    QFile f(trace);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("=====================\nPARSING IN CURSOR #1\nselect 1\nEND OF STMT\n"
            "=====================\nPARSING IN CURSOR #2\nselect 2\nEND OF STMT\n");
    f.close();
    g->setRow(1);
    m_fx->presenter.answerFile(trace);
    w->btnTraceClick();
    QCOMPARE(kxtest::gridColumn(*g, 1), (QStringList{"コマンド", "select 1", "select 2", "select 9", ""}));
    const QString script = dir.filePath(QStringLiteral("out.sql"));
    m_fx->presenter.answerFile(script);
    w->mnuOutputScriptClick();
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->messages().constLast(), QStringLiteral("スクリプトに出力しました。"), 30000);
    m_fx->presenter.answer(IDYES);
    w->btnClearClick();
    m_fx->presenter.answerFile(script);
    w->btnTraceClick();
    QCOMPARE(kxtest::gridColumn(*g, 1), (QStringList{"コマンド", "select 1", "select 2", "select 9", ""}));
}

void tst_loadtest::captionAndConnection()
{
    const kxtest::DbParams p = kxtest::dbParams();
    QPointer<TfrmObject> other = kxtest::secondLogon();
    QPointer<TfrmDBTest> w = open(other);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("DB負荷テスト - %1 @ %2").arg(p.user, p.database));
    // One window per user and database.
    QVERIFY_THROWS_EXCEPTION(EAbort, OpenToolWindow(other, TToolWindow::DBTest, {}));
    QPointer<TfrmDBTest> mine = open(m_fx->form);
    QVERIFY(mine && mine != w);
    // Closing the connection closes its window.
    other->close();
    QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
    QVERIFY(mine);
}

void tst_loadtest::countsRefusedBeforeARun()
{
    TfrmDBTest *w = open(m_fx->form);
    type(w, {QStringLiteral("select 1")});
    kxtest::child<QSpinBox>(w, "txtSesCount")->setValue(0);
    QVERIFY_THROWS_EXCEPTION(EAbort, w->actExecExecute());
    QCOMPARE(m_fx->messages(), QStringList{QStringLiteral("接続数は0以上の整数で入力してください。")});
    QCOMPARE(m_fx->presenter.messages.constLast().icon, TkxMessageIcon::Exclamation);
    // More sessions than the server has free slots.
    const int free = kxtest::superScalar(QStringLiteral("SELECT current_setting('max_connections')::int"
                                                        " - current_setting('superuser_reserved_connections')::int"))
                         .toInt();
    kxtest::child<QSpinBox>(w, "txtSesCount")->setValue(free + 1);
    w->actExecExecute();
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->presenter.messages.size(), 2, 30000);
    QVERIFY(m_fx->messages().constLast().startsWith(QStringLiteral("接続数がサーバの空き接続数（")));
    QCOMPARE(m_fx->presenter.messages.constLast().icon, TkxMessageIcon::Exclamation);
    QVERIFY(!w->Running());
    QVERIFY(kxtest::child<QWidget>(w, "pnlExec")->isHidden());
    // The settings went back to the option record.
    QCOMPARE(DBTestOption.Session, free + 1);
}

void tst_loadtest::runCompletesAndCharts()
{
    TfrmDBTest *w = open(m_fx->form);
    type(w, {QStringLiteral("select pg_sleep(1)")});
    kxtest::child<QSpinBox>(w, "txtSesCount")->setValue(10);
    kxtest::child<QSpinBox>(w, "spnTime")->setValue(0);
    QStringList heads;
    connect(kxtest::child<QPlainTextEdit>(w, "txtLog"), &QPlainTextEdit::textChanged, this, [&] {
        const QString head = firstLine(w);
        if (heads.isEmpty() || heads.constLast() != head)
            heads << head;
    });
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(w->RunEnded(), 60000);
    QCOMPARE(heads.constFirst(), QStringLiteral("セッション作成中…"));
    QCOMPARE(heads.constLast(), QStringLiteral("負荷テストが完了しました。"));
    const QString log = logText(w);
    QVERIFY2(log.contains(QStringLiteral("接続セッション数 : 10\n  うち処理完了数 : 10\n  うち接続失敗数 : 0")),
             qPrintable(log));
    QCOMPARE(kxtest::child<QProgressBar>(w, "pgsProc")->value(), 100);
    QVERIFY(kxtest::child<QAction>(w, "mnuOutputExcel")->isEnabled());
    QVERIFY(kxtest::child<QAction>(w, "actExec")->isEnabled());
    QVERIFY(m_fx->messages().isEmpty());

    // The curve in a workbook, read back: from nothing done to all ten.
    QTemporaryDir dir;
    const QString written = w->WriteWorkbook(dir.filePath(QStringLiteral("DBTEST.xlsx")));
    const auto book = kxtest::XlsxFile::Open(written);
    const kxtest::XlsxSheet *sheet = book->ActiveSheet();
    QCOMPARE(sheet->Cell(1, 1).text, QStringLiteral("時間"));
    QCOMPARE(sheet->Cell(1, 2).text, QStringLiteral("処理数"));
    QList<QPointF> points;
    for (int row = 2; sheet->Cell(row, 1).kind == kxtest::XlCell::Number; ++row)
        points.append(QPointF(sheet->Cell(row, 1).number, sheet->Cell(row, 2).number));
    QVERIFY(points.size() >= 2);
    QCOMPARE(points.constFirst(), QPointF(0, 0));
    QCOMPARE(points.constLast().y(), 10.0);
    QCOMPARE(sheet->ColumnWidth(4), 100.0);
}

void tst_loadtest::measuringCountsStartedSessions()
{
    TfrmDBTest *w = open(m_fx->form);
    qint64 now = 1000;
    w->Clock = [&] { return now; };
    type(w, {QStringLiteral("select 1")});
    kxtest::child<QSpinBox>(w, "txtSesCount")->setValue(5);
    kxtest::child<QSpinBox>(w, "spnTime")->setValue(2);
    w->actExecExecute();
    // Measuring starts with the first session.
    QTRY_VERIFY_WITH_TIMEOUT(w->Progress().Measuring, 30000);
    now += 6000;
    w->TimerStatTimer();
    QVERIFY2(logText(w).contains(QStringLiteral("接続セッション数 : 3\n")),
             qPrintable(logText(w)));
    now += 60000;
    w->TimerStatTimer();
    QVERIFY(logText(w).contains(QStringLiteral("接続セッション数 : 5\n")));
    w->btnCancelClick();
    QCOMPARE(firstLine(w), QStringLiteral("負荷テストを中断しました。"));
}

void tst_loadtest::failingCommand_data()
{
    QTest::addColumn<bool>("ignore");
    QTest::addColumn<int>("sessions");
    QTest::newRow("reported and cancelled") << false << 4;
    // Only the session that reported can count its failure.
    QTest::newRow("one session, reported and cancelled") << false << 1;
    QTest::newRow("ignored") << true << 4;
}

void tst_loadtest::failingCommand()
{
    QFETCH(bool, ignore);
    QFETCH(int, sessions);
    TfrmDBTest *w = open(m_fx->form);
    type(w, {QStringLiteral("select 1"), QStringLiteral("select (array[1,2])[1:array_length(array[1], 1)]"), QStringLiteral("select 1/0"),
             QStringLiteral("select 2\r\n/\r\n")});
    kxtest::child<QSpinBox>(w, "txtSesCount")->setValue(sessions);
    kxtest::child<QSpinBox>(w, "spnTime")->setValue(0);
    kxtest::child<QCheckBox>(w, "chkError")->setChecked(ignore);
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(w->RunEnded(), 60000);
    if (ignore) {
        QCOMPARE(firstLine(w), QStringLiteral("負荷テストが完了しました。"));
        QVERIFY(m_fx->messages().isEmpty());
        return;
    }
    QCOMPARE(firstLine(w), QStringLiteral("負荷テストを中断しました。"));
    // Sessions still report after the cancel; none adds a message.
    QTRY_COMPARE_WITH_TIMEOUT(w->Progress().DoneCount, w->SessionsCreated(), 30000);
    // The summary counts the failure the message names (the session that
    // reported it ends after the stop), however many others got there.
    QVERIFY2(logCount(w, QStringLiteral("  うち異常終了数")) >= 1, qPrintable(logText(w)));
    QVERIFY2(logCount(w, QStringLiteral("失敗コマンド数")) >= logCount(w, QStringLiteral("  うち異常終了数")), qPrintable(logText(w)));
    QCOMPARE(m_fx->presenter.messages.size(), 1);
    QVERIFY2(m_fx->messages().constFirst().startsWith(QStringLiteral("コマンドNO:3\r\n")), qPrintable(m_fx->messages().constFirst()));
    QVERIFY(m_fx->messages().constFirst().contains(QStringLiteral("division by zero")));
    QCOMPARE(m_fx->presenter.messages.constFirst().icon, TkxMessageIcon::None);
}

// Errors ignored: the run ends as usual, and the log counts as completed
// only the sessions that ran every command.
void tst_loadtest::everySessionFailingIsCounted_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("failedPerSession");
    QTest::newRow("a command fails") << QStringList{"select 1", "select 1/0", "select 2"} << 1;
    QTest::newRow("each session terminated")
        << QStringList{"select pg_terminate_backend(pg_backend_pid())", "select 1"} << 2;
}

void tst_loadtest::everySessionFailingIsCounted()
{
    QFETCH(QStringList, commands);
    QFETCH(int, failedPerSession);
    TfrmDBTest *w = open(m_fx->form);
    type(w, commands);
    kxtest::child<QSpinBox>(w, "txtSesCount")->setValue(3);
    kxtest::child<QSpinBox>(w, "spnTime")->setValue(0);
    kxtest::child<QCheckBox>(w, "chkError")->setChecked(true);
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(w->RunEnded(), 60000);
    QCOMPARE(firstLine(w), QStringLiteral("負荷テストが完了しました。"));
    const QString counts = QStringLiteral("  うち処理完了数 : 0\n  うち接続失敗数 : 0\n  うち異常終了数 : 3\n"
                                          "  うち中断数     : 0\n失敗コマンド数   : %1\n")
                               .arg(3 * failedPerSession);
    QVERIFY2(logText(w).contains(counts), qPrintable(logText(w)));
    QVERIFY(m_fx->messages().isEmpty());
}

// Errors reported: the server ends the sessions' backends. The first
// failure cancels the run; every session still counts once, also those
// whose end comes after the cancel.
void tst_loadtest::sessionsTheServerEndedAreCounted_data()
{
    QTest::addColumn<bool>("oneFirst");    // one session ended first, the rest once the run is cancelled
    QTest::addColumn<bool>("cancelProof"); // the statement outlives the cancel: only the server's end stops it
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("stopped");
    QTest::newRow("all at once") << false << true << 3 << 0;
    QTest::newRow("one, then the others after the cancel") << true << true << 3 << 0;
    QTest::newRow("one, the others stopped by the cancel") << true << false << 1 << 2;
}

void tst_loadtest::sessionsTheServerEndedAreCounted()
{
    QFETCH(bool, oneFirst);
    QFETCH(bool, cancelProof);
    QFETCH(int, failed);
    QFETCH(int, stopped);
    const QString tag = QStringLiteral("kx_loadtest_ended_%1_%2")
                            .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("\\W")), QStringLiteral("_")))
                            .arg(QCoreApplication::applicationPid());
    const std::unique_ptr<TkxConnection> probe = kxtest::openSuperConnection();
    const auto leaveNone = qScopeGuard([&] { terminate(*probe, tag); });
    TfrmDBTest *w = open(m_fx->form);
    type(w, {cancelProof ? QStringLiteral("DO $$BEGIN LOOP BEGIN PERFORM pg_sleep(60);"
                                          " EXCEPTION WHEN query_canceled THEN NULL; END; END LOOP; END$$ -- %1")
                               .arg(tag)
                         : QStringLiteral("select pg_sleep(60) -- %1").arg(tag)});
    kxtest::child<QSpinBox>(w, "txtSesCount")->setValue(3);
    kxtest::child<QSpinBox>(w, "spnTime")->setValue(0);
    kxtest::child<QCheckBox>(w, "chkError")->setChecked(false);
    w->actExecExecute();
    QTRY_COMPARE_WITH_TIMEOUT(sessionsOf(*probe, tag), 3, 30000);
    if (oneFirst) {
        QCOMPARE(terminate(*probe, tag, 1), 1);
        QTRY_VERIFY_WITH_TIMEOUT(w->Progress().Canceled, 30000);
        if (cancelProof) {
            // The cancel ended nothing: the two are still in their statement.
            QTRY_COMPARE_WITH_TIMEOUT(sessionsOf(*probe, tag), 2, 30000);
            QCOMPARE(terminate(*probe, tag), 2);
        }
    } else {
        QCOMPARE(terminate(*probe, tag), 3);
    }
    QTRY_COMPARE_WITH_TIMEOUT(w->Progress().DoneCount, 3, 30000);
    QCOMPARE(firstLine(w), QStringLiteral("負荷テストを中断しました。"));
    const QString log = logText(w);
    QVERIFY2(logCount(w, QStringLiteral("  うち処理完了数")) + logCount(w, QStringLiteral("  うち接続失敗数"))
                     + logCount(w, QStringLiteral("  うち異常終了数")) + logCount(w, QStringLiteral("  うち中断数"))
                 == 3,
             qPrintable(log));
    QVERIFY2(logCount(w, QStringLiteral("  うち異常終了数")) == failed, qPrintable(log));
    QVERIFY2(logCount(w, QStringLiteral("  うち中断数")) == stopped, qPrintable(log));
    QCOMPARE(m_fx->presenter.messages.size(), 1);
    QVERIFY2(m_fx->messages().constFirst().startsWith(QStringLiteral("コマンドNO:1\r\n")), qPrintable(m_fx->messages().constFirst()));
    QTRY_COMPARE_WITH_TIMEOUT(sessionsOf(*probe, tag), 0, 30000);
}

void tst_loadtest::failedLogonCountedAndReported()
{
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmDBTest *w = open(m_fx->form);
    type(w, {QStringLiteral("select 1")});
    kxtest::child<QSpinBox>(w, "txtSesCount")->setValue(2);
    kxtest::child<QRadioButton>(w, "rdoGivenUser")->setChecked(true);
    kxtest::child<QLineEdit>(w, "txtUserID")->setText(p.user);
    kxtest::child<QLineEdit>(w, "txtPassword")->setText(QStringLiteral("wrong ") + p.password);
    kxtest::child<QCheckBox>(w, "chkError")->setChecked(true);
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(w->RunEnded(), 60000);
    QVERIFY2(logText(w).contains(QStringLiteral("  うち処理完了数 : 0\n  うち接続失敗数 : 2\n  うち異常終了数 : 0")),
             qPrintable(logText(w)));
    QVERIFY(m_fx->messages().isEmpty());

    kxtest::child<QCheckBox>(w, "chkError")->setChecked(false);
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(w->Progress().Canceled, 60000);
    QCOMPARE(m_fx->presenter.messages.size(), 1);
    QVERIFY(m_fx->messages().constFirst().startsWith(QStringLiteral("接続エラー\r\n")));
    QVERIFY(!m_fx->messages().constFirst().contains(p.password));
}

void tst_loadtest::givenUserWithoutPasswordUsesThePasswordFile()
{
    const kxtest::DbParams p = kxtest::dbParams();
    QTemporaryDir dir;
    const QString passFile = dir.filePath(QStringLiteral("pgpass"));
    QFile f(passFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("*:*:*:%1:%2\n").arg(p.user, p.password).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // libpq would take PGPASSWORD before the file.
    const QByteArray oldFile = qgetenv("PGPASSFILE"), oldPassword = qgetenv("PGPASSWORD");
    qputenv("PGPASSFILE", passFile.toLocal8Bit());
    qunsetenv("PGPASSWORD");
    const auto restore = qScopeGuard([&] {
        qputenv("PGPASSFILE", oldFile);
        qputenv("PGPASSWORD", oldPassword);
    });
    TfrmDBTest *w = open(m_fx->form);
    // Run as any other user, the command fails and the run is reported.
    type(w, {QStringLiteral("DO $$BEGIN IF current_user <> '%1' THEN RAISE EXCEPTION 'wrong user'; END IF; END$$")
                 .arg(p.user)});
    kxtest::child<QSpinBox>(w, "txtSesCount")->setValue(2);
    kxtest::child<QRadioButton>(w, "rdoGivenUser")->setChecked(true);
    kxtest::child<QLineEdit>(w, "txtUserID")->setText(p.user);
    kxtest::child<QCheckBox>(w, "chkError")->setChecked(false);
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(w->RunEnded(), 60000);
    QVERIFY2(m_fx->messages().isEmpty(), qPrintable(m_fx->messages().join('|')));
    QCOMPARE(firstLine(w), QStringLiteral("負荷テストが完了しました。"));
}

void tst_loadtest::stoppedAtOnce_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("cancel") << int(StopBy::Cancel);
    QTest::newRow("closing the window") << int(StopBy::Close);
    QTest::newRow("the program going while the window closes") << int(StopBy::CloseThenQuit);
}

void tst_loadtest::stoppedAtOnce()
{
    QFETCH(int, how);
    const auto by = StopBy(how);
    const QString tag = QStringLiteral("kx_loadtest_stop_%1_%2").arg(how).arg(QCoreApplication::applicationPid());
    const std::unique_ptr<TkxConnection> probe = kxtest::openSuperConnection();
    QPointer<TfrmDBTest> w = open(m_fx->form);
    type(w, {QStringLiteral("select pg_sleep(60) -- %1").arg(tag), QStringLiteral("select 2")});
    kxtest::child<QSpinBox>(w, "txtSesCount")->setValue(3);
    kxtest::child<QSpinBox>(w, "spnTime")->setValue(0);
    // libpq's defaults name another server: the sessions still reach the
    // window's own one.
    const QByteArray host = qgetenv("PGHOST"), port = qgetenv("PGPORT");
    qputenv("PGHOST", "127.0.0.1");
    qputenv("PGPORT", "1");
    const auto restore = qScopeGuard([&] {
        qputenv("PGHOST", host);
        qputenv("PGPORT", port);
    });
    w->actExecExecute();
    QTRY_COMPARE_WITH_TIMEOUT(sessionsOf(*probe, tag), 3, 30000);
    QElapsedTimer took;
    took.start();
    if (by == StopBy::Cancel) {
        w->btnCancelClick();
        QCOMPARE(firstLine(w), QStringLiteral("負荷テストを中断しました。"));
        QTRY_COMPARE_WITH_TIMEOUT(w->Progress().DoneCount, w->SessionsCreated(), 30000);
    } else {
        // The close asks the sessions to stop and returns: the window closes
        // by itself once they have ended, nothing waiting for them meanwhile.
        QVERIFY(!w->FrameWidget()->close());
        QVERIFY(w->ClosesLater());
        QCOMPARE(firstLine(w), QStringLiteral("負荷テストを中断しました。"));
        if (by == StopBy::CloseThenQuit) {
            QVERIFY(m_fx->messages().isEmpty());
            m_fx.reset(); // the main window goes with its windows, which leave their sessions to end
            QVERIFY(!w);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
        }
    }
    // Far below the statement's 60 seconds, however loaded the machine.
    QVERIFY(took.elapsed() < 30000);
    QTRY_COMPARE_WITH_TIMEOUT(sessionsOf(*probe, tag), 0, 30000);
    QVERIFY(!m_fx || m_fx->messages().isEmpty());
}

void tst_loadtest::runAfterCancelKeepsItsSessions()
{
    // The cancel of a stopped run is sent again while its sessions still
    // run: a run started right after it must not be cancelled with them.
    const QString tag = QStringLiteral("kx_loadtest_rerun_%1").arg(QCoreApplication::applicationPid());
    const std::unique_ptr<TkxConnection> probe = kxtest::openSuperConnection();
    QPointer<TfrmDBTest> w = open(m_fx->form);
    type(w, {QStringLiteral("select pg_sleep(60) -- %1").arg(tag)});
    kxtest::child<QSpinBox>(w, "txtSesCount")->setValue(3);
    kxtest::child<QSpinBox>(w, "spnTime")->setValue(0);
    kxtest::child<QCheckBox>(w, "chkError")->setChecked(false);
    w->actExecExecute();
    QTRY_COMPARE_WITH_TIMEOUT(sessionsOf(*probe, tag), 3, 30000);
    // Stopped sessions that still run are sent the cancel again from the
    // window's timer until they have ended.
    const QTimer *recancel = kxtest::child<QTimer>(w, QStringLiteral("tmrRecancel"));
    w->btnCancelClick();
    QVERIFY(recancel->isActive());
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(w->Running(), 30000);
    // The stopped sessions are gone and their cancel is no longer sent; the
    // new run's sessions are still in their statement.
    QTRY_VERIFY_WITH_TIMEOUT(!recancel->isActive(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(sessionsOf(*probe, tag), 3, 30000);
    QVERIFY(w->Running());
    QCOMPARE(w->Progress().DoneCount, 0);
    QVERIFY(m_fx->messages().isEmpty());
    w->btnCancelClick();
    QTRY_COMPARE_WITH_TIMEOUT(sessionsOf(*probe, tag), 0, 30000);
}

QTEST_MAIN(tst_loadtest)
#include "tst_loadtest.moc"
