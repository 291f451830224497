/*
 * Turns export and import choices into the lines of a Data Pump parameter file and keeps that file
 * private while it exists. The option functions either return the finished lines or name the one
 * field whose value cannot be written, in which case no lines come back. A login text becomes the
 * USERID line separately, and TDataPumpParameterFile writes the collected lines to a folder that
 * only this user can enter. Its files carry the writer's process tag in their names, so a later
 * start can tell abandoned ones from those still in use. The remaining functions fill the choice
 * lists, read table names out of a dump's SQL text, and locate the program to run.
 */
#include "datamove/datapump.h"

#include "platform/rtl/processidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kxdatamove {

namespace {

const QString kExcludeGrant = QStringLiteral("EXCLUDE=GRANT");

// Each entry of the parameter list becomes one line of the file, so a break inside a value would
// start a second parameter.
bool HasLineBreak(const QString &value)
{
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
}

// A value inside double quotes may hold neither a line break nor a quote.
bool QuotedValueRefused(const QString &value)
{
    return HasLineBreak(value) || value.contains(QLatin1Char('"'));
}

// The colon belongs to the directory, so it is left out together with an empty one: "D" gives
// "D:", and an empty name gives nothing.
QString Prefix(const QString &directory)
{
    return directory.isEmpty() ? QString() : directory + QLatin1Char(':');
}

// The element list lines ("KEY=(", elements, ")"); refused when an element
// would break its line.
bool AppendElementList(QStringList &lines, const QString &key, const QStringList &items, bool table)
{
    lines << key + QStringLiteral("=(");
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (QuotedValueRefused(items.at(i)))
            return false;
        // Quotes are refused before this call because DataPumpElement adds its own and does not
        // escape any found in the item.
        QString element = DataPumpElement(items.at(i), table);
        if (i + 1 < items.size())
            element += QLatin1Char(',');
        lines << element;
    }
    lines << QStringLiteral(")");
    return true;
}

// The lines both programs begin with: dump, log, the object switches; no
// lines and the refused field when a value cannot be written.
TDataPumpParameters CommonParameters(const QString &dirObj, const QString &file, const QString &logDirObj,
                                     const QString &logFile, bool grants, bool indexes, bool rows, bool constraints)
{
    // The first value that fails decides the answer: the lines are dropped and the field's display
    // name is returned, so callers test refusedField before using lines.
    if (QuotedValueRefused(dirObj))
        return {{}, QStringLiteral("ディレクトリオブジェクト")};
    if (QuotedValueRefused(file))
        return {{}, QStringLiteral("ファイル名")};
    QStringList lines;
    lines << QStringLiteral("DUMPFILE=\"%1%2\"").arg(Prefix(dirObj), file);
    // Without a log file name the log directory is neither written nor checked.
    if (!logFile.isEmpty()) {
        if (QuotedValueRefused(logDirObj) || QuotedValueRefused(logFile))
            return {{}, QStringLiteral("ログファイル名")};
        lines << QStringLiteral("LOGFILE=\"%1%2\"").arg(Prefix(logDirObj), logFile);
    }
    if (!grants)
        lines << kExcludeGrant;
    if (!indexes)
        lines << QStringLiteral("EXCLUDE=INDEX");
    lines << (rows ? QStringLiteral("CONTENT=ALL") : QStringLiteral("CONTENT=METADATA_ONLY"));
    if (!constraints)
        lines << QStringLiteral("EXCLUDE=CONSTRAINT");
    return {lines, QString()};
}

QStringList NonEmptyLines(const QString &text)
{
    // Splitting on both line-end forms keeps a carriage return from sticking to the end of a name.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r?\n")));
    lines.removeAll(QString());
    return lines;
}

// Comparison ignores case and the first spelling stays: after "Emp", a later "EMP" is not added.
// Each call searches the whole list.
void AddOnce(QStringList &list, const QString &value)
{
    if (!list.contains(value, Qt::CaseInsensitive))
        list << value;
}

// The order ignores case as AddOnce does; the sort is stable, so equal keys would keep their order
// of arrival.
void SortWithoutCase(QStringList &list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

} // namespace

QString DataPumpElement(const QString &item, bool table)
{
    if (!table || item == item.toUpper())
        return QLatin1Char('"') + item.trimmed() + QLatin1Char('"');
    const QString q = QStringLiteral("\\\"");
    const qsizetype dot = item.indexOf(QLatin1Char('.'));
    const QString owner = dot < 0 ? QString() : item.left(dot).trimmed();
    const QString name = (dot < 0 ? item : item.mid(dot + 1)).trimmed();
    if (owner.isEmpty())
        return q + name + q;
    return q + owner + q + QLatin1Char('.') + q + name + q;
}

TDataPumpParameters ExpdpParameters(const TExpdpOption &o, int mode, const QStringList &objects)
{
    TDataPumpParameters result = CommonParameters(o.ExpdpDirObj, o.ExpdpFile, o.ExpdpLogDirObj, o.LogFile, o.Grants,
                                                  o.Indexes, o.Rows, o.Constraints);
    if (!result.refusedField.isEmpty())
        return result;
    QStringList &lines = result.lines;
    // Indexed by mode. Mode 0 has no key because a full export takes no element list, and the
    // range test below keeps other values from reading outside the array.
    static const char *const keys[] = {nullptr, "SCHEMAS", "TABLES", "TABLESPACES"};
    if (mode == 0)
        lines << QStringLiteral("FULL=Y");
    else if (mode >= 1 && mode <= 3
             && !AppendElementList(lines, QString::fromLatin1(keys[mode]), objects, mode == 2))
        return {{}, QStringLiteral("対象オブジェクト")};
    return result;
}

// Mode 0 imports everything, mode 1 remaps the listed schemas, and mode 2 remaps them and also
// restricts the import to the listed tables. As with the export, a refused value returns its field
// name and no lines.
TDataPumpParameters ImpdpParameters(const TImpdpOption &o, int mode)
{
    TDataPumpParameters result = CommonParameters(o.ImpdpDirObj, o.ImpFile, o.ImpdpLogDirObj, o.LogFile, o.Grants,
                                                  o.Indexes, o.Rows, o.Constraints);
    if (!result.refusedField.isEmpty())
        return result;
    QStringList &lines = result.lines;
    if (!o.IndexFile.trimmed().isEmpty()) {
        if (QuotedValueRefused(o.ImpdpInfoDirObj) || QuotedValueRefused(o.IndexFile))
            return {{}, QStringLiteral("表/索引情報")};
        lines << QStringLiteral("SQLFILE=\"%1%2\"").arg(Prefix(o.ImpdpInfoDirObj), o.IndexFile);
    }
    if (o.Ignore && mode != 2) {
        static const char *const actions[] = {"SKIP", "APPEND", "TRUNCATE", "REPLACE"};
        // The index is clamped to the table, so -1 selects SKIP and 7 selects REPLACE.
        lines << QStringLiteral("TABLE_EXISTS_ACTION=")
                     + QString::fromLatin1(actions[qBound(0, o.IgnoreItem, 3)]);
    }
    lines << (o.Destroy ? QStringLiteral("REUSE_DATAFILES=Y") : QStringLiteral("REUSE_DATAFILES=N"));
    if (mode == 0)
        lines << QStringLiteral("FULL=Y");
    if (mode == 1 || mode == 2) {
        for (const QString &line : NonEmptyLines(o.UserList)) {
            // Each line of the user list has the form RemapLine builds; a line without an arrow
            // maps the schema to itself.
            lines << QStringLiteral("REMAP_SCHEMA=") + RemapSource(line) + QLatin1Char(':') + RemapTarget(line);
        }
    }
    if (mode == 2 && !AppendElementList(lines, QStringLiteral("TABLES"), NonEmptyLines(o.TableList), true))
        return {{}, QStringLiteral("対象テーブル")};
    return result;
}

// Builds "user/password@database", with "/" alone in place of user and password for operating
// system authentication. Only SYSDBA and SYSOPER, in either case, add an " AS " part; other modes
// are ignored.
QString DataPumpConnectText(const TDataPumpLogin &login)
{
    QString text = login.osAuthent ? QStringLiteral("/") : login.user + QLatin1Char('/') + login.password;
    if (!login.database.toUpper().contains(QLatin1String("<LOCAL>")) && !login.database.isEmpty())
        text += QLatin1Char('@') + login.database;
    const QString mode = login.authMode.toUpper();
    if (mode == QLatin1String("SYSDBA") || mode == QLatin1String("SYSOPER"))
        text += QStringLiteral(" AS ") + mode;
    return text;
}

// An empty result means the text was refused, so a caller must test for it before adding the line
// to a file.
QString UserIdLine(const QString &connectText)
{
    if (HasLineBreak(connectText))
        return QString();
    return QStringLiteral("USERID=") + connectText;
}

// A blank target means the schema keeps its name. Padding the source to 30 characters lines up the
// arrows; a longer source is not cut. RemapSource and RemapTarget trim the padding away again, so
// the spacing carries no meaning.
QString RemapLine(const QString &source, const QString &target)
{
    const QString to = target.trimmed().isEmpty() ? source.trimmed() : target.trimmed();
    return source.leftJustified(30, QLatin1Char(' ')) + QStringLiteral(" → ") + to;
}

QString RemapSource(const QString &line)
{
    const qsizetype arrow = line.indexOf(QStringLiteral("→"));
    return (arrow < 0 ? line : line.left(arrow)).trimmed();
}

QString RemapTarget(const QString &line)
{
    const qsizetype arrow = line.indexOf(QStringLiteral("→"));
    // The arrow is a single QChar, so one position past it is where the target begins.
    return arrow < 0 ? RemapSource(line) : line.mid(arrow + 1).trimmed();
}

QStringList RemapLinesForUsers(const QStringList &users)
{
    QStringList lines;
    for (const QString &user : users)
        lines << RemapLine(user, user);
    return lines;
}

// Replaces both output lists, which must not be null. tableLines is cleared before tables is read,
// so the two must not be the same list. For A.T1, A.T2 and B.T1 the owners are A and B and the
// tables T1 and T2: a name shared by two owners appears once.
void ChoiceForTables(const QStringList &tables, QStringList *userLines, QStringList *tableLines)
{
    QStringList owners;
    tableLines->clear();
    for (const QString &entry : tables) {
        const qsizetype dot = entry.indexOf(QLatin1Char('.'));
        AddOnce(owners, (dot < 0 ? QString() : entry.left(dot)).trimmed());
        AddOnce(*tableLines, (dot < 0 ? entry : entry.mid(dot + 1)).trimmed());
    }
    *userLines = RemapLinesForUsers(owners);
}

// The name is cut at its first dot, so "exp.2.dmp" gives "exp.SQL".
QString SqlFileName(const QString &dumpFile)
{
    const qsizetype dot = dumpFile.indexOf(QLatin1Char('.'));
    return (dot < 0 ? QString() : dumpFile.left(dot)) + QStringLiteral(".SQL");
}

QString DirectoryFolder(const QString &path)
{
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        return path;
    return path + QLatin1Char('/');
}

// Collects the distinct tables and their owners, both sorted without regard to case. When stop
// ends the scan early, what was found so far is returned with no sign that it is incomplete, so
// the caller has to remember that it asked to stop.
TDumpContents ScanDumpSql(QIODevice &file, const std::function<bool()> &stop)
{
    static const QByteArray marker("CREATE TABLE \"");
    TDumpContents contents;
    int sinceCheck = 0;
    // Read until no line comes any more: a pipe has no end to ask for
    // before its writer has gone.
    for (QByteArray line; !(line = file.readLine()).isEmpty();) {
        if (line.startsWith(marker)) {
            // owner"."name" followed by a blank: the name ends at the first
            // quote before a blank.
            const QString rest = QString::fromUtf8(line.mid(marker.size() - 1));
            const qsizetype end = rest.indexOf(QStringLiteral("\" "));
            if (end >= 0) {
                // For "SCOTT"."EMP" followed by a blank, end is 12 and the first 13 characters are
                // taken. Dropping the opening quote, turning the inner "." with its quotes into a
                // plain dot and chopping the closing quote leaves SCOTT.EMP.
                QString name = rest.left(end + 1);
                name.remove(0, 1);
                name.replace(QStringLiteral("\".\""), QStringLiteral("."));
                name.chop(1);
                AddOnce(contents.tables, name);
                const qsizetype dot = name.indexOf(QLatin1Char('.'));
                AddOnce(contents.users, dot < 0 ? QString() : name.left(dot));
            }
        }
        // The callback is asked once per 1000 lines, which keeps its cost small on a long dump; an
        // empty callback is allowed.
        if (++sinceCheck >= 1000) {
            sinceCheck = 0;
            if (stop && stop())
                break;
        }
    }
    SortWithoutCase(contents.users);
    SortWithoutCase(contents.tables);
    return contents;
}

// Tries the typed path, then bin under the Oracle home, then the search path. A typed path that is
// not a file is passed over without a message, and the result is empty when nothing is found.
QString FindDataPumpProgram(const QString &typed, const QString &oracleHome, const QString &name)
{
    if (!typed.isEmpty() && QFileInfo(typed).isFile())
        return typed;
    if (!oracleHome.isEmpty()) {
        const QString inHome = QDir(oracleHome).filePath(QStringLiteral("bin/") + name);
        if (QFileInfo(inHome).isFile())
            return inHome;
    }
    return QStandardPaths::findExecutable(name);
}

namespace {

// "kx-<pid>.<start time>-<n>-<name>": the program that wrote it, and the
// run; files of earlier versions name the program by its id alone.
const QRegularExpression &ParameterFileName()
{
    // Capture 1 is the process tag that WriterGone examines: "4321.99" in "kx-4321.99-1-exp.PRM".
    static const QRegularExpression name(QStringLiteral("^kx-(\\d+(?:\\.\\d+)?)-\\d+-.+\\.PRM$"));
    return name;
}

// The writer is gone, also when its id now names another process.
bool WriterGone(QStringView tag)
{
    qint64 pid = 0;
    qint64 start = 0;
    // A tag that cannot be parsed counts as not gone, so a doubtful file is kept rather than
    // deleted.
    return ParseProcessTag(tag, &pid, &start) && !ProcessStillRuns(pid, start);
}

// A folder of this user only: made when missing, a real folder (no link)
// owned by this user, mode 0700.
bool MakePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // Only the last folder level is made, so the parent must exist. An existing entry is no
    // failure here; the checks below decide whether it may be used.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat looks at the entry itself, where stat would follow a link and report its target.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // The mode is set again when it differs, since an existing folder may be more open and the
    // umask can take bits from a new one.
    return (st.st_mode & 0777) == 0700 || ::chmod(path.constData(), 0700) == 0;
}

} // namespace

QString PrivateRuntimeFolder(QString *error)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The shared temporary folder needs the user id in the name so that two users do not claim the
    // same folder; the runtime folder already belongs to one user.
    const QString folder = !runtime.isEmpty() && QFileInfo(runtime).isDir()
                               ? QDir(runtime).filePath(QStringLiteral("kestrix"))
                               : QDir(QDir::tempPath()).filePath(QStringLiteral("kestrix-%1").arg(::geteuid()));
    if (MakePrivateFolder(folder))
        return folder;
    if (error)
        *error = QStringLiteral("%1 を作成できません。").arg(folder);
    // An empty result means failure, with the message stored only if error was given.
    // RemoveDeadParameterFiles takes an empty folder as nothing to do.
    return QString();
}

void RemoveDeadParameterFiles(const QString &folder)
{
    if (folder.isEmpty())
        return;
    // Names are picked out by hand, not with a name filter: a wildcard and the
    // pattern below compile regular expressions, which at every start (with
    // no file to remove) would bring the expression compiler's code and
    // memory into the program.
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (!name.startsWith(QLatin1String("kx-"), Qt::CaseInsensitive)
            || !name.endsWith(QLatin1String(".PRM"), Qt::CaseInsensitive))
            continue;
        // The two tests above ignore case and only sort out candidates; this exact, case-sensitive
        // pattern and the writer check decide what is deleted.
        const QRegularExpressionMatch match = ParameterFileName().match(name);
        if (match.hasMatch() && WriterGone(match.capturedView(1)))
            QFile::remove(dir.filePath(name));
    }
}

// The file lives no longer than this object, so the object must be kept until the started program
// has read it.
TDataPumpParameterFile::~TDataPumpParameterFile()
{
    Remove();
}

// Replaces any file this object wrote before, so it owns one at most. On failure it returns false,
// sets error, which must not be null, and owns no file. The name should end in ".PRM", because the
// cleanup recognises leftovers by that ending.
bool TDataPumpParameterFile::Write(const QString &folder, const QString &name, const QStringList &lines,
                                   QString *error)
{
    // Shared by all objects of the process, so two runs with the same name get different paths,
    // also when they start on different threads.
    static std::atomic<int> runs{0};
    Remove();
    if (!MakePrivateFolder(folder)) {
        *error = QStringLiteral("%1 を作成できません。").arg(folder);
        return false;
    }
    RemoveDeadParameterFiles(folder);
    const QString path =
        QDir(folder).filePath(QStringLiteral("kx-%1-%2-%3").arg(OwnProcessTag()).arg(++runs).arg(name));
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // NewOnly refuses to open an existing file, so a leftover at this path has to go first.
    QFile::remove(path);
    QFile file(path);
    // Created private before anything is written: the file holds the password.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, owner)) {
        *error = file.errorString();
        return false;
    }
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + '\n';
    // Writing may only fill the buffer; flush is what brings out an error such as a full disk. A
    // partly written file is removed at once, as m_path does not know it yet and Remove would miss
    // it.
    if (file.write(text) != text.size() || !file.flush()) {
        *error = file.errorString();
        file.close();
        QFile::remove(path);
        return false;
    }
    file.close();
    m_path = path;
    return true;
}

// Only the path goes on the command line, where other processes could read the login. Valid after
// a successful Write; before that the path is empty.
QStringList TDataPumpParameterFile::Arguments() const
{
    return {QStringLiteral("PARFILE=") + m_path};
}

// May be called repeatedly: clearing the path makes the next call do nothing.
void TDataPumpParameterFile::Remove()
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    m_path.clear();
}

// Works on a copy, so this program's own environment stays as it is. A blank nlsLang leaves an
// inherited NLS_LANG in force.
QProcessEnvironment DataPumpEnvironment(const QString &nlsLang)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!nlsLang.trimmed().isEmpty())
        environment.insert(QStringLiteral("NLS_LANG"), nlsLang.trimmed());
    return environment;
}

} // namespace kxdatamove
