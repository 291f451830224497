// What the test executables share: a private settings store per test run and
// the connection data of the sandbox cluster that scripts/test.sh starts.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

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

// Quotes a value for a libpq connection string.
QString connValue(const QString &value);

} // namespace kxtest

// Use at the start of a test that needs the cluster.
#define KX_REQUIRE_DB()                                                                 \
    do {                                                                                \
        if (!kxtest::haveDatabase())                                                    \
            QFAIL("test cluster not configured: run through scripts/test.sh or source " \
                  "the output of scripts/pg-sandbox.sh start DIR");                    \
    } while (0)
