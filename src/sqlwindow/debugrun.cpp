/*
 * Runs the debugged call on a worker thread and gives the user-interface thread several ways to
 * end it. run() opens its own connection, lends its address through m_connection, arms the
 * debugger, sends the call and reports with Ended. CancelCall, Release and the destructor reach
 * that connection only under m_lock, and m_cancelled stops a run whose connection is not lent yet.
 * Stop and Abandon build on these for callers that must not wait. AbortWaitingTarget stands apart
 * and ends a waiting call from a second session.
 */
#include "sqlwindow/debugrun.h"

#include "core/exceptiondisplay.h"
#include "platform/db/kxasyncconnect.h"
#include "platform/db/kxquery.h"

#include <QTimer>

namespace {

// How long a stopped call may take to end by itself before its session is
// closed under it.
constexpr int ReleaseAfterMs = 10000;

// query_canceled: the call was cancelled, by the window or the debugger.
const QLatin1String CanceledState("57014");

// Logs a failure that ends nothing the user waits for.
void logIgnored(const char *step, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        LogIgnoredException(step, e);
    }
}

} // namespace

void AbortWaitingTarget(const TkxConnectionParams &params, int backendId)
{
    // The proxy has no parent and looks after itself: each way out, failed or done, ends in
    // deleteLater. It is also the context of its own callbacks.
    auto *proxy = new TkxConnection;
    proxy->Params() = params;
    const auto failed = [proxy](std::exception_ptr error) {
        logIgnored("abort the waiting debug target", error);
        proxy->deleteLater();
    };
    KxOpenAsync(*proxy, proxy, [proxy, backendId, failed](std::exception_ptr error) {
        if (error) {
            failed(error);
            return;
        }
        // Attaching returns a session id in the first column, and pldbg_abort_target needs that
        // id, so the two statements run one after the other.
        proxy->sendAsync(QStringLiteral("SELECT pldbg_attach_to_port(:backendid)"), {backendId}, proxy,
                         [proxy, failed](const TkxAsyncResult &attached) {
                             if (attached.error || attached.rows.isEmpty()) {
                                 // An answer without a row carries no error of its own, so one is
                                 // made for the log.
                                 failed(attached.error ? attached.error
                                                       : std::make_exception_ptr(Exception(QStringLiteral("no session"))));
                                 return;
                             }
                             proxy->sendAsync(QStringLiteral("SELECT pldbg_abort_target(:sessionid)"),
                                              {attached.rows.first().value(0)}, proxy,
                                              [proxy, failed](const TkxAsyncResult &aborted) {
                                                  if (aborted.error)
                                                      failed(aborted.error);
                                                  else
                                                      proxy->deleteLater();
                                              });
                         });
    });
}

TtrdExec::TtrdExec(TDebugCall call, QObject *parent) : QThread(parent), m_call(std::move(call))
{
    // Ended goes from the worker thread to another thread as a queued signal, and Qt can queue an
    // argument only when its type is registered.
    qRegisterMetaType<execproc::TCallResult>();
}

TtrdExec::~TtrdExec()
{
    // The run goes: its session is also closed from its own thread. A call
    // the server never lets go of (a debug target whose debugger session
    // broke does not hear a cancel) then cannot hold the window that waits
    // for this thread.
    {
        // run() needs this lock to clear m_connection before the connection is destroyed, so the
        // pointer stays valid inside the block.
        std::lock_guard<std::mutex> lock(m_lock);
        m_cancelled = true;
        if (m_connection) {
            TkxConnection *connection = m_connection;
            connection->Cancel();
            QMetaObject::invokeMethod(connection, [connection] { connection->Close(); }, Qt::QueuedConnection);
        }
    }
    // The wait stands outside the lock: run() takes the lock once more on its way out, and holding
    // it here would block both threads.
    wait();
}

void TtrdExec::Abandon()
{
    // This comes first because it would also remove the finished connection made below. Without a
    // parent the object is not deleted with its window, whose end would otherwise wait in the
    // destructor.
    disconnect(this, nullptr, nullptr, nullptr);
    setParent(nullptr);
    Stop();
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    // The thread may have ended before the connect, and its signal is then missed. A second
    // deleteLater does no harm.
    if (isFinished())
        deleteLater();
}

void TtrdExec::CancelCall()
{
    // Before the connection is lent the flag works alone: lend() in run() then returns false and
    // the call is not sent.
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancelled = true;
    if (m_connection)
        m_connection->Cancel();
}

void TtrdExec::Release()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancelled = true;
    if (m_connection) {
        // The connection lives on the thread, whose wait for the call runs
        // its events: the close ends that wait as aborted.
        TkxConnection *connection = m_connection;
        QMetaObject::invokeMethod(connection, [connection] { connection->Close(); }, Qt::QueuedConnection);
    }
}

void TtrdExec::Stop()
{
    CancelCall();
    // The timer is bound to this object and falls away with it. If the run has ended by then,
    // Release finds no connection and closes nothing.
    if (!isFinished())
        QTimer::singleShot(ReleaseAfterMs, this, &TtrdExec::Release);
}

QString TtrdExec::NotFoundText()
{
    return QStringLiteral("対象のプログラムが見つかりません。\r\n"
                          "再コンパイルなどによりOIDが変更されている可能性があります。\r\n"
                          "ストアドプログラム実行画面を終了し、ストアドプログラム画面を再表示の上、再実行してください。");
}

QString TtrdExec::NoPermissionText()
{
    return QStringLiteral("パッケージの実行権限がありません。");
}

QString TtrdExec::ConnectFailedText()
{
    return QStringLiteral("デバッグセッションの接続に失敗しました。");
}

QString TtrdExec::DebuggerLostText()
{
    return QStringLiteral("デバッグセッションの接続が切断されたため、デバッグ実行を終了しました。");
}

void TtrdExec::run()
{
    // Starting from esError, a path that sets no other status, such as a refused arming, ends as
    // an error with its text.
    TExecStatus status = esError;
    QString error;
    execproc::TCallResult result;
    {
        // Built on the worker thread, so that queued closes run there. The enclosing block
        // destroys it before Ended is emitted.
        TkxConnection connection;
        connection.Params() = m_call.params;
        // Sets the pointer and reads the flag under one lock, so a cancel either finds the
        // connection or is seen here.
        const auto lend = [&](TkxConnection *c) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_connection = c;
            return !m_cancelled;
        };
        // The notice of the call stopping on entry names the backend to attach to.
        connection.setNoticeHandler([this](const TkxDBNotice &n) {
            // The message "PLDBGBREAK:4711", for example, reports backend id 4711.
            static const QLatin1String prefix("PLDBGBREAK:");
            if (n.message.startsWith(prefix))
                emit TargetWaiting(n.message.mid(prefix.size()).trimmed().toInt());
        });
        try {
            try {
                connection.Open();
            } catch (const Exception &) {
                throw Exception(ConnectFailedText());
            }
            if (!lend(&connection))
                throw EAbort();
            // The limit is in milliseconds and comes to 24 hours. A call standing at a breakpoint
            // still counts as running, so a short limit would end it.
            connection.ExecSQL(QStringLiteral("SET statement_timeout TO 86400000"));
            bool armed = false;
            try {
                connection.ExecSQLScalar(QStringLiteral("SELECT plpgsql_oid_debug(:OID)"), {m_call.oid});
                armed = true;
            } catch (const EkxDBError &e) {
                error = (e.primaryMessage() == QLatin1String("Inaccessible value")
                         || e.primaryMessage().startsWith(QLatin1String("cache lookup failed"))) ? NotFoundText() : NoPermissionText();
            }
            if (armed) {
                connection.ExecSQL(m_call.searchPathSql);
                emit CallStarting();
                TkxQuery query;
                query.setConnection(&connection);
                result = execproc::RunCall(query, m_call.sql, m_call.markers, m_call.values, m_call.canOpen);
                status = esComplete;
            }
        } catch (const EkxDBError &e) {
            // A cancelled call comes back as a database error. Its SQLSTATE tells it apart, so it
            // ends as esCancel without an error text.
            if (e.sqlState() == CanceledState) {
                status = esCancel;
            } else {
                error = e.message();
            }
        } catch (const EAbort &) {
            status = esCancel;
        } catch (const Exception &e) {
            error = e.message();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        // The pointer is withdrawn before the close, so CancelCall and Release can no longer reach
        // a connection that is going away.
        lend(nullptr);
        connection.Close();
    }
    emit Ended(status, error, result);
}
