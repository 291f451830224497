// The argument lists of the dump and restore client programs, built from the
// windows' settings without a widget. Every switch and every value is an
// element of its own: the programs are started without a shell, and no
// password is ever an argument (-w; the client reads its password file).
#pragma once

#include "core/tooloptions.h"

#include <QList>
#include <QString>
#include <QStringList>

// Where the client connects: empty server and port are left out (the local
// socket and the default port).
struct TDumpConnection
{
    QString Server;
    QString Port;
    QString User;
    QString Database;
};

// One chosen object: a schema, or a schema and a table.
struct TDumpObject
{
    QString Schema;
    QString Table;
    bool operator==(const TDumpObject &) const = default;
};

namespace kxdatamove {

// A name as a dump pattern that matches exactly this name and nothing else:
// in double quotes, inner double quotes doubled.
QString ExactPattern(const QString &name);
// The database as a connection string, so that a name holding "=" or
// starting like a URI is read as a name.
QString DatabaseArgument(const QString &database);
// The dump's format letter for the format index (0 plain … 3 directory).
QString DumpFormatLetter(int format);

// The backup: mode 0 the database, 1 the schemas, 2 the tables of objects.
// `user` is the connecting user (the one typed in the window, or the
// connection's own). Options the server version does not know, or the
// format does not take, are left out.
QStringList DumpArguments(const TExpOption &option, int mode, const QList<TDumpObject> &objects,
                          const TDumpConnection &connection, qint32 serverVersion);

// One restore run: mode 0 the whole archive, 1 one schema, 2 one table of a
// schema (the names are exact, bare).
QStringList RestoreArguments(const TImpOption &option, int mode, const TDumpObject &object,
                             const TDumpConnection &connection, qint32 serverVersion);

// The line the log shows for a run: the program and its arguments, each
// holding a blank or a quote put in double quotes.
QString CommandLineText(const QString &program, const QStringList &arguments);

// The client program to offer when none is set: the one in the bin folder of
// the local PostgreSQL installation (PgHomeDir, FindPostgreSQLDir: the one
// whose pg_dump is on the search path, else the newest package installed);
// empty when there is none.
QString FindClientProgram(const QString &name);

// The warning when the client program is not found: program "pg_dump",
// utility "バックアップ" (or "pg_restore", "リストア").
QString ProgramMissingText(const QString &program, const QString &utility);

// Writes the log lines to path as UTF-8 with LF through a work name (see
// TDumpTarget) renamed into place; false (and the message naming the file,
// with the reason, in error) when it fails.
bool WriteLogFile(const QString &path, const QStringList &lines, QString *error);

// The reason a client program gave for failing, from the last lines of its
// standard error: from its last error line on (with the detail and hint
// lines after it), else its last lines; at most a few lines.
QStringList ClientErrorLines(const QStringList &errorTail);

// Where the dump client writes an archive (and a log is saved): a private
// work name beside the archive (a file made 0600, or for the directory format
// an empty folder made 0700) that nothing else uses. The archive is put in
// place only by Commit, after a run that ended well, with the old archive's
// permissions or those of any new file; otherwise, and when the object goes,
// the work name is removed and an archive already under the final name is
// left as it was. The work name carries the program's process id and start
// time, so that one left by a program ended by a kill is recognised and
// removed (RemoveDeadWorkFiles), and one of a program still running is not.
class TDumpTarget
{
public:
    TDumpTarget() = default;
    ~TDumpTarget();
    TDumpTarget(const TDumpTarget &) = delete;
    TDumpTarget &operator=(const TDumpTarget &) = delete;

    // Removes the work names that dead runs left in the folder, then
    // reserves one beside `archive`; false and the message (error) or the
    // bare reason (reason) when it cannot.
    bool Prepare(const QString &archive, bool directory, QString *error, QString *reason = nullptr);
    QString WorkPath() const { return m_work; }
    // Renames the work name into place (an archive file is replaced at once).
    bool Commit(QString *error);
    void Discard();

private:
    QString m_archive;
    QString m_work;
    bool m_directory = false;
};

// At start: RemoveDeadWorkFiles (platform/rtl/workfiles.h) in the folders of the stored archive and the
// backup's and restore's log files.
void RemoveDeadBackupWorkFiles();

} // namespace kxdatamove

namespace kxdatamove {

// The schemas the backup offers (system schemas but pg_catalog left out;
// Advanced Server's package schemas too).
QString BackupSchemaListSql(qint32 serverVersion, bool advancedServer);
// The tables the backup offers, and from 9.3 the materialized views: schema
// name and table name, in that order.
QString BackupTableListSql(qint32 serverVersion, bool advancedServer);

} // namespace kxdatamove
