#include "kxtestsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <libpq-fe.h>
#include <stdexcept>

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
    if (old.isNull())
        qunsetenv(name);
    else
        qputenv(name, old);
}

QString envText(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

bool canMakeFileIn(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/probe-XXXXXX"));
    return probe.open();
}

} // namespace

QString unwritableFolder(const QString &parent)
{
    const QString folder = QDir(parent).filePath(QStringLiteral("read-only"));
    if (QDir().mkpath(folder)) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        if (!canMakeFileIn(folder))
            return folder;
    }
    const QString sys = QStringLiteral("/sys");
    if (QFileInfo(sys).isDir() && !canMakeFileIn(sys))
        return sys;
    return QString();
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
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

static QString connInfo(const DbParams &p, const QString &user, const QString &password)
{
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 connect_timeout=15")
        .arg(connValue(p.host))
        .arg(p.port)
        .arg(connValue(p.database), connValue(user), connValue(password));
}

QString DbParams::superConnInfo() const { return connInfo(*this, superUser, superPassword); }
QString DbParams::userConnInfo() const { return connInfo(*this, user, password); }

void execAsSuper(const QString &sql)
{
    const DbParams p = dbParams();
    PGconn *conn = PQconnectdb(p.superConnInfo().toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string msg = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("test cluster: " + msg);
    }
    PGresult *res = PQexec(conn, sql.toUtf8().constData());
    const ExecStatusType st = PQresultStatus(res);
    std::string msg = PQresultErrorMessage(res);
    PQclear(res);
    PQfinish(conn);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error("test fixture SQL failed: " + msg);
}

} // namespace kxtest
