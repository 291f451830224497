#include "kxconnection.h"
#include "kxasyncconnect.h"
#include "kxasyncsend.h"

#include "kxdataset.h"
#include "kxpgexec.h"
#include "kxsqlscan.h"
#include "kxtextcodec.h"
#include "pqlibrary.h"
#include "sendhold.h"

#include "kxdatasetimpl.h"
#include "platform/rtl/inputholder.h"
#include "platform/rtl/kxexception.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QKeyEvent>
#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QScopeGuard>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <deque>
#include <future>
#include <optional>
#include <thread>
#include <poll.h>

namespace kxconnection {

// iconv names of the server encodings Qt cannot convert itself.
QByteArray iconvName(const QString &pgEncoding)
{
    static const QHash<QString, QByteArray> names = {
        {QStringLiteral("SJIS"), "CP932"},
        {QStringLiteral("SHIFT_JIS_2004"), "SHIFT_JISX0213"},
        {QStringLiteral("EUC_JP"), "EUC-JP"},
        {QStringLiteral("EUC_JIS_2004"), "EUC-JISX0213"},
        {QStringLiteral("EUC_KR"), "EUC-KR"},
        {QStringLiteral("EUC_CN"), "EUC-CN"},
        {QStringLiteral("EUC_TW"), "EUC-TW"},
        {QStringLiteral("UHC"), "CP949"},
        {QStringLiteral("BIG5"), "BIG5"},
        {QStringLiteral("GBK"), "GBK"},
        {QStringLiteral("GB18030"), "GB18030"},
        {QStringLiteral("KOI8R"), "KOI8-R"},
        {QStringLiteral("KOI8U"), "KOI8-U"},
        {QStringLiteral("LATIN1"), "ISO-8859-1"},
        {QStringLiteral("LATIN2"), "ISO-8859-2"},
        {QStringLiteral("LATIN9"), "ISO-8859-15"},
        {QStringLiteral("ISO_8859_5"), "ISO-8859-5"},
        {QStringLiteral("ISO_8859_7"), "ISO-8859-7"},
        {QStringLiteral("WIN1250"), "CP1250"},
        {QStringLiteral("WIN1251"), "CP1251"},
        {QStringLiteral("WIN1252"), "CP1252"},
        {QStringLiteral("WIN1253"), "CP1253"},
        {QStringLiteral("WIN1254"), "CP1254"},
        {QStringLiteral("WIN1256"), "CP1256"},
        {QStringLiteral("WIN866"), "CP866"},
    };
    return names.value(pgEncoding.toUpper(), pgEncoding.toLatin1());
}

int versionNumber(const QString &text)
{
    // "15.18 (Debian ...)", "9.6.24", "17beta1", "16rc1"
    QString num = text.section(QLatin1Char(' '), 0, 0).section(QLatin1Char(','), 0, 0);
    for (const char *tag : {"beta", "rc", "devel"}) {
        const qsizetype at = num.indexOf(QLatin1String(tag));
        if (at >= 0)
            num = num.left(at) + QStringLiteral(".0");
    }
    const QStringList parts = num.split(QLatin1Char('.'));
    bool ok = true;
    int result = 0;
    const int weights[] = {10000, 100, 1};
    for (int i = 0; i < parts.size() && i < 3; ++i) {
        bool partOk = false;
        const int v = parts[i].toInt(&partOk);
        ok = ok && partOk;
        result += v * weights[i];
    }
    return ok ? result : 999999;
}

} // namespace kxconnection

struct TkxConnection::Impl
{
    struct FreeJob
    {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> job;
    };

    // A statement awaited without a local event loop: its results are read
    // as the socket offers them until `wanted` are in (or its end), then
    // `ready` runs from the event loop.
    struct AsyncWait
    {
        std::shared_ptr<kxdb::Pending> pending;
        size_t wanted = 0;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> ready;
        bool posted = false; // `ready` is on its way
        // The data set that stores the rows as they arrive, and how many it took.
        QPointer<TkxDataSet> rowsInto;
        size_t stored = 0;
        bool drops = false; // the results are dropped as they are read (a statement given up)
    };

    std::shared_ptr<kxdb::Pending> active; // the statement whose results are on the wire
    bool answeredInBlock = false;          // a transaction block was open when the last statement ended
    bool answeredInLiveBlock = false;      // ... and had not failed
    bool sessionEnding = false;            // EndingSession(): the block goes with the session
    bool closing = false;                  // Close() runs: what is given up is not read
    std::optional<AsyncWait> async;
    QPointer<TkxDataSet> nextRowsInto; // the rows' data set of the next whenReady (kxdb::whenRowsReady)
    // Statements to send without a local wait once the one sent that way
    // before them has been answered, in order.
    struct QueuedSend
    {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> start;
        std::function<void()> cancelled; // given up before it was sent
    };
    std::deque<QueuedSend> sendQueue;
    // The rows of the statement read to their end for the queue (readsRowsAheadOf).
    std::weak_ptr<kxdb::Pending> rowsReadForQueue;
    bool sendsPosted = false;
    bool startingQueued = false;
    int sendHolds = 0; // TkxSendHold scopes alive: the queue stays put
    // The owners of the holds that have one: what they send passes them.
    std::vector<QPointer<QObject>> holdOwners;
    // A statement sent for `context` may go while the holds live.
    bool passesHolds(const QObject *context) const;
    bool anyQueuedPasses() const;
    int asyncPosted = 0; // ready calls on their way
    bool readOnPosted = false; // readAsync goes on in the next turn (readOnNextTurn)
    // Answers on their way to their callbacks, by context: Cancel(context)
    // in that turn still marks them (kxdb::Pending::cancelAsked), so that a
    // run of several steps ends at its next step.
    struct PostedAnswer
    {
        std::weak_ptr<kxdb::Pending> pending;
        QPointer<QObject> context;
        bool onItsWay() const
        {
            const std::shared_ptr<kxdb::Pending> p = pending.lock();
            return p && p->async && context;
        }
    };
    std::vector<PostedAnswer> postedAnswers;
    int waitDepth = 0;                     // waits (and event turns) running on the stack
    int socketWaits = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<QEventLoop *> loops;
    std::vector<FreeJob> freeJobs;
    bool freeJobsPosted = false;
    QElapsedTimer sinceEvents;
    unsigned resultCount = 0;
    QMutex cancelLock;
    std::shared_ptr<PGcancel> cancel; // shared with cancel requests still on their way
    std::shared_future<bool> cancelSent; // the last cancel request, until a statement goes after it
    bool cancelLookPosted = false;       // the queue looks for that request's arrival
    // Open() waiting for the server, and why its wait was ended early.
    enum class ConnectStop { None, Cancelled, Closed };
    bool connecting = false;
    // Set by Cancel() and Close() from any thread, read by the connect's wait.
    std::atomic<ConnectStop> connectStop{ConnectStop::None};
    // OpenAsync's connect, driven from the event loop.
    struct AsyncConnect
    {
        std::unique_ptr<pg_conn, kxdb::ConnDeleter> conn;
        std::function<void(std::exception_ptr)> finish; // posts the caller's callback
        PostgresPollingStatusType poll = PGRES_POLLING_WRITING;
        qint64 limitMs = -1;
        int lastSocket = -1;
        QElapsedTimer sinceAddress;
        std::unique_ptr<QSocketNotifier> notifier;
        QTimer limit;
        bool stepPosted = false;
    };
    std::unique_ptr<AsyncConnect> asyncConnect;
    QString encoding;               // client encoding of the codecs below
    int encodingId = -1;
    bool utf8 = true;
    std::unique_ptr<kxdb::IconvCodec> toServer, fromServer;
    std::map<Oid, kxdb::TableMeta> tables;
    QHash<QByteArray, std::vector<Oid>> resultTables; // statement text -> its result's tables
    int version = 0;
    // A data set's row reader holds the libpq handle (kxdb::RowReader);
    // notices it reads wait here for the session's own thread.
    kxdb::RowReader *reader = nullptr;
    std::vector<TkxDBNotice> readerNotices;
};

void TkxConnectionParams::setValue(const QString &name, const QString &value)
{
    const QString key = name.toLower();
    if (!m_values.contains(key))
        m_names.append(name);
    m_values.insert(key, value);
}

struct TkxConnectionAccess
{
    // sendAsync; `single`: one statement only, also without values;
    // `rowsLater`: where the rows go unconverted when they can.
    static void sendAsync(TkxConnection &c, const QString &sql, const QVariantList &values, QObject *context,
                          std::function<void(const TkxAsyncResult &)> callback, bool single,
                          std::shared_ptr<std::shared_ptr<const TkxAnswerRows>> rowsLater = {});
    static void describeAsync(TkxConnection &c, const QString &sql, QObject *context,
                              std::function<void(const TkxAsyncResult &)> callback);
    static void wireAsync(TkxConnection &c, const QByteArray &text, std::shared_ptr<const kxdb::WireParams> params,
                          QObject *context,
                          std::function<void(std::shared_ptr<kxdb::Result>, std::exception_ptr)> callback);
    static void commandAsync(TkxConnection &c, const QString &sql, std::shared_ptr<const QByteArray> copyIn,
                             QObject *context, std::function<void(const TkxAsyncResult &)> callback);
    // A statement sent without a local wait: `again` asks for its turn when
    // another one runs, `start` sends it, `read` reads its answer once it
    // has ended; a failure to send comes from the event loop.
    static void runAsync(TkxConnection &c, QObject *context, std::function<void(const TkxAsyncResult &)> callback,
                         std::function<void()> again, const std::function<std::shared_ptr<kxdb::Pending>()> &start,
                         std::function<void(TkxConnection &, kxdb::Pending &, TkxAsyncResult &)> read);
    // TkxConnection::describe in two halves: the send, and the reading of
    // the description (raising the failure, mapped through `map`).
    static std::shared_ptr<kxdb::Pending> sendDescribe(TkxConnection &c, TkxDataSet *requester,
                                                       const QByteArray &bytes, const kxdb::WireParams *params);
    static kxdb::Result readDescription(TkxConnection &c, kxdb::Pending &pending, const kxdb::PositionMap *map);
    static std::shared_ptr<kxdb::Pending> sendCommand(TkxConnection &c, const QByteArray &text,
                                                      const kxdb::WireParams *params)
    {
        return c.sendCommand(text, params, false);
    }
    static kxdb::Result collect(TkxConnection &c, kxdb::Pending &pending) { return c.collect(pending, nullptr); }
    static void ensureConnected(const TkxConnection &c) { c.ensureConnected(); }
    static std::map<Oid, kxdb::TableMeta> &tables(TkxConnection &c) { return c.d->tables; }
    static QHash<QByteArray, std::vector<Oid>> &resultTables(TkxConnection &c) { return c.d->resultTables; }
    static void deliver(TkxConnection &c, const TkxDBNotice &n)
    {
        if (c.d->reader) { // read on the row reader's thread
            c.d->readerNotices.push_back(n);
            return;
        }
        c.deliverNotice(n);
    }
    // Whatever touches the libpq handle first takes it back from a row reader.
    static void settle(const TkxConnection &c)
    {
        if (c.d->reader)
            c.d->reader->stop();
    }
    static pg_conn *lend(TkxConnection &c, const kxdb::Pending &pending, kxdb::RowReader *reader)
    {
        if (c.d->reader || !c.m_conn || c.d->active.get() != &pending || pending.complete || !pending.queue.empty()
            || pending.waiting > 0 || pending.async || pending.pipeline || PQstatus(c.m_conn.get()) != CONNECTION_OK)
            return nullptr;
        c.d->reader = reader;
        return c.m_conn.get();
    }
    static void returned(TkxConnection &c)
    {
        c.d->reader = nullptr;
        const std::vector<TkxDBNotice> notices = std::move(c.d->readerNotices);
        c.d->readerNotices.clear();
        for (const TkxDBNotice &n : notices)
            c.deliverNotice(n);
    }
    static kxdb::Result run(TkxConnection &c, const QByteArray &text, const kxdb::WireParams &params)
    {
        return c.runResult(text, &params, nullptr);
    }
    static void whenRowsReady(TkxConnection &c, const std::shared_ptr<kxdb::Pending> &pending, size_t results,
                              QObject *context, std::function<void()> ready, TkxDataSet *rowsInto)
    {
        c.d->nextRowsInto = rowsInto;
        c.whenReady(pending, results, context, std::move(ready));
    }
    // The start of a commit or a rollback, the session free: true when the
    // server holds no transaction block, the program's own savepoints and
    // block then forgotten and nothing more to do.
    static bool noTransactionToEnd(TkxConnection &c)
    {
        c.ensureConnected();
        c.acquire(nullptr);
        if (PQtransactionStatus(c.m_conn.get()) != PQTRANS_IDLE)
            return false;
        c.m_savepoints.clear();
        c.m_ownTransaction = false;
        return true;
    }
    // Starts a connect with the parameters (libpq's PQconnectStartParams);
    // `timeoutSeconds` gets the log-on time-out.
    static std::unique_ptr<pg_conn, kxdb::ConnDeleter> startConnect(TkxConnection &c, int &timeoutSeconds);
    // Takes a session whose connect has succeeded.
    static void adoptConnection(TkxConnection &c, std::unique_ptr<pg_conn, kxdb::ConnDeleter> conn);
    // KxOpenAsync and its steps: a poll of the connect posted from the
    // notifier or the time-out, the poll itself, waiting for the socket as
    // libpq asks, and the end (its failure reported; null when connected).
    static void openAsync(TkxConnection &c, QObject *context, std::function<void(std::exception_ptr)> done);
    static void postConnectStep(TkxConnection &c);
    static void stepConnect(TkxConnection &c);
    static void armConnect(TkxConnection &c);
    static void endConnect(TkxConnection &c, std::exception_ptr error);
    static int &sendHolds(TkxConnection &c) { return c.d->sendHolds; }
    static std::vector<QPointer<QObject>> &holdOwners(TkxConnection &c) { return c.d->holdOwners; }
    // The last wait on the stack has ended.
    static void waitsEnded(TkxConnection &c)
    {
        c.RunWhenFree(nullptr, {});
        // A statement sent without a local wait whose answer a wait read
        // from the socket (and then gave up) is read on from the buffer.
        if (c.d->async)
            QMetaObject::invokeMethod(&c, [&c] {
                if (c.d->waitDepth == 0)
                    c.readAsync();
            }, Qt::QueuedConnection);
    }
};

namespace kxconnection {

void noticeReceiver(void *arg, const PGresult *res)
{
    auto *conn = static_cast<TkxConnection *>(arg);
    auto field = [res](int code) {
        const char *v = PQresultErrorField(res, code);
        return v ? QString::fromUtf8(v) : QString();
    };
    TkxDBNotice n;
    n.severity = field(PG_DIAG_SEVERITY_NONLOCALIZED);
    if (n.severity.isEmpty())
        n.severity = field(PG_DIAG_SEVERITY);
    n.sqlState = field(PG_DIAG_SQLSTATE);
    n.message = field(PG_DIAG_MESSAGE_PRIMARY);
    n.detail = field(PG_DIAG_MESSAGE_DETAIL);
    n.hint = field(PG_DIAG_MESSAGE_HINT);
    TkxConnectionAccess::deliver(*conn, n);
}

} // namespace kxconnection

pg_conn *kxdb::lendWire(TkxConnection &conn, const Pending &pending, RowReader *reader)
{
    return TkxConnectionAccess::lend(conn, pending, reader);
}

void kxdb::wireReturned(TkxConnection &conn)
{
    TkxConnectionAccess::returned(conn);
}

void kxdb::whenRowsReady(TkxConnection &conn, const std::shared_ptr<Pending> &pending, size_t results,
                         QObject *context, std::function<void()> ready, TkxDataSet *rowsInto)
{
    TkxConnectionAccess::whenRowsReady(conn, pending, results, context, std::move(ready), rowsInto);
}

TkxConnection::TkxConnection(QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) {}

// The handler runs at once on the thread that runs the statement; the signal
// follows Qt's rules for the receivers' threads.
void TkxConnection::deliverNotice(const TkxDBNotice &n)
{
    if (m_noticeHandler)
        m_noticeHandler(n);
    emit notice(n);
}

TkxConnection::~TkxConnection()
{
    Close();
}

void TkxConnection::setNoticeHandler(std::function<void(const TkxDBNotice &)> handler)
{
    m_noticeHandler = std::move(handler);
}

bool TkxConnection::Connected() const
{
    TkxConnectionAccess::settle(*this);
    return m_conn && !m_lost && PQstatus(m_conn.get()) == CONNECTION_OK;
}

std::unique_ptr<pg_conn, kxdb::ConnDeleter> TkxConnectionAccess::startConnect(TkxConnection &c, int &timeoutSeconds)
{
    auto param = [&c](const char *name) { return c.m_params.Values(QLatin1String(name)).toUtf8(); };
    QByteArray timeout = param("LoginTimeout");
    if (timeout.trimmed().isEmpty())
        timeout = "15";
    QByteArray encoding = param("CharacterSet");
    if (encoding.trimmed().isEmpty())
        encoding = "UTF8";
    // Literals are read the standard way in every session; dates come in ISO
    // form so that the layer can read them whatever the server's default.
    const QByteArray options = "-c standard_conforming_strings=on -c DateStyle=ISO";
    const std::pair<const char *, QByteArray> pairs[] = {
        {"host", param("Server")},          {"port", param("Port")},
        {"dbname", param("Database")},      {"user", param("User_Name")},
        {"password", param("Password")},    {"connect_timeout", timeout},
        {"client_encoding", encoding},      {"application_name", param("ApplicationName")},
        {"options", options},
    };
    std::vector<const char *> keys;
    std::vector<const char *> values;
    for (const auto &[key, value] : pairs) {
        if (!value.isEmpty()) {
            keys.push_back(key);
            values.push_back(value.constData());
        }
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    QString loadError;
    if (!kxpq::Load(&loadError))
        throw EkxDBError(TkxDBErrorKind::ekConnection, QStringLiteral("libpq: ") + loadError);
    std::unique_ptr<pg_conn, kxdb::ConnDeleter> conn(PQconnectStartParams(keys.data(), values.data(), 0));
    if (!conn)
        throw EkxDBError(TkxDBErrorKind::ekConnection, QStringLiteral("libpq: out of memory"));
    timeoutSeconds = timeout.trimmed().toInt();
    return conn;
}

void TkxConnectionAccess::adoptConnection(TkxConnection &c, std::unique_ptr<pg_conn, kxdb::ConnDeleter> conn)
{
    c.m_conn = std::move(conn);
    c.m_lost = false;
    c.m_lossTold = false;
    c.m_savepoints.clear();
    c.m_ownTransaction = false;
    c.d->tables.clear();
    c.d->resultTables.clear();
    PQsetNoticeReceiver(c.m_conn.get(), &kxconnection::noticeReceiver, &c);
    {
        QMutexLocker lock(&c.d->cancelLock);
        c.d->cancel.reset(PQgetCancel(c.m_conn.get()), &PQfreeCancel);
    }
    c.d->version = kxconnection::versionNumber(c.ServerVersion());
    c.d->encoding.clear();
    c.d->encodingId = -1;
    emit c.afterConnect();
}

void TkxConnection::Open()
{
    if (Connected())
        return;
    if (d->connecting) // asked for again from inside the wait of a connect
        throw EkxDBError(TkxDBErrorKind::ekConnection, QStringLiteral("データベースに接続中です。"));
    Close();
    int timeoutSeconds = 15;
    std::unique_ptr<pg_conn, kxdb::ConnDeleter> conn = TkxConnectionAccess::startConnect(*this, timeoutSeconds);
    awaitConnect(conn.get(), timeoutSeconds);
    TkxConnectionAccess::adoptConnection(*this, std::move(conn));
}

void TkxConnection::Close()
{
    TkxConnectionAccess::settle(*this);
    if (d->asyncConnect)
        TkxConnectionAccess::endConnect(*this, std::make_exception_ptr(EAbort()));
    if (d->connecting) {
        // Open() is waiting further down the stack: it ends as aborted.
        QMutexLocker lock(&d->cancelLock);
        d->connectStop = Impl::ConnectStop::Closed;
        wakeWaiters();
    }
    if (!m_conn)
        return;
    // A statement awaited without a local wait reports as aborted.
    if (d->async) {
        Cancel();
        d->async->pending->aborted = true;
        d->async->pending->complete = true;
        postAsyncReady();
    }
    // A statement awaited further down the stack ends as aborted; its wait
    // returns once this call is done.
    if (d->active && !d->active->complete && d->active->waiting > 0) {
        Cancel();
        d->active->aborted = true;
        d->active->complete = true;
        wakeWaiters();
    }
    if (m_fetchOwner) {
        // Its rows still coming are not read: the statement is cancelled and
        // the close ends what is left on the wire.
        TkxDataSet *owner = m_fetchOwner;
        m_fetchOwner = nullptr;
        d->closing = true;
        const auto closed = qScopeGuard([this] { d->closing = false; });
        owner->discardPendingFetch();
    }
    d->sessionEnding = false;
    {
        QMutexLocker lock(&d->cancelLock);
        d->cancel.reset();
    }
    d->notifier.reset();
    if (d->active) {
        d->active->complete = true;
        d->active.reset();
    }
    m_conn.reset();
    m_savepoints.clear();
    m_ownTransaction = false;
    d->tables.clear();
    d->resultTables.clear();
    emit afterDisconnect();
}

int TkxConnection::ServerVersionNo() const
{
    return m_conn ? d->version : 0;
}

QString TkxConnection::ServerVersion() const
{
    return ServerParameter(QStringLiteral("server_version"));
}

QString TkxConnection::ClientEncoding() const
{
    TkxConnectionAccess::settle(*this);
    return m_conn ? QString::fromLatin1(pg_encoding_to_char(PQclientEncoding(m_conn.get()))) : QString();
}

QString TkxConnection::ServerParameter(const QString &name) const
{
    TkxConnectionAccess::settle(*this);
    if (!m_conn)
        return QString();
    const char *v = PQparameterStatus(m_conn.get(), name.toUtf8().constData());
    return v ? QString::fromUtf8(v) : QString();
}

QString TkxConnection::CurrentUser() const
{
    return m_conn ? QString::fromUtf8(PQuser(m_conn.get())) : QString();
}

QString TkxConnection::EncryptPassword(const QString &password, const QString &role, const QString &algorithm) const
{
    if (!m_conn)
        throw EkxDBError(TkxDBErrorKind::ekConnection, QStringLiteral("libpq: not connected"));
    // With the algorithm given libpq asks the server nothing.
    char *verifier = PQencryptPasswordConn(m_conn.get(), encode(password).constData(), encode(role).constData(),
                                           algorithm.toUtf8().constData());
    if (!verifier)
        throw EkxDBError(TkxDBErrorKind::ekConnection,
                         QStringLiteral("libpq: ") + QString::fromUtf8(PQerrorMessage(m_conn.get())).trimmed());
    const QString text = QString::fromUtf8(verifier);
    PQfreemem(verifier);
    return text;
}

bool TkxConnection::Cancel()
{
    QMutexLocker lock(&d->cancelLock);
    if (d->connecting) {
        if (d->connectStop == Impl::ConnectStop::None)
            d->connectStop = Impl::ConnectStop::Cancelled;
        if (QThread::currentThread() == thread())
            wakeWaiters();
        else
            QMetaObject::invokeMethod(this, [this] { wakeWaiters(); }, Qt::QueuedConnection);
        // A connect without a local wait ends from the event loop.
        QMetaObject::invokeMethod(this, [this] { TkxConnectionAccess::stepConnect(*this); }, Qt::QueuedConnection);
        return true;
    }
    if (!d->cancel)
        return false;
    // One request at a time: the next statement waits for the last request
    // sent only, so a second one overtaking the first (Escape watched by a
    // window and by its list) would leave the first to reach that statement.
    if (d->cancelSent.valid() && d->cancelSent.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return true;
    // The server answers a cancel request by starting a process for it,
    // which on a busy machine takes a good part of a second; the caller (a
    // key press in a window) must not stand still meanwhile. The request goes
    // from a thread of its own and counts as sent.
    const std::shared_ptr<PGcancel> cancel = d->cancel;
    lock.unlock();
    // The next statement is sent only once the request has arrived (see
    // send()), so that it never cancels a later statement.
    auto sent = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> result = sent->get_future().share();
    std::thread([cancel, sent] {
        char err[256];
        sent->set_value(PQcancel(cancel.get(), err, sizeof err) == 1);
    }).detach();
    lock.relock();
    d->cancelSent = result;
    return true;
}

void TkxConnection::ensureConnected() const
{
    if (m_lost)
        throw EkxDBError(TkxDBErrorKind::ekConnectionLost,
                         QStringLiteral("サーバーとの接続が切断されています。ウィンドウを閉じて、もう一度ログオンしてください。"));
    if (!m_conn)
        throw EkxDBError(TkxDBErrorKind::ekClient, QStringLiteral("データベースに接続されていません。"));
}

void TkxConnection::acquire(TkxDataSet *requester)
{
    TkxConnectionAccess::settle(*this);
    ensureConnected();
    const auto awaited = [this] {
        return d->active && !d->active->complete && (d->active->waiting > 0 || d->active->async);
    };
    // Events run in the waits below, and a statement sent without a local
    // wait meanwhile takes the session: it is read to its end as well, never
    // dropped as a left-over (its sender would wait for its answer forever).
    std::shared_ptr<kxdb::Pending> read; // the statement last read to its end here
    for (;;) {
        if (awaited()) {
            read = d->active;
            // Asked for from inside the wait for another statement, or while one
            // runs without a local wait: that one is read to its end first and
            // finds its results kept when it resumes.
            finishRunning();
        }
        if (m_fetchOwner && m_fetchOwner != requester) {
            TkxDataSet *owner = m_fetchOwner;
            const auto &pending = owner->d->pending;
            if (pending && pending->waiting > 0) {
                // Its fetch runs further down the stack and reads what was kept.
            } else {
                owner->resolvePendingFetch();
                if (m_fetchOwner == owner) // stopped without finishing: drop the rest
                    owner->discardPendingFetch();
            }
        }
        if (!awaited() || d->active == read)
            break;
    }
    if (d->active && !d->active->complete)
        discard(*d->active); // left over by a statement that ended early
}

void TkxConnection::finishRunning()
{
    const std::shared_ptr<kxdb::Pending> awaited = d->active;
    ++awaited->readForOther;
    try {
        while (!awaited->complete) {
            kxdb::Result r = readNext(*awaited);
            if (!r) {
                if (awaited->pipeline && !awaited->complete)
                    continue; // between two statements of a pipeline
                break;
            }
            const ExecStatusType st = PQresultStatus(r.get());
            if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH)
                finishCopy(*awaited, st, awaited->copyIn);
            else
                awaited->queue.push_back(std::move(r));
        }
    } catch (...) {
        // Given up (or the session failed): whoever awaits the statement
        // reads on from where this stopped.
        --awaited->readForOther;
        wakeWaiters();
        throw;
    }
    --awaited->readForOther;
    wakeWaiters();
    if (d->async && d->async->pending == awaited)
        postAsyncReady();
}

void TkxConnection::detachDataSet(TkxDataSet *ds)
{
    if (m_fetchOwner == ds)
        m_fetchOwner = nullptr;
}

void TkxConnection::raiseLost(const QString &libpqMessage)
{
    m_lost = true;
    if (d->async) { // told by this error; its owner just stops
        d->async->pending->aborted = true;
        d->async->pending->complete = true;
        postAsyncReady();
    }
    if (d->active) {
        d->active->complete = true;
        d->active.reset();
    }
    if (m_fetchOwner) {
        TkxDataSet *owner = m_fetchOwner;
        m_fetchOwner = nullptr;
        owner->discardPendingFetch();
    }
    m_savepoints.clear();
    m_ownTransaction = false;
    emit connectionLost();
    QString msg = QStringLiteral("サーバーとの接続が切断されました。");
    if (!libpqMessage.trimmed().isEmpty())
        msg += QLatin1Char('\n') + libpqMessage.trimmed();
    throw EkxDBError(TkxDBErrorKind::ekConnectionLost, msg);
}

void TkxConnection::checkAlive(const QString &libpqMessage)
{
    TkxConnectionAccess::settle(*this);
    if (m_conn && PQstatus(m_conn.get()) == CONNECTION_BAD)
        raiseLost(libpqMessage);
}

QByteArray TkxConnection::encode(const QString &text) const
{
    const_cast<TkxConnection *>(this)->syncEncoding();
    if (d->utf8)
        return text.toUtf8();
    const QByteArray utf8 = text.toUtf8();
    return d->toServer->convert(utf8.constData(), size_t(utf8.size()));
}

QString TkxConnection::decode(const char *data, qsizetype len) const
{
    if (decodesUtf8())
        return QString::fromUtf8(data, len);
    const QByteArray utf8 = d->fromServer->convert(data, size_t(len));
    return QString::fromUtf8(utf8);
}

bool TkxConnection::decodesUtf8() const
{
    // Every value read as text asks: the common case (a UTF-8 session whose
    // encoding is what it was at the last look) answers at once. The
    // conditions are those under which syncEncoding() changes nothing.
    if (d->utf8 && (d->reader || !m_conn || PQclientEncoding(m_conn.get()) == d->encodingId))
        return true;
    const_cast<TkxConnection *>(this)->syncEncoding();
    return d->utf8;
}

// Follows the session's client encoding (a "SET client_encoding" changes it).
void TkxConnection::syncEncoding()
{
    // While a row reader holds the handle the codecs stay: the server
    // reports a changed encoding only after the statement.
    if (!m_conn || d->reader)
        return;
    const int id = PQclientEncoding(m_conn.get());
    if (id == d->encodingId)
        return;
    d->encodingId = id;
    const QString enc = QString::fromLatin1(pg_encoding_to_char(id));
    d->encoding = enc;
    d->utf8 = enc == QLatin1String("UTF8") || enc == QLatin1String("SQL_ASCII");
    d->toServer.reset();
    d->fromServer.reset();
    if (!d->utf8) {
        const QByteArray name = kxconnection::iconvName(enc);
        d->toServer = std::make_unique<kxdb::IconvCodec>(name.constData(), "UTF-8");
        d->fromServer = std::make_unique<kxdb::IconvCodec>("UTF-8", name.constData());
        if (!d->toServer->valid() || !d->fromServer->valid()) {
            d->utf8 = true;
            d->toServer.reset();
            d->fromServer.reset();
        }
    }
}

void TkxConnection::invalidateMetadata()
{
    d->tables.clear();
    d->resultTables.clear();
}

qint64 TkxConnection::ExecSQL(const QString &sql)
{
    return ExecSQL(sql, {});
}

namespace kxconnection {

// Replaces ":NAME" markers by $n (one number per distinct name, in order).
QString numberMarkers(const QString &sql, QStringList *names, kxdb::PositionMap *map)
{
    const QList<TkxSQLMarker> markers = KxScanSQL(sql, TkxSQLScanOptions());
    QString out;
    qsizetype last = 0;
    for (const TkxSQLMarker &m : markers) {
        qsizetype idx = names->indexOf(m.name);
        if (idx < 0) {
            names->append(m.name);
            idx = names->size() - 1;
        }
        out += sql.mid(last, m.start - last);
        const QString marker = QLatin1Char('$') + QString::number(idx + 1);
        map->add(out.size(), marker.size(), m.start, m.length);
        out += marker;
        last = m.start + m.length;
    }
    return out + sql.mid(last);
}

} // namespace kxconnection

namespace kxconnection {

// Turns the :NAME markers of sql into $n and binds values to them in order of
// appearance; the text is returned unchanged when there are no values.
QString bindPositional(TkxConnection &conn, const QString &sql, const QVariantList &values,
                       kxdb::WireParams &params, kxdb::PositionMap &map)
{
    QString text = sql;
    if (!values.isEmpty()) {
        QStringList names;
        text = numberMarkers(sql, &names, &map);
        for (qsizetype i = 0; i < names.size(); ++i)
            params.items.push_back(kxdb::toWire(conn, names[i], ftUnknown, values.value(i)));
    }
    params.seal();
    map.setSentText(text);
    return text;
}

} // namespace kxconnection

QString TkxConnection::bindStatement(const QString &sql, const QVariantList &values, kxdb::WireParams &params,
                                     kxdb::PositionMap &map)
{
    kxdb::checkSQLText(sql);
    ensureConnected();
    return kxconnection::bindPositional(*this, sql, values, params, map);
}

qint64 TkxConnection::ExecSQL(const QString &sql, const QVariantList &values)
{
    kxdb::WireParams params;
    kxdb::PositionMap map;
    const QString text = bindStatement(sql, values, params, map);
    return runCommand(sql, encode(text), values.isEmpty() ? nullptr : &params, nullptr, nullptr, &map);
}

qint64 TkxConnection::CopyIn(const QString &sql, const QByteArray &data)
{
    kxdb::checkSQLText(sql);
    ensureConnected();
    return runCommand(sql, encode(sql), nullptr, nullptr, &data);
}

qint64 TkxConnection::ExecSingleSQL(const QString &sql)
{
    kxdb::checkSQLText(sql);
    ensureConnected();
    kxdb::WireParams params;
    params.seal();
    kxdb::PositionMap map;
    map.setSentText(sql);
    return runCommand(sql, encode(sql), &params, nullptr, nullptr, &map);
}

// ---------------------------------------------------------------- the execution path

namespace kxconnection {

// Whether `context` is `owner` or one of its children.
bool ownedBy(const QObject *context, const QObject *owner)
{
    for (const QObject *o = context; o; o = o->parent())
        if (o == owner)
            return true;
    return false;
}

std::function<void()> &userInterfaceWaitHook()
{
    static std::function<void()> hook;
    return hook;
}

// While a statement is awaited on the user-interface thread, no window takes
// user input: keys (shortcuts delivered as plain keys), clicks and wheel
// turns are held and delivered in order once the last such wait has ended, so
// nothing the user does can start a second command inside the wait, and
// Escape, which has no statement of a window to stop there, is dropped. A
// modal window shown from inside the wait (a question asked by work that
// runs meanwhile) takes its input, since the wait cannot end before it
// closes; one already open when the wait began is held like the others.
class LocalWaitInputHold : public TkxInputHolder
{
public:
    static LocalWaitInputHold &instance()
    {
        static auto *hold = new LocalWaitInputHold; // lives as long as the program
        return *hold;
    }

    // The modal windows open when a wait began, which its hold covers.
    using Entry = std::vector<QPointer<QWidget>>;

    static Entry modalWindowsNow()
    {
        Entry modals;
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isModal() && w->isVisible())
                    modals.emplace_back(w);
        return modals;
    }

    void enter(const Entry *entry)
    {
        if (m_entries.empty()) {
            Hold();
            if (userInterfaceWaitHook())
                userInterfaceWaitHook()();
        }
        m_entries.push_back(entry);
    }

    void leave(const Entry *entry)
    {
        m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), entry), m_entries.end());
        if (m_entries.empty())
            Release();
        else
            ReleaseFreed();
    }

protected:
    bool Holds(const QWidget *target) const override
    {
        const QWidget *window = target->window();
        if (!window->isModal())
            return !m_entries.empty();
        return std::any_of(m_entries.begin(), m_entries.end(), [window](const Entry *modals) {
            return std::any_of(modals->begin(), modals->end(), [window](const QPointer<QWidget> &w) { return w == window; });
        });
    }

    bool EscapePressed(const QWidget *) override { return true; }
    // Escape is a plain key here as well, so no shortcut of it runs.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
            && watched->isWidgetType() && Holds(static_cast<QWidget *>(watched))) {
            event->accept();
            return true;
        }
        return TkxInputHolder::eventFilter(watched, event);
    }
    // A button that cancels a statement sent without a local wait may also
    // start one: it waits too.
    bool PassesCancelButtons() const override { return false; }

private:
    std::vector<const Entry *> m_entries;
};

bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Counts a wait (or a turn of events) on the stack, and what follows its end.
class WaitScope
{
public:
    WaitScope(TkxConnection *conn, int &depth, kxdb::Pending &pending)
        : m_conn(conn), m_depth(depth), m_pending(pending)
    {
        ++m_depth;
        ++m_pending.waiting;
        m_held = onApplicationThread() && QCoreApplication::instance()->inherits("QGuiApplication");
        if (m_held) {
            m_modals = LocalWaitInputHold::modalWindowsNow();
            LocalWaitInputHold::instance().enter(&m_modals);
        }
    }
    ~WaitScope()
    {
        --m_pending.waiting;
        if (m_held)
            LocalWaitInputHold::instance().leave(&m_modals);
        if (m_conn && --m_depth == 0)
            TkxConnectionAccess::waitsEnded(*m_conn);
    }
    void connectionGone() { m_conn = nullptr; }

private:
    QPointer<TkxConnection> m_conn;
    int &m_depth;
    kxdb::Pending &m_pending;
    bool m_held = false;
    LocalWaitInputHold::Entry m_modals;
};

} // namespace kxconnection

void TkxConnection::SetUserInterfaceWaitHook(std::function<void()> hook)
{
    kxconnection::userInterfaceWaitHook() = std::move(hook);
}

void TkxConnection::ReportUserInterfaceWait()
{
    if (kxconnection::userInterfaceWaitHook())
        kxconnection::userInterfaceWaitHook()();
}

bool TkxConnection::Waiting() const
{
    return d->waitDepth > 0;
}

bool TkxConnection::Busy() const
{
    return Waiting() || d->async || d->asyncPosted > 0;
}

bool TkxConnection::Occupied() const
{
    return Waiting() || d->async || !d->sendQueue.empty();
}

void TkxConnection::RunWhenFree(QObject *context, std::function<void()> job)
{
    if (job) {
        if (!Busy() && d->sendHolds == 0) {
            job();
            return;
        }
        d->freeJobs.push_back({QPointer<QObject>(context), context != nullptr, std::move(job)});
    }
    if (!Busy() && d->sendHolds == 0 && !d->freeJobs.empty() && !d->freeJobsPosted) {
        d->freeJobsPosted = true;
        QTimer::singleShot(0, this, [this] { runFreeJobs(); });
    }
    kickSends();
}

bool TkxConnection::Impl::passesHolds(const QObject *context) const
{
    if (sendHolds == 0)
        return true;
    // What a hold's owner sends passes the holds taken around it as well:
    // they belong to the same run (a caller's transaction held from before
    // its BEGIN around the execution dialog, which sends its blocks itself).
    if (!context)
        return false;
    return std::any_of(holdOwners.begin(), holdOwners.end(),
                       [context](const QPointer<QObject> &o) { return o && kxconnection::ownedBy(context, o); });
}

bool TkxConnection::Impl::anyQueuedPasses() const
{
    return std::any_of(sendQueue.begin(), sendQueue.end(),
                       [this](const QueuedSend &s) { return passesHolds(s.hasContext ? s.context.data() : nullptr); });
}

bool TkxConnection::queueSend(QObject *context, std::function<void()> start, std::function<void()> cancelled)
{
    if (d->startingQueued || !m_conn)
        return false;
    // Sent now, the statement would wait for a cancel request still on its
    // way (send) with a local wait; it waits in the queue instead, which the
    // request's arrival starts.
    const bool afterCancel = cancelOnItsWay();
    if (!readsRowsAheadOf(context) && !afterCancel && !d->async && d->passesHolds(context) && !d->anyQueuedPasses())
        return false;
    d->sendQueue.push_back({QPointer<QObject>(context), context != nullptr, std::move(start), std::move(cancelled)});
    if (afterCancel)
        kickSendsAfterCancel();
    return true;
}

bool TkxConnection::cancelOnItsWay() const
{
    QMutexLocker lock(&d->cancelLock);
    return d->cancelSent.valid() && d->cancelSent.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void TkxConnection::kickSendsAfterCancel()
{
    // The request's thread knows no object here that it could wake: its
    // arrival is looked for.
    if (d->cancelLookPosted)
        return;
    d->cancelLookPosted = true;
    QTimer::singleShot(5, this, [this] {
        d->cancelLookPosted = false;
        if (cancelOnItsWay())
            kickSendsAfterCancel();
        else
            kickSends();
    });
}

bool TkxConnection::readsRowsAheadOf(QObject *context)
{
    // A data set whose rows are still coming holds the session, and what is
    // sent next would have it read them all first (acquire) with a local
    // wait. A statement sent without one waits in the queue instead while
    // they are read from the socket; their end starts the queue.
    TkxDataSet *owner = m_fetchOwner;
    if (!owner || owner == context || owner->m_fetchOptions.AutoFetchAll != afAll || !owner->d->streaming)
        return false;
    const std::shared_ptr<kxdb::Pending> &pending = owner->d->pending;
    if (!pending || pending->complete || pending->waiting > 0 || d->active != pending)
        return false;
    if (d->rowsReadForQueue.lock() != pending) {
        // One read to the end, which follows a read of the data set's own
        // (a move in its grid) under way; its end starts the queue.
        d->rowsReadForQueue = pending;
        QPointer<TkxConnection> self(this);
        owner->FetchAllAsync(nullptr, {}, [self](std::exception_ptr) {
            // A failure of the rows is the data set's own (its next fetch
            // finds the session as it was left); the queue goes on.
            if (!self)
                return;
            self->d->rowsReadForQueue.reset();
            self->kickSends();
        });
    }
    return true;
}

void TkxConnection::kickSends()
{
    if (d->sendQueue.empty() || d->sendsPosted || d->async || !d->anyQueuedPasses())
        return;
    d->sendsPosted = true;
    QTimer::singleShot(0, this, [this] { startQueuedSends(); });
}

void TkxConnection::startQueuedSends()
{
    d->sendsPosted = false;
    while (!d->async) {
        if (cancelOnItsWay()) {
            kickSendsAfterCancel();
            break;
        }
        // Past the holds only what their owners sent, in order.
        const auto it = std::find_if(d->sendQueue.begin(), d->sendQueue.end(), [this](const Impl::QueuedSend &s) {
            return d->passesHolds(s.hasContext ? s.context.data() : nullptr);
        });
        if (it == d->sendQueue.end())
            break;
        // Between two rowsets of a data set's rows read ahead of it the
        // session looks free, but sent now the statement would read the
        // rest with a local wait, every row held apart until then: it goes
        // from the rows' end.
        if (readsRowsAheadOf(it->hasContext ? it->context.data() : nullptr))
            break;
        if (absorbLateCancel())
            break;
        Impl::QueuedSend next = std::move(*it);
        d->sendQueue.erase(it);
        if (next.hasContext && !next.context)
            continue;
        d->startingQueued = true;
        const auto started = qScopeGuard([this] { d->startingQueued = false; });
        next.start();
    }
}

bool TkxConnection::absorbLateCancel()
{
    // A cancel request went out and no statement since. By the server's
    // rules an answered request cannot reach a later statement (it signals
    // before it answers, and drops a cancel taken between statements; the
    // send waits for the answer), yet on a loaded two-core machine a list's
    // read dropped by Escape was seen to cancel the next window's queued
    // statement, and not once this statement went first. Until that is
    // understood, a statement of the session's own goes first and takes
    // whatever may come.
    {
        QMutexLocker lock(&d->cancelLock);
        if (!d->cancelSent.valid())
            return false;
        d->cancelSent = {};
    }
    QPointer<TkxConnection> self(this);
    d->startingQueued = true;
    const auto started = qScopeGuard([this] { d->startingQueued = false; });
    sendAsync(QStringLiteral("SELECT 1"), {}, this, [self](const TkxAsyncResult &) {
        if (self)
            self->kickSends();
    });
    return true;
}

bool TkxConnection::Cancel(QObject *context)
{
    bool any = false;
    for (auto it = d->sendQueue.begin(); it != d->sendQueue.end();) {
        if (!it->hasContext || !kxconnection::ownedBy(it->context, context)) {
            ++it;
            continue;
        }
        if (it->context)
            QMetaObject::invokeMethod(it->context, std::move(it->cancelled), Qt::QueuedConnection);
        it = d->sendQueue.erase(it);
        any = true;
    }
    if (d->async && d->async->hasContext && kxconnection::ownedBy(d->async->context, context)) {
        d->async->pending->cancelAsked = true;
        any = Cancel() || any;
    }
    // A data set's read of the rest of its result for `context`, between
    // two of its rowsets too: cancelled while its statement still runs.
    // Once that has ended, the session may run another window's statement
    // before the read hears of the end, and the cancel leaves it alone.
    if (m_fetchOwner && m_fetchOwner->d->readingToEnd && m_fetchOwner->d->readingFor
        && kxconnection::ownedBy(m_fetchOwner->d->readingFor, context)) {
        const kxdb::Pending *rest = m_fetchOwner->d->pending.get();
        if (rest && d->active.get() == rest && !rest->complete)
            any = Cancel() || any;
    }
    // Answered, its callback not yet run: a run that goes on from that
    // callback stops there. Nothing runs that could be cancelled, so it
    // does not count (a caller may then cancel what else it knows of).
    for (const Impl::PostedAnswer &p : d->postedAnswers)
        if (p.onItsWay() && kxconnection::ownedBy(p.context, context))
            p.pending.lock()->cancelAsked = true;
    return any;
}

void TkxConnection::runFreeJobs()
{
    d->freeJobsPosted = false;
    if (Busy() || d->sendHolds > 0)
        return; // posted again when that wait or hold ends
    auto jobs = std::move(d->freeJobs);
    d->freeJobs.clear();
    for (auto &j : jobs) {
        if (j.hasContext && !j.context)
            continue;
        if (Busy() || d->sendHolds > 0) { // an earlier job started a wait that is still running
            d->freeJobs.push_back(std::move(j));
            continue;
        }
        j.job();
    }
}

void TkxConnection::wakeWaiters()
{
    for (QEventLoop *loop : d->loops)
        loop->quit();
}

void TkxConnection::waitSocket(kxdb::Pending &pending)
{
    const int sock = PQsocket(m_conn.get());
    if (sock < 0)
        return;
    // Events run once the session has waited for the server 10 ms since they
    // last ran (the same clock as a long read's). A quick answer, like the
    // first rows of a query, is read before that: repainting the window in
    // between only painted a state the statement's end replaces at once.
    if (d->sinceEvents.isValid()) {
        const qint64 quiet = 10 - d->sinceEvents.elapsed();
        pollfd ready{sock, POLLIN, 0};
        if (quiet > 0 && ::poll(&ready, 1, int(quiet)) > 0)
            return; // readable, closed or failed: the caller reads and tells which
    }
    QEventLoop loop; // first: gives a thread not started by QThread its event dispatcher
    ensureNotifier(sock);
    QPointer<TkxConnection> self(this);
    kxconnection::WaitScope scope(this, d->waitDepth, pending);
    d->loops.push_back(&loop);
    ++d->socketWaits;
    updateNotifier();
    loop.exec();
    if (!self) {
        scope.connectionGone();
        throw EAbort();
    }
    d->loops.erase(std::find(d->loops.begin(), d->loops.end(), &loop));
    --d->socketWaits;
    updateNotifier();
    d->sinceEvents.start();
    if (pending.aborted)
        throw EAbort();
}

void TkxConnection::ensureNotifier(int sock)
{
    if (!d->notifier || d->notifier->socket() != sock || d->notifier->thread() != QThread::currentThread()) {
        d->notifier = std::make_unique<QSocketNotifier>(sock, QSocketNotifier::Read);
        d->notifier->setEnabled(false);
        connect(d->notifier.get(), &QSocketNotifier::activated, this, &TkxConnection::socketReadable);
    }
}

void TkxConnection::updateNotifier()
{
    if (d->notifier)
        d->notifier->setEnabled(d->socketWaits > 0 || d->async);
}

void TkxConnection::socketReadable()
{
    wakeWaiters();
    // A local wait further down the stack reads for the statement itself.
    if (d->async && d->waitDepth == 0)
        readAsync();
}

void TkxConnection::whenReady(const std::shared_ptr<kxdb::Pending> &pending, size_t results, QObject *context,
                              std::function<void()> ready)
{
    pending->async = true;
    d->async = Impl::AsyncWait{pending, results, QPointer<QObject>(context), context != nullptr, std::move(ready),
                               false, std::exchange(d->nextRowsInto, nullptr), 0};
    if (pending->complete || pending->queue.size() >= results || !m_conn) {
        postAsyncReady();
        return;
    }
    ensureNotifier(PQsocket(m_conn.get()));
    updateNotifier();
    readAsync(); // the answer may be in already
}

namespace kxconnection {

// Drops the rows of a COPY ... TO STDOUT that have come whole, without
// waiting: -1 once the data has ended, 0 while more is to come, -2 when
// reading it failed.
int dropCopyDataInHand(PGconn *c)
{
    for (;;) {
        char *buf = nullptr;
        const int n = PQgetCopyData(c, &buf, 1);
        if (n <= 0)
            return n;
        PQfreemem(buf);
    }
}

// The most rows a read without a local wait gathers in one turn, and the
// time after which it leaves the rest to the next turn.
constexpr int kRowsPerTurn = 4096;
constexpr qint64 kTurnMs = 8;

} // namespace kxconnection

void TkxConnection::readAsync()
{
    if (!d->async)
        return;
    Impl::AsyncWait &a = *d->async;
    kxdb::Pending &p = *a.pending;
    TkxConnectionAccess::settle(*this);
    if (p.complete || d->active.get() != &p || !m_conn) {
        postAsyncReady();
        return;
    }
    PGconn *c = m_conn.get();
    if (!PQconsumeInput(c)) {
        postAsyncReady(); // its reader meets the failure
        return;
    }
    bool copying = false;
    // Rows a statement gathers come a row at a time, a share per turn, so
    // that no step of the event loop grows with the answer.
    QElapsedTimer share;
    share.start();
    int rows = 0;
    while (p.queue.size() + a.stored < a.wanted && !copying && !PQisBusy(c)) {
        if (rows >= kxconnection::kRowsPerTurn || ((rows & 63) == 63 && share.elapsed() >= kxconnection::kTurnMs)) {
            readOnNextTurn(); // the socket may have nothing more to say: libpq holds the rest
            return;
        }
        kxdb::Result r(PQgetResult(c));
        if (!r && p.pipeline && PQstatus(c) != CONNECTION_BAD)
            continue; // between two statements of a pipeline
        if (!r) {
            statementEnded(p, false);
            break;
        }
        const ExecStatusType st = PQresultStatus(r.get());
        if (p.pipeline && st == PGRES_PIPELINE_SYNC) {
            statementEnded(p, true);
            break;
        }
        // A row its data set stores now, as the waited read does, instead of
        // a whole rowset of results held until the callback; behind anything
        // queued, the rest queues too, so the order stays.
        if (st == PGRES_SINGLE_TUPLE && a.rowsInto && p.queue.empty() && a.rowsInto->d->storeArrivingRow(p, r)) {
            ++a.stored;
            continue;
        }
        // The data of a COPY ... TO STDOUT is dropped as it comes (every
        // reader drops it); the COPY's own result follows its end. Should
        // the data fail, its reader finds out.
        if (st == PGRES_COPY_OUT) {
            const int data = kxconnection::dropCopyDataInHand(c);
            if (data == -1)
                continue;
            if (data == 0)
                break; // the rest once the socket has more
        }
        copying = st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH; // its reader ends it
        if (a.drops && !copying) {
            rows += p.gathersRows && st == PGRES_SINGLE_TUPLE;
            continue;
        }
        if (kxdb::gatherRow(p, r)) {
            ++rows;
            continue;
        }
        p.queue.push_back(std::move(r));
    }
    if (p.complete || copying || p.queue.size() + a.stored >= a.wanted)
        postAsyncReady();
}

void TkxConnection::readOnNextTurn()
{
    if (d->readOnPosted)
        return;
    d->readOnPosted = true;
    QMetaObject::invokeMethod(this, [this] {
        d->readOnPosted = false;
        // A local wait further down the stack reads for the statement itself.
        if (d->async && d->waitDepth == 0)
            readAsync();
    }, Qt::QueuedConnection);
}

void TkxConnection::postAsyncReady()
{
    if (!d->async)
        return;
    const Impl::AsyncWait a = std::move(*d->async);
    d->async.reset();
    updateNotifier();
    kickSends();
    // Through the context, which may outlive this session (the session is
    // gone when its window closed first: `ready` then finds it aborted);
    // the session's own count follows in order.
    QObject *receiver = a.hasContext ? a.context.data() : this;
    if (receiver) {
        if (a.hasContext) {
            std::erase_if(d->postedAnswers, [](const Impl::PostedAnswer &p) { return !p.onItsWay(); });
            d->postedAnswers.push_back({a.pending, a.context});
        }
        ++d->asyncPosted;
        QMetaObject::invokeMethod(receiver, [a] {
            a.pending->async = false;
            a.ready();
        }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, [this] {
            --d->asyncPosted;
            RunWhenFree(nullptr, {});
        }, Qt::QueuedConnection);
    }
}

void TkxConnection::sendAsync(const QString &sql, const QVariantList &values, QObject *context,
                              std::function<void(const TkxAsyncResult &)> callback)
{
    TkxConnectionAccess::sendAsync(*this, sql, values, context, std::move(callback), false);
}

void KxSendOneAsync(TkxConnection &connection, const QString &sql, const QVariantList &values, QObject *context,
                    std::function<void(const TkxAsyncResult &)> callback)
{
    TkxConnectionAccess::sendAsync(connection, sql, values, context, std::move(callback), true);
}

void KxSendRowsLaterAsync(
    TkxConnection &connection, const QString &sql, const QVariantList &values, QObject *context,
    std::function<void(const TkxAsyncResult &, std::shared_ptr<const TkxAnswerRows> later)> callback)
{
    auto later = std::make_shared<std::shared_ptr<const TkxAnswerRows>>();
    TkxConnectionAccess::sendAsync(
        connection, sql, values, context,
        [later, callback = std::move(callback)](const TkxAsyncResult &r) { callback(r, std::exchange(*later, {})); },
        false, later);
}

namespace {

// A row of a result as sendAsync gives it; `conn` decodes the text (none:
// UTF-8).
QVariantList answerRow(const PGresult *res, int row, const std::vector<kxdb::TypeInfo> &types, const TkxConnection *conn)
{
    QVariantList values;
    values.reserve(PQnfields(res));
    for (int f = 0; f < PQnfields(res); ++f)
        values << (PQgetisnull(res, row, f)
                       ? QVariant()
                       : kxdb::textToValue(types[size_t(f)].type, PQftype(res, f),
                                           QByteArray(PQgetvalue(res, row, f), PQgetlength(res, row, f)), conn));
    return values;
}

// The rows of a UTF-8 answer, converted when they are read: they need
// nothing of the session, which may be gone by then.
class AnswerRowsLater final : public TkxAnswerRows
{
public:
    AnswerRowsLater(kxdb::Result result, std::vector<kxdb::TypeInfo> types)
        : m_result(std::move(result)), m_types(std::move(types))
    {
    }
    qsizetype Count() const override { return PQntuples(m_result.get()); }
    QVariantList Row(qsizetype row) const override { return answerRow(m_result.get(), int(row), m_types, nullptr); }

private:
    kxdb::Result m_result;
    std::vector<kxdb::TypeInfo> m_types;
};

} // namespace

static TkxAsyncResult failedAnswer(std::exception_ptr error)
{
    TkxAsyncResult r;
    r.error = std::move(error);
    return r;
}

// A statement that failed before it was sent answers from the event loop, as
// a sent one does, and not once its caller's context is gone.
static void answerFailureLater(TkxConnection &c, QObject *context,
                               const std::function<void(const TkxAsyncResult &)> &callback, std::exception_ptr error)
{
    QMetaObject::invokeMethod(&c, [ctx = QPointer<QObject>(context), has = context != nullptr, callback,
                                   r = failedAnswer(std::move(error))] {
        if (!has || ctx)
            callback(r);
    }, Qt::QueuedConnection);
}

void TkxConnectionAccess::runAsync(TkxConnection &c, QObject *context,
                                   std::function<void(const TkxAsyncResult &)> callback, std::function<void()> again,
                                   const std::function<std::shared_ptr<kxdb::Pending>()> &start,
                                   std::function<void(TkxConnection &, kxdb::Pending &, TkxAsyncResult &)> read)
{
    const auto cancelled = [callback] { callback(failedAnswer(std::make_exception_ptr(EkxDBError::cancelledBeforeSent()))); };
    if (c.queueSend(context, std::move(again), cancelled))
        return;
    std::shared_ptr<kxdb::Pending> pending;
    try {
        pending = start();
    } catch (...) {
        answerFailureLater(c, context, callback, std::current_exception());
        return;
    }
    // Nothing had to be sent (a transaction's end with none open).
    if (!pending) {
        QMetaObject::invokeMethod(&c, [ctx = QPointer<QObject>(context), has = context != nullptr, callback] {
            if (!has || ctx)
                callback(TkxAsyncResult());
        }, Qt::QueuedConnection);
        return;
    }
    c.whenReady(pending, SIZE_MAX, context, [self = QPointer<TkxConnection>(&c), pending, callback, read] {
        TkxAsyncResult r;
        try {
            if (!self)
                throw EAbort();
            read(*self, *pending, r);
        } catch (...) {
            r.error = std::current_exception();
        }
        callback(r);
    });
}

void TkxConnectionAccess::sendAsync(TkxConnection &c, const QString &sql, const QVariantList &values,
                                    QObject *context, std::function<void(const TkxAsyncResult &)> callback,
                                    bool single, std::shared_ptr<std::shared_ptr<const TkxAnswerRows>> rowsLater)
{
    auto map = std::make_shared<kxdb::PositionMap>();
    runAsync(
        c, context, callback,
        [self = &c, sql, values, context, callback, single, rowsLater] {
            sendAsync(*self, sql, values, context, callback, single, rowsLater);
        },
        [&] {
            kxdb::WireParams params;
            const QString text = c.bindStatement(sql, values, params, *map);
            // Its rows are gathered as they come (kxdb::gatherRow).
            auto pending = c.sendCommand(c.encode(text), values.isEmpty() && !single ? nullptr : &params, true);
            pending->gathersRows = true;
            return pending;
        },
        [map, sql, rowsLater](TkxConnection &conn, kxdb::Pending &pending, TkxAsyncResult &r) {
            kxdb::Result last;
            r.rowsAffected = conn.finishCommand(pending, sql, &r.commandTag, nullptr, map.get(), &last);
            if (!last || PQresultStatus(last.get()) != PGRES_TUPLES_OK)
                return;
            if (pending.bareGathered > 0) { // rows of no columns
                r.rows.resize(pending.bareGathered);
                return;
            }
            if (pending.gathered) // the rows `last` ended
                last = std::move(pending.gathered);
            const PGresult *res = last.get();
            std::vector<kxdb::TypeInfo> types;
            for (int f = 0; f < PQnfields(res); ++f) {
                r.columns << conn.decode(PQfname(res, f), qsizetype(qstrlen(PQfname(res, f))));
                types.push_back(kxdb::typeInfo(PQftype(res, f), PQfmod(res, f), 18, 4));
            }
            if (rowsLater && conn.decodesUtf8()) {
                *rowsLater = std::make_shared<AnswerRowsLater>(std::move(last), std::move(types));
                return;
            }
            r.rows.reserve(PQntuples(res));
            for (int row = 0; row < PQntuples(res); ++row)
                r.rows << answerRow(res, row, types, &conn);
        });
}

void KxSendWireAsync(TkxConnection &connection, const QByteArray &text, std::shared_ptr<const kxdb::WireParams> params,
                     QObject *context,
                     std::function<void(std::shared_ptr<kxdb::Result> result, std::exception_ptr error)> callback)
{
    TkxConnectionAccess::wireAsync(connection, text, std::move(params), context, std::move(callback));
}

void TkxConnectionAccess::wireAsync(TkxConnection &c, const QByteArray &text,
                                    std::shared_ptr<const kxdb::WireParams> params, QObject *context,
                                    std::function<void(std::shared_ptr<kxdb::Result>, std::exception_ptr)> callback)
{
    auto last = std::make_shared<kxdb::Result>();
    runAsync(
        c, context,
        [last, callback](const TkxAsyncResult &r) { callback(r.error ? nullptr : last, r.error); },
        [self = &c, text, params, context, callback] { wireAsync(*self, text, params, context, callback); },
        [&] {
            c.ensureConnected();
            return c.sendCommand(text, params.get(), false);
        },
        [last](TkxConnection &conn, kxdb::Pending &pending, TkxAsyncResult &) { *last = conn.collect(pending, nullptr); });
}

void KxSendCommandAsync(TkxConnection &connection, const QString &sql, std::shared_ptr<const QByteArray> copyIn,
                        QObject *context, std::function<void(const TkxAsyncResult &)> callback)
{
    TkxConnectionAccess::commandAsync(connection, sql, std::move(copyIn), context, std::move(callback));
}

void TkxConnectionAccess::commandAsync(TkxConnection &c, const QString &sql, std::shared_ptr<const QByteArray> copyIn,
                                       QObject *context, std::function<void(const TkxAsyncResult &)> callback)
{
    const auto cancelled = [callback] { callback(failedAnswer(std::make_exception_ptr(EkxDBError::cancelledBeforeSent()))); };
    if (c.queueSend(context, [self = &c, sql, copyIn, context, callback] { commandAsync(*self, sql, copyIn, context, callback); },
                    cancelled))
        return;
    std::shared_ptr<kxdb::Pending> pending;
    try {
        kxdb::checkSQLText(sql);
        c.ensureConnected();
        pending = c.sendCommand(c.encode(sql), nullptr, false);
        pending->copyIn = copyIn.get(); // should another statement have to end it
    } catch (...) {
        answerFailureLater(c, context, callback, std::current_exception());
        return;
    }
    // Its results are read once it has ended; a COPY ... FROM STDIN stops the
    // reading at its start, is given its data, and its end is awaited the
    // same way, so no step waits locally.
    const auto finish = [self = QPointer<TkxConnection>(&c), pending, sql, copyIn, callback] {
        TkxAsyncResult r;
        try {
            if (!self)
                throw EAbort();
            r.rowsAffected = self->finishCommand(*pending, sql, &r.commandTag, copyIn.get(), nullptr);
        } catch (...) {
            r.error = std::current_exception();
        }
        callback(r);
    };
    c.whenReady(pending, SIZE_MAX, context, [self = QPointer<TkxConnection>(&c), pending, copyIn, context, finish] {
        if (self && !pending->queue.empty() && PQresultStatus(pending->queue.back().get()) == PGRES_COPY_IN) {
            pending->queue.pop_back();
            if (self->finishCopy(*pending, PGRES_COPY_IN, copyIn.get())) {
                self->whenReady(pending, SIZE_MAX, context, finish);
                return;
            }
            // The session broke: finishCommand raises it.
        }
        finish();
    });
}

void KxDescribeAsync(TkxConnection &connection, const QString &sql, QObject *context,
                     std::function<void(const TkxAsyncResult &)> callback)
{
    TkxConnectionAccess::describeAsync(connection, sql, context, std::move(callback));
}

void TkxConnectionAccess::describeAsync(TkxConnection &c, const QString &sql, QObject *context,
                                        std::function<void(const TkxAsyncResult &)> callback)
{
    runAsync(
        c, context, callback, [self = &c, sql, context, callback] { describeAsync(*self, sql, context, callback); },
        [&] {
            kxdb::checkSQLText(sql);
            c.ensureConnected();
            return sendDescribe(c, nullptr, c.encode(sql), nullptr);
        },
        [](TkxConnection &conn, kxdb::Pending &pending, TkxAsyncResult &r) {
            // Called once the pipeline has ended: the read takes what is in.
            const kxdb::Result desc = readDescription(conn, pending, nullptr);
            for (int i = 0; desc && i < PQnfields(desc.get()); ++i) {
                const char *name = PQfname(desc.get(), i);
                r.columns.append(conn.decode(name, qsizetype(qstrlen(name))));
            }
        });
}

void TkxConnection::awaitCancelSent()
{
    std::shared_future<bool> sent;
    {
        QMutexLocker lock(&d->cancelLock);
        sent = d->cancelSent;
    }
    const auto gone = [&sent] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    if (!sent.valid() || gone())
        return;
    if (!kxconnection::onApplicationThread()) {
        sent.wait(); // a worker's thread may stand still
        return;
    }
    // Looked at with events running: the request's thread knows no object
    // here that it could wake.
    QEventLoop loop;
    QTimer look;
    look.setInterval(5);
    connect(&look, &QTimer::timeout, &loop, [&] {
        if (gone())
            loop.quit();
    });
    look.start();
    QPointer<TkxConnection> self(this);
    kxdb::Pending pending; // counts the wait, so that input and queued work wait for its end
    kxconnection::WaitScope scope(this, d->waitDepth, pending);
    d->loops.push_back(&loop);
    loop.exec();
    if (!self) {
        scope.connectionGone();
        throw EAbort();
    }
    d->loops.erase(std::find(d->loops.begin(), d->loops.end(), &loop));
}

namespace {

EkxDBError connectTimedOut(PGconn *c)
{
    return EkxDBError(TkxDBErrorKind::ekConnection,
                      QStringLiteral("connection to server at \"%1\", port %2 failed: timeout expired")
                          .arg(QString::fromUtf8(PQhost(c)), QString::fromUtf8(PQport(c))));
}

qint64 connectLimitMs(int timeoutSeconds)
{
    // As libpq counts it: per address tried, at least 2 s, none when 0.
    return timeoutSeconds <= 0 ? -1 : qint64(std::max(timeoutSeconds, 2)) * 1000;
}

} // namespace

// Connecting waits like a statement: on the socket, with events running, so
// the window repaints during a slow logon and Escape or Cancel() ends it.
void TkxConnection::awaitConnect(PGconn *c, int timeoutSeconds)
{
    auto failed = [c] {
        throw EkxDBError(TkxDBErrorKind::ekConnection, QString::fromUtf8(PQerrorMessage(c)).trimmed());
    };
    if (PQstatus(c) == CONNECTION_BAD)
        failed();
    const qint64 limitMs = connectLimitMs(timeoutSeconds);
    {
        QMutexLocker lock(&d->cancelLock);
        d->connecting = true;
        d->connectStop = Impl::ConnectStop::None;
    }
    QPointer<TkxConnection> self(this);
    const struct ConnectingEnd {
        QPointer<TkxConnection> conn;
        ~ConnectingEnd()
        {
            if (!conn)
                return;
            QMutexLocker lock(&conn->d->cancelLock);
            conn->d->connecting = false;
        }
    } end{self};
    const bool withEvents = QCoreApplication::instance() != nullptr;
    kxdb::Pending pending; // counts the wait, so that input and queued work wait for its end
    PostgresPollingStatusType poll = PGRES_POLLING_WRITING;
    int lastSocket = -1;
    QElapsedTimer sinceAddress;
    for (;;) {
        if (poll == PGRES_POLLING_OK)
            return;
        if (poll == PGRES_POLLING_FAILED)
            failed();
        const int sock = PQsocket(c);
        if (sock < 0)
            failed();
        if (sock != lastSocket) { // the next address or a new attempt
            lastSocket = sock;
            sinceAddress.start();
        }
        const bool reading = poll == PGRES_POLLING_READING;
        const qint64 left = limitMs < 0 ? -1 : std::max<qint64>(0, limitMs - sinceAddress.elapsed());
        if (withEvents) {
            QEventLoop loop;
            QSocketNotifier notifier(qintptr(sock), reading ? QSocketNotifier::Read : QSocketNotifier::Write);
            connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
            QTimer limit;
            limit.setSingleShot(true);
            connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            if (left >= 0)
                limit.start(int(std::min<qint64>(left, INT_MAX)));
            kxconnection::WaitScope scope(this, d->waitDepth, pending);
            d->loops.push_back(&loop);
            if (d->connectStop == Impl::ConnectStop::None)
                loop.exec();
            if (!self) {
                scope.connectionGone();
                throw EAbort();
            }
            d->loops.erase(std::find(d->loops.begin(), d->loops.end(), &loop));
        } else {
            pollfd pfd{sock, short(reading ? POLLIN : POLLOUT), 0};
            ::poll(&pfd, 1, int(left < 0 ? 100 : std::min<qint64>(left, 100)));
        }
        switch (d->connectStop) {
        case Impl::ConnectStop::Closed:
            throw EAbort();
        case Impl::ConnectStop::Cancelled:
            throw EkxDBError(TkxDBErrorKind::ekConnection, QStringLiteral("データベースへの接続を取り消しました。"));
        case Impl::ConnectStop::None:
            break;
        }
        if (limitMs >= 0 && sinceAddress.elapsed() >= limitMs)
            throw connectTimedOut(c);
        poll = PQconnectPoll(c);
    }
}

void TkxConnectionAccess::openAsync(TkxConnection &c, QObject *context, std::function<void(std::exception_ptr)> done)
{
    const auto finish = [&c, context = QPointer<QObject>(context), hasContext = context != nullptr,
                         done = std::move(done)](std::exception_ptr error) {
        QMetaObject::invokeMethod(&c, [context, hasContext, done, error] {
            if (!hasContext || context)
                done(error);
        }, Qt::QueuedConnection);
    };
    if (c.Connected()) {
        finish(nullptr);
        return;
    }
    if (c.d->connecting) {
        finish(std::make_exception_ptr(
            EkxDBError(TkxDBErrorKind::ekConnection, QStringLiteral("データベースに接続中です。"))));
        return;
    }
    c.Close();
    auto a = std::make_unique<TkxConnection::Impl::AsyncConnect>();
    a->finish = finish;
    int timeoutSeconds = 15;
    try {
        a->conn = startConnect(c, timeoutSeconds);
        if (PQstatus(a->conn.get()) == CONNECTION_BAD)
            throw EkxDBError(TkxDBErrorKind::ekConnection, QString::fromUtf8(PQerrorMessage(a->conn.get())).trimmed());
    } catch (...) {
        finish(std::current_exception());
        return;
    }
    a->limitMs = connectLimitMs(timeoutSeconds);
    a->limit.setSingleShot(true);
    QObject::connect(&a->limit, &QTimer::timeout, &c, [&c] { postConnectStep(c); });
    {
        QMutexLocker lock(&c.d->cancelLock);
        c.d->connecting = true;
        c.d->connectStop = TkxConnection::Impl::ConnectStop::None;
    }
    c.d->asyncConnect = std::move(a);
    armConnect(c);
}

void TkxConnectionAccess::postConnectStep(TkxConnection &c)
{
    TkxConnection::Impl::AsyncConnect *a = c.d->asyncConnect.get();
    if (!a || a->stepPosted)
        return;
    a->stepPosted = true;
    if (a->notifier)
        a->notifier->setEnabled(false);
    a->limit.stop();
    QMetaObject::invokeMethod(&c, [&c] { stepConnect(c); }, Qt::QueuedConnection);
}

void TkxConnectionAccess::stepConnect(TkxConnection &c)
{
    TkxConnection::Impl::AsyncConnect *a = c.d->asyncConnect.get();
    if (!a)
        return;
    a->stepPosted = false;
    if (c.d->connectStop == TkxConnection::Impl::ConnectStop::Cancelled) {
        endConnect(c, std::make_exception_ptr(
            EkxDBError(TkxDBErrorKind::ekConnection, QStringLiteral("データベースへの接続を取り消しました。"))));
        return;
    }
    if (a->limitMs >= 0 && a->sinceAddress.elapsed() >= a->limitMs) {
        endConnect(c, std::make_exception_ptr(connectTimedOut(a->conn.get())));
        return;
    }
    a->poll = PQconnectPoll(a->conn.get());
    armConnect(c);
}

void TkxConnectionAccess::armConnect(TkxConnection &c)
{
    TkxConnection::Impl::AsyncConnect *a = c.d->asyncConnect.get();
    PGconn *pc = a->conn.get();
    if (a->poll == PGRES_POLLING_OK) {
        std::unique_ptr<pg_conn, kxdb::ConnDeleter> conn = std::move(a->conn);
        const auto finish = a->finish;
        endConnect(c, nullptr);
        adoptConnection(c, std::move(conn));
        finish(nullptr);
        return;
    }
    const int sock = PQsocket(pc);
    if (a->poll == PGRES_POLLING_FAILED || sock < 0) {
        endConnect(c, std::make_exception_ptr(
            EkxDBError(TkxDBErrorKind::ekConnection, QString::fromUtf8(PQerrorMessage(pc)).trimmed())));
        return;
    }
    if (sock != a->lastSocket) { // the next address or a new attempt
        a->lastSocket = sock;
        a->sinceAddress.start();
    }
    const QSocketNotifier::Type type =
        a->poll == PGRES_POLLING_READING ? QSocketNotifier::Read : QSocketNotifier::Write;
    if (!a->notifier || a->notifier->socket() != sock || a->notifier->type() != type) {
        if (a->notifier) {
            a->notifier->setEnabled(false);
            a->notifier.release()->deleteLater();
        }
        a->notifier = std::make_unique<QSocketNotifier>(qintptr(sock), type);
        QObject::connect(a->notifier.get(), &QSocketNotifier::activated, &c, [&c] { postConnectStep(c); });
    }
    a->notifier->setEnabled(true);
    if (a->limitMs >= 0)
        a->limit.start(int(std::clamp<qint64>(a->limitMs - a->sinceAddress.elapsed(), 0, INT_MAX)));
}

void TkxConnectionAccess::endConnect(TkxConnection &c, std::exception_ptr error)
{
    std::unique_ptr<TkxConnection::Impl::AsyncConnect> a = std::move(c.d->asyncConnect);
    {
        QMutexLocker lock(&c.d->cancelLock);
        c.d->connecting = false;
        c.d->connectStop = TkxConnection::Impl::ConnectStop::None;
    }
    // Called from the notifier's and the timer's own signals only through a
    // posted step, so both may go now; the notifier goes from the event loop.
    if (a->notifier) {
        a->notifier->setEnabled(false);
        a->notifier.release()->deleteLater();
    }
    if (error)
        a->finish(error);
}

void KxOpenAsync(TkxConnection &connection, QObject *context, std::function<void(std::exception_ptr)> done)
{
    TkxConnectionAccess::openAsync(connection, context, std::move(done));
}

void TkxConnection::pumpEvents(kxdb::Pending &pending)
{
    if (!kxconnection::onApplicationThread())
        return;
    QPointer<TkxConnection> self(this);
    {
        kxconnection::WaitScope scope(this, d->waitDepth, pending);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!self) {
            scope.connectionGone();
            throw EAbort();
        }
    }
    d->sinceEvents.start();
    if (pending.aborted)
        throw EAbort();
}

std::shared_ptr<kxdb::Pending> TkxConnection::send(TkxDataSet *requester, const std::function<int(PGconn *)> &sender,
                                                   bool singleRow, bool pipeline)
{
    // A cancel request still on its way must not reach this statement; while
    // it goes, another statement may take the session, so ask again after.
    // The request stays on record until it has arrived: a wait for it ended
    // early, or a statement sent from inside that wait, finds it still there.
    for (;;) {
        acquire(requester);
        {
            QMutexLocker lock(&d->cancelLock);
            if (!d->cancelSent.valid())
                break;
            if (d->cancelSent.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                d->cancelSent = {};
                break;
            }
        }
        awaitCancelSent();
    }
    PGconn *c = m_conn.get();
    if (!sender(c)) {
        const QString msg = QString::fromUtf8(PQerrorMessage(c));
        if (pipeline && PQpipelineStatus(c) != PQ_PIPELINE_OFF)
            PQexitPipelineMode(c);
        checkAlive(msg);
        throw EkxDBError(TkxDBErrorKind::ekClient, msg.trimmed());
    }
    if (singleRow)
        PQsetSingleRowMode(c);
    auto pending = std::make_shared<kxdb::Pending>();
    pending->pipeline = pipeline;
    d->active = pending;
    // A long read lets events run every 10 ms of reading (readNext). The
    // clock starts here: counted from this session's last wait, it ran on
    // through the event loop's own turns, so the first rowset of a statement
    // sent from an idle window stopped to repaint the whole window midway.
    d->sinceEvents.start();
    return pending;
}

namespace kxconnection {

// Reads the next result of the statement on the wire, waiting on the socket.
kxdb::Result readWire(PGconn *c, kxdb::Pending &p, const std::function<void()> &wait,
                      const std::function<void(const QString &)> &broken)
{
    for (;;) {
        if (!PQisBusy(c))
            return kxdb::Result(PQgetResult(c));
        // A statement just sent has rarely been answered yet: a read before
        // the socket's wait finds nothing and costs a system call, on every
        // statement of a worker that runs many short ones.
        if (!p.heard) {
            p.heard = true;
            wait();
            if (p.complete)
                return {};
        }
        if (!PQconsumeInput(c))
            broken(QString::fromUtf8(PQerrorMessage(c)));
        else if (PQisBusy(c))
            wait();
        if (p.complete)
            return {};
    }
}

} // namespace kxconnection

kxdb::Result TkxConnection::nextResult(kxdb::Pending &p)
{
    for (;;) {
        if (!p.queue.empty()) {
            kxdb::Result r = std::move(p.queue.front());
            p.queue.pop_front();
            return r;
        }
        kxdb::Result r = readNext(p);
        if (!r && !p.queue.empty())
            continue; // read for it by a statement that ran inside its wait
        return r;
    }
}

kxdb::Result TkxConnection::readNext(kxdb::Pending &p)
{
    // A row of a statement that gathers its rows is taken in here; the
    // caller gets the next result.
    for (;;) {
        TkxConnectionAccess::settle(*this);
        if (p.aborted)
            throw EAbort();
        if (p.complete || d->active.get() != &p || !m_conn) {
            p.complete = true;
            return {};
        }
        PGconn *c = m_conn.get();
        kxdb::Result r;
        if (!PQisBusy(c)) // buffered already: the common case of a long read
            r.reset(PQgetResult(c));
        else
            r = kxconnection::readWire(c, p, [&] { waitSocket(p); }, [&](const QString &msg) {
                p.complete = true;
                d->active.reset();
                checkAlive(msg);
                throw EkxDBError(TkxDBErrorKind::ekClient, msg.trimmed());
            });
        if (p.complete) // finished by a statement that ran inside the wait
            return kxdb::gatherRow(p, r) ? kxdb::Result() : std::move(r);
        const bool sync = r && p.pipeline && PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC;
        if (!r && p.pipeline && PQstatus(c) != CONNECTION_BAD)
            return r; // between two statements of a pipeline
        if (!r || sync) {
            statementEnded(p, sync);
            return r;
        }
        const bool gathered = kxdb::gatherRow(p, r);
        // A long read that never waits still lets events run.
        if ((++d->resultCount & 63) == 0 && d->sinceEvents.elapsed() >= 10)
            pumpEvents(p);
        if (!gathered)
            return r;
    }
}

void TkxConnection::statementEnded(kxdb::Pending &p, bool pipelineSync)
{
    p.complete = true;
    if (d->active.get() == &p)
        d->active.reset();
    PGconn *c = m_conn.get();
    if (pipelineSync)
        PQexitPipelineMode(c);
    const PGTransactionStatusType status = PQtransactionStatus(c);
    d->answeredInBlock = status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
    d->answeredInLiveBlock = status == PQTRANS_INTRANS;
    if (status == PQTRANS_IDLE) {
        m_savepoints.clear();
        m_ownTransaction = false;
    }
}

void TkxConnection::discard(kxdb::Pending &p)
{
    TkxConnectionAccess::settle(*this);
    if (p.complete)
        return;
    if (d->closing && d->active.get() == &p && m_conn) {
        Cancel(); // the server ends the statement, the close what is still on its way
    } else if (d->active.get() == &p && m_conn && PQstatus(m_conn.get()) != CONNECTION_BAD) {
        if (!endingEarlyKeepsBlock())
            Cancel();
        try {
            while (kxdb::Result r = nextResult(p)) {
                const ExecStatusType st = PQresultStatus(r.get());
                if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH)
                    if (!finishCopy(p, st, nullptr))
                        break;
            }
        } catch (const EkxDBError &) {
            // the session broke while the rest was dropped; the next statement says so
        }
    }
    p.queue.clear();
    p.gathering.reset();
    p.gathered.reset();
    p.complete = true;
    if (d->active.get() == &p)
        d->active.reset();
    if (p.waiting > 0) {
        p.aborted = true;
        wakeWaiters();
    }
}

bool TkxConnection::endingEarlyKeepsBlock() const
{
    // A cancelled statement aborts the transaction block it runs in, and
    // with it all the user did there: inside a block that has not failed, a
    // statement given up is read to its end instead, its rows dropped.
    return d->answeredInLiveBlock && !d->sessionEnding;
}

bool TkxConnection::EndingSession()
{
    TkxConnectionAccess::settle(*this);
    d->sessionEnding = true;
    if (!m_conn || !d->active || d->active->complete)
        return false;
    const bool dropping = d->async && d->async->drops && d->async->pending == d->active;
    if (dropping)
        Cancel(); // rows given up: nobody's statement any more
    // Or a data set's rows, between its fetches or read on from the event loop.
    const bool streaming = m_fetchOwner && m_fetchOwner->d->pending == d->active;
    return (dropping || streaming) && d->active->waiting == 0 && d->active->readForOther == 0 && d->sendQueue.empty();
}

void TkxConnection::discardLater(const std::shared_ptr<kxdb::Pending> &pending)
{
    TkxConnectionAccess::settle(*this);
    if (pending->complete)
        return;
    const bool readWithoutWait = d->async && d->async->pending == pending;
    if (d->active != pending || (d->async && !readWithoutWait) || pending->waiting > 0 || pending->readForOther > 0
        || pending->pipeline || pending->copyIn || !m_conn || PQstatus(m_conn.get()) == CONNECTION_BAD
        || QThread::currentThread() != thread()) {
        discard(*pending);
        return;
    }
    if (!endingEarlyKeepsBlock())
        Cancel();
    pending->queue.clear();
    const auto dropped = [this, pending] {
        // Ended, or a COPY stands in the way, which discard() ends.
        pending->queue.clear();
        discard(*pending);
    };
    if (readWithoutWait) {
        // That read (a data set's rows read on from the event loop) drops the
        // rest instead; whoever awaited it hears once the statement has ended.
        Impl::AsyncWait &a = *d->async;
        a.wanted = SIZE_MAX;
        a.rowsInto = nullptr;
        a.stored = 0;
        a.drops = true;
        a.ready = [dropped, ready = std::move(a.ready), context = a.context, hadContext = a.hasContext] {
            dropped();
            if (!hadContext || context)
                ready();
        };
        // Nobody's statement any more: no window's cancel or close stops the drop.
        a.context = nullptr;
        a.hasContext = false;
        return;
    }
    whenReady(pending, SIZE_MAX, nullptr, dropped);
    if (d->async && d->async->pending == pending)
        d->async->drops = true;
}

void TkxConnection::raiseFailure(const PGresult *res, const kxdb::PositionMap *map)
{
    try {
        kxdb::raiseResult(*this, res);
    } catch (const EkxDBError &e) {
        if (map)
            map->rethrow(e);
        throw;
    }
}

kxdb::Result TkxConnection::collect(kxdb::Pending &p, const kxdb::PositionMap *map, const QByteArray *copyIn)
{
    kxdb::Result failed, last;
    while (kxdb::Result r = nextResult(p)) {
        const ExecStatusType st = PQresultStatus(r.get());
        if (st == PGRES_SINGLE_TUPLE)
            continue;
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH) {
            if (!finishCopy(p, st, copyIn))
                checkAlive(QString::fromUtf8(PQerrorMessage(m_conn.get())));
            continue;
        }
        if (kxdb::resultOk(r.get())) {
            last = std::move(r);
        } else if (!failed && kxdb::resultFailed(r.get())) {
            failed = std::move(r);
        }
    }
    if (failed)
        raiseFailure(failed.get(), map);
    // libpq's message is read only for a session that has gone.
    TkxConnectionAccess::settle(*this);
    if (m_conn && PQstatus(m_conn.get()) == CONNECTION_BAD)
        raiseLost(QString::fromUtf8(PQerrorMessage(m_conn.get())));
    return last;
}

bool TkxConnection::finishCopy(kxdb::Pending &p, int status, const QByteArray *copyIn)
{
    PGconn *c = m_conn.get();
    if (status == PGRES_COPY_IN) {
        if (copyIn) {
            if (!copyIn->isEmpty() && PQputCopyData(c, copyIn->constData(), int(copyIn->size())) != 1)
                return false;
            return PQputCopyEnd(c, nullptr) == 1;
        }
        return PQputCopyEnd(c, "COPY FROM STDIN needs data that this statement does not carry") == 1;
    }
    if (status == PGRES_COPY_OUT) {
        // libpq is never busy while the data comes: the socket says when more is there.
        bool socketRead = false; // all the socket held has been read: wait for more
        for (;;) {
            const int n = kxconnection::dropCopyDataInHand(c);
            if (n != 0)
                return n == -1;
            if (socketRead)
                waitSocket(p);
            if (!PQconsumeInput(c))
                return false;
            socketRead = true;
        }
    }
    return true;
}

qint64 TkxConnection::runCommand(const QString &originalSql, const QByteArray &bytes, const kxdb::WireParams *params,
                                 QString *tagOut, const QByteArray *copyIn, const kxdb::PositionMap *map)
{
    const auto pending = sendCommand(bytes, params, true);
    pending->copyIn = copyIn;
    return finishCommand(*pending, originalSql, tagOut, copyIn, map);
}

std::shared_ptr<kxdb::Pending> TkxConnection::sendCommand(const QByteArray &bytes, const kxdb::WireParams *params,
                                                          bool singleRow)
{
    return send(nullptr, [&](PGconn *c) {
        return params ? PQsendQueryParams(c, bytes.constData(), params->count(), params->types.data(),
                                          params->values.data(), params->lengths.data(), params->formats.data(), 0)
                      : PQsendQuery(c, bytes.constData());
    }, singleRow);
}

qint64 TkxConnection::finishCommand(kxdb::Pending &pending, const QString &originalSql, QString *tagOut,
                                    const QByteArray *copyIn, const kxdb::PositionMap *map, kxdb::Result *lastOut)
{
    if (tagOut)
        tagOut->clear();
    kxdb::Result last = collect(pending, map, copyIn);
    // Read where libpq keeps them: no copy for each statement.
    const QLatin1String tag(last ? PQcmdStatus(last.get()) : "");
    const qint64 affected = last ? std::strtoll(PQcmdTuples(last.get()), nullptr, 10) : 0;
    if (tagOut)
        *tagOut = tag;
    if (tag == QLatin1String("ROLLBACK")
        && QStringList{QStringLiteral("COMMIT"), QStringLiteral("END")}.contains(KxFirstSQLKeyword(originalSql)))
        throw EkxDBError(TkxDBErrorKind::ekServer,
                         QStringLiteral("ERROR: トランザクションはエラーのため取り消されました。COMMIT は行われていません。"));
    if (!tag.startsWith(QLatin1String("SELECT")) && !tag.startsWith(QLatin1String("INSERT"))
        && !tag.startsWith(QLatin1String("UPDATE")) && !tag.startsWith(QLatin1String("DELETE")))
        invalidateMetadata();
    if (lastOut)
        *lastOut = std::move(last);
    return affected;
}

kxdb::Result TkxConnection::runResult(const QByteArray &bytes, const kxdb::WireParams *params,
                                      const kxdb::PositionMap *map)
{
    const auto pending = send(nullptr, [&](PGconn *c) {
        return params ? PQsendQueryParams(c, bytes.constData(), params->count(), params->types.data(),
                                          params->values.data(), params->lengths.data(), params->formats.data(), 0)
                      : PQsendQuery(c, bytes.constData());
    });
    return collect(*pending, map);
}

QVariant TkxConnection::ExecSQLScalar(const QString &sql, const QVariantList &values)
{
    kxdb::WireParams params;
    kxdb::PositionMap map;
    const QString text = bindStatement(sql, values, params, map);
    const kxdb::Result res = runResult(encode(text), &params, &map);
    if (!res || PQntuples(res.get()) < 1 || PQnfields(res.get()) < 1 || PQgetisnull(res.get(), 0, 0))
        return QVariant();
    const kxdb::TypeInfo ti = kxdb::typeInfo(PQftype(res.get(), 0), PQfmod(res.get(), 0), 18, 4);
    const QByteArray text0(PQgetvalue(res.get(), 0, 0), PQgetlength(res.get(), 0, 0));
    return kxdb::textToValue(ti.type, PQftype(res.get(), 0), text0, this);
}

std::shared_ptr<kxdb::Pending> TkxConnectionAccess::sendDescribe(TkxConnection &c, TkxDataSet *requester,
                                                                 const QByteArray &bytes,
                                                                 const kxdb::WireParams *params)
{
    return c.send(requester, [&](PGconn *pg) {
        return PQenterPipelineMode(pg)
                    && PQsendPrepare(pg, "", bytes.constData(), params ? params->count() : 0,
                                     params ? params->types.data() : nullptr)
                    && PQsendDescribePrepared(pg, "") && PQpipelineSync(pg)
            ? 1
            : 0;
    }, false, true);
}

kxdb::Result TkxConnectionAccess::readDescription(TkxConnection &c, kxdb::Pending &pending,
                                                  const kxdb::PositionMap *map)
{
    kxdb::Result desc, failed;
    int commands = 0;
    while (!pending.complete || !pending.queue.empty()) {
        kxdb::Result r = c.nextResult(pending);
        if (!r)
            continue; // between the two
        const ExecStatusType st = PQresultStatus(r.get());
        if (st == PGRES_PIPELINE_SYNC || st == PGRES_PIPELINE_ABORTED)
            continue;
        if (st == PGRES_COMMAND_OK) {
            if (++commands == 2) // the description follows the parse
                desc = std::move(r);
        } else if (!failed && kxdb::resultFailed(r.get())) {
            failed = std::move(r);
        }
    }
    c.checkAlive(QString::fromUtf8(PQerrorMessage(c.Handle())));
    if (failed)
        c.raiseFailure(failed.get(), map);
    return desc;
}

kxdb::Result TkxConnection::describe(TkxDataSet *requester, const QByteArray &bytes, const kxdb::WireParams *params,
                                     const kxdb::PositionMap *map)
{
    const std::shared_ptr<kxdb::Pending> pending = TkxConnectionAccess::sendDescribe(*this, requester, bytes, params);
    return TkxConnectionAccess::readDescription(*this, *pending, map);
}

QStringList TkxConnection::DescribeColumns(const QString &sql)
{
    kxdb::checkSQLText(sql);
    ensureConnected();
    const kxdb::Result desc = describe(nullptr, encode(sql), nullptr, nullptr);
    QStringList names;
    if (!desc)
        return names; // refused by a failure the error filter drops
    for (int i = 0; i < PQnfields(desc.get()); ++i) {
        const char *name = PQfname(desc.get(), i);
        names.append(decode(name, qsizetype(qstrlen(name))));
    }
    return names;
}

bool TkxConnection::InTransaction() const
{
    TkxConnectionAccess::settle(*this);
    if (!m_conn)
        return false;
    // A statement on the wire says nothing of a transaction block: the
    // session is asked once it has ended (its results are kept for it).
    if (d->active && !d->active->complete && (d->active->waiting > 0 || d->active->async))
        const_cast<TkxConnection *>(this)->finishRunning();
    const PGTransactionStatusType st = PQtransactionStatus(m_conn.get());
    return st == PQTRANS_INTRANS || st == PQTRANS_INERROR;
}

bool TkxConnection::InTransactionAsAnswered() const
{
    if (!m_conn)
        return false;
    // The handle is not touched while a row reader has it or a statement
    // is on the wire: the block is the one the last answer left.
    if (d->reader || (d->active && !d->active->complete))
        return d->answeredInBlock;
    const PGTransactionStatusType st = PQtransactionStatus(m_conn.get());
    if (st == PQTRANS_ACTIVE)
        return d->answeredInBlock;
    return st == PQTRANS_INTRANS || st == PQTRANS_INERROR;
}

void TkxConnection::StartTransaction()
{
    ensureConnected();
    acquire(nullptr);
    if (PQtransactionStatus(m_conn.get()) == PQTRANS_IDLE) {
        m_savepoints.clear();
        ExecSQL(QStringLiteral("BEGIN"));
        m_ownTransaction = true;
        return;
    }
    const QString name = QStringLiteral("kx_savepoint_%1").arg(++m_savepointSeq);
    ExecSQL(QStringLiteral("SAVEPOINT ") + name);
    m_savepoints.append(name);
}

void TkxConnection::Rollback()
{
    if (TkxConnectionAccess::noTransactionToEnd(*this))
        return;
    if (!m_savepoints.isEmpty()) {
        const QString name = m_savepoints.takeLast();
        ExecSQL(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
        ExecSQL(QStringLiteral("RELEASE SAVEPOINT ") + name);
        return;
    }
    m_ownTransaction = false;
    ExecSQL(QStringLiteral("ROLLBACK"));
}

void TkxConnection::StartTransactionAsync(QObject *context, std::function<void(std::exception_ptr)> done)
{
    auto sql = std::make_shared<QString>();
    auto savepoint = std::make_shared<QString>();
    TkxConnectionAccess::runAsync(
        *this, context, [done](const TkxAsyncResult &r) { done(r.error); },
        [this, context, done] { StartTransactionAsync(context, done); },
        [this, sql, savepoint] {
            ensureConnected();
            acquire(nullptr);
            // Chosen when the statement goes: what ran before it may have
            // opened or ended a block.
            if (PQtransactionStatus(m_conn.get()) == PQTRANS_IDLE) {
                *sql = QStringLiteral("BEGIN");
            } else {
                *savepoint = QStringLiteral("kx_savepoint_%1").arg(++m_savepointSeq);
                *sql = QStringLiteral("SAVEPOINT ") + *savepoint;
            }
            std::shared_ptr<kxdb::Pending> pending = sendCommand(encode(*sql), nullptr, false);
            // Counted as it goes, not when its answer is taken: an end queued
            // right behind it may be sent before that, and must find the
            // block it ends.
            if (savepoint->isEmpty()) {
                m_savepoints.clear();
                m_ownTransaction = true;
            } else {
                m_savepoints.append(*savepoint);
            }
            return pending;
        },
        [sql, savepoint](TkxConnection &c, kxdb::Pending &pending, TkxAsyncResult &r) {
            try {
                c.finishCommand(pending, *sql, &r.commandTag, nullptr, nullptr, nullptr);
            } catch (...) {
                // Not begun: the count goes back as far as this one went.
                if (savepoint->isEmpty())
                    c.m_ownTransaction = false;
                else if (!c.m_savepoints.isEmpty() && c.m_savepoints.last() == *savepoint)
                    c.m_savepoints.removeLast();
                throw;
            }
        });
}

void TkxConnection::EndTransactionAsync(bool commit, QObject *context, std::function<void(std::exception_ptr)> done)
{
    auto sql = std::make_shared<QString>();
    TkxConnectionAccess::runAsync(
        *this, context, [done](const TkxAsyncResult &r) { done(r.error); },
        [this, commit, context, done] { EndTransactionAsync(commit, context, done); },
        [this, commit, sql]() -> std::shared_ptr<kxdb::Pending> {
            if (TkxConnectionAccess::noTransactionToEnd(*this))
                return nullptr;
            if (!m_savepoints.isEmpty()) {
                const QString name = m_savepoints.takeLast();
                *sql = commit ? QStringLiteral("RELEASE SAVEPOINT ") + name
                              : QStringLiteral("ROLLBACK TO SAVEPOINT %1; RELEASE SAVEPOINT %1").arg(name);
            } else {
                m_ownTransaction = false;
                *sql = commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK");
            }
            return sendCommand(encode(*sql), nullptr, false);
        },
        [sql](TkxConnection &c, kxdb::Pending &pending, TkxAsyncResult &r) {
            c.finishCommand(pending, *sql, &r.commandTag, nullptr, nullptr, nullptr);
        });
}

namespace kxdb {

namespace {

const char *const TableMetaSQL =
    "SELECT c.oid, n.nspname, c.relname, c.relkind::text, a.attnum, a.attname, a.attnotnull, "
    "       pk.indkey::text "
    "FROM pg_catalog.pg_class c "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
    "LEFT JOIN pg_catalog.pg_index pk ON pk.indrelid = c.oid AND pk.indisprimary "
    "WHERE c.oid = ANY ($1::oid[])";

// The catalog read's value for the tables not yet cached; false when all are.
bool missingTables(TkxConnection &conn, const std::vector<Oid> &oids, WireParams *params)
{
    const auto &cache = TkxConnectionAccess::tables(conn);
    std::vector<Oid> missing;
    for (Oid o : oids) {
        if (o != 0 && !cache.count(o) && std::find(missing.begin(), missing.end(), o) == missing.end())
            missing.push_back(o);
    }
    if (missing.empty())
        return false;
    QByteArray list = "{";
    for (size_t i = 0; i < missing.size(); ++i) {
        if (i)
            list += ',';
        list += QByteArray::number(missing[i]);
    }
    list += '}';
    WireParam ids;
    ids.isNull = false;
    ids.value = list;
    params->items.push_back(ids);
    params->seal();
    return true;
}

void storeTableMeta(TkxConnection &conn, const PGresult *res)
{
    auto &cache = TkxConnectionAccess::tables(conn);
    for (int r = 0; r < PQntuples(res); ++r) {
        const Oid oid = Oid(QByteArray(PQgetvalue(res, r, 0)).toUInt());
        TableMeta &t = cache[oid];
        if (t.oid == 0) {
            t.oid = oid;
            t.schema = conn.decode(PQgetvalue(res, r, 1), PQgetlength(res, r, 1));
            t.name = conn.decode(PQgetvalue(res, r, 2), PQgetlength(res, r, 2));
            t.relkind = PQgetvalue(res, r, 3)[0];
            if (!PQgetisnull(res, r, 7)) {
                for (const QByteArray &k : QByteArray(PQgetvalue(res, r, 7)).split(' '))
                    if (!k.isEmpty())
                        t.keyColumns.push_back(k.toInt());
            }
        }
        const int attnum = QByteArray(PQgetvalue(res, r, 4)).toInt();
        t.columns[attnum] = conn.decode(PQgetvalue(res, r, 5), PQgetlength(res, r, 5));
        t.notNull[attnum] = PQgetvalue(res, r, 6)[0] == 't';
    }
}

} // namespace

std::map<Oid, const TableMeta *> loadTableMeta(TkxConnection &conn, const std::vector<Oid> &oids)
{
    WireParams params;
    if (missingTables(conn, oids, &params)) {
        const Result res = TkxConnectionAccess::run(conn, TableMetaSQL, params);
        if (res)
            storeTableMeta(conn, res.get());
    }
    const auto &cache = TkxConnectionAccess::tables(conn);
    std::map<Oid, const TableMeta *> out;
    for (Oid o : oids) {
        auto it = cache.find(o);
        if (it != cache.end())
            out[o] = &it->second;
    }
    return out;
}

void loadTableMetaAsync(TkxConnection &conn, const std::vector<Oid> &oids, QObject *context,
                        std::function<void(std::exception_ptr)> callback)
{
    TkxConnectionAccess::runAsync(
        conn, context, [callback](const TkxAsyncResult &r) { callback(r.error); },
        [self = &conn, oids, context, callback] { loadTableMetaAsync(*self, oids, context, callback); },
        [&conn, &oids]() -> std::shared_ptr<Pending> {
            TkxConnectionAccess::ensureConnected(conn);
            // Read by the time its turn came: nothing to send.
            auto params = std::make_shared<WireParams>();
            if (!missingTables(conn, oids, params.get()))
                return nullptr;
            return TkxConnectionAccess::sendCommand(conn, TableMetaSQL, params.get());
        },
        [](TkxConnection &c, Pending &pending, TkxAsyncResult &) {
            const Result res = TkxConnectionAccess::collect(c, pending);
            if (res)
                storeTableMeta(c, res.get());
            if (pending.cancelAsked)
                throw EkxDBError::cancelledBeforeSent();
        });
}

void describeAsync(TkxConnection &conn, TkxDataSet *requester, std::shared_ptr<const QByteArray> text,
                   std::shared_ptr<const WireParams> params, std::shared_ptr<const PositionMap> map,
                   std::function<void(std::shared_ptr<Result>, std::exception_ptr)> callback)
{
    auto desc = std::make_shared<Result>();
    TkxConnectionAccess::runAsync(
        conn, requester, [desc, callback](const TkxAsyncResult &r) { callback(r.error ? nullptr : desc, r.error); },
        [self = &conn, requester, text, params, map, callback] {
            describeAsync(*self, requester, text, params, map, callback);
        },
        [&conn, requester, &text, &params] {
            TkxConnectionAccess::ensureConnected(conn);
            return TkxConnectionAccess::sendDescribe(conn, requester, *text, params.get());
        },
        [desc, map](TkxConnection &c, Pending &pending, TkxAsyncResult &) {
            *desc = TkxConnectionAccess::readDescription(c, pending, map.get());
            if (pending.cancelAsked)
                throw EkxDBError::cancelledBeforeSent();
        });
}

const TableMeta *cachedTableMeta(TkxConnection &conn, Oid oid)
{
    const auto &cache = TkxConnectionAccess::tables(conn);
    const auto it = cache.find(oid);
    return it == cache.end() ? nullptr : &it->second;
}

const std::vector<Oid> *knownResultTables(TkxConnection &conn, const QByteArray &text)
{
    const auto &known = TkxConnectionAccess::resultTables(conn);
    const auto it = known.constFind(text);
    return it == known.cend() ? nullptr : &*it;
}

void rememberResultTables(TkxConnection &conn, const QByteArray &text, std::vector<Oid> oids)
{
    auto &known = TkxConnectionAccess::resultTables(conn);
    if (known.size() >= 256 && !known.contains(text))
        known.clear(); // a bound, not a cache policy: the texts are described again
    known.insert(text, std::move(oids));
}

void forgetResultTables(TkxConnection &conn, const QByteArray &text)
{
    TkxConnectionAccess::resultTables(conn).remove(text);
}

} // namespace kxdb

TkxTransaction::TkxTransaction(TkxConnection &connection) : m_connection(connection)
{
    m_connection.StartTransaction();
    m_active = true;
}

TkxTransaction::~TkxTransaction()
{
    if (!m_active)
        return;
    try {
        Rollback();
    } catch (const std::exception &) {
        // the session is gone or closed; nothing is left to roll back
    }
}

void TkxTransaction::Rollback()
{
    if (!m_active)
        return;
    m_active = false;
    if (m_connection.Connected())
        m_connection.Rollback();
}

TkxSendHold::TkxSendHold(TkxConnection &connection, QObject *owner)
    : m_connection(&connection), m_owner(owner), m_hasOwner(owner != nullptr)
{
    ++TkxConnectionAccess::sendHolds(connection);
    if (owner)
        TkxConnectionAccess::holdOwners(connection).push_back(owner);
}

TkxSendHold::~TkxSendHold()
{
    if (!m_connection)
        return;
    if (m_hasOwner) {
        auto &owners = TkxConnectionAccess::holdOwners(*m_connection);
        const auto it = std::find(owners.begin(), owners.end(), m_owner);
        if (it != owners.end())
            owners.erase(it);
    }
    if (--TkxConnectionAccess::sendHolds(*m_connection) == 0)
        m_connection->RunWhenFree(nullptr, {}); // what waited goes now, in order
}
