// The program options dialog over a main window: the keys of the commands'
// shortcut tree, the checks on OK, what OK stores and applies, and the
// object-type buttons a connection's server version hides.
#include "browser/frmobject.h"
#include "core/helpcontext.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/kxsession.h"
#include "core/startup.h"
#include "platform/rtl/datetime.h"
#include "shell/frmmain.h"
#include "shell/frmoption.h"
#include "shell/htmlhelp.h"
#include "shell/optionrules.h"
#include "support/logonwindow.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/savedoptions.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QFrame>
#include <QTreeWidgetItemIterator>
#include <QtTest>

namespace {

using kxtest::child;

// Snapshot of global state for one test: the base supplies the option copy that tests read as
// scope.option, and this adds the global format settings, which OK overwrites with the dialog's
// date and time formats. Declare it before the dialog and before any write to AppOption, so that
// the copy holds the earlier values.
struct OptionScope : kxtest::SavedOptions
{
    TFormatSettings format = FormatSettings();
    // Writes the copy back through the reference FormatSettings() returns, so one test's formats
    // do not reach the next.
    ~OptionScope() { FormatSettings() = format; }
};

// The shortcut tree's node of a command, found as the user finds it: by the
// command it stands for.
QTreeWidgetItem *shortcutItem(TfrmOption &dialog, const QString &action)
{
    // The iterator visits nested nodes too, so commands are found at any depth. The action name
    // sits in column 0 under Qt::UserRole, and the visible key in column 1.
    for (QTreeWidgetItemIterator it(child<QTreeWidget>(dialog, QStringLiteral("lstShortCut"))); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == action)
            return *it;
    return nullptr;
}

// The key the tree shows for a command ("" when the command is not there).
QString shortcutText(TfrmOption &dialog, const QString &action)
{
    // A missing command and a command without a key both give an empty string, so an expected ""
    // does not tell the two apart.
    QTreeWidgetItem *item = shortcutItem(dialog, action);
    return item ? item->text(1) : QString();
}

// Selects the command's node and presses the key on the focused tree.
void pressOn(TfrmOption &dialog, const QString &action, int key, Qt::KeyboardModifiers mods)
{
    // The node has to be current before the key arrives, because the key goes to the tree and not
    // to a node. An unknown action would pass null and leave no node current.
    auto *tree = child<QTreeWidget>(dialog, QStringLiteral("lstShortCut"));
    tree->setCurrentItem(shortcutItem(dialog, action));
    QTest::keyClick(tree, Qt::Key(key), mods);
}

} // namespace

// QtTest runs the private slots in the order they are declared, and each _data slot feeds the rows
// of the slot it is named after. One main window serves all tests, so whatever a test changes on
// its commands lasts until it is put back; each test builds its own dialog.
class tst_Options : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void shortcutKeys_data();
    void shortcutKeys();
    void f1OnTheTreeIsAKey();
    void okRefusesOutOfRange_data();
    void okRefusesOutOfRange();
    void okStoresFoldersAndFormats_data();
    void okStoresFoldersAndFormats();
    void okSetsTheKeysOnTheCommands();
    void cancelStoresNothing();
    void connectionWindowsFollow();

private:
    // Declared before m_main, so that even without cleanupTestCase the window is destroyed before
    // the settings home.
    std::unique_ptr<kxtest::TempSettings> m_home;
    std::unique_ptr<TfrmMain> m_main;
};

// Builds in dependency order: the temporary settings home first, then the core, then the window
// that runs on both.
void tst_Options::initTestCase()
{
    m_home = std::make_unique<kxtest::TempSettings>();
    QApplication::setApplicationName(QStringLiteral("Kestrix for Postgres"));
    InitializeCore();
    m_main = std::make_unique<TfrmMain>();
}

// Takes things down in the reverse order of initTestCase, so the window's destructor still finds a
// running core and the core still has its settings home.
void tst_Options::cleanupTestCase()
{
    m_main.reset();
    FinalizeCore();
    m_home.reset();
}

// Each row presses one key on one command. "shown" is the key text the tree must have afterwards,
// and an empty "message" means that no message may appear.
void tst_Options::shortcutKeys_data()
{
    // actViewSQL carries Ctrl+S, actDelete Del, actEditFindNext F3.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("message");
    const QString none;
    const QString dup = QStringLiteral("同じショートカットが既に存在しています。");
    // Ctrl+S belongs to actViewSQL, so actDBCommit stays without a key and the duplicate message
    // appears.
    QTest::newRow("taken by another command") << "actDBCommit" << int(Qt::Key_S) << int(Qt::ControlModifier) << "" << dup;
    // A command's own key is not a duplicate of itself: it stays Ctrl+S with no message.
    QTest::newRow("its own key again") << "actViewSQL" << int(Qt::Key_S) << int(Qt::ControlModifier) << "Ctrl+S" << none;
    QTest::newRow("letter alone ignored") << "actDBCommit" << int(Qt::Key_S) << 0 << "" << none;
    QTest::newRow("digit alone ignored") << "actDBCommit" << int(Qt::Key_1) << 0 << "" << none;
    // Shift is enough to make a letter acceptable, while the same kind of key alone is ignored
    // without a message.
    QTest::newRow("letter with shift") << "actDBCommit" << int(Qt::Key_K) << int(Qt::ShiftModifier) << "Shift+K" << none;
    QTest::newRow("F5 alone") << "actDBCommit" << int(Qt::Key_F5) << 0 << "F5" << none;
    QTest::newRow("F11 ignored") << "actDBCommit" << int(Qt::Key_F11) << 0 << "" << none;
    QTest::newRow("punctuation alone") << "actDBCommit" << int(Qt::Key_Minus) << 0 << "-" << none;
    QTest::newRow("F3 taken") << "actDBCommit" << int(Qt::Key_F3) << 0 << "" << dup;
    // Space is not assigned as a key; it removes the one the command has, here Ctrl+S.
    QTest::newRow("space clears") << "actViewSQL" << int(Qt::Key_Space) << 0 << "" << none;
    QTest::newRow("space clears Del") << "actDelete" << int(Qt::Key_Space) << 0 << "" << none;
}

void tst_Options::shortcutKeys()
{
    QFETCH(QString, action);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QString, shown);
    QFETCH(QString, message);
    OptionScope scope;
    TkxScriptedPresenter presenter;
    // Declared after the presenter, so it is destroyed first and never outlives the object it
    // points to.
    TkxPresenterScope presenterScope(&presenter);
    TfrmOption dialog(m_main.get(), nullptr);
    dialog.show();
    // The tree's page has to be the current one, since a widget on a hidden page cannot take the
    // focus.
    child<QTabWidget>(dialog, QStringLiteral("pagOption"))->setCurrentIndex(4);
    // Guards the starting state: the duplicate row means something only while actViewSQL holds
    // Ctrl+S. OK is never clicked here, so the keys pressed stay in the dialog and each row starts
    // afresh.
    const QString before = shortcutText(dialog, QStringLiteral("actViewSQL"));
    QCOMPARE(before, QStringLiteral("Ctrl+S"));
    child<QTreeWidget>(dialog, QStringLiteral("lstShortCut"))->setFocus();
    pressOn(dialog, action, key, Qt::KeyboardModifiers(mods));
    QCOMPARE(shortcutText(dialog, action), shown);
    QCOMPARE(presenter.messages.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(presenter.messages.first().text, message);
        // The flags combine several settings, so the icon part is masked out before it is
        // compared.
        QCOMPARE(presenter.messages.first().flags & MB_ICONMASK, MB_ICONWARNING);
        QCOMPARE(shortcutText(dialog, QStringLiteral("actViewSQL")), before); // the other keeps its key
    }
}

void tst_Options::f1OnTheTreeIsAKey()
{
    // F1 is the help key everywhere else; on the tree it is assigned instead.
    OptionScope scope;
    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope(&presenter);
    // A throwaway help folder with a single page lets the second half of the test see which page
    // F1 opens.
    QTemporaryDir help;
    QFile page(help.filePath(QStringLiteral("50100.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><body>options</body></html>");
    page.close();
    auto *router = child<THTMLHelp>(*m_main, QStringLiteral("hlpMain"));
    router->HelpFolder = help.path();
    TfrmOption dialog(m_main.get(), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    child<QTabWidget>(dialog, QStringLiteral("pagOption"))->setCurrentIndex(4);
    auto *tree = child<QTreeWidget>(dialog, QStringLiteral("lstShortCut"));
    tree->setFocus();
    pressOn(dialog, QStringLiteral("actDBLogon"), Qt::Key_F1, Qt::NoModifier);
    QCOMPARE(shortcutText(dialog, QStringLiteral("actDBLogon")), QStringLiteral("F1"));
    // No viewer yet shows that the tree took F1 for itself and did not pass it on to the help.
    QVERIFY(!router->Viewer());
    // Elsewhere in the dialog F1 opens the dialog's page.
    auto *other = child<QPushButton>(dialog, QStringLiteral("btnOk"));
    other->setFocus();
    QTest::keyClick(other, Qt::Key_F1);
    QVERIFY(router->Viewer());
    QCOMPARE(router->Viewer()->source().fileName(), QStringLiteral("50100.html"));
    QVERIFY(presenter.messages.isEmpty());
    router->Viewer()->window()->close();
}

// Each row spoils one field and names the page that must come to the front. The limits are tested
// one step outside: 0 below the minimum of 1, 65536 above 65535 and 256 above 255. An empty size
// is refused like 0.
void tst_Options::okRefusesOutOfRange_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("message");
    QTest::newRow("data font 0") << "txtDataFontSize" << "0" << "tabData" << "サイズ(pt)は1以上の整数で入力して下さい。";
    QTest::newRow("diagram font empty") << "txtDiagramFontSize" << "" << "tabSQL"
                                        << "ダイアグラム部 サイズ(pt)は1以上の整数で入力して下さい。";
    QTest::newRow("grid font 0") << "txtGridFontSize" << "0" << "tabSQL" << "グリッド部 サイズ(pt)は1以上の整数で入力して下さい。";
    QTest::newRow("top records 0") << "txtDefTopRecord" << "0" << "tabData"
                                   << "件数を指定して開く場合の既定レコード件数は1以上の整数で入力して下さい。";
    QTest::newRow("test records 0") << "txtTestRecord" << "0" << "tabData"
                                    << "データ生成テストで表示する既定レコード件数は1以上の整数で入力して下さい。";
    QTest::newRow("start row 65536") << "txtSQLTop" << "65536" << "tabOutput" << "開始行は1から65535までの整数で入力して下さい。";
    QTest::newRow("start row 0") << "txtSQLTop" << "0" << "tabOutput" << "開始行は1から65535までの整数で入力して下さい。";
    QTest::newRow("page rows 65536") << "txtMatrixRow" << "65536" << "tabOutput" << "頁行数は1から65535までの整数で入力して下さい。";
    QTest::newRow("columns 256") << "txtMatrixCol" << "256" << "tabOutput" << "桁数は1から255までの整数で入力して下さい。";
}

void tst_Options::okRefusesOutOfRange()
{
    QFETCH(QString, edit);
    QFETCH(QString, value);
    QFETCH(QString, page);
    QFETCH(QString, message);
    OptionScope scope;
    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope(&presenter);
    TfrmOption dialog(m_main.get(), nullptr);
    child<QLineEdit>(dialog, edit)->setText(value);
    // A valid change beside the bad value: if the stored flag is false, the box becomes true, and
    // AddStripe turning true would show that OK stored something before its checks were done.
    child<QCheckBox>(dialog, QStringLiteral("chkAddStripe"))->setChecked(!AppOption.AddStripe);
    child<QPushButton>(dialog, QStringLiteral("btnOk"))->click();
    // A dialog that was never closed also reports Rejected, so the message and the page checked
    // below are what show that OK ran and refused.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages.first().text, message);
    QCOMPARE(child<QTabWidget>(dialog, QStringLiteral("pagOption"))->currentWidget()->objectName(), page);
    QCOMPARE(AppOption.AddStripe, scope.option.AddStripe); // nothing stored
}

void tst_Options::okStoresFoldersAndFormats_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("storedFolder");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("oracle");
    QTest::addColumn<QString>("startRow");
    QTest::addColumn<int>("excelTop");
    // The start row is entered from 1 but stored from 0, so 1 becomes 0. The folder gains its
    // closing separator.
    QTest::newRow("plain") << "/tmp/out" << "/tmp/out/" << "HH:mm:ss" << "hh24:mi:ss" << "1" << 0;
    // Blanks around the folder are dropped and the separator is not doubled. A single H stays H in
    // the Oracle format, and 65535, the highest row allowed, is stored as 65534.
    QTest::newRow("blanks, separator kept") << " /tmp/out/ " << "/tmp/out/" << "H:mm:ss" << "H:mi:ss" << "65535" << 65534;
    // An empty folder must not turn into "/", which would point at the root. Lower-case hh gives
    // hh24 just as HH does, and MM gives mi just as mm does.
    QTest::newRow("empty stays empty") << "" << "" << "hh:MM" << "hh24:mi" << "2" << 1;
}

void tst_Options::okStoresFoldersAndFormats()
{
    QFETCH(QString, folder);
    QFETCH(QString, storedFolder);
    QFETCH(QString, time);
    QFETCH(QString, oracle);
    QFETCH(QString, startRow);
    QFETCH(int, excelTop);
    OptionScope scope;
    TfrmOption dialog(m_main.get(), nullptr);
    // All six folder fields get the same text, so one expected value covers every stored folder.
    for (const char *name : {"txtBeforeSource", "txtAfterSource", "txtFileDir", "txtCSVDir", "txtExcelDir", "txtTempDir"})
        child<QLineEdit>(dialog, QLatin1String(name))->setText(folder);
    child<QComboBox>(dialog, QStringLiteral("cmbTimeFormat"))->setEditText(time);
    child<QComboBox>(dialog, QStringLiteral("cmbDateFormat"))->setEditText(QStringLiteral("MM/dd/yyyy"));
    child<QLineEdit>(dialog, QStringLiteral("txtSQLTop"))->setText(startRow);
    child<QPushButton>(dialog, QStringLiteral("btnOk"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    for (const QString *stored : {&AppOption.SaveBeforeSrcDir, &AppOption.SaveAfterSrcDir, &AppOption.FileDir,
                                  &AppOption.CSVDir, &AppOption.ExcelDir, &AppOption.TempDir})
        QCOMPARE(*stored, storedFolder);
    // The corrected folder is written back to the edit as well, not only to the option.
    QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("txtTempDir"))->text(), storedFolder);
    QCOMPARE(AppOption.TimeFormat, time);
    QCOMPARE(AppOption.TimeOracle, oracle);
    QCOMPARE(AppOption.ExcelTop, excelTop);
    // OK also changes the program-wide formats, which is why OptionScope keeps a copy of them.
    QCOMPARE(FormatSettings().ShortDateFormat, QStringLiteral("MM/dd/yyyy"));
    QCOMPARE(FormatSettings().LongTimeFormat, time);
}

void tst_Options::okSetsTheKeysOnTheCommands()
{
    OptionScope scope;
    auto *commit = m_main->findChild<QAction *>(QStringLiteral("actDBCommit"));
    auto *sql = m_main->findChild<QAction *>(QStringLiteral("actViewSQL"));
    // The commands belong to the shared main window, so the key is kept here and put back at the
    // end for the tests that follow.
    const QKeySequence sqlKey = sql->shortcut();
    TfrmOption dialog(m_main.get(), nullptr);
    dialog.show();
    child<QTabWidget>(dialog, QStringLiteral("pagOption"))->setCurrentIndex(4);
    child<QTreeWidget>(dialog, QStringLiteral("lstShortCut"))->setFocus();
    // The order matters: Ctrl+S has to be freed from actViewSQL first, or giving it to actDBCommit
    // would be refused as a duplicate.
    pressOn(dialog, QStringLiteral("actViewSQL"), Qt::Key_Space, Qt::NoModifier);
    pressOn(dialog, QStringLiteral("actDBCommit"), Qt::Key_S, Qt::ControlModifier);
    child<QPushButton>(dialog, QStringLiteral("btnOk"))->click();
    QCOMPARE(commit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(sql->shortcut().isEmpty());
    commit->setShortcut({});
    sql->setShortcut(sqlKey);
}

void tst_Options::cancelStoresNothing()
{
    OptionScope scope;
    TfrmOption dialog(m_main.get(), nullptr);
    // Both edits differ from the stored values, so a Cancel that stored either of them would show
    // up below.
    child<QCheckBox>(dialog, QStringLiteral("chkAddStripe"))->setChecked(!AppOption.AddStripe);
    child<QLineEdit>(dialog, QStringLiteral("txtFileDir"))->setText(QStringLiteral("/tmp/elsewhere"));
    child<QPushButton>(dialog, QStringLiteral("btnCancel"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(AppOption.AddStripe, scope.option.AddStripe);
    QCOMPARE(AppOption.FileDir, scope.option.FileDir);
}

void tst_Options::connectionWindowsFollow()
{
    KX_REQUIRE_DB();
    OptionScope scope;
    const kxtest::DbParams p = kxtest::dbParams();
    // A QPointer turns null when the window is deleted, which the last check waits for.
    QPointer<TfrmObject> form = kxtest::LogonWindow(p.host, QString::number(p.port), p.database,
                                                  QStringLiteral("public"), p.user, p.password, clYellow);
    QVERIFY(form);
    // A 9.2 server has neither materialized views nor aggregates in the list;
    // their flags go back unchanged.
    form->Session().SetDBVer(90200);
    // The two flags are opposite on purpose: a hidden button that stored a fixed true or false
    // would spoil one of them.
    AppOption.ShowMView = false;
    AppOption.ShowAgrg = true;
    AppOption.TreeSort = 0;
    AppOption.Find = true;
    AppOption.RowSelect = false;
    {
        TfrmOption dialog(m_main.get(), form);
        // The dialog is never shown, so isVisible() would be false for every button; isHidden()
        // tells which ones were hidden explicitly.
        QVERIFY(child<QToolButton>(dialog, QStringLiteral("btnMView"))->isHidden());
        QVERIFY(child<QToolButton>(dialog, QStringLiteral("btnAgrg"))->isHidden());
        QVERIFY(!child<QToolButton>(dialog, QStringLiteral("btnTable"))->isHidden());
        child<QRadioButton>(dialog, QStringLiteral("rdoSort1"))->setChecked(true);
        child<QCheckBox>(dialog, QStringLiteral("chkFind"))->setChecked(false);
        child<QCheckBox>(dialog, QStringLiteral("chkRowSelect"))->setChecked(true);
        child<QPushButton>(dialog, QStringLiteral("btnOk"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QVERIFY(!AppOption.ShowMView);
    QVERIFY(AppOption.ShowAgrg);
    QCOMPARE(AppOption.TreeSort, 1);
    // The open connection window has to take over the new options at once: sort 1 checks its
    // btnTree2, and switching Find off hides its pnlFind.
    QVERIFY(kxtest::child<QToolButton>(form, "btnTree2")->isChecked());
    QVERIFY(kxtest::child<QFrame>(form, "pnlFind")->isHidden());
    // A new dialog is needed to see the effect of version 15, whose lists include both object
    // types.
    form->Session().SetDBVer(150000);
    {
        TfrmOption dialog(m_main.get(), form);
        QVERIFY(!child<QToolButton>(dialog, QStringLiteral("btnMView"))->isHidden());
        QVERIFY(!child<QToolButton>(dialog, QStringLiteral("btnAgrg"))->isHidden());
    }
    form->close();
    // The window is deleted some time after close(), so the event loop runs until the pointer is
    // null, for at most 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!form, 30000);
}

QTEST_MAIN(tst_Options)
#include "tst_options.moc"
