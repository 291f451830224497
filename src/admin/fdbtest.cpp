/*
 * Runs a list of commands on several database sessions at once and records how many have finished
 * as time passes. actExecExecute saves the settings and queries the free connection slots; the
 * reply leads to startRun, after which TimerSession creates one session per tick. Sessions report
 * back through sessionError and sessionDone, tagged with the run number m_run so that late reports
 * of an earlier run can be told apart. The counts gather in m_progress, which TimerStat samples
 * for the chart, the log and the later workbook export. Sessions outlast a cancel, so they stay in
 * TestThreads or m_ended until they have ended, and closing the window is put off until then.
 */
#include "admin/fdbtest.h"
#include "ui_fdbtest.h"

#include "admin/loadtestfiles.h"
#include "admin/loadtestsession.h"
#include "browser/kxmainwindow.h"
#include "controls/frmmemo.h"
#include "controls/kxstringgrid.h"
#include "core/encodings.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/tooloptions.h"
#include "platform/excel/kxworkbook.h"
#include "platform/excel/kxworksheet.h"
#include "platform/rtl/kxexception.h"
#include "platform/rtl/kxmodule.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

using namespace kxloadtest;

namespace {

QString connectionValue(IKxConnectionWindow *owner, const char *name)
{
    // Without a window or connection the value is empty, so captions can still be built from their
    // fixed parts.
    if (!owner || !owner->Session().Connection())
        return QString();
    return owner->Session().Connection()->Params().Values(QString::fromLatin1(name));
}

} // namespace

const TAdminKind &TfrmDBTest::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("DB負荷テスト"), QStringLiteral("DBTEST"), 1, false};
    return kind;
}

QString TfrmDBTest::CaptionOn(IKxConnectionWindow *owner)
{
    return QStringLiteral("DB負荷テスト - ") + connectionValue(owner, "User_Name") + QStringLiteral(" @ ")
           + connectionValue(owner, "Database");
}

// The caption is the lookup key, so user and database name decide whether a window counts as
// already open. Abort leaves the method before anything is constructed; a returned pointer is
// therefore a newly created window.
TfrmDBTest *TfrmDBTest::Open(IKxConnectionWindow *owner)
{
    if (FindWindow<TfrmDBTest>(CaptionOn(owner), true))
        Abort();
    return new TfrmDBTest(owner);
}

TfrmDBTest::TfrmDBTest(IKxConnectionWindow *owner)
    : TkxAdminForm(owner, AdminKind()), ui(std::make_unique<Ui::TfrmDBTest>())
{
    ui->setupUi(this);

    QElapsedTimer clock;
    clock.start();
    // The lambda holds a copy of the started timer, so every call measures from this same moment.
    // A run uses differences between two readings, not the absolute value.
    Clock = [clock] { return clock.elapsed(); };

    ui->actExec->setIcon(KxImage(28));
    ui->actOutput->setIcon(KxImage(36));
    ui->actExit->setIcon(KxImage(42));
    ui->mnuOutputScript->setIcon(KxImage(18));
    ui->mnuOutputExcel->setIcon(KxImage(44));
    ui->btnInsert->setIcon(KxImage(39));
    ui->btnDelete->setIcon(KxImage(40));
    ui->btnTrace->setIcon(KxImage(72));
    ui->btnClear->setIcon(KxImage(41));
    auto *popOutput = new QMenu(this);
    popOutput->addActions({ui->mnuOutputScript, ui->mnuOutputExcel});
    ui->actOutput->setMenu(popOutput);
    // With InstantPopup a click on the button opens the menu directly; actOutput itself has no
    // handler connected.
    if (auto *button = qobject_cast<QToolButton *>(ui->tolCmd->widgetForAction(ui->actOutput)))
        button->setPopupMode(QToolButton::InstantPopup);

    // The chart of finished sessions over the elapsed seconds (Qt Charts, in
    // a module of its own; without it the page stays empty).
    if (const auto create = kxmodule::Entry<kxmodule::CreatePointChartFn>(kxmodule::ChartModule,
                                                                          kxmodule::CreatePointChartName)) {
        m_chart = create(ui->tabResult, QStringLiteral("処理完了数"), QStringLiteral("経過時間"));
        chtPerform = m_chart->Widget();
    } else {
        // An empty widget takes the chart's place, so the layout code below needs no null check;
        // m_chart stays null and is tested wherever points are drawn.
        chtPerform = new QWidget(ui->tabResult);
    }
    chtPerform->setObjectName(QStringLiteral("chtPerform"));
    ui->tabResult->layout()->addWidget(chtPerform);

    TimerSession = new QTimer(this);
    TimerStat = new QTimer(this);
    TimerStat->setInterval(1000);
    // Sends the cancel again to stopped sessions that still run; named for
    // the tests that wait for it to end.
    m_recancel = new QTimer(this);
    m_recancel->setObjectName(QStringLiteral("tmrRecancel"));
    m_recancel->setInterval(100);
    // An exception must not leave a slot into Qt's event loop, so handlers that can throw, such as
    // TimerSessionTimer through startSession, run inside RunShowingErrors.
    connect(TimerSession, &QTimer::timeout, this, [this] { RunShowingErrors([this] { TimerSessionTimer(); }); });
    connect(TimerStat, &QTimer::timeout, this, [this] { RunShowingErrors([this] { TimerStatTimer(); }); });
    connect(m_recancel, &QTimer::timeout, this, [this] { recancel(); });

    // Settings.
    ui->txtSesCount->setValue(DBTestOption.Session);
    ui->spnTime->setValue(DBTestOption.SpanTime);
    // A blank stored user name means the window's own logon, and a stored password is then not
    // loaded either.
    if (!DBTestOption.UserId.trimmed().isEmpty()) {
        ui->rdoGivenUser->setChecked(true);
        ui->txtUserID->setText(DBTestOption.UserId);
        ui->txtPassword->setText(DBTestOption.Password);
    } else {
        ui->rdoCurrentUser->setChecked(true);
    }
    ui->chkError->setChecked(DBTestOption.Error);
    connect(ui->rdoCurrentUser, &QRadioButton::toggled, this, [this] { rdoUserIDClick(); });

    // The command list: a fixed header row and number column; the last row
    // is always empty for a new command.
    ui->grdCommand->setColCount(2);
    ui->grdCommand->setFixedCols(1);
    ui->grdCommand->setFixedRows(1);
    ui->grdCommand->setRowCount(2);
    ui->grdCommand->setHeader({QStringLiteral("NO"), QStringLiteral("コマンド")});
    ui->grdCommand->setGridMode(geAccess);
    ui->grdCommand->setOptions(goAlwaysShowEditor);
    ui->grdCommand->setEditStyles(1, geEllipsis);
    // Entering the number column switches editing off and hides the editor; entering the command
    // column switches it on again, so the numbers can't be typed over.
    ui->grdCommand->OnSelectCell = [this](TkxStringGrid *, int col, int, bool &) {
        if (col == 0) {
            ui->grdCommand->setOptions(ui->grdCommand->Options() & ~TGridOptions(goEditing));
            ui->grdCommand->HideEditor();
        } else {
            ui->grdCommand->setOptions(ui->grdCommand->Options() | goEditing);
        }
    };
    ui->grdCommand->OnSetEditText = [this](TkxStringGrid *, int, int row, const QString &value) {
        grdCommandSetEditText(row, value);
    };
    ui->grdCommand->OnEditButtonClick = [this](TkxStringGrid *) { RunShowingErrors([this] { grdCommandEditButtonClick(); }); };

    connect(ui->actExec, &QAction::triggered, this, [this] { RunShowingErrors([this] { actExecExecute(); }); });
    connect(ui->actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    connect(ui->btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(ui->btnInsert, &QAction::triggered, this, [this] { btnInsertClick(); });
    connect(ui->btnDelete, &QAction::triggered, this, [this] { btnDeleteClick(); });
    connect(ui->btnClear, &QAction::triggered, this, [this] { btnClearClick(); });
    connect(ui->btnTrace, &QAction::triggered, this, [this] { RunShowingErrors([this] { btnTraceClick(); }); });
    connect(ui->mnuOutputScript, &QAction::triggered, this, [this] { RunShowingErrors([this] { mnuOutputScriptClick(); }); });
    connect(ui->mnuOutputExcel, &QAction::triggered, this, [this] { RunShowingErrors([this] { mnuOutputExcelClick(); }); });

    // The radio buttons were set before their signal was connected, so the logon fields have to be
    // brought in line once by hand.
    rdoUserIDClick();
    ui->pnlExec->hide();
    // Handle 1 is the one between the splitter's first two panes. It is locked while the progress
    // panel is hidden; startRun unlocks it.
    ui->splExec->handle(1)->setEnabled(false);
    renumber();
    FinishOpen(ui->cmbDBName, ui->tolCmd);
    ui->grdCommand->setFocus();
    ui->grdCommand->viewport()->installEventFilter(this);
    fitCommandColumn();
}

// This must happen in the destructor body: the sessions' callbacks hold this window's pointer, and
// stopSessions still uses the timers and the ui, which are destroyed after it.
TfrmDBTest::~TfrmDBTest()
{
    stopAndLeave();
}

QString TfrmDBTest::CaptionText() const
{
    return CaptionOn(ConnectionWindow());
}

QString TfrmDBTest::TaskText() const
{
    return connectionValue(ConnectionWindow(), "User_Name") + QStringLiteral(" @ ") + connectionValue(ConnectionWindow(), "Database");
}

// One close can pass through here twice. The first call stops the sessions, locks the controls and
// refuses; closeOnceEnded later closes the frame again, and that call finds every session done.
// With no session left running the first call already succeeds.
bool TfrmDBTest::CanClose()
{
    // No session may outlive the window or call into it once it is gone: the
    // sessions are asked to stop, and the window closes once the last has
    // ended, from its report; nothing waits for them here.
    stopSessions();
    if (!sessionsEnded()) {
        if (!m_closeWhenEnded) {
            m_closeWhenEnded = true;
            setAllEnabled(false);
        }
        return false;
    }
    // Every session has told its end.
    TestThreads.clear();
    m_ended.clear();
    return true;
}

void TfrmDBTest::DBChange()
{
    TkxAdminForm::DBChange();
    // The window goes with the last connection; its sessions stop now.
    if (Selector()->currentIndex() < 0)
        stopSessions();
}

bool TfrmDBTest::eventFilter(QObject *watched, QEvent *event)
{
    // The command column fills the grid whenever the grid changes width: the
    // window's own resize comes before its layout has sized the grid.
    if (watched == ui->grdCommand->viewport() && event->type() == QEvent::Resize)
        fitCommandColumn();
    // The resize is only observed; the base class still decides whether the event is filtered.
    return TkxAdminForm::eventFilter(watched, event);
}

// The column never gets narrower than 50: a viewport 400 wide gives 400, one 20 wide gives 50.
void TfrmDBTest::fitCommandColumn()
{
    // The number column is the grid's fixed one, drawn beside the viewport.
    ui->grdCommand->setColWidths(1, std::max(50, ui->grdCommand->viewport()->width()));
}

// --- the command list ----------------------------------------------------------

QList<TLoadCommand> TfrmDBTest::commands() const
{
    // Blank rows are skipped but each command keeps its grid row number, so "a" in row 1 and "b"
    // in row 3 with row 2 blank give {1, a} and {3, b}. The text is passed on untrimmed.
    QList<TLoadCommand> list;
    for (int r = 1; r < ui->grdCommand->RowCount(); ++r)
        if (!ui->grdCommand->Cells(1, r).trimmed().isEmpty())
            list.append({r, ui->grdCommand->Cells(1, r)});
    return list;
}

void TfrmDBTest::commitEdit()
{
    // The open editor holds the cell's text as it was shown: it goes into the
    // cell before anything else changes the cells.
    ui->grdCommand->HideEditor();
}

// The empty last row gets no number: with a RowCount of 4, rows 1 and 2 are numbered and row 3 is
// left blank. Changes to the list end here, so the actions are refreshed along with the numbers.
void TfrmDBTest::renumber()
{
    const int last = ui->grdCommand->RowCount() - 1;
    for (int r = 1; r < last; ++r)
        ui->grdCommand->setCells(0, r, QString::number(r));
    ui->grdCommand->setCells(0, last, QString());
    actExecUpdate();
}

// Text in the last row uses up the empty one, so another is appended. With a RowCount of 2, typing
// in row 1 raises it to 3; further typing in row 1 adds nothing, as it is no longer last.
void TfrmDBTest::grdCommandSetEditText(int row, const QString &value)
{
    if (row == ui->grdCommand->RowCount() - 1 && !value.isEmpty()) {
        ui->grdCommand->setRowCount(ui->grdCommand->RowCount() + 1);
        ui->grdCommand->setRows(ui->grdCommand->RowCount() - 1, {QString(), QString()});
        ui->grdCommand->setObjects(1, ui->grdCommand->RowCount() - 1, QVariant());
    }
    renumber();
}

void TfrmDBTest::grdCommandEditButtonClick()
{
    const int row = ui->grdCommand->Row();
    commitEdit();
    ui->tolCmd->setFocus();
    QString text = ui->grdCommand->Cells(1, row);
    bool isNull = false;
    if (TfrmMemo::ShowWindow(text, isNull, false, false) == IDOK && text != ui->grdCommand->Cells(1, row)) {
        ui->grdCommand->setCells(1, row, text);
        // Takes the same path as typing, so text entered for the last row through the memo window
        // also gets an empty row below it.
        grdCommandSetEditText(row, text);
    }
}

void TfrmDBTest::btnInsertClick()
{
    commitEdit();
    ui->grdCommand->setFocus();
    // Row 0 is the header, so an insertion is never placed above row 1.
    ui->grdCommand->InsertRow(std::max(1, ui->grdCommand->Row()));
    renumber();
}

void TfrmDBTest::btnDeleteClick()
{
    commitEdit();
    const int last = ui->grdCommand->RowCount() - 1;
    if (ui->grdCommand->Row() != last) {
        ui->grdCommand->setFocus();
        ui->grdCommand->DeleteRow(ui->grdCommand->Row());
    }
    // The last row is emptied rather than deleted, which keeps at least one row below the header.
    // The row is read again because a deletion just above the last row leaves the selection on the
    // last one.
    if (ui->grdCommand->Row() == ui->grdCommand->RowCount() - 1)
        ui->grdCommand->setRows(ui->grdCommand->Row(), {QString(), QString()});
    renumber();
}

void TfrmDBTest::btnClearClick()
{
    // The edit is committed before the question, so answering No keeps what was typed.
    commitEdit();
    if (AppMessageBox(QStringLiteral("コマンドをすべて削除します。よろしいですか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    ui->grdCommand->Clear();
    ui->grdCommand->setCells(0, 1, QString());
    renumber();
}

void TfrmDBTest::btnTraceClick()
{
    commitEdit();
    TkxFileRequest request;
    request.mode = TkxFileRequest::Open;
    request.filter = QStringLiteral("SQLファイル(*.sql)|*.sql|トレースファイル(*.TRC)|*.TRC|すべてのファイル(*.*)|*.*");
    request.overwritePrompt = false;
    if (!PromptForFile(request))
        return;
    // The suffix is compared in upper case, so "a.trc" is read as a trace; every other suffix, or
    // none, is read as a script in the configured encoding.
    const QStringList found = QFileInfo(request.fileName).suffix().toUpper() == QLatin1String("TRC")
                                  ? LoadTraceFile(request.fileName)
                                  : LoadScriptFile(request.fileName, GetOptionEncoding());
    // Commands go in at the current row and push the existing ones down, in file order. Three
    // commands inserted at row 2 fill rows 2 to 4 and leave row 5 selected. On the empty last row
    // they land above it, so it stays last.
    int row = std::max(1, ui->grdCommand->Row());
    for (const QString &command : found) {
        ui->grdCommand->InsertRow(row);
        ui->grdCommand->setCells(1, row, command);
        ++row;
    }
    ui->grdCommand->setRow(row);
    renumber();
}

void TfrmDBTest::mnuOutputScriptClick()
{
    commitEdit();
    TkxFileRequest request;
    request.mode = TkxFileRequest::Save;
    request.fileName = GetUniqueFileName(AppOption.ExcelDir + QStringLiteral("DBTEST.sql"));
    request.filter = QStringLiteral("SQLファイル(*.sql)|*.sql|すべてのファイル(*.*)|*.*");
    request.overwritePrompt = true;
    if (!PromptForFile(request))
        return;
    QStringList texts;
    for (int r = 1; r < ui->grdCommand->RowCount(); ++r)
        texts << ui->grdCommand->Cells(1, r);
    // The callback runs after this method may have returned, so it captures its own copy of the
    // path. Its success message comes only once CheckScriptFileSaved has returned.
    const QString path = request.fileName;
    SaveFileInBackground(this, ScriptFile(path, texts, GetOptionEncoding()), [path](const TkxFileSaved &saved) {
        CheckScriptFileSaved(path, saved);
        AppMessageBox(QStringLiteral("スクリプトに出力しました。"), MB_ICONINFORMATION);
    });
}

// --- the window's state --------------------------------------------------------

void TfrmDBTest::actExecUpdate()
{
    const bool any = !commands().isEmpty();
    // Running() stays false until startRun, so m_checking is what blocks a second start while the
    // slot query is under way.
    ui->actExec->setEnabled(any && !Running() && !m_checking);
    ui->mnuOutputScript->setEnabled(any);
    ui->mnuOutputExcel->setEnabled(m_runEnded);
    ui->btnCancel->setEnabled(Running());
}

void TfrmDBTest::rdoUserIDClick()
{
    const bool given = ui->rdoGivenUser->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(ui->txtUserID), static_cast<QWidget *>(ui->txtPassword),
                       static_cast<QWidget *>(ui->lblUserID), static_cast<QWidget *>(ui->lblPassword)})
        w->setEnabled(given);
    // Clearing the fields also clears the stored logon at the next execution, so the window then
    // opens with the current user selected.
    if (!given) {
        ui->txtUserID->clear();
        ui->txtPassword->clear();
    }
}

void TfrmDBTest::setAllEnabled(bool enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(ui->tolCmd), static_cast<QWidget *>(ui->cmbDBName),
                       static_cast<QWidget *>(ui->pnlSetting), static_cast<QWidget *>(ui->pnlCommand)})
        w->setEnabled(enabled);
    if (enabled)
        rdoUserIDClick();
    // This reads Running(), so callers must update m_progress or m_started before calling here.
    actExecUpdate();
}

// --- the run -------------------------------------------------------------------

void TfrmDBTest::actExecExecute()
{
    // A window that is waiting to close starts no further run, since new sessions would hold the
    // close up again.
    if (Running() || m_checking || m_closeWhenEnded)
        return;
    commitEdit();
    // The settings go back to the option record whatever follows; the store
    // never writes the password.
    DBTestOption.UserId = ui->txtUserID->text();
    DBTestOption.Password = ui->txtPassword->text();
    DBTestOption.Session = ui->txtSesCount->value();
    DBTestOption.SpanTime = ui->spnTime->value();
    DBTestOption.Error = ui->chkError->isChecked();
    if (ui->txtSesCount->value() < 1) {
        AppMessageBox(QStringLiteral("接続数は0以上の整数で入力してください。"), MB_ICONEXCLAMATION);
        ui->pagDBTest->setCurrentWidget(ui->tabSetting);
        ui->txtSesCount->setFocus();
        Abort();
    }
    TkxSession *session = Session();
    if (!session || !session->Connection())
        Abort();
    m_checking = true;
    actExecUpdate();
    session->Connection()->sendAsync(FreeSlotsSql(), {}, this, [this](const TkxAsyncResult &r) {
        // Reset before rethrow, so that a failed query does not leave the execute action disabled
        // for good.
        m_checking = false;
        actExecUpdate();
        RunShowingErrors([&] {
            r.rethrow();
            // An empty result counts as no free slot. The wanted number is read again here because
            // the controls stay usable during the query: 20 wanted with 15 free is refused, 15
            // wanted with 15 free runs.
            const int free = r.rows.isEmpty() ? 0 : r.rows.first().value(0).toInt();
            if (ui->txtSesCount->value() > free) {
                AppMessageBox(TooManySessionsText(free), MB_ICONEXCLAMATION);
                return;
            }
            startRun();
        });
    });
}

void TfrmDBTest::startRun()
{
    TkxSession *session = Session();
    // Checked again because the reply arrives later: the connection may have gone, or the window
    // may have begun to close.
    if (!session || !session->Connection() || m_closeWhenEnded)
        return;
    m_points.clear();
    if (m_chart)
        m_chart->Clear();
    // Callbacks carry the number of the run they were created in, so from here on the reports of
    // older sessions no longer match.
    ++m_run;
    // Sessions of a cancelled run may still be ending, so they are set aside instead of destroyed;
    // those already done are dropped right after.
    for (auto &s : TestThreads)
        m_ended.push_back(std::move(s));
    TestThreads.clear();
    std::erase_if(m_ended, [](const auto &s) { return s->IsDone(); });
    m_progress = TRunProgress();
    m_progress.SessionCount = ui->txtSesCount->value();
    m_progress.IntervalText = QString::number(ui->spnTime->value());
    StartTick = NowTick = 0;
    // Never reset: from the first run on, Running() depends on TestFinished alone.
    m_started = true;
    m_ignoreErrors = ui->chkError->isChecked();
    // A new object for each run keeps a late failure in an old session from claiming this run's
    // error text.
    FirstErrorText = std::make_shared<TFirstError>();
    // A snapshot, so sessions created seconds apart all receive the same list.
    m_commands = std::make_shared<const QList<TLoadCommand>>(commands());
    m_sessionParams = SessionParams(session->Connection()->Params(), ui->rdoGivenUser->isChecked(), ui->txtUserID->text(),
                                    ui->txtPassword->text());
    ui->pnlExec->show();
    ui->splExec->handle(1)->setEnabled(true);
    showStatus();
    setAllEnabled(false);
    addPoint(0, 0);
    // An interval of 5 seconds becomes 5000 ms, and the first session also waits that long. Zero
    // becomes 1 ms: still one session per tick, but practically together.
    TimerSession->setInterval(ui->spnTime->value() > 0 ? ui->spnTime->value() * 1000 : 1);
    TimerSession->start();
}

void TfrmDBTest::TimerSessionTimer()
{
    if (!Running())
        return;
    if (int(TestThreads.size()) < m_progress.SessionCount) {
        startSession();
        // With an interval, measuring starts at the first session; without one, when the last has
        // been created. For 3 sessions at 2 seconds the sessions start 2, 4 and 6 seconds into the
        // run and the measured time counts from the first of them.
        if (TimerSession->interval() > 1 && TestThreads.size() == 1)
            startMeasuring();
    }
    if (int(TestThreads.size()) >= m_progress.SessionCount) {
        if (!m_progress.Measuring)
            startMeasuring();
        TimerSession->stop();
    }
}

void TfrmDBTest::startSession()
{
    // Copied so that the callbacks keep this run's number after m_run has moved on.
    const quint64 run = m_run;
    const auto create = [&] {
        return std::make_unique<TkxLoadSession>(
            m_sessionParams, *m_commands, FirstErrorText, [this, run] { sessionError(run); },
            [this, run](const TSessionEnd &end) { sessionDone(run, end); });
    };
    auto session = create();
    if (!session->Start()) {
        session = create(); // one retry
        if (!session->Start()) {
            // Sessions already started are stopped and the controls released before the exception
            // reaches the user.
            btnCancelClick();
            throw Exception(QStringLiteral("セッションのスレッドを作成できません。"));
        }
    }
    // Added only after a successful start, so the size of TestThreads is the number of sessions
    // really started.
    TestThreads.push_back(std::move(session));
}

void TfrmDBTest::startMeasuring()
{
    StartTick = NowTick = Clock();
    m_progress.Measuring = true;
    if (!TimerStat->isActive())
        TimerStat->start();
    showStatus();
}

void TfrmDBTest::sessionError(quint64 run)
{
    // The first error ends the run through btnCancelClick, so Running() is false for those that
    // follow and a single message appears.
    if (run != m_run || m_ignoreErrors || !Running())
        return;
    const QString text = FirstErrorText->Text();
    // The sessions stop first; the message may wait for the user.
    btnCancelClick();
    AppMessageBox(text, MB_OK);
}

void TfrmDBTest::sessionDone(quint64 run, const TSessionEnd &end)
{
    // Tested before the run number, because sessions of earlier runs hold up the close as well.
    if (m_closeWhenEnded) {
        closeOnceEnded();
        return;
    }
    if (run != m_run)
        return;
    CountSessionEnd(m_progress, end);
    // The last session's end is shown at once, not at the next sample.
    if (Running() && m_progress.Measuring && m_progress.DoneCount >= m_progress.SessionCount)
        TimerStatTimer();
    // A run stopped at its first error: the sessions that end after the
    // stop (the one whose command failed among them) still count in its
    // summary.
    else if (!Running())
        showStatus();
}

void TfrmDBTest::TimerStatTimer()
{
    if (!Running())
        return;
    NowTick = Clock();
    // Integer division gives whole seconds, so 3400 ms is plotted at 3. The extra sample taken
    // when the last session ends can thus share its x with the one before.
    addPoint(double((NowTick - StartTick) / 1000), m_progress.DoneCount);
    showStatus();
    if (m_progress.DoneCount >= m_progress.SessionCount) {
        TimerStat->stop();
        m_progress.TestFinished = true;
        m_runEnded = true;
        setAllEnabled(true);
        // Shown a second time because TestFinished has changed since; Running() is now false, so
        // the elapsed time stays frozen at this sample.
        showStatus();
    }
}

void TfrmDBTest::btnCancelClick()
{
    if (!Running())
        return;
    // The timers stop first, so no new session starts while the others are being stopped. The
    // sessions stay in TestThreads, as stopping does not mean they have ended.
    TimerSession->stop();
    TimerStat->stop();
    for (auto &s : TestThreads)
        s->Stop();
    m_recancel->start();
    m_progress.TestFinished = true;
    m_progress.Canceled = true;
    m_runEnded = true;
    setAllEnabled(true);
    showStatus();
}

// A PostgreSQL cancel request that arrives between two statements has no effect, so one request
// may not be enough. The timer repeats it until no stopped session is left running, then switches
// itself off.
void TfrmDBTest::recancel()
{
    // Only stopped sessions: a run started meanwhile keeps its own.
    bool running = false;
    for (auto *list : {&TestThreads, &m_ended})
        for (auto &s : *list)
            if (s->Stopped() && !s->IsDone()) {
                s->CancelAgain();
                running = true;
            }
    if (!running)
        m_recancel->stop();
}

// Unlike btnCancelClick this also reaches sessions of earlier runs and works when no run is in
// progress.
void TfrmDBTest::stopSessions()
{
    TimerSession->stop();
    TimerStat->stop();
    for (auto *list : {&TestThreads, &m_ended})
        for (auto &s : *list)
            s->Stop();
    if (!sessionsEnded())
        m_recancel->start();
    if (Running()) {
        m_progress.TestFinished = true;
        m_progress.Canceled = true;
        m_runEnded = true;
        showStatus();
    }
}

// Empty lists count as ended, so a window that never ran a test closes at once.
bool TfrmDBTest::sessionsEnded() const
{
    for (const auto *list : {&TestThreads, &m_ended})
        for (const auto &s : *list)
            if (!s->IsDone())
                return false;
    return true;
}

void TfrmDBTest::closeOnceEnded()
{
    if (m_closePosted || !sessionsEnded())
        return;
    m_closePosted = true;
    // Queued because this is reached from a session's own callback: closing directly would let
    // CanClose destroy that session while its call is still on the stack. m_closePosted keeps a
    // second close from being queued meanwhile.
    QMetaObject::invokeMethod(this, [this] {
        m_closePosted = false;
        FrameWidget()->close();
    }, Qt::QueuedConnection);
}

void TfrmDBTest::stopAndLeave()
{
    stopSessions();
    // A session destroyed while it runs is cancelled and left to end by
    // itself (its cancel sent again until it has); nothing waits for it.
    TestThreads.clear();
    m_ended.clear();
}

void TfrmDBTest::showStatus()
{
    // The clock is read only during a measured run. Before measuring the elapsed time is 0, and
    // after the end it keeps the last reading: 5000 at the start and 12500 at the end stay 7500
    // ms.
    if (Running() && m_progress.Measuring)
        NowTick = Clock();
    m_progress.ElapsedMs = m_progress.Measuring ? NowTick - StartTick : 0;
    ui->pgsProc->setValue(ProgressPercent(m_progress));
    ui->txtLog->setPlainText(ProgressLog(m_progress));
}

void TfrmDBTest::addPoint(double x, double y)
{
    // Kept apart from the chart, so the workbook export has its data even without the chart
    // module.
    m_points.append(QPointF(x, y));
    if (m_chart)
        m_chart->AddPoint(x, y, m_progress.SessionCount);
}

// --- the workbook --------------------------------------------------------------

QString TfrmDBTest::WriteWorkbook(const QString &fileName) const
{
    TkxWorkbook book;
    TkxWorksheet *sheet = book.ActiveSheet();
    sheet->SetColumnWidth(4, 100);
    sheet->StreamRow(1, {TkxXlValue::Str(QStringLiteral("時間")), TkxXlValue::Str(QStringLiteral("処理数"))});
    // Row 1 holds the headings. The points (0, 0), (1, 0) and (2, 3) fill rows 2 to 4.
    int row = 2;
    for (const QPointF &p : m_points)
        sheet->StreamRow(row++, {TkxXlValue::Num(p.x()), TkxXlValue::Num(p.y())});
    return book.SaveAs(fileName);
}

void TfrmDBTest::mnuOutputExcelClick()
{
    QString ext = AppOption.ExcelExt;
    // A configured ".xls" in either case is offered as "DBTEST.xlsx"; other extensions are kept.
    if (ext.compare(QStringLiteral(".xls"), Qt::CaseInsensitive) == 0)
        ext = QStringLiteral(".xlsx");
    const QString fileName = PromptForWorkbookFile(QStringLiteral("DBTEST") + ext);
    if (fileName.isEmpty())
        return;
    const QString written = WriteWorkbook(fileName);
    AppMessageBox(QStringLiteral("ファイルに出力しました。"), MB_ICONINFORMATION);
    // The folder comes from the name actually written and needs its trailing slash, because
    // mnuOutputScriptClick appends the file name to it directly.
    AppOption.ExcelDir = QFileInfo(written).absolutePath() + QLatin1Char('/');
    if (MainWindow())
        MainWindow()->SetDefMessage();
}
