// What the test executables share: a private settings store per test run and
// the connection data of the sandbox cluster that scripts/test.sh starts.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class QTimer;

struct pg_conn;

namespace kxtest {

// Points the settings store at a fresh file in a temporary folder for as long
// as the object lives, and the per-user folders (documents, application data)
// at folders inside it, so that no test touches the real user's files.
class TempSettings
{
public:
    TempSettings();
    ~TempSettings();
    QString settingsFile() const;
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldSettings;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
    QByteArray m_oldData;
};

// A folder in which this process cannot make files: a read-only folder made in
// parent for an ordinary user; for root, whom file modes do not stop, the
// kernel's /sys when it refuses new files. Empty when there is none.
QString unwritableFolder(const QString &parent);
// Hands a folder to the test cluster's server user, so that a tablespace can
// be made in it (the server refuses a folder it does not own); nothing to do
// unless this process runs as root. False when it could not.
bool giveFolderToServer(const QString &folder);
// The id of a process that has ended and been reaped (a shell run to its
// end): it names no running process. 0 when none could be run.
qint64 endedProcessId();

// Sets an environment variable, or unsets it for a null value, for as long as
// the object lives; then what was there before comes back.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    QByteArray m_old;
};

// Connection data of the test cluster, from the environment printed by
// scripts/pg-sandbox.sh. Host is 127.0.0.1, so logons use passwords.
struct DbParams
{
    QString host;
    int port = 5432;
    QString database;
    QString superUser;
    QString superPassword;
    QString user;       // ordinary login role
    QString password;
    QString socketDir;  // local socket folder (trust authentication)

    // A libpq connection string for the superuser (values quoted as libpq wants).
    QString superConnInfo() const;
    QString userConnInfo() const;
};

// The test cluster's parameters; fails the calling test (QFAIL-style, through
// an exception caught by the helper macro below) when the environment is not set.
bool haveDatabase();
DbParams dbParams();

// Runs SQL as the superuser through libpq directly (fixture set-up), throwing
// std::runtime_error with the server's message on failure.
void execAsSuper(const QString &sql);

// Runs SQL as the superuser and returns the first field of its first row
// (empty when there is none), throwing like execAsSuper.
QString superScalar(const QString &sql);

// Quotes a value for a libpq connection string.
QString connValue(const QString &value);

// A row the server cannot send until the test lets it: the gate holds an
// advisory lock on a session of its own, and a statement that evaluates
// condition() waits for that lock (a lock wait other sessions can see) until
// the gate opens. A test waits for waitedAt() instead of guessing how long a
// statement takes to get there. Should a fault keep a test from opening it,
// the server ends the holding session after two minutes: the test fails on
// what it sees then instead of hanging. Used from one thread at a time.
class ServerGate
{
public:
    ServerGate();
    ~ServerGate();
    ServerGate(const ServerGate &) = delete;
    ServerGate &operator=(const ServerGate &) = delete;

    // An SQL condition, true for every row; evaluating it waits while the gate is closed.
    QString condition() const;
    // The same condition, whose wait outlasts a cancel: the statement takes
    // the cancel and waits on, so it ends only once the gate opens. Before
    // it waits it sends the notice "gate", which brings the client all the
    // statement sent before it. It calls a function of the session's
    // temporary schema: run pastCancelFunction() first on that session.
    QString conditionPastCancel() const;
    static QString pastCancelFunction();
    // Whether a session waits at the gate now.
    bool waitedAt();
    // Whether the gate is still closed: not opened, nor ended by the server.
    // A statement that ended while it still is ended without its gated rows.
    bool closed();
    void open();

private:
    pg_conn *m_conn = nullptr;
    int m_key = 0;
};

// Runs `act` once, from a polling timer, as soon as `state` holds: inside a
// wait it runs only if that wait keeps the event loop turning. The polling
// ends with the returned timer.
std::unique_ptr<QTimer> whenTrue(std::function<bool()> state, std::function<void()> act);
// ... as soon as a statement waits at the gate.
std::unique_ptr<QTimer> whenWaitedAt(ServerGate &gate, std::function<void()> act);

// Lets the event loop run until a timer of `intervalMs`, started before this
// call, has certainly fired had it been running: for a check that something
// did not happen on a timer, which then cannot pass for want of a turn.
bool passTimer(int intervalMs);

// The record `key` of a golden file (data/<file> in the test's source folder:
// records "@@ <key>" each followed by its lines, in key order). With
// KX_WRITE_GOLDEN=1 the record is first written from `actual`. Compare the
// result with actual; a record the file lacks is one line saying so.
QStringList goldenRecord(const QString &file, const QString &key, const QStringList &actual);

} // namespace kxtest

// Use at the start of a test that needs the cluster.
#define KX_REQUIRE_DB()                                                                 \
    do {                                                                                \
        if (!kxtest::haveDatabase())                                                    \
            QFAIL("test cluster not configured: run through scripts/test.sh or source " \
                  "the output of scripts/pg-sandbox.sh start DIR");                    \
    } while (0)
