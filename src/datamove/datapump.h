// The export and import programs of another server's data pump, built
// without a widget: their parameter files, the connect text, the user-remap
// lines of the import window, and the reader of the SQL file that the import
// program writes from a dump. The password never goes on a command line:
// the connect text is a USERID line of the parameter file, which is private
// to the user and removed when the program has ended.
#pragma once

#include "core/tooloptions.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

class QIODevice;

namespace kxdatamove {

// A parameter file's lines, or the caption of the field whose value would add
// parameters of its own (a line break, or a double quote inside a value the
// line encloses in double quotes); the lines are empty then.
struct TDataPumpParameters
{
    QStringList lines;
    QString refusedField;
};

// The export: mode 0 the database, 1 users, 2 tables, 3 tablespaces; the
// chosen objects in list order. The log line is written when LogFile is set.
TDataPumpParameters ExpdpParameters(const TExpdpOption &option, int mode, const QStringList &objects);
// The import: mode 0 the database, 1 users, 2 tables; the users and tables
// are the option's UserList and TableList lines. The table-exists action is
// only written outside table mode.
TDataPumpParameters ImpdpParameters(const TImpdpOption &option, int mode);
// One element of a SCHEMAS, TABLES or TABLESPACES list (without its comma):
// a table item holding lower-case letters is split at its first "." into
// owner and name, each in backslash-quoted double quotes.
QString DataPumpElement(const QString &item, bool table);

// How the program logs on.
struct TDataPumpLogin
{
    QString user;
    QString password;
    QString database;
    QString authMode; // "SYSDBA", "SYSOPER" or anything else for none
    bool osAuthent = false;
};
// user/password@database[ AS SYSDBA|SYSOPER], "/" alone for operating-system
// logon, without "@" when the database is the local one ("<LOCAL>").
QString DataPumpConnectText(const TDataPumpLogin &login);
// The parameter file line that carries it; refused (empty) when the text
// holds a line break.
QString UserIdLine(const QString &connectText);

// A line of the import window's user list: the source padded to 30
// characters, " → " and the target (the source when no target is given).
QString RemapLine(const QString &source, const QString &target);
QString RemapSource(const QString &line);
QString RemapTarget(const QString &line);
// The user lines of a choice from a dump's user list.
QStringList RemapLinesForUsers(const QStringList &users);
// A choice from a dump's table list (owner.table): the tables without their
// owner (each once) and one line per owner, remapped to itself.
void ChoiceForTables(const QStringList &tables, QStringList *userLines, QStringList *tableLines);

// The name of the SQL file written for a dump: the dump's name before its
// first "." and ".SQL".
QString SqlFileName(const QString &dumpFile);
// A directory object's folder with a trailing separator.
QString DirectoryFolder(const QString &path);

// The tables a SQL file creates (owner.table) and their owners, each once
// without regard to case, sorted without regard to case.
struct TDumpContents
{
    QStringList users;
    QStringList tables;
};
// Reads the file line by line; `stop` is asked between blocks of lines and
// ends the reading early, keeping what was found.
TDumpContents ScanDumpSql(QIODevice &file, const std::function<bool()> &stop = {});

// The program: the one named in the window when it is a file, else the
// Oracle home's bin/<name>, else the one on the search path; empty when none.
QString FindDataPumpProgram(const QString &typed, const QString &oracleHome, const QString &name);

// The folder for files that hold a logon: "kestrix" in the session's private
// runtime folder (XDG_RUNTIME_DIR) when that is set, else a folder of our own
// in the temporary folder; made 0700, and refused (empty, the reason in
// error) unless it is a real folder of this user.
QString PrivateRuntimeFolder(QString *error = nullptr);
// Removes the parameter files in folder whose writing program is gone (a
// run ended by a kill or a crash), also when its process id has since been
// given to another process; the files of living programs stay.
void RemoveDeadParameterFiles(const QString &folder);

// A parameter file ready for a run: created private (mode 0600) in a private
// folder (0700) under a name that carries the writing program's process id
// and start time, removed when the object goes.
class TDataPumpParameterFile
{
public:
    TDataPumpParameterFile() = default;
    ~TDataPumpParameterFile();
    TDataPumpParameterFile(const TDataPumpParameterFile &) = delete;
    TDataPumpParameterFile &operator=(const TDataPumpParameterFile &) = delete;

    // Writes lines (UTF-8, LF) to a new file in folder whose name ends in
    // name, after removing the files dead runs left there; false and the
    // reason when it fails.
    bool Write(const QString &folder, const QString &name, const QStringList &lines, QString *error);
    QString Path() const { return m_path; }
    // The program's arguments: the parameter file and nothing else.
    QStringList Arguments() const;
    void Remove();

private:
    QString m_path;
};

// The child's environment: the program's own, with NLS_LANG set when given.
QProcessEnvironment DataPumpEnvironment(const QString &nlsLang);

} // namespace kxdatamove
