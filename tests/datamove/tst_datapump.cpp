/*
 * Checks the data pump helpers in two stages without a database. The first covers the functions
 * that turn options, logins, remap lines and dump SQL into text, mostly by comparing table rows
 * with exact expected lines. The second covers running: a login becomes a USERID line,
 * TDataPumpParameterFile writes it with the other parameters to a private file, and a shell stub
 * takes the file's arguments and records what it received. The last tests deal with the folder for
 * such files and the clearing of files whose writers have gone. Tests share no member state;
 * scratch files lie mainly in a temporary folder per test.
 */
#include "support/consolerun.h"
#include "support/kxtestsupport.h"
#include "datamove/datapump.h"
#include "platform/rtl/processidentity.h"

#include <QBuffer>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace kxdatamove;

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// test of the same name, which then runs once per row with its values read through QFETCH, so
// column names and types must match in both.
class tst_DataPump : public QObject
{
    Q_OBJECT

private slots:
    void exportFile_data();
    void exportFile();
    void importFile_data();
    void importFile();
    void refusedValue_data();
    void refusedValue();
    void connectText_data();
    void connectText();
    void remapLines();
    void listChoice();
    void scanner_data();
    void scanner();
    void scannerStopsWhenAsked();
    void namesAndFolders();
    void stubRun_data();
    void stubRun();
    void privateRuntimeFolder_data();
    void privateRuntimeFolder();
    void parameterFilesOfDeadRunsGo();
};

// The rows go through the export modes: 0 whole database, 1 users, 2 tables, 3 tablespaces.
// Expected lists are compared as a whole, so the order of the lines counts as well as their text.
void tst_DataPump::exportFile_data()
{
    QTest::addColumn<TExpdpOption>("option");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("objects");
    QTest::addColumn<QStringList>("expected");

    // Directory objects stand before the file name with a colon, inside the quotes. Each cleared
    // box adds a line: three of them an EXCLUDE, and Rows turns CONTENT=ALL into
    // CONTENT=METADATA_ONLY.
    TExpdpOption off;
    off.ExpdpDirObj = QStringLiteral("DPDIR");
    off.ExpdpFile = QStringLiteral("EXP.DMP");
    off.ExpdpLogDirObj = QStringLiteral("LOGDIR");
    off.LogFile = QStringLiteral("EXP.LOG");
    off.Grants = off.Indexes = off.Rows = off.Constraints = false;
    QTest::newRow("every box cleared, whole database")
        << off << 0 << QStringList{}
        << QStringList{"DUMPFILE=\"DPDIR:EXP.DMP\"", "LOGFILE=\"LOGDIR:EXP.LOG\"", "EXCLUDE=GRANT", "EXCLUDE=INDEX",
                       "CONTENT=METADATA_ONLY", "EXCLUDE=CONSTRAINT", "FULL=Y"};

    // The log name has a default, so it must be cleared to get a list without a LOGFILE line. The
    // dump file keeps its default, EXPDPDAT.DMP.
    TExpdpOption plain;
    plain.LogFile.clear();
    QTest::newRow("no directory, no log: bare file name; users")
        << plain << 1 << QStringList{"HR", "scott"}
        << QStringList{"DUMPFILE=\"EXPDPDAT.DMP\"", "CONTENT=ALL", "SCHEMAS=(", "\"HR\",", "\"scott\"", ")"};
    // HR.EMP is upper case throughout and is quoted as one piece. scott.Dept is split at the dot
    // and each part gets its own backslashed quotes. The empty owner in .lower is dropped together
    // with its dot. Every entry but the last ends in a comma.
    QTest::newRow("tables: upper case plain, mixed case backslash-quoted per part")
        << plain << 2 << QStringList{"HR.EMP", "scott.Dept", ".lower"}
        << QStringList{"DUMPFILE=\"EXPDPDAT.DMP\"", "CONTENT=ALL",        "TABLES=(", "\"HR.EMP\",",
                       "\\\"scott\\\".\\\"Dept\\\",", "\\\"lower\\\"", ")"};
    QTest::newRow("one table alone has no comma")
        << plain << 2 << QStringList{"hr.Emp"}
        << QStringList{"DUMPFILE=\"EXPDPDAT.DMP\"", "CONTENT=ALL", "TABLES=(", "\\\"hr\\\".\\\"Emp\\\"", ")"};
    // An empty choice still writes the opening and closing bracket lines, with nothing between
    // them.
    QTest::newRow("tablespaces with nothing chosen")
        << plain << 3 << QStringList{}
        << QStringList{"DUMPFILE=\"EXPDPDAT.DMP\"", "CONTENT=ALL", "TABLESPACES=(", ")"};
}

void tst_DataPump::exportFile()
{
    QFETCH(TExpdpOption, option);
    QFETCH(int, mode);
    QFETCH(QStringList, objects);
    QFETCH(QStringList, expected);
    // The result carries either the lines or the label of the field that was refused; an empty
    // refusedField is checked first, so a refusal is reported by its label and not as a difference
    // in lines.
    const TDataPumpParameters p = ExpdpParameters(option, mode, objects);
    QCOMPARE(p.refusedField, QString());
    QCOMPARE(p.lines, expected);
}

void tst_DataPump::importFile_data()
{
    QTest::addColumn<TImpdpOption>("option");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");

    // UserList and TableList are plain text with one entry per line, joined here by CR LF as in an
    // edit box. A remap without a target maps the user to itself, so BLAKE comes out as
    // BLAKE:BLAKE.
    TImpdpOption o;
    o.ImpdpDirObj = QStringLiteral("DPDIR");
    o.LogFile.clear();
    o.Ignore = true;
    o.IgnoreItem = 2;
    o.UserList = RemapLine(QStringLiteral("SCOTT"), QStringLiteral("HR")) + QStringLiteral("\r\n")
                 + RemapLine(QStringLiteral("BLAKE"), QString());
    o.TableList = QStringLiteral("EMP\r\nhr.Dept");
    QTest::newRow("tables: remaps, no table-exists action, reuse N")
        << o << 2
        << QStringList{"DUMPFILE=\"DPDIR:EXPDPDAT.DMP\"", "CONTENT=ALL", "REUSE_DATAFILES=N",
                       "REMAP_SCHEMA=SCOTT:HR", "REMAP_SCHEMA=BLAKE:BLAKE", "TABLES=(", "\"EMP\",",
                       "\\\"hr\\\".\\\"Dept\\\"", ")"};
    // The same options as in the row before, with another mode: IgnoreItem 2 now gives
    // TABLE_EXISTS_ACTION=TRUNCATE, which table mode leaves out, and TableList is passed over
    // because no tables are being chosen.
    QTest::newRow("users: remaps only, the chosen action")
        << o << 1
        << QStringList{"DUMPFILE=\"DPDIR:EXPDPDAT.DMP\"", "CONTENT=ALL", "TABLE_EXISTS_ACTION=TRUNCATE",
                       "REUSE_DATAFILES=N", "REMAP_SCHEMA=SCOTT:HR", "REMAP_SCHEMA=BLAKE:BLAKE"};

    // The remap in UserList must leave no trace in whole-database mode: no REMAP_SCHEMA line is
    // expected. Destroy switches REUSE_DATAFILES from N to Y, and the index file name adds a
    // SQLFILE line with its own directory object.
    TImpdpOption full;
    full.ImpdpDirObj = QStringLiteral("D");
    full.ImpdpLogDirObj = QStringLiteral("L");
    full.ImpdpInfoDirObj = QStringLiteral("INFO");
    full.IndexFile = QStringLiteral("IDX.SQL");
    full.Grants = full.Indexes = full.Rows = full.Constraints = false;
    full.Destroy = true;
    full.UserList = RemapLine(QStringLiteral("X"), QString());
    QTest::newRow("whole database: every line")
        << full << 0
        << QStringList{"DUMPFILE=\"D:EXPDPDAT.DMP\"", "LOGFILE=\"L:IMPDP.LOG\"", "EXCLUDE=GRANT", "EXCLUDE=INDEX",
                       "CONTENT=METADATA_ONLY", "EXCLUDE=CONSTRAINT", "SQLFILE=\"INFO:IDX.SQL\"",
                       "REUSE_DATAFILES=Y", "FULL=Y"};
}

void tst_DataPump::importFile()
{
    QFETCH(TImpdpOption, option);
    QFETCH(int, mode);
    QFETCH(QStringList, expected);
    const TDataPumpParameters p = ImpdpParameters(option, mode);
    QCOMPARE(p.refusedField, QString());
    QCOMPARE(p.lines, expected);
}

// A line break inside a value would begin a new parameter in the file, and a double quote would
// end the quoted value early, so both are refused. The refused column holds the label expected
// back, empty where the value is accepted.
void tst_DataPump::refusedValue_data()
{
    QTest::addColumn<bool>("import");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refused");

    const QString fileField = QStringLiteral("ファイル名");
    QTest::newRow("export file with a line break") << false << "file" << "A.DMP\nFULL=Y" << fileField;
    QTest::newRow("export file with a quote") << false << "file" << "A\".DMP" << fileField;
    QTest::newRow("export directory with CR") << false << "dir" << "D\rX" << QStringLiteral("ディレクトリオブジェクト");
    QTest::newRow("export log name with a quote") << false << "log" << "L\"X" << QStringLiteral("ログファイル名");
    QTest::newRow("export table with a quote") << false << "object" << "hr.\"x" << QStringLiteral("対象オブジェクト");
    // The table list is itself split into lines, so here the break separates two tables, a and b,
    // and does not belong to either value.
    QTest::newRow("import table with a line break") << true << "object" << "a\nb" << QString(); // two lines: allowed
    QTest::newRow("import index file with a quote") << true << "index" << "I\".SQL" << QStringLiteral("表/索引情報");
    QTest::newRow("import table with a quote") << true << "table" << "hr.\"x" << QStringLiteral("対象テーブル");
}

void tst_DataPump::refusedValue()
{
    QFETCH(bool, import);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, refused);
    TDataPumpParameters p;
    // One value is planted in otherwise valid options, so a refusal can come from that field
    // alone. For import, both "object" and "table" end in TableList; for export, "object" becomes
    // the single entry of the object list.
    if (!import) {
        TExpdpOption o;
        if (field == "file")
            o.ExpdpFile = value;
        else if (field == "dir")
            o.ExpdpDirObj = value;
        else if (field == "log")
            o.LogFile = value;
        p = ExpdpParameters(o, 2, field == "object" ? QStringList{value} : QStringList{"A"});
    } else {
        TImpdpOption o;
        o.UserList = RemapLine(QStringLiteral("A"), QString());
        o.TableList = QStringLiteral("T");
        if (field == "index")
            o.IndexFile = value;
        else
            o.TableList = value;
        p = ImpdpParameters(o, 2);
    }
    QCOMPARE(p.refusedField, refused);
    // Lines are empty exactly when a field is refused, so a caller never gets part of a parameter
    // list.
    QCOMPARE(p.lines.isEmpty(), !refused.isEmpty());
}

void tst_DataPump::connectText_data()
{
    QTest::addColumn<TDataPumpLogin>("login");
    QTest::addColumn<QString>("expected");
    QTest::newRow("user, password, database") << TDataPumpLogin{"scott", "ti ger", "orcl", "NORMAL", false}
                                              << "scott/ti ger@orcl";
    // The text <local> stands for no database and leaves out the @ part. The role is matched
    // without regard to case and NORMAL adds nothing.
    QTest::newRow("local database left out, SYSDBA") << TDataPumpLogin{"sys", "pw", "<local>", "sysdba", false}
                                                     << "sys/pw AS SYSDBA";
    // With the last flag set, the user and password are ignored and a bare slash takes their
    // place; the database and role still follow.
    QTest::newRow("operating-system logon, SYSOPER") << TDataPumpLogin{"x", "y", "db", "SYSOPER", true}
                                                     << "/@db AS SYSOPER";
}

void tst_DataPump::connectText()
{
    QFETCH(TDataPumpLogin, login);
    QFETCH(QString, expected);
    QCOMPARE(DataPumpConnectText(login), expected);
    QCOMPARE(UserIdLine(DataPumpConnectText(login)), QStringLiteral("USERID=") + expected);
    // A connect text with a line break would put FULL=Y on a line of its own in the parameter
    // file, so UserIdLine returns an empty string.
    QCOMPARE(UserIdLine(QStringLiteral("a/b\nFULL=Y")), QString());
}

void tst_DataPump::remapLines()
{
    const QString line = RemapLine(QStringLiteral("SCOTT"), QString());
    // The source is padded to 30 columns, here 5 letters and 25 spaces, before the arrow. An empty
    // target repeats the source.
    QCOMPARE(line, QStringLiteral("SCOTT") + QString(25, QLatin1Char(' ')) + QStringLiteral(" → SCOTT"));
    QCOMPARE(RemapSource(line), QStringLiteral("SCOTT"));
    QCOMPARE(RemapTarget(RemapLine(QStringLiteral("SCOTT"), QStringLiteral(" HR "))), QStringLiteral("HR"));
    // Forty letters overrun the 30-column padding, so the source has to be found by the arrow and
    // not by cutting at a fixed column.
    const QString longName(40, QLatin1Char('A'));
    QCOMPARE(RemapSource(RemapLine(longName, QStringLiteral("B"))), longName);
}

void tst_DataPump::listChoice()
{
    QCOMPARE(RemapLinesForUsers({"SCOTT", "HR"}),
             (QStringList{RemapLine("SCOTT", "SCOTT"), RemapLine("HR", "HR")}));
    QStringList users, tables;
    // hr.emp repeats HR.EMP in another case and is dropped. Tables lose their owner and keep the
    // order of first appearance, and each owner yields one remap line to itself.
    ChoiceForTables({"HR.EMP", "HR.DEPT", "hr.emp", "SCOTT.BONUS"}, &users, &tables);
    QCOMPARE(tables, (QStringList{"EMP", "DEPT", "BONUS"}));
    QCOMPARE(users, (QStringList{RemapLine("HR", "HR"), RemapLine("SCOTT", "SCOTT")}));
}

void tst_DataPump::scanner_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QStringList>("tables");

    // Decoys surround the wanted lines: a comment, an index, a repeated table and an indented
    // CREATE TABLE, none of which may add an entry. LONE has no owner, so it appears under its
    // bare name and puts an empty string first among the users.
    const QByteArray text = "-- CONNECT SYS\n"
                            "CREATE TABLE \"HR\".\"EMP\" (\"ID\" NUMBER);\n"
                            "CREATE INDEX \"HR\".\"EMP_I\" ON \"HR\".\"EMP\" (\"ID\");\n"
                            "CREATE TABLE \"SCOTT\".\"DEPT\" \n  (\"DEPTNO\" NUMBER);\n"
                            "CREATE TABLE \"HR\".\"EMP\" (\"ID\" NUMBER);\n"
                            "CREATE TABLE \"LONE\" (X);\n"
                            "  CREATE TABLE \"NOT\".\"ATSTART\" (X);\n";
    QTest::newRow("tables once, owners once, sorted")
        << text << QStringList{"", "HR", "SCOTT"} << QStringList{"HR.EMP", "LONE", "SCOTT.DEPT"};

    // The filler ends with a line feed at offset 32759, so the statement starts at 32760 and just
    // its first eight bytes, "CREATE T", lie before offset 32768. The scanner has to match a
    // marker split between two blocks.
    QByteArray atBoundary(32760, 'x');
    atBoundary[32759] = '\n';
    atBoundary += "CREATE TABLE \"Hr\".\"Wide Table\" (X);\n";
    QTest::newRow("marker across a 32 KiB boundary")
        << atBoundary << QStringList{"Hr"} << QStringList{"Hr.Wide Table"};

    const QByteArray last = "\nCREATE TABLE \"A\".\"日本\" ()";
    // size() counts UTF-8 bytes, so the input is 32768 bytes long even with the Japanese name. It
    // ends without a line feed, and the last statement must still be found.
    const QByteArray exact = QByteArray(32768 - last.size(), '-') + last;
    QTest::newRow("exactly 32768 bytes, last line unterminated")
        << exact << QStringList{"A"} << QStringList{"A.日本"};
}

void tst_DataPump::scanner()
{
    QFETCH(QByteArray, sql);
    QFETCH(QStringList, users);
    QFETCH(QStringList, tables);
    QBuffer buffer(&sql);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const TDumpContents c = ScanDumpSql(buffer);
    QCOMPARE(c.users, users);
    QCOMPARE(c.tables, tables);
}

// Escape ends the reading between blocks of lines; what was found stays,
// sorted.
void tst_DataPump::scannerStopsWhenAsked()
{
    QByteArray sql;
    // Names run downwards from U4999 to U0, so the order read is the reverse of the order
    // expected, and the lowest name found tells how far the reading went.
    for (int i = 0; i < 5000; ++i)
        sql += QStringLiteral("CREATE TABLE \"U%1\".\"T\" (X);\n").arg(4999 - i).toUtf8();
    QBuffer buffer(&sql);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    int asked = 0;
    // The callback answers true the first time it is asked, and the count of 1 shows that it is
    // not asked again. U4000 as the first name means 1000 lines were read, U4999 down to U4000.
    const TDumpContents c = ScanDumpSql(buffer, [&] { return ++asked == 1; });
    QCOMPARE(asked, 1);
    QVERIFY(!c.tables.isEmpty());
    QVERIFY(c.tables.size() < 5000);
    QCOMPARE(c.tables.first(), QStringLiteral("U4000.T"));
    QVERIFY(std::is_sorted(c.users.begin(), c.users.end(),
                           [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; }));
}

void tst_DataPump::namesAndFolders()
{
    QCOMPARE(SqlFileName(QStringLiteral("EXPDPDAT.DMP")), QStringLiteral("EXPDPDAT.SQL"));
    // The name is cut at its first dot, not its last, so A.B.DMP becomes A.SQL; without a dot just
    // the extension remains.
    QCOMPARE(SqlFileName(QStringLiteral("A.B.DMP")), QStringLiteral("A.SQL"));
    QCOMPARE(SqlFileName(QStringLiteral("NODOT")), QStringLiteral(".SQL"));
    // A slash is added unless the folder already ends in a slash or a backslash.
    QCOMPARE(DirectoryFolder(QStringLiteral("/u01/dp")), QStringLiteral("/u01/dp/"));
    QCOMPARE(DirectoryFolder(QStringLiteral("/u01/dp/")), QStringLiteral("/u01/dp/"));
    QCOMPARE(DirectoryFolder(QStringLiteral("C:\\dp\\")), QStringLiteral("C:\\dp\\"));
}

void tst_DataPump::stubRun_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::newRow("exit 0") << 0;
    QTest::newRow("exit 1") << 1;
}

// A stub standing for the data pump program records its arguments, its
// NLS_LANG, the mode and text of its parameter file, and exits as told.
void tst_DataPump::stubRun()
{
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const QString stub = dir.filePath(QStringLiteral("expdp"));
    {
        // The block closes the stub before it is run: its text must be on disk, and Linux refuses
        // to execute a file that is still open for writing.
        QFile f(stub);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\n"
                               "out=%1\n"
                               "printf '%s\\n' \"$@\" > \"$out/args\"\n"
                               "printf '%s' \"$NLS_LANG\" > \"$out/nls\"\n"
                               "file=${1#PARFILE=}\n"
                               "stat -c %a \"$file\" > \"$out/mode\"\n"
                               "cat \"$file\" > \"$out/par\"\n"
                               "echo started\n"
                               "exit %2\n")
                    .arg(dir.path())
                    .arg(exitCode)
                    .toUtf8());
    }
    QVERIFY(QFile::setPermissions(stub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // A program that is not in the folder gives an empty path, while a full path to an existing
    // file comes back unchanged.
    QCOMPARE(FindDataPumpProgram(QString(), dir.path(), QStringLiteral("nothere")), QString());
    QCOMPARE(FindDataPumpProgram(stub, QString(), QStringLiteral("expdp")), stub);

    const QByteArray nlsBefore = qgetenv("NLS_LANG");
    const QString password = QStringLiteral("s3cret pw");
    const QString userId = UserIdLine(DataPumpConnectText({"scott", password, "orcl", {}, false}));
    const QString temp = dir.filePath(QStringLiteral("temp"));
    const QString dump = QStringLiteral("DUMPFILE=\"X.DMP\"");
    QString path;
    {
        // The parameter file lives as long as this object. Its path is copied out because the
        // check after the block, that the file is gone, needs it once the object has been
        // destroyed.
        TDataPumpParameterFile file;
        QString error;
        QVERIFY2(file.Write(temp, QStringLiteral("EXPDP.PRM"), {userId, dump}, &error), qPrintable(error));
        path = file.Path();
        struct stat folder {};
        QCOMPARE(::stat(QFile::encodeName(temp).constData(), &folder), 0);
        // The folder did not exist before Write, which must create it open to its owner alone.
        QCOMPARE(folder.st_mode & 0777, 0700u);
        QStringList output;
        const TkxConsoleResult r =
            kxtest::runToEnd(stub, file.Arguments(), DataPumpEnvironment(QStringLiteral(" JAPANESE_JAPAN.AL32UTF8 ")),
                              [&](const QString &line, TkxConsoleChannel) { output << line; });
        QVERIFY(r.started);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.succeeded(), exitCode == 0);
        QCOMPARE(output, QStringList{"started"});
    }
    QVERIFY(!QFile::exists(path));

    auto read = [&](const char *name) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        // A missing record reads as a marker text, so it cannot pass for an empty one.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    };
    QCOMPARE(read("args"), QStringLiteral("PARFILE=") + path + QLatin1Char('\n'));
    // Command lines can be seen by other users of the machine, so the password may appear in the
    // parameter file but not among the arguments.
    QVERIFY(!read("args").contains(password));
    QCOMPARE(read("mode"), QStringLiteral("600\n"));
    QCOMPARE(read("par"), userId + QLatin1Char('\n') + dump + QLatin1Char('\n'));
    QCOMPARE(read("nls"), QStringLiteral("JAPANESE_JAPAN.AL32UTF8"));
    QCOMPARE(qgetenv("NLS_LANG"), nlsBefore);
}

// The parameter files' folder: the session's runtime folder when it is set,
// else one of our own in the temporary folder; always 0700, and never a link
// someone else laid in its place.
void tst_DataPump::privateRuntimeFolder_data()
{
    QTest::addColumn<bool>("runtime");
    QTest::addColumn<bool>("link");
    QTest::newRow("runtime folder") << true << false;
    QTest::newRow("temporary folder") << false << false;
    QTest::newRow("a link in its place") << true << true;
}

void tst_DataPump::privateRuntimeFolder()
{
    QFETCH(bool, runtime);
    QFETCH(bool, link);
    QTemporaryDir dir;
    const kxtest::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime ? QFile::encodeName(dir.path()) : QByteArray());
    // The fallback name carries the effective user id, for instance kestrix-1000, because the
    // temporary folder is shared between users.
    const QString expected = runtime ? dir.filePath(QStringLiteral("kestrix"))
                                     : QDir(QDir::tempPath()).filePath(QStringLiteral("kestrix-%1").arg(::geteuid()));
    if (link) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("elsewhere")));
        // The link points to a real directory, so simply opening the path would work; the refusal
        // has to come from noticing the link itself.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), expected));
    }
    QString error;
    const QString folder = PrivateRuntimeFolder(&error);
    if (link) {
        QCOMPARE(folder, QString());
        QVERIFY(error.contains(expected));
        return;
    }
    QCOMPARE(folder, expected);
    struct stat st {};
    // lstat does not follow links, so S_ISDIR holds just for a real directory at this path.
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_mode & 0777, 0700u);
}

// A program killed during a run leaves its parameter file: the next writer
// (and the program's start) removes the files of programs that are gone,
// also when their id now names another process, never those of a program
// still running, nor other files.
void tst_DataPump::parameterFilesOfDeadRunsGo()
{
    QTemporaryDir dir;
    // A process that has ended and been reaped: its id names none.
    QProcess shell;
    // The shell prints its own process id, and waitForFinished returns once it has ended, so the
    // id can be used as that of a dead writer.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    QVERIFY(shell.waitForFinished(60000));
    const QString dead = QStringLiteral("kx-%1-1-EXPDP.PRM").arg(shell.readAllStandardOutput().trimmed().toLongLong());
    const qint64 pid = QCoreApplication::applicationPid();
    const qint64 started = ProcessStartTime(pid);
    QVERIFY(started > 0);
    // This name carries a process id without a start time, so a running process with that id is
    // enough to keep the file.
    const QString living = QStringLiteral("kx-%1-9-IMPDP.PRM").arg(pid);
    const QString livingSince = QStringLiteral("kx-%1.%2-8-IMPDP.PRM").arg(pid).arg(started);
    // Its id is this test's, given to it after the writer had gone.
    const QString idReused = QStringLiteral("kx-%1.%2-7-IMPDP.PRM").arg(pid).arg(started - 1);
    const QString other = QStringLiteral("notes.PRM");
    for (const QString &name : {dead, living, livingSince, idReused, other}) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("USERID=scott/tiger@orcl\n");
    }
    RemoveDeadParameterFiles(dir.path());
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.sort();
    QStringList kept{living, livingSince, other};
    kept.sort();
    QCOMPARE(left, kept);

    // The dead file is laid down again to show that Write clears the folder by itself, without a
    // call to RemoveDeadParameterFiles.
    QFile again(dir.filePath(dead));
    QVERIFY(again.open(QIODevice::WriteOnly));
    again.close();
    TDataPumpParameterFile file;
    QString error;
    QVERIFY2(file.Write(dir.path(), QStringLiteral("EXPDP.PRM"), {QStringLiteral("USERID=a/b")}, &error),
             qPrintable(error));
    QVERIFY(!QFile::exists(dir.filePath(dead)));
    QVERIFY(QFile::exists(dir.filePath(living)));
    QVERIFY(QFileInfo(file.Path()).fileName().endsWith(QLatin1String("-EXPDP.PRM")));
    QCOMPARE(QFileInfo(file.Path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

// Supplies main. The moc include after it is needed because a class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_MAIN(tst_DataPump)
#include "tst_datapump.moc"
