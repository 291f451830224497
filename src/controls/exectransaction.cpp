#include "controls/exectransaction.h"

#include "core/asyncload.h"
#include "core/exceptiondisplay.h"
#include "core/kxsession.h"
#include "platform/db/kxconnection.h"
#include "platform/db/sendhold.h"
#include "platform/rtl/kxexception.h"

#include <QPointer>
#include <QScopeGuard>

#include <list>
#include <memory>
#include <optional>

namespace exectransaction_cpp {

// Holds the session's queue for the statement it is the context of. The
// hold lives in the context rather than in the statement's callback: a
// context destroyed with its statement still queued lets the queue go on.
class HoldKeeper : public QObject
{
public:
    HoldKeeper(TkxConnection &connection, QObject *parent) : QObject(parent)
    {
        hold.emplace(connection, this);
    }
    std::optional<TkxSendHold> hold;
};

// The lists the execution dialogs consume. One is let go once no dialog is
// open any more and no run that started with it still goes on.
std::shared_ptr<QStringList> keptList(const QStringList &sql)
{
    static std::list<std::shared_ptr<QStringList>> lists;
    if (TfrmDDLExec::OpenCount() == 0)
        lists.remove_if([](const std::shared_ptr<QStringList> &list) { return list.use_count() == 1; });
    lists.push_back(std::make_shared<QStringList>(sql));
    return lists.back();
}

struct TRun
{
    QPointer<TkxSession> session;
    QPointer<TkxLoadState> busy;
    QPointer<QObject> window;
    std::shared_ptr<QStringList> statements;
    TfrmDDLExec::TRunMode mode;
    std::function<bool(bool)> commits;
    std::function<void(const TkxExecTransactionEnd &)> ended;
    TkxExecTransactionEnd end;
};

void finish(const std::shared_ptr<TRun> &run)
{
    if (run->busy)
        run->busy->EndPart();
    if (!run->window || !run->ended)
        return;
    run->end.Statements = run->statements;
    RunShowingErrors([&] { run->ended(run->end); });
}

// Sends the COMMIT or ROLLBACK, which neither Escape in the window nor the
// window's close drops and before which no other statement gets in.
void endTransaction(const std::shared_ptr<TRun> &run, TkxTransactionKeeper *keeper, bool commit)
{
    TkxConnection *connection = run->session ? run->session->Connection() : nullptr;
    if (!connection) {
        delete keeper;
        finish(run);
        return;
    }
    keeper->End(commit, [run, commit](std::exception_ptr failure) {
        if (commit) {
            if (failure)
                run->end.Failure = failure;
            else
                run->end.Committed = true;
        }
        // A failed rollback leaves nothing to keep: the block is gone with it.
        finish(run);
    });
}

void runDialog(const std::shared_ptr<TRun> &run, TkxTransactionKeeper *keeper)
{
    run->end.Begun = true;
    bool stopped = false;
    try {
        if (!run->session)
            throw Exception(QStringLiteral("接続が閉じられています。"));
        TfrmDDLExec::ShowWindow(run->session, run->statements.get(), run->mode);
    } catch (const EAbort &) {
        stopped = true;
    } catch (...) {
        stopped = true;
        run->end.Failure = std::current_exception();
    }
    run->end.Stopped = stopped;
    run->end.Errors = TfrmDDLExec::ErrorCount();
    bool commit = false;
    if (!run->end.Failure) {
        try {
            commit = run->commits(stopped);
        } catch (...) {
            run->end.Failure = std::current_exception();
        }
    }
    endTransaction(run, keeper, commit);
}

} // namespace exectransaction_cpp

TkxTransactionKeeper::TkxTransactionKeeper(TkxConnection &connection, QObject *parent)
    : QObject(parent), m_connection(&connection), m_depth(connection.TransactionDepth())
{
    m_hold.emplace(connection, this);
}

TkxTransactionKeeper::~TkxTransactionKeeper()
{
    // The BEGIN went (the session counts it as it goes) and no end follows:
    // the rollback's hold is taken before this one ends, so that no other
    // statement joins the transaction meanwhile.
    if (m_ended || !m_connection || m_connection->TransactionDepth() <= m_depth)
        return;
    auto *keeper = new exectransaction_cpp::HoldKeeper(*m_connection, m_connection);
    m_connection->EndTransactionAsync(false, keeper, [keeper](std::exception_ptr) {
        keeper->hold.reset();
        keeper->deleteLater();
    });
}

void TkxTransactionKeeper::End(bool commit, std::function<void(std::exception_ptr)> done)
{
    m_ended = true;
    deleteLater();
    if (!m_connection) {
        m_hold.reset();
        done(std::make_exception_ptr(Exception(QStringLiteral("接続が閉じられています。"))));
        return;
    }
    auto *keeper = new exectransaction_cpp::HoldKeeper(*m_connection, m_connection);
    m_hold.reset();
    m_connection->EndTransactionAsync(commit, keeper, [keeper, done](std::exception_ptr failure) {
        keeper->hold.reset();
        keeper->deleteLater();
        done(failure);
    });
}

QStringList &ExecRunList(const QStringList &sql)
{
    return *exectransaction_cpp::keptList(sql);
}

void RunExecInTransaction(TkxSession &session, TkxLoadState &busy, const QStringList &sql,
                          const TfrmDDLExec::TRunMode &mode, std::function<bool(bool stopped)> commits,
                          std::function<void(const TkxExecTransactionEnd &)> ended)
{
    using namespace exectransaction_cpp;
    TkxConnection *connection = session.Connection();
    if (!connection)
        throw Exception(QStringLiteral("接続が閉じられています。"));
    auto run = std::make_shared<TRun>();
    run->session = &session;
    run->busy = &busy;
    run->window = busy.parent();
    run->statements = keptList(sql);
    run->mode = mode;
    run->commits = std::move(commits);
    run->ended = std::move(ended);
    // The BEGIN's context belongs to the window, so that Escape there drops
    // it while it waits; its hold keeps other statements out from before it.
    auto *keeper = new TkxTransactionKeeper(*connection, busy.parent());
    const QPointer<TkxTransactionKeeper> begin(keeper);
    busy.BeginPart(connection);
    auto sent = qScopeGuard([&] {
        delete keeper;
        busy.EndPart();
    });
    connection->StartTransactionAsync(keeper, [run, begin](std::exception_ptr failure) {
        if (!begin)
            return;
        if (failure) {
            delete begin.data();
            run->end.Cancelled = run->busy && run->busy->Cancelled();
            if (!run->end.Cancelled)
                run->end.Failure = failure;
            finish(run);
            return;
        }
        // The transaction is open: its hold stays until the end has gone,
        // even should the window close meanwhile.
        if (run->session && run->session->Connection())
            begin->setParent(run->session->Connection());
        runDialog(run, begin.data());
    });
    sent.dismiss();
}
