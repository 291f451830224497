// The execution dialog run inside a transaction of its own (a savepoint
// inside one already open) that is begun and ended without a local wait:
// other windows' statements on the session wait in its queue from before
// the BEGIN until the COMMIT or ROLLBACK has run, so that none of them joins
// the transaction, and no window's input is held meanwhile.
#pragma once

#include "controls/frmddlexec.h"
#include "platform/db/sendhold.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class TkxConnection;
class TkxLoadState;
class TkxSession;

// A transaction (a savepoint inside a block already open) that a window
// begins and ends without a local wait: made before its BEGIN is sent and
// used as the context of its statements, it keeps other windows' statements
// waiting in the session's queue until the end has gone. A child of the
// window, so that Escape there reaches its statements; should it go with the
// window after the BEGIN has gone and before End, the transaction is rolled
// back on the session's queue ahead of any other window's statement.
class TkxTransactionKeeper : public QObject
{
public:
    TkxTransactionKeeper(TkxConnection &connection, QObject *parent);
    ~TkxTransactionKeeper() override;

    // Sends the COMMIT or ROLLBACK with a context of the session's own, which
    // neither Escape nor the window's close drops, its hold taking over from
    // this one's; `done` gets its failure from the event loop (at once when
    // the session is gone). The keeper is deleted from the event loop.
    void End(bool commit, std::function<void(std::exception_ptr)> done);
    TkxConnection *Connection() const { return m_connection; }

private:
    QPointer<TkxConnection> m_connection;
    std::optional<TkxSendHold> m_hold;
    int m_depth = 0; // the session's transaction depth before the BEGIN
    bool m_ended = false;
};

// How such a run ended.
struct TkxExecTransactionEnd
{
    // The BEGIN ran and the dialog ran its first run; false when nothing ran.
    bool Begun = false;
    // Escape dropped the BEGIN: nothing ran and no message is due.
    bool Cancelled = false;
    // The first run stopped at an error or was ended by the user.
    bool Stopped = false;
    // Blocks that failed in the first run.
    int Errors = 0;
    // The end was a COMMIT and it went well.
    bool Committed = false;
    // What failed besides the blocks: the BEGIN, the dialog or the end.
    std::exception_ptr Failure;
    // The statements the dialog consumes (what its Continue button would
    // still run).
    std::shared_ptr<QStringList> Statements;
};

// Runs `sql` through the execution dialog (TfrmDDLExec::ShowWindow with
// `mode`) inside its own transaction on the session; the call returns at
// once. The BEGIN takes its turn in the session's queue, `busy` showing its
// window's busy look (a part load) from then until the end has answered;
// Escape in that window drops a BEGIN still waiting, and the run ends there
// (Cancelled). The dialog opens from the BEGIN's answer. Once its first run
// is over, `commits` (told whether it stopped) chooses COMMIT or ROLLBACK
// (a failure of the dialog itself always rolls back), which goes the same
// way and which Escape cannot drop. `ended` runs from the event loop once
// the end has answered, unless `busy`'s window has gone; what it raises is
// shown.
void RunExecInTransaction(TkxSession &session, TkxLoadState &busy, const QStringList &sql,
                          const TfrmDDLExec::TRunMode &mode, std::function<bool(bool stopped)> commits,
                          std::function<void(const TkxExecTransactionEnd &)> ended);

// A list of statements that an execution dialog consumes, kept until no
// execution dialog is open any more (its Continue button runs what is left
// after the caller has returned) and no run that started with it goes on.
QStringList &ExecRunList(const QStringList &sql);
