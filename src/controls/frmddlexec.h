// TfrmDDLExec: runs statements block by block on a connection, logs every
// block with its result, can stop at the first error and continue on request.
//
// A caller starts a transaction, calls ShowWindow, commits (rolls back when it
// raises the silent abort of a stopped run) and finally calls WaitProc. Each
// block runs under a savepoint when a transaction is open, so a failed block
// is undone alone and the blocks after it run for real. Each block is sent
// without a local wait once the one before has answered; the dialog shows its
// busy look meanwhile and Escape there cancels the block. While a run goes
// on, statements other windows send on the session without a local wait wait
// in its queue, so none of them joins the caller's transaction.
#pragma once

#include <QPair>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class QEventLoop;
class TkxQuery;
class TkxSendHold;
class TkxSession;

namespace Ui {
class TfrmDDLExec;
}

class TfrmDDLExec : public QWidget
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 50700;

    // Shows the dialog (not modally), disables the main window and runs the
    // statements of ASQL, consuming them from its head; returns when the run
    // is over (events run meanwhile). ASQL must live until the dialog is
    // closed (Continue runs the rest later). Raises EAbort when stop-on-error
    // stopped the run, or when the user ended it.
    static void ShowWindow(TkxSession *AOwner, QStringList *ASQL);

    // How a run goes besides the defaults of ShowWindow.
    struct TRunMode
    {
        bool StopOnError = true;     // the dialog's box at the start
        // After the last block, the failed blocks run again, in their order,
        // as long as the round before ran at least one block without error
        // (a block that waited on another one succeeds in a later round).
        bool RetryFailed = false;
        bool RollsBackOnStop = true; // the caller undoes the run when it stops
        // The caller commits only a first run without any failed block: a
        // first run that ends with errors is rolled back, and its log says so
        // in place of the completion line.
        bool RollsBackOnError = false;
        // Texts the log shows in place of what goes to the server (a
        // password's mask and its literal): each block has every first of a
        // pair replaced by its second only as it is sent.
        QList<QPair<QString, QString>> Secrets;
        // Called with each block before it is sent and outside its
        // savepoint, so that a caller can end or begin its transaction around
        // statements the server refuses inside one: what it sends goes
        // without a local wait with `context` (the dialog, whose Escape
        // cancels it), and it calls `done` once that has answered; a failure
        // given there, or raised, is the block's error.
        std::function<void(const QStringList &block, QObject *context, std::function<void(std::exception_ptr)> done)>
            BeforeBlock;
        // A stop at an error ends the run even without an open transaction
        // (Continue stays disabled): the caller gives up what remains.
        bool EndsOnStop = false;
    };
    static void ShowWindow(TkxSession *AOwner, QStringList *ASQL, const TRunMode &mode);

    // The outcome of one block: its number among the blocks handed in (from
    // 0) and its error text, null when it ran without error.
    struct TBlockResult
    {
        int Block = 0;
        QString Error;
    };
    // Every block run since a dialog was last shown, in the order they ran
    // (a block run again appears again).
    static QList<TBlockResult> BlockResults();
    // Returns when no execution dialog is open any more.
    static void WaitProc();
    // Runs `job` once no execution dialog is open any more: at once when
    // none is, else from the event loop after the last one has closed
    // (dropped when `context` goes first); what it raises is shown. The
    // form of WaitProc for a caller that goes on from a callback, where a
    // wait of its own could sit inside the dialog's close.
    static void WhenNoneOpen(QObject *context, std::function<void()> job);
    // The execution dialogs that are open.
    static int OpenCount();
    // Blocks run with an error since a dialog was last shown.
    static int ErrorCount();

    ~TfrmDDLExec() override;

    bool EndProc() const { return FEndProc; }
    bool Running() const { return m_running; }
    // The Continue button: runs the rest of the statements.
    void btnOKClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Escape while a block runs cancels it; true when it did.
    bool cancelOnEscape(QKeyEvent *event);
    // How the first run went, for ShowWindow, which waits for it.
    struct TRunOutcome
    {
        bool ended = false;
        bool stopped = false; // by an error or by the user
        std::unique_ptr<TkxSendHold> hold;
        QEventLoop *loop = nullptr;
    };

    TfrmDDLExec(TkxSession *AOwner, QStringList *ASQL, const TRunMode &mode);
    // Starts running blocks until the list is empty, the run is stopped by
    // an error or the user closed the dialog.
    void Run(bool firstRun);
    // Takes the next block and sends it, or ends the run.
    void nextBlock();
    void sendBlock(int blockNo, const QStringList &block);
    void startBlock(int blockNo, const QStringList &block);
    // The block itself, once what goes before it has run.
    void runBlock(int blockNo, const QStringList &block);
    // A block has answered (`error` null when it ran without one).
    void blockEnded(int blockNo, const QStringList &block, const QString &error);
    void endRun(bool stopped);
    // Ends ShowWindow's wait for the first run, if it still waits.
    void tellOutcome(bool stopped);
    void appendLog(const QStringList &lines);
    void finished(bool firstRun);
    void closed();

    std::unique_ptr<Ui::TfrmDDLExec> ui;
    TkxSession *FOwner = nullptr;
    QStringList *FSQL = nullptr;
    bool FEndProc = false;
    bool m_running = false;
    bool m_closeRequested = false;
    bool m_closed = false;
    TRunMode m_mode;
    int m_nextBlock = 0;
    // Blocks of the round that runs now that failed, and those of the round
    // before waiting to run again.
    QList<QPair<int, QStringList>> m_failed;
    QList<QPair<int, QStringList>> m_retry;
    bool m_roundRanOne = false;
    bool m_firstRun = false;
    TkxQuery *m_query = nullptr;
    std::unique_ptr<TkxSendHold> m_hold;
    std::shared_ptr<TRunOutcome> m_outcome;
};
