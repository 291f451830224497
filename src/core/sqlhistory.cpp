#include "core/sqlhistory.h"

#include "core/backgroundrun.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "core/replacingfile.h"
#include "core/startup.h"
#include "platform/rtl/kxexception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QScopeGuard>
#include <QTimer>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sqlhistory_cpp {

const QString crlf = QStringLiteral("\r\n");

// The encoding a file's byte-order mark names; the mark's length in markSize
// (0 without a mark).
TkxEncoding markedEncoding(const QByteArray &bytes, const TkxEncoding &fallback, int &markSize)
{
    for (TkxEncodingKind kind : {TkxEncodingKind::Utf8, TkxEncodingKind::Utf16LE, TkxEncodingKind::Utf16BE}) {
        const TkxEncoding e(kind);
        if (bytes.startsWith(e.preamble())) {
            markSize = int(e.preamble().size());
            return e;
        }
    }
    markSize = 0;
    return fallback;
}

// History entries can hold passwords (ALTER ROLE … PASSWORD): the file is
// private from its first byte to its place. Written under a work name that a
// write ended by a kill leaves for the next write there to remove.
void writeAtomically(const QString &fileName, const QByteArray &bytes)
{
    TkxReplacingFile f(fileName);
    f.setSynced(true);
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || f.write(bytes) != bytes.size() || !f.commit())
        throw Exception(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), f.errorString()));
}

QByteArray encodeLines(const QStringList &lines, const TkxEncoding &encoding, bool byteOrderMark)
{
    QString text;
    for (const QString &line : lines)
        text += line + crlf;
    QByteArray bytes = byteOrderMark ? encoding.preamble() : QByteArray();
    bytes += encoding.encode(text);
    return bytes;
}

// Folder + name with exactly one separator between them.
QString inFolder(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

// How long a writer that may stand still asks for the lock, and how long the
// user-interface thread keeps asking (from a timer) before it tells.
constexpr int lockWaitMs = 5000;
constexpr int lockRetryMs = 50;

// Holds the folder's history lock while it lives: an advisory lock on a lock
// file, which the system releases when the holder ends in any way, so a
// program killed while writing never blocks the next one.
class HistoryLock
{
public:
    // Asks for the lock for up to waitMs (0: once). Another program holding
    // it that long leaves the lock not held; any other failure raises.
    HistoryLock(const QString &folder, int waitMs)
    {
        const QByteArray path = QFile::encodeName(inFolder(folder, QStringLiteral("SQLLOG.IDX.lock")));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw Exception(QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(strerror(errno))));
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_held = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                const QString reason = QString::fromLocal8Bit(strerror(errno));
                ::close(std::exchange(m_fd, -1));
                throw Exception(QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path), reason));
            }
            if (errno == EWOULDBLOCK && waited.elapsed() >= waitMs)
                return;
            if (errno == EWOULDBLOCK)
                QThread::msleep(10);
        }
    }
    ~HistoryLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    HistoryLock(const HistoryLock &) = delete;
    HistoryLock &operator=(const HistoryLock &) = delete;
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// What writing one entry did to the list, step by step.
struct EntrySteps
{
    bool busy = false;  // another program held the lock: nothing was done
    QString dropped;    // the oldest name, taken off to make room
    QString written;    // the name whose file holds the text
};

// The writing rule with the lock asked for up to lockWait ms; `steps` tells
// what was done, also when it raises part way.
QString addEntry(TStringList &list, TkxSqlHistoryState &state, const QString &folder, int maxEntries,
                 const QStringList &lines, const TkxEncoding &encoding, bool byteOrderMark, int lockWait,
                 EntrySteps &steps);

// The entries stored on the user-interface thread, oldest first, written one
// at a time off it: the first one's job gets copies of the list and the state
// and hands back its steps, which the user-interface thread applies to
// SQLLogList (reordered or shortened meanwhile by the history window,
// perhaps) once the job has ended; then the next one starts. While another
// program holds the lock the first entry waits for a timer that asks again.
struct PendingEntries
{
    struct Entry
    {
        QStringList lines;
        bool byteOrderMark = true;
    };
    // The first entry's write: filled on the job's thread, read once it ended.
    struct Job
    {
        EntrySteps steps;
        bool failed = false;
        QString error;
    };
    // Someone who reads the history back once the entries stored before it
    // asked are written (or dropped).
    struct Waiter
    {
        QPointer<QObject> context;
        bool hasContext = false;
        quint64 upTo = 0;
        std::function<void()> then;
    };
    std::deque<Entry> entries;
    std::shared_ptr<Job> writing; // the first entry's job while it runs
    QPointer<TkxBackgroundRun> run;
    bool retryPosted = false;
    QElapsedTimer lockedSince;
    quint64 stored = 0;  // entries taken so far
    quint64 settled = 0; // of those, written, failed or dropped
    std::vector<Waiter> waiters;
};

PendingEntries &pendingEntries()
{
    static PendingEntries pending;
    return pending;
}

// Whether a job runs, for the end's wait: cleared by the job as its last step.
std::mutex jobLock;
std::condition_variable jobEnded;
bool jobRunning = false;

void waitForJob()
{
    std::unique_lock<std::mutex> lock(jobLock);
    jobEnded.wait(lock, [] { return !jobRunning; });
}

void tellAccessFailed()
{
    AppMessageBox(QStringLiteral("ファイルのアクセスに失敗しました。OSの権限を見直してください。"), MB_ICONERROR);
}

// What a job did, done again on the program's list: the name dropped goes
// wherever the history window has put it (its file may now hold the new
// text), the name written goes to the top.
void applySteps(const EntrySteps &steps)
{
    SQLLogList.BeginUpdate();
    const auto ended = qScopeGuard([] { SQLLogList.EndUpdate(); });
    if (!steps.dropped.isEmpty()) {
        const int at = SQLLogList.IndexOf(steps.dropped);
        if (at >= 0)
            SQLLogList.Delete(at);
    }
    if (!steps.written.isEmpty()) {
        SQLLogList.Insert(0, steps.written);
        SqlHistoryState().known.insert(steps.written.toUpper());
    }
}

// Runs those who wait for entries now settled.
void runWaiters()
{
    PendingEntries &p = pendingEntries();
    std::vector<PendingEntries::Waiter> ready;
    for (auto it = p.waiters.begin(); it != p.waiters.end();) {
        if (it->upTo <= p.settled) {
            ready.push_back(std::move(*it));
            it = p.waiters.erase(it);
        } else {
            ++it;
        }
    }
    for (const PendingEntries::Waiter &w : ready)
        if (!w.hasContext || w.context)
            w.then();
}

void writeFirstEntry();

// The first entry's job has ended (on the user-interface thread).
void firstEntryWritten(const std::shared_ptr<PendingEntries::Job> &job, std::exception_ptr error)
{
    PendingEntries &p = pendingEntries();
    if (p.writing != job)
        return; // the end has taken it over
    p.writing.reset();
    const bool failed = job->failed || error;
    if (!failed && job->steps.busy) {
        if (!p.lockedSince.isValid())
            p.lockedSince.start();
        if (p.lockedSince.elapsed() >= lockWaitMs) {
            p.settled += p.entries.size();
            p.entries.clear();
            p.lockedSince.invalidate();
            tellAccessFailed();
            runWaiters();
            return;
        }
        p.retryPosted = true;
        QTimer::singleShot(lockRetryMs, QCoreApplication::instance(), [] {
            pendingEntries().retryPosted = false;
            writeFirstEntry();
        });
        return;
    }
    p.lockedSince.invalidate();
    p.entries.pop_front();
    ++p.settled;
    applySteps(job->steps);
    writeFirstEntry();
    if (failed)
        tellAccessFailed();
    runWaiters();
}

// Starts the first entry's job unless one runs or waits for the retry.
void writeFirstEntry()
{
    PendingEntries &p = pendingEntries();
    if (p.writing || p.retryPosted || p.entries.empty())
        return;
    if (!p.run) {
        p.run = new TkxBackgroundRun(QCoreApplication::instance());
        p.run->ShowsBusy(false); // the window is free meanwhile
    }
    auto job = std::make_shared<PendingEntries::Job>();
    const PendingEntries::Entry &entry = p.entries.front();
    {
        std::lock_guard<std::mutex> guard(jobLock);
        jobRunning = true;
    }
    // Copies: the job touches nothing of the program's.
    const bool started = p.run->Start(
        [job, list = SQLLogList.toStringList(), state = SqlHistoryState(), folder = AppOption.TempDir,
         maxEntries = AppOption.SQLBuf, lines = entry.lines, encoding = GetOptionEncoding(),
         byteOrderMark = entry.byteOrderMark] {
            const auto counted = qScopeGuard([] {
                std::lock_guard<std::mutex> guard(jobLock);
                jobRunning = false;
                jobEnded.notify_all();
            });
            TStringList copy(list);
            TkxSqlHistoryState stateCopy = state;
            try {
                // The lock is asked for once: a lock another program holds is
                // asked for again from the user-interface thread's timer.
                addEntry(copy, stateCopy, folder, maxEntries, lines, encoding, byteOrderMark, 0, job->steps);
            } catch (const Exception &e) {
                job->failed = true;
                job->error = e.message();
            }
        },
        [job](std::exception_ptr error) { firstEntryWritten(job, error); });
    if (!started) {
        {
            std::lock_guard<std::mutex> guard(jobLock);
            jobRunning = false;
        }
        job->failed = true;
        job->error = QStringLiteral("no thread could be made to write the history");
        p.writing = job;
        QTimer::singleShot(0, QCoreApplication::instance(), [job] { firstEntryWritten(job, nullptr); });
        return;
    }
    p.writing = job;
}

} // namespace sqlhistory_cpp

using namespace sqlhistory_cpp;

QString SqlHistoryEntryName(int n)
{
    return QStringLiteral("SQLLOG%1.SQL").arg(n);
}

int SqlHistoryEntryNumber(const QString &name)
{
    if (name.size() < 11 || !name.startsWith(QLatin1String("SQLLOG"), Qt::CaseInsensitive)
        || !name.endsWith(QLatin1String(".SQL"), Qt::CaseInsensitive))
        return 0;
    const QStringView digits = QStringView(name).mid(6, name.size() - 10);
    if (digits.isEmpty() || digits.size() > 9 || digits.front() == u'0')
        return 0;
    int n = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

TkxSqlHistoryIndex ReadSqlHistoryIndex(const QString &fileName)
{
    TkxSqlHistoryIndex index;
    QFile f(fileName);
    if (!f.exists())
        return index;
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), f.errorString()));
    const QByteArray bytes = f.readAll();
    index.exists = true;
    int markSize = 0;
    index.encoding = markedEncoding(bytes, TkxEncoding(TkxEncodingKind::Ansi), markSize);
    index.byteOrderMark = markSize > 0;
    QSet<QString> seen;
    const QString text = index.encoding.decode(bytes.mid(markSize));
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (SqlHistoryEntryNumber(line) == 0)
            continue;
        const QString key = line.toUpper();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        index.entries.append(line);
    }
    return index;
}

void WriteSqlHistoryIndex(const QString &fileName, const QStringList &entries, const TkxEncoding &encoding,
                          bool byteOrderMark)
{
    writeAtomically(fileName, encodeLines(entries, encoding, byteOrderMark));
}

void WriteSqlHistoryEntry(const QString &fileName, const QStringList &lines, const TkxEncoding &encoding,
                          bool byteOrderMark)
{
    writeAtomically(fileName, encodeLines(lines, encoding, byteOrderMark));
}

bool ReadSqlHistoryEntry(const QString &fileName, const TkxEncoding &encoding, QString &text)
{
    text.clear();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    int markSize = 0;
    const TkxEncoding used = markedEncoding(bytes, encoding, markSize);
    text = used.decode(bytes.mid(markSize));
    return true;
}

QString AddSqlHistoryEntry(TStringList &list, TkxSqlHistoryState &state, const QString &folder, int maxEntries,
                           const QStringList &lines, const TkxEncoding &encoding, bool byteOrderMark)
{
    EntrySteps steps;
    const QString name = addEntry(list, state, folder, maxEntries, lines, encoding, byteOrderMark, lockWaitMs, steps);
    if (steps.busy)
        throw Exception(QStringLiteral("%1: locked by another program")
                            .arg(QDir::toNativeSeparators(inFolder(folder, QStringLiteral("SQLLOG.IDX.lock")))));
    return name;
}

QString sqlhistory_cpp::addEntry(TStringList &list, TkxSqlHistoryState &state, const QString &folder, int maxEntries,
                                 const QStringList &lines, const TkxEncoding &encoding, bool byteOrderMark,
                                 int lockWait, EntrySteps &steps)
{
    steps = EntrySteps();
    if (maxEntries <= 0)
        return QString();
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("%1: cannot create the folder").arg(QDir::toNativeSeparators(folder)));
    HistoryLock lock(folder, lockWait);
    if (!lock.held()) {
        steps.busy = true;
        return QString();
    }
    // Names this program holds before the oldest is dropped: the dropped one is ours to reuse.
    QSet<QString> ours = state.known;
    for (const QString &name : list.toStringList())
        ours.insert(name.toUpper());
    if (list.Count() >= maxEntries) {
        steps.dropped = list.Strings(list.Count() - 1);
        list.Delete(list.Count() - 1);
    }

    const QString indexFile = inFolder(folder, QString::fromLatin1(SqlHistoryIndexName));

    QSet<QString> taken;
    for (const QString &name : list.toStringList())
        taken.insert(name.toUpper());
    TkxSqlHistoryIndex onDisk;
    try {
        onDisk = ReadSqlHistoryIndex(indexFile);
    } catch (const Exception &) {
        // An unreadable index lists nothing; it is replaced below.
    }
    for (const QString &name : onDisk.entries) {
        const QString key = name.toUpper();
        if (!ours.contains(key))
            taken.insert(key);
    }

    for (int n = 1; n <= maxEntries; ++n) {
        const QString name = SqlHistoryEntryName(n);
        if (taken.contains(name))
            continue;
        // The number of the entry just dropped is still listed on disk: the
        // index goes first without it, so that a program ending between the
        // writes never leaves the new text listed as the oldest entry.
        if (onDisk.entries.contains(name, Qt::CaseInsensitive))
            WriteSqlHistoryIndex(indexFile, list.toStringList(), encoding, true);
        list.Insert(0, name);
        state.known.insert(name);
        WriteSqlHistoryEntry(inFolder(folder, name), lines, encoding, byteOrderMark);
        steps.written = name;
        WriteSqlHistoryIndex(indexFile, list.toStringList(), encoding, true);
        return name;
    }
    return QString();
}

TkxSqlHistoryState &SqlHistoryState()
{
    static TkxSqlHistoryState state;
    return state;
}

void LoadSqlLogList()
{
    TkxSqlHistoryState &state = SqlHistoryState();
    SQLLogList.Clear();
    state.known.clear();
    state.indexEncoding = GetOptionEncoding();
    state.indexByteOrderMark = true;
    try {
        const TkxSqlHistoryIndex index =
            ReadSqlHistoryIndex(inFolder(AppOption.TempDir, QString::fromLatin1(SqlHistoryIndexName)));
        if (index.exists) {
            state.indexEncoding = index.encoding;
            state.indexByteOrderMark = index.byteOrderMark;
        }
        SQLLogList.AddStrings(index.entries);
        for (const QString &name : index.entries)
            state.known.insert(name.toUpper());
    } catch (const Exception &) {
        // An unreadable index starts an empty history.
    }
}

void FinishSqlLogWrites()
{
    PendingEntries &p = pendingEntries();
    QString firstError;
    if (const std::shared_ptr<PendingEntries::Job> job = std::exchange(p.writing, nullptr)) {
        // Its end is taken here: the run hears no more of it.
        waitForJob();
        if (p.run)
            p.run->Abandon();
        if (job->failed || !job->steps.busy) {
            p.entries.pop_front();
            ++p.settled;
            applySteps(job->steps);
            if (job->failed)
                firstError = job->error;
        }
    }
    p.lockedSince.invalidate();
    // Nothing would run the retry any more: each entry waits for a lock
    // another program holds, as a worker's write does.
    while (!p.entries.empty()) {
        const PendingEntries::Entry entry = std::move(p.entries.front());
        p.entries.pop_front();
        ++p.settled;
        try {
            AddSqlHistoryEntry(SQLLogList, SqlHistoryState(), AppOption.TempDir, AppOption.SQLBuf, entry.lines,
                               GetOptionEncoding(), entry.byteOrderMark);
        } catch (const Exception &e) {
            if (firstError.isEmpty())
                firstError = e.message();
        }
    }
    if (!p.waiters.empty())
        QTimer::singleShot(0, QCoreApplication::instance(), runWaiters);
    if (!firstError.isEmpty())
        throw Exception(firstError);
}

void SaveSqlLogList()
{
    FinishSqlLogWrites();
    const TkxSqlHistoryState &state = SqlHistoryState();
    if (!QDir().mkpath(AppOption.TempDir))
        throw Exception(QStringLiteral("%1: cannot create the folder").arg(QDir::toNativeSeparators(AppOption.TempDir)));
    WriteSqlHistoryIndex(inFolder(AppOption.TempDir, QString::fromLatin1(SqlHistoryIndexName)),
                         SQLLogList.toStringList(), state.indexEncoding, state.indexByteOrderMark);
}

bool StoreSqlLog(const QStringList &lines, bool byteOrderMark)
{
    if (AppOption.SQLBuf <= 0)
        return false;
    // Behind the entries still waiting, in order.
    PendingEntries &p = pendingEntries();
    p.entries.push_back({lines, byteOrderMark});
    ++p.stored;
    writeFirstEntry();
    return true;
}

void AfterSqlLogWrites(QObject *context, std::function<void()> then)
{
    PendingEntries &p = pendingEntries();
    if (p.settled >= p.stored) {
        then();
        return;
    }
    p.waiters.push_back({context, context != nullptr, p.stored, std::move(then)});
}

QString SqlLogFileName(int index)
{
    if (index < 0 || index >= SQLLogList.Count())
        return QString();
    return inFolder(AppOption.TempDir, SQLLogList.Strings(index));
}

QString ReadSqlLog(int index)
{
    QString text;
    const QString fileName = SqlLogFileName(index);
    if (!fileName.isEmpty())
        ReadSqlHistoryEntry(fileName, GetOptionEncoding(), text);
    return text;
}
