// What the windows of the browser layer and above need of the main window.
//
// The main window lives in the shell library, above every window, so it cannot
// be called directly from here. The shell implements IKxMainWindow and installs
// its instance with InstallMainWindow() at start-up (and uninstalls it with
// InstallMainWindow(nullptr) before it is destroyed). Everything below works
// without an installed main window (hidden instances, tests): lookups then
// find nothing and notifications go nowhere.
//
// Contract for the implementer of the main window:
// - The work area: AddWindow() puts a window into it as one QMdiSubWindow whose
//   widget() is the window itself; WindowFrames() lists those sub-windows.
// - The connection selector and the task bar are views of the open-window
//   list (browser/kxopenwindows.h, BindConnectionSelector and BindTaskBar);
//   the windows write only to that list. ConnectionSelectorChanged() is the
//   selector's change handler, which the windows call where the design asks
//   for it; a change made through the list does not run it.
#pragma once

#include "platform/rtl/kxexception.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtGlobal>

class QMdiSubWindow;
class QMenu;
class QMetaObject;
class QStatusBar;
class QWidget;
class TfrmObject;

// Main-window tool bar states that follow the active connection's server.
struct TKxServerTools
{
    bool NewMView = false;      // btnNewMView and actNewMView visible
    bool NewAgrg = false;       // btnNewAgrg and actNewAgrg visible
    bool NewProc = false;       // btnNewProc and actNewProc visible
    bool NewPack = false;       // btnNewPack and actNewPack visible
    bool NewSynonym = false;    // btnNewSynonym and actNewSynonym visible
    int NewObjWidth = 220;      // width of pnlNewObj
    bool AdminDBLink = false;   // btnAdminDBLink and actAdminDBLink enabled
    bool AdminEventList = false;// btnAdminEventList and actAdminEventList enabled
    int AdminWidth = 169;       // width of pnlAdmin
};

class IKxMainWindow
{
public:
    virtual ~IKxMainWindow() = default;

    // The main window itself: a window created with it as owner binds to the
    // selected connection.
    virtual QWidget *MainWidget() = 0;
    // Puts a window into the work area and returns its sub-window (nullptr
    // when there is no work area).
    virtual QMdiSubWindow *AddWindow(QWidget *window) = 0;
    // The work area's sub-windows in the order they were created.
    virtual QList<QMdiSubWindow *> WindowFrames() = 0;
    // The active sub-window of the work area (nullptr when none).
    virtual QMdiSubWindow *ActiveFrame() = 0;
    // The selector's change handler (cmbDBNameChange): recomputes the
    // connection-dependent commands and brings the selected connection window
    // to the front.
    virtual void ConnectionSelectorChanged() = 0;
    // Writes the message panel of the status line.
    virtual void SetStatusText(const QString &text) = 0;
    // The status line itself, which the windows' memos are given.
    virtual QStatusBar *StatusBar() { return nullptr; }
    // The object count of the current connection's list in the message panel.
    virtual void SetDefMessage() = 0;
    // Progress of a long loop in the message panel, repainted at once.
    virtual void SetLoopMessage(int nowCount, int maxCount) = 0;
    // Rebuilds the workspace list, leaving out the entries of one closing
    // connection window (nullptr: none left out).
    virtual void ShowWorkSpace(TfrmObject *excluded) = 0;
    // Moves the focus to the tool-bar area (ctlTop), which ends a pending edit
    // in the active window.
    virtual void FocusToolBarArea() = 0;
    // Shows and enables the main window's server-dependent buttons.
    virtual void ApplyServerTools(const TKxServerTools &tools) = 0;
    // True when the View menu shows object lists in the report style
    // (mnuDispReport checked), false for the list style (mnuDispList).
    virtual bool ObjectListReportStyle() = 0;
    // The menu a window offers (SetWindowMenu) has changed: shown in the menu
    // bar at once when that window is the active one of the work area.
    virtual void WindowMenuChanged(QWidget *window) { (void)window; }
    // Rebuild the user-command menu and the report menu from their files, and
    // every connection window's copy (after their editors close).
    virtual void SetCommandList() {}
    virtual void SetReportList() {}
};

IKxMainWindow *MainWindow();
void InstallMainWindow(IKxMainWindow *mainWindow);

// The current connection window (the selector's selected item); nullptr when none.
TfrmObject *CurrentForm();
// The connection window whose identity text equals serverName exactly.
TfrmObject *GetDBForm(const QString &serverName);

// An open MDI child of the class (or a subclass) whose caption equals caption
// exactly, searched from the last child to the first; brought to the front
// when showWindow is true. Windows that exist only once per object call it at
// the start of their constructor and end with Abort() when it finds one.
QWidget *FindWindow(const QMetaObject &windowClass, const QString &caption, bool showWindow);
template <class T>
T *FindWindow(const QString &caption, bool showWindow)
{
    return static_cast<T *>(FindWindow(T::staticMetaObject, caption, showWindow));
}
// The silent abort of a window's opening because the object's window is
// open already: it names that window, which has come to the front.
class EWindowShown : public EAbort
{
public:
    explicit EWindowShown(QWidget *window);
    QPointer<QWidget> Window;
};
// Brings the object's open window to the front and ends the opening of
// another one with EWindowShown.
[[noreturn]] void AbortShowingOpen(QWidget *open);
// Ends the opening of a window that exists once per object with
// AbortShowingOpen when the named object's window of the class, titled
// `caption`, is open; a new object's window (no name) always opens.
template <class T>
void AbortIfOpen(const QString &objectName, const QString &caption)
{
    if (objectName.isEmpty())
        return;
    if (T *open = FindWindow<T>(caption, false))
        AbortShowingOpen(open);
}

// Brings an MDI child window (the form or its sub-window) to the front.
void ShowMdiChild(QWidget *window);

// Keeps a newly opened sub-window inside the work area: a window larger than
// the area is made smaller (as far as its minimum size allows), and it is
// moved so that its top left corner, where its commands are, can be seen.
// Maximised and minimised windows are left alone.
void FitIntoWorkArea(QMdiSubWindow *frame);

// A window's own menu (one top-level item, e.g. "SQL実行(&O)"): the main window
// shows it in its menu bar, after the Edit menu, while the window is the
// active one of the work area, and takes it away when another window becomes
// active or the window closes. nullptr withdraws the offer.
void SetWindowMenu(QWidget *window, QMenu *menu);
QMenu *WindowMenu(const QWidget *window);

// The index of the window's tab among the task tabs (-1 when it has none).
int TaskTabIndex(qint32 formId, bool fromLast);
// Adds a task tab for the window and makes it current; returns its index, or
// -1 when there is no main window to show it.
int CreateTaskTab(qint32 formId, QObject *window, const QString &text, const QString &hint, int imageIndex);

// The text of a task tab for a caption: at most 16 characters are shown
// whole, a longer text shows its first 14 and "…".
QString TaskTabCaption(const QString &text);

// Image `index` of the main image list imgMain (a null icon when none).
QIcon KxImage(int index);

// The message panel of the status line (nothing without a main window).
void SetStatusText(const QString &text);
// How many texts SetStatusText has written so far: a loop that ends with the
// default message leaves a text written meanwhile (a window that could not
// open) in place.
quint64 StatusTextCount();
void SetLoopMessage(int nowCount, int maxCount);
