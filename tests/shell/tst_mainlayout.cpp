// The main window's stored layout: the tool bars' rectangles, floating and
// hidden bars after a restart, a damaged value that must not stop the logon,
// the workspace list's size limits, the tool bars' reset and F5.
#include "browser/kxmessages.h"
#include "support/twinpresenter.h"
#include "core/kxregistry.h"
#include "core/settingskeys.h"
#include "core/startup.h"
#include "core/windowlayout.h"
#include "platform/registry/settingsstore.h"
#include "shell/frmlogon.h"
#include "shell/frmmain.h"
#include "shell/mainlayout.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/toolwindowrows.h"
#include "support/twinmodal.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QtTest>

using kxtest::child;

namespace {

// Shows the main window; its first paint's logon dialog is answered Cancel
// and counted.
void showMain(TfrmMain &main, int *logons = nullptr)
{
    // The answer has to be in place before show(), since the first paint raises the logon dialog
    // and an unanswered modal dialog would hold the test. The lambda keeps only the pointer, so a
    // caller's counter must outlive the window. cleanup() takes the hook off again.
    kxtest::SetDialogAnswer<TfrmLogon>([logons](TfrmLogon &) {
        if (logons)
            ++*logons;
        return int(QDialog::Rejected);
    });
    main.show();
    // A failure here returns from this helper only. The calling test is marked as failed but goes
    // on to its next statement.
    QVERIFY(QTest::qWaitForWindowExposed(&main));
}

// Stores values as if an earlier run had left them, so a test calls it before the window reads its
// layout. init() has deleted the key, which is why it is opened with true, to be created.
void writeMainValues(const std::function<void(TkxRegistry &)> &write)
{
    TkxRegistry reg;
    QVERIFY(reg.OpenKey(kxkeys::Gui(kxkeys::GuiMain), true));
    write(reg);
    reg.CloseKey();
}

class ReloadCatcher : public QWidget
{
public:
    int reloads = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == WM_RELOADOBJECT) {
            ++reloads;
            return true;
        }
        return QWidget::event(e);
    }
};

} // namespace

class tst_MainLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void rectValue_data();
    void rectValue();
    void dockedRows();
    void floatingHiddenBarAfterRestart();
    void damagedRectStillReachesTheLogon_data();
    void damagedRectStillReachesTheLogon();
    void workSpaceSizeLimits_data();
    void workSpaceSizeLimits();
    void minimisedComesBackNormal();
    void normalWindowStartsWhereItWas();
    void resetDocksEveryBarInItsRow();
    void f5ReloadsTheActiveWindow();

private:
    // Lives from before InitializeCore() until after FinalizeCore(), so the core does not outlast
    // the private settings it runs on.
    std::unique_ptr<kxtest::TempSettings> m_home;
};

void tst_MainLayout::initTestCase()
{
    m_home = std::make_unique<kxtest::TempSettings>();
    QApplication::setApplicationName(QStringLiteral("Kestrix for Postgres"));
    InitializeCore();
    kxtest::RegisterToolWindowRows();
}

void tst_MainLayout::cleanupTestCase()
{
    FinalizeCore();
    m_home.reset();
}

void tst_MainLayout::init()
{
    // Runs before each test and each data row. Without it, a layout written by SaveLayout() or
    // writeMainValues() in one row would be the starting layout of the next.
    TkxRegistry reg;
    reg.DeleteKey(kxkeys::Gui(kxkeys::GuiMain));
}

// Runs even after a failed check, so a dialog answer whose lambda points at a finished test's
// counter is not left installed.
void tst_MainLayout::cleanup()
{
    SetModalRunner({});
}

void tst_MainLayout::rectValue_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QRect>("rect");
    // A round trip through both functions, with a negative left edge because a bar can lie partly
    // off the screen.
    QTest::newRow("16 bytes") << BarRectValue(QRect(-5, 30, 100, 24)) << true << QRect(-5, 30, 100, 24);
    // Four 32-bit numbers, low byte first: left 11, top 2, right 0x014b = 331, bottom 0x1a = 26.
    // Right and bottom lie just outside the rectangle, so the width is 331 - 11 = 320 and the
    // height 26 - 2 = 24.
    QTest::newRow("little-endian") << QByteArray::fromHex("0b000000020000004b0100001a000000") << true
                                   << QRect(11, 2, 320, 24);
    // Only a length of exactly 16 bytes is a rectangle. One byte less, four more or none at all
    // must give an empty optional, not a rectangle made from part of the data.
    QTest::newRow("15 bytes") << QByteArray(15, '\1') << false << QRect();
    QTest::newRow("20 bytes") << QByteArray(20, '\1') << false << QRect();
    QTest::newRow("empty") << QByteArray() << false << QRect();
}

void tst_MainLayout::rectValue()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, valid);
    QFETCH(QRect, rect);
    const std::optional<QRect> read = BarRectFromValue(value);
    QCOMPARE(read.has_value(), valid);
    if (valid)
        QCOMPARE(*read, rect);
}

void tst_MainLayout::dockedRows()
{
    // The bars are given out of order on purpose. Rows are sorted by top (2, 30, 58) and the bars
    // within a row by left: at top 30 the lefts 11, 96 and 303 give pnlTool, pnlAdmin, pnlTool2.
    const QList<TDockedBar> bars = {{"pnlTool2", QRect(303, 30, 99, 24)}, {"pnlDB", QRect(11, 2, 440, 24)},
                                    {"pnlNewObj", QRect(11, 58, 292, 24)}, {"pnlTool", QRect(11, 30, 72, 24)},
                                    {"pnlEdit", QRect(460, 2, 105, 24)},   {"pnlAdmin", QRect(96, 30, 193, 24)}};
    const QList<QStringList> rows = {{"pnlDB", "pnlEdit"}, {"pnlTool", "pnlAdmin", "pnlTool2"}, {"pnlNewObj"}};
    QCOMPARE(DockedBarRows(bars), rows);
}

void tst_MainLayout::floatingHiddenBarAfterRestart()
{
    {
        // The first run has a block of its own, so this window is gone before the second one is
        // built and only the stored values link the two.
        TfrmMain main;
        auto *pnlEdit = child<QToolBar>(main, "pnlEdit");
        auto *mnuToolbar = child<QMenu>(main, "mnuToolbar");
        auto *pnlAdmin = child<QToolBar>(main, "pnlAdmin");
        showMain(main);
        QVERIFY(!pnlEdit->isFloating());
        // A tool bar counts as floating when it is a window of its own, which the Qt::Tool flag
        // makes it. Changing the flags hides a widget, so show() has to follow.
        pnlEdit->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        pnlEdit->move(310, 220);
        pnlEdit->show();
        QVERIFY(pnlEdit->isFloating());
        // Hidden through the View menu.
        main.mnuDisplayClick();
        // An action listed in a menu need not be the menu's child, so when findChild() finds
        // nothing the menu's action list is searched by object name.
        QAction *item = mnuToolbar->findChild<QAction *>(QStringLiteral("mnuTool2"));
        if (!item)
            for (QAction *a : mnuToolbar->actions())
                if (a->objectName() == QLatin1String("mnuTool2"))
                    item = a;
        QVERIFY(item);
        // setChecked() does not emit triggered(), so the handler is called by hand, after the
        // check mark has its new state, as it would be after a real click.
        item->setChecked(false);
        main.mnuToolClick(item);
        QVERIFY(pnlEdit->isHidden());
        // pnlAdmin is hidden while docked, pnlEdit while floating. The second run must tell these
        // two cases apart.
        pnlAdmin->hide();
        main.SaveLayout();
    }
    {
        TkxRegistry reg;
        QVERIFY(reg.OpenKeyReadOnly(kxkeys::Gui(kxkeys::GuiMain)));
        QCOMPARE(reg.GetDataType(QStringLiteral("pnlEditRect")), TRegDataType::rdBinary);
        QCOMPARE(reg.ReadBinaryData(QStringLiteral("pnlEditRect")).size(), 16);
    }
    TfrmMain main;
    auto *pnlEdit = child<QToolBar>(main, "pnlEdit");
    auto *pnlAdmin = child<QToolBar>(main, "pnlAdmin");
    auto *mnuToolbar = child<QMenu>(main, "mnuToolbar");
    main.LoadLayout();
    QVERIFY(pnlEdit->isFloating());
    // This window is never shown, so isVisible() would be false for every bar. isHidden() tells
    // whether the bar itself was hidden.
    QVERIFY(pnlEdit->isHidden());
    QCOMPARE(pnlEdit->pos(), QPoint(310, 220));
    QVERIFY(!pnlAdmin->isFloating());
    QVERIFY(pnlAdmin->isHidden());
    QVERIFY(!child<QToolBar>(main, "pnlDB")->isHidden());
    main.mnuDisplayClick();
    // The check marks must agree with the bars after mnuDisplayClick(). Items whose tag gives no
    // tool bar are passed over.
    for (QAction *a : mnuToolbar->actions())
        if (QToolBar *bar = main.ToolBarOfTag(a->data().toInt()))
            QCOMPARE(a->isChecked(), !bar->isHidden());
}

void tst_MainLayout::damagedRectStillReachesTheLogon_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("text instead of bytes") << 0;
    QTest::newRow("20 bytes") << 1;
    QTest::newRow("integer") << 2;
}

void tst_MainLayout::damagedRectStillReachesTheLogon()
{
    QFETCH(int, kind);
    // Each kind puts a different wrong value under the name that should hold 16 bytes: a string,
    // binary data of the wrong length, or an integer.
    writeMainValues([kind](TkxRegistry &reg) {
        reg.WriteInteger(kxkeys::WindowState, 0);
        const QString name = QStringLiteral("pnlDBRect");
        if (kind == 0)
            reg.WriteString(name, QStringLiteral("0,0,10,10"));
        else if (kind == 1)
            reg.WriteBinaryData(name, QByteArray(20, '\2'));
        else
            reg.WriteInteger(name, 7);
    });
    // Declared before the window so that it is destroyed after it; the dialog hook adds to it
    // through a pointer.
    int logons = 0;
    TfrmMain main;
    showMain(main, &logons);
    // The logon dialog comes with the first paint, which may be later than the exposure showMain()
    // waits for. A layout error that stopped the start would leave the count at 0.
    QTRY_COMPARE_WITH_TIMEOUT(logons, 1, 30000);
    QVERIFY(!child<QToolBar>(main, "pnlDB")->isHidden());
    QVERIFY(!child<QToolBar>(main, "pnlDB")->isFloating());
}

void tst_MainLayout::workSpaceSizeLimits_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("align");
    QTest::addColumn<QString>("expect");
    QTest::newRow("0 at the bottom") << 0 << 2 << "one";
    QTest::newRow("too high at the bottom") << 100000 << 2 << "half";
    QTest::newRow("too wide on the left") << 100000 << 3 << "half";
}

void tst_MainLayout::workSpaceSizeLimits()
{
    QFETCH(int, stored);
    QFETCH(int, align);
    QFETCH(QString, expect);
    // The window gets a fixed size of 900 by 700, so that half of the splitter is far from both
    // the stored 0 and the stored 100000.
    writeMainValues([&](TkxRegistry &reg) {
        reg.WriteInteger(kxkeys::WindowState, 0);
        reg.WriteInteger(kxkeys::Width, 900);
        reg.WriteInteger(kxkeys::Height, 700);
        reg.WriteInteger(kxkeys::WorkSpaceAlign, align);
        reg.WriteInteger(kxkeys::WorkSpaceSize, stored);
    });
    TfrmMain main;
    showMain(main);
    main.LoadLayout();
    const QList<int> sizes = child<QSplitter>(main, "splWorkSpace")->sizes();
    // With align 3 the list is the splitter's first part, on the left; with 2 it is the last, at
    // the bottom.
    const int list = align == 3 ? sizes.first() : sizes.last();
    const int total = sizes.first() + sizes.last();
    // A stored 0 is raised to one pixel, so the list does not vanish. A size that is too large is
    // cut to half: parts of 448 and 450 make a total of 898, and 448 is within 3 of 449.
    if (expect == QLatin1String("one"))
        QCOMPARE(list, 1);
    else
        QVERIFY2(qAbs(list - total / 2) <= 3, // the splitter's handle is not in the total
                 qPrintable(QStringLiteral("%1 of %2").arg(list).arg(total)));
}

void tst_MainLayout::minimisedComesBackNormal()
{
    writeMainValues([](TkxRegistry &reg) {
        reg.WriteInteger(kxkeys::WindowState, 1);
        reg.WriteInteger(kxkeys::Left, 40);
        reg.WriteInteger(kxkeys::Top, 30);
        reg.WriteInteger(kxkeys::Width, 700);
        reg.WriteInteger(kxkeys::Height, 500);
    });
    TfrmMain main;
    main.LoadLayout();
    // The stored state 1 must not bring the window back minimised, yet the size stored with it
    // still counts.
    QVERIFY(!main.isMinimized());
    QCOMPARE(main.size(), QSize(700, 500));
}

// A window not maximized starts where it was, start after start: the
// settings hold its client area's place, which a window placed before its
// frame is known takes as it is.
void tst_MainLayout::normalWindowStartsWhereItWas()
{
    writeMainValues([](TkxRegistry &reg) { reg.WriteInteger(kxkeys::WindowState, 0); });
    QRect where;
    // Start 0 moves the window to 120, 90 and saves; starts 1 and 2 must find it at the place
    // saved just before. If the frame were counted in on saving or loading, the window would shift
    // by its height at each start and the comparison would fail.
    for (int start = 0; start < 3; ++start) {
        TfrmMain main;
        showMain(main);
        main.LoadLayout();
        if (start == 0)
            main.setGeometry(QRect(QPoint(120, 90), main.size()));
        else
            QCOMPARE(main.geometry(), where);
        where = main.geometry();
        main.SaveLayout();
        TkxWindowLayout stored;
        // geometry() leaves the frame out, so the stored Left and Top must be the client area's
        // corner. A value that was not stored reads as -1 and fails the comparison.
        QVERIFY(stored.Read(kxkeys::GuiMain, false));
        QCOMPARE(QPoint(stored.Left.value_or(-1), stored.Top.value_or(-1)), where.topLeft());
    }
}

void tst_MainLayout::resetDocksEveryBarInItsRow()
{
    // The presenter and its scope are made before the window and so outlive it; a message sent
    // while the window is being destroyed still finds them.
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    TfrmMain main;
    auto *pnlEdit = child<QToolBar>(main, "pnlEdit");
    auto *pnlAdmin = child<QToolBar>(main, "pnlAdmin");
    auto *pnlTool = child<QToolBar>(main, "pnlTool");
    auto *pnlDB = child<QToolBar>(main, "pnlDB");
    auto *pnlTool2 = child<QToolBar>(main, "pnlTool2");
    auto *pnlNewObj = child<QToolBar>(main, "pnlNewObj");
    showMain(main);
    pnlEdit->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    pnlEdit->show();
    pnlAdmin->hide();
    // The reset command is known by its tag 6 in the same menu that lists the bars.
    QAction *reset = nullptr;
    for (QAction *a : child<QMenu>(main, "mnuToolbar")->actions())
        if (a->data().toInt() == 6)
            reset = a;
    QVERIFY(reset);
    // Each answer has to be set before the click that asks. After No the bar must still float;
    // only the second click, answered Yes, may change anything.
    presenter.answer(IDNO);
    main.mnuToolClick(reset);
    QVERIFY(pnlEdit->isFloating());
    presenter.answer(IDYES);
    main.mnuToolClick(reset);
    QCOMPARE(presenter.messages.size(), 2);
    QCOMPARE(presenter.messages.last().text, QStringLiteral("ツールバーの位置を初期化します。よろしいですか？"));
    // The item is a command, not a switch, so it must not keep a check mark after the click.
    QVERIFY(!reset->isChecked());
    // Qt places the bars when it next lays out the window, so the test waits until the third row
    // lies below the second. After that the other positions can be compared without waiting.
    QTRY_VERIFY(pnlNewObj->geometry().top() > pnlTool->geometry().top());
    for (QToolBar *bar : {pnlDB, pnlEdit, pnlTool, pnlAdmin, pnlTool2, pnlNewObj}) {
        QVERIFY(!bar->isFloating());
        QVERIFY(!bar->isHidden());
    }
    QCOMPARE(pnlEdit->geometry().top(), pnlDB->geometry().top());
    QVERIFY(pnlEdit->geometry().left() > pnlDB->geometry().left());
    QVERIFY(pnlTool->geometry().top() > pnlDB->geometry().top());
    QCOMPARE(pnlAdmin->geometry().top(), pnlTool->geometry().top());
    QCOMPARE(pnlTool2->geometry().top(), pnlTool->geometry().top());
    QVERIFY(pnlTool2->geometry().left() > pnlAdmin->geometry().left());
}

void tst_MainLayout::f5ReloadsTheActiveWindow()
{
    TfrmMain main;
    auto *mdiMain = child<QMdiArea>(main, "mdiMain");
    // Made without a parent; addSubWindow() hands each one to the work area, which deletes it
    // along with the main window.
    auto *first = new ReloadCatcher;
    auto *second = new ReloadCatcher;
    mdiMain->addSubWindow(first)->show();
    mdiMain->addSubWindow(second)->show();
    // The window shown last would normally be the active one, so the first is activated
    // explicitly. The list is in order of creation, so its first entry holds the catcher named
    // first.
    mdiMain->setActiveSubWindow(mdiMain->subWindowList().first());
    // The counts are read straight after trigger(), so the reload must reach the window before
    // trigger() returns. The key itself is not pressed, only compared below.
    child<QAction>(main, "mnuReload")->trigger();
    QCOMPARE(first->reloads, 1);
    QCOMPARE(second->reloads, 0);
    QCOMPARE(child<QAction>(main, "mnuReload")->shortcut(), QKeySequence(Qt::Key_F5));
}

QTEST_MAIN(tst_MainLayout)
#include "tst_mainlayout.moc"
