/*
 * Checks how backup and restore settings become pg_dump and pg_restore argument lists, and how
 * archives and logs reach their final names. The argument tests are pure table comparisons: an
 * option record, a mode, the chosen objects and a server version go in, and the exact list must
 * come out. The file tests work in temporary folders and look at modes, contents and leftovers.
 * The database tests feed the same argument builders to the real client programs, with the
 * password in a file, and need a server and an installed pg_dump. The last test picks the reason
 * for a failure out of client output.
 */
#include "support/consolerun.h"
#include "datamove/dumparguments.h"
#include "support/kxtestsupport.h"

#include "core/tooloptions.h"
#include "platform/rtl/processidentity.h"

#include <QProcess>
#include <QtTest>
#include <libpq-fe.h>
#include <sys/stat.h>

using namespace kxdatamove;

// Qt Test runs these slots by name: a slot ending in _data fills the table, and its partner then
// runs once for each row. Renaming one of a pair without the other leaves QFETCH without its
// columns.
class tst_DumpArguments : public QObject
{
    Q_OBJECT

private slots:
    void dumpArguments_data();
    void dumpArguments();
    void restoreArguments_data();
    void restoreArguments();
    void logFileIsReplacedWhole();
    void workFileIsPrivateUntilInPlace_data();
    void workFileIsPrivateUntilInPlace();
    void workFilesOfDeadRunsGo_data();
    void workFilesOfDeadRunsGo();
    void clientErrorLines_data();
    void clientErrorLines();
    void backupAndRestoreHostileNames_data();
    void backupAndRestoreHostileNames();
    void failingRunIsNoSuccess();
};

namespace {

// Host, port and user come back as the opening switches. The database name is passed separately as
// dbname='shop', at the end for a dump and after -d for a restore.
const TDumpConnection kConn{QStringLiteral("db.example"), QStringLiteral("5433"), QStringLiteral("Sales"),
                            QStringLiteral("shop")};
// The expected lists in both tables hold just what follows these six arguments, so changing this
// prefix affects all their rows.
const QStringList kStart{"-h", "db.example", "-p", "5433", "-U", "Sales"};

} // namespace

void tst_DumpArguments::dumpArguments_data()
{
    // Modes in this table: 0 dumps the database and takes no objects, 1 takes schemas with an
    // empty table name, 2 takes schema and table pairs.
    QTest::addColumn<TExpOption>("option");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<TDumpObject>>("objects");
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("expected"); // after the connection switches

    TExpOption plain;
    // The blank in the path must survive as part of one argument. The list goes to the process as
    // separate strings, so no shell quoting is expected around it.
    plain.ExpFile = QStringLiteral("/tmp/a b/out.sql");
    QTest::newRow("plain database") << plain << 0 << QList<TDumpObject>{} << 150000
                                    << QStringList{"-w", "-v", "-F", "p", "-f", "/tmp/a b/out.sql", "dbname='shop'"};

    // Owner, Data, Schema, Tablespaces, DropDataBase and Trigger are all set here, yet none gives
    // a switch in the custom format. The blanks around utf8 are trimmed.
    TExpOption custom = plain;
    custom.Format = 1;
    custom.Compres = QStringLiteral("5");
    custom.Encoding = QStringLiteral(" utf8 ");
    custom.Owner = custom.Data = custom.Schema = custom.Tablespaces = custom.DropDataBase = custom.Trigger = true;
    // Blobs gives -b in this row because schemas are chosen. The tar row below sets it too, but
    // dumps the whole database and expects no -b.
    custom.Blobs = true;
    QTest::newRow("custom: compression, plain-only switches dropped, blobs in schema mode")
        << custom << 1 << QList<TDumpObject>{{"Mixed Case", ""}, {"we\"ird", ""}} << 150000
        << QStringList{"-w", "-v", "-F", "c", "-Z", "5", "-E", "utf8", "-f", "/tmp/a b/out.sql", "-n", "\"Mixed Case\"",
                       "-n", "\"we\"\"ird\"", "-b", "dbname='shop'"};

    // The copy keeps the compression level 5, so the missing -Z in the expected list comes from
    // the tar format and not from an empty setting.
    TExpOption tar = custom;
    tar.Format = 2;
    tar.Blobs = true;
    QTest::newRow("tar: no compression, no -O -c -a -s, no blobs for the database")
        << tar << 0 << QList<TDumpObject>{} << 150000
        << QStringList{"-w", "-v", "-F", "t", "-E", "utf8", "-f", "/tmp/a b/out.sql", "dbname='shop'"};

    // pg_dump reads -t as a pattern, so each name part is put in double quotes and inner quotes
    // are doubled: T."1" becomes "T.""1""". The dot inside the quotes then no longer separates
    // schema and table, and the leading -t x cannot pass for a switch.
    TExpOption tables = plain;
    tables.Data = tables.Trigger = true;
    QTest::newRow("tables: exact patterns, data only with triggers off")
        << tables << 2 << QList<TDumpObject>{{"s", "-t x"}, {"日本", "T.\"1\""}} << 150000
        << QStringList{"-w", "-v", "-F", "p", "-f", "/tmp/a b/out.sql", "-t", "\"s\".\"-t x\"", "-t",
                       "\"日本\".\"T.\"\"1\"\"\"", "-a", "--disable-triggers", "dbname='shop'"};

    TExpOption all = plain;
    all.RoleName = QStringLiteral(" owner role ");
    all.PreData = all.PostData = true;
    // With a section chosen, Data gives no -a. The flag stays set so that the server 9.0 row,
    // which has no sections, can show -a coming back.
    all.Data = true; // not with sections
    all.Owner = all.Grants = all.Tablespaces = all.UnlogTbl = all.Securitylbl = all.Quote = all.Serializable = true;
    all.CreateDataBase = all.DropDataBase = all.ColumnInserts = all.Inserts = all.DollarQuoting = true;
    all.Authorization = all.Oid = all.Ifexists = true;
    all.TimeOutMil = QStringLiteral(" 300 ");
    QTest::newRow("every switch, server 11")
        << all << 0 << QList<TDumpObject>{} << 110000
        << QStringList{"--role", "owner role", "-w", "-v", "-F", "p", "-f", "/tmp/a b/out.sql", "--section", "pre-data",
                       "--section", "post-data", "-O", "-x", "--no-tablespaces", "--no-unlogged-table-data",
                       "--no-security-labels", "--quote-all-identifiers", "--serializable-deferrable", "-C", "-c",
                       "--column-inserts", "--inserts", "--disable-dollar-quoting",
                       "--use-set-session-authorization", "-o", "--if-exists", "--lock-wait-timeout=300",
                       "dbname='shop'"};
    // The same options as in the row before: between 110000 and 120000 just -o disappears, which
    // pins the version limit for OIDs from both sides.
    QTest::newRow("server 12: no OIDs")
        << all << 0 << QList<TDumpObject>{} << 120000
        << QStringList{"--role", "owner role", "-w", "-v", "-F", "p", "-f", "/tmp/a b/out.sql", "--section", "pre-data",
                       "--section", "post-data", "-O", "-x", "--no-tablespaces", "--no-unlogged-table-data",
                       "--no-security-labels", "--quote-all-identifiers", "--serializable-deferrable", "-C", "-c",
                       "--column-inserts", "--inserts", "--disable-dollar-quoting",
                       "--use-set-session-authorization", "--if-exists", "--lock-wait-timeout=300",
                       "dbname='shop'"};
    // Everything set for server 11 is inherited, so each switch absent from this list was left out
    // because of the version 90000. Format 3 gives -F p here, and -F d in the 90300 row.
    TExpOption dir90 = all;
    dir90.Format = 3;
    QTest::newRow("server 9.0: directory falls back to plain, newer switches left out, data only")
        << dir90 << 0 << QList<TDumpObject>{} << 90000
        << QStringList{"--role", "owner role", "-w", "-v", "-F", "p", "-f", "/tmp/a b/out.sql", "-a", "-O", "-x",
                       "--no-tablespaces", "-C", "-c", "--column-inserts", "--inserts", "--disable-dollar-quoting",
                       "--use-set-session-authorization", "-o", "--lock-wait-timeout=300", "dbname='shop'"};
    // At 90300 the directory format and its compression are accepted, while --if-exists is still
    // held back. Together with the 9.0 row this places the two limits at different versions.
    TExpOption dir = plain;
    dir.Format = 3;
    dir.Compres = QStringLiteral("9");
    dir.Ifexists = true;
    QTest::newRow("server 9.3: directory with compression, no --if-exists")
        << dir << 0 << QList<TDumpObject>{} << 90300
        << QStringList{"-w", "-v", "-F", "d", "-Z", "9", "-f", "/tmp/a b/out.sql", "dbname='shop'"};
}

void tst_DumpArguments::dumpArguments()
{
    QFETCH(TExpOption, option);
    QFETCH(int, mode);
    QFETCH(QList<TDumpObject>, objects);
    QFETCH(int, version);
    QFETCH(QStringList, expected);
    QStringList start = kStart;
    // Whole lists are compared, so the order of the switches counts as well, and a value such as
    // the file path must directly follow its switch.
    QCOMPARE(DumpArguments(option, mode, objects, kConn, version), start + expected);
}

void tst_DumpArguments::restoreArguments_data()
{
    QTest::addColumn<TImpOption>("option");
    QTest::addColumn<int>("mode");
    QTest::addColumn<TDumpObject>("object");
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("expected");

    // With no format set no -F is expected. The archive path comes last in the list, because
    // pg_restore takes it as a plain argument and not after a switch.
    TImpOption base;
    base.ImpFile = QStringLiteral("/tmp/arc.dmp");
    const QString db = QStringLiteral("dbname='shop'");
    QTest::newRow("whole archive") << base << 0 << TDumpObject{} << 150000
                                   << QStringList{"-w", "-v", "-d", db, "/tmp/arc.dmp"};
    // Schema and table names are trimmed but not quoted: we"ird stays as it is. pg_restore
    // compares these names literally, unlike the patterns of pg_dump, so added quotes would match
    // nothing.
    TImpOption jobs = base;
    jobs.JobNo = QStringLiteral("4");
    QTest::newRow("schema, four jobs") << jobs << 1 << TDumpObject{" we\"ird ", ""} << 150000
                                       << QStringList{"-w", "-v", "-d", db, "-j", "4", "-n", "we\"ird", "/tmp/arc.dmp"};
    // The job count is cleared because a filled one keeps -1 out of the list, as the next row
    // shows.
    TImpOption single = jobs;
    single.JobNo.clear();
    single.Transaction = true;
    QTest::newRow("table, single transaction") << single << 2 << TDumpObject{"s1", "T 1"} << 150000
                                               << QStringList{"-w", "-v", "-d", db, "-1", "-n", "s1", "-t", "T 1", "/tmp/arc.dmp"};
    // With a job count and a single transaction both set, the expected list carries neither -j nor
    // -1.
    TImpOption jobsWin = jobs;
    jobsWin.Transaction = true;
    QTest::newRow("jobs win over a single transaction") << jobsWin << 0 << TDumpObject{} << 150000
                                                        << QStringList{"-w", "-v", "-d", db, "/tmp/arc.dmp"};
    // Directory is format 1 for a restore but 3 for a dump; the two option types number their
    // formats differently. The job count 4 and Tablespaces remain set, yet give no switch for a
    // directory.
    TImpOption directory = jobs;
    directory.Format = 1;
    directory.ImpFile = QStringLiteral("/tmp/arcdir/");
    directory.Tablespaces = directory.Ifexists = directory.Securitylbl = true;
    directory.SecData = true;
    QTest::newRow("directory: no jobs, no --no-tablespaces, one trailing slash gone")
        << directory << 0 << TDumpObject{} << 150000
        << QStringList{"-w", "-v", "-d", db, "-F", "d", "--section", "data", "--no-security-labels", "--if-exists",
                       "/tmp/arcdir"};
    // The same record at 90000 is no longer treated as a directory. The job count and
    // --no-tablespaces therefore return, -F d goes, and the trailing slash of the path is left
    // alone.
    QTest::newRow("server 9.0: no directory, sections, labels or --if-exists")
        << directory << 0 << TDumpObject{} << 90000
        << QStringList{"-w", "-v", "-d", db, "-j", "4", "--no-tablespaces", "/tmp/arcdir/"};
    // NoData gives --no-data-for-failed-tables and Error gives -e. Data and Trigger together give
    // -a and --disable-triggers, though not side by side: the other flags come between them.
    TImpOption flags = base;
    flags.Data = flags.Trigger = flags.Owner = flags.Grants = flags.CreateDataBase = flags.Clean = true;
    flags.NoData = flags.Authorization = flags.Error = true;
    QTest::newRow("data only and every flag")
        << flags << 0 << TDumpObject{} << 150000
        << QStringList{"-w", "-v", "-d", db, "-a", "-O", "-x", "-C", "-c", "--disable-triggers", "--no-data-for-failed-tables",
                       "--use-set-session-authorization", "-e", "/tmp/arc.dmp"};
}

void tst_DumpArguments::restoreArguments()
{
    QFETCH(TImpOption, option);
    QFETCH(int, mode);
    QFETCH(TDumpObject, object);
    QFETCH(int, version);
    QFETCH(QStringList, expected);
    QCOMPARE(RestoreArguments(option, mode, object, kConn, version), kStart + expected);
}

void tst_DumpArguments::logFileIsReplacedWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("psql_bkup.log"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The old log is far longer than the new one, 1000 bytes against 19, so writing over it
    // without truncation would leave a visible tail of x.
    old.write(QByteArray(1000, 'x'));
    old.close();
    QString error;
    QVERIFY(WriteLogFile(path, {QStringLiteral("pg_dump -v"), QString(), QStringLiteral("日本")}, &error));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Each entry ends in a newline, the last one too, and an empty entry becomes an empty line.
    // Text is written as UTF-8.
    QCOMPARE(written.readAll(), QByteArray("pg_dump -v\n\n") + QStringLiteral("日本\n").toUtf8());
    // Hidden files are listed because work names begin with a dot; a leftover would otherwise go
    // unnoticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("psql_bkup.log")});
    // A missing folder is not created: the call returns false and fills the error text.
    QVERIFY(!WriteLogFile(dir.filePath(QStringLiteral("missing/x.log")), {}, &error));
    QVERIFY(!error.isEmpty());
}

namespace {

// lstat does not follow a link, so the mode belongs to the name itself. When the file is missing
// the result is 07777, which none of the expected modes equals, so the comparison fails instead of
// passing by accident.
mode_t fileMode(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(07777);
}

// The mask can be read only by setting it, hence the zero and the immediate return to the old
// value. It belongs to the whole process: a file created by another thread between the two calls
// would get too wide a mode.
mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

// The work file is a copy of the data: nobody else may read it while the
// client writes it, whatever the archive it replaces allows.
void tst_DumpArguments::workFileIsPrivateUntilInPlace_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::newRow("new archive") << false;
    QTest::newRow("replacing an archive readable by all") << true;
}

void tst_DumpArguments::workFileIsPrivateUntilInPlace()
{
    QFETCH(bool, replacing);
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("bkupdat.dmp"));
    if (replacing) {
        QFile old(archive);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        // The mode is set explicitly because the one given at creation depends on the umask of
        // whoever runs the test.
        QVERIFY(::chmod(QFile::encodeName(archive).constData(), 0644) == 0);
    }
    TDumpTarget target;
    QString error;
    QVERIFY2(target.Prepare(archive, false, &error), qPrintable(error));
    // The mode is read between Prepare and Commit, so the work file must already exist and be
    // private before a client could write to it.
    QCOMPARE(fileMode(target.WorkPath()), mode_t(0600));
    QVERIFY2(target.Commit(&error), qPrintable(error));
    // Commit must settle the final mode: a replaced archive keeps its own 0644, a new one gets
    // what an ordinary file would, for example 0644 with a umask of 022. Keeping 0600 would fail
    // both rows under that mask.
    if (replacing)
        QCOMPARE(fileMode(archive), mode_t(0644));
    else
        QCOMPARE(fileMode(archive), mode_t(0666 & ~currentUmask()));
}

// A backup or a log's save ended by a kill leaves its work name: the next
// backup or save to that folder, and the program's start, remove it, also
// when the dead program's id now names another process; the work of a
// program still running stays, and so does everything else.
void tst_DumpArguments::workFilesOfDeadRunsGo_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("before a backup") << "backup";
    QTest::newRow("before a log is saved") << "log";
    QTest::newRow("at the program's start") << "start";
}

void tst_DumpArguments::workFilesOfDeadRunsGo()
{
    QFETCH(QString, when);
    QTemporaryDir dir;
    const qint64 deadPid = kxtest::endedProcessId();
    const qint64 pid = QCoreApplication::applicationPid();
    // An id alone does not identify a program, since the system reuses ids. The start time tells
    // this running test apart from an earlier process with the same id.
    const qint64 started = ProcessStartTime(pid);
    QVERIFY(deadPid > 0 && started > 0);
    // Builds the work name by hand, so it must match the form the tested code looks for. Name
    // bkupdat.dmp, id 123, start 4711 and random part a1b2c3 give .bkupdat.dmp.kx123.4711-a1b2c3.
    const auto work = [](const QString &name, qint64 id, qint64 start, const char *random) {
        return QStringLiteral(".%1.kx%2.%3-%4").arg(name).arg(id).arg(start).arg(QLatin1String(random));
    };
    // The third name carries the id of this running process but a start time one lower, so it
    // stands for a dead program whose id was given out again.
    const QStringList dead{work("bkupdat.dmp", deadPid, 4711, "a1b2c3"), work("psql_bkup.log", deadPid, 4711, "zz0000"),
                           work("bkupdat.dmp", pid, started - 1, "Q9r8s7")};
    // A folder with the name of dead work, as a directory backup can leave. It gets an inner
    // folder below, so removing it has to be recursive.
    const QString deadFolder = work("dir.d", deadPid, 4711, "XyZ123");
    // Near misses that must stay: work of this very process, a dotted name without the kx part,
    // the archive itself, and a name where kx is not followed by an id.
    const QStringList kept{work("bkupdat.dmp", pid, started, "live01"), QStringLiteral(".bkupdat.dmp.a1b2c3"),
                           QStringLiteral("bkupdat.dmp"), QStringLiteral(".notes.kxfile-abcdef")};
    for (const QString &name : dead + kept) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("a copy of the data");
    }
    QVERIFY(QDir(dir.path()).mkpath(deadFolder + QStringLiteral("/inner")));
    // A link whose name looks like dead work is expected to stay, and so is the archive it points
    // to. Cleaning up touches real files and folders, not links.
    const QString link = work("linked", deadPid, 4711, "lnk000");
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("bkupdat.dmp")), dir.filePath(link)));

    QString error;
    if (when == QLatin1String("backup")) {
        // The target leaves its block without Commit. As the list below allows no extra file, its
        // own work file must be gone by then, along with the dead ones.
        TDumpTarget target;
        QVERIFY2(target.Prepare(dir.filePath(QStringLiteral("bkupdat.dmp")), false, &error), qPrintable(error));
    } else if (when == QLatin1String("log")) {
        QVERIFY2(WriteLogFile(dir.filePath(QStringLiteral("psql_bkup.log")), {QStringLiteral("line")}, &error),
                 qPrintable(error));
    } else {
        // The start-up cleaning takes no arguments and finds its folders through these global
        // options. They are saved and put back so that the other tests do not see paths into this
        // temporary folder; no check that could return early stands in between.
        const TExpOption savedExp = ExpOption;
        const TImpOption savedImp = ImpOption;
        ExpOption.ExpFile = dir.filePath(QStringLiteral("bkupdat.dmp"));
        ExpOption.LogFile = dir.filePath(QStringLiteral("psql_bkup.log"));
        ImpOption.LogFile.clear();
        RemoveDeadBackupWorkFiles();
        ExpOption = savedExp;
        ImpOption = savedImp;
    }
    // Hidden is needed for the dotted names and Dirs for the dead folder. System makes the list
    // include links even when their target has gone.
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Saving a log creates this file, while the other two rows do not. Dropping it lets all three
    // share one expected list.
    left.removeAll(QStringLiteral("psql_bkup.log"));
    // Both lists are sorted the same way, because the order of a folder listing differs from that
    // of plain string sorting.
    left.sort();
    QStringList expected = kept + QStringList{link};
    expected.sort();
    QCOMPARE(left, expected);
}

namespace {

// Runs SQL as the superuser in another database of the cluster.
void execIn(const QString &database, const QString &sql)
{
    const QString info = kxtest::dbParams().superConnInfo() + QStringLiteral(" dbname=") + kxtest::connValue(database);
    PGconn *conn = PQconnectdb(info.toUtf8().constData());
    PGresult *res = PQexec(conn, sql.toUtf8().constData());
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
    // The message is copied because its memory belongs to the connection, which is closed before
    // the throw.
    const std::string message = PQerrorMessage(conn);
    PQclear(res);
    PQfinish(conn);
    if (!ok)
        throw std::runtime_error(message);
}

// Returns the first column of the first row as text. No row and an SQL NULL both give an empty
// string, so a caller cannot tell them apart; a failed query throws.
QString scalarIn(const QString &database, const QString &sql)
{
    const QString info = kxtest::dbParams().superConnInfo() + QStringLiteral(" dbname=") + kxtest::connValue(database);
    PGconn *conn = PQconnectdb(info.toUtf8().constData());
    PGresult *res = PQexec(conn, sql.toUtf8().constData());
    const bool ok = PQresultStatus(res) == PGRES_TUPLES_OK;
    const std::string message = PQerrorMessage(conn);
    QString value = ok && PQntuples(res) > 0 ? QString::fromUtf8(PQgetvalue(res, 0, 0)) : QString();
    PQclear(res);
    PQfinish(conn);
    if (!ok)
        throw std::runtime_error(message);
    return value;
}

// Doubles inner quotes, so we"ird becomes "we""ird". Quoting also keeps upper case and lets
// reserved words such as select serve as names.
QString quoteIdent(QString name)
{
    name.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Backslashes must be doubled first; otherwise those added for the colons would be doubled as
// well. The value a:b\c becomes a\:b\\c.
QString pgpassField(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char(':'), QLatin1String("\\:"));
    return value;
}

// The environment of a client run: the password only in a password file.
QProcessEnvironment clientEnvironment(const QString &folder)
{
    const kxtest::DbParams p = kxtest::dbParams();
    const QString passFile = folder + QStringLiteral("/pgpass");
    QFile file(passFile);
    file.open(QIODevice::WriteOnly);
    // One line of host, port, any database, user and password. The four-argument form of arg
    // replaces all places in one pass, so a percent sign in the password cannot be taken for a
    // placeholder.
    file.write(QStringLiteral("%1:%2:*:%3:%4\n")
                   .arg(pgpassField(p.host), QString::number(p.port), pgpassField(p.superUser),
                        pgpassField(p.superPassword))
                   .toUtf8());
    file.close();
    // libpq ignores a password file that group or others can access. As the clients run with -w
    // and never prompt, wider permissions would make the login fail.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // libpq prefers this variable to the password file, so a value inherited from the caller's
    // environment would hide the file.
    env.remove(QStringLiteral("PGPASSWORD"));
    env.insert(QStringLiteral("PGPASSFILE"), passFile);
    return env;
}

TDumpConnection superConnection(const QString &database)
{
    const kxtest::DbParams p = kxtest::dbParams();
    return {p.host, QString::number(p.port), p.superUser, database};
}

// Appends the client's lines to the log whatever channel they come from. The log is not emptied
// first, so a caller that reuses one must clear it.
TkxConsoleResult runClient(const QString &name, const QStringList &args, const QProcessEnvironment &env,
                           QStringList *log)
{
    return kxtest::runToEnd(FindClientProgram(name), args, env,
                             [log](const QString &line, TkxConsoleChannel) { log->append(line); });
}

// Every user table of a database with its row count, "schema.table=n".
QString tablesWithCounts(const QString &database)
{
    return scalarIn(database, QStringLiteral(
        "SELECT string_agg(schemaname || '.' || tablename || '=' || (xpath('/row/c/text()', "
        "query_to_xml(format('SELECT count(*) AS c FROM %I.%I', schemaname, tablename), false, true, '')))[1]::text,"
        " ',' ORDER BY schemaname, tablename) FROM pg_tables "
        "WHERE schemaname NOT IN ('pg_catalog', 'information_schema')"));
}

// The position sets the row count: the first schema gets 1 row per table, the last gets 7. The
// counts in the expected strings rely on this order, and they show which schema the data came
// from. Mixed Case and mixed case differ only in case, so a name folded to lower case would pick
// the wrong one.
const QStringList kSchemas{QStringLiteral("Mixed Case"), QStringLiteral("we\"ird"), QStringLiteral("-t x"),
                           QStringLiteral("a=b"), QStringLiteral("日本"), QStringLiteral("select"),
                           QStringLiteral("mixed case")};

} // namespace

// A database and objects with hostile names: the backup holds exactly the
// chosen objects and the restore into an empty database brings them back.
void tst_DumpArguments::backupAndRestoreHostileNames_data()
{
    QTest::addColumn<int>("dumpMode");
    QTest::addColumn<QList<TDumpObject>>("objects");
    QTest::addColumn<int>("restoreMode");
    QTest::addColumn<TDumpObject>("restoreObject");
    QTest::addColumn<QString>("expected");
    // Of the seven schemas a=b, select and mixed case are not chosen, so their tables must be
    // missing from the result.
    QTest::newRow("schemas, whole archive back")
        << 1 << QList<TDumpObject>{{"Mixed Case", ""}, {"we\"ird", ""}, {"-t x", ""}, {"日本", ""}} << 0
        << TDumpObject{}
        << QStringLiteral("-t x.T \"1\"=3,-t x.from=3,Mixed Case.T \"1\"=1,Mixed Case.from=1,we\"ird.T \"1\"=2,we\"ird.from=2,"
                          "日本.T \"1\"=5,日本.from=5");
    // One table per schema is chosen although each holds two, so a pattern that matched too much
    // would show up as an additional entry.
    QTest::newRow("tables, whole archive back")
        << 2 << QList<TDumpObject>{{"Mixed Case", "T \"1\""}, {"select", "from"}, {"a=b", "T \"1\""}} << 0
        << TDumpObject{} << QStringLiteral("Mixed Case.T \"1\"=1,a=b.T \"1\"=4,select.from=6");
    QTest::newRow("database, one schema back")
        << 0 << QList<TDumpObject>{} << 1 << TDumpObject{"we\"ird", ""}
        << QStringLiteral("we\"ird.T \"1\"=2,we\"ird.from=2");
    // The count 7 proves that the lower-case schema was taken; the same table in Mixed Case has 1
    // row.
    QTest::newRow("database, one table back")
        << 0 << QList<TDumpObject>{} << 2 << TDumpObject{"mixed case", "T \"1\""}
        << QStringLiteral("mixed case.T \"1\"=7");
}

void tst_DumpArguments::backupAndRestoreHostileNames()
{
    KX_REQUIRE_DB();
    QFETCH(int, dumpMode);
    QFETCH(QList<TDumpObject>, objects);
    QFETCH(int, restoreMode);
    QFETCH(TDumpObject, restoreObject);
    QFETCH(QString, expected);
    if (FindClientProgram(QStringLiteral("pg_dump")).isEmpty())
        QSKIP("no pg_dump on this machine");

    // libpq reads a database name containing an equals sign as a whole connection string. This
    // name therefore works only when it is passed as a quoted dbname value.
    const QString source = QStringLiteral("kx dm \"src\" =1 日本");
    const QString target = QStringLiteral("kx dm \"dst\" select");
    // A failed check returns before the drops at the end, so databases left by an earlier run are
    // removed first.
    for (const QString &db : {source, target})
        kxtest::execAsSuper(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(quoteIdent(db)));
    kxtest::execAsSuper(QStringLiteral("CREATE DATABASE %1").arg(quoteIdent(source)));
    kxtest::execAsSuper(QStringLiteral("CREATE DATABASE %1").arg(quoteIdent(target)));
    QString setup;
    // Creates two tables per schema with i + 1 rows each; the second is copied from the first, so
    // their counts agree.
    for (int i = 0; i < kSchemas.size(); ++i) {
        const QString s = quoteIdent(kSchemas[i]);
        setup += QStringLiteral("CREATE SCHEMA %1; CREATE TABLE %1.\"T \"\"1\"\"\" (id int, \"Note\" text);"
                                "INSERT INTO %1.\"T \"\"1\"\"\" SELECT g, 'n' FROM generate_series(1, %2) g;"
                                "CREATE TABLE %1.\"from\" AS SELECT * FROM %1.\"T \"\"1\"\"\";")
                     .arg(s)
                     .arg(i + 1);
    }
    execIn(source, setup);
    if (dumpMode == 2 || restoreMode != 0) // tables alone, or a schema's objects, bring no schema
        for (const QString &schema : kSchemas)
            execIn(target, QStringLiteral("CREATE SCHEMA %1").arg(quoteIdent(schema)));

    QTemporaryDir dir;
    const QProcessEnvironment env = clientEnvironment(dir.path());
    TExpOption dump;
    dump.Format = 1;
    dump.ExpFile = dir.filePath(QStringLiteral("a b.dmp"));
    QStringList log;
    const TkxConsoleResult dumped =
        runClient(QStringLiteral("pg_dump"), DumpArguments(dump, dumpMode, objects, superConnection(source), 150000),
                  env, &log);
    QVERIFY2(dumped.succeeded(), qPrintable(log.join(QLatin1Char('\n'))));

    TImpOption restore;
    restore.ImpFile = dump.ExpFile;
    // Cleared so that a failed restore shows its own output and not the lines of the dump.
    log.clear();
    const TkxConsoleResult restored = runClient(
        QStringLiteral("pg_restore"), RestoreArguments(restore, restoreMode, restoreObject, superConnection(target), 150000),
        env, &log);
    QVERIFY2(restored.succeeded(), qPrintable(log.join(QLatin1Char('\n'))));
    QCOMPARE(tablesWithCounts(target), expected);
    for (const QString &db : {source, target})
        kxtest::execAsSuper(QStringLiteral("DROP DATABASE %1").arg(quoteIdent(db)));
}

// A database that is not there: the client runs and fails, which is no success.
void tst_DumpArguments::failingRunIsNoSuccess()
{
    KX_REQUIRE_DB();
    if (FindClientProgram(QStringLiteral("pg_dump")).isEmpty())
        QSKIP("no pg_dump on this machine");
    QTemporaryDir dir;
    TExpOption dump;
    dump.Format = 1;
    dump.ExpFile = dir.filePath(QStringLiteral("x.dmp"));
    QStringList log;
    const TkxConsoleResult r = runClient(
        QStringLiteral("pg_dump"),
        DumpArguments(dump, 0, {}, superConnection(QStringLiteral("kx no such database")), 150000),
        clientEnvironment(dir.path()), &log);
    // A client that could not be launched would also count as not succeeded. Checking started
    // first makes sure that pg_dump itself ran and reported the failure through its exit code.
    QVERIFY(r.started);
    QVERIFY(!r.succeeded());
    QVERIFY(r.exitCode != 0);
}

// The reason shown for a failed run: the client's last error with the
// detail lines after it, in its own language too; else its last lines.
void tst_DumpArguments::clientErrorLines_data()
{
    QTest::addColumn<QStringList>("tail");
    QTest::addColumn<QStringList>("reason");
    QTest::newRow("error and its details after progress lines")
        << QStringList{"pg_dump: reading tables", "pg_dump: error: Dumping the contents of table \"t\" failed",
                       "pg_dump: detail: Error message from server: FATAL:  terminating connection",
                       "pg_dump: detail: Command was: COPY t TO stdout;"}
        << QStringList{"pg_dump: error: Dumping the contents of table \"t\" failed",
                       "pg_dump: detail: Error message from server: FATAL:  terminating connection",
                       "pg_dump: detail: Command was: COPY t TO stdout;"};
    // The search keeps the last error line, so the first error is dropped even though it stands
    // directly before the second.
    QTest::newRow("the last of two errors")
        << QStringList{"pg_dump: error: first", "pg_dump: error: second", "pg_dump: hint: h"}
        << QStringList{"pg_dump: error: second", "pg_dump: hint: h"};
    // The detail line before the error must go and the one after it must stay, so the error has to
    // be recognised by its translated word as well.
    QTest::newRow("Japanese messages")
        << QStringList{"pg_dump: 詳細: 前", QStringLiteral("pg_dump: エラー: 接続に失敗しました"), "pg_dump: 詳細: 後"}
        << QStringList{QStringLiteral("pg_dump: エラー: 接続に失敗しました"), "pg_dump: 詳細: 後"};
    QTest::newRow("no error line: the last three")
        << QStringList{"a", "b", "c", "d"} << QStringList{"b", "c", "d"};
    // The limit counts from the error line onwards: of seven lines the error and 1 to 4 remain,
    // and the later 5 and 6 are cut.
    QTest::newRow("at most five lines")
        << QStringList{"pg_dump: error: x", "1", "2", "3", "4", "5", "6"}
        << QStringList{"pg_dump: error: x", "1", "2", "3", "4"};
    QTest::newRow("nothing said") << QStringList{} << QStringList{};
}

void tst_DumpArguments::clientErrorLines()
{
    QFETCH(QStringList, tail);
    QFETCH(QStringList, reason);
    QCOMPARE(kxdatamove::ClientErrorLines(tail), reason);
}

// Supplies main with the application object and runs the class. The moc include after it is needed
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(tst_DumpArguments)
#include "tst_dumparguments.moc"
