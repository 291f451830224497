// The main window's layout: what GUI\MAIN stores, the View menu's parts and
// the tool bars' reset.
#include "shell/frmmain.h"

#include "browser/frmobject.h"
#include "browser/kxmessages.h"
#include "browser/kxopenwindows.h"
#include "browser/workspaceview.h"
#include "controls/kxstatusbar.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "core/settingskeys.h"
#include "core/startup.h"
#include "core/exceptiondisplay.h"
#include "core/windowlayout.h"
#include "shell/mainlayout.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QToolBar>

namespace frmmainlayout_cpp {

// The stored rectangle of a bar, when the value is one.
std::optional<QRect> readRect(const QString &bar)
{
    return BarRectFromValue(kxsettings::MainBarRect(bar).Read());
}

// A bar out of its dock into a small window of its own, as dragging it out does.
void floatBar(QToolBar *bar, const QPoint &at)
{
    // Changing the window flags hides the bar, so the caller has to set its visibility afterwards,
    // as LoadLayout does.
    bar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    bar->move(at);
    // The size comes from the bar's contents; of a floating bar's stored rectangle only the top
    // left corner is used.
    bar->adjustSize();
}

} // namespace frmmainlayout_cpp

// Tag 6 belongs to the reset item and a separator's empty data reads as 0; both give null, which
// is how mnuDisplayClick passes over the entries that stand for no bar.
QToolBar *TfrmMain::ToolBarOfTag(int tag) const
{
    switch (tag) {
    case 1: return pnlDB;
    case 2: return pnlEdit;
    case 3: return pnlTool;
    case 4: return pnlAdmin;
    case 5: return pnlNewObj;
    case 7: return pnlTool2;
    default: return nullptr;
    }
}

void TfrmMain::createToolBarMenu(QMenu *view)
{
    mnuToolbar = view->addMenu(QStringLiteral("ツールバー"));
    mnuToolbar->setObjectName(QStringLiteral("mnuToolbar"));
    // The rows are in menu order, not tag order: tag 7 comes before tag 5. Each tag must have its
    // case in ToolBarOfTag, or the item would neither follow nor switch a bar.
    const struct
    {
        const char *name;
        const char *caption;
        int tag;
    } items[] = {{"mnuTool1", "標準", 1}, {"mnuTool2", "編集", 2},     {"mnuTool3", "表示", 3},
                 {"mnuTool4", "管理", 4}, {"mnuTool7", "ツール", 7},   {"mnuTool5", "新規作成", 5}};
    for (const auto &i : items) {
        QAction *item = mnuToolbar->addAction(QString::fromUtf8(i.caption));
        item->setObjectName(QLatin1String(i.name));
        item->setData(i.tag);
        item->setCheckable(true);
        item->setChecked(true);
    }
    mnuToolbar->addSeparator();
    QAction *reset = mnuToolbar->addAction(QStringLiteral("位置の初期化"));
    reset->setObjectName(QStringLiteral("mnuTool6"));
    reset->setData(6);
    reset->setCheckable(true);
    // triggered comes from a user's choice and not from setChecked, so mnuDisplayClick can update
    // the check marks without running mnuToolClick.
    connect(mnuToolbar, &QMenu::triggered, this, ShowingErrors([this](QAction *item) { mnuToolClick(item); }));
    connect(mnuToolbar, &QMenu::aboutToShow, this, &TfrmMain::mnuDisplayClick);
}

QMenu *TfrmMain::createPopupMenu()
{
    // The caller owns the menu; its items stay the submenu's.
    auto *menu = new QMenu(this);
    // Showing this menu does not raise the submenu's aboutToShow, so the check marks are brought
    // up to date here.
    mnuDisplayClick();
    menu->addActions(mnuToolbar->actions());
    return menu;
}

void TfrmMain::mnuDisplayClick()
{
    const bool connected = cmbDBName->count() > 0;
    for (QAction *a : {mnuDispList, mnuDispReport, mnuReload})
        a->setEnabled(connected);
    // isHidden tells whether the bar itself was hidden; isVisible would also be false while the
    // main window is not shown, and would clear the marks of bars in use.
    for (QAction *item : mnuToolbar->actions())
        if (QToolBar *bar = ToolBarOfTag(item->data().toInt()))
            item->setChecked(!bar->isHidden());
    mnuWorkSpace->setChecked(!lstWorkSpace->isHidden());
    mnuTaskBar->setChecked(!pnlTaskBar->isHidden());
    mnuStsbar->setChecked(!stsMain->isHidden());
}

void TfrmMain::mnuToolClick(QAction *item)
{
    const int tag = item->data().toInt();
    if (tag == 6) {
        // The click has just checked this item, which has no state to show, so the mark is cleared
        // whatever the answer.
        item->setChecked(false);
        if (AppMessageBox(QStringLiteral("ツールバーの位置を初期化します。よろしいですか？"), MB_YESNO | MB_ICONINFORMATION)
            == IDYES)
            ResetToolBarPositions();
        return;
    }
    // The item was already toggled by the click, so its check mark is the state wanted now.
    if (QToolBar *bar = ToolBarOfTag(tag))
        bar->setVisible(item->isChecked());
}

void TfrmMain::mnuReloadClick()
{
    if (QMdiSubWindow *active = mdiMain->activeSubWindow())
        if (active->widget())
            SendKxMessage(active->widget(), WM_RELOADOBJECT);
}

void TfrmMain::SetObjectListStyle(bool report)
{
    (report ? mnuDispReport : mnuDispList)->setChecked(true);
    for (TfrmObject *form : OpenWindows().Sessions())
        form->SetListReportStyle(report);
}

void TfrmMain::ResetToolBarPositions()
{
    // Every bar back into the dock, in the three rows of the design, in one pass.
    const QList<QList<QToolBar *>> rows = {{pnlDB, pnlEdit}, {pnlTool, pnlAdmin, pnlTool2}, {pnlNewObj}};
    // Removing a bar also hides it, hence the show() below; a reset therefore brings back bars the
    // user had switched off too.
    for (QToolBar *bar : {pnlDB, pnlEdit, pnlTool, pnlAdmin, pnlNewObj, pnlTool2})
        removeToolBar(bar);
    for (int r = 0; r < rows.size(); ++r) {
        if (r > 0)
            addToolBarBreak(Qt::TopToolBarArea);
        for (QToolBar *bar : rows.at(r)) {
            // Plain widget flags turn a floating bar back into a child of the window before it is
            // docked.
            bar->setWindowFlags(Qt::Widget);
            addToolBar(Qt::TopToolBarArea, bar);
            bar->show();
        }
    }
}

void TfrmMain::LoadLayout()
{
    using namespace frmmainlayout_cpp;
    TkxWindowLayout layout;
    // Without a stored layout nothing below runs, and the window, panels and bars stay as they
    // are.
    if (!layout.Read(kxkeys::GuiMain, false))
        return;
    // A minimised window comes back in the normal state at its bounds.
    if (layout.WindowState.value_or(0) == 2) {
        setWindowState(Qt::WindowMaximized);
    } else {
        setWindowState(Qt::WindowNoState);
        resize(layout.Width.value_or(width()), layout.Height.value_or(height()));
        // The place is the client area's (SaveLayout): the window, just
        // shown, may not know its frame yet, and placed by a frame corner it
        // would start a title bar higher each time.
        const QRect client = geometry();
        const int left = layout.Left.value_or(client.x());
        const int top = layout.Top.value_or(client.y());
        QRect desk;
        for (const QScreen *screen : QGuiApplication::screens())
            desk = desk.united(screen->geometry());
        // Only the top left corner is tested, against the rectangle around all screens and one
        // pixel more: a single 1920x1080 screen at the origin accepts x from 0 to 1920 and y from
        // 0 to 1080. The pair -1, -1 or a corner outside goes to SetFormPosition instead.
        if (!(left == -1 && top == -1) && desk.adjusted(0, 0, 1, 1).contains(left, top))
            setGeometry(left, top, client.width(), client.height());
        else
            SetFormPosition(this, -1, -1);
    }
    mnuTaskBar->setChecked(kxsettings::MainTaskBar().Read());
    mnuStsbar->setChecked(kxsettings::MainStatusBar().Read());
    {
        static const Qt::Edge edges[] = {Qt::TopEdge, Qt::BottomEdge, Qt::LeftEdge, Qt::RightEdge};
        const int align = kxsettings::MainWorkSpaceAlign().Read();
        const int style = kxsettings::MainWorkSpaceStyle().Read();
        // SaveLayout stores the style as the enum's number, so the two agree only while
        // vsSmallIcon, vsList and vsReport are 1, 2 and 3.
        lstWorkSpace->setViewStyle(style == 3 ? vsReport : style == 2 ? vsList : style == 1 ? vsSmallIcon : vsIcon);
        // Stored edges count from 1: 3 takes edges[2], the left edge, while 0 or 5 falls back to
        // the bottom. The edge is set before the size because the stored size is a height or a
        // width depending on it.
        ApplyWorkSpaceAlign(align >= 1 && align <= 4 ? edges[align - 1] : Qt::BottomEdge);
        if (kxsettings::MainWorkSpaceSize().Exists())
            SetWorkSpaceSize(kxsettings::MainWorkSpaceSize().Read());
        mnuWorkSpace->setChecked(kxsettings::MainWorkSpace().Read());
    }
    // Docked bars return row by row; floating ones to their windows.
    QList<TDockedBar> docked;
    QHash<QString, bool> shown;
    for (QToolBar *bar : {pnlDB, pnlEdit, pnlTool, pnlAdmin, pnlNewObj, pnlTool2}) {
        const QString name = bar->objectName();
        const std::optional<QRect> rect = readRect(name);
        const bool visible = kxsettings::MainBarVisible(name).Read();
        if (kxsettings::MainBarFloat(name).Read()) {
            floatBar(bar, rect ? rect->topLeft() : bar->mapToGlobal(QPoint(0, 0)));
            bar->setVisible(visible);
        } else {
            // A bar without a stored rectangle takes part with its present geometry, which must be
            // read before the bars are removed below.
            docked << TDockedBar{name, rect.value_or(bar->geometry())};
            shown.insert(name, visible);
        }
    }
    const QList<QStringList> rows = DockedBarRows(docked);
    // All docked bars leave before the first is added again, so the new rows alone decide their
    // order. A removed bar remains a child of the window, and the lookup by name below still finds
    // it.
    for (const QStringList &row : rows)
        for (const QString &name : row)
            removeToolBar(findChild<QToolBar *>(name, Qt::FindDirectChildrenOnly));
    for (int r = 0; r < rows.size(); ++r) {
        if (r > 0)
            addToolBarBreak(Qt::TopToolBarArea);
        for (const QString &name : rows.at(r)) {
            QToolBar *bar = findChild<QToolBar *>(name, Qt::FindDirectChildrenOnly);
            bar->setWindowFlags(Qt::Widget);
            addToolBar(Qt::TopToolBarArea, bar);
            // Both the removal and the change of flags hide the bar, so its stored visibility is
            // applied last.
            bar->setVisible(shown.value(name));
        }
    }
    // Sets the View menu's marks from the widgets as they now stand, including the items checked
    // above.
    mnuDisplayClick();
}

void TfrmMain::SaveLayout()
{
    using namespace frmmainlayout_cpp;
    TkxWindowLayout layout;
    layout.WindowState = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    // A maximised or minimised window leaves the bounds unset, as its current geometry is not that
    // of the normal state.
    if (layout.WindowState == 0) {
        layout.Left = geometry().x();
        layout.Top = geometry().y();
        layout.Width = width();
        layout.Height = height();
    }
    // Lives until the method returns and so spans every write below.
    const TkxSettingsWriting writing;
    if (!layout.Write(kxkeys::GuiMain))
        return;
    kxsettings::MainTaskBar().Write(mnuTaskBar->isChecked());
    kxsettings::MainStatusBar().Write(mnuStsbar->isChecked());
    kxsettings::MainWorkSpace().Write(mnuWorkSpace->isChecked());
    kxsettings::MainWorkSpaceStyle().Write(int(lstWorkSpace->ViewStyle()));
    {
        const Qt::Edge edge = lstWorkSpace->Alignment();
        // The reverse of the edge table in LoadLayout; the two must keep the same numbering.
        const int align = edge == Qt::TopEdge ? 1 : edge == Qt::BottomEdge ? 2 : edge == Qt::LeftEdge ? 3 : 4;
        kxsettings::MainWorkSpaceAlign().Write(align);
        // Along the top or bottom edge (1, 2) the height is kept, along the sides (3, 4) the
        // width.
        kxsettings::MainWorkSpaceSize().Write(align <= 2 ? lstWorkSpace->height() : lstWorkSpace->width());
    }
    for (QToolBar *bar : {pnlDB, pnlEdit, pnlTool, pnlTool2, pnlAdmin, pnlNewObj}) {
        const QString name = bar->objectName();
        // A floating bar at its window's place, a docked one where it sits.
        const QRect rect = bar->isFloating() ? QRect(bar->pos(), bar->size()) : bar->geometry();
        // The rectangle is in screen coordinates for a floating bar and in the window's for a
        // docked one; the float flag written below tells LoadLayout which it is.
        kxsettings::MainBarRect(name).Write(BarRectValue(rect));
        kxsettings::MainBarVisible(name).Write(!bar->isHidden());
        kxsettings::MainBarFloat(name).Write(bar->isFloating());
    }
}
