// The help router: pages by command and context, F1 on the focused widget,
// the message for a missing page, context pop-ups from cshelp.txt at the
// position last set, and the pages the program ships.
#include "core/helpcontext.h"
#include "support/twinpresenter.h"
#include "controls/kxmemo.h"
#include "core/startup.h"
#include "shell/frmeditoroption.h"
#include "shell/frmlogon.h"
#include "shell/frmmain.h"
#include "shell/frmsupport.h"
#include "shell/htmlhelp.h"
#include "sqlwindow/sqlwindows.h"
#include "support/child.h"
#include "support/logonwait.h"
#include "support/kxtestsupport.h"
#include "support/twinmodal.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtTest>

using kxtest::child;

namespace {

// A failed QVERIFY returns from this helper only: the test is marked as failed, but its caller
// goes on. The file is closed, and so written out, when the QFile goes.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// An empty string means that no viewer is open. Only the file name is compared, so the folder
// plays no part in these checks.
QString shownPage(const THTMLHelp &router)
{
    return router.Viewer() ? router.Viewer()->source().fileName() : QString();
}

// Counts the key presses its object receives.
class KeyCount : public QObject
{
public:
    int presses = 0;

protected:
    // Returning false lets the event go on to its window, so counting does not change how a key is
    // handled. Releases and other events are not counted.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++presses;
        return false;
    }
};

} // namespace

// Beside the two case functions, init runs before each slot and again before each data row, so
// every row starts without a viewer.
class tst_Help : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void pagesByCommand_data();
    void pagesByCommand();
    void missingPageIsTold();
    void popupTextAtTheLastPosition_data();
    void popupTextAtTheLastPosition();
    void f1TakesTheNearestContext();
    void helpButtonOfTheEditorOptions();
    void helpOverAModalDialogComesToTheFront_data();
    void helpOverAModalDialogComesToTheFront();
    void minimizedHelpComesBack();
    void f1InTheSqlWindowShowsItsPage();
    void shippedPages_data();
    void shippedPages();

private:
    std::unique_ptr<kxtest::TempSettings> m_home;
    std::unique_ptr<TfrmMain> m_main;
    // A child of the main window and not owned here; it is valid only until m_main is reset.
    THTMLHelp *m_help = nullptr; // the main window's
    QString m_folder;
};

void tst_Help::initTestCase()
{
    m_home = std::make_unique<kxtest::TempSettings>();
    QApplication::setApplicationName(QStringLiteral("Kestrix for Postgres"));
    InitializeCore();
    // The logon dialog of the first paint is cancelled.
    kxtest::SetDialogAnswer<TfrmLogon>([](TfrmLogon &) { return int(QDialog::Rejected); });
    m_main = std::make_unique<TfrmMain>();
    m_help = child<THTMLHelp>(*m_main, "hlpMain");
    // The pages lie in a folder of the test's own, so the router's tests do not depend on the
    // pages the program ships.
    m_folder = m_home->root() + QStringLiteral("/help");
    QDir().mkpath(m_folder);
    // Page 20400 must stay out of this list, as missingPageIsTold asks for it. 50200, 100 and
    // 30100 are the pages of the editor options, the main window and the SQL window.
    for (const char *page : {"index", "100", "30100", "50200", "777"})
        writeFile(m_folder + QLatin1Char('/') + QLatin1String(page) + QStringLiteral(".html"),
                  QByteArray("<html><body>") + page + "</body></html>");
    // One pop-up text on each line, as number=text. 777 has both a line and a page, while 40 and
    // 41 have a line alone, which tells the two ways of answering a pop-up apart.
    writeFile(m_folder + QStringLiteral("/cshelp.txt"), "40=四十の説明\n777=ページがある\n41=四十一の説明\n");
    m_help->HelpFolder = m_folder;
}

void tst_Help::cleanupTestCase()
{
    // The window goes while the core is still up, and the temporary settings with the help folder
    // go last.
    m_main.reset();
    FinalizeCore();
    m_home.reset();
}

void tst_Help::init()
{
    // Closing need not clear Viewer() at once, so the check below lets events run until it is
    // null.
    if (QTextBrowser *viewer = m_help->Viewer())
        viewer->window()->close();
    QTRY_VERIFY(!m_help->Viewer());
}

void tst_Help::pagesByCommand_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("data");
    QTest::addColumn<QString>("page");
    QTest::newRow("contents") << HELP_CONTENTS << 0 << "index.html";
    QTest::newRow("finder") << HELP_FINDER << 0 << "index.html";
    QTest::newRow("context") << HELP_CONTEXT << 50200 << "50200.html";
    // A pop-up request for a number that has a page opens the page, although cshelp.txt has a text
    // for 777 as well.
    QTest::newRow("context pop-up with a page") << HELP_CONTEXTPOPUP << 777 << "777.html";
    // Page 50200 exists, so the empty result means that the command itself is ignored and not that
    // its page was not found.
    QTest::newRow("other command") << 9 << 50200 << "";
}

void tst_Help::pagesByCommand()
{
    QFETCH(int, command);
    QFETCH(int, data);
    QFETCH(QString, page);
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // The router is called directly, with the command and data that the application would pass on.
    m_help->OnApplicationHelp(command, data);
    QCOMPARE(shownPage(*m_help), page);
    QVERIFY(presenter.messages.isEmpty());
}

void tst_Help::missingPageIsTold()
{
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // Goes through the application's general help call and not through m_help; the folder named in
    // the message shows that it arrives at this router.
    AppHelpContext(20400);
    QCOMPARE(presenter.messages.size(), 1);
    // The message names the full path that was looked for, on a line of its own after the text.
    QCOMPARE(presenter.messages.first().text,
             QStringLiteral("ヘルプページが見つかりません。\r\n") + m_folder + QStringLiteral("/20400.html"));
    QCOMPARE(presenter.messages.first().caption, QStringLiteral("Kestrix for Postgres"));
    QCOMPARE(presenter.messages.first().flags & MB_ICONMASK, MB_ICONERROR);
    // A page that is not found must not leave an empty viewer open.
    QVERIFY(!m_help->Viewer());
}

void tst_Help::popupTextAtTheLastPosition_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("context");
    QTest::addColumn<QString>("text");
    // The position packs two signed 16-bit numbers, y in the upper half and x in the lower: 200 *
    // 65536 + 120 = 13107320 is the point (120, 200).
    QTest::newRow("first line") << qint64((200 << 16) | 120) << QPoint(120, 200) << 40 << "四十の説明";
    // The lower half 65535 reads as -1 when signed, as can happen with a screen to the left of the
    // main one; the upper half gives y = 7.
    QTest::newRow("last line, prefix of another id") << qint64((7 << 16) | 65535) << QPoint(-1, 7) << 41 << "四十一の説明";
    // 4 is the beginning of both 40 and 41, so the empty text shows that the whole number before
    // the equals sign has to match.
    QTest::newRow("no line: nothing") << qint64(0) << QPoint(0, 0) << 4 << "";
}

void tst_Help::popupTextAtTheLastPosition()
{
    QFETCH(qint64, position);
    QFETCH(QPoint, point);
    QFETCH(int, context);
    QFETCH(QString, text);
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    THTMLHelp &router = *m_help;
    // The position comes in a call of its own, ahead of the pop-up. It is only remembered, so no
    // viewer opens yet.
    router.OnApplicationHelp(HELP_SETPOPUP_POS, qintptr(position));
    QCOMPARE(router.PopupPos, point);
    QVERIFY(!router.Viewer());
    router.OnApplicationHelp(HELP_CONTEXTPOPUP, context);
    // In the last row the text must be empty although the row before left one behind, so a request
    // without a line also clears the earlier text.
    QCOMPARE(router.LastPopupText, text);
    QVERIFY(presenter.messages.isEmpty()); // a failed pop-up is not reported
    QVERIFY(!router.Viewer());
}

void tst_Help::f1TakesTheNearestContext()
{
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    auto *window = new QWidget;
    // Only the window carries a context. F1 in the edit finds none there or on the panel and
    // climbs two parents to reach 777.
    window->setProperty(kxHelpContextProperty, 777);
    auto *panel = new QWidget(window);
    auto *edit = new QLineEdit(panel);
    (new QVBoxLayout(window))->addWidget(panel);
    (new QVBoxLayout(panel))->addWidget(edit);
    window->show();
    QApplication::setActiveWindow(window);
    // Focus counts only in the active window, so the test waits for that before it sets the focus
    // and sends the key.
    QVERIFY(QTest::qWaitForWindowActive(window));
    edit->setFocus();
    QCOMPARE(QApplication::focusWidget(), edit);
    QTest::keyClick(edit, Qt::Key_F1);
    QCOMPARE(shownPage(*m_help), QStringLiteral("777.html"));
    QCOMPARE(THTMLHelp::HelpContextOf(child<QMdiArea>(*m_main, "mdiMain")), 100);
    // The window has no parent, so the test deletes it, and the panel and edit with it.
    delete window;
}

void tst_Help::helpButtonOfTheEditorOptions()
{
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    TfrmEditorOption dialog(m_main.get(), m_main->SharedEditorProp());
    dialog.findChild<QPushButton *>(QStringLiteral("btnHelp"))->click();
    QCOMPARE(shownPage(*m_help), QStringLiteral("50200.html"));
    // The general help action replaces the page with the contents, so a page opened for one
    // context does not stick.
    m_main->findChild<QAction *>(QStringLiteral("actHelp"))->trigger();
    QCOMPARE(shownPage(*m_help), QStringLiteral("index.html"));
}

void tst_Help::helpOverAModalDialogComesToTheFront_data()
{
    QTest::addColumn<bool>("support");
    // The flag picks both the dialog and the way help is asked for: F1 in the support dialog, the
    // help button in the editor options.
    QTest::addColumn<QString>("page");
    QTest::newRow("editor options, help button") << false << "50200.html";
    QTest::newRow("support, F1") << true << "100.html";
}

// The viewer over a modal dialog is the dialog's (not kept behind it), and it
// stays open when the dialog goes.
void tst_Help::helpOverAModalDialogComesToTheFront()
{
    QFETCH(bool, support);
    QFETCH(QString, page);
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    // An earlier page, in a viewer that belongs to the main window.
    m_help->OnApplicationHelp(HELP_CONTENTS, 0);
    // Kept to compare with later: the dialog's help must reuse this window and not open a second
    // one.
    QWidget *viewer = m_help->Viewer()->window();
    QDialog *dialog = support ? static_cast<QDialog *>(new TfrmSupport(m_main.get()))
                              : new TfrmEditorOption(m_main.get(), m_main->SharedEditorProp());
    // Set before show, since a change of modality has no effect on a window already visible. With
    // show in place of exec the call returns, and the test itself can go on while the dialog
    // blocks the main window.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QCOMPARE(QApplication::activeModalWidget(), dialog);
    if (support) {
        // Focus may reach the dialog a little later. The MDI area's context is 100 too, so a key
        // sent to the main window could show the right page for the wrong reason.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == dialog);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    } else {
        dialog->findChild<QPushButton *>(QStringLiteral("btnHelp"))->click();
    }
    QCOMPARE(shownPage(*m_help), page);
    QCOMPARE(m_help->Viewer()->window(), viewer);
    // Activation is up to the window system and may take a while, hence the repeated check.
    QTRY_VERIFY(viewer->isActiveWindow());
    QVERIFY(viewer->isVisible());
    // It takes input: a window the dialog blocks is given no key.
    KeyCount keys;
    // The filter sits on the QWindow and the key is sent to the QWindow as well, because that is
    // the way on which Qt holds back input for a window blocked by a modal dialog. Sent straight
    // to a widget, the key could arrive all the same.
    viewer->windowHandle()->installEventFilter(&keys);
    QTest::keyClick(viewer->windowHandle(), Qt::Key_Down);
    // keyClick sends a press and a release, and the press alone is counted.
    QCOMPARE(keys.presses, 1);

    dialog->reject();
    // A child goes with its parent, so a viewer that belongs to the dialog has to be given away
    // before this point. The checks after it show that the same window lives on with its page.
    delete dialog;
    QVERIFY(m_help->Viewer());
    QVERIFY(viewer->isVisible());
    QCOMPARE(shownPage(*m_help), page);
    m_main->hide();
}

void tst_Help::minimizedHelpComesBack()
{
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    m_help->OnApplicationHelp(HELP_CONTENTS, 0);
    QWidget *viewer = m_help->Viewer()->window();
    viewer->showMinimized();
    // Minimizing is carried out by the window system, so the state is awaited before help is asked
    // for again.
    QTRY_VERIFY(viewer->isMinimized());
    // A page other than the contents, so that the change of page and the return of the window are
    // both seen.
    AppHelpContext(50200);
    QCOMPARE(shownPage(*m_help), QStringLiteral("50200.html"));
    QTRY_VERIFY(!viewer->isMinimized());
    QTRY_VERIFY(viewer->isActiveWindow());
}

void tst_Help::f1InTheSqlWindowShowsItsPage()
{
    KX_REQUIRE_DB();
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    // The parameters go to the main window as command-line switches, so the logon dialog needs no
    // answer here.
    const kxtest::DbParams p = kxtest::dbParams();
    m_main->show();
    QApplication::setActiveWindow(m_main.get());
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    kxtest::LogonFromCommandLine(*m_main, {"/u=" + p.user, "/PS=" + p.password, "/D=" + p.database, "/H=" + p.host,
                                  "/P=" + QString::number(p.port)});
    // A current form exists only after a logon that worked; without one the steps below would have
    // no window to open.
    QVERIFY(m_main->CurrentForm());
    RegisterSqlWindowWindows(); // the program's windows, as at start-up
    child<QAction>(*m_main, "actViewSQL")->trigger();
    QMdiSubWindow *window = child<QMdiArea>(*m_main, "mdiMain")->activeSubWindow();
    // The pointer is tested first, as activeSubWindow gives null when no subwindow is active.
    QVERIFY(window && window->widget()->objectName() == QLatin1String("frmSQL"));
    auto *memo = window->widget()->findChild<TkxMemo *>();
    memo->setFocus();
    // The key has to find the memo focused, as F1 looks for a context from the focused widget
    // outwards.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(memo));
    QTest::keyClick(memo, Qt::Key_F1);
    QCOMPARE(shownPage(*m_help), QStringLiteral("30100.html"));
    QVERIFY(presenter.messages.isEmpty());
    // The SQL window is closed before the logoff, and the main window is hidden again for the
    // slots after this one.
    window->widget()->close();
    child<QAction>(*m_main, "actDBLogoff")->trigger();
    m_main->hide();
}

void tst_Help::shippedPages_data()
{
    QTest::addColumn<QString>("page");
    // The pages that must exist in the source tree. 777 belongs to the test folder alone, and
    // 20400 is shipped although the test folder leaves it out.
    for (const char *page : {"index", "100", "200", "20300", "20400", "30100", "50100", "50200", "50"})
        QTest::newRow(page) << QLatin1String(page) + QStringLiteral(".html");
}

void tst_Help::shippedPages()
{
    QFETCH(QString, page);
    // The folder is found from the environment variable, two levels above the directory it names.
    // If the variable is not set the path starts at the root, and the rows fail with that path in
    // their message.
    const QString folder = qEnvironmentVariable("KX_TEST_SOURCE_DIR") + QStringLiteral("/../../src/shell/help/");
    QVERIFY2(QFile::exists(folder + page), qPrintable(folder + page));
}

// Creates the QApplication and runs the slots. The include below brings in the moc code for
// tst_Help, whose Q_OBJECT class stands in this source file.
QTEST_MAIN(tst_Help)
#include "tst_help.moc"
