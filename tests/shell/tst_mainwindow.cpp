// The main window at start-up and close: its 72 configurable actions with
// their captions and built-in keys, the settings loaded at creation and
// written at close, and a second start that reads them back.
#include "browser/toolwindowopener.h"
#include "controls/kximagelist.h"
#include "core/kxoption.h"
#include "core/kxregistry.h"
#include "core/settings.h"
#include "core/sqlhistory.h"
#include "core/startup.h"
#include "editor/editorprop.h"
#include "shell/frmlogon.h"
#include "shell/frmmain.h"
#include "shell/shellwindows.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/twinmodal.h"
#include "support/twinpresenter.h"

#include <QAction>
#include <QDesktopServices>
#include <QLockFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QtTest>

using kxtest::child;

namespace {

// Windows of these captions shown in the main window's work area.
QList<QMdiSubWindow *> showWindows(TfrmMain &main, const QStringList &titles)
{
    // The list follows the order of the titles, so tests can address a window by its index. The
    // work area owns the windows.
    QList<QMdiSubWindow *> subs;
    for (const QString &title : titles) {
        auto *w = new QWidget;
        w->setWindowTitle(title);
        subs << child<QMdiArea>(main, "mdiMain")->addSubWindow(w);
        subs.last()->show();
    }
    return subs;
}

// The main window shown under private settings, its logon dialog cancelled
// at once (the hook taken off again when it goes).
struct ShownMain
{
    // The order of the members matters: the settings exist before the window reads them, and the
    // dialog answer is set before the window can paint. They are destroyed in reverse, so both
    // outlast the window.
    kxtest::TempSettings tmp;
    struct LogonCancelled
    {
        // A type of its own so that the hook goes in between the two other members; the body of
        // ShownMain's constructor would run only after the window was built.
        LogonCancelled() { kxtest::SetDialogAnswer<TfrmLogon>([](TfrmLogon &) { return int(QDialog::Rejected); }); }
        ~LogonCancelled() { SetModalRunner({}); }
    } logon;
    TfrmMain main;

    ShownMain()
    {
        main.resize(900, 700);
        // Does not wait for the window to appear. A test that needs real geometry calls
        // qWaitForWindowExposed() first.
        main.show();
    }
};

// One line per command of a menu or bar: caption, name, key, hint, picture,
// state (no connection is open).
void listCommands(const QList<QAction *> &actions, const QString &indent, QStringList &lines)
{
    for (QAction *a : actions) {
        if (a->isSeparator()) {
            lines << indent + QStringLiteral("-");
            continue;
        }
        // Seven fields joined by tabs. Empty ones are kept so that each field stays in its column:
        // a disabled command without a picture ends in two tabs and "off". The portable form of
        // the key does not change with the platform or its language.
        lines << indent
                     + QStringList{a->text(), a->objectName(), a->shortcut().toString(QKeySequence::PortableText),
                                   a->toolTip(), a->statusTip(), a->icon().isNull() ? QString() : QStringLiteral("icon"),
                                   a->isEnabled() ? QString() : QStringLiteral("off")}
                           .join(QLatin1Char('\t'));
        // The commands of a submenu follow its own line, two spaces further in for each level.
        if (a->menu())
            listCommands(a->menu()->actions(), indent + QStringLiteral("  "), lines);
    }
}

// Takes the addresses the desktop would open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public slots:
    // Must be a slot taking one QUrl, since QDesktopServices calls its handlers by name.
    void open(const QUrl &url) { urls << url; }

public:
    QList<QUrl> urls;
};

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void actionsCarryTheirTexts_data();
    void actionsCarryTheirTexts();
    void everyConfigurableActionExists();
    void menusAndBarsListTheirCommands();
    void actionsCarryTheirPictures_data();
    void actionsCarryTheirPictures();
    void firstStartThenSecondStart();
    void closeDoesNotWaitForAnotherInstancesLock();
    void storedShortcutReplacesBuiltIn();
    void tilingStacksOrPlacesSideBySide_data();
    void tilingStacksOrPlacesSideBySide();
    void minimiseAllMinimisesEveryWindow_data();
    void minimiseAllMinimisesEveryWindow();
    void windowMenuListsTheOpenWindows();
    void homePagesOpenOnlyWebAddresses_data();
    void homePagesOpenOnlyWebAddresses();
    void everyToolWindowKindHasItsRow();

private:
    // The settings for the whole run. Most tests put a TempSettings of their own on top, so that
    // what one window stores does not reach the next test.
    std::unique_ptr<kxtest::TempSettings> m_home;
};

void tst_MainWindow::initTestCase()
{
    m_home = std::make_unique<kxtest::TempSettings>();
    QApplication::setApplicationName(QStringLiteral("Kestrix for Postgres"));
    InitializeCore();
    RegisterProgramWindows(); // the tool windows' commands, as at start-up
}

void tst_MainWindow::cleanupTestCase()
{
    FinalizeCore();
    m_home.reset();
}

// Each row gives a caption and the built-in key; an empty key sequence means that the action must
// have no key at all.
void tst_MainWindow::actionsCarryTheirTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("commit") << "actDBCommit" << "コミット(&C)" << QKeySequence();
    QTest::newRow("undo") << "actEditUndo" << "元に戻す(&U)" << QKeySequence(Qt::CTRL | Qt::Key_Z);
    QTest::newRow("find previous") << "actEditFindPrev" << "前を検索(&P)" << QKeySequence(Qt::SHIFT | Qt::Key_F3);
    QTest::newRow("indent") << "actEditIndentF" << "インデント" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I);
    QTest::newRow("comment (minus key)") << "actEditComment" << "コメント挿入/削除" << QKeySequence(Qt::CTRL | Qt::Key_Minus);
    QTest::newRow("macro record") << "actEditMacroRec" << "ｷｰマクロ記録開始" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M);
    QTest::newRow("definition jump") << "actEditOpen" << "定義情報ジャンプ" << QKeySequence(Qt::CTRL | Qt::Key_O);
    QTest::newRow("SQL window") << "actViewSQL" << "SQL実行(&S)" << QKeySequence(Qt::CTRL | Qt::Key_S);
    QTest::newRow("template") << "actViewTemplate" << "SQLテンプレート" << QKeySequence(Qt::CTRL | Qt::Key_J);
    QTest::newRow("object delete") << "actDelete" << "削除(&D)" << QKeySequence(Qt::Key_Delete);
    QTest::newRow("open data (count)") << "actOpenDataTop" << "データを開く(件数指定)" << QKeySequence();
    QTest::newRow("script option") << "actToolScriptOption" << "スクリプト出力オプション(&S)..." << QKeySequence();
}

void tst_MainWindow::actionsCarryTheirTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, keys);
    // Fresh settings hold no stored shortcut, so the keys compared below are the built-in ones.
    // Declared before the window, they also outlive it.
    kxtest::TempSettings tmp;
    TfrmMain main;
    auto *action = main.findChild<QAction *>(name);
    QVERIFY(action);
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut(), keys);
}

void tst_MainWindow::actionsCarryTheirPictures_data()
{
    // Commands and new-object buttons draw from the program's image list; a
    // command without a picture has none.
    QTest::addColumn<QString>("name");
    // The index into the program's image list, or -1 for a command that must have no picture.
    QTest::addColumn<int>("image");
    QTest::newRow("commit") << "actDBCommit" << int(kximg::Commit);
    QTest::newRow("redo") << "actEditRedo" << int(kximg::Redo);
    QTest::newRow("to full width") << "actEditHanToZen" << int(kximg::FullWidth);
    QTest::newRow("script output") << "actScript" << int(kximg::Save);
    QTest::newRow("database link") << "actAdminDBLink" << int(kximg::DatabaseLink);
    QTest::newRow("tile side by side") << "actWindowTileV" << int(kximg::TileVertical);
    QTest::newRow("exit: none") << "actFileExit" << -1;
    QTest::newRow("help: none") << "actHelp" << -1;
    QTest::newRow("new table button") << "btnNewTable" << int(kximg::Table);
    QTest::newRow("new aggregate button") << "btnNewAgrg" << int(kximg::Aggregate);
}

void tst_MainWindow::actionsCarryTheirPictures()
{
    QFETCH(QString, name);
    QFETCH(int, image);
    kxtest::TempSettings tmp;
    TfrmMain main;
    // Looked up as a plain QObject and read through its "icon" property, so the same code serves
    // for whatever kind of object carries the name, menu command or button.
    QObject *item = main.findChild<QObject *>(name);
    QVERIFY(item);
    const QIcon icon = item->property("icon").value<QIcon>();
    if (image < 0) {
        QVERIFY(icon.isNull());
        return;
    }
    QVERIFY(!icon.isNull());
    // QIcon has no comparison of its own, so the pixels of both icons are compared at size 16.
    QCOMPARE(icon.pixmap(16).toImage(), TkxImageList::Main()->Icon(image).pixmap(16).toImage());
}

void tst_MainWindow::everyConfigurableActionExists()
{
    kxtest::TempSettings tmp;
    TfrmMain main;
    QCOMPARE(main.windowTitle(), QStringLiteral("Kestrix for Postgres"));
    QVERIFY(main.findChild<QMdiArea *>());
    QVERIFY(main.SharedEditorProp());
    QCOMPARE(main.SharedEditorProp()->objectName(), QStringLiteral("prpEditor"));
    QCOMPARE(MainForm(), &main);
    // The table of shortcut names is the authority: each entry needs an action of that object name
    // in the window. The name is passed as the message, so a failure tells which one is absent.
    for (const TkxShortcutName &n : ShortcutNames) {
        auto *action = main.findChild<QAction *>(QLatin1String(n.actionName));
        QVERIFY2(action, n.actionName);
        QVERIFY2(!action->text().isEmpty(), n.actionName);
    }
    QCOMPARE(child<QAction>(main, "actViewSQL")->statusTip(), QStringLiteral("SQL実行画面を開きます。"));
    QCOMPARE(child<QAction>(main, "actViewSQL")->toolTip(), QStringLiteral("SQL実行"));
    // The editor settings hold the reserved words that the settings pass loaded.
    QCOMPARE(main.SharedEditorProp()->ReserveWordList().Count(), ReserveWordList.Count());
}

// The menu bar and the tool bars command by command, against the list kept
// in data/mainmenus.txt (the menus a person knows stay where they were).
void tst_MainWindow::menusAndBarsListTheirCommands()
{
    kxtest::TempSettings tmp;
    TfrmMain main;
    QStringList lines;
    listCommands(main.menuBar()->actions(), QString(), lines);
    // Only the main window's own tool bars are listed, not those deeper down inside its child
    // widgets.
    for (QToolBar *bar : main.findChildren<QToolBar *>(Qt::FindDirectChildrenOnly)) {
        lines << QStringLiteral("[%1]").arg(bar->objectName());
        listCommands(bar->actions(), QStringLiteral("  "), lines);
    }
    // The closing line break belongs to the comparison, so the stored list has to end with one
    // too.
    const QString actual = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // The folder comes from the environment, so whatever starts the test has to set it; if it is
    // unset, the path begins at the root and the open below fails with that path as its message.
    QFile file(qEnvironmentVariable("KX_TEST_SOURCE_DIR") + QStringLiteral("/data/mainmenus.txt"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QString expected = QString::fromUtf8(file.readAll());
    // On a difference the current list is written to the working folder, where it can be compared
    // with the stored one. The comparison then goes line by line, so the message names the first
    // line that differs rather than printing two whole texts.
    if (actual != expected) {
        QFile out(QDir::current().filePath(QStringLiteral("mainmenus.actual.txt")));
        if (out.open(QIODevice::WriteOnly))
            out.write(actual.toUtf8());
        QCOMPARE(actual.split(QLatin1Char('\n')), expected.split(QLatin1Char('\n')));
    }
}

void tst_MainWindow::firstStartThenSecondStart()
{
    // Shared by both starts, which is how the second one finds what the first one stored.
    kxtest::TempSettings tmp;
    {
        TfrmMain main;
        QCOMPARE(AppOption.SQLBuf, 200);                      // every default on a first start
        QCOMPARE(AppOption.ExcelExt, QStringLiteral(".xlsx"));  // decided once, never stored
        QCOMPARE(ExcelFileFilter, QStringLiteral("Excelファイル(*.xlsx)|*.xlsx"));
        // Both changes come after the window has loaded its settings, so that only its close can
        // carry them to the file.
        AppOption.SQLBuf = 50;
        child<QAction>(main, "actViewField")->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
        main.show();
        QVERIFY(main.close());
    }
    TkxSettingsStore::WaitForAllWrites(); // the close hands the settings to their writer
    QVERIFY(QFile::exists(tmp.settingsFile()));
    QVERIFY(QFileInfo(AppOption.TempDir).isDir());  // the work folder exists after the close
    {
        // Reads the settings file through a store of its own, so the checks see what was really
        // written and not the values in memory.
        TkxSettingsStore disk(tmp.settingsFile());
        QCOMPARE(disk.value(RegistryRoot, QStringLiteral("SQLBuf"))->dword, 50u);
        QVERIFY(!disk.value(RegistryRoot, QStringLiteral("ExcelExt")));
        // The tool areas are saved even though no window has used their records yet.
        QVERIFY(disk.value(RegistryRoot + QStringLiteral("\\TEXTOUT"), QStringLiteral("SameName")));
        QVERIFY(disk.value(RegistryRoot + QStringLiteral("\\PRINTOPTION"), QStringLiteral("FontSize")));
    }
    // AppOption is global and still holds 50 from the first start. Set back to its defaults, it
    // can get the 50 only from the file.
    AppOption = TkxOption();
    TfrmMain again;
    QCOMPARE(AppOption.SQLBuf, 50);
    QCOMPARE(child<QAction>(again, "actViewField")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
}

// Another instance writing the settings (holding the file's lock) does not
// hold the close: the window goes at once and says nothing, the statement
// history's list is written once it has gone, and the settings once the lock
// is free.
void tst_MainWindow::closeDoesNotWaitForAnotherInstancesLock()
{
    kxtest::TempSettings tmp;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // A lock on the same file name, held through a separate object, plays the part of the other
    // instance.
    QLockFile other(tmp.settingsFile() + QStringLiteral(".lock"));
    QString historyIndex;
    {
        TfrmMain main;
        AppOption.SQLBuf = 60;
        historyIndex = AppOption.TempDir + QLatin1String(SqlHistoryIndexName);
        // Removed first, so that finding the file later proves this close wrote it.
        QFile::remove(historyIndex);
        main.show();
        // Taken only after the window has been created and shown, so the lock is in the way of the
        // close and not of the start.
        QVERIFY(other.tryLock(0));
        QVERIFY(main.close());
        QVERIFY(!main.isVisible());
        QCOMPARE(presenter.messages.size(), 0);
    }
    // Looked for once the window is destroyed but before the unlock: the history's list must not
    // depend on the settings' lock.
    QVERIFY(QFile::exists(historyIndex));
    // Has to come before the wait, as the pending write of the settings needs this lock to be
    // free.
    other.unlock();
    TkxSettingsStore::WaitForAllWrites();
    QCOMPARE(presenter.messages.size(), 0);
    TkxSettingsStore disk(tmp.settingsFile());
    QCOMPARE(disk.value(RegistryRoot, QStringLiteral("SQLBuf"))->dword, 60u);
}

void tst_MainWindow::storedShortcutReplacesBuiltIn()
{
    kxtest::TempSettings tmp;
    {
        TkxRegistry reg;
        QVERIFY(reg.OpenKey(RegistryRoot + QStringLiteral("\\SHORTCUT"), true));
        // The stored names are those of the actions without the leading "act". The values have to
        // be written before the window is created, because it takes its shortcuts at creation.
        reg.WriteString(QStringLiteral("ViewSQL"), QStringLiteral("Ctrl+K"));
        // An empty stored text does not clear the key; the built-in Ctrl+Z stays, as checked
        // below.
        reg.WriteString(QStringLiteral("EditUndo"), QString());
        reg.WriteString(QStringLiteral("EditMacroExec"), QStringLiteral("Ctrl+Shift+K"));
        reg.CloseKey();
    }
    TfrmMain main;
    QCOMPARE(child<QAction>(main, "actViewSQL")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    QCOMPARE(child<QAction>(main, "actEditUndo")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    // The macro run's second key, the Edit menu's Ctrl+M, stays.
    QCOMPARE(child<QAction>(main, "actEditMacroExec")->shortcuts(),
             (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), QKeySequence(Qt::CTRL | Qt::Key_M)}));
}

void tst_MainWindow::homePagesOpenOnlyWebAddresses_data()
{
    // "listed" says whether the menu shows the item, "opened" whether triggering it may reach the
    // desktop. They differ for plain http, a local file and a program path, which are listed but
    // must not open.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("opened");
    QTest::newRow("none") << "" << false << false;
    QTest::newRow("web page") << "https://example.com/faq" << true << true;
    QTest::newRow("plain http") << "http://example.com/" << true << false;
    QTest::newRow("local file") << "file:///bin/sh" << true << false;
    QTest::newRow("program path") << "/usr/bin/xterm" << true << false;
}

// An address set at build time lists its item; only a web page opens, by
// the desktop's https handler.
void tst_MainWindow::homePagesOpenOnlyWebAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, listed);
    QFETCH(bool, opened);
    kxtest::TempSettings tmp;
    TfrmMain main;
    auto *mnuHelpHomePage = child<QMenu>(main, "mnuHelpHomePage");
    auto *actHelpHomePageFAQ = child<QAction>(main, "actHelpHomePageFAQ");
    QVERIFY(mnuHelpHomePage->actions().isEmpty()); // the build's addresses are empty
    // The address is set by hand and the menu built again, since the window built its menu from
    // the empty address.
    main.HomePageFAQAddress = address;
    main.SetHomePage();
    QCOMPARE(mnuHelpHomePage->actions(), listed ? QList<QAction *>{actHelpHomePageFAQ} : QList<QAction *>{});
    UrlCatcher catcher;
    // All three schemes are caught, not just https, so an address opened by mistake is recorded
    // instead of starting a program on the tester's desktop.
    for (const char *scheme : {"https", "http", "file"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "open");
    // Triggered even in the row where the menu does not list it; without an address it must do
    // nothing.
    actHelpHomePageFAQ->trigger();
    // Taken off before the comparison: a failed QCOMPARE leaves the function at once, and the
    // handlers would then point to a destroyed catcher.
    for (const char *scheme : {"https", "http", "file"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    QCOMPARE(catcher.urls, opened ? QList<QUrl>{QUrl(address)} : QList<QUrl>{});
}

void tst_MainWindow::tilingStacksOrPlacesSideBySide_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("stacked");
    QTest::newRow("上下に並べて表示") << "actWindowTileH" << true;
    QTest::newRow("左右に並べて表示") << "actWindowTileV" << false;
}

void tst_MainWindow::tilingStacksOrPlacesSideBySide()
{
    QFETCH(QString, action);
    QFETCH(bool, stacked);
    ShownMain shown;
    TfrmMain &main = shown.main;
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const QList<QMdiSubWindow *> subs = showWindows(main, {"1", "2", "3"});
    subs.at(1)->showMaximized(); // a maximised window joins the tiling in normal size
    main.findChild<QAction *>(action)->trigger();
    const QRect space = child<QMdiArea>(main, "mdiMain")->viewport()->rect();
    // Along the tiling direction the sizes must add up to the whole space and the three starts
    // must differ. For a height of 601, three windows of 200 would leave one row of pixels bare
    // and fail the test.
    int covered = 0;
    QSet<int> starts;
    for (QMdiSubWindow *sub : subs) {
        const QRect g = sub->geometry();
        QVERIFY(!sub->isMaximized());
        if (stacked) {
            QCOMPARE(g.left(), space.left());
            QCOMPARE(g.width(), space.width());
            starts << g.top();
            covered += g.height();
        } else {
            QCOMPARE(g.top(), space.top());
            QCOMPARE(g.height(), space.height());
            starts << g.left();
            covered += g.width();
        }
    }
    QCOMPARE(starts.size(), 3);
    QCOMPARE(covered, stacked ? space.height() : space.width());
}

void tst_MainWindow::minimiseAllMinimisesEveryWindow_data()
{
    QTest::addColumn<int>("maximised");
    // An index into the three windows, or -1 for none maximised.
    QTest::newRow("all normal") << -1;
    QTest::newRow("last maximised") << 2;
    QTest::newRow("first maximised") << 0;
}

void tst_MainWindow::minimiseAllMinimisesEveryWindow()
{
    QFETCH(int, maximised);
    ShownMain shown;
    TfrmMain &main = shown.main;
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const QList<QMdiSubWindow *> subs = showWindows(main, {"1", "2", "3"});
    if (maximised >= 0) {
        // By default QMdiArea maximises the next window it activates when the active one was
        // maximised. Minimising one by one could thus bring another back up, so the test starts
        // from the first and from the last window.
        child<QMdiArea>(main, "mdiMain")->setActiveSubWindow(subs.at(maximised));
        subs.at(maximised)->showMaximized();
    }
    main.findChild<QAction *>(QStringLiteral("actWindowMinimizeAll"))->trigger();
    // Waits for each window in turn, as the state may settle only after more events are handled.
    for (QMdiSubWindow *sub : subs)
        QTRY_VERIFY_WITH_TIMEOUT(sub->isMinimized(), 30000);
}

void tst_MainWindow::windowMenuListsTheOpenWindows()
{
    ShownMain shown;
    TfrmMain &main = shown.main;
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QMenu *menu = nullptr;
    // The menu is found by its caption, as a user would find it.
    for (QAction *a : main.menuBar()->actions())
        if (a->text() == QStringLiteral("ウィンドウ(&W)"))
            menu = a->menu();
    QVERIFY(menu);
    QList<QMdiSubWindow *> subs = showWindows(main, {"first", "second & third"});
    child<QMdiArea>(main, "mdiMain")->setActiveSubWindow(subs.at(1));
    const auto listed = [menu] {
        // The list of windows is brought up to date when the menu is about to open, so the signal
        // is sent by hand instead of showing a popup. Only texts such as "&1 first" match, which
        // leaves out the menu's fixed commands.
        emit menu->aboutToShow();
        QList<QAction *> r;
        for (QAction *a : menu->actions())
            if (QRegularExpression(QStringLiteral("^&\\d+ ")).match(a->text()).hasMatch())
                r << a;
        return r;
    };
    QList<QAction *> items = listed();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0)->text(), QStringLiteral("&1 first"));
    // A single & in a menu text marks the access key, so one in a window's title has to be doubled
    // to be shown as itself.
    QCOMPARE(items.at(1)->text(), QStringLiteral("&2 second && third"));
    QVERIFY(!items.at(0)->isChecked());
    QVERIFY(items.at(1)->isChecked());
    items.at(0)->trigger();
    QCOMPARE(child<QMdiArea>(main, "mdiMain")->activeSubWindow(), subs.at(0));
    // Deleting the sub-window takes it out of the work area. The numbers follow the position in
    // the list, so the window that was &2 becomes &1.
    delete subs.at(0);
    items = listed();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0)->text(), QStringLiteral("&1 second && third"));
}

// Every kind that code opens is registered by its library, with a name for
// messages; a command stands in one place of the menus.
void tst_MainWindow::everyToolWindowKindHasItsRow()
{
    QSet<QString> commands;
    // ImportDP has to stay the last kind, as it ends this loop. If a kind were added after it and
    // registered, the size check at the end would fail.
    for (int kind = 0; kind <= int(TToolWindow::ImportDP); ++kind) {
        const TToolWindowRow &row = ToolWindowRow(TToolWindow(kind));
        QVERIFY2(!row.Name.isEmpty() && row.Open, qPrintable(QString::number(kind)));
    }
    for (const TToolWindowRow &row : ToolWindows()) {
        QVERIFY2(row.Kind && row.Open, qPrintable(row.Name));
        // A row has a place in the menus exactly when it names a command; one without the other is
        // an error in the row.
        QCOMPARE(row.Place == TToolPlace::None, row.Command.isEmpty());
        // Several rows may have no command, so empty names are let through before the set is asked
        // for a duplicate.
        QVERIFY2(row.Command.isEmpty() || !commands.contains(row.Command), qPrintable(row.Command));
        commands << row.Command;
    }
    QCOMPARE(ToolWindows().size(), int(TToolWindow::ImportDP) + 1);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
