// TfrmObject: the connection window. One per logon, an MDI child of the main
// window captioned with the connection's identity text. It holds the logon's
// session (TkxSession: the connection through which every window bound to it
// runs its SQL, the shared SQL helpers, keep-alive), registers the
// connection, opens the definition windows by object-type code, and shows the
// database's object tree and list. Frames and windows reach it only through
// IKxConnectionWindow.
#pragma once

#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/objectlistview.h"
#include "browser/objectlistcommands.h"
#include "browser/objecttreeview.h"
#include "browser/toolwindowopener.h"
#include "controls/exectransaction.h"
#include "core/asyncload.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "platform/rtl/colors.h"

#include <QHash>
#include <QKeySequence>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
struct TkxExcelReportWrite;
class TkxWorkbook;
class TkxTreeNode;
struct TUserCommand;
namespace Ui {
class TfrmObject;
}

// One object remembered by the object list's copy command (shared by every
// connection window; a paste in any of them reads it).
struct TCopyObjectList
{
    QString FSchema;
    QString FObjectName;
    int FObjectType = 0;
    qint64 FObjectOID = 0;  // procedures, functions, aggregates
    QString FObjectTable;   // triggers, rules
};
extern QList<TCopyObjectList> CopyObjectList;

// One item of the connection window's report or user-command submenu: the
// caption, shortcut and tag of the main window's item it copies, and what a
// click runs (with the tag).
struct TObjectMenuEntry
{
    QString Caption;
    QKeySequence Shortcut;
    int Tag = 0;
    std::function<void(int tag)> Click;
};

class TfrmObject : public QWidget, public IKxConnectionWindow
{
    Q_OBJECT

public:
    ~TfrmObject() override;

    // What a logon ends with: the window, or null and the failure (EAbort
    // when it was abandoned or has told the user why).
    using TLogonEnded = std::function<void(TfrmObject *form, std::exception_ptr error)>;
    // Begins a logon without a local wait: connects (sid is the database;
    // colorIndex the colour chosen at logon), reads what the session needs
    // and sets it up, each step from the answer of the one before, holding
    // no input; only then the window joins the work area and is registered,
    // and `ended` runs from the event loop. A failed or abandoned logon
    // leaves nothing behind (the window that did the work goes). Returns
    // that window, for AbandonLogon until `ended` has run.
    static QPointer<TfrmObject> BeginLogon(const QString &host, const QString &port, const QString &sid,
                                           const QString &schema, const QString &userId, const QString &password,
                                           TColor colorIndex, TLogonEnded ended);
    // Ends a logon begun with BeginLogon that has not ended yet: its connect
    // or statement stops and `ended` gets EAbort.
    void AbandonLogon();

    // IKxConnectionWindow. The identity text is the caption's tail and the
    // selector's item text; the default schema is the logon schema, or the
    // first schema when that does not exist.
    QWidget *Widget() const override { return const_cast<TfrmObject *>(this); }
    TkxSession &Session() const override { return *m_session; }
    qint32 FormID() const override { return m_formId; }
    qint32 SessionID() const override { return MYSID; }
    QString IdentityText() const override;
    QString DefaultSchema() const override;
    QWidget *OpenObject(int objectType, const QString &schema, const QString &objectName, TOpenMode openMode,
                        bool showRefObject = false, int defTopRecord = 0, qint64 p_intOID = -1,
                        const QString &p_strTblNm = QString()) override;
    bool DeselectObject(int objectType, const QString &schema, const QString &objectName) override;

    // Opens a new, empty definition window of a kind in the schema selected
    // in the tree (SelectedTreeSchema), else in the default schema.
    void actNewExecute(int objectType);
    // The schema of the selected tree node: a schema node's own, or in the
    // schema-first tree the schema above a kind node; empty for the database
    // node, a kind node of the kind-first tree or no node.
    QString SelectedTreeSchema() const;

    // ---- Object-list commands (frmobjectcommands.cpp) ----
    // Opens every selected object on the page of the mode (omData with a
    // record limit for defTopRecord > 0).
    void OpenSelected(TOpenMode mode, int defTopRecord = 0);
    void actOpenExecute();
    void actOpenDataTopExecute();
    // Drops the selected objects after asking.
    void actDeleteExecute();
    // Starts the in-place edit of the selected item's caption.
    void actRenameExecute();
    // The end of an in-place edit: the caption keeps its text; the rename
    // runs after the edit has closed and changes the caption when it succeeded.
    void lstObjectEdited(int row, QString &text);
    // Renames the object of a row in a transaction begun without a local
    // wait; the caption shows the new name once the rename has been
    // committed (a failure leaves the old one).
    void RenameObject(int row, const QString &newName);
    void actIndexFragmentExecute();
    void actCopyExecute();
    void actPasteExecute();
    void actScriptExecute();
    // Adds the selected objects to the workspace; returns how many were added.
    int actAddWorkSpaceExecute();
    // Adds the selected objects not yet in the workspace list and saves it;
    // returns how many were added. A routine's title shows the list's sub-item
    // argumentColumn (the command reads the OID column, a drop the argument
    // column); a procedure's only with procedureArguments (the command's rule).
    int AddSelectedToWorkSpace(int argumentColumn, bool procedureArguments);
    void actGrepExecute();
    // The search of the sources of the list's objects (all, or those
    // selected when mode is 0), read without a local wait: the window's busy
    // cursor meanwhile, Escape there ending it with the list as it was; once
    // done the list holds the objects found.
    void grepObjects(const QString &word, int mode, bool charCase);
    // Opens the run window of every selected procedure, function or package.
    void actExecExecute();
    // Opens every selected object's definition window on its
    // cross-reference page.
    void actCrossExecute();
    // Opens a new-synonym window for every selected object (Advanced Server).
    void actSynonymExecute();
    // The launchers: a tool window for the selection or the connection.
    void actMatrixExecute();
    void actGrantExecute();
    void actCommentExecute();
    void actAnalyzeExecute();
    void actPrintExecute();
    void actExportExecute();
    void actLoadExecute();
    void actLogonExecute();
    void actDBExportExecute();
    // One object's script as the print lays it out.
    struct TPrintSource
    {
        QString Title; // schema.name
        QStringList Lines;
    };
    // Reads the scripts of the objects to print without a local wait, one
    // object after the other (a part load of the window: its busy look,
    // progress in the status line); `then` gets them once all are read.
    // Partitions and the indexes of primary and unique keys go with their
    // tables. Escape stops the read after the object in hand and `then` gets
    // the objects read so far (nothing follows when there are none); a
    // script that cannot be built is shown and nothing follows.
    void ReadPrintSources(const QList<TkxListItem> &items, std::function<void(const QList<TPrintSource> &)> then);
    // How often a walk shows its count and looks for Escape (50 ms; 0 looks
    // before every item, so that a key pressed during one item is certain to
    // stop the walk before the next).
    static void setWalkPollInterval(int ms);
    // The print routine handed to the print dialog: prints the sources of
    // the selected objects, each titled with its pages numbered from 1.
    static void PrintSelectedObjects(const QList<TPrintSource> &sources);
    // Runs the report definition of that name on the selected objects, after
    // asking for the file (output kinds 0 and 2) or the folder (kind 1):
    // 0 the list report, 1 a workbook per object, 2 one workbook with a
    // sheet per object. Objects a kind 1 or 2 report did not write stay
    // selected; the completion message follows only a report that was saved.
    // The workbooks of kinds 0 and 2 are saved on a thread of their own
    // while the window is off and the others stay usable; the command does
    // nothing until that save has ended.
    void ReportClick(const QString &reportName, int outputKind);
    // The list report of the selected objects (partitions left out) into
    // fileName; every selected item is deselected once it is saved. Escape
    // stops it without writing.
    void OutputListReport(const QString &reportName, const QString &fileName);
    // Ends the workbook an output started, whatever became of the output:
    // the output's reference is let go, so the book is gone once a save still
    // writing it (which holds its own) has ended. A workbook has no program
    // of its own behind it, so nothing is left running to be stopped.
    void TerminateExcel(std::shared_ptr<TkxWorkbook> &excel);
    // Fills the report and user-command submenus.
    void SetReportList(const QList<TObjectMenuEntry> &entries);
    void SetCommandList(const QList<TObjectMenuEntry> &entries);
    // Runs the user command of that name: once when its statement has no
    // "&", otherwise once per selected object with the object's values put
    // in (each object deselected when its statement ran).
    void UserCommandClick(const QString &name);
    // The user command of that name, read from its file in the user's
    // command folder; none when the file cannot be read or is refused.
    static std::optional<TUserCommand> GetCommandValue(const QString &AName);
    // Copies the keys of the main window's object-list actions (found by
    // name in mainWindow) onto this window's actions of the same purpose; a
    // main action without a key leaves the window's own.
    void SetShortCut(QWidget *mainWindow);
    // Recomputes the enabled and visible state of every command.
    void mnuObjectClick();
    void popTreePopup();

    // The main window's tool bars that this connection's server supports.
    TKxServerTools ServerTools() const;
    // How many objects the list shows and how many of them are selected (the
    // status line's default message), and whether it is still being read.
    struct TListCounts
    {
        int Items = 0;
        int Selected = 0;
        bool Reading = false;
    };
    TListCounts ListCounts() const;
    // Whether a drag comes from this window's object list.
    bool IsObjectList(const QObject *source) const override;

    // Whether the window and every window it owns may close.
    bool CloseQuery();

    // The object tree and the object list (filled by the object browser).
    // The tree is rebuilt once the schema list has come: it is read without
    // a local wait, Escape in the window ends it and leaves the tree as it was.
    void ShowTree() override;
    // The refresh (F5, and the windows that changed objects): the tree is
    // read again as ShowTree reads it, keeping its expanded nodes and its
    // selection where they still exist, then the list of its node.
    void Refresh();
    // The window's reads: the tree's schema list, and lookups of commands
    // that act on its connection (a part load each); Escape here ends them.
    TkxLoadState &Loads() const { return *m_loads; }
    // Refreshes the object list without a local wait; `then` runs once it
    // has been read to its end (an error is shown instead).
    void ShowObject(bool isGrep, std::function<void()> then = {});
    // ShowObject for event handlers: an error is shown, not thrown.
    void ShowObjectReported(bool isGrep, std::function<void()> then = {});
    // The tree-order buttons: store the order in the options and rebuild.
    void btnTreeClick();
    // Changed program options: the tree order (pressing its button, which
    // rebuilds the tree) when it changed, the find panel and row selection.
    void ApplyListOptions(bool treeOrderChanged);
    // The object list in the detail style (true) or the list style.
    void SetListReportStyle(bool report);
    // The display-mode box: all schemas, the login schema, or the configured
    // ones (asked for first, without a local wait).
    void cmbTreeChange();

    // The selected items in list order.
    QList<TObjectItem> SelectedObjectItems() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Rebuilds the tree in the display mode the box shows.
    void applyTreeDisplay();
    // A close refused by owned windows that close only after their work:
    // this window's close follows once they have gone (not when one gives
    // its close up).
    void closeAfterOwnedWindows();
    TkxSession *const m_session;
    TkxLoadState *m_loads = nullptr;

    // What the list and tree remember of their display.
    QString FViewType;
    QString g_TreeDispState;
    qint32 MYSID = 0;
    int Disp = 0;

    // The window's menu "オブジェクトリスト(&O)", its new-object submenu and
    // the tree's pop-up.
    QMenu *mnuObject = nullptr;
    QMenu *mnuNew1 = nullptr;
    QMenu *popTree = nullptr;
    QAction *actOpen = nullptr;
    QAction *actOpenDefine = nullptr;
    QAction *actOpenSource = nullptr;
    QAction *actOpenData = nullptr;
    QAction *actOpenDataTop = nullptr;
    QAction *actNew = nullptr;
    QList<QAction *> NewActions; // actNewTable ... actNewAgrg, the code as data
    QAction *actDelete = nullptr;
    QAction *actRename = nullptr;
    QAction *actIndexFragment = nullptr;
    QAction *actCopy = nullptr;
    QAction *actPaste = nullptr;
    QAction *actScript = nullptr;
    QAction *actAddWorkSpace = nullptr;
    QAction *actGrep = nullptr;
    // Run, cross-reference, synonym and the tool-window launchers.
    QAction *actExec = nullptr;
    QAction *actCross = nullptr;
    QAction *actSynonym = nullptr;
    QAction *actPrint = nullptr;
    QAction *actMatrix = nullptr;
    QAction *actGrant = nullptr;
    QAction *actComment = nullptr;
    QAction *actAnalyze = nullptr;
    QAction *actExport = nullptr;
    QAction *actLoad = nullptr;
    // The tree pop-up's commands.
    QAction *actLogon = nullptr;
    QAction *mnuTB1 = nullptr; // the separator after actLogon
    // The administration windows' commands, from the tool-window rows registered.
    QList<QAction *> AdminActions;
    QAction *actDBLink = nullptr;
    QAction *actEventList = nullptr;
    QAction *actDBExport = nullptr;
    // The report and user-command submenus of mnuObject.
    QMenu *mnuReport = nullptr;
    QMenu *mnuCommand = nullptr;

    // The node remembered by the tree's pop-up.
    TkxTreeNode *FRSelected = nullptr;

    void buildControls();
    void buildActions();
    // Reads the schema list and rebuilds the tree (keeping what it shows
    // for a refresh), then the list.
    void readTree(bool keep);
    void showTree(const QStringList &schemas, bool keep = false);
    // What the tree, and the list of its node, are built for.
    TObjectTreeContext treeContext() const;
    // Walks the selected items in list order (see the drop and script
    // commands): progress in the status line, Escape stops before the next
    // item, each item is deselected when done.
    void WalkSelection(bool scrollIntoView, const std::function<void(int row)> &process);
    // The same where each item's processing decides: deselect it and go on
    // (Done), leave it selected and go on (Keep), or end the walk (Stop).
    enum class TWalkStep { Done, Keep, Stop };
    void WalkSelectionSteps(bool scrollIntoView, const std::function<TWalkStep(int row)> &process);
    // The same for items whose processing sends its statements without a
    // local wait: `process` starts an item's work and the work calls `next`
    // with its step once it has ended; the next item starts from the event
    // loop. Escape in the window cancels the running statement (a window load
    // part) and ends the walk before the next item. `ended` runs once the walk
    // has ended, unless the window was closed first.
    using TWalkNext = std::function<void(TWalkStep)>;
    void WalkSelectionAsync(bool scrollIntoView, std::function<void(int row, TWalkNext next)> process,
                            std::function<void()> ended);
    struct TAsyncWalk;
    // Opens the tool window of kind for each selected object argsOf gives its
    // arguments for (WalkSelection); without the kind registered, opens it once
    // without arguments.
    void openToolWindowPerObject(TToolWindow kind, bool scrollIntoView,
                                 bool (*argsOf)(const TObjectItem &, TToolWindowArgs &));
    void walkAsyncFrom(const std::shared_ptr<TAsyncWalk> &walk, int row);
    void endAsyncWalk(const std::shared_ptr<TAsyncWalk> &walk);
    // The steps of ReadPrintSources.
    struct TPrintRead;
    void printReadStep(const std::shared_ptr<TPrintRead> &read);
    void printReadEnd(const std::shared_ptr<TPrintRead> &read, std::exception_ptr error);
    // The target schema of a paste: the schema of the selected tree node.
    QString PasteTargetSchema() const;
    // A paste of the copied objects, one after the other; each object's
    // script (and a table's indexes) is read without a local wait, and the
    // paste goes on once it has come.
    struct TPasteRun
    {
        QList<TCopyObjectList> Entries;
        QStringList Failed; // objects whose script could not be built, with the reason
    };
    void PasteFrom(const std::shared_ptr<TPasteRun> &run, qsizetype next);
    // Pastes entry `index` of the run, its script read without a local wait,
    // and goes on with the next once it is done.
    void PasteObject(const std::shared_ptr<TPasteRun> &run, qsizetype index, const QString &target,
                     const QString &newName, bool withIndexes, bool withRows,
                     const QList<QPair<QString, QString>> &indexPairs);
    // The node remembered by the tree's pop-up while it is still in the tree.
    TkxTreeNode *RememberedNode() const;
    // What the script output read before its walk: the objects it covers, the
    // indexes among them that back a key, and the file names from the name table.
    struct TScriptNames
    {
        QSet<QString> Objects;
        QSet<QString> KeyIndexes;
        QHash<QString, QString> FileNames;
    };
    void WriteObjectScripts(const QString &scriptPath, const QString &nameTable, const TScriptNames &names);
    // The running search: it goes on from its next object once a read has
    // come, and ends (its reads cancelled) when the list is read anew.
    struct TGrepRun;
    std::shared_ptr<TGrepRun> m_grep;
    void grepFrom(const std::shared_ptr<TGrepRun> &run);
    void endGrep(bool cancelReads);
    // Report kinds 1 and 2 over the selection; `ended` runs once the walk
    // has ended. When a selected kind's documents are read without a local
    // wait (HasExcelReportRead), the walk is WalkSelectionAsync.
    void OutputObjectWorkbooks(const QString &reportName, const QString &folder, std::function<void()> ended);
    void OutputObjectSheets(const QString &reportName, const QString &fileName);
    bool ReportsReadAsync() const;
    // One object's document in such a walk: read by its kind's loader as a
    // catalog load, or built by its kind's builder (`build`, raising); `write`
    // writes what was read (raising); `failed` undoes what a failure left.
    void walkDocument(const TObjectItem &item, const QString &reportName, const TWalkNext &next,
                      std::function<void()> build, std::function<void(const TkxExcelReportWrite &)> write,
                      std::function<void()> failed);
    void FillEntryMenu(QMenu *menu, const QList<TObjectMenuEntry> &entries);
    bool m_walking = false;
    // Drop, rename and index rebuild run the execution dialog in a
    // transaction begun and ended without a local wait (the window's part
    // load meanwhile; Escape drops a BEGIN still waiting), one at a time;
    // `ended` follows the end of a run that began, once the execution
    // dialog has been closed.
    void runInTransaction(const QStringList &sql, const TfrmDDLExec::TRunMode &mode,
                          std::function<bool(bool stopped)> commits,
                          std::function<void(const TkxExecTransactionEnd &)> ended);
    // The run under way (null when none is): a child of the window named
    // "kxCommandRun", the context of the run's last step, which waits for
    // the execution dialog to close and deletes it as it begins.
    QPointer<QObject> m_commandRun;
    // The end of a drop: the list follows what was dropped, then the message.
    void deleted(const QList<TkxListItem> &items, bool mapped, bool cascade);
    void FormActivate();
    void FormClose();
    void LoadLayout();
    void SaveLayout();
    // Undoes what creation registered (registry, selector, task tab) after a
    // failed step.
    void unregister();
    // Builds the controls only; BeginLogon connects.
    TfrmObject(const QString &host, const QString &port, const QString &sid, const QString &schema,
               const QString &userId, TColor colorIndex);
    // The end of the logon's set-up: the window joins the work area, is
    // registered and shows the tree of `schemas`; throws after undoing that.
    void placeWindow(const QStringList &schemas);
    // Tells the logon's end; a failed one closes the session and lets the window go.
    void endLogon(std::exception_ptr error);
    TLogonEnded m_logonEnded; // set while a logon runs
    bool m_abandoned = false;

    qint32 m_formId;
    QString m_logonSchema;
    QString m_sid;
    QString m_host;
    QString m_port;
    QString m_user;
    TColor m_colorIndex;
    bool m_registered = false;
    bool m_inSelector = false;
    bool m_hasTaskTab = false;
    bool m_closed = false;
    bool m_closeAfterOwned = false; // a close waits for owned windows that close later
    std::unique_ptr<Ui::TfrmObject> m_ui;
};
