// The backup and restore windows on the test cluster: the backup's lists and
// preselection, one window per connection, the input checks, a run that
// backs up the chosen schemas with the password from the password file,
// failing runs that leave the archive that was there, a run stopped from the
// window (or by its connection closing) while other windows take typing, a
// program that cannot be started;
// a restore of two schemas in two runs, and a failing restore.
#include "support/logonwindow.h"
#include "support/editorfocus.h"
#include "support/kxtestsupport.h"

#include "support/savedoptions.h"
#include "support/windowfixture.h"
#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "support/consolerun.h"
#include "support/windowwait.h"
#include "core/kxdialogpresenter.h"
#include "core/tooloptions.h"
#include "datamove/datamovewindows.h"
#include "datamove/dumparguments.h"
#include "datamove/fexp.h"
#include "datamove/fimp.h"
#include "datamove/floader.h"
#include "browser/definitionwindowtest.h"
#include "controls/frmddlexec.h"
#include "controls/kxcodeassist.h"
#include "controls/kxmemo.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "platform/db/kxconnection.h"
#include "editor/editorutils.h"
#include "platform/rtl/kxexception.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTreeWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>
#include <libpq-fe.h>

namespace {

// The objects the window still offers, as its list shows them.
QList<TDumpObject> offered(TfrmExp *w)
{
    const auto *list = w->findChild<QTreeWidget *>(QStringLiteral("lstAll"));
    QList<TDumpObject> objects;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        objects.append({list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(1)});
    return objects;
}

} // namespace

class tst_DumpWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void listsAndPreselection();
    void inputChecks_data();
    void inputChecks();
    void runBacksUpTheChosenSchemas();
    void directoryFormatGoesInPlaceAtTheEnd();
    void archiveKeepsTheUsualPermissions_data();
    void archiveKeepsTheUsualPermissions();
    void logFileNotWrittenIsNamed();
    void folderTakingNoFileIsTold_data();
    void folderTakingNoFileIsTold();
    void failedRunKeepsTheOldArchive_data();
    void failedRunKeepsTheOldArchive();
    void stopEndsTheRun_data();
    void stopEndsTheRun();
    void programThatCannotStart();
    void sectionChoice_data();
    void sectionChoice();
    void storedSectionChoiceOpensWithItsRule_data();
    void storedSectionChoiceOpensWithItsRule();
    void restoreRunsOncePerSchema();
    void failingRestoreRunsOnAndNamesTheFailures();
    void stoppedRestoreSaysSo();
    void loaderUnloadsAndLoadsBack();
    void loaderShowsEachPagesStoredOptions();
    void loaderColumnsAreThoseOfTheLastTableNamed();
    void loaderLeavesGeneratedColumnsOut();
    void loaderRefusedWithoutTheRight();
    void loaderGoneWhileTheRefusalShows();
    void loaderQueryEditorAssists();

private:
    TfrmExp *open(int mode, const QString &schemas, const QString &tables = QString())
    {
        TToolWindowArgs args;
        args.Mode = mode;
        args.SchemaText = schemas;
        args.NameText = tables;
        return kxtest::waitLoaded(qobject_cast<TfrmExp *>(OpenToolWindow(m_fx->form, TToolWindow::Export, args)));
    }
    template <class T>
    static T *child(QWidget *w, const char *name)
    {
        return w->findChild<T *>(QLatin1String(name));
    }
    static void execute(QWidget *w) { child<QAction>(w, "btnExec")->trigger(); }
    // Execute, then the end of the run it started (none when an input check refused).
    static bool executeToEnd(TkxClientForm *w)
    {
        execute(w);
        return kxtest::waitWhile(w, &TkxClientForm::Running, 120000);
    }
    // The files of the test folder but the log, the archive's own name first when it is there.
    QStringList folderFiles() const
    {
        QStringList files = QDir(m_dir->path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        files.removeAll(QFileInfo(ExpOption.LogFile).fileName());
        return files;
    }
    // A session of its own holding the dumped table, so that pg_dump waits
    // at the server until the test lets it go (or ends it); null on failure.
    static std::unique_ptr<PGconn, decltype(&PQfinish)> lockTheTable()
    {
        std::unique_ptr<PGconn, decltype(&PQfinish)> c(
            PQconnectdb(kxtest::dbParams().superConnInfo().toUtf8().constData()), &PQfinish);
        if (PQstatus(c.get()) != CONNECTION_OK)
            return {nullptr, &PQfinish};
        PQclear(PQexec(c.get(), "BEGIN; LOCK TABLE \"Bk Mixed\".\"T 1\" IN ACCESS EXCLUSIVE MODE"));
        return c;
    }
    void writeOldArchive()
    {
        QFile old(ExpOption.ExpFile);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the last good archive");
    }
    static QByteArray fileText(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Whether pg_dump waits for a lock on the server.
    // The pg_dump sessions waiting for this test's table: other tests run
    // pg_dump on the same cluster at the same time.
    static constexpr const char *kDumpsAtTheLock =
        "SELECT DISTINCT a.pid FROM pg_stat_activity a JOIN pg_locks l ON l.pid = a.pid"
        " WHERE a.application_name = 'pg_dump' AND NOT l.granted"
        " AND l.relation = to_regclass('\"Bk Mixed\".\"T 1\"')";
    static bool dumpWaitsAtLock()
    {
        return kxtest::superScalar(QStringLiteral("SELECT count(*) FROM (%1) w").arg(kDumpsAtTheLock))
               == QLatin1String("1");
    }
    TfrmImp *openRestore()
    {
        return kxtest::waitLoaded(qobject_cast<TfrmImp *>(OpenToolWindow(m_fx->form, TToolWindow::Import, {})));
    }
    static void addName(TfrmImp *w, const QString &schema)
    {
        child<QComboBox>(w, "cmbSchema")->setCurrentText(schema);
        w->btnAddSchemaClick();
    }
    // A custom-format archive of the two test schemas.
    QString archive()
    {
        const QString path = m_dir->filePath(QStringLiteral("two schemas.dmp"));
        TExpOption o;
        o.Format = 1;
        o.ExpFile = path;
        const kxtest::DbParams p = kxtest::dbParams();
        const TkxConsoleResult r = kxtest::runToEnd(
            kxdatamove::FindClientProgram(QStringLiteral("pg_dump")),
            kxdatamove::DumpArguments(o, 1, {{"Bk Mixed", ""}, {"bk we\"ird", ""}},
                                      {p.host, QString::number(p.port), p.superUser, p.database}, 150000),
            {}, {});
        return r.succeeded() ? path : QString();
    }

    // What the window said after the user confirmed the start.
    QStringList afterStart() const
    {
        const QStringList all = m_fx->messages();
        if (all.value(0) != QStringLiteral("バックアップを開始します。よろしいですか？"))
            return all;
        return all.mid(1);
    }

    // The log file of an earlier run, which a run replaces.
    static constexpr const char *EarlierLog = "log of an earlier run";
    static void writeEarlierLog(const QString &path)
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(EarlierLog);
    }

    std::unique_ptr<kxtest::WindowFixture<>> m_fx;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_DumpWindows::initTestCase()
{
    EditorInitialize();
    RegisterDatamoveWindows();
    KX_REQUIRE_DB();
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"Bk Mixed\", \"bk we\"\"ird\", bk_other CASCADE;"
        "CREATE SCHEMA \"Bk Mixed\"; CREATE SCHEMA \"bk we\"\"ird\"; CREATE SCHEMA bk_other;"
        "CREATE TABLE \"Bk Mixed\".\"T 1\" AS SELECT g AS id FROM generate_series(1, 3) g;"
        "CREATE TABLE \"bk we\"\"ird\".t2 AS SELECT g AS id FROM generate_series(1, 2) g;"
        "CREATE TABLE bk_other.t3 (id int);"
        "CREATE MATERIALIZED VIEW bk_other.\"M v\" AS SELECT 1 AS one;"));
}

void tst_DumpWindows::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS \"Bk Mixed\", \"bk we\"\"ird\", bk_other CASCADE"));
}

void tst_DumpWindows::init()
{
    KX_REQUIRE_DB();
    if (kxdatamove::FindClientProgram(QStringLiteral("pg_dump")).isEmpty())
        QSKIP("no pg_dump on this machine");
    m_fx = std::make_unique<kxtest::WindowFixture<>>();
    m_dir = std::make_unique<QTemporaryDir>();
    ExpOption = TExpOption();
    ExpOption.ExpFile = m_dir->filePath(QStringLiteral("bkupdat.dmp"));
    ExpOption.LogFile = m_dir->filePath(QStringLiteral("psql_bkup.log"));
    const kxtest::DbParams p = kxtest::dbParams();
    m_fx->superLogon();
    QVERIFY(m_fx->form);
    // The client finds the password in the password file of the user's home.
    QDir().mkpath(QDir::homePath());
    QFile pass(QDir::homePath() + QStringLiteral("/.pgpass"));
    QVERIFY(pass.open(QIODevice::WriteOnly));
    pass.write(QStringLiteral("*:*:*:%1:%2\n").arg(p.superUser, p.superPassword).toUtf8());
    pass.close();
    pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void tst_DumpWindows::cleanup()
{
    m_fx.reset();
    m_dir.reset();
}

// The objects the window is opened for stay chosen where they exist; the
// other objects are offered, materialized views among the tables; a second
// window for the connection is refused after the first came to the front.
void tst_DumpWindows::listsAndPreselection()
{
    TfrmExp *w = open(1, QStringLiteral("Bk Mixed\r\nno such schema\r\n"));
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("バックアップ - ") + m_fx->form->IdentityText());
    QCOMPARE(w->SelectedObjects(), (QList<TDumpObject>{{"Bk Mixed", ""}}));
    QVERIFY(offered(w).contains(TDumpObject{"bk we\"ird", ""}));
    QVERIFY(!offered(w).contains(TDumpObject{"Bk Mixed", ""}));
    QVERIFY_THROWS_EXCEPTION(EAbort, OpenToolWindow(m_fx->form, TToolWindow::Export, {}));
    w->FrameWidget()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!m_fx->form.isNull() && m_fx->main.mdi->subWindowList().size() == 1, 30000);

    w = open(2, QStringLiteral("Bk Mixed\r\nbk_other\r\n"), QStringLiteral("T 1\r\nnone\r\n"));
    QVERIFY(w);
    QCOMPARE(w->SelectedObjects(), (QList<TDumpObject>{{"Bk Mixed", "T 1"}}));
    QVERIFY(offered(w).contains(TDumpObject{"bk_other", "M v"}));
    QVERIFY(offered(w).contains(TDumpObject{"bk we\"ird", "t2"}));
    w->findChild<QToolButton *>(QStringLiteral("btnInsAll"))->click();
    QVERIFY(offered(w).isEmpty());
    QCOMPARE(w->SelectedObjects().first(), (TDumpObject{"Bk Mixed", "T 1"}));
}

void tst_DumpWindows::inputChecks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("path"); // relative to the test folder; "-" an empty field
    QTest::addColumn<QString>("message");
    QTest::newRow("no file") << 0 << "rdoFormatCustom" << "-" << "出力ファイル名を入力して下さい。";
    QTest::newRow("folder missing") << 0 << "rdoFormatCustom" << "none/x.dmp" << "指定したフォルダは存在していません。";
    QTest::newRow("directory: no folder") << 0 << "rdoFormatDirectory" << "-" << "出力フォルダ名を入力して下さい。";
    QTest::newRow("directory: a point") << 0 << "rdoFormatDirectory" << "out.d/" << "directoryはフォルダ名を入力して下さい。";
    QTest::newRow("directory: exists") << 0 << "rdoFormatDirectory" << "exists/" << "指定したフォルダは既に存在しています。";
    QTest::newRow("schemas: none chosen") << 1 << "rdoFormatCustom" << "x.dmp" << "対象オブジェクトを選択して下さい。";
}

void tst_DumpWindows::inputChecks()
{
    QFETCH(int, mode);
    QFETCH(QString, format);
    QFETCH(QString, path);
    QFETCH(QString, message);
    QDir(m_dir->path()).mkdir(QStringLiteral("exists"));
    TfrmExp *w = open(mode, QString());
    QVERIFY(w);
    child<QRadioButton>(w, format.toLatin1().constData())->click();
    child<QLineEdit>(w, "txtExpFile")->setText(path == QLatin1String("-") ? QString() : m_dir->filePath(path));
    const TExpOption before = ExpOption;
    execute(w);
    QCOMPARE(m_fx->messages(), QStringList{message});
    QCOMPARE(ExpOption, before);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("x.dmp"))));
}

// Custom format of two chosen schemas: the archive holds exactly those, the
// log shows the command line first and replaces an earlier run's log file.
void tst_DumpWindows::runBacksUpTheChosenSchemas()
{
    writeEarlierLog(ExpOption.LogFile);
    TfrmExp *w = open(1, QStringLiteral("Bk Mixed\r\nbk we\"ird\r\n"));
    QVERIFY(w);
    child<QRadioButton>(w, "rdoFormatCustom")->click();
    m_fx->presenter.answer(IDYES);
    const QByteArray password = qgetenv("PGPASSWORD");
    qunsetenv("PGPASSWORD");
    QVERIFY(executeToEnd(w));
    qputenv("PGPASSWORD", password);
    QCOMPARE(afterStart(), QStringList{QStringLiteral("バックアップを完了しました。")});
    QCOMPARE(ExpOption.Format, 1);
    QStringList listing;
    const TkxConsoleResult listed =
        kxtest::runToEnd(kxdatamove::FindClientProgram(QStringLiteral("pg_restore")),
                          {QStringLiteral("-l"), ExpOption.ExpFile}, {},
                          [&](const QString &line, TkxConsoleChannel) { listing << line; });
    QVERIFY(listed.succeeded());
    QStringList tables;
    for (const QString &line : listing)
        if (line.contains(QLatin1String(" TABLE DATA ")))
            tables << line.section(QLatin1String(" TABLE DATA "), 1);
    tables.sort();
    QCOMPARE(tables, (QStringList{"Bk Mixed T 1 " + kxtest::dbParams().superUser,
                                  "bk we\"ird t2 " + kxtest::dbParams().superUser}));
    QFile log(ExpOption.LogFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QVERIFY(text.startsWith(kxdatamove::FindClientProgram(QStringLiteral("pg_dump")) + QStringLiteral(" -h ")));
    QVERIFY(!text.contains(kxtest::dbParams().superPassword));
    QVERIFY(text.contains(QLatin1String("-n \"\\\"Bk Mixed\\\"\"")));
    QVERIFY(!text.contains(QLatin1String(EarlierLog)));
    QCOMPARE(w->LogLines().value(0), text.section(QLatin1Char('\n'), 0, 0).trimmed());
}

// The directory format fills a work folder beside the target, renamed to
// the target's name after the run.
void tst_DumpWindows::directoryFormatGoesInPlaceAtTheEnd()
{
    TfrmExp *w = open(1, QStringLiteral("Bk Mixed\r\n"));
    QVERIFY(w);
    child<QRadioButton>(w, "rdoFormatDirectory")->click();
    const QString folder = m_dir->filePath(QStringLiteral("out dir"));
    child<QLineEdit>(w, "txtExpFile")->setText(folder);
    m_fx->presenter.answer(IDYES);
    QVERIFY(executeToEnd(w));
    QCOMPARE(afterStart(), QStringList{QStringLiteral("バックアップを完了しました。")});
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/toc.dat")));
    QCOMPARE(folderFiles(), QStringList{QStringLiteral("out dir")});
}

// The archive a run puts in place may be read as the one it replaces
// could: it takes over the old archive's permissions, and a new archive
// gets those of any new file (not the private ones of the work file).
void tst_DumpWindows::archiveKeepsTheUsualPermissions_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::newRow("new archive") << false;
    QTest::newRow("replacing an archive") << true;
}

void tst_DumpWindows::archiveKeepsTheUsualPermissions()
{
    QFETCH(bool, replacing);
    QFile::Permissions expected;
    if (replacing) {
        writeOldArchive();
        expected = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
                   | QFileDevice::ReadGroup;
        QVERIFY(QFile::setPermissions(ExpOption.ExpFile, expected));
    } else {
        QFile plain(m_dir->filePath(QStringLiteral("any new file")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        expected = plain.permissions();
        plain.remove();
    }
    TfrmExp *w = open(1, QStringLiteral("Bk Mixed\r\n"));
    QVERIFY(w);
    child<QRadioButton>(w, "rdoFormatCustom")->click();
    m_fx->presenter.answer(IDYES);
    m_fx->presenter.answer(IDYES); // overwrite
    QVERIFY(executeToEnd(w));
    QCOMPARE(m_fx->messages().last(), QStringLiteral("バックアップを完了しました。"));
    QVERIFY(fileText(ExpOption.ExpFile).startsWith("PGDMP"));
    QCOMPARE(QFile::permissions(ExpOption.ExpFile), expected);
}

// A log file that cannot be written (its folder is missing) is named in the
// message that replaces the completion message; the archive is in place.
void tst_DumpWindows::logFileNotWrittenIsNamed()
{
    ExpOption.LogFile = m_dir->filePath(QStringLiteral("no folder/psql_bkup.log"));
    TfrmExp *w = open(1, QStringLiteral("Bk Mixed\r\n"));
    QVERIFY(w);
    child<QRadioButton>(w, "rdoFormatCustom")->click();
    m_fx->presenter.answer(IDYES);
    QVERIFY(executeToEnd(w));
    const QStringList said = afterStart();
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith(QStringLiteral("ログ出力ファイル %1 に書き込めません。\n").arg(ExpOption.LogFile)),
             qPrintable(said.first()));
    QVERIFY(fileText(ExpOption.ExpFile).startsWith("PGDMP"));
}

// A folder that exists but takes no new file (here /proc): the run does not
// start, and the window says so in its own words with the reason after.
void tst_DumpWindows::folderTakingNoFileIsTold_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("path");
    QTest::newRow("file") << "rdoFormatCustom" << "/proc/kx bkup.dmp";
    QTest::newRow("directory") << "rdoFormatDirectory" << "/proc/kx bkup";
}

void tst_DumpWindows::folderTakingNoFileIsTold()
{
    QFETCH(QString, format);
    QFETCH(QString, path);
    if (!QFileInfo(QStringLiteral("/proc")).isDir())
        QSKIP("no /proc on this machine");
    TfrmExp *w = open(1, QStringLiteral("Bk Mixed\r\n"));
    QVERIFY(w);
    child<QRadioButton>(w, format.toLatin1().constData())->click();
    child<QLineEdit>(w, "txtExpFile")->setText(path);
    m_fx->presenter.answer(IDYES);
    execute(w);
    QVERIFY(!w->Running());
    const QStringList said = afterStart();
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith(QStringLiteral("/proc にファイルを作成できません。\n")), qPrintable(said.first()));
    QVERIFY(said.first().size() > QStringLiteral("/proc にファイルを作成できません。\n").size());
}

// A run that fails after the client opened its output (a logon refused, a
// session ended by the server while the dump waits for a lock) leaves the
// archive that was there as it was and no other file; the message gives the
// exit code and the client's own reason, with the names chosen.
void tst_DumpWindows::failedRunKeepsTheOldArchive_data()
{
    QTest::addColumn<bool>("terminated");
    QTest::newRow("logon refused") << false;
    QTest::newRow("session terminated") << true;
}

void tst_DumpWindows::failedRunKeepsTheOldArchive()
{
    QFETCH(bool, terminated);
    writeOldArchive();
    const std::unique_ptr<PGconn, decltype(&PQfinish)> locker = lockTheTable();
    QVERIFY(locker);
    TfrmExp *w = open(1, QStringLiteral("Bk Mixed\r\n"));
    QVERIFY(w);
    child<QRadioButton>(w, "rdoFormatCustom")->click();
    if (!terminated) {
        child<QRadioButton>(w, "rdoUserSpecified")->click();
        child<QLineEdit>(w, "txtUserID")->setText(QStringLiteral("kx no such role"));
    }
    m_fx->presenter.answer(IDYES);
    m_fx->presenter.answer(IDYES); // overwrite
    auto terminator = kxtest::whenTrue([&] { return terminated && dumpWaitsAtLock(); }, [] {
        kxtest::execAsSuper(QStringLiteral("SELECT pg_terminate_backend(pid) FROM (%1) w").arg(kDumpsAtTheLock));
    });
    QVERIFY(executeToEnd(w));
    QCOMPARE(m_fx->messages().value(1), QStringLiteral("指定したファイルは既に存在しています。上書きしますか？"));
    const QStringList said = m_fx->messages().value(2).split(QLatin1Char('\n'));
    QCOMPARE(said.first(), QStringLiteral("バックアップに失敗しました。(終了コード 1)"));
    QCOMPARE(said.last(), QStringLiteral("Bk Mixed"));
    QVERIFY2(said.size() >= 3 && said[1].startsWith(QLatin1String("pg_dump: ")), qPrintable(said.join('|')));
    QVERIFY(w->LogLines().contains(said[1]));
    if (!terminated)
        QVERIFY(said.join(QLatin1Char(' ')).contains(QLatin1String("kx no such role")));
    QCOMPARE(fileText(ExpOption.ExpFile), QByteArray("the last good archive"));
    QCOMPARE(folderFiles(), QStringList{QFileInfo(ExpOption.ExpFile).fileName()});
    QVERIFY(QFileInfo::exists(ExpOption.LogFile));
}

// A run waiting for a lock leaves another window's typing free, and its work
// file private; it is stopped by the window's stop command, by Escape (and
// says so), or by closing the window (which asks first: No keeps the run and
// the window); the archive that was there stays and the run leaves no file
// of its own.
void tst_DumpWindows::stopEndsTheRun_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("stop command") << "stop";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("window closed") << "close";
    QTest::newRow("connection closed") << "logoff";
}

void tst_DumpWindows::stopEndsTheRun()
{
    QFETCH(QString, how);
    writeOldArchive();
    const std::unique_ptr<PGconn, decltype(&PQfinish)> locker = lockTheTable();
    QVERIFY(locker);
    QPointer<TfrmExp> w = open(1, QStringLiteral("Bk Mixed\r\n"));
    QVERIFY(w);
    QLineEdit elsewhere;
    elsewhere.show();
    m_fx->presenter.answer(IDYES);
    m_fx->presenter.answer(IDYES); // overwrite
    execute(w);
    QVERIFY(w->Running());
    QCOMPARE(child<QAction>(w, "btnExec")->text(), QStringLiteral("中止"));
    QTRY_VERIFY_WITH_TIMEOUT(dumpWaitsAtLock(), 60000);
    const QStringList working = folderFiles();
    QCOMPARE(working.size(), 2);
    for (const QString &name : working)
        if (name != QFileInfo(ExpOption.ExpFile).fileName())
            QCOMPARE(QFile::permissions(m_dir->filePath(name))
                         & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
                     QFileDevice::Permissions());
    QTest::keyClicks(&elsewhere, QStringLiteral("typed"));
    QCOMPARE(elsewhere.text(), QStringLiteral("typed"));
    QVERIFY(w->Running());
    const int shown = m_fx->messages().size();
    if (how == QLatin1String("stop")) {
        execute(w);
    } else if (how == QLatin1String("escape")) {
        QTest::keyClick(w, Qt::Key_Escape);
    } else if (how == QLatin1String("logoff")) {
        // Nothing is left to keep: the window goes without a question.
        m_fx->form->close();
    } else {
        m_fx->presenter.answer(IDNO);
        QVERIFY(!w->FrameWidget()->close());
        QCOMPARE(m_fx->messages().value(shown), QStringLiteral("実行中の処理を中止して閉じますか？"));
        QVERIFY(w->Running());
        m_fx->presenter.answer(IDYES);
        w->FrameWidget()->close();
    }
    if (how == QLatin1String("logoff")) {
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 60000);
        QCOMPARE(m_fx->messages().size(), shown);
    } else if (how == QLatin1String("close")) {
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 60000);
        QCOMPARE(m_fx->messages().size(), shown + 2); // the questions only
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 60000);
        QCOMPARE(m_fx->messages().size(), shown + 1);
        QCOMPARE(m_fx->messages().last(), QStringLiteral("バックアップを中止しました。"));
        QCOMPARE(child<QAction>(w, "btnExec")->text(), QStringLiteral("実行(&E)"));
    }
    QCOMPARE(fileText(ExpOption.ExpFile), QByteArray("the last good archive"));
    QCOMPARE(folderFiles(), QStringList{QFileInfo(ExpOption.ExpFile).fileName()});
}

void tst_DumpWindows::programThatCannotStart()
{
    const QString notAProgram = m_dir->filePath(QStringLiteral("not a program"));
    QFile file(notAProgram);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    ExpOption.ExpPgm = notAProgram;
    ExpOption.LogFile.clear();
    TfrmExp *w = open(0, QString());
    QVERIFY(w);
    child<QLineEdit>(w, "txtExpPgm")->setText(notAProgram);
    m_fx->presenter.answer(IDYES);
    QVERIFY(executeToEnd(w));
    QCOMPARE(afterStart(), QStringList{notAProgram + QStringLiteral(" の実行に失敗しました。")});
}

// Two schemas restored from one archive: two runs, the second after the
// separator line, and the rows back; a second window is refused.
// Data only, schema only and the three sections shut each other, in both
// windows; the trigger box goes with data only; the backup offers data only
// and schema only for the plain format alone.
void tst_DumpWindows::sectionChoice_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QString>("format"); // a format button clicked first, or none
    QTest::addColumn<QStringList>("clicks");
    // Enabled after the clicks: data, schema, trigger, pre, section, post
    // ('-': not asked).
    QTest::addColumn<QString>("enabled");
    const QString none;
    QTest::newRow("backup: data only") << false << none << QStringList{"chkData"} << "101000";
    QTest::newRow("backup: data only and back") << false << none << QStringList{"chkData", "chkData"} << "110111";
    QTest::newRow("backup: schema only") << false << none << QStringList{"chkSchema"} << "01-000";
    QTest::newRow("backup: a section and back") << false << none << QStringList{"chkPreData", "chkPreData"} << "11-111";
    QTest::newRow("backup: a section") << false << none << QStringList{"chkSecData"} << "00-111";
    QTest::newRow("backup, custom format: a section and back")
        << false << "rdoFormatCustom" << QStringList{"chkPostData", "chkPostData"} << "000111";
    QTest::newRow("restore: data only") << true << none << QStringList{"chkData"} << "101000";
    QTest::newRow("restore: schema only and back") << true << none << QStringList{"chkSchema", "chkSchema"} << "11-111";
    QTest::newRow("restore: a section") << true << none << QStringList{"chkSecData"} << "00-111";
    QTest::newRow("restore: a section and back") << true << none << QStringList{"chkSecData", "chkSecData"} << "11-111";
}

void tst_DumpWindows::sectionChoice()
{
    QFETCH(bool, restore);
    QFETCH(QString, format);
    QFETCH(QStringList, clicks);
    QFETCH(QString, enabled);
    ImpOption = TImpOption();
    TkxClientForm *w = restore ? static_cast<TkxClientForm *>(openRestore()) : open(0, QString());
    QVERIFY(w);
    if (!format.isEmpty())
        child<QRadioButton>(w, format.toLatin1().constData())->click();
    for (const QString &box : clicks) {
        QCheckBox *check = child<QCheckBox>(w, box.toLatin1().constData());
        QVERIFY2(check->isEnabled(), qPrintable(box));
        check->click();
    }
    const char *const boxes[] = {"chkData", "chkSchema", "chkTrigger", "chkPreData", "chkSecData", "chkPostData"};
    for (int i = 0; i < 6; ++i)
        if (enabled.at(i) != QLatin1Char('-'))
            QVERIFY2(child<QCheckBox>(w, boxes[i])->isEnabled() == (enabled.at(i) == QLatin1Char('1')), boxes[i]);
}

// A stored choice of data only, schema only or a section comes back when
// the window opens, with the boxes it shuts shut.
void tst_DumpWindows::storedSectionChoiceOpensWithItsRule_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QString>("stored"); // the box whose option is stored on
    // Checked, then enabled: data, schema, trigger, pre, section, post.
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("enabled");
    QTest::newRow("backup: a section") << false << "chkSecData" << "000010" << "00-111";
    QTest::newRow("backup: data only") << false << "chkData" << "100000" << "101000";
    QTest::newRow("restore: a section") << true << "chkPreData" << "000100" << "00-111";
    QTest::newRow("restore: schema only") << true << "chkSchema" << "010000" << "01-000";
}

void tst_DumpWindows::storedSectionChoiceOpensWithItsRule()
{
    QFETCH(bool, restore);
    QFETCH(QString, stored);
    QFETCH(QString, checked);
    QFETCH(QString, enabled);
    ImpOption = TImpOption();
    const QHash<QString, std::pair<bool *, bool *>> options{
        {"chkData", {&ExpOption.Data, &ImpOption.Data}},
        {"chkSchema", {&ExpOption.Schema, &ImpOption.Schema}},
        {"chkPreData", {&ExpOption.PreData, &ImpOption.PreData}},
        {"chkSecData", {&ExpOption.SecData, &ImpOption.SecData}},
    };
    *(restore ? options[stored].second : options[stored].first) = true;
    TkxClientForm *w = restore ? static_cast<TkxClientForm *>(openRestore()) : open(0, QString());
    QVERIFY(w);
    const char *const boxes[] = {"chkData", "chkSchema", "chkTrigger", "chkPreData", "chkSecData", "chkPostData"};
    for (int i = 0; i < 6; ++i) {
        QCheckBox *box = child<QCheckBox>(w, boxes[i]);
        QVERIFY2(box->isChecked() == (checked.at(i) == QLatin1Char('1')), boxes[i]);
        if (enabled.at(i) != QLatin1Char('-'))
            QVERIFY2(box->isEnabled() == (enabled.at(i) == QLatin1Char('1')), boxes[i]);
    }
}

void tst_DumpWindows::restoreRunsOncePerSchema()
{
    const QString path = archive();
    QVERIFY(!path.isEmpty());
    kxtest::execAsSuper(QStringLiteral("DROP TABLE \"Bk Mixed\".\"T 1\"; DROP TABLE \"bk we\"\"ird\".t2"));
    ImpOption = TImpOption();
    ImpOption.Mode = 1;
    ImpOption.ImpFile = path;
    ImpOption.LogFile = m_dir->filePath(QStringLiteral("psql_res.log"));
    writeEarlierLog(ImpOption.LogFile);
    TfrmImp *w = openRestore();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("リストア - ") + m_fx->form->IdentityText());
    QVERIFY_THROWS_EXCEPTION(EAbort, OpenToolWindow(m_fx->form, TToolWindow::Import, {}));
    addName(w, QStringLiteral("Bk Mixed"));
    addName(w, QStringLiteral("bk we\"ird"));
    addName(w, QStringLiteral("Bk Mixed"));
    QCOMPARE(w->Names(), (QList<TDumpObject>{{"Bk Mixed", ""}, {"bk we\"ird", ""}}));
    m_fx->presenter.answer(IDYES);
    QVERIFY(executeToEnd(w));
    QCOMPARE(m_fx->messages(), (QStringList{QStringLiteral("リストアを開始します。よろしいですか？"),
                                      QStringLiteral("インポートを完了しました。")}));
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT (SELECT count(*) FROM \"Bk Mixed\".\"T 1\") || '/' || "
                                                "(SELECT count(*) FROM \"bk we\"\"ird\".t2)")),
             QStringLiteral("3/2"));
    const QStringList log = w->LogLines();
    QVERIFY(log.value(0).startsWith(kxdatamove::FindClientProgram(QStringLiteral("pg_restore")) + QLatin1Char(' ')));
    QVERIFY(!log.contains(QLatin1String(EarlierLog)));
    QCOMPARE(log.count(QString(200, QLatin1Char('-'))), 1);
    const int separator = log.indexOf(QString(200, QLatin1Char('-')));
    QVERIFY(log.value(separator - 1).isEmpty());
    QVERIFY(log.value(separator + 1).contains(QLatin1String("-n \"bk we\\\"ird\"")));
    QCOMPARE(ImpOption.SchemaList, QStringLiteral("Bk Mixed\r\nbk we\"ird\r\n"));
    QVERIFY(QFileInfo::exists(ImpOption.LogFile));
}

// An archive that is not there: both runs are made, the failure is named.
void tst_DumpWindows::failingRestoreRunsOnAndNamesTheFailures()
{
    ImpOption = TImpOption();
    ImpOption.Mode = 1;
    ImpOption.ImpFile = m_dir->filePath(QStringLiteral("missing.dmp"));
    TfrmImp *w = openRestore();
    QVERIFY(w);
    addName(w, QStringLiteral("Bk Mixed"));
    addName(w, QStringLiteral("bk_other"));
    m_fx->presenter.answer(IDYES);
    QVERIFY(executeToEnd(w));
    QCOMPARE(m_fx->messages().value(1), QStringLiteral("リストアに失敗しました。(終了コード 1)\nBk Mixed\nbk_other"));
    QCOMPARE(m_fx->messages().size(), 2);
}

// A restore stopped while it waits for a lock says so, and the runs for the
// names still to come are not made.
void tst_DumpWindows::stoppedRestoreSaysSo()
{
    const QString path = archive();
    QVERIFY(!path.isEmpty());
    const std::unique_ptr<PGconn, decltype(&PQfinish)> locker = lockTheTable();
    QVERIFY(locker);
    ImpOption = TImpOption();
    ImpOption.Mode = 1;
    ImpOption.ImpFile = path;
    TfrmImp *w = openRestore();
    QVERIFY(w);
    addName(w, QStringLiteral("Bk Mixed"));
    addName(w, QStringLiteral("bk_other"));
    m_fx->presenter.answer(IDYES);
    execute(w);
    QTRY_VERIFY_WITH_TIMEOUT(kxtest::superScalar(QStringLiteral(
                                 "SELECT count(*) FROM pg_stat_activity a JOIN pg_locks l ON l.pid = a.pid"
                                 " WHERE a.application_name = 'pg_restore' AND NOT l.granted"
                                 " AND l.relation = to_regclass('\"Bk Mixed\".\"T 1\"')"))
                                 == QLatin1String("1"),
                             60000);
    execute(w);
    QVERIFY(kxtest::waitWhile(w, &TkxClientForm::Running, 120000));
    QCOMPARE(m_fx->messages(), (QStringList{QStringLiteral("リストアを開始します。よろしいですか？"),
                                      QStringLiteral("リストアを中止しました。")}));
    QCOMPARE(w->LogLines().count(QString(200, QLatin1Char('-'))), 0);
}

// A preselected table goes to a file in a server folder named "o'k" and
// comes back into an empty copy through the load page.
void tst_DumpWindows::loaderUnloadsAndLoadsBack()
{
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"Ld w\" CASCADE; CREATE SCHEMA \"Ld w\";"
        "CREATE TABLE \"Ld w\".\"we\"\"ird\" (id int, \"Note x\" text);"
        "INSERT INTO \"Ld w\".\"we\"\"ird\" SELECT g, CASE WHEN g % 4 = 0 THEN NULL ELSE 'a,\"' || g END "
        "FROM generate_series(1, 30) g;"
        "CREATE TABLE \"Ld w\".copy (LIKE \"Ld w\".\"we\"\"ird\");"));
    const QString folder = m_dir->filePath(QStringLiteral("o'k"));
    QVERIFY(QDir().mkpath(folder));
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                      | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QFile::setPermissions(m_dir->path(), open);
    QFile::setPermissions(folder, open);
    LoadOption = TLoadOption();
    TToolWindowArgs args;
    args.SchemaText = QStringLiteral("Ld w\r\nLd w\r\n");
    args.NameText = QStringLiteral("we\"ird\r\nno such table\r\n");
    auto *w = qobject_cast<TfrmLoader *>(OpenToolWindow(m_fx->form, TToolWindow::Loader, args));
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Busy(), 30000);
    QCOMPARE(child<QTreeWidget>(w, "lstSelectTo")->topLevelItemCount(), 1);
    QCOMPARE(child<QTreeWidget>(w, "lstSelectTo")->topLevelItem(0)->text(1), QStringLiteral("we\"ird"));
    child<QLineEdit>(w, "txtSaveDir")->setText(folder);
    child<QRadioButton>(w, "rdoCsvTo")->click();
    kxtest::AutoCloseDialogs closer(m_fx->presenter);
    m_fx->presenter.answer(IDYES);
    execute(w);
    QCOMPARE(m_fx->messages().last(), QStringLiteral("処理を完了しました。"));
    QCOMPARE(TfrmDDLExec::ErrorCount(), 0);
    const QString file = folder + QStringLiteral("/Ld w.we\"ird.dat");
    QVERIFY(QFileInfo::exists(file));

    child<QTabWidget>(w, "pagLoader")->setCurrentWidget(child<QWidget>(w, "tabLoad"));
    child<QLineEdit>(w, "txtDataFile")->setText(file);
    child<QRadioButton>(w, "rdoCsvFrom")->click();
    child<QComboBox>(w, "cmbSchemaFrom")->setCurrentText(QStringLiteral("Ld w"));
    child<QComboBox>(w, "cmbTableFrom")->setCurrentText(QStringLiteral("copy"));
    QTRY_COMPARE_WITH_TIMEOUT(w->LoadStatements().value(w->LoadStatements().size() - 2),
                              QStringLiteral("FORCE NOT NULL \"id\",\"Note x\""), 30000);
    child<QCheckBox>(w, "chkForceNotNull")->setChecked(false); // the file's NULLs stay NULL
    m_fx->presenter.answer(IDYES);
    execute(w);
    QCOMPARE(m_fx->messages().last(), QStringLiteral("処理を完了しました。"));
    QCOMPARE(kxtest::superScalar(QStringLiteral(
                 "SELECT count(*) FROM (SELECT * FROM \"Ld w\".\"we\"\"ird\" EXCEPT SELECT * FROM \"Ld w\".copy) d")),
             QStringLiteral("0"));
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM \"Ld w\".copy")), QStringLiteral("30"));
    QCOMPARE(LoadOption.FormatFrom, 1);
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA \"Ld w\" CASCADE"));
}

// A table name typed letter by letter names one table on the way to
// another ("emp" before "emp_hist"): the column lists and the load's
// FORCE NOT NULL list hold only the columns of the table named last, however
// late the answers for the earlier names come.
void tst_DumpWindows::loaderColumnsAreThoseOfTheLastTableNamed()
{
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"Ld c\" CASCADE; CREATE SCHEMA \"Ld c\";"
        "CREATE TABLE \"Ld c\".emp (a int, b int); CREATE TABLE \"Ld c\".emp_hist (x int, y int, z int);"));
    const auto dropSchema = qScopeGuard([] { kxtest::execAsSuper(QStringLiteral("DROP SCHEMA \"Ld c\" CASCADE")); });
    LoadOption = TLoadOption();
    auto *w = qobject_cast<TfrmLoader *>(OpenToolWindow(m_fx->form, TToolWindow::Loader, {}));
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Busy(), 30000);
    child<QTabWidget>(w, "pagLoader")->setCurrentWidget(child<QWidget>(w, "tabLoad"));
    child<QRadioButton>(w, "rdoCsvFrom")->click();
    child<QCheckBox>(w, "chkForceNotNull")->setChecked(true);
    const auto columnNames = [&] {
        QStringList names;
        const QTreeWidget *all = child<QTreeWidget>(w, "lstAllFrom");
        for (int i = 0; i < all->topLevelItemCount(); ++i)
            names << all->topLevelItem(i)->text(0);
        return names;
    };
    for (const char *mode : {"rdoInputTable", "rdoInputColumn"}) {
        child<QRadioButton>(w, mode)->click();
        child<QComboBox>(w, "cmbSchemaFrom")->setCurrentText(QStringLiteral("Ld c"));
        child<QComboBox>(w, "cmbTableFrom")->setCurrentText(QStringLiteral("emp"));
        child<QComboBox>(w, "cmbTableFrom")->setCurrentText(QStringLiteral("emp_hist"));
        // The session answers in order: once a later statement has its
        // answer, the column reads sent before it have theirs.
        bool answered = false;
        w->Session()->Connection()->sendAsync(QStringLiteral("SELECT 1"), {}, w,
                                              [&](const TkxAsyncResult &) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!w->Busy(), 30000);
        QCOMPARE(columnNames(), (QStringList{"x", "y", "z"}));
        if (QLatin1String(mode) == QLatin1String("rdoInputTable"))
            QVERIFY(w->LoadStatements().contains(QStringLiteral("FORCE NOT NULL \"x\",\"y\",\"z\"")));
    }
}

// COPY takes no generated column: the column lists do not offer one, and a
// load of a whole table with FORCE NOT NULL (as the window opens) names
// only the columns the file holds.
void tst_DumpWindows::loaderLeavesGeneratedColumnsOut()
{
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"Ld g\" CASCADE; CREATE SCHEMA \"Ld g\";"
        "CREATE TABLE \"Ld g\".t (id int, \"Twice\" int GENERATED ALWAYS AS (id * 2) STORED, note text);"
        "INSERT INTO \"Ld g\".t (id, note) SELECT g, 'n' || g FROM generate_series(1, 5) g;"
        "CREATE TABLE \"Ld g\".copy (LIKE \"Ld g\".t INCLUDING GENERATED);"));
    const auto dropSchema = qScopeGuard([] { kxtest::execAsSuper(QStringLiteral("DROP SCHEMA \"Ld g\" CASCADE")); });
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                      | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QFile::setPermissions(m_dir->path(), open);
    LoadOption = TLoadOption();
    TToolWindowArgs args;
    args.SchemaText = QStringLiteral("Ld g\r\n");
    args.NameText = QStringLiteral("t\r\n");
    auto *w = qobject_cast<TfrmLoader *>(OpenToolWindow(m_fx->form, TToolWindow::Loader, args));
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Busy(), 30000);
    child<QLineEdit>(w, "txtSaveDir")->setText(m_dir->path());
    child<QRadioButton>(w, "rdoCsvTo")->click();
    kxtest::AutoCloseDialogs closer(m_fx->presenter);
    m_fx->presenter.answer(IDYES);
    execute(w);
    QCOMPARE(TfrmDDLExec::ErrorCount(), 0);

    child<QTabWidget>(w, "pagLoader")->setCurrentWidget(child<QWidget>(w, "tabLoad"));
    child<QLineEdit>(w, "txtDataFile")->setText(m_dir->filePath(QStringLiteral("Ld g.t.dat")));
    child<QRadioButton>(w, "rdoCsvFrom")->click();
    QVERIFY(child<QCheckBox>(w, "chkForceNotNull")->isChecked());
    child<QComboBox>(w, "cmbSchemaFrom")->setCurrentText(QStringLiteral("Ld g"));
    child<QComboBox>(w, "cmbTableFrom")->setCurrentText(QStringLiteral("copy"));
    QTRY_VERIFY_WITH_TIMEOUT(!w->Busy(), 30000);
    const QTreeWidget *offered = child<QTreeWidget>(w, "lstAllFrom");
    QStringList names;
    for (int i = 0; i < offered->topLevelItemCount(); ++i)
        names << offered->topLevelItem(i)->text(0);
    QCOMPARE(names, (QStringList{"id", "note"}));
    m_fx->presenter.answer(IDYES);
    execute(w);
    QCOMPARE(TfrmDDLExec::ErrorCount(), 0);
    QCOMPARE(kxtest::superScalar(QStringLiteral(
                 "SELECT count(*) FROM (SELECT * FROM \"Ld g\".t EXCEPT SELECT * FROM \"Ld g\".copy) d")),
             QStringLiteral("0"));
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM \"Ld g\".copy")), QStringLiteral("5"));
}

// The unload page shows the stored unload options and the load page the
// stored load options, none taken from the other direction.
void tst_DumpWindows::loaderShowsEachPagesStoredOptions()
{
    const auto restore = qScopeGuard([] { LoadOption = TLoadOption(); });
    LoadOption = TLoadOption{.FormatTo = 1, .EncodingTo = "utf8", .DelimiterTo = "|", .NullTo = "nt",
                             .HeaderTo = false, .ForceQuote = true, .QuoteTo = "'", .EscapeTo = "^",
                             .FormatFrom = 2, .EncodingFrom = "euc_jp", .DelimiterFrom = ";", .NullFrom = "nf",
                             .HeaderFrom = true, .ForceNotNull = false, .QuoteFrom = "`", .EscapeFrom = "~"};
    auto *w = qobject_cast<TfrmLoader *>(OpenToolWindow(m_fx->form, TToolWindow::Loader, {}));
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Busy(), 30000);
    QVERIFY(child<QRadioButton>(w, "rdoCsvTo")->isChecked());
    QVERIFY(child<QRadioButton>(w, "rdoBinaryFrom")->isChecked());
    const QList<std::pair<const char *, QString>> texts = {
        {"txtDelimiterTo", "|"}, {"txtNullTo", "nt"}, {"txtQuoteTo", "'"}, {"txtEscapeTo", "^"},
        {"txtDelimiterFrom", ";"}, {"txtNullFrom", "nf"}, {"txtQuoteFrom", "`"}, {"txtEscapeFrom", "~"}};
    for (const auto &[name, text] : texts)
        QCOMPARE(child<QLineEdit>(w, name)->text(), text);
    QCOMPARE(child<QComboBox>(w, "cmbEncodingTo")->currentText(), QStringLiteral("utf8"));
    QCOMPARE(child<QComboBox>(w, "cmbEncodingFrom")->currentText(), QStringLiteral("euc_jp"));
    QVERIFY(!child<QCheckBox>(w, "chkHeaderTo")->isChecked());
    QVERIFY(child<QCheckBox>(w, "chkHeaderFrom")->isChecked());
    QVERIFY(child<QCheckBox>(w, "chkForceQuote")->isChecked());
    QVERIFY(!child<QCheckBox>(w, "chkForceNotNull")->isChecked());
}

// An ordinary user may not have the server write files: no window stays.
void tst_DumpWindows::loaderRefusedWithoutTheRight()
{
    const kxtest::DbParams p = kxtest::dbParams();
    QPointer<TfrmObject> user = kxtest::LogonWindow(p.host, QString::number(p.port), p.database,
                                                  QStringLiteral("public"), p.user, p.password, clAqua);
    QVERIFY(user);
    const int before = m_fx->main.mdi->subWindowList().size();
    QPointer<QWidget> w = OpenToolWindow(user, TToolWindow::Loader, {});
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 30000);
    QCOMPARE(m_fx->messages(), QStringList{QStringLiteral("ロードを実行する権限がありません。")});
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->main.mdi->subWindowList().size(), before, 30000);
}

// The refusal is said from the window's answer; should the window go while
// the message shows (its connection closing, the program closing), nothing
// of it is touched afterwards.
void tst_DumpWindows::loaderGoneWhileTheRefusalShows()
{
    const kxtest::DbParams p = kxtest::dbParams();
    QPointer<TfrmObject> user = kxtest::LogonWindow(p.host, QString::number(p.port), p.database,
                                                  QStringLiteral("public"), p.user, p.password, clAqua);
    QVERIFY(user);
    kxtest::DeletingPresenter presenter;
    const TkxPresenterScope scope(&presenter);
    presenter.window = OpenToolWindow(user, TToolWindow::Loader, {});
    QVERIFY(presenter.window);
    QTRY_COMPARE_WITH_TIMEOUT(presenter.messages.size(), 1, 30000);
    QVERIFY(presenter.window.isNull());
    QCOMPARE(presenter.messages.first().text, QStringLiteral("ロードを実行する権限がありません。"));
}

// The query page's editor offers the SQL window's code assist, and what is
// typed there is the query the unload copies.
void tst_DumpWindows::loaderQueryEditorAssists()
{
    kxtest::execAsSuper(QStringLiteral("DROP TABLE IF EXISTS public.tst_ld_orders;"
                                       "CREATE TABLE public.tst_ld_orders (order_no int, placed date);"));
    const kxtest::SavedOptions kept;
    const auto restore = qScopeGuard([] {
        kxtest::execAsSuper(QStringLiteral("DROP TABLE IF EXISTS public.tst_ld_orders"));
    });
    AppOption.CodeAssist = true;
    auto *w = qobject_cast<TfrmLoader *>(OpenToolWindow(m_fx->form, TToolWindow::Loader, {}));
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Busy(), 30000);
    child<QRadioButton>(w, "rdoOutputQuery")->click();
    auto *memo = child<TkxMemo>(w, "txtQuery");
    memo->setFocus();
    kxtest::KeepEditorFocus keepFocus;
    qApp->installEventFilter(&keepFocus);
    QTest::keyClicks(memo, QStringLiteral("select tst_ld_orders."));
    // The list the editor's request brings: the table's columns.
    const auto listed = [memo] {
        QStringList captions;
        if (TkxCodeAssist *popup = CodeAssistOf(memo))
            for (int row = 0; row < popup->RowCount(); ++row)
                captions << popup->RowCaption(row);
        return captions;
    };
    QTRY_VERIFY_WITH_TIMEOUT(listed().contains(QStringLiteral("order_no")), 30000);
    QVERIFY(listed().contains(QStringLiteral("placed")));
    QVERIFY(m_fx->messages().isEmpty());
    QTest::keyClick(memo, Qt::Key_Escape);
    QCOMPARE(w->UnloadStatements().value(1), QStringLiteral("select tst_ld_orders."));
}

QTEST_MAIN(tst_DumpWindows)
#include "tst_dumpwindows.moc"
