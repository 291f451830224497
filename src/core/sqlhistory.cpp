#include "core/sqlhistory.h"

#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "core/startup.h"
#include "platform/rtl/kxexception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QThread>
#include <QSaveFile>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <utility>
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
// made private before anything is written into it.
void writeAtomically(const QString &fileName, const QByteArray &bytes)
{
    QSaveFile f(fileName);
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

// The writing rule with the lock asked for up to lockWait ms: an empty name
// and `busy` set when another program held it all that time (nothing changed).
QString addEntry(TStringList &list, TkxSqlHistoryState &state, const QString &folder, int maxEntries,
                 const QStringList &lines, const TkxEncoding &encoding, bool byteOrderMark, int lockWait, bool *busy);

// Entries of the user-interface thread waiting for a lock another program
// holds, oldest first; a timer asks again.
struct PendingEntries
{
    struct Entry
    {
        QStringList lines;
        bool byteOrderMark = true;
    };
    std::deque<Entry> entries;
    bool retryPosted = false;
    QElapsedTimer lockedSince;
};

PendingEntries &pendingEntries()
{
    static PendingEntries pending;
    return pending;
}

bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void tellAccessFailed()
{
    AppMessageBox(QStringLiteral("ファイルのアクセスに失敗しました。OSの権限を見直してください。"), MB_ICONERROR);
}

// Writes the waiting entries in order with the lock asked for once; while
// another program holds it the rest waits for the retry timer, and after
// lockWaitMs of that it is told and dropped. False when a failure was told.
bool writePendingEntries()
{
    PendingEntries &p = pendingEntries();
    while (!p.entries.empty()) {
        bool busy = false;
        try {
            addEntry(SQLLogList, SqlHistoryState(), AppOption.TempDir, AppOption.SQLBuf, p.entries.front().lines,
                     GetOptionEncoding(), p.entries.front().byteOrderMark, 0, &busy);
        } catch (const Exception &) {
            p.entries.pop_front();
            tellAccessFailed();
            return false;
        }
        if (!busy) {
            p.entries.pop_front();
            p.lockedSince.invalidate();
            continue;
        }
        if (!p.lockedSince.isValid())
            p.lockedSince.start();
        if (p.lockedSince.elapsed() >= lockWaitMs) {
            p.entries.clear();
            p.lockedSince.invalidate();
            tellAccessFailed();
            return false;
        }
        if (!p.retryPosted) {
            p.retryPosted = true;
            QTimer::singleShot(lockRetryMs, QCoreApplication::instance(), [] {
                pendingEntries().retryPosted = false;
                writePendingEntries();
            });
        }
        return true;
    }
    return true;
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
    bool busy = false;
    const QString name = addEntry(list, state, folder, maxEntries, lines, encoding, byteOrderMark, lockWaitMs, &busy);
    if (busy)
        throw Exception(QStringLiteral("%1: locked by another program")
                            .arg(QDir::toNativeSeparators(inFolder(folder, QStringLiteral("SQLLOG.IDX.lock")))));
    return name;
}

QString sqlhistory_cpp::addEntry(TStringList &list, TkxSqlHistoryState &state, const QString &folder, int maxEntries,
                                 const QStringList &lines, const TkxEncoding &encoding, bool byteOrderMark,
                                 int lockWait, bool *busy)
{
    *busy = false;
    if (maxEntries <= 0)
        return QString();
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("%1: cannot create the folder").arg(QDir::toNativeSeparators(folder)));
    HistoryLock lock(folder, lockWait);
    if (!lock.held()) {
        *busy = true;
        return QString();
    }
    // Names this program holds before the oldest is dropped: the dropped one is ours to reuse.
    QSet<QString> ours = state.known;
    for (const QString &name : list.toStringList())
        ours.insert(name.toUpper());
    if (list.Count() >= maxEntries)
        list.Delete(list.Count() - 1);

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

void SaveSqlLogList()
{
    // At the end nothing would run the retry: entries still waiting for the
    // lock wait for it here, as a writer that may stand still does.
    PendingEntries &pending = pendingEntries();
    while (!pending.entries.empty()) {
        const PendingEntries::Entry entry = std::move(pending.entries.front());
        pending.entries.pop_front();
        AddSqlHistoryEntry(SQLLogList, SqlHistoryState(), AppOption.TempDir, AppOption.SQLBuf, entry.lines,
                           GetOptionEncoding(), entry.byteOrderMark);
    }
    const TkxSqlHistoryState &state = SqlHistoryState();
    if (!QDir().mkpath(AppOption.TempDir))
        throw Exception(QStringLiteral("%1: cannot create the folder").arg(QDir::toNativeSeparators(AppOption.TempDir)));
    WriteSqlHistoryIndex(inFolder(AppOption.TempDir, QString::fromLatin1(SqlHistoryIndexName)),
                         SQLLogList.toStringList(), state.indexEncoding, state.indexByteOrderMark);
}

bool StoreSqlLog(const QStringList &lines, bool byteOrderMark)
{
    if (onApplicationThread()) {
        // Behind entries still waiting for the lock, in order.
        PendingEntries &pending = pendingEntries();
        pending.entries.push_back({lines, byteOrderMark});
        return pending.retryPosted || writePendingEntries();
    }
    try {
        AddSqlHistoryEntry(SQLLogList, SqlHistoryState(), AppOption.TempDir, AppOption.SQLBuf, lines,
                           GetOptionEncoding(), byteOrderMark);
        return true;
    } catch (const Exception &) {
        tellAccessFailed();
        return false;
    }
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
