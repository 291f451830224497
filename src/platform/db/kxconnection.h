// One database session over libpq. Windows read and set its parameters by the
// names they were written with ("Server", "Port", "Database", "User_Name",
// "Password", "MetaDefSchema", "CharacterSet", "ApplicationName",
// "LoginTimeout"), connect and disconnect it, run transactions (nested scopes
// become savepoints), cancel a running statement from another thread and
// receive the server's notices. Every session runs with
// standard_conforming_strings on. A lost session raises EkxDBError with
// isConnectionLost() and can be reconnected with Open().
//
// Every statement goes through one path: it waits for its turn on the
// session, is sent with libpq's asynchronous calls, and its results are
// awaited on the session's socket. A statement sent with sendAsync (or a
// query opened with OpenAsync) is not awaited in a local loop at all: it
// holds no input and reports from the event loop, so every window stays free
// while it runs; another one sent that way meanwhile waits for its turn in a
// queue. This is how the user-interface thread runs its statements.
//
// The blocking calls (Open, ExecSQL, a data set's Open and fetches ...) await
// the statement in a local loop: worker threads and scripted callers use
// them. On the user-interface thread such a wait lets timers, repaints and
// statements sent without a local wait go on, but no window takes user input
// until it ends (it is delivered afterwards; Escape is dropped), so nothing
// can start a second command inside it. A statement asked for from inside
// such a wait (a timer) first lets the awaited one finish - its results are
// kept for it - and never interleaves with it; a statement sent without a
// local wait that holds the session is read to its end first, and
// RunWhenFree queues work until no wait is running.
#pragma once

#include "kxdberror.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <exception>
#include <functional>
#include <utility>
#include <memory>

class TkxConnection;
class TkxDataSet;
class TkxParams;
struct pg_conn;
struct pg_result;
namespace kxdb {
struct WireParams;
struct Pending;
class PositionMap;
[[noreturn]] void raiseResult(TkxConnection &conn, const pg_result *res);
// Closes the libpq session it owns.
struct ConnDeleter
{
    void operator()(pg_conn *conn) const;
};
struct ResultDeleter
{
    void operator()(pg_result *res) const;
};
using Result = std::unique_ptr<pg_result, ResultDeleter>;
}

// A server notice (RAISE NOTICE, warnings ...).
struct TkxDBNotice
{
    QString severity;   // "NOTICE", "WARNING", "INFO" ... (not localized)
    QString sqlState;
    QString message;
    QString detail;
    QString hint;
};

// What a statement run with TkxConnection::sendAsync gave.
struct TkxAsyncResult
{
    // Its failure (EkxDBError; EAbort when the session was closed under it).
    std::exception_ptr error;
    QString commandTag;
    qint64 rowsAffected = 0;
    // The columns and rows of its last result that returned rows.
    QStringList columns;
    QList<QVariantList> rows;

    void rethrow() const
    {
        if (error)
            std::rethrow_exception(error);
    }
};

// Connection parameters by name. Values are kept as given; "Password" is
// never written to any log or text built by this layer.
class TkxConnectionParams
{
public:
    QString Values(const QString &name) const { return m_values.value(name.toLower()); }
    void setValue(const QString &name, const QString &value);
    bool Contains(const QString &name) const { return m_values.contains(name.toLower()); }
    void Remove(const QString &name) { m_values.remove(name.toLower()); }
    void Clear() { m_values.clear(); m_names.clear(); }
    QStringList Names() const { return m_names; }
    void Assign(const TkxConnectionParams &other) { *this = other; }

private:
    QMap<QString, QString> m_values; // lower-case name -> value
    QStringList m_names;             // names as first given
};

class TkxConnection : public QObject
{
    Q_OBJECT
public:
    explicit TkxConnection(QObject *parent = nullptr);
    ~TkxConnection() override;

    TkxConnectionParams &Params() { return m_params; }
    const TkxConnectionParams &Params() const { return m_params; }

    // Connects with the parameters (15 s time-out unless "LoginTimeout" says
    // otherwise). Without "User_Name" libpq's default user (the operating-
    // system user) is used. Raises EkxDBError (ekConnection) on failure; a
    // time-out's message contains "timeout expired". The wait runs events
    // like a statement's: Cancel() ends it with EkxDBError
    // (ekConnection), Close() or destroying the object with EAbort.
    void Open();
    void Close();
    bool Connected() const;
    void setConnected(bool value) { value ? Open() : Close(); }
    // True when the session was found dead; Connected() is then false.
    bool ConnectionLost() const { return m_lost; }
    // True the first time it is asked after the session was found dead: the
    // one caller that tells the user of the loss (the windows that waited on
    // the same session stay quiet).
    bool TakeLossToTell() { return m_lost && !std::exchange(m_lossTold, true); }

    // Server facts read at connect time.
    int ServerVersionNo() const;          // major * 10000 + minor * 100 + patch
    QString ServerVersion() const;        // server_version as reported
    QString ClientEncoding() const;       // e.g. "UTF8"
    QString ServerParameter(const QString &name) const; // a reported run-time parameter
    QString CurrentUser() const;
    // The verifier of a role's password as the server's password_encryption
    // (algorithm) stores it, computed here so that the clear text never
    // travels in a statement. Throws when libpq refuses.
    QString EncryptPassword(const QString &password, const QString &role, const QString &algorithm) const;

    // Transactions. StartTransaction opens a transaction, or a savepoint when
    // one is already running (also one opened by a plain "BEGIN"), so a
    // failing inner scope can be rolled back without losing the outer work;
    // EndTransactionAsync commits it.
    void StartTransaction();
    void Rollback();
    // The same without a local wait, as sendAsync sends (queued behind a
    // running statement, dropped by Cancel(context)): the choice of a
    // transaction or a savepoint, and of what ends it, is made when the
    // statement goes. `done` runs from the event loop with the failure (null
    // when it went well); an end with no block open sends nothing.
    void StartTransactionAsync(QObject *context, std::function<void(std::exception_ptr)> done);
    void EndTransactionAsync(bool commit, QObject *context, std::function<void(std::exception_ptr)> done);
    // The server reports an open (or failed) transaction block. A statement
    // still running on the session (sent without a local wait, or awaited
    // further down the stack) is first read to its end, its results kept for
    // it: a running statement is not a transaction.
    bool InTransaction() const;
    // The same without ever waiting, for the user-interface thread: a
    // statement still on the wire is not read to its end, and the block is
    // the one its answer before left open (or not).
    bool InTransactionAsAnswered() const;
    // Depth of the scopes opened with StartTransaction (0 when none).
    int TransactionDepth() const { return int(m_savepoints.size()) + (m_ownTransaction ? 1 : 0); }

    // The auto-commit flag that grid editing switches. Posts made while no
    // transaction is open are committed at once by the server; posts made
    // inside an open transaction join it in either setting.
    bool AutoCommit() const { return m_autoCommit; }
    void setAutoCommit(bool value) { m_autoCommit = value; }

    // Runs one statement without parameters and returns the affected row
    // count (rows of a statement that returns some are read and dropped).
    qint64 ExecSQL(const QString &sql);
    // The same with positional values for the ":NAME" markers in order.
    qint64 ExecSQL(const QString &sql, const QVariantList &values);
    // Runs a "COPY ... FROM STDIN" with `data` (the COPY text, already in the
    // client encoding) as its input and returns the rows the server stored.
    qint64 CopyIn(const QString &sql, const QByteArray &data);
    // Runs the text as one statement by the extended protocol, so a text that
    // holds several statements is refused by the server and runs none.
    qint64 ExecSingleSQL(const QString &sql);
    // Runs a statement and returns the first column of its first row (null when none).
    QVariant ExecSQLScalar(const QString &sql, const QVariantList &values = {});
    // The names of the result columns of one statement, read from the
    // server's description of it as an unnamed prepared statement: the
    // statement is parsed, never run. Raises the server's error for a text
    // it cannot prepare; a statement without result gives none.
    QStringList DescribeColumns(const QString &sql);

    // Asks the server to cancel the statement now running on this session.
    // Safe to call from any thread. The request goes from a thread of its own
    // and the call never waits for it: true when it is on its way, false when
    // there is no session to cancel. A statement awaited on this session then
    // ends with the server's "canceling statement" error and the session
    // stays usable; the next statement is sent only after the request has
    // arrived (waited for with events running).
    bool Cancel();
    // Cancels only what `context` (or an object it owns, such as a window's
    // queries) sent without a local wait: a statement still waiting for its
    // turn is dropped and reports as cancelled (SQLSTATE 57014), a running
    // one is cancelled on the server. Statements of other windows on the
    // session go on. True when there was one. On this object's thread.
    bool Cancel(QObject *context);

    // Runs one statement (":NAME" markers bound to `values` in order) without
    // a local event loop and without holding input: `callback` runs on this
    // object's thread from the event loop once the statement has ended, and
    // is dropped when `context` is destroyed first. While another statement
    // sent this way runs, it waits for its turn in a queue (never in a local
    // wait). Cancel(context) ends it early.
    void sendAsync(const QString &sql, const QVariantList &values, QObject *context,
                   std::function<void(const TkxAsyncResult &)> callback);

    // A statement of this session is being awaited with the event loop
    // running (on this thread, further down the stack).
    bool Waiting() const;
    // Waiting(), or a statement sent without a local wait has not reported yet.
    bool Busy() const;
    // Waiting(), or a statement sent without a local wait is on the wire or
    // waits for its turn: a statement sent now would wait for another. Unlike
    // Busy(), answers already read on their way to their callbacks do not count.
    bool Occupied() const;
    // Called whenever the user-interface thread begins to wait locally for a
    // statement while no other such wait runs (the program logs it: its own
    // windows send without a local wait). Worker threads never call it.
    static void SetUserInterfaceWaitHook(std::function<void()> hook);
    // Tells the hook of a wait asked for on the user-interface thread that
    // was refused there (a waited library call that never waits on that
    // thread, such as a waited web request): its path is found the same way.
    static void ReportUserInterfaceWait();
    // Runs `job` now when no statement is being awaited, else once the wait
    // has ended (in order, on this object's thread). Dropped when `context`
    // is destroyed first.
    void RunWhenFree(QObject *context, std::function<void()> job);

    // Server notices go to this handler (and to the signal below).
    void setNoticeHandler(std::function<void(const TkxDBNotice &)> handler);

    // True while a data set on this session has rows not yet fetched. The
    // next statement on the session first completes or discards them.
    bool FetchPending() const { return m_fetchOwner != nullptr; }

    // The session is going: a statement given up from now on is cancelled
    // even inside the user's transaction block, which goes with the session
    // anyway, and rows already being dropped are cancelled too. True when
    // nothing but a result's rows runs on it (streaming to a data set or
    // being dropped), which the close need not wait for.
    bool EndingSession();

    // Forgets what this session knows of tables' columns and keys, so the
    // next result set reads them again. DDL sent here does it by itself;
    // a window calls it when the user reloads, since another session may
    // have changed a table meanwhile.
    void invalidateMetadata();

    // Low-level access for the layer's own classes.
    struct pg_conn *Handle() const { return m_conn.get(); }

signals:
    void notice(const TkxDBNotice &notice);
    void afterConnect();
    void afterDisconnect();
    void connectionLost();

private:
    friend class TkxDataSet;
    friend class TkxQuery;
    friend class TkxScript;
    friend struct TkxConnectionAccess;
    friend void kxdb::raiseResult(TkxConnection &conn, const pg_result *res);
    friend class TkxTransaction;

    // Makes the session free for a new command from `requester`: a statement
    // awaited further down the stack is read to its end (its results are kept
    // for it), a pending fetch of another data set is completed or discarded.
    void acquire(TkxDataSet *requester);
    // Reads the statement on the wire to its end for its owner, who finds
    // its results kept (a wait that belongs to the caller asking).
    void finishRunning();
    // Queues the start of a statement sent without a local wait while
    // another one sent that way runs or waits; false when it may go now.
    // `cancelled` runs (from the event loop) when Cancel(context) drops it.
    bool queueSend(QObject *context, std::function<void()> start, std::function<void()> cancelled);
    void kickSends();
    bool cancelOnItsWay() const;
    void kickSendsAfterCancel();
    // A data set still reading its rows holds the session: they are read
    // without a local wait and true is answered (the send is queued).
    bool readsRowsAheadOf(QObject *context);
    void startQueuedSends();
    bool absorbLateCancel();

    // The one way a statement goes to the server: takes the session for
    // `requester`, sends with `send` (a libpq PQsend... call returning its
    // result) and returns the statement's state, from which nextResult reads.
    std::shared_ptr<kxdb::Pending> send(TkxDataSet *requester, const std::function<int(pg_conn *)> &send,
                                        bool singleRow = false, bool pipeline = false);
    // The next result of a sent statement, awaited on the socket with events
    // running; null once the statement's results are complete. Pipelines
    // get the null between their statements and end at the sync result.
    kxdb::Result nextResult(kxdb::Pending &pending);
    // Reads a statement to its end: rows are dropped, a COPY is ended, and
    // the first failure is raised (positions through `map`). Returns the last
    // result that succeeded (the rows of a statement sent without
    // single-row mode), with its affected-row count and tag.
    kxdb::Result collect(kxdb::Pending &pending, const kxdb::PositionMap *map,
                         const QByteArray *copyIn = nullptr);
    // The next result from the wire (nextResult without what was kept).
    kxdb::Result readNext(kxdb::Pending &pending);
    // Sends a statement without single-row mode and reads it to its end
    // (collect); returns its last result.
    kxdb::Result runResult(const QByteArray &text, const kxdb::WireParams *params, const kxdb::PositionMap *map);
    // Parses a statement as the unnamed prepared statement and returns the
    // server's description of it (null when a failure the error filter
    // drops refused it); raises the server's error. Nothing runs.
    kxdb::Result describe(TkxDataSet *requester, const QByteArray &bytes, const kxdb::WireParams *params,
                          const kxdb::PositionMap *map);
    // Ends a statement early: cancels it and drops what is left. Inside an
    // open transaction block it is not cancelled (that would abort the
    // block) but read to its end.
    void discard(kxdb::Pending &pending);
    bool endingEarlyKeepsBlock() const;
    // discard() without a local wait, for a statement whose owner goes: the
    // cancel is sent and what is left is read and dropped from the event
    // loop, later statements queuing behind it. Falls back to discard()
    // where the statement is not simply on the wire (awaited, a pipeline,
    // a COPY, another thread).
    void discardLater(const std::shared_ptr<kxdb::Pending> &pending);
    // Raises the error of a failed result, mapped through `map`. Results the
    // error filter drops count as success and never come here.
    [[noreturn]] void raiseFailure(const pg_result *res, const kxdb::PositionMap *map);
    // Waits until the socket is readable or the wait is woken (events run).
    void waitSocket(kxdb::Pending &pending);
    // Runs `ready` from the event loop once `results` results of the sent
    // statement `pending` are read and queued in it (or it has ended),
    // waiting on the socket without a local event loop. Dropped when
    // `context` is destroyed first.
    void whenReady(const std::shared_ptr<kxdb::Pending> &pending, size_t results, QObject *context,
                   std::function<void()> ready);
    void socketReadable();
    void readAsync();
    void readOnNextTurn();
    void postAsyncReady();
    // The notifier of the session's socket, on this thread.
    void ensureNotifier(int sock);
    void updateNotifier();
    // A statement's results are complete: the session is free again.
    void statementEnded(kxdb::Pending &pending, bool pipelineSync);
    // Waits with events running while the last cancel request is on its way
    // (a wake of the session's waits ends it early): the caller asks again.
    void awaitCancelSent();
    // Drives a started connect to its end, waiting on the socket with events
    // running; raises on failure, time-out (per address) or cancel.
    void awaitConnect(pg_conn *conn, int timeoutSeconds);
    // Lets events run during a long read that never has to wait.
    void pumpEvents(kxdb::Pending &pending);
    void wakeWaiters();
    void runFreeJobs();
    void setFetchOwner(TkxDataSet *owner) { m_fetchOwner = owner; }
    TkxDataSet *fetchOwner() const { return m_fetchOwner; }
    void detachDataSet(TkxDataSet *ds);
    // Checks the session after a failed call; raises ekConnectionLost when it is gone.
    void checkAlive(const QString &libpqMessage);
    [[noreturn]] void raiseLost(const QString &libpqMessage);
    void syncEncoding();
    void deliverNotice(const TkxDBNotice &notice);
    void ensureConnected() const;
    // A statement with values made ready to send: its text checked, the
    // session connected, its :NAME markers numbered ($n) and the values bound
    // to them; returns the text to send.
    QString bindStatement(const QString &sql, const QVariantList &values, kxdb::WireParams &params,
                          kxdb::PositionMap &map);
    // Runs one statement (simple protocol without values, extended with
    // them), reading and dropping any rows; returns the affected row count.
    // `copyIn` is the data of a COPY ... FROM STDIN (without it such a COPY
    // fails cleanly); data of COPY ... TO STDOUT is read and dropped.
    qint64 runCommand(const QString &originalSql, const QByteArray &text, const kxdb::WireParams *params,
                      QString *tag, const QByteArray *copyIn = nullptr, const kxdb::PositionMap *map = nullptr);
    // runCommand in two halves: the send, and the reading of its results.
    std::shared_ptr<kxdb::Pending> sendCommand(const QByteArray &text, const kxdb::WireParams *params, bool singleRow);
    qint64 finishCommand(kxdb::Pending &pending, const QString &originalSql, QString *tag, const QByteArray *copyIn,
                         const kxdb::PositionMap *map, kxdb::Result *last = nullptr);
    // Ends a COPY that a statement started, so that the session never waits
    // for data nobody sends. Returns false when the session broke.
    bool finishCopy(kxdb::Pending &pending, int status, const QByteArray *copyIn);

    struct Impl;
    std::unique_ptr<Impl> d;
    std::unique_ptr<pg_conn, kxdb::ConnDeleter> m_conn;
    TkxConnectionParams m_params;
    TkxDataSet *m_fetchOwner = nullptr;
    QStringList m_savepoints;
    bool m_ownTransaction = false;
    bool m_autoCommit = true;
    bool m_lost = false;
    bool m_lossTold = false; // the loss has been told (TakeLossToTell)
    int m_savepointSeq = 0;
    std::function<void(const TkxDBNotice &)> m_noticeHandler;

public:
    // Text conversion in the session's client encoding (UTF-8 fast path).
    QByteArray encode(const QString &text) const;
    QString decode(const char *data, qsizetype len) const;
    // decode() is QString::fromUtf8 now.
    bool decodesUtf8() const;
};

// A transaction scope on a session that is always rolled back: opens a
// transaction, or a savepoint when one is already open (also one opened by a
// plain "BEGIN"), so the work inside it leaves nothing behind and the outer
// work is kept.
class TkxTransaction
{
public:
    explicit TkxTransaction(TkxConnection &connection);
    ~TkxTransaction();
    TkxTransaction(const TkxTransaction &) = delete;
    TkxTransaction &operator=(const TkxTransaction &) = delete;

    void Rollback();
    bool Active() const { return m_active; }

private:
    TkxConnection &m_connection;
    bool m_active = false;
};
