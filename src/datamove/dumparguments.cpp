/*
 * Builds the argument lists for pg_dump and pg_restore, finds those programs, and puts their
 * output in place. Each list is derived from the stored options, the run's mode and the server
 * version, leaving out switches that do not fit the version, the format or one another. Output is
 * first written under a work name: TDumpTarget::Prepare creates it, the writer fills it, and
 * Commit renames it over the final name, while Discard or the destructor removes it if that never
 * happens. The log file takes the same path. The remaining functions give the queries for the
 * schema and table lists and the text shown for errors.
 */
#include "datamove/dumparguments.h"

#include "core/catalogquery.h"
#include "core/startup.h"
#include "core/systeminfo.h"
#include "platform/rtl/workfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace kxdatamove {

// pg_dump takes -n and -t values as patterns, folding unquoted letters to lower case and expanding
// * and ?. Double quotes turn that off, and a quote inside is doubled: My"T becomes "My""T".
QString ExactPattern(const QString &name)
{
    QString doubled = name;
    doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

// libpq reads a database argument holding "=" as a connection string, so the name is always
// wrapped as one quoted value. Backslashes are escaped first; the other way round, those added
// before the quotes would be doubled too. Example: o'b\c gives dbname='o\'b\\c'.
QString DatabaseArgument(const QString &database)
{
    QString escaped = database;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QStringLiteral("dbname='") + escaped + QLatin1Char('\'');
}

// A value out of range is clamped, not refused: -1 gives "p" and 7 gives "d".
QString DumpFormatLetter(int format)
{
    static const char *const letters[] = {"p", "c", "t", "d"};
    return QLatin1String(letters[std::clamp(format, 0, 3)]);
}

namespace {

// -h, -p, -U, --role, -w, -v: the start both programs share.
QStringList connectionArguments(const TDumpConnection &connection, const QString &role)
{
    QStringList args;
    // An empty host or port is left out, so libpq falls back on its own defaults; the user is
    // always passed.
    if (!connection.Server.trimmed().isEmpty())
        args << QStringLiteral("-h") << connection.Server.trimmed();
    if (!connection.Port.trimmed().isEmpty())
        args << QStringLiteral("-p") << connection.Port.trimmed();
    args << QStringLiteral("-U") << connection.User.trimmed();
    if (!role.trimmed().isEmpty())
        args << QStringLiteral("--role") << role.trimmed();
    // With -w the client fails instead of waiting for a password that nobody could type; -v makes
    // it report its progress.
    args << QStringLiteral("-w") << QStringLiteral("-v");
    return args;
}

// Servers before 9.2 (90200) get no --section at all. Both callers repeat this version test in
// their own sections flag, so the two have to change together.
void addSections(QStringList &args, bool pre, bool data, bool post, qint32 serverVersion)
{
    if (serverVersion < 90200)
        return;
    const std::pair<bool, const char *> sections[] = {{pre, "pre-data"}, {data, "data"}, {post, "post-data"}};
    for (const auto &[on, name] : sections)
        if (on)
            args << QStringLiteral("--section") << QLatin1String(name);
}

} // namespace

QStringList DumpArguments(const TExpOption &o, int mode, const QList<TDumpObject> &objects,
                          const TDumpConnection &connection, qint32 serverVersion)
{
    // The directory format needs 9.1, so format 3 on a 9.0 server falls back to plain text, and
    // the plain-only switches below then apply.
    const int format = (o.Format == 3 && serverVersion < 90100) ? 0 : std::clamp(o.Format, 0, 3);
    const bool plain = format == 0;
    const bool since91 = serverVersion >= 90100;
    QStringList args = connectionArguments(connection, o.RoleName);
    args << QStringLiteral("-F") << DumpFormatLetter(format);
    // Compression is passed for the custom and directory formats only.
    if ((format == 1 || format == 3) && !o.Compres.trimmed().isEmpty())
        args << QStringLiteral("-Z") << o.Compres.trimmed();
    if (!o.Encoding.trimmed().isEmpty())
        args << QStringLiteral("-E") << o.Encoding.trimmed();
    args << QStringLiteral("-f") << o.ExpFile;
    // Other modes add no filter, which dumps the whole database. For a table the dot stays outside
    // the quotes, as in "s"."t", since inside them it would be part of a name.
    if (mode == 1 || mode == 2) {
        for (const TDumpObject &object : objects) {
            if (mode == 1)
                args << QStringLiteral("-n") << ExactPattern(object.Schema.trimmed());
            else
                args << QStringLiteral("-t")
                     << ExactPattern(object.Schema.trimmed()) + QLatin1Char('.') + ExactPattern(object.Table.trimmed());
        }
    }
    addSections(args, o.PreData, o.SecData, o.PostData, serverVersion);
    // Chosen sections take the place of -a and -s. Data wins over Schema, so these two, which
    // pg_dump refuses together, never both appear.
    const bool sections = serverVersion >= 90200 && (o.PreData || o.SecData || o.PostData);
    const bool dataOnly = plain && o.Data && !sections;
    const bool schemaOnly = plain && o.Schema && !o.Data && !sections;
    if (dataOnly)
        args << QStringLiteral("-a");
    if (schemaOnly)
        args << QStringLiteral("-s");
    // pg_dump leaves large objects out once schemas or tables are selected, so they have to be
    // asked for again here.
    if (o.Blobs && !plain && (mode == 1 || mode == 2))
        args << QStringLiteral("-b");
    // Owner, Grants and Tablespaces are switches that leave something out: set, they suppress
    // ownership, privileges and tablespaces. For an archive pg_restore takes the ownership and
    // tablespace choices instead, hence the plain test.
    if (o.Owner && plain)
        args << QStringLiteral("-O");
    if (o.Grants)
        args << QStringLiteral("-x");
    if (o.Tablespaces && plain)
        args << QStringLiteral("--no-tablespaces");
    if (since91) {
        if (o.UnlogTbl)
            args << QStringLiteral("--no-unlogged-table-data");
        if (o.Securitylbl)
            args << QStringLiteral("--no-security-labels");
        if (o.Quote)
            args << QStringLiteral("--quote-all-identifiers");
        if (o.Serializable)
            args << QStringLiteral("--serializable-deferrable");
    }
    if (o.CreateDataBase)
        args << QStringLiteral("-C");
    if (o.DropDataBase && plain)
        args << QStringLiteral("-c");
    if (o.ColumnInserts)
        args << QStringLiteral("--column-inserts");
    if (o.Inserts)
        args << QStringLiteral("--inserts");
    // Tied to dataOnly, not to the Data option, so it also drops out when sections are chosen or
    // the format is not plain.
    if (o.Trigger && dataOnly)
        args << QStringLiteral("--disable-triggers");
    if (o.DollarQuoting)
        args << QStringLiteral("--disable-dollar-quoting");
    if (o.Authorization)
        args << QStringLiteral("--use-set-session-authorization");
    // pg_dump 12 no longer knows -o.
    if (o.Oid && serverVersion < 120000)
        args << QStringLiteral("-o");
    if (o.Ifexists && serverVersion >= 90400)
        args << QStringLiteral("--if-exists");
    if (!o.TimeOutMil.trimmed().isEmpty())
        args << QStringLiteral("--lock-wait-timeout=") + o.TimeOutMil.trimmed();
    args << DatabaseArgument(connection.Database);
    return args;
}

QStringList RestoreArguments(const TImpOption &o, int mode, const TDumpObject &object,
                             const TDumpConnection &connection, qint32 serverVersion)
{
    // The directory format is number 1 in the import options but 3 in the export options. When -F
    // is not given, pg_restore detects the format from the archive itself.
    const bool directory = o.Format == 1 && serverVersion >= 90100;
    QStringList args = connectionArguments(connection, o.RoleName);
    args << QStringLiteral("-d") << DatabaseArgument(connection.Database);
    if (directory)
        args << QStringLiteral("-F") << QStringLiteral("d");
    // pg_restore refuses parallel jobs within a single transaction. This test and the one for -1
    // below exclude each other, so never both are passed.
    const bool jobs = !directory && !o.JobNo.trimmed().isEmpty() && !o.Transaction;
    if (jobs)
        args << QStringLiteral("-j") << o.JobNo.trimmed();
    addSections(args, o.PreData, o.SecData, o.PostData, serverVersion);
    const bool sections = serverVersion >= 90200 && (o.PreData || o.SecData || o.PostData);
    // No test for plain text as in DumpArguments, because pg_restore reads archives only.
    const bool dataOnly = o.Data && !sections;
    if (dataOnly)
        args << QStringLiteral("-a");
    if (o.Schema && !o.Data && !sections)
        args << QStringLiteral("-s");
    if (o.Owner)
        args << QStringLiteral("-O");
    if (o.Grants)
        args << QStringLiteral("-x");
    if (o.Tablespaces && !directory)
        args << QStringLiteral("--no-tablespaces");
    if (o.Securitylbl && serverVersion >= 90100)
        args << QStringLiteral("--no-security-labels");
    if (o.CreateDataBase)
        args << QStringLiteral("-C");
    if (o.Clean)
        args << QStringLiteral("-c");
    if (o.Transaction && o.JobNo.trimmed().isEmpty())
        args << QStringLiteral("-1");
    if (o.Trigger && dataOnly)
        args << QStringLiteral("--disable-triggers");
    if (o.NoData)
        args << QStringLiteral("--no-data-for-failed-tables");
    if (o.Authorization)
        args << QStringLiteral("--use-set-session-authorization");
    if (o.Ifexists && serverVersion >= 90400)
        args << QStringLiteral("--if-exists");
    if (o.Error)
        args << QStringLiteral("-e");
    // Unlike pg_dump, pg_restore compares these names literally, so they must not go through
    // ExactPattern. Table mode passes the schema as well, to tell apart tables of the same name.
    if (mode == 1 || mode == 2)
        args << QStringLiteral("-n") << object.Schema.trimmed();
    if (mode == 2)
        args << QStringLiteral("-t") << object.Table;
    QString archive = o.ImpFile;
    // One trailing slash is cut from a folder name, so /b/dump/ becomes /b/dump; the size test
    // keeps a lone "/" from becoming empty.
    if (directory && archive.size() > 1 && archive.endsWith(QLatin1Char('/')))
        archive.chop(1);
    args << archive;
    return args;
}

// Joins a command into one line of text. An empty part, or one with a space or a quote, is put in
// double quotes: the pattern "s" becomes "\"s\"", and dbname='x' becomes "dbname='x'".
QString CommandLineText(const QString &program, const QStringList &arguments)
{
    QStringList parts;
    for (const QString &part : QStringList{program} + arguments) {
        if (part.isEmpty() || part.contains(QLatin1Char(' ')) || part.contains(QLatin1Char('"'))
            || part.contains(QLatin1Char('\''))) {
            QString quoted = part;
            quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
            parts << QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            parts << part;
        }
    }
    return parts.join(QLatin1Char(' '));
}

QString FindClientProgram(const QString &name)
{
    FindPostgreSQLDir(); // looked up at logon; here too for a window opened without one
    if (PgHomeDir.isEmpty())
        return QString();
    // "bin/" is appended directly, so PgHomeDir has to end with a separator.
    const QFileInfo program(PgHomeDir + QStringLiteral("bin/") + name);
    return program.isFile() && program.isExecutable() ? program.absoluteFilePath() : QString();
}

QString ProgramMissingText(const QString &program, const QString &utility)
{
    return program + QStringLiteral("が見つかりませんでした。\nこの画面ではpostgreSQL の") + utility
           + QStringLiteral("ユーティリティである[") + program
           + QStringLiteral("]およびパスワードファイルである[.pgpass]を使用します。クライアントPCにpostgreSQLをインストールした後、"
                            "使用ツールに「")
           + program + QStringLiteral("」を選択して下さい。");
}

// On each early return the target's destructor removes the work file, so a failed write leaves an
// earlier log as it was.
bool WriteLogFile(const QString &path, const QStringList &lines, QString *error)
{
    const auto refused = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("ログ出力ファイル %1 に書き込めません。\n%2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    // Under a work name that a run ended by a kill leaves for the next start
    // to remove, not under a temporary name nothing would ever remove.
    TDumpTarget target;
    QString reason;
    if (!target.Prepare(path, false, nullptr, &reason))
        return refused(reason);
    QFile file(target.WorkPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return refused(file.errorString());
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + '\n';
    // QFile buffers its writes, so a full disk may show only at the flush; it has to be checked
    // before Commit replaces the old log.
    if (file.write(text) != text.size() || !file.flush())
        return refused(file.errorString());
    file.close();
    if (!target.Commit(&reason))
        return refused(reason);
    return true;
}

QStringList ClientErrorLines(const QStringList &errorTail)
{
    constexpr qsizetype kMostLines = 5;
    constexpr qsizetype kLastLines = 3;
    // "pg_dump: error: ...", in the client's own language too; the detail
    // and hint lines that follow belong to it.
    static const QRegularExpression errorStart(QStringLiteral("^\\S+: (error|fatal|エラー|致命的エラー):"),
                                               QRegularExpression::CaseInsensitiveOption);
    qsizetype from = -1;
    for (qsizetype i = errorTail.size() - 1; i >= 0 && from < 0; --i)
        if (errorStart.match(errorTail.at(i)).hasMatch())
            from = i;
    if (from < 0)
        from = std::max<qsizetype>(0, errorTail.size() - kLastLines);
    return errorTail.mid(from, kMostLines);
}

// Looks in the folders of the files that backups write. The import archive is not among them, as
// it is only read.
void RemoveDeadBackupWorkFiles()
{
    QStringList folders;
    for (QString file : {ExpOption.ExpFile, ExpOption.LogFile, ImpOption.LogFile}) {
        // A directory-format archive may be stored with a trailing separator.
        while (file.size() > 1 && file.endsWith(QLatin1Char('/')))
            file.chop(1);
        if (file.trimmed().isEmpty())
            continue;
        // Needs the slash already cut: for /b/dump/ the path would be /b/dump itself, not /b,
        // where the work folder is made. Folders shared by several files are scanned once.
        const QString folder = QFileInfo(file).absolutePath();
        if (!folders.contains(folder))
            folders << folder;
    }
    for (const QString &folder : std::as_const(folders))
        RemoveDeadWorkFiles(folder);
}

TDumpTarget::~TDumpTarget()
{
    Discard();
}

// Starts a new target, dropping one prepared earlier. Both out-parameters may be null: error gets
// the full message for the user, reason only the cause, for callers such as WriteLogFile that word
// their own.
bool TDumpTarget::Prepare(const QString &archive, bool directory, QString *error, QString *reason)
{
    Discard();
    const QFileInfo info(archive);
    const auto refused = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("%1 にファイルを作成できません。\n%2").arg(QDir::toNativeSeparators(info.absolutePath()), why);
        if (reason)
            *reason = why;
        return false;
    };
    // What runs ended by a kill or a crash left here goes first.
    RemoveDeadWorkFiles(info.absolutePath());
    if (directory) {
        // The client fills an empty folder that exists; made 0700.
        QTemporaryDir folder(WorkNamePattern(archive));
        if (!folder.isValid())
            return refused(folder.errorString());
        // Without this the folder would vanish with the local object at the end of the block; from
        // here on Discard is responsible for it.
        folder.setAutoRemove(false);
        m_work = folder.path();
    } else {
        // Private while it is written: it is a copy of the data, and stays so
        // until Commit gives it the archive's permissions.
        QString why;
        const int fd = CreateWorkFile(archive, &m_work, &why);
        if (fd < 0)
            return refused(why);
        ::close(fd);
    }
    m_archive = archive;
    m_directory = directory;
    return true;
}

// Needs a prepared target and a non-null error. The permissions are set before the rename, so the
// archive never stands under its final name with the wrong ones. Either failure discards the work
// file, and with it the finished dump.
bool TDumpTarget::Commit(QString *error)
{
    if (m_work.isEmpty())
        return false;
    const QByteArray work = QFile::encodeName(m_work);
    const QByteArray archive = QFile::encodeName(m_archive);
    const auto refused = [&](int code) {
        *error = QStringLiteral("%1 を %2 にできません。%3").arg(m_work, m_archive, qt_error_string(code));
        Discard();
        return false;
    };
    // The archive put in place is read as the old one could be: it gets the
    // old archive's permissions, or those of any new file.
    if (!m_directory && ::chmod(work.constData(), ReplacedFileMode(m_archive)) != 0)
        return refused(errno);
    // rename(2) puts a file in place at once, replacing the old archive
    // only now; a folder goes where nothing is (the window refuses one that exists).
    if (::rename(work.constData(), archive.constData()) != 0)
        return refused(errno);
    // Nothing is left to clean up; an empty work name keeps the destructor from removing anything.
    m_work.clear();
    return true;
}

// May be called repeatedly, since the cleared name makes a second call do nothing.
void TDumpTarget::Discard()
{
    if (m_work.isEmpty())
        return;
    if (m_directory)
        QDir(m_work).removeRecursively();
    else
        QFile::remove(m_work);
    m_work.clear();
}

// The "#" escape makes the underscore literal: pg_toast is left out and pgfoo stays, while
// pg_catalog is let back in by name. On an Advanced Server before 9.2 namespaces with a parent are
// left out too; from 9.2 only those whose nspobjecttype is 0.
QString BackupSchemaListSql(qint32 serverVersion, bool advancedServer)
{
    QString sql = QStringLiteral("SELECT nspname FROM pg_namespace"
                                 " WHERE (NOT(nspname LIKE 'pg#_%' escape '#') OR nspname = 'pg_catalog')");
    if (advancedServer)
        sql += serverVersion < 90200 ? QStringLiteral(" AND ( NOT(nspparent != 0) )")
                                     : QStringLiteral(" AND ( NOT((nspparent != 0) AND (nspobjecttype = 0)) )");
    return sql + QStringLiteral(" ORDER BY 1");
}

QString BackupTableListSql(qint32 serverVersion, bool advancedServer)
{
    QString sql = QStringLiteral("SELECT schemaname, tablename "
                                 "FROM   pg_tables "
                                 "WHERE (NOT(schemaname LIKE 'pg#_%' escape '#') OR schemaname = 'pg_catalog') ");
    if (serverVersion >= 90300) {
        QString from;
        QString where;
        // The clauses returned have to define the aliases TblNsp and TblInf used in the select
        // list below.
        BuildObjectListQuery(61, from, where, serverVersion, advancedServer);
        sql += QStringLiteral(" UNION ALL") + QStringLiteral(" SELECT TblNsp.nspname      AS schemaname")
               + QStringLiteral(",") + QStringLiteral("       TblInf.relname      AS tablename") + QStringLiteral(" ")
               + from + QStringLiteral(" ") + where + QStringLiteral(" ");
    }
    // The sort applies to the whole union, so the second part's columns must keep matching the
    // first in number and order.
    return sql + QStringLiteral("ORDER BY schemaname, tablename");
}

} // namespace kxdatamove
