/*
 * Steps a function on the server through the pldbg functions, on a connection of its own, while
 * the execution window FOwner holds the call being debugged. The constructor connects and
 * attaches, and the window shows itself once the first stop has been read. From then on a command
 * goes out through send, and its answer leads to ShowPosition, which reads stack, source and
 * variables in turn. Everything is asynchronous, so m_busy, m_attached, m_released and m_ended
 * decide what may still start and what a late answer may do. The window goes by EndRun when the
 * run is over, or by Detach, which gives up the connection first.
 */
#include "sqlwindow/frmdebug.h"
#include "ui_frmdebug.h"

#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxstringgrid.h"
#include "core/exceptiondisplay.h"
#include "core/settingskeys.h"
#include "core/startup.h"
#include "core/windowlayout.h"
#include "core/messagedialogs.h"
#include "platform/db/kxasyncconnect.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdberror.h"
#include "sqlwindow/debugrun.h"
#include "sqlwindow/frmexecproc.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QMouseEvent>

namespace {

// ReadStack takes these columns by position, so their order must stay as it is.
const char *const StackSql = "select p.func, p.targetName, p.linenumber, p.args from pldbg_get_stack(:sessionid) p";
const char *const SourceSql = "select pldbg_get_source(:sessionid, :oid) as src";
const char *const VariablesSql =
    "SELECT name, varClass, value, pg_catalog.format_type(dtype, NULL) as dtype, isconst"
    "  FROM pldbg_get_variables(:sessionid) ORDER BY varClass";

// The flag may arrive as a real boolean or as text, and both forms are accepted. A null or any
// other text counts as false.
bool isTrue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString();
    return text == QLatin1String("t") || text == QLatin1String("true");
}

// The window's own session went (killed, the network cut): the execution
// window tells it when the run ends.
bool sessionLost(const TkxAsyncResult &r)
{
    // The stored exception is thrown again to get its type back. Any other exception, or none,
    // means the session is not known to be lost.
    try {
        r.rethrow();
    } catch (const EkxDBError &e) {
        return e.isConnectionLost();
    } catch (...) {
    }
    return false;
}

QString errorText(const TkxAsyncResult &r)
{
    try {
        r.rethrow();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The server numbers a source's lines by its line feeds: a CR before one is
// part of the break, and a CR alone breaks no line, so it shows as a blank
// and the rows stay the lines that the positions count.
QString rowsAsNumbered(QString source)
{
    // The pairs go first; otherwise the CR of each pair would turn into a blank at the end of its
    // row. "a\r\nb\rc" becomes the two rows "a" and "b c".
    source.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    source.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return source;
}

} // namespace

TfrmDebug::TfrmDebug(TfrmExecProc *execWindow, const TkxConnectionParams &params, int backendId)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), ui(std::make_unique<Ui::TfrmDebug>()),
      FOwner(execWindow)
{
    ui->setupUi(this);
    // Closing frees the window, so a callback that may run later must check that it still exists,
    // as EndRun does.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->txtSource->SetReadOnly(true);
    ui->txtSource->Imagebar()->SetVisible(true); // the current line and the breakpoints
    ui->txtSource->Leftbar()->SetVisible(false);
    ui->txtLog->SetReadOnly(true);
    // Mouse clicks reach the viewport, not the memo itself, so the margin clicks are caught there
    // by eventFilter.
    ui->txtSource->viewport()->installEventFilter(this);
    // Name, type and value; only the value is typed into.
    ui->grdVariable->setColCount(3);
    ui->grdVariable->setFixedCols(0);
    ui->grdVariable->setRowCount(1);
    ui->grdVariable->setHeader({QStringLiteral("変数名"), QStringLiteral("型"), QStringLiteral("値")});
    ui->grdVariable->setColWidths(0, 80);
    ui->grdVariable->setColWidths(1, 100);
    ui->grdVariable->horizontalHeader()->setStretchLastSection(true);
    ui->grdVariable->verticalHeader()->setDefaultSectionSize(18);
    // Editing is switched on and off as the selection moves, which keeps the name and type columns
    // read-only.
    ui->grdVariable->OnSelectCell = [this](TkxStringGrid *, int col, int, bool &) {
        ui->grdVariable->setOptions(col == 2 ? ui->grdVariable->Options() | goEditing
                                         : ui->grdVariable->Options() & ~TGridOptions(goEditing));
    };

    const TkxImageList &images = *TkxImageList::Main();
    setWindowIcon(images.Icon(43));
    PaintPersonalColor(ui->pnlPersonalColor, execWindow->PersonalColor());
    const struct
    {
        QAction *action;
        int image;
        std::function<void()> run;
    } actions[] = {
        {ui->actExec, 28, [this] { ContinueProgram(1); }},
        {ui->actNextLine, 83, [this] { ContinueProgram(2); }},
        {ui->actAnyCall, 84, [this] { ContinueProgram(3); }},
        {ui->actAnyReturn, 85, [this] { ContinueProgram(4); }},
        {ui->actAbort, 42, [this] { actAbortExecute(); }},
        {ui->actSetBreakPoint, 39, [this] { actSetBreakPointExecute(); }},
        {ui->actDeleteBreakPoint, 40, [this] { actDeleteBreakPointExecute(); }},
        {ui->actDeleteBreakPointAll, 117, [this] { actDeleteBreakPointAllExecute(); }},
    };
    for (const auto &a : actions) {
        a.action->setIcon(images.Icon(a.image));
        connect(a.action, &QAction::triggered, this, ShowingErrors(a.run));
    }
    ui->grdVariable->OnSetEditText = [this](TkxStringGrid *, int col, int row, const QString &) {
        grdVariableSetEditText(col, row);
    };
    LoadWindowSize();

    // The connection is a child of the window and dies with it, unless Detach takes it away first.
    m_connection = new TkxConnection(this);
    m_connection->Params() = params;
    m_backendId = backendId;
    updateActions();
    AttachToTarget(backendId);
}

TfrmDebug::~TfrmDebug() = default;

QString TfrmDebug::breakKey(qint64 oid, int line)
{
    return QStringLiteral("%1:%2").arg(oid).arg(line);
}

// Runs one statement and hands its answer to done. The window counts as busy from here until the
// answer, which disables the stepping commands; after Detach the answer is dropped and done is not
// called.
void TfrmDebug::send(const QString &sql, const QVariantList &values, TDone done)
{
    if (!m_connection) // handed off at the window's end
        return;
    m_busy = true;
    updateActions();
    m_connection->sendAsync(sql, values, this, [this, done](const TkxAsyncResult &r) {
        if (m_detached)
            return;
        // Cleared before done runs, so that done can send the next statement of a chain, which
        // sets it again.
        m_busy = false;
        updateActions();
        done(r);
    });
}

void TfrmDebug::updateActions()
{
    // Stepping needs an idle, attached session. Abort stays enabled while a statement waits,
    // because it is the way out when the target runs on without reaching a stop.
    const bool stepping = !m_busy && m_attached && !m_ended && !m_released;
    for (QAction *a : {ui->actExec, ui->actNextLine, ui->actAnyCall, ui->actAnyReturn, ui->actSetBreakPoint,
                       ui->actDeleteBreakPoint, ui->actDeleteBreakPointAll})
        a->setEnabled(stepping);
    ui->actAbort->setEnabled(m_attached && !m_ended);
}

void TfrmDebug::AttachToTarget(int backendId)
{
    // The connect holds nothing: the execution window shows the wait and
    // takes Escape (StopAttaching).
    m_connecting = true;
    // Set by hand, since the connect does not go through send.
    m_busy = true;
    KxOpenAsync(*m_connection, this, [this, backendId](std::exception_ptr error) {
        m_connecting = false;
        m_busy = false;
        if (error) {
            attachFailed();
            return;
        }
        attachOpened(backendId);
    });
}

void TfrmDebug::StopAttaching()
{
    // Once the first position is shown, or the run has ended, there is no attach left to stop; a
    // second call does nothing either.
    if (m_attached || m_ended || m_stopping)
        return;
    m_stopping = true;
    // The connect, or the window's statement, ends as cancelled and the
    // attach fails without a word.
    if (m_connecting)
        m_connection->Cancel();
    else
        m_connection->Cancel(this);
}

// Attaches in three steps, each started by the answer to the one before: the timeout, the attach
// itself, the first position. Every step checks m_ended first, as the run can end between them.
void TfrmDebug::attachOpened(int backendId)
{
    if (m_ended)
        return;
    // The statements after it wait for the target as long as it takes.
    send(QStringLiteral("SET statement_timeout TO 86400000"), {}, [this, backendId](const TkxAsyncResult &set) {
        if (m_ended)
            return;
        // The stop is tested beside the error because it may come when the statement has already
        // succeeded; the attach must fail then too.
        if (set.error || m_stopping) {
            attachFailed();
            return;
        }
        send(QStringLiteral("SELECT pldbg_attach_to_port(:backendid)"), {backendId}, [this](const TkxAsyncResult &r) {
            if (m_ended)
                return;
            if (r.error || r.rows.isEmpty() || m_stopping) {
                attachFailed();
                return;
            }
            // Every later pldbg statement is sent with this session number.
            FSessionID = r.rows.first().value(0).toLongLong();
            // m_attached is set after the first position has been read, so the commands stay
            // disabled and the window hidden until there is something to show.
            ShowPosition([this] {
                m_attached = true;
                updateActions();
                // A window of its own, over the main window and off its menu
                // bar (the system would put it at the screen's corner).
                SetFormPosition(this, -1, -1);
                show();
                raise();
                activateWindow();
                caretToLine();
                emit PositionShown();
            });
        });
    });
}

void TfrmDebug::attachFailed()
{
    if (m_ended)
        return;
    if (!m_stopping)
        AppMessageBox(TtrdExec::ConnectFailedText(), MB_OK | MB_ICONWARNING);
    // The execution window is told after a stop by the user as well; just the message is left out
    // then.
    if (FOwner)
        FOwner->DebugAttachFailed();
}

// Keeps the first row of the stack, the place where the target stands now. On an error or an empty
// stack the target is released and then is not called, so the chain ends here.
void TfrmDebug::ReadStack(std::function<void()> then)
{
    send(QString::fromLatin1(StackSql), {FSessionID}, [this, then](const TkxAsyncResult &r) {
        if (r.error || r.rows.isEmpty()) {
            releaseTarget(r, false);
            return;
        }
        const QVariantList &top = r.rows.first();
        FStackInfo.Oid = top.value(0).toLongLong();
        FStackInfo.TargetName = top.value(1).toString();
        FStackInfo.Line = top.value(2).toInt();
        FStackInfo.Args = top.value(3).toString();
        then();
    });
}

// Brings the window to the target's present stop. FStackInfo holds the newest stop, FCurrentOid
// the function whose text is in the editor; they differ until the new source has arrived. Without
// a then, ShowVariables emits PositionShown at the end; a caller that passes one has to emit it
// itself.
void TfrmDebug::ShowPosition(std::function<void()> then)
{
    ReadStack([this, then] {
        const auto rest = [this, then] {
            FCurrentOid = FStackInfo.Oid;
            showMarks();
            ui->txtLog->Lines()->SetText(QStringList{QStringLiteral("<プログラム実行情報>"),
                                                 QStringLiteral("Name : ") + FStackInfo.TargetName,
                                                 QStringLiteral("Line : %1").arg(FStackInfo.Line),
                                                 QStringLiteral("Args : ") + FStackInfo.Args}
                                         .join(QLatin1Char('\n')));
            ShowVariables(then);
        };
        // A step within the same function keeps the text, which saves reading the source again at
        // each stop.
        if (FCurrentOid == FStackInfo.Oid) {
            rest();
            return;
        }
        send(QString::fromLatin1(SourceSql), {FSessionID, FStackInfo.Oid}, [this, rest](const TkxAsyncResult &s) {
            if (s.error) {
                releaseTarget(s, false);
                return;
            }
            ui->txtSource->Lines()->SetText(s.rows.isEmpty() ? QString() : rowsAsNumbered(s.rows.first().value(0).toString()));
            rest();
        });
    });
}

void TfrmDebug::showMarks()
{
    const int count = ui->txtSource->ListCount();
    for (int i = 0; i < count; ++i) {
        ui->txtSource->DeleteRowMark(i, rm1);
        ui->txtSource->DeleteRowMark(i, rm2);
        if (FBreak.contains(breakKey(FStackInfo.Oid, i + 1)))
            ui->txtSource->PutRowMark(i, rm2);
    }
    // A line outside the text, such as 0, gets no mark.
    if (FStackInfo.Line > 0 && FStackInfo.Line <= count)
        ui->txtSource->PutRowMark(FStackInfo.Line - 1, rm1);
    ui->txtSource->viewport()->update();
}

void TfrmDebug::caretToLine()
{
    ui->txtSource->setFocus();
    if (FStackInfo.Line > 0)
        ui->txtSource->SetRowCol(FStackInfo.Line - 1, 0);
}

void TfrmDebug::ShowVariables(std::function<void()> then)
{
    send(QString::fromLatin1(VariablesSql), {FSessionID}, [this, then](const TkxAsyncResult &r) {
        // Filling the grid must not pass for typing: grdVariableSetEditText returns at once while
        // this is set, so no value is sent back to the server.
        m_filling = true;
        ui->grdVariable->HideEditor();
        // Cutting back to the header row first leaves no old variables on show if the query
        // failed.
        ui->grdVariable->setRowCount(1);
        if (!r.error) {
            ui->grdVariable->setRowCount(1 + int(r.rows.size()));
            for (int i = 0; i < r.rows.size(); ++i) {
                const QVariantList &row = r.rows[i];
                // The query gives name, class, value, type and constant flag, so the three grid
                // columns take fields 0, 3 and 2.
                ui->grdVariable->setRows(1 + i, {row.value(0).toString(), row.value(3).toString(),
                                             row.value(2).toString()});
                // A constant keeps the server's value.
                ui->grdVariable->setObjects(2, 1 + i, isTrue(row.value(4)));
            }
        }
        m_filling = false;
        if (r.error) {
            releaseTarget(r, false);
            return;
        }
        if (then)
            then();
        else
            emit PositionShown();
    });
}

// Sends a typed value to the target. Whatever is not accepted is replaced by reading the variables
// again, so the grid goes back to what the server holds, with the focus on the same row.
void TfrmDebug::grdVariableSetEditText(int col, int row)
{
    if (m_filling || col != 2 || row < 1 || m_ended)
        return;
    const auto reload = [this, row] {
        ShowVariables([this, row] {
            ui->grdVariable->setFocus();
            ui->grdVariable->FocusCell(2, row);
            emit PositionShown();
        });
    };
    // A constant is not sent at all; the reload drops the typed text.
    if (ui->grdVariable->Objects(2, row).toBool() || m_busy) {
        reload();
        return;
    }
    send(QStringLiteral("SELECT pldbg_deposit_value(:sessionid, :varname, :linenumber, :value)"),
         {FSessionID, ui->grdVariable->Cells(0, row), -1, ui->grdVariable->Cells(2, row)},
         [this, reload](const TkxAsyncResult &r) {
             // An error is shown, while an answer other than true just restores the old value. On
             // success the typed text stays and nothing is read again.
             if (r.error) {
                 AppMessageBox(errorText(r), MB_OK | MB_ICONWARNING);
                 reload();
             } else if (r.rows.isEmpty() || !isTrue(r.rows.first().value(0))) {
                 reload();
             } else {
                 emit PositionShown();
             }
         });
}

// Gives the target up after a failure by closing the debugger's session. It acts once, and not
// after the run has ended; the window itself stays until EndRun or Detach. With silent set the
// error is not shown.
void TfrmDebug::releaseTarget(const TkxAsyncResult &r, bool silent)
{
    if (m_ended || m_released)
        return;
    m_released = true;
    updateActions();
    // A lost session is passed to the execution window and not reported here, so that the user
    // does not hear of it twice.
    if (r.error && sessionLost(r)) {
        if (FOwner)
            FOwner->DebuggerSessionLost();
        silent = true;
    }
    if (!silent && r.error)
        ShowApplicationException(Exception(errorText(r)));
    // Without its debugger the target runs on to its end.
    m_connection->Close();
}

// Lets the target go on and shows where it stops next: 2 steps over, 3 steps into, any other value
// continues. 4 sends the same statement as 1 but stays at the first stop it reaches, where 1 may
// pass on.
void TfrmDebug::ContinueProgram(int breakFlag)
{
    // An abort sets wExecStatus to esError, so this check also keeps a confirmed abort from being
    // followed by another step.
    if (m_released || !FOwner || FOwner->wExecStatus != esRunning || m_busy || !m_attached)
        return;
    // The target is leaving this line, so its mark goes while it runs; ShowPosition sets the next
    // one.
    if (FStackInfo.Line > 0 && FStackInfo.Line <= ui->txtSource->ListCount()) {
        ui->txtSource->DeleteRowMark(FStackInfo.Line - 1, rm1);
        ui->txtSource->viewport()->update();
    }
    const char *sql = breakFlag == 2   ? "SELECT p.linenumber FROM pldbg_step_over(:sessionid) p"
                      : breakFlag == 3 ? "SELECT p.linenumber FROM pldbg_step_into(:sessionid) p"
                                       : "SELECT p.linenumber FROM pldbg_continue(:sessionid) p";
    send(QString::fromLatin1(sql), {FSessionID}, [this, breakFlag](const TkxAsyncResult &r) {
        // A target that has gone ends the run through the thread; nothing to show here.
        if (r.error) {
            // These two messages mean that the target has gone, which is how a run normally ends
            // under the debugger, so they are passed as silent.
            const QString text = errorText(r);
            releaseTarget(r, text.contains(QLatin1String("select() failed waiting for target"))
                                 || text.contains(QLatin1String("debugger connection terminated")));
            return;
        }
        // The abort was asked for while this statement waited. The target has now stopped and can
        // take it, so no position is read.
        if (m_abortPending) {
            send(QStringLiteral("SELECT pldbg_abort_target(:sessionid)"), {FSessionID}, [](const TkxAsyncResult &) {});
            return;
        }
        // Kept because ShowPosition overwrites FCurrentOid, and the test below needs the function
        // the step started from.
        const qint64 before = FCurrentOid;
        ShowPosition([this, breakFlag, before] {
            caretToLine();
            // A continue passes on through stops in other functions without a
            // breakpoint on their line (a new turn of the event loop, no recursion).
            if (breakFlag == 1 && FCurrentOid != before && !FBreak.contains(breakKey(FCurrentOid, FStackInfo.Line)))
                ContinueProgram(1);
            else
                emit PositionShown();
        });
    });
}

void TfrmDebug::actAbortExecute()
{
    if (m_ended || !FOwner)
        return;
    // The message box lets other events run, so the state is checked again after it: the run may
    // have ended while the question was open.
    if (AppMessageBox(QStringLiteral("デバッグを終了しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    if (m_ended || !FOwner)
        return;
    // Set before anything is sent, so that ContinueProgram starts no further step.
    FOwner->wExecStatus = esError;
    updateActions();
    // While the target runs to its next stop the debugger's statement waits:
    // the call is cancelled, and should the target stop first it is aborted
    // there. A target let go runs freely and hears the cancel.
    if (m_busy || m_released) {
        m_abortPending = true;
        FOwner->CancelDebugCall();
        return;
    }
    // The target is standing at a stop and can take the abort at once. The answer is ignored; the
    // end of the run closes the window.
    send(QStringLiteral("SELECT pldbg_abort_target(:sessionid)"), {FSessionID}, [](const TkxAsyncResult &) {});
}

// Sets or drops one breakpoint in the shown function. FBreak changes after the server has agreed,
// so the marks drawn from it match what the server has accepted; then learns of success or
// failure.
void TfrmDebug::setBreakpoint(bool set, int line, std::function<void(bool ok)> then)
{
    const QString sql = set ? QStringLiteral("SELECT pldbg_set_breakpoint(:sessionid, :oid, :linenumber)")
                            : QStringLiteral("SELECT pldbg_drop_breakpoint(:sessionid, :oid, :linenumber)");
    send(sql, {FSessionID, FCurrentOid, line}, [this, set, line, then](const TkxAsyncResult &r) {
        const bool ok = !r.error;
        if (ok) {
            if (set)
                FBreak.insert(breakKey(FCurrentOid, line));
            else
                FBreak.remove(breakKey(FCurrentOid, line));
        }
        then(ok);
    });
}

void TfrmDebug::actSetBreakPointExecute()
{
    // The caret's row counts from 0, the server's lines from 1.
    const int line = ui->txtSource->Row() + 1;
    if (m_busy || FBreak.contains(breakKey(FCurrentOid, line)))
        return;
    // A failure is left unsaid: nothing is added.
    setBreakpoint(true, line, [this](bool ok) {
        if (ok)
            ShowPosition();
    });
}

void TfrmDebug::actDeleteBreakPointExecute()
{
    const int line = ui->txtSource->Row() + 1;
    // A line without a breakpoint is left alone, and so is a request made while a statement runs.
    if (m_busy || !FBreak.contains(breakKey(FCurrentOid, line)))
        return;
    setBreakpoint(false, line, [this](bool ok) {
        if (ok)
            ShowPosition();
    });
}

void TfrmDebug::actDeleteBreakPointAllExecute()
{
    if (m_busy)
        return;
    if (AppMessageBox(QStringLiteral("すべてのブレークポイントを解除しますか？"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES) {
        ShowPosition();
        return;
    }
    // Those of the shown function, one after another; the first failure stops.
    QList<int> lines;
    // The colon belongs to the prefix: without it function 12 would also match the key "123:4" of
    // function 123.
    const QString prefix = QStringLiteral("%1:").arg(FStackInfo.Oid);
    for (const QString &key : FBreak)
        if (key.startsWith(prefix))
            lines << key.mid(prefix.size()).toInt();
    // Each answer starts the next drop. A plain loop would send them all before the first failure
    // could be known. ShowPosition runs once at the end, or after a failure, to redraw the marks.
    auto next = std::make_shared<std::function<void()>>();
    *next = [this, lines, next, i = 0]() mutable {
        if (i >= lines.size()) {
            ShowPosition();
            return;
        }
        setBreakpoint(false, lines[i++], [this, next](bool ok) {
            if (ok)
                (*next)();
            else
                ShowPosition();
        });
    };
    (*next)();
}

bool TfrmDebug::eventFilter(QObject *watched, QEvent *event)
{
    // A click in the left margin toggles the breakpoint of its row.
    if (watched == ui->txtSource->viewport() && event->type() == QEvent::MouseButtonRelease && m_attached && !m_busy) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Clicks to the right of the margin are left to the editor for placing the caret.
        if (mouse->button() == Qt::LeftButton && mouse->position().x() < ui->txtSource->LeftMargin()) {
            int row = 0;
            int col = 0;
            ui->txtSource->PosToRowCol(int(mouse->position().x()), int(mouse->position().y()), row, col, false);
            // A click below the last line gives no row of the text and toggles nothing.
            if (row >= 0 && row < ui->txtSource->ListCount()) {
                // The two commands work on the caret's row, so the caret has to move before one of
                // them is called.
                ui->txtSource->SetRowCol(row, 0);
                if (FBreak.contains(breakKey(FCurrentOid, row + 1)))
                    actDeleteBreakPointExecute();
                else
                    actSetBreakPointExecute();
            }
        }
    }
    // The event is passed on even after a toggle, so the editor still sees its button release.
    return QWidget::eventFilter(watched, event);
}

// Closes the window when the run is over. The close waits until the connection is free, because an
// answer still under way refers to this window.
void TfrmDebug::EndRun()
{
    if (m_ended)
        return;
    // Set first: closeEvent then accepts without asking, and the answers of a cancelled attach
    // return without a message.
    m_ended = true;
    updateActions();
    // A statement still waiting for the target is ended on this window's own
    // connection (a connect is given up); the window goes once that wait has
    // unwound.
    if (m_connecting)
        m_connection->Close();
    else if (m_connection->Busy())
        m_connection->Cancel();
    // The window may be gone by the time the connection is free.
    QPointer<TfrmDebug> self(this);
    m_connection->RunWhenFree(this, [self] {
        if (self)
            self->close();
    });
}

// Closes the window at once, without waiting for its connection. Returns true when the target
// stood at a stop and an abort was sent to it, false when the connection was just closed.
bool TfrmDebug::Detach()
{
    // Worked out before m_ended is set below, which would make it false in every case.
    const bool idle = !m_ended && m_attached && !m_busy && !m_released;
    m_ended = true;
    // From here send drops any answer that still comes in, and with m_connection empty it starts
    // nothing new.
    m_detached = true;
    TkxConnection *connection = std::exchange(m_connection, nullptr);
    if (idle) {
        // The abort goes on the window's connection, which stays for its
        // answer and then goes by itself; nothing waits for it here. Should
        // it fail (the session broke), the target still waits for a debugger.
        connection->setParent(nullptr);
        // The connection is its own context and the values are copied into the callback, since the
        // window may be deleted before the answer comes.
        connection->sendAsync(QStringLiteral("SELECT pldbg_abort_target(:sessionid)"), {FSessionID}, connection,
                              [connection, params = connection->Params(), target = m_backendId](const TkxAsyncResult &r) {
                                  if (r.error)
                                      AbortWaitingTarget(params, target);
                                  connection->deleteLater();
                              });
    } else {
        // Closing the session lets a target that runs go on without its
        // debugger (a statement of the window is cancelled, a connect given up).
        connection->Close();
    }
    // m_ended is already set, so closeEvent does not ask the user.
    close();
    return idle;
}

void TfrmDebug::closeEvent(QCloseEvent *event)
{
    if (!m_ended) {
        // The close box asks whether to end debugging; the run's end closes.
        event->ignore();
        actAbortExecute();
        return;
    }
    SaveWindowSize();
    event->accept();
}

void TfrmDebug::LoadWindowSize()
{
    TkxWindowLayout layout;
    // With no stored layout the sizes of the form stay as they are.
    if (!layout.Read(kxsettings::GuiDebug))
        return;
    resize(layout.Width.value_or(width()), layout.Height.value_or(height()));
    const int bottom = kxsettings::DebugBottomHeight().Read();
    const int log = kxsettings::DebugLogWidth().Read();
    // The split sizes come after the resize because they use the new height and width. The upper
    // or left part gets at least 50: at height 600 a stored bottom of 200 leaves 400, one of 580
    // gives 50 and not 20.
    ui->splBottom->setSizes({qMax(height() - bottom, 50), bottom});
    ui->pnlBottom->setSizes({qMax(width() - log, 50), log});
}

void TfrmDebug::SaveWindowSize()
{
    const TkxSettingsWriting writing;
    TkxWindowLayout layout;
    // The size of a maximized or minimized window is not written, as it would come back as the
    // normal size.
    if (!isMaximized() && !isMinimized()) {
        layout.Width = width();
        layout.Height = height();
    }
    if (!layout.Write(kxsettings::GuiDebug))
        return;
    // These are the two sizes that LoadWindowSize takes off the window's height and width.
    kxsettings::DebugBottomHeight().Write(ui->pnlBottom->height());
    kxsettings::DebugLogWidth().Write(ui->txtLog->width());
}
