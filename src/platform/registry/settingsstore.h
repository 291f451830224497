// The per-user settings store behind TRegistry: a tree of keys holding named
// values of the registry's types, kept in one file per user.
//
// Durability rules:
//  - A completed write survives a crash: the file is replaced atomically, so
//    a program killed while writing leaves the old file or the new one whole.
//  - Several running instances share the file without losing each other's
//    writes: a write takes a lock file, re-reads the file and applies only what
//    this store changed since its last write (values set or deleted, keys
//    created or deleted); everything else on disk stays as the others left it.
//    A store keeps its own view in memory and does not take in others' changes
//    while it runs, so writing back an unchanged value never undoes theirs.
//  - A damaged or unreadable file never stops the program: it is set aside
//    (renamed with a ".damaged-<time>" suffix), the store starts empty so that
//    every getter's default applies, and the problem handler is called once.
//    A file of zero bytes is an empty store, not a damaged one.
//  - A write that fails keeps the changes for the next one and tells the
//    problem handler why, once.
//  - A lock whose owner is gone (a process no longer running, or a lock file
//    that names none) is taken over at once; one another program holds is
//    waited for a few times before the file is told as locked.
//
// Threads: the file is written by one thread of the store's own, so the
// thread that changes the settings (the user-interface thread) never waits
// for the lock or the disk. A write asked for takes the store's view as it is
// when the writer gets to it, so changes asked for meanwhile go together. The
// tree is changed and read on one thread at a time; the writer only copies it.
// A store made for a file waits first for the writes that the process's other
// stores of that file have been asked for, and a store that goes writes what
// is pending and waits for it. The changes made inside an update bracket
// (beginUpdate .. endUpdate) reach the file together: while it is open the
// writer takes no view of the tree, except for a Flush; a write asked for
// before it opened takes the tree as the bracket found it.
#pragma once

#include "platform/rtl/kxexception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// Raised by the registry classes when a value cannot be read as the asked type
// or a write cannot be done.
class ERegistryException : public Exception
{
public:
    using Exception::Exception;
};

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TkxRegValue
{
    QString name;
    TRegDataType type = TRegDataType::rdUnknown;
    QString text;       // rdString, rdExpandString
    quint32 dword = 0;  // rdInteger
    QByteArray binary;  // rdBinary

    bool sameData(const TkxRegValue &o) const
    {
        return type == o.type && text == o.text && dword == o.dword && binary == o.binary;
    }
};

class TkxSettingsStore
{
public:
    // Loads the file at once (a missing file is an empty store).
    explicit TkxSettingsStore(const QString &filePath);
    // Writes what is pending and waits for it; errors are only logged here
    // (call Flush to see them).
    ~TkxSettingsStore();
    TkxSettingsStore(const TkxSettingsStore &) = delete;
    TkxSettingsStore &operator=(const TkxSettingsStore &) = delete;

    // KX_SETTINGS_FILE when set, else "kestrix/settings.kxreg" under the
    // user's configuration folder.
    static QString defaultFilePath();
    // The store of the current user's file (one object per path in the process;
    // a change of KX_SETTINGS_FILE gives a new store, the old one is flushed).
    static std::shared_ptr<TkxSettingsStore> userStore();
    // Lets the user's store go: it writes what it holds and ends its writer
    // unless others still hold it; the next userStore() reads the file again.
    // The program's end calls it, so that no store is left to the static
    // destructors after main.
    static void closeUserStore() noexcept;

    // Told once per store when its file was damaged or unreadable, and once
    // when saving fails (again only after a save has worked in between). The
    // core library installs a handler that shows the message to the user.
    using ProblemHandler = std::function<void(const QString &message)>;
    static void setProblemHandler(ProblemHandler handler);

    // The deepest key below the root: createKey refuses deeper paths, and the
    // reader refuses a file holding one.
    static constexpr int MaxKeyDepth = 256;

    QString filePath() const { return m_path; }

    // Paths are key names joined by "\" below the store's root; empty
    // segments (a leading "\", "\\") are skipped. Names compare without case.
    bool keyExists(const QString &path) const;
    bool createKey(const QString &path);  // false: deeper than MaxKeyDepth
    bool deleteKey(const QString &path);  // the key with all its subkeys
    QStringList keyNames(const QString &path) const;    // names in registry order
    QStringList valueNames(const QString &path) const;  // in the order written
    std::optional<TkxRegValue> value(const QString &path, const QString &name) const;
    bool setValue(const QString &path, const TkxRegValue &value);  // false: no such key

    // Writes pending changes to the file (merged with the file's current
    // content) and waits until they are there; raises ERegistryException when
    // that fails, the changes then stay pending for the next write. For the
    // program's end and callers off the user-interface thread. Inside an
    // update bracket it writes what the bracket has changed so far (the
    // caller is the tree's thread).
    void Flush();
    // Hands the pending changes to the store's writer and returns at once,
    // unless inside an update bracket; never raises (a failure is told to the
    // problem handler, on the application's thread).
    void flushIfIdle() noexcept;
    // Waits until every write asked for so far of every store of the process
    // has ended, written or failed; asks for no write itself (the program's
    // end, and a test that reads a settings file itself). What went wrong is
    // told on the application's thread.
    static void WaitForAllWrites() noexcept;
    // Changes that are not yet in the file.
    bool isDirty() const;
    // Defers the writes of flushIfIdle until the bracket closes (which asks
    // for one, unless `flush` is false: then the changes go with the next
    // write).
    void beginUpdate();
    void endUpdate(bool flush = true) noexcept;
    // How long a write waits for another program's lock on the file:
    // attempts of attemptMs each (3 of 3.5 s unless set), then the file is
    // told as locked.
    void setLockWait(int attemptMs, int attempts);
    static constexpr int DefaultLockWaitMs = 3500;
    // A lock held longer than this counts as left behind and is taken over.
    static constexpr int StaleLockMs = 30000;
    // Attempts that outlast StaleLockMs: a program's last write, which no
    // later one would make good, waits for a lock as long as it may be held.
    static constexpr int LastWriteLockAttempts = StaleLockMs / DefaultLockWaitMs + 2;
    // Tells, on the calling thread, what the writer found and has not told
    // yet (the program's end, whose event loop no longer runs the telling).
    void TellProblems() noexcept { tellFound(); }

    // Canonical segments of a path (test and diagnostic use).
    static QStringList splitPath(const QString &path);

    struct Node;
    struct Writer;

private:
    enum class LoadResult { Ok, Missing, Damaged, Unreadable };
    LoadResult loadFile(std::unique_ptr<Node> &into, QString &error) const;
    // The message that tells of the file set aside, or of one that could not be.
    QString setAside(const QString &why);
    void report(const QString &message);
    void tellFound() noexcept;
    void writeFile(const Node &mine);
    QString lockedMessage() const;
    void changed();
    void dropPending();
    void release() noexcept; // the bracket closed
    void startWriter();
    void writerLoop();
    Node *find(const QString &path) const;

    QString m_path;
    std::unique_ptr<Node> m_root;  // this store's view
    std::unique_ptr<Node> m_base;  // the view as of the last load or write (the writer's own)
    bool m_writeBlocked = false;   // an unreadable file that could not be set aside
    bool m_problemReported = false;
    bool m_closing = false;
    int m_updateCount = 0;
    std::shared_ptr<Writer> m_writer; // what the writer thread shares with the rest
    std::thread m_thread;
};
