#include "core/catalogread.h"
#include "core/catalogloadturns.h"
#include "core/catalogvalue.h"

#include "platform/db/kxasyncsend.h"
#include "platform/db/kxdberror.h"
#include "platform/db/kxsqlscan.h"
#include "platform/rtl/kxexception.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QVariantList>

#include <algorithm>
#include <atomic>
#include <cxxabi.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KX_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_ASAN_FIBERS 1
#endif
#endif
#ifdef KX_ASAN_FIBERS
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__SANITIZE_THREAD__)
#define KX_TSAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KX_TSAN_FIBERS 1
#endif
#endif
#ifdef KX_TSAN_FIBERS
#include <sanitizer/tsan_interface.h>
#endif

// A misuse of the loads that would otherwise go on quietly and wrong (a read
// answered on another connection, code of the event loop taken for a body's)
// stops the program with its reason, in every build: each check is a
// comparison.
#define KX_LOAD_CHECK(condition, what)                                                                                 \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            qFatal("catalog load: %s", what);                                                                          \
    } while (false)

namespace {

// AddressSanitizer keeps a shadow of each stack and, for its use-after-return
// check, a fake stack beside each one: it must hear of every switch between
// the thread's stack and a fiber's, or it takes a fiber's frames for frames
// of the thread's stack (and an exception thrown on a fiber clears the wrong
// range). Nothing without it.
inline void startSwitch([[maybe_unused]] void **fakeStackSave, [[maybe_unused]] const void *bottom,
                        [[maybe_unused]] size_t size)
{
#ifdef KX_ASAN_FIBERS
    __sanitizer_start_switch_fiber(fakeStackSave, bottom, size);
#endif
}

inline void finishSwitch([[maybe_unused]] void *fakeStackSave, [[maybe_unused]] const void **bottomOld,
                         [[maybe_unused]] size_t *sizeOld)
{
#ifdef KX_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(fakeStackSave, bottomOld, sizeOld);
#endif
}

// A fiber's last frames never return: their shadow would still mark parts of
// the stack as poisoned for the next body to run there.
inline void unpoisonStack([[maybe_unused]] void *base, [[maybe_unused]] size_t size)
{
#ifdef KX_ASAN_FIBERS
    ASAN_UNPOISON_MEMORY_REGION(base, size);
#endif
}

// ThreadSanitizer keeps a context (a shadow call stack and clock) for each
// stack that code runs on: without one for each fiber it takes a body's
// frames for the event loop's, and the stacks of its reports around a load
// are wrong. A null handle where it is not in the build.
inline void *createTsanFiber()
{
#ifdef KX_TSAN_FIBERS
    return __tsan_create_fiber(0);
#else
    return nullptr;
#endif
}

inline void *currentTsanFiber()
{
#ifdef KX_TSAN_FIBERS
    return __tsan_get_current_fiber();
#else
    return nullptr;
#endif
}

// Just before each switch of stacks, to the context of the stack switched to.
inline void switchTsanFiber([[maybe_unused]] void *fiber)
{
#ifdef KX_TSAN_FIBERS
    __tsan_switch_to_fiber(fiber, 0);
#endif
}

inline void destroyTsanFiber([[maybe_unused]] void *fiber)
{
#ifdef KX_TSAN_FIBERS
    if (fiber)
        __tsan_destroy_fiber(fiber);
#endif
}

// A load's body and its switches run on the thread that owns the sessions
// and every window.
bool onUserInterfaceThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// A load's body runs on a stack of its own (a fiber on the user-interface
// thread): a read sends its statement and switches back to the event loop;
// the answer switches to the body again. Everything the body touches stays
// on the one thread, and nothing of it can catch the wait, which is no
// exception.
constexpr size_t kStackBytes = size_t(8) << 20; // reserved; pages are taken as they are touched
constexpr int kStacksKept = 4;
// A body that has held the thread this long since it last went on lets the
// event loop have a turn at its next CatalogLoadBreathe.
constexpr qint64 kBreathMs = 10;

// A stack with a guard page below it; a few are kept for the next loads.
class FiberStack
{
public:
    FiberStack()
    {
        if (!spare().empty()) {
            m_base = spare().back();
            spare().pop_back();
            unpoisonStack(m_base, kStackBytes);
            return;
        }
        m_base = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m_base == MAP_FAILED)
            throw std::bad_alloc();
        mprotect(m_base, size_t(getpagesize()), PROT_NONE);
    }
    ~FiberStack()
    {
        if (spare().size() < kStacksKept)
            spare().push_back(m_base);
        else {
            unpoisonStack(m_base, kStackBytes);
            munmap(m_base, kStackBytes);
        }
    }
    FiberStack(const FiberStack &) = delete;
    FiberStack &operator=(const FiberStack &) = delete;

    void *base() const { return m_base; }
    static size_t size() { return kStackBytes; }

private:
    static std::vector<void *> &spare()
    {
        thread_local auto *stacks = new std::vector<void *>; // never freed: a load may outlive the thread's end
        return *stacks;
    }
    void *m_base = nullptr;
};

// The exception handling state of the thread (the exceptions being handled,
// the count of those in flight): each stack keeps its own, so a body that
// waits inside a catch handler does not mix its exception with the event
// loop's.
struct EhGlobals
{
    void *caught = nullptr;
    unsigned int uncaught = 0;
};

EhGlobals &threadEh()
{
    return *reinterpret_cast<EhGlobals *>(abi::__cxa_get_globals());
}

// Thrown through a body whose load has ended under it. No std::exception,
// so a loader's own error handling lets it pass; a catch (...) that keeps
// it only runs on to the next read, which throws it again.
struct Abandoned
{
};

struct Request
{
    QString sql;
    QVariantList values;
    bool describe = false;     // the statement's description, not its rows
    bool keepsRefusal = false; // the server's refusal is the read's answer; one statement only
};

// The server refused the statement's text (not a cancel, not a lost session).
bool refusedText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EkxDBError &e) {
        return e.kind() == TkxDBErrorKind::ekServer && e.sqlState() != QLatin1String("57014");
    } catch (...) {
        return false;
    }
}

// Program-wide (CatalogLoadCount).
std::atomic<quint64> loadsStarted{0};
std::atomic<quint64> rowsConverted{0};

class Load;

// The loads whose bodies have not ended: a load lives until its body has,
// whatever becomes of the callbacks that hold it.
std::vector<std::shared_ptr<Load>> &liveLoads()
{
    thread_local auto *loads = new std::vector<std::shared_ptr<Load>>;
    return *loads;
}

class Load : public std::enable_shared_from_this<Load>
{
public:
    QPointer<TkxConnection> connection;
    QPointer<QObject> context;
    bool hasContext = false;
    std::function<void()> body;
    std::function<void(std::exception_ptr)> ended;
    std::vector<CatalogLoadScope *> scopes;

    ~Load()
    {
        QObject::disconnect(m_contextGone);
        QObject::disconnect(m_connectionGone);
        destroyTsanFiber(m_tsanFiber);
    }

    void start()
    {
        KX_LOAD_CHECK(onUserInterfaceThread(), "started off the user-interface thread");
        refuseNestedLoops();
        ++loadsStarted;
        m_given = connection.data();
        liveLoads().push_back(shared_from_this());
        if (context)
            m_contextGone = QObject::connect(context, &QObject::destroyed, [weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->abandon(nullptr, true, false);
            });
        if (connection)
            m_connectionGone = QObject::connect(connection, &QObject::destroyed, [weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->abandon(std::make_exception_ptr(EAbort()), false, true);
            });
        getcontext(&m_fiber);
        m_fiber.uc_stack.ss_sp = m_stack.base();
        m_fiber.uc_stack.ss_size = FiberStack::size();
        m_fiber.uc_link = nullptr;
        makecontext(&m_fiber, &Load::entry, 0);
        m_tsanFiber = createTsanFiber();
        m_first = true;
        resume();
        m_first = false;
    }

    // From the body: the read's answer, once it is in; a plain read's rows
    // may come unconverted in `later`.
    TkxAsyncResult await(const Request &request, std::shared_ptr<const TkxAnswerRows> *later = nullptr)
    {
        if (m_abandoned)
            throw Abandoned();
        if (!connection) {
            m_abandoned = true;
            m_endError = std::make_exception_ptr(EAbort());
            throw Abandoned();
        }
        auto answered = [self = shared_from_this(), ticket = ++m_ticket](const TkxAsyncResult &answer,
                                                                         std::shared_ptr<const TkxAnswerRows> rows) {
            if (!self->m_waiting || self->m_ticket != ticket)
                return;
            self->m_answer = answer;
            self->m_answerRows = std::move(rows);
            self->m_waiting = false;
            self->resume();
        };
        const auto converted = [answered](const TkxAsyncResult &answer) { answered(answer, nullptr); };
        if (request.describe)
            KxDescribeAsync(*connection, request.sql, context, converted);
        else if (request.keepsRefusal)
            KxSendOneAsync(*connection, request.sql, request.values, context, converted);
        else if (later) // the body converts each row as it reaches it, in its own turns
            KxSendRowsLaterAsync(*connection, request.sql, request.values, context, answered);
        else
            connection->sendAsync(request.sql, request.values, context, converted);
        suspend();
        TkxAsyncResult answer = std::move(*m_answer);
        m_answer.reset();
        if (later)
            *later = std::move(m_answerRows);
        m_answerRows.reset();
        // The server's refusal may be the read's own answer (its caller
        // takes it, as it would from a local wait); a cancel, a lost session
        // and any other failure end the load.
        if (answer.error && !(request.keepsRefusal && refusedText(answer.error))) {
            m_abandoned = true;
            m_endError = answer.error;
            throw Abandoned();
        }
        return answer;
    }

    // From the body: a turn of the event loop once the body has held the
    // thread for a while.
    void breathe()
    {
        if (m_abandoned)
            throw Abandoned();
        if (m_ran.elapsed() < kBreathMs)
            return;
        QObject *target = context ? context.data() : connection.data();
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target,
            [self = shared_from_this(), ticket = ++m_ticket] {
                if (!self->m_waiting || self->m_ticket != ticket)
                    return;
                self->m_waiting = false;
                self->resume();
            },
            Qt::QueuedConnection);
        suspend();
    }

    // The load ends now, under a body that waits, as a cancel of its read
    // would end it, without waiting for that read's answer.
    void stop() { abandon(std::make_exception_ptr(EkxDBError::cancelledBeforeSent()), false, true); }

    // Whether a read of the body on `reader` is one on the load's connection,
    // the one its statements go to whatever the read names.
    bool readsOn(const TkxConnection *reader) const { return reader == m_given; }

    bool belongsTo(const QObject *owner) const
    {
        for (const QObject *o = context.data(); o; o = o->parent())
            if (o == owner)
                return true;
        return false;
    }

private:
    static thread_local Load *s_current;

    // An event loop run from a body (a modal dialog, a local wait) would run
    // on the body's stack: every read of the code it runs would be taken for
    // the body's, and the loop could not go on until the body did. The
    // thread's event dispatcher tells each turn it takes; none may come while
    // a body runs.
    static void refuseNestedLoops()
    {
        thread_local QPointer<QAbstractEventDispatcher> watched;
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher || watched == dispatcher)
            return;
        watched = dispatcher;
        const auto check = [] { KX_LOAD_CHECK(!s_current, "an event loop run inside a load's body"); };
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, check, Qt::DirectConnection);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, check,
                         Qt::DirectConnection);
    }

    // From the body: back to the event loop until the answer's callback,
    // a queued turn or the load's end goes on with the body.
    void suspend()
    {
        m_waiting = true;
        for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
            (*it)->Leave();
        startSwitch(&m_fiberFakeStack, m_callerBottom, m_callerSize);
        switchTsanFiber(m_tsanCaller);
        swapcontext(&m_fiber, &m_caller);
        finishSwitch(m_fiberFakeStack, &m_callerBottom, &m_callerSize);
        for (CatalogLoadScope *scope : scopes)
            scope->Enter();
        if (m_abandoned)
            throw Abandoned();
    }
    friend Load *currentLoad();

    static void entry()
    {
        Load *self = s_current;
        finishSwitch(nullptr, &self->m_callerBottom, &self->m_callerSize);
        try {
            self->body();
        } catch (const Abandoned &) {
        } catch (...) {
            self->m_error = std::current_exception();
        }
        self->m_finished = true;
        startSwitch(nullptr, self->m_callerBottom, self->m_callerSize); // the fiber's fake stack goes with it
        switchTsanFiber(self->m_tsanCaller);
        swapcontext(&self->m_fiber, &self->m_caller); // never comes back
    }

    void resume()
    {
        KX_LOAD_CHECK(onUserInterfaceThread(), "resumed off the user-interface thread");
        const auto keep = shared_from_this();
        Load *outer = s_current;
        s_current = this;
        const EhGlobals callerEh = threadEh();
        threadEh() = m_eh;
        void *callerFakeStack = nullptr;
        startSwitch(&callerFakeStack, m_stack.base(), FiberStack::size());
        m_ran.restart();
        m_tsanCaller = currentTsanFiber();
        switchTsanFiber(m_tsanFiber);
        swapcontext(&m_caller, &m_fiber);
        finishSwitch(callerFakeStack, nullptr, nullptr);
        m_eh = threadEh();
        threadEh() = callerEh;
        s_current = outer;
        if (m_finished && !m_reported)
            finish();
    }

    void finish()
    {
        m_reported = true;
        QObject::disconnect(m_contextGone);
        QObject::disconnect(m_connectionGone);
        auto &live = liveLoads();
        live.erase(std::find(live.begin(), live.end(), shared_from_this()));
        body = nullptr;
        if (m_silent || (hasContext && !context))
            return;
        const std::exception_ptr error = m_abandoned ? m_endError : m_error;
        if ((!m_abandoned && m_first) || m_endLater) {
            // A load that asked for nothing ends from the event loop too.
            QObject *target = context ? context.data() : connection.data();
            if (!target)
                return;
            QMetaObject::invokeMethod(
                target, [self = shared_from_this(), error] { self->ended(error); }, Qt::QueuedConnection);
            return;
        }
        ended(error);
    }

    // The load ends under its body: `error` is what `ended` gets (nothing
    // when `silent`; from the event loop when `later`); a waiting body is
    // unwound now.
    void abandon(std::exception_ptr error, bool silent, bool later)
    {
        if (m_finished)
            return;
        if (!m_abandoned) {
            m_abandoned = true;
            m_endError = error;
            m_endLater = later;
        }
        m_silent = m_silent || silent;
        if (m_waiting) {
            m_waiting = false;
            resume();
        }
    }

    FiberStack m_stack;
    ucontext_t m_fiber{};
    ucontext_t m_caller{};
    // The stack that last switched to the fiber, and the fiber's fake stack
    // while it waits (for AddressSanitizer).
    const void *m_callerBottom = nullptr;
    size_t m_callerSize = 0;
    void *m_fiberFakeStack = nullptr;
    // ThreadSanitizer's contexts of the fiber and of the stack that last
    // switched to it.
    void *m_tsanFiber = nullptr;
    void *m_tsanCaller = nullptr;
    const TkxConnection *m_given = nullptr; // the connection the load was started on
    EhGlobals m_eh;
    std::optional<TkxAsyncResult> m_answer;
    std::shared_ptr<const TkxAnswerRows> m_answerRows;
    std::exception_ptr m_error;    // the body's own failure
    std::exception_ptr m_endError; // the failure that ended the load under its body
    bool m_first = false;
    bool m_waiting = false;
    bool m_abandoned = false;
    bool m_silent = false;
    bool m_endLater = false;
    bool m_finished = false;
    bool m_reported = false;
    quint64 m_ticket = 0;  // the wait a callback may end: an older one's comes too late
    QElapsedTimer m_ran;   // since the body last went on
    QMetaObject::Connection m_contextGone;
    QMetaObject::Connection m_connectionGone;
};

thread_local Load *Load::s_current = nullptr;

Load *currentLoad()
{
    return Load::s_current;
}

// The load whose body makes a read on `connection`, if any: inside a load
// every read goes to the load's connection, so a read that names another
// would quietly get the wrong database's answer.
Load *loadReadingOn(const TkxConnection *connection)
{
    Load *load = currentLoad();
    if (load)
        KX_LOAD_CHECK(load->readsOn(connection), "a read on another connection than its load's");
    return load;
}

} // namespace

CatalogRead::CatalogRead(TkxConnection *connection, const QString &sql, const QStringList &names,
                         const QStringList &values)
{
    if (Load *load = loadReadingOn(connection)) {
        // sendAsync binds the markers in the order they first appear.
        QVariantList ordered;
        for (const QString &marker : KxSQLParamNames(sql)) {
            qsizetype at = -1;
            for (qsizetype i = 0; i < names.size() && at < 0; ++i)
                if (names.at(i).compare(marker, Qt::CaseInsensitive) == 0)
                    at = i;
            ordered.append(values.value(at));
        }
        m_answer = load->await({sql, ordered}, &m_rowsLater);
        return;
    }
    m_query.setConnection(connection);
    m_query.ResourceOptions().ParamCreate = true;
    m_query.ResourceOptions().EscapeExpand = false;
    m_query.setSQL(sql);
    for (int i = 0; i < names.size(); ++i)
        m_query.ParamByName(names.at(i)).setAsWideString(values.value(i));
    m_query.Open();
}

QStringList CatalogDescribe(TkxConnection *connection, const QString &sql)
{
    if (Load *load = loadReadingOn(connection)) {
        const TkxAsyncResult answer = load->await({sql, {}, true, true});
        answer.rethrow();
        return answer.columns;
    }
    return connection->DescribeColumns(sql);
}

QVariant CatalogScalar(TkxConnection *connection, const QString &sql, const QVariantList &values)
{
    return RunLoadStep(connection, sql, values);
}

QVariant RunLoadStep(TkxConnection *connection, const QString &sql, const QVariantList &values)
{
    if (Load *load = loadReadingOn(connection)) {
        const TkxAsyncResult answer = load->await({sql, values, false, true});
        answer.rethrow();
        return answer.rows.isEmpty() ? QVariant() : answer.rows.first().value(0);
    }
    return connection->ExecSQLScalar(sql, values);
}

int CatalogRead::Field(const QString &name) const
{
    const QStringList names = m_answer ? m_answer->columns : m_query.FieldNames();
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool CatalogRead::Eof() const
{
    if (!m_answer)
        return m_query.Eof();
    return m_row >= (m_rowsLater ? m_rowsLater->Count() : m_answer->rows.size());
}

void CatalogRead::Next()
{
    if (m_answer)
        ++m_row;
    else
        m_query.Next();
}

const QVariantList &CatalogRead::row() const
{
    if (!m_rowsLater)
        return m_answer->rows.at(m_row);
    if (m_convertedRow != m_row) {
        m_rowValues = m_rowsLater->Row(m_row);
        m_convertedRow = m_row;
        ++rowsConverted;
    }
    return m_rowValues;
}

QString CatalogRead::Text(int field) const
{
    if (!m_answer)
        return m_query.Fields(field).AsString();
    const QVariant value = row().value(field);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

bool CatalogRead::IsNull(int field) const
{
    return m_answer ? row().value(field).isNull() : m_query.Fields(field).IsNull();
}

bool CatalogRead::Bool(int field) const
{
    if (IsNull(field))
        return false;
    return m_answer ? row().value(field).toBool() : m_query.Fields(field).AsBoolean();
}

qint64 CatalogRead::largeInt(int field) const
{
    return m_answer ? row().value(field).toLongLong() : m_query.Fields(field).AsLargeInt();
}

void RunCatalogLoad(TkxConnection *connection, QObject *context, std::function<void()> load,
                    std::function<void(std::exception_ptr)> ended)
{
    auto state = std::make_shared<Load>();
    state->connection = connection;
    state->context = context;
    state->hasContext = context != nullptr;
    state->body = std::move(load);
    state->ended = std::move(ended);
    state->start();
}

CatalogLoadScope::CatalogLoadScope(std::function<void()> enter, std::function<void()> leave)
    : m_enter(std::move(enter)), m_leave(std::move(leave)), m_load(currentLoad())
{
    m_enter();
    if (m_load)
        static_cast<Load *>(m_load)->scopes.push_back(this);
}

CatalogLoadScope::~CatalogLoadScope()
{
    m_leave();
    if (m_load) {
        auto &scopes = static_cast<Load *>(m_load)->scopes;
        scopes.erase(std::find(scopes.begin(), scopes.end(), this));
    }
}

void StopCatalogLoads(QObject *context)
{
    if (!context)
        return;
    const std::vector<std::shared_ptr<Load>> live = liveLoads(); // a load that ends leaves the list
    for (const std::shared_ptr<Load> &load : live)
        if (load->belongsTo(context))
            load->stop();
}

void CatalogLoadBreathe()
{
    if (Load *load = currentLoad())
        load->breathe();
}

CatalogLoadCounts CatalogLoadCount()
{
    return {loadsStarted.load(), rowsConverted.load()};
}
