/*
 * Gives tests their fixtures: environment variables swapped and put back, SQL run straight through
 * libpq, waits that a test controls, polling timers and golden files. Connection data goes from
 * the environment through dbParams into a connection string, which connectAsSuper opens and run
 * uses. superScalar and execAsSuper open and close a connection per call, while a ServerGate keeps
 * one for its whole life, because its lock lives in that session. A test puts the gate's condition
 * into a statement, waits for waitedAt(), then calls open().
 */
#include "kxtestsupport.h"

#include "platform/registry/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <libpq-fe.h>
#include <stdexcept>
#include <unistd.h>

namespace kxtest {

namespace {

QByteArray swapEnv(const char *name, const QByteArray &value)
{
    QByteArray old = qgetenv(name);
    qputenv(name, value);
    return old;
}

void restoreEnv(const char *name, const QByteArray &old)
{
    // A null array means the variable was not set, an empty one that it was set to nothing;
    // qgetenv keeps the two apart, so each state comes back as it was.
    if (old.isNull())
        qunsetenv(name);
    else
        qputenv(name, old);
}

QString envText(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

// Makes a real file instead of reading permission bits, which do not bind root. The probe's
// destructor removes the file again.
bool canMakeFileIn(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/probe-XXXXXX"));
    return probe.open();
}

} // namespace

bool giveFolderToServer(const QString &folder)
{
    if (::geteuid() != 0)
        return true;
    // PostgreSQL runs as the owner of its data directory, so that folder's owner and group are the
    // ids to hand over.
    const QFileInfo data(superScalar(QStringLiteral("SELECT setting FROM pg_settings WHERE name = 'data_directory'")));
    return ::chown(QFile::encodeName(folder).constData(), data.ownerId(), data.groupId()) == 0;
}

qint64 endedProcessId()
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    // Waiting also reaps the shell, so its id no longer belongs even to a zombie. A shell that
    // fails to start ends here too and gives 0.
    if (!shell.waitForFinished(60000))
        return 0;
    return shell.readAllStandardOutput().trimmed().toLongLong();
}

QString unwritableFolder(const QString &parent)
{
    const QString folder = QDir(parent).filePath(QStringLiteral("read-only"));
    if (QDir().mkpath(folder)) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        // Root passes this probe despite the mode just set, and the search then moves on to /sys.
        if (!canMakeFileIn(folder))
            return folder;
    }
    const QString sys = QStringLiteral("/sys");
    if (QFileInfo(sys).isDir() && !canMakeFileIn(sys))
        return sys;
    return QString();
}

// Only the pointer to the name is kept, so the text must outlive the object; a string literal
// does.
ScopedEnv::ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name))
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    restoreEnv(m_name, m_old);
}

TempSettings::TempSettings()
{
    QDir d(m_dir.path());
    d.mkpath(QStringLiteral("home"));
    d.mkpath(QStringLiteral("config"));
    d.mkpath(QStringLiteral("data"));
    m_oldSettings = swapEnv("KX_SETTINGS_FILE", settingsFile().toLocal8Bit());
    m_oldHome = swapEnv("HOME", d.filePath(QStringLiteral("home")).toLocal8Bit());
    m_oldConfig = swapEnv("XDG_CONFIG_HOME", d.filePath(QStringLiteral("config")).toLocal8Bit());
    m_oldData = swapEnv("XDG_DATA_HOME", d.filePath(QStringLiteral("data")).toLocal8Bit());
}

TempSettings::~TempSettings()
{
    restoreEnv("KX_SETTINGS_FILE", m_oldSettings);
    restoreEnv("HOME", m_oldHome);
    restoreEnv("XDG_CONFIG_HOME", m_oldConfig);
    restoreEnv("XDG_DATA_HOME", m_oldData);
    // The folder goes next: what was asked of this file lands in it first, and
    // the store lets it go, so the next use opens the file the program's
    // settings had before. (A store left on this file wrote its last at the
    // program's end, into a new folder of the same name that nobody removed.)
    TkxSettingsStore::closeUserStore();
    TkxSettingsStore::WaitForAllWrites();
}

QString TempSettings::settingsFile() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("settings.kxreg"));
}

bool haveDatabase()
{
    return !qgetenv("PGPORT").isEmpty() && !qgetenv("KX_TEST_USER").isEmpty();
}

DbParams dbParams()
{
    DbParams p;
    p.host = envText("PGHOST");
    p.port = envText("PGPORT").toInt();
    p.database = envText("PGDATABASE");
    p.superUser = envText("PGUSER");
    p.superPassword = envText("PGPASSWORD");
    p.user = envText("KX_TEST_USER");
    p.password = envText("KX_TEST_PASSWORD");
    p.socketDir = envText("KX_SANDBOX_SOCKET_DIR");
    return p;
}

QString connValue(const QString &value)
{
    QString v = value;
    // Backslashes go first, or the ones added before quotes would be doubled in turn. The value
    // a'b\c becomes 'a\'b\\c'.
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

static QString connInfo(const DbParams &p, const QString &user, const QString &password)
{
    // The last three texts go in with one arg call, so a password that contains %4 is not taken
    // for a place marker.
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 connect_timeout=15")
        .arg(connValue(p.host))
        .arg(p.port)
        .arg(connValue(p.database), connValue(user), connValue(password));
}

QString DbParams::superConnInfo() const { return connInfo(*this, superUser, superPassword); }
QString DbParams::userConnInfo() const { return connInfo(*this, user, password); }

static PGconn *connectAsSuper()
{
    PGconn *conn = PQconnectdb(dbParams().superConnInfo().toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        // The message is copied before PQfinish, which frees libpq's buffer. A failed connection
        // needs PQfinish as well.
        std::string msg = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("test cluster: " + msg);
    }
    return conn;
}

// Runs `sql` on `conn`; the first field of the first row, or empty.
static QString run(PGconn *conn, const QString &sql)
{
    PGresult *res = PQexec(conn, sql.toUtf8().constData());
    const ExecStatusType st = PQresultStatus(res);
    // Message and value are copied out before PQclear frees the result they point into. A null
    // result from PQexec reads as a fatal error and so ends in the throw below.
    const std::string msg = PQresultErrorMessage(res);
    const QString value = st == PGRES_TUPLES_OK && PQntuples(res) > 0 && PQnfields(res) > 0
        ? QString::fromUtf8(PQgetvalue(res, 0, 0))
        : QString();
    PQclear(res);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error("test fixture SQL failed: " + msg);
    return value;
}

QString superScalar(const QString &sql)
{
    PGconn *conn = connectAsSuper();
    try {
        const QString value = run(conn, sql);
        PQfinish(conn);
        return value;
    } catch (...) {
        PQfinish(conn);
        throw;
    }
}

void execAsSuper(const QString &sql)
{
    // The session ends with the call, so temporary tables and SET values do not reach the next
    // one.
    superScalar(sql);
}

ServerGate::ServerGate() : m_conn(connectAsSuper())
{
    m_key = run(m_conn, QStringLiteral("SELECT pg_backend_pid()")).toInt(); // no other session holds this number now
    // Counts only while the session idles inside its transaction, so each waitedAt() or closed()
    // query starts the two minutes anew.
    run(m_conn, QStringLiteral("SET idle_in_transaction_session_timeout = '120s'"));
    run(m_conn, QStringLiteral("BEGIN"));
    run(m_conn, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(m_key));
}

ServerGate::~ServerGate()
{
    // Ending the session frees the lock, so statements still waiting at an unopened gate go on.
    PQfinish(m_conn);
}

QString ServerGate::condition() const
{
    // Shared requests clash with the gate's exclusive lock but not with each other, so several
    // statements can wait and pass together.
    return QStringLiteral("CAST(pg_advisory_xact_lock_shared(%1) AS text) = ''").arg(m_key);
}

QString ServerGate::conditionPastCancel() const
{
    return QStringLiteral("pg_temp.kx_gate_past_cancel(%1)").arg(m_key);
}

QString ServerGate::pastCancelFunction()
{
    // An open gate returns at once, without the notice. The handler's own wait is not guarded, so
    // a second cancel does end the statement.
    return QStringLiteral(
        "CREATE OR REPLACE FUNCTION pg_temp.kx_gate_past_cancel(gate bigint) RETURNS boolean LANGUAGE plpgsql AS $$\n"
        "BEGIN\n"
        "  IF pg_try_advisory_xact_lock_shared(gate) THEN\n"
        "    RETURN true;\n"
        "  END IF;\n"
        "  RAISE NOTICE 'gate';\n"
        "  BEGIN\n"
        "    PERFORM pg_advisory_xact_lock_shared(gate);\n"
        "  EXCEPTION WHEN query_canceled THEN\n"
        "    PERFORM pg_advisory_xact_lock_shared(gate);\n"
        "  END;\n"
        "  RETURN true;\n"
        "END $$");
}

// Asks on the holding session, which stays free while others wait. The key fits the low half: key
// 4711 shows as classid 0 and objid 4711, and objsubid 1 marks a single bigint key.
bool ServerGate::waitedAt()
{
    // A lock asked for by a bigint key shows its high half as classid and its low half as objid.
    return run(m_conn, QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"
                                      " AND classid = 0 AND objid = %1 AND objsubid = 1")
                           .arg(m_key))
        != QLatin1String("0");
}

bool ServerGate::closed()
{
    // The lock lasts as long as the holding session's transaction.
    if (PQtransactionStatus(m_conn) != PQTRANS_INTRANS)
        return false;
    // The status above is only what libpq last heard; a round trip is needed to notice that the
    // server has ended the session. PQexec is used directly because a failure here is an answer,
    // not an error to throw.
    PGresult *res = PQexec(m_conn, "SELECT 1");
    const bool alive = PQresultStatus(res) == PGRES_TUPLES_OK;
    PQclear(res);
    return alive;
}

void ServerGate::open()
{
    // Opening twice does no harm: ROLLBACK outside a transaction only draws a warning.
    PQclear(PQexec(m_conn, "ROLLBACK"));
}

std::unique_ptr<QTimer> whenTrue(std::function<bool()> state, std::function<void()> act)
{
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(20);
    QTimer *timer = poll.get();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, state = std::move(state), act = std::move(act)] {
        if (!state())
            return;
        // Stopped before act runs, so an event loop inside act cannot fire it a second time.
        timer->stop();
        act();
    });
    poll->start();
    return poll;
}

std::unique_ptr<QTimer> whenWaitedAt(ServerGate &gate, std::function<void()> act)
{
    // The gate is held by reference and must outlive the returned timer.
    return whenTrue([&gate] { return gate.waitedAt(); }, std::move(act));
}

bool passTimer(int intervalMs)
{
    // A timer due later than the other by a whole interval: Qt fires due
    // timers in the order they fall due, and a coarse timer at most 5 % late.
    bool fired = false;
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&marker, &QTimer::timeout, [&fired] { fired = true; });
    // With intervalMs 1000, the other timer fires by 1050 at the latest and the marker at 2000.
    // The limit below means intervalMs must stay under 15000, or the result is false.
    marker.start(2 * intervalMs);
    return QTest::qWaitFor([&fired] { return fired; }, 30000);
}

QStringList goldenRecord(const QString &file, const QString &key, const QStringList &actual)
{
    const QString path = qEnvironmentVariable("KX_TEST_SOURCE_DIR") + QStringLiteral("/data/") + file;
    const QString mark = QStringLiteral("@@ ");
    QMap<QString, QStringList> records;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly)) {
        QString current;
        QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
        // The file's closing newline yields one empty piece, which would otherwise count as a line
        // of the last record.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (const QString &line : lines) {
            // Indexing creates the record even when no lines follow, so an empty record still
            // counts as present. Lines before the first mark are dropped.
            if (line.startsWith(mark))
                records[current = line.mid(mark.size())];
            else if (!current.isNull())
                records[current] << line;
        }
    }
    if (qEnvironmentVariableIntValue("KX_WRITE_GOLDEN") == 1) {
        // Only this record changes; the others are written back as read. QSaveFile replaces the
        // old file at commit, so a failed write leaves it whole.
        records[key] = actual;
        QDir().mkpath(QFileInfo(path).path());
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return {QStringLiteral("cannot write ") + path};
        for (auto record = records.cbegin(); record != records.cend(); ++record) {
            out.write((mark + record.key() + QLatin1Char('\n')).toUtf8());
            for (const QString &line : record.value())
                out.write((line + QLatin1Char('\n')).toUtf8());
        }
        if (!out.commit())
            return {QStringLiteral("cannot write ") + path};
    }
    if (!records.contains(key))
        return {QStringLiteral("no record \"%1\" in %2").arg(key, path)};
    return records.value(key);
}

} // namespace kxtest
