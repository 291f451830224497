// TfrmTable: the definition window of one table. It shows the table's
// columns, comment, constraints, indexes and triggers on the definition page
// and its storage, inheritance, row-security policies, privileges and cross
// references on further pages, and reloads the definition from the catalogs
// at every page change. It keeps what it read (TTableRecord, the columns, the
// tree) as a model for the statement builders.
#pragma once

#include "browser/kxforms.h"
#include "core/kxoption.h"
#include "relations/definitiondocument.h"
#include "frames/definitionload.h"
#include "frames/definitionrun.h"
#include "relations/tabledefinition.h"
#include "relations/tablerebuild.h"
#include "relations/tablestatements.h"
#include "relations/windowcommand.h"

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class TfraCross;
class TfraGrant;
class TfraMemo;
class TfraPartition;
class TfraStorage;
class IKxConnectionWindow;
class TkxRelationDataPage;
class TkxTreeNode;
namespace Ui {
class TfrmTable;
}
namespace frmtablecompile_cpp {
struct TRebuildRead;
}

class TfrmTable : public TkxForm
{
    Q_OBJECT

public:
    // Opens the window of schema.objectName on the page of openMode (an
    // empty name: a new table). Ends with a silent abort when a window of the
    // same table is open (that one comes to the front) and, after its
    // message, when the table does not exist; no window is left behind.
    TfrmTable(IKxConnectionWindow *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
              int defTopRecord);
    ~TfrmTable() override;

    // The definition document of what the window shows now, changes not yet
    // compiled included: the name, comment and storage boxes, the named rows
    // of the column grid, the constraints and indexes of the tree.
    TDefinitionDocument DefinitionDocument(const TReportDefinition &def);
    // The report items of the object menu and the output drop-down (built when
    // the window opens) and their command.
    void SetReportList();
    void ReportClick(const QString &reportName);

    // The window's caption for a table of a connection window.
    static QString CaptionFor(IKxConnectionWindow *owner, const QString &schema, const QString &objectName);

    // Rebuilds the constraint / index / trigger tree, read without a local
    // wait (ConstraintsLoading() meanwhile; Escape in the tree or the window
    // stops it, leaving the tree as it was).
    void ShowConstraints();
    bool ConstraintsLoading() const;
    // Rebuilds the policy page's check box and list (servers from 9.5 on),
    // read the same way (PoliciesLoading() meanwhile).
    void ShowPolicies();
    bool PoliciesLoading() const;
    // The page change, which is also the window's reload. An existing
    // table's definition is read without a local wait (DefineLoading()
    // meanwhile; Escape stops it).
    void pagObjectChange();
    bool DefineLoading() const { return m_defineLoad.Running(); }
    void FormResize();

    void ChangedIsNew() override;
    void Reload() override;
    // Validates, builds the statements of the active page (ALTER, CREATE, or
    // the re-creation of the table with its data and dependents), shows them
    // and runs them in one transaction; reloads after a successful run.
    void StartCompile(const TkxCompileEnd &end) override;
    // actCompile's enabled state.
    void actCompileUpdate();

    // The statement builders over the window's state.
    TTableEditState EditState() const;
    bool IsRecreate() const;
    void GetCreateSQL(QStringList &sql);
    void GetAlterSQL(QStringList &sql);
    void GetDropSQL(QStringList &sql, bool cascade);
    // Tests: the time the backup table's name is made of.
    static std::function<QDateTime()> Clock;
    void LoadWindowSize() override;
    void SaveWindowSize() override;

    // What the last load read (the statement builders work from these).
    const TTableRecord &TableRecord() const { return FTable; }
    const QList<TTableColumn> &TableColumns() const { return FColumns; }
    const TConstraintTree &ConstraintTree() const { return FTree; }
    const TPolicyList &Policies() const { return FPolicies; }
    // The item a tree node stands for (a category node gives Kind 0).
    static TConstraintItem NodeItem(const TkxTreeNode *node);

    QString Schema() const;
    QString TableName() const;
    // The window shows a TOAST table (set by its load): compile, delete and
    // the tree's commands stay off, and a page change asks nothing.
    bool ToastReadOnly() const { return IsToastObject(); }

    // Commands and control handlers (frmtablecommands.cpp).
    // The page-change question; false keeps the page.
    bool pagObjectChanging();
    // Marks the window changed (name, schema, comment, source, row security).
    void Onchange();
    void cmbSchemaDropDown();
    void grdColumnSelectCell(int col, int row);
    void grdColumnSetEditText(int col, int row, const QString &value);
    // The type cell's list is read without a local wait when it first drops
    // down (under the grid's load state: Escape in the grid stops the read)
    // and drops down once it is in.
    QStringList grdColumnGetPickListitems(int col, int row);
    void grdColumnEditButtonClick();
    void btnColInsertClick();
    void btnColDeleteClick();
    void actColUpExecute();
    void actColDownExecute();
    void popConstPopup();
    void mnuConstOpenClick();
    void mnuConstDeleteClick();
    void mnuConstNewClick();
    // A window opened from the tree rebuilds the tree when its compile commits.
    void followTreeWindow(QWidget *opened);
    // The selected policy's roles are read without a local wait (under the
    // role list's load state: Escape there stops the read).
    void lstPolicySelectItem();
    void btnPolicyOpenClick();
    // The drops are sent without a local wait (CommandRunning() meanwhile).
    void actDeleteExecute();
    bool CommandRunning() const { return m_command.Running(); }
    // Hands the window's print routine to the print dialog: the CREATE
    // script under the title schema.table.
    void PrintTable();
    void actPrintExecute();
    void actSaveExecute();
    // The enabled state of the commands (delete, output, column moves).
    void UpdateActions();
    // Whether a type takes a length (compared with the lower-cased type).
    static bool IsLengthType(const QString &type);
    // Whether each role of :ROLES is a login role (USER) or not (ROLE).
    static QString RoleKindSQL();

    // Fields (the data page keeps the shown columns, FShowFld).
    QStringList FPrimary;
    QStringList FDataType;
    bool WhereCopy = false;
    QString PKCol;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupControls();
    // Binds the commands and control handlers of frmtablecommands.cpp.
    void wireCommands();
    // Binds the page control: the page-change question, then the reload.
    void wirePageGuard();
    // The CREATE script that print and save write.
    QStringList CreateScriptLines();
    // The source page's text from GetCreateSQL.
    void ShowSource();
    // Compile's parts.
    void validateForCompile();
    void quoteDefaults();
    // What Compile decided before a re-creation's reads.
    struct TCompilePlan
    {
        QWidget *Page = nullptr;
        bool Definition = false; // the definition or storage page
        bool Rebuild = false;
        bool Temporary = false;
        bool CopyData = false;
    };
    // Compile from the statements on: `read` holds a re-creation's reads.
    void compileWith(const TCompilePlan &plan, const frmtablecompile_cpp::TRebuildRead *read,
                     const TkxCompileEnd &end);
    // What the run of a compile's statements needs once the "before" copy
    // of the source history has been read.
    struct TCompileRun
    {
        QStringList Script;
        QString Schema;
        QString Name;
        QString Backup; // the rows' backup table of a re-creation
        bool Definition = false;
        bool Temporary = false;
        bool WasNew = false;
        bool Rebuild = false; // the table is dropped and created again
        // A re-creation's table as the window read it, checked again before the run.
        quint32 Oid = 0;
        QStringList LoadedColumns;
    };
    // The statements in one transaction through the execution dialog; once
    // committed, the "after" copy, then compiled (clean: no statement failed).
    void runCompile(const TCompileRun &run, const TkxCompileEnd &end);
    // A run that was committed: the "after" copy, then the window's reload.
    void committed(const TCompileRun &run, bool clean, const TkxCompileEnd &end);
    void compiled(const TCompileRun &run, bool clean);
    // The new table's columns as the grid has them.
    QList<tablerebuild::TNewColumn> newColumns() const;
    void compileRebuild(const frmtablecompile_cpp::TRebuildRead &read, const TCompilePlan &plan, QStringList &script,
                        QStringList &after, QString &backup, QStringList &lost);
    // The partition page's load, and the data page's part of the load and of
    // the page change.
    void ShowPartitionPage();
    void LoadDataPage();
    // `read` runs once the rows have been read (not when the read failed or
    // was stopped).
    void RefreshDataPage(std::function<void()> read = {});
    void fillColumnGrid();
    // The load's parts over what was read.
    void showDefinition(const tabledef::TTableDefinition &definition);
    void showConstraintTree(const TConstraintTree &tree);
    void readTypeList();
    void showPolicyList(const TPolicyList &policies);
    // Reads a part of the page again without a local wait as a load of
    // `state` (made on `owner` at first use); the latest answer is shown.
    template <class T>
    void reloadPart(TkxLoadState *&state, QWidget *owner, std::function<T(TkxConnection *)> read,
                    std::function<void(const T &)> show);
    // The reload; `output` (an output of the data page that wants the latest
    // rows) runs once the rows have been read again, at once when the user
    // keeps the changes or no rows are read, and never when the reload is
    // stopped or fails.
    void reload(std::function<void()> output);
    // The definition load of the page change and the reload: reads the
    // definition without a local wait and fills the window and its active
    // page once it is in (at once for a new object); `output` as for reload.
    void LoadDefinition(std::function<void()> output);
    void showActivePage(std::function<void()> output = {});
    void keyPressEvent(QKeyEvent *event) override;
    TkxTreeNode *addTreeItem(TkxTreeNode *category, const TConstraintItem &item, bool first);

    std::unique_ptr<Ui::TfrmTable> ui;
    // Built in code: the menus and the pages' frames.
    QMenu *mnuObject = nullptr;
    QMenu *popOutput = nullptr;
    QMenu *popConst = nullptr;
    QAction *mnuConstOpen = nullptr;
    QAction *mnuConstDelete = nullptr;
    QAction *mnuConstNew = nullptr;
    TfraMemo *fraMemo = nullptr;
    TfraStorage *fraStorage = nullptr;
    TfraGrant *fraGrant = nullptr;
    TfraCross *fraCross = nullptr;
    TfraPartition *fraPartition = nullptr;
    TkxRelationDataPage *fraDataPage = nullptr;
    TTableRecord FTable;
    QList<TTableColumn> FColumns;
    TConstraintTree FTree;
    TPolicyList FPolicies;
    bool m_loading = false;
    TkxDefinitionLoad m_defineLoad;
    TkxWindowCommand m_command{this};
    TkxCompileRun m_compileRun{this};
    TkxLoadState *m_schemaLoad = nullptr; // the schema list's read (a child of the box)
    TkxLoadState *m_roleLoad = nullptr;   // the policy's role list's read (a child of the list)
    TkxLoadState *m_typeLoad = nullptr;   // the type pick list's read (a child of the column grid)
    TkxLoadState *m_treeLoad = nullptr;   // the constraint tree's read again (a child of the tree)
    TkxLoadState *m_policyLoad = nullptr; // the policy list's read again (a child of the list)
    bool m_defineRead = false; // a definition has been read into the window
    int m_page = -1;
};
