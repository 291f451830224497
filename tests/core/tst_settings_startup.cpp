// Core start-up: the folders and shared lists, the version test, placing a
// form, the default reserved words and report headings, and the one notice
// about a damaged settings file.
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/kxregistry.h"
#include "core/reservewords.h"
#include "core/settings.h"
#include "core/startup.h"
#include "support/kxtestsupport.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>
#include <QtTest>

#include <cerrno>
#include <cstring>

// Qt Test suite that runs start-up code once against a temporary home and then checks the global
// state it leaves: folders, version record, word list and headings. Qt Test calls the private
// slots in declaration order, with initTestCase first and cleanupTestCase last, and a slot ending
// in _data supplies the rows for its namesake. Because the tests share globals, those that change
// the version record, the word list or the main form put them back or empty them. The last two
// tests use their own temporary settings and a scripted presenter to count the messages shown.
class tst_SettingsStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void foldersEndWithSlashAndExist();
    void initializationRunsOnce();
    void windowsVersionTest();
    void formPosition_data();
    void formPosition();
    void formOffMenuBar_data();
    void formOffMenuBar();
    void formCentredBelowTheMainMenu();
    void defaultReserveWords();
    void reportHeadings_data();
    void reportHeadings();
    void damagedSettingsFileToldOnce();
    void settingsThatCannotBeSavedToldOnce();

private:
    // Lives from initTestCase to cleanupTestCase; held by pointer so that it can be released
    // explicitly after FinalizeCore.
    std::unique_ptr<kxtest::TempSettings> m_home;
};

void tst_SettingsStartup::initTestCase()
{
    // The temporary home has to exist before InitializeCore, since the data and document folders
    // are expected under its root.
    m_home = std::make_unique<kxtest::TempSettings>();
    // The data folder must be absent here, so that finding it later shows that start-up created
    // it.
    QVERIFY(!QFileInfo::exists(m_home->root() + QStringLiteral("/data/KXP24R")));
    InitializeCore();
}

void tst_SettingsStartup::cleanupTestCase()
{
    // Finalize while the temporary home still exists; an emptied ExeDir shows that the globals
    // were reset.
    FinalizeCore();
    QVERIFY(ExeDir.isEmpty());
    m_home.reset();
}

void tst_SettingsStartup::foldersEndWithSlashAndExist()
{
    QCOMPARE(ExeDir, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    QVERIFY(!ExeDir.endsWith(QLatin1String("//")));
    QCOMPARE(AppDataDir, m_home->root() + QStringLiteral("/data/KXP24R/"));  // per user, created
    QVERIFY(QFileInfo(AppDataDir).isDir());
    QVERIFY(DocumentDir.endsWith(QLatin1Char('/')));
    QVERIFY(DocumentDir.startsWith(m_home->root()));
    QVERIFY(QFileInfo(DocumentDir).isDir());
    // With ORACLE_HOME unset both sides are empty strings, so the test also holds on a machine
    // without Oracle.
    QCOMPARE(RegisteredOracleHome, qEnvironmentVariable("ORACLE_HOME"));
    QCOMPARE(OracleHomeDir, RegisteredOracleHome);
}

void tst_SettingsStartup::initializationRunsOnce()
{
    // KEEP serves as a marker: words appended behind it by the second InitializeCore would move it
    // off the last index.
    ReserveWordList.Add(QStringLiteral("KEEP"));
    InitializeCore();  // a second call changes nothing
    QCOMPARE(ReserveWordList.IndexOf(QStringLiteral("KEEP")), ReserveWordList.Count() - 1);
    ReserveWordList.Clear();
}

// This platform reports a current Windows version (10.0): 6 or later, not 6.
void tst_SettingsStartup::windowsVersionTest()
{
    QVERIFY(!IsWindowsNT6(false));
    QVERIFY(IsWindowsNT6(true));
    // The version record is global, so it is copied here and put back at the end. The argument
    // chooses the test: false accepts major version 6 alone, true accepts 6 and above, so 10
    // passes only with true and 5 passes with neither.
    const TkxWindowsVersion saved = WindowsVersionInfo;
    WindowsVersionInfo.majorVersion = 6;
    WindowsVersionInfo.minorVersion = 1;
    QVERIFY(IsWindowsNT6(false));
    WindowsVersionInfo.majorVersion = 5;
    QVERIFY(!IsWindowsNT6(true));
    WindowsVersionInfo = saved;
}

void tst_SettingsStartup::formPosition_data()
{
    QTest::addColumn<bool>("isMain");
    QTest::addColumn<QPoint>("mainPos");
    // Top comes before left, the order SetFormPosition takes them in, so the row with 10 and 20
    // expects the point (20, 10). A value of -1 in both means that no position is stored.
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("expect");  // "given", "overMain", "onDesktop"
    QTest::newRow("stored position on the desktop") << false << QPoint(100, 50) << 10 << 20 << "given";
    QTest::newRow("nothing stored: over the main window") << false << QPoint(100, 50) << -1 << -1 << "overMain";
    // One coordinate off the desktop is enough to drop the stored pair, although the top of 100 is
    // usable by itself.
    QTest::newRow("left outside the desktop") << false << QPoint(100, 50) << 100 << -5000 << "overMain";
    QTest::newRow("main window partly off screen") << false << QPoint(-300, -200) << -1 << -1 << "overMain";
    QTest::newRow("main window itself") << true << QPoint(0, 0) << -1 << -1 << "onDesktop";
}

void tst_SettingsStartup::formPosition()
{
    QFETCH(bool, isMain);
    QFETCH(QPoint, mainPos);
    QFETCH(int, top);
    QFETCH(int, left);
    QFETCH(QString, expect);
    QWidget main;
    main.setGeometry(QRect(mainPos, QSize(400, 300)));
    QWidget tool;
    tool.resize(200, 100);
    SetMainForm(&main);
    QWidget *form = isMain ? &main : &tool;
    SetFormPosition(form, top, left);
    // The main form is a local of this test, so the global pointer is cleared before that widget
    // is destroyed.
    SetMainForm(nullptr);
    QRect desk;
    for (QScreen *s : QGuiApplication::screens())
        desk = desk.united(s->geometry());
    // Centring over the main window takes half of each size: with the main window at (100, 50) the
    // 200 by 100 tool lands at (100 + 200 - 100, 50 + 150 - 50) = (200, 150). At (-300, -200) the
    // result is (-200, -100), which stays negative and is not pulled back on screen.
    QPoint want;
    if (expect == QLatin1String("given"))
        want = QPoint(left, top);
    else if (expect == QLatin1String("overMain"))
        want = QPoint(mainPos.x() + (400 / 2 - 100), mainPos.y() + (300 / 2 - 50));
    else
        want = QPoint((desk.width() - 400) / 2, (desk.height() - 300) / 2);
    QCOMPARE(form->frameGeometry().topLeft(), want);
}

void tst_SettingsStartup::formOffMenuBar_data()
{
    QTest::addColumn<QRect>("form");
    QTest::addColumn<QRect>("menuBar");
    QTest::addColumn<QPoint>("want");
    // QRect's bottom is y + height - 1, here 80 + 24 - 1, so 104 is the first free row. A form
    // that overlaps the bar moves down to it and keeps its x.
    const QRect bar(100, 80, 600, 24); // bottom edge at y = 103
    QTest::newRow("over the bar") << QRect(0, 0, 300, 200) << bar << QPoint(0, 104);
    QTest::newRow("its top edge on the bar") << QRect(200, 100, 300, 200) << bar << QPoint(200, 104);
    QTest::newRow("below the bar") << QRect(200, 104, 300, 200) << bar << QPoint(200, 104);
    // The bar's last column is 100 + 600 - 1 = 699, so a form starting at 700 touches nothing and
    // stays put.
    QTest::newRow("beside the bar") << QRect(700, 0, 300, 200) << bar << QPoint(700, 0);
    QTest::newRow("no bar") << QRect(0, 0, 300, 200) << QRect() << QPoint(0, 0);
}

void tst_SettingsStartup::formOffMenuBar()
{
    QFETCH(QRect, form);
    QFETCH(QRect, menuBar);
    QFETCH(QPoint, want);
    QCOMPARE(FormOffMenuBar(form, menuBar), want);
}

// A form taller than the main window, centred on it, would cover the main
// menu: it opens just below the menu bar instead.
void tst_SettingsStartup::formCentredBelowTheMainMenu()
{
    QMainWindow main;
    main.menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    main.setCentralWidget(new QWidget);
    main.setGeometry(QRect(QPoint(100, 100), QSize(400, 300)));
    // The window must be shown and exposed first, so that the menu bar has its real size and
    // screen position when it is measured.
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const QRect bar(main.menuBar()->mapToGlobal(QPoint(0, 0)), main.menuBar()->size());
    QVERIFY(!bar.isEmpty());
    QWidget tall;
    // Plain centring would put the top near 100 + 150 - 250 = 0 and the bottom near 500, right
    // across the menu bar.
    tall.resize(200, 500);
    SetMainForm(&main);
    SetFormPosition(&tall, -1, -1);
    SetMainForm(nullptr);
    const QRect mg = main.frameGeometry();
    QCOMPARE(tall.frameGeometry().topLeft(), QPoint(mg.left() + int(mg.width() / 2.0 - 100), bar.bottom() + 1));
    QVERIFY(!tall.frameGeometry().intersects(bar));
}

void tst_SettingsStartup::defaultReserveWords()
{
    TStringList plain;
    int changes = 0;
    plain.OnChange = [&changes] { ++changes; };
    AddDefaultReserveWords(plain);
    QCOMPARE(plain.Count(), 403);
    QCOMPARE(plain.Strings(0), QStringLiteral("ABORT"));
    QCOMPARE(plain.Strings(402), QStringLiteral("MATERIALIZED"));
    QCOMPARE(changes, 1);  // one notification for the whole addition
    AddDefaultReserveWords(plain);  // clears nothing; duplicates per the list's rules
    // An unsorted list keeps duplicates, so the second addition doubles 403 to 806.
    QCOMPARE(plain.Count(), 806);

    TStringList sorted;
    sorted.SetSorted(true);
    AddDefaultReserveWords(sorted);
    QCOMPARE(sorted.Count(), 403);
    // Sorting moves MATERIALIZED, the last word added, to the place right after MATCH.
    QCOMPARE(sorted.Strings(sorted.IndexOf(QStringLiteral("MATERIALIZED")) - 1), QStringLiteral("MATCH"));
    QCOMPARE(sorted.Strings(402), QStringLiteral("ZONE"));
}

void tst_SettingsStartup::reportHeadings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("index");
    QTest::newRow("table definition") << "テーブル定義" << 0 << 1;
    QTest::newRow("VIEW in column 1") << "VIEW" << 1 << 2;
    QTest::newRow("joined word") << "CONSTVALUE" << 1 << 27;
    QTest::newRow("object type") << "OBJECTTYPE" << 1 << 4;
    // An unknown text gives 0, which is also the index of the first pair, so the result alone
    // cannot tell the two apart.
    QTest::newRow("unknown text") << "nothing" << 0 << 0;
    QTest::newRow("first pair") << "オブジェクト一覧" << 0 << 0;
    // Empty text is searched like any other and stops at the first pair that is empty in the given
    // column, 28 for both.
    QTest::newRow("empty text: first empty pair") << "" << 0 << 28;
    QTest::newRow("empty text in column 1") << "" << 1 << 28;
    QTest::newRow("case-sensitive") << "view" << 1 << 0;
}

void tst_SettingsStartup::reportHeadings()
{
    QFETCH(QString, text);
    QFETCH(int, column);
    QFETCH(int, index);
    QCOMPARE(IndexOfReportHeading(text, column), index);
    QCOMPARE(ReportHeadings[13][0], QStringLiteral("参照"));
    QCOMPARE(ReportHeadings[51][1], QString());
}

void tst_SettingsStartup::damagedSettingsFileToldOnce()
{
    kxtest::TempSettings tmp;
    {
        // The inner block closes the file, which flushes the broken text to disk before
        // ReadSettings opens it.
        QFile f(tmp.settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{ damaged");
    }
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    ReadSettings();
    ReadSettings();
    QCOMPARE(presenter.messages.size(), 1);
    QVERIFY(presenter.messages.first().text.contains(QStringLiteral("既定の設定で起動します")));
    // After the failed read the option holds its default of 200, and WriteSettings then stores
    // that value.
    QCOMPARE(AppOption.SQLBuf, 200);
    WriteSettings();  // a sound file replaces it
    // The damaged file is set aside under a new name rather than overwritten, and exactly one such
    // copy may exist.
    QCOMPARE(QDir(tmp.root()).entryList({QStringLiteral("settings.kxreg.damaged-*")}).size(), 1);
    // A separate store reads the file afresh, so the value checked comes from disk and not from
    // AppOption.
    TkxSettingsStore disk(tmp.settingsFile());
    QCOMPARE(disk.value(RegistryRoot, QStringLiteral("SQLBuf"))->dword, 200u);
}

void tst_SettingsStartup::settingsThatCannotBeSavedToldOnce()
{
    kxtest::TempSettings tmp;
    const QString folder = kxtest::unwritableFolder(tmp.root());
    if (folder.isEmpty())
        QSKIP("no folder here refuses new files");
    // Points the settings at a file that cannot be created, in place of the one in tmp.
    qputenv("KX_SETTINGS_FILE", (folder + QStringLiteral("/settings.kxreg")).toLocal8Bit());
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    ReadSettings();
    QVERIFY_THROWS_EXCEPTION(ERegistryException, WriteSettings());
    QVERIFY_THROWS_EXCEPTION(ERegistryException, WriteSettings());
    // Both writes throw, yet the read and the two failed writes together give one message: the
    // caller learns of each failure, the user is told once.
    QCOMPARE(presenter.messages.size(), 1);
    const QString text = presenter.messages.first().text;
    QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(EACCES))), qPrintable(text));  // the real reason
    // The text must name the access error and must not blame a lock.
    QVERIFY2(!text.contains(QStringLiteral("ロック")), qPrintable(text));
}

// Supplies main() and the application object; the moc output is included below because the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(tst_SettingsStartup)
#include "tst_settings_startup.moc"
