// The main window: the MDI frame that exists from start-up to exit. Its
// creation loads every setting (the only load), its close writes them back
// (the only save). It shows the current connection in its selector, one task
// tab per window, the status line, and offers the lookups through which the
// other windows find their connection window or an open window.
#pragma once

#include <QPointer>

#include "browser/kxmainwindow.h"
#include "core/editorservices.h"

#include <QMainWindow>
#include <functional>

class QAction;
class QComboBox;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QToolButton;
class TEditorProp;
class TfrmObject;
class TkxPrintdata;
class TkxStatusBar;
class TkxTaskBar;
class TkxWorkSpaceView;
class TkxForm;
class THTMLHelp;
class QSplitter;

class TfrmMain : public QMainWindow, public IKxMainWindow, public IKxEditorServices
{
    Q_OBJECT

public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // IKxEditorServices: prpEditor and popEditor.
    TEditorProp *SharedEditorProp() override;
    QMenu *EditorContextMenu() override { return popEditor; }

    // The connection window of the selector's selected item; nullptr when none.
    TfrmObject *CurrentForm() const;

    // Recomputes the connection-dependent commands and brings the selected
    // connection window to the front (cmbDBNameChange).
    void cmbDBNameChange();

    // The first show's work: the stored layout at once, then, once the window
    // has been drawn, the command-line logon or the logon dialog. Runs once.
    void FirstShow();
    // The command-line logon switches of the given parameters (without the
    // program name): logs on without the dialog when a user is named,
    // otherwise opens the empty logon dialog.
    void LogonFromCommandLine(const QStringList &params);
    // The parameters the first show's logon reads (by default the
    // application's arguments; the program gives them as read before it
    // overwrote the password in its arguments).
    void SetProgramParameters(const QStringList &params) { m_programParameters = params; }

    // The layout under GUI\MAIN: window state and bounds, workspace list, task
    // and status bars, and each tool bar's <bar>Rect (left, top, right, bottom
    // as four little-endian 32-bit integers), Float and Visible. A value of
    // the wrong type or size counts as missing.
    void LoadLayout();
    void SaveLayout();
    // The tool bars docked in their three rows and shown.
    void ResetToolBarPositions();
    // The View menu opens: its check marks follow what is shown.
    void mnuDisplayClick();
    // An item of ツールバー (its tag names the bar; 6 resets them).
    void mnuToolClick(QAction *item);
    // F5: the active window reloads (WM_RELOADOBJECT).
    void mnuReloadClick();
    // Every connection window's object list in the detail or the list style.
    void SetObjectListStyle(bool report);
    QToolBar *ToolBarOfTag(int tag) const;

    // Handlers of the main window's own commands.
    void actDBLogonExecute();
    void actDBLogoffExecute();
    // COMMIT or ROLLBACK on the selected connection; without auto-commit a
    // new transaction follows, also after a failure.
    void actDBCommitExecute();
    void actDBRollbackExecute();
    // After the options changed UpdateToCommit: every connection commits
    // (now on) or begins a transaction (now off); each error is shown.
    void UpdateToCommitChanged();
    // The table browser on the selected text or list item.
    void actViewFieldExecute();
    // Rebuilds the home-page submenu: an item per address that is set.
    void SetHomePage();
    void actHelpHomePageTopExecute();
    void actHelpHomePageFAQExecute();
    // The build's addresses of the product home page and its FAQ page; empty
    // ones hide their items, and only https addresses open.
    QString HomePageTopAddress;
    QString HomePageFAQAddress;
    // The user-command submenu from the command files (AppDataDir USERCMD),
    // then every connection window's copy.
    void SetCommandList() override;
    // The report submenu from the report definitions (AppDataDir xlsdef),
    // then every connection window's copy.
    void SetReportList() override;
    // Every connection window copies the keys of the object-list actions.
    void SetShortCut();
    // A user command or report chosen in the Tools menu runs in the selected
    // connection window; its errors are swallowed.
    void mnuUserCommandClick(const QString &name);
    // Runs the report on the current connection window's selection; its
    // errors are logged, not shown.
    void mnuReportClick(const QString &reportName, int tag);
    // The states that follow the selection at idle: the report entries need a
    // selected object, the statistics pack a server above 8.1.6.
    void UpdateIdleActions();
    void actFileExitExecute();
    // The options dialog; a changed UpdateToCommit reaches every connection.
    void actToolOptionExecute();
    // The editor options dialog; on OK every open memo takes the settings.
    void actToolEditorOptionExecute();
    // The help pages' contents.
    void actHelpExecute();
    void actHelpSupportExecute();
    // The editors of the user commands and of the report definitions; their
    // menus are rebuilt when they close.
    void actToolCommandSetupExecute();
    void actToolReportSetupExecute();
    void actToolScriptOptionExecute();
    // A new SQL window on the selected connection.
    void actViewSQLExecute();
    void actViewScriptExecute();
    void actViewTemplateExecute();
    void actWindowCascadeExecute();
    void actWindowTileHExecute();
    void actWindowTileVExecute();
    void actWindowArrangeExecute();
    void actWindowMinimizeAllExecute();
    void actWindowCloseExecute();
    // Lists the open windows at the end of the ウィンドウ menu.
    void FillWindowList();
    void btnNewClick(int objectType);
    void pagTaskBarChange(int index);
    void mnuCloseWindowClick();

    // IKxMainWindow
    QWidget *MainWidget() override { return this; }
    QMdiSubWindow *AddWindow(QWidget *window) override;
    QList<QMdiSubWindow *> WindowFrames() override;
    QMdiSubWindow *ActiveFrame() override;
    void ConnectionSelectorChanged() override { cmbDBNameChange(); }
    void SetStatusText(const QString &text) override;
    QStatusBar *StatusBar() override;
    void SetDefMessage() override;
    void SetLoopMessage(int nowCount, int maxCount) override;
    void ShowWorkSpace(TfrmObject *excluded) override;
    void FocusToolBarArea() override;
    void ApplyServerTools(const TKxServerTools &tools) override;
    bool ObjectListReportStyle() override;
    void WindowMenuChanged(QWidget *window) override;

    // The new-object buttons, in tool-bar order.
    QList<QToolButton *> NewObjectButtons() const;

    // Edit commands on the control that has the keyboard focus anywhere in
    // the program; their enabled states follow UpdateEditActions, which runs
    // when the focus moves and while the program is idle.
    void UpdateEditActions();
    void actEditUndoExecute();
    void actEditRedoExecute();
    void actEditCutExecute();
    void actEditCopyExecute();
    void actEditPasteExecute();
    void actEditDeleteExecute();
    void actEditRenameExecute();
    void actEditSelectAllExecute();
    void actEditSelectModeExecute();
    void actEditFindExecute();
    void actEditFindNextExecute();
    void actEditFindPrevExecute();
    void actEditFindClearExecute();
    void actEditReplaceExecute();
    void actEditJumpExecute();
    void actEditFormatExecute();
    void actEditCommentExecute();
    void actEditUpperCaseExecute();
    void actEditLowerCaseExecute();
    void actEditHanToZenExecute();
    void actEditZenToHanExecute();
    void actEditOpenExecute();
    void actEditIndentFExecute();
    void actEditIndentRExecute();
    void actEditMacroRecExecute();
    void actEditMacroExecExecute();
    void actEditMacroSaveExecute();
    void actEditMacroLoadExecute();

protected:
    // The tool-bar area's right-click menu is the ツールバー submenu.
    QMenu *createPopupMenu() override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The tables of actions and buttons, which fill the members below.
    struct TTables;

    QMdiArea *mdiMain = nullptr;
    QToolBar *pnlDB = nullptr;
    QToolBar *pnlEdit = nullptr;
    QToolBar *pnlTool = nullptr;
    QToolBar *pnlAdmin = nullptr;
    QToolBar *pnlTool2 = nullptr;
    QToolBar *pnlNewObj = nullptr;
    QComboBox *cmbDBName = nullptr;
    QWidget *pnlTaskBar = nullptr;
    TkxTaskBar *pagTaskBar = nullptr;
    QMenu *popTask = nullptr;
    QAction *mnuCloseWindow = nullptr;
    QMenu *mnuDisplay = nullptr; // 表示(&V)
    QMenu *mnuWindow = nullptr;
    QMenu *mnuCommandMenu = nullptr; // ツール: ユーザー定義コマンド
    QMenu *mnuReportMenu = nullptr;  // ツール: レポート出力
    QMenu *mnuHelpHomePage = nullptr;
    // The pop-up menu of every SQL memo: the Edit menu's commands, then the
    // table browser and the SQL templates.
    QMenu *popEditor = nullptr;
    QList<QAction *> m_windowListActions; // the open windows listed in mnuWindow
    QPointer<QMenu> mnuChildMenu; // the menu the active window offers, after 編集(&E)
    TkxStatusBar *stsMain = nullptr;
    QMenu *mnuToolbar = nullptr; // 表示: ツールバー
    QAction *mnuReload = nullptr;
    QAction *mnuNewFeatures = nullptr; // 新機能(&N): help topic 50
    QAction *mnuKxInfo = nullptr;      // 活用のヒント(&I), marked when the tips file is new
    class TkxTipsCheck *tipsCheck = nullptr;
    QAction *mnuDispList = nullptr;
    QAction *mnuDispReport = nullptr;
    QAction *mnuTaskBar = nullptr;
    QAction *mnuStsbar = nullptr;
    QAction *mnuWorkSpace = nullptr;
    // The workspace list and the splitter that holds it beside the MDI area.
    TkxWorkSpaceView *lstWorkSpace = nullptr;
    QSplitter *splWorkSpace = nullptr;

    // The new-object buttons, in tool-bar order; each carries its object-type
    // code as image index.
    QToolButton *btnNewTable = nullptr;
    QToolButton *btnNewIndex = nullptr;
    QToolButton *btnNewView = nullptr;
    QToolButton *btnNewFunc = nullptr;
    QToolButton *btnNewType = nullptr;
    QToolButton *btnNewTrigger = nullptr;
    QToolButton *btnNewSeq = nullptr;
    QToolButton *btnNewMView = nullptr;
    QToolButton *btnNewConst = nullptr;
    QToolButton *btnNewRule = nullptr;
    QToolButton *btnNewAgrg = nullptr;
    QToolButton *btnNewProc = nullptr;
    QToolButton *btnNewPack = nullptr;
    QToolButton *btnNewSynonym = nullptr;
    // The shared editor settings that every SQL memo takes its settings from.
    TEditorProp *prpEditor = nullptr;
    // The program's help: every help request and F1 go through it.
    THTMLHelp *hlpMain = nullptr;
    // The page recorder of every print run and preview.
    TkxPrintdata *prtData = nullptr;

    // The actions whose keys the settings store keeps (SHORTCUT), each named
    // after its member; caption, hint, key, picture and handler are its row in
    // the action table of frmmain.cpp.
    QAction *actDBCommit = nullptr;
    QAction *actDBRollback = nullptr;
    QAction *actDBLogon = nullptr;
    QAction *actDBLogoff = nullptr;
    QAction *actFileExit = nullptr;
    QAction *actEditUndo = nullptr;
    QAction *actEditRedo = nullptr;
    QAction *actEditCut = nullptr;
    QAction *actEditCopy = nullptr;
    QAction *actEditPaste = nullptr;
    QAction *actEditDelete = nullptr;
    QAction *actEditRename = nullptr;
    QAction *actEditSelectAll = nullptr;
    QAction *actEditSelectMode = nullptr;
    QAction *actEditFind = nullptr;
    QAction *actEditFindNext = nullptr;
    QAction *actEditFindPrev = nullptr;
    QAction *actEditFindClear = nullptr;
    QAction *actEditReplace = nullptr;
    QAction *actEditJump = nullptr;
    QAction *actEditFormat = nullptr;
    QAction *actEditComment = nullptr;
    QAction *actEditUpperCase = nullptr;
    QAction *actEditLowerCase = nullptr;
    QAction *actEditHanToZen = nullptr;
    QAction *actEditZenToHan = nullptr;
    QAction *actEditIndentF = nullptr;
    QAction *actEditIndentR = nullptr;
    QAction *actEditMacroRec = nullptr;
    QAction *actEditMacroExec = nullptr;
    QAction *actEditMacroSave = nullptr;
    QAction *actEditMacroLoad = nullptr;
    QAction *actEditOpen = nullptr;
    QAction *actNew = nullptr;
    QAction *actOpen = nullptr;
    QAction *actOpenDefine = nullptr;
    QAction *actOpenSource = nullptr;
    QAction *actOpenData = nullptr;
    QAction *actOpenDataTop = nullptr;
    QAction *actExec = nullptr;
    QAction *actScript = nullptr;
    QAction *actPrint = nullptr;
    QAction *actCross = nullptr;
    QAction *actMatrix = nullptr;
    QAction *actGrant = nullptr;
    QAction *actAnalyze = nullptr;
    QAction *actDelete = nullptr;
    QAction *actGrep = nullptr;
    QAction *actExport = nullptr;
    QAction *actLoad = nullptr;
    QAction *actViewSQL = nullptr;
    QAction *actViewScript = nullptr;
    QAction *actViewField = nullptr;
    QAction *actViewTemplate = nullptr;
    QAction *actViewSQLCatch = nullptr;
    QAction *actViewSQLCRUD = nullptr;
    QAction *actAdminUser = nullptr;
    QAction *actAdminStorage = nullptr;
    QAction *actAdminSession = nullptr;
    QAction *actAdminLock = nullptr;
    QAction *actAdminDatabase = nullptr;
    QAction *actAdminPerform = nullptr;
    QAction *actAdminExport = nullptr;
    QAction *actAdminImport = nullptr;
    QAction *actAdminLoad = nullptr;
    QAction *actAdminExportdp = nullptr;
    QAction *actAdminImportdp = nullptr;
    QAction *actToolCommandSetup = nullptr;
    QAction *actToolReportSetup = nullptr;
    QAction *actToolOption = nullptr;
    QAction *actViewComp = nullptr;
    QAction *actToolIndexAdviser = nullptr;
    QAction *actToolEditorOption = nullptr;
    QAction *actToolScriptOption = nullptr;

    // Commands that the settings store does not configure.
    QAction *actAdminDBLink = nullptr;
    QAction *actAdminEventList = nullptr;
    QAction *actAdminJob = nullptr;
    QAction *actAdminDustBox = nullptr;
    QAction *actAdminStatsPack = nullptr;
    QAction *actToolDBTest = nullptr;
    QAction *actSynonym = nullptr;
    QAction *actWindowCascade = nullptr;
    QAction *actWindowTileH = nullptr;
    QAction *actWindowTileV = nullptr;
    QAction *actWindowMinimizeAll = nullptr;
    QAction *actWindowClose = nullptr;
    QAction *actWindowArrange = nullptr;
    QAction *actHelp = nullptr;
    QAction *actHelpHomePageTop = nullptr;
    QAction *actHelpHomePageFAQ = nullptr;
    QAction *actHelpSupport = nullptr;

    // Commits or rolls back the current connection's transaction.
    void endTransaction(bool commit);
    // Replaces the selection of the focused memo with its conversion and
    // selects the same span again (line selection only).
    void ConvertSelection(const std::function<QString(const QString &)> &convert);
    // Every action from its one row in the action table.
    void createActions();
    void createToolBars();
    void createMenus();
    void createToolBarMenu(QMenu *view);
    void createBottomArea();
    void ApplyWorkSpaceAlign(Qt::Edge edge);
    void SetWorkSpaceSize(int size);
    bool closeQuery();
    // Closes the program again once every one of `windows` has gone; one
    // that gives its close up (TkxForm::CloseGivenUp) ends the wait.
    void closeWhenGone(const QList<QPointer<TkxForm>> &windows);
    void formClose();
    // The statement history's list, written once a closed window has gone;
    // a failure is told with what was not written.
    void saveHistoryListAfterClose();
    // Puts the menu into the menu bar in place of the one shown before.
    void showChildMenu(QMenu *menu);

    bool m_closed = false;
    bool m_firstShown = false;
    bool m_painted = false;
    bool m_logonOwed = false;
    QStringList m_programParameters;
    void StartLogonOwed();
    // The start-up check of the tips file: sends the request and goes on in
    // the background; the menu item's marker lands when the answer is in.
    void prcCheckKXInfoUpdated();
    // A connection window's command and report menus and keys.
    void FillConnectionWindow(TfrmObject *form);
    void FillNewConnectionWindows();
    // Every connection window's copies, from the last to the first.
    void RefillConnectionWindows();
    QList<QPointer<TfrmObject>> m_filledForms;
    QAction *mnuTB1 = nullptr; // the separator after the user commands
    QAction *mnuTB2 = nullptr; // the separator after the reports
    // The context of the edit commands' updates on focus and clipboard
    // changes: gone with the main window's own members, before its widgets
    // are destroyed and move the focus.
    QObject m_editStateWatch;
};

// The one main window while it exists.
extern TfrmMain *frmMain;
