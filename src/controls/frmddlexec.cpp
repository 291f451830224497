/*
 * Executes a script on a session's connection one block at a time and logs every result in a
 * window. ShowWindow opens the window and starts Run; nextBlock, sendBlock, startBlock, runBlock
 * and blockEnded then pass a block along through callbacks, and blockEnded comes back to nextBlock
 * until endRun finishes the run. The results, the error count and the list of open windows are
 * shared by the whole process, and ShowWindow clears the first two before it runs anything. A
 * TRunOutcome, shared by ShowWindow and the window, carries the end of the first run back to the
 * waiting caller.
 */
#include "controls/frmddlexec.h"
#include "ui_frmddlexec.h"

#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "core/exceptiondisplay.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "core/windowlayout.h"
#include "editor/editorhighlighter.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/db/sendhold.h"
#include "platform/rtl/kxexception.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace frmddlexec_cpp {

const QString LayoutKind = QStringLiteral("LOG");
// A line has to equal this exactly to end a block; a ";" at the end of a longer line stays part of
// the statement.
const QString BlockEnd = QStringLiteral(";");
const QString OkText = QStringLiteral("《正常終了》");
const QString ErrorText = QStringLiteral("《エラー》");
const QString RolledBackText = QStringLiteral("これまでに実行したブロックはロールバックされます。");
const QString DoneText = QStringLiteral("スクリプト実行が完了しました。");

// Cleared in ShowWindow but not in Run, so a continued run adds to the results of the first one.
QList<TfrmDDLExec::TBlockResult> blockResults;
// Counts failed attempts: a block that fails once and succeeds in a retry still leaves 1 here.
int errorCount = 0;
QList<TfrmDDLExec *> openDialogs;
// The loops live on the stack of WaitProc, which takes its own entry out after exec returns;
// closed() therefore only quits them.
QList<QEventLoop *> waitLoops;
// What waits for the last dialog to close, with its context.
QList<QPair<QPointer<QObject>, std::function<void()>>> noneOpenJobs;
// The main window was disabled by the first open dialog.
QPointer<QWidget> disabledMain;

} // namespace frmddlexec_cpp


int TfrmDDLExec::OpenCount()
{
    return int(frmddlexec_cpp::openDialogs.size());
}

QList<TfrmDDLExec::TBlockResult> TfrmDDLExec::BlockResults()
{
    return frmddlexec_cpp::blockResults;
}

int TfrmDDLExec::ErrorCount()
{
    return frmddlexec_cpp::errorCount;
}

// The statement list is kept by pointer and consumed later, while the mode is copied, so the
// caller may drop its TRunMode once the window exists.
TfrmDDLExec::TfrmDDLExec(TkxSession *AOwner, QStringList *ASQL, const TRunMode &mode)
    : QWidget(nullptr, Qt::Window),
      ui(std::make_unique<Ui::TfrmDDLExec>()),
      FOwner(AOwner),
      FSQL(ASQL),
      m_mode(mode)
{
    ui->setupUi(this);
    setProperty("HelpContext", HelpContext);
    setWindowIcon(TkxImageList::Main()->Icon(10));
    ui->txtLog->SetReadOnly(true);
    ui->txtLog->SetWordWrap(false);
    ui->txtLog->SetScrollBars(ssVertical);
    // The log, where the focus usually is, takes every typed key itself.
    ui->txtLog->installEventFilter(this);
    ui->btnOK->setEnabled(false);
    m_query = new TkxQuery(this);
    m_query->ResourceOptions().EscapeExpand = false;
    m_query->ResourceOptions().ParamCreate = false; // a block's ":name" is its own text

    connect(ui->btnOK, &QPushButton::clicked, this, ShowingErrors([this] { btnOKClick(); }));
    // Going through close() brings the button to closeEvent, which asks the same question as for
    // the window's own close box.
    connect(ui->btnCancel, &QPushButton::clicked, this, &QWidget::close);
}

TfrmDDLExec::~TfrmDDLExec()
{
    // Gone during its first run: the caller is told the run stopped.
    tellOutcome(true);
    // A window destroyed without being closed must still leave openDialogs and enable the main
    // window again; m_closed keeps this from happening twice.
    if (!m_closed)
        closed();
}

void TfrmDDLExec::ShowWindow(TkxSession *AOwner, QStringList *ASQL)
{
    ShowWindow(AOwner, ASQL, TRunMode());
}

void TfrmDDLExec::ShowWindow(TkxSession *AOwner, QStringList *ASQL, const TRunMode &mode)
{
    auto *dialog = new TfrmDDLExec(AOwner, ASQL, mode);
    dialog->ui->chkErrorStop->setChecked(mode.StopOnError);
    // Has to be tested before the window is appended below: only the first open window disables
    // the main window, and closed() enables it when the last one goes.
    if (QWidget *main = MainForm(); main && frmddlexec_cpp::openDialogs.isEmpty()) {
        main->setCursor(Qt::WaitCursor);
        main->setEnabled(false);
        frmddlexec_cpp::disabledMain = main;
    }
    frmddlexec_cpp::openDialogs.append(dialog);

    ApplyControlOptions(dialog->ui->txtLog);
    SetPlainTextLook(dialog->ui->txtLog, false);
    frmddlexec_cpp::errorCount = 0;
    frmddlexec_cpp::blockResults.clear();

    TkxWindowLayout layout;
    layout.Read(frmddlexec_cpp::LayoutKind);
    dialog->resize(layout.Width.value_or(dialog->width()), layout.Height.value_or(dialog->height()));
    SetFormPosition(dialog, layout.Top.value_or(-1), layout.Left.value_or(-1));
    dialog->show();
    // The blocks go without a local wait, each sent from the answer of the
    // one before; the caller learns how the first run went once it is over.
    auto outcome = std::make_shared<TRunOutcome>();
    // Set before Run, because a run can end inside that call: an empty list goes straight to
    // endRun. `ended` is then already true and the loop is skipped, as nothing would be left to
    // quit it. The shared pointer keeps the outcome valid even if the window is deleted during the
    // wait.
    dialog->m_outcome = outcome;
    dialog->Run(true);
    if (!outcome->ended) {
        QEventLoop loop;
        outcome->loop = &loop;
        loop.exec();
        outcome->loop = nullptr;
    }
    outcome->hold.reset();
    if (outcome->stopped)
        Abort();
}

void TfrmDDLExec::WaitProc()
{
    // With no window open there is no later close to quit the loop, so waiting here would not end.
    if (frmddlexec_cpp::openDialogs.isEmpty())
        return;
    QEventLoop loop;
    frmddlexec_cpp::waitLoops.append(&loop);
    loop.exec();
    frmddlexec_cpp::waitLoops.removeOne(&loop);
}

void TfrmDDLExec::WhenNoneOpen(QObject *context, std::function<void()> job)
{
    if (frmddlexec_cpp::openDialogs.isEmpty()) {
        RunShowingErrors(job);
        return;
    }
    // The context must not be null here, as closed() drops jobs whose context is gone; the branch
    // above runs its job without looking at the context.
    frmddlexec_cpp::noneOpenJobs.append({QPointer<QObject>(context), std::move(job)});
}

void TfrmDDLExec::appendLog(const QStringList &lines)
{
    for (const QString &line : lines)
        ui->txtLog->Lines()->Add(line);
    // Scrolls just far enough to show the last line. With 30 lines, 10 visible rows and the top at
    // 0, last is 29, which is not below 0 + 10, so the top row becomes 29 - 10 + 1 = 20 and rows
    // 20 to 29 show.
    const int last = std::max(0, ui->txtLog->ListCount() - 1);
    ui->txtLog->SetRowCol(last, 0);
    if (last >= ui->txtLog->TopRow() + ui->txtLog->RowCount())
        ui->txtLog->SetTopRow(last - ui->txtLog->RowCount() + 1);
}

void TfrmDDLExec::Run(bool firstRun)
{
    ui->btnOK->setEnabled(false);
    // Must come before nextBlock, which may end the run within the same call; set afterwards, it
    // would undo the reset in endRun and leave the window looking busy for good.
    m_running = true;
    m_firstRun = firstRun;
    // Other windows' statements on the session wait for the run: between
    // blocks and during a block they would otherwise run inside the caller's
    // transaction and commit or roll back with it. The run's own statements
    // pass.
    if (FOwner && FOwner->Connection())
        m_hold = std::make_unique<TkxSendHold>(*FOwner->Connection(), this);
    nextBlock();
}

// Loops only to skip an empty block or to begin a retry round; once a block is sent it returns,
// and blockEnded calls it again when the answer is there.
void TfrmDDLExec::nextBlock()
{
    while (true) {
        if (FSQL->isEmpty() && m_retry.isEmpty()) {
            // A round is over: its failed blocks run again while it did
            // something.
            if (!m_mode.RetryFailed || m_failed.isEmpty() || !m_roundRanOne) {
                // The user may have ended the run as its last block ran.
                endRun(m_closeRequested);
                return;
            }
            // Another round needs a success in the round before, so the list shrinks each time and
            // the rounds come to an end. If blocks 0 and 1 failed and 2 ran, 0 and 1 run again; if
            // then only 1 succeeds, 0 gets one more round, and when it fails alone the run is
            // over.
            m_retry = m_failed;
            m_failed.clear();
            m_roundRanOne = false;
        }
        if (m_closeRequested) {
            // The user ended the run; a first run tells its caller so that
            // the caller does not commit a half-done change.
            endRun(true);
            return;
        }
        QStringList block;
        int blockNo = 0;
        if (!m_retry.isEmpty()) {
            // A retried block keeps its first number, so the same number can appear several times
            // in blockResults.
            const auto next = m_retry.takeFirst();
            blockNo = next.first;
            block = next.second;
        } else {
            // Lines A, B, ";", ";", C give block 0 with A and B, then an empty block that is
            // skipped without using up a number, then block 1 with C, which needs no closing ";"
            // at the end of the list.
            while (!FSQL->isEmpty()) {
                const QString line = FSQL->takeFirst();
                if (line == frmddlexec_cpp::BlockEnd)
                    break;
                block.append(line);
            }
            if (block.isEmpty())
                continue;
            blockNo = m_nextBlock++;
        }
        appendLog(block);
        sendBlock(blockNo, block);
        return;
    }
}

namespace frmddlexec_cpp {

// One name serves for all blocks, as the savepoint of a block is released before the next block
// starts.
const QString BlockSavepoint = QStringLiteral("kx_block");

// Never returns an empty text: blockEnded takes a null string for success, so an exception without
// a message becomes "?" and still counts as an error.
QString errorText(std::exception_ptr error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
        if (const auto *ex = dynamic_cast<const Exception *>(&e))
            text = ex->message();
    } catch (...) {
    }
    if (text.isEmpty())
        text = QStringLiteral("?");
    return text;
}

} // namespace frmddlexec_cpp

void TfrmDDLExec::sendBlock(int blockNo, const QStringList &block)
{
    TkxConnection *connection = FOwner ? FOwner->Connection() : nullptr;
    if (connection && connection->Busy()) {
        // Another window's statement sent before the run still runs: the
        // block's turn comes after it (the hold keeps later ones out), and
        // only then is the session's transaction known without a local wait.
        setCursor(Qt::BusyCursor);
        connection->sendAsync(QStringLiteral("SELECT 1"), {}, this,
                              [this, blockNo, block](const TkxAsyncResult &r) {
                                  if (r.error) // Escape came first
                                      blockEnded(blockNo, block, frmddlexec_cpp::errorText(r.error));
                                  else
                                      startBlock(blockNo, block);
                              });
        return;
    }
    startBlock(blockNo, block);
}

// BeforeBlock has to call `done` once or raise, not both: with neither the run stays at this
// block, with both blockEnded would run twice for it.
void TfrmDDLExec::startBlock(int blockNo, const QStringList &block)
{
    if (!m_mode.BeforeBlock) {
        runBlock(blockNo, block);
        return;
    }
    setCursor(Qt::BusyCursor);
    // The caller may keep `done` longer than the window lives; the guarded pointer turns such a
    // late call into nothing.
    const QPointer<TfrmDDLExec> self(this);
    try {
        m_mode.BeforeBlock(block, this, [self, blockNo, block](std::exception_ptr error) {
            if (!self)
                return;
            if (error)
                self->blockEnded(blockNo, block, frmddlexec_cpp::errorText(error));
            else
                self->runBlock(blockNo, block);
        });
    } catch (...) {
        blockEnded(blockNo, block, frmddlexec_cpp::errorText(std::current_exception()));
    }
}

// Inside a transaction the order is SAVEPOINT, the block, then RELEASE, or ROLLBACK TO and RELEASE
// after an error. Each step is sent from the answer of the one before, and every path ends in
// blockEnded, which alone moves the run on.
void TfrmDDLExec::runBlock(int blockNo, const QStringList &block)
{
    using namespace frmddlexec_cpp;
    TkxConnection *connection = nullptr;
    QString sent;
    bool savepoint = false;
    try {
        if (!FOwner)
            throw Exception(QStringLiteral("接続が閉じられています。"));
        sent = block.join(QStringLiteral("\r\n"));
        // Replaces in the joined copy only, so the log and the blocks kept for a retry still hold
        // the mask. The pairs apply in order, and a later one also sees text put in by an earlier
        // one.
        for (const auto &secret : m_mode.Secrets)
            sent.replace(secret.first, secret.second);
        connection = FOwner->Connection();
        // A failed block is undone alone; the transaction stays usable.
        savepoint = connection && connection->InTransactionAsAnswered();
    } catch (...) {
        blockEnded(blockNo, block, errorText(std::current_exception()));
        return;
    }
    setCursor(Qt::BusyCursor);
    QPointer<TkxConnection> conn(connection);
    const auto ended = [this, conn, blockNo, block, savepoint](std::exception_ptr error) {
        // The transaction is checked again after the block, because the block may have ended it
        // itself, for instance with a COMMIT; the savepoint went with it and a RELEASE would fail.
        if (!savepoint || !conn || !conn->Connected() || !conn->InTransactionAsAnswered()) {
            blockEnded(blockNo, block, error ? errorText(error) : QString());
            return;
        }
        const QString release = QStringLiteral("RELEASE SAVEPOINT ") + BlockSavepoint;
        if (!error) {
            // A failing RELEASE makes the block count as failed although its own statement ran.
            conn->sendAsync(release, {}, this, [this, blockNo, block](const TkxAsyncResult &r) {
                blockEnded(blockNo, block, r.error ? errorText(r.error) : QString());
            });
            return;
        }
        // ROLLBACK TO leaves the savepoint defined, hence the RELEASE after it. The answer to this
        // pair is not looked at: the log gets the block's own error, whose text is taken now.
        conn->sendAsync(QStringLiteral("ROLLBACK TO SAVEPOINT ") + BlockSavepoint + QStringLiteral("; ") + release, {},
                        this, [this, blockNo, block, text = errorText(error)](const TkxAsyncResult &) {
                            blockEnded(blockNo, block, text);
                        });
    };
    const auto execute = [this, conn, sent, ended] {
        // The connection can go away while the SAVEPOINT is under way; the block then ends with an
        // error.
        if (!conn) {
            ended(std::make_exception_ptr(EAbort()));
            return;
        }
        // One query object serves all blocks, so the previous statement is closed before the next
        // text is set.
        m_query->Close();
        m_query->setConnection(conn);
        m_query->setSQL(sent);
        try {
            m_query->Prepare();
        } catch (...) {
            ended(std::current_exception());
            return;
        }
        const auto done = [this, ended](std::exception_ptr error) {
            // The rows a SELECT of the script still has coming are dropped
            // without a wait; the next block queues behind them.
            m_query->CloseWithoutWait();
            ended(error);
        };
        // Read after Prepare, which has the statement at hand by then; selects are opened and
        // other statements executed, and both report to `done`.
        if (m_query->CommandKind() == skSelect || m_query->CommandKind() == skSelectForLock)
            m_query->OpenAsync(done);
        else
            m_query->ExecSQLAsync(done);
    };
    if (!savepoint) {
        execute();
        return;
    }
    // If the savepoint cannot be set, the block is not sent at all and ends with that error.
    connection->sendAsync(QStringLiteral("SAVEPOINT ") + BlockSavepoint, {}, this,
                          [this, blockNo, block, execute](const TkxAsyncResult &r) {
                              if (r.error)
                                  blockEnded(blockNo, block, errorText(r.error));
                              else
                                  execute();
                          });
}

// Tells success by isNull, not isEmpty, so callers pass a default QString for success and a
// non-null text for a failure.
void TfrmDDLExec::blockEnded(int blockNo, const QStringList &block, const QString &error)
{
    unsetCursor();
    frmddlexec_cpp::blockResults.append({blockNo, error});
    if (error.isNull()) {
        appendLog({frmddlexec_cpp::OkText, QString()});
        m_roundRanOne = true;
        nextBlock();
        return;
    }
    // Kept even when the run stops below; a continued run comes back to this block after the
    // remaining ones.
    if (m_mode.RetryFailed)
        m_failed.append({blockNo, block});
    QStringList entry{frmddlexec_cpp::ErrorText};
    // Server messages may end their lines with CR LF: "a\r\nb" splits into "a\r" and "b", and the
    // loop below removes the CR left over.
    entry += CleanMessageText(error).split(QLatin1Char('\n'));
    for (QString &l : entry)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    entry.append(QString());
    ++frmddlexec_cpp::errorCount;
    // The box is read at each error, so a change during the run takes effect. Once the user has
    // asked to close, this branch is passed over and nextBlock ends the run instead.
    if (ui->chkErrorStop->isChecked() && !m_closeRequested) {
        TkxConnection *connection = FOwner ? FOwner->Connection() : nullptr;
        // The caller rolls its transaction back on this stop: the rest of
        // the statements would run on their own, outside it.
        const bool rollsBack =
            m_firstRun && m_mode.RollsBackOnStop && connection && connection->InTransactionAsAnswered();
        if (rollsBack)
            entry.append({frmddlexec_cpp::RolledBackText, QString()});
        // Both cases need a first run. An error in a continued run therefore leaves Continue
        // enabled, and the user can go on with the next block.
        const bool ends = rollsBack || (m_firstRun && m_mode.EndsOnStop);
        appendLog(entry);
        ui->btnOK->setEnabled(!ends);
        if (ends) {
            // Nothing is left to do: the dialog closes without asking.
            ui->btnCancel->setText(QStringLiteral("終了(&X)"));
            ui->btnCancel->setFocus();
            FEndProc = true;
        } else {
            ui->btnOK->setFocus();
        }
        endRun(true);
        return;
    }
    appendLog(entry);
    nextBlock();
}

// finished() comes first, while m_running is still true: if it closes the window, closeEvent only
// sets m_closeRequested, so the caller is told of a run that was not stopped before closed() takes
// the window down.
void TfrmDDLExec::endRun(bool stopped)
{
    if (!stopped)
        finished(m_firstRun);
    m_running = false;
    unsetCursor();
    tellOutcome(stopped);
    // Takes effect for continued runs; in a first run tellOutcome has already moved the hold to
    // the waiting caller.
    m_hold.reset();
    if (m_closeRequested)
        closed();
}

void TfrmDDLExec::tellOutcome(bool stopped)
{
    // Taking the outcome out makes this work once: continued runs and the destructor find null and
    // do nothing.
    std::shared_ptr<TRunOutcome> outcome = std::exchange(m_outcome, nullptr);
    if (!outcome)
        return;
    // The caller's commit or rollback comes first: the hold ends with it.
    outcome->stopped = stopped;
    outcome->hold = std::move(m_hold);
    outcome->ended = true;
    // The loop is null when the run ended before ShowWindow began to wait; `ended` tells it in
    // that case.
    if (outcome->loop)
        outcome->loop->quit();
}

void TfrmDDLExec::finished(bool firstRun)
{
    TkxConnection *connection = FOwner ? FOwner->Connection() : nullptr;
    const bool rolledBack = firstRun && m_mode.RollsBackOnError && frmddlexec_cpp::errorCount > 0 && connection
                            && connection->InTransactionAsAnswered();
    appendLog({rolledBack ? frmddlexec_cpp::RolledBackText : frmddlexec_cpp::DoneText,
               FormatText(QStringLiteral("エラー: %.d 件"), {frmddlexec_cpp::errorCount})});
    ui->btnCancel->setText(QStringLiteral("終了(&X)"));
    ui->btnCancel->setFocus();
    // Lets closeEvent close without its question, which includes the automatic close just below.
    FEndProc = true;
    if (frmddlexec_cpp::errorCount == 0 && AppOption.CloseDDL)
        close();
}

void TfrmDDLExec::btnOKClick()
{
    // A second run started now would take blocks from the same list while one is still being
    // answered.
    if (!m_running)
        Run(false);
}

bool TfrmDDLExec::cancelOnEscape(QKeyEvent *event)
{
    // Escape stops the block that runs; the run goes on as after its error.
    if (event->key() != Qt::Key_Escape || !m_running || !FOwner || !FOwner->Connection())
        return false;
    // The cancelled block comes back through its usual callback as an error, so with the stop box
    // checked Escape also stops the run.
    FOwner->Connection()->Cancel(this);
    event->accept();
    return true;
}

void TfrmDDLExec::keyPressEvent(QKeyEvent *event)
{
    if (!cancelOnEscape(event))
        QWidget::keyPressEvent(event);
}

bool TfrmDDLExec::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the memo from handling an Escape that has already cancelled a block;
    // other keys reach it as usual.
    if (watched == ui->txtLog && event->type() == QEvent::KeyPress && cancelOnEscape(static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

// Accepting the event hides the window but does not end its work: while a block runs, the object
// stays until endRun calls closed().
void TfrmDDLExec::closeEvent(QCloseEvent *event)
{
    if (m_closed || m_closeRequested) {
        event->accept();
        return;
    }
    if (!FEndProc) {
        const int answer = AppMessageBox(QStringLiteral("処理を中断しますか？"),
                                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        if (answer != IDYES) {
            event->ignore();
            return;
        }
        FEndProc = true;
    }
    event->accept();
    // Read after the answer, so a run that ended while the question was open closes at once.
    if (m_running) {
        // The block that runs now ends first; the run then stops.
        m_closeRequested = true;
        return;
    }
    closed();
}

void TfrmDDLExec::closed()
{
    if (m_closed)
        return;
    m_closed = true;
    // Taken before hide(), while the window still has the place the user gave it.
    TkxWindowLayout saved;
    saved.Left = x();
    saved.Top = y();
    saved.Width = width();
    saved.Height = height();
    RunLoggingErrors("saving the execution log's position", [&] { saved.Write(frmddlexec_cpp::LayoutKind); });

    frmddlexec_cpp::openDialogs.removeOne(this);
    if (frmddlexec_cpp::openDialogs.isEmpty()) {
        if (frmddlexec_cpp::disabledMain) {
            frmddlexec_cpp::disabledMain->unsetCursor();
            frmddlexec_cpp::disabledMain->setEnabled(true);
        }
        frmddlexec_cpp::disabledMain = nullptr;
        for (QEventLoop *loop : std::as_const(frmddlexec_cpp::waitLoops))
            loop->quit();
        // The list is emptied before the jobs are scheduled, and each job starts from the event
        // loop, so none runs inside this close; one that opens a new window finds the old one
        // already off the list.
        for (auto &[context, job] : std::exchange(frmddlexec_cpp::noneOpenJobs, {}))
            if (context)
                QTimer::singleShot(0, context, [job = std::move(job)] { RunShowingErrors(job); });
    }
    hide();
    // closed() can be reached from the window's own close event or a query's callback, so the
    // object must outlive the current call.
    deleteLater();
}
