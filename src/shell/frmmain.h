// The main window: the MDI frame that exists from start-up to exit. Its
// creation loads every setting (the only load), its close writes them back
// (the only save). This is the frame's start-up core; menus, tool bars and the
// commands' handlers are built on it.
#pragma once

#include <QMainWindow>

class QAction;
class QMdiArea;
class TEditorProp;

class TfrmMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    QMdiArea *mdiMain = nullptr;
    // The shared editor settings that every SQL memo takes its settings from.
    TEditorProp *prpEditor = nullptr;

    // The actions whose keys the settings store keeps (SHORTCUT), each named
    // after its member, with its caption, hint and built-in key.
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
    QAction *actToolCommandSetup = nullptr;
    QAction *actToolReportSetup = nullptr;
    QAction *actToolOption = nullptr;
    QAction *actViewComp = nullptr;
    QAction *actToolIndexAdviser = nullptr;
    QAction *actToolEditorOption = nullptr;
    QAction *actToolScriptOption = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void saveSettings();

    bool m_settingsSaved = false;
};

// The one main window while it exists.
extern TfrmMain *frmMain;
