// TfrmView: the window of one view. It shows the view's columns, comment and
// view options, its whole CREATE statement, its data under the shared
// condition panel, the plan of that data query, its privileges and cross
// references; it compiles a change of the comments or options (COMMENT and
// ALTER VIEW), of the privileges, or of the source text, and keeps the view's
// triggers through every compile. What it reads and writes goes through
// viewdefinition; the script output builds no window (viewscript).
#pragma once

#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "relations/relationdatasql.h"
#include "relations/viewdefinition.h"

#include <QStringList>
#include <memory>

class QAction;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;
class QToolBar;
class TfraCross;
class TfraExplan;
class TfraGrant;
class TfraMemo;
class TfrmObject;
class TkxComboBox;
class TkxRelationDataPage;
class TkxSession;
class TkxStrEdit;
class TkxStringGrid;
namespace Ui {
class TfrmView;
}

class TfrmView : public TkxDefinitionForm
{
    Q_OBJECT

public:
    // Opens the window of schema.objectName (an empty name: a new view) on
    // the page of openMode. A silent abort when a window of the view is open
    // already (it comes to the front) or the view cannot be read.
    TfrmView(TfrmObject *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
             int defTopRecord);
    ~TfrmView() override;

    void ChangedIsNew() override;
    void Compile() override;
    void Reload() override;
    void UpdateActions() override;

    // The load of every page change: columns, comment, options, and the
    // active page's content.
    void LoadDefinition();
    void pagObjectChange();
    bool pagObjectChanging();
    // The full script (script mode or the source page) or the statements of
    // the definition page's changes, appended to s.
    void GetSource(QStringList &s);
    // The template of a new view, or the schema or name patched in the
    // source text, when the name or schema box is left.
    void txtNameExit(bool schemaBox);
    void btnOptionOpenerClick();
    void grdColumnSelectCell(int col);
    void grdColumnEditButtonClick();
    void actDeleteExecute();
    void actPrintExecute();
    void actSaveExecute();

    QString Schema() const;
    QString ViewName() const;

    // Controls.
    QToolBar *tolCmd = nullptr;
    QWidget *pnlPersonalColor = nullptr;
    QWidget *pnlName = nullptr;
    TkxComboBox *cmbSchema = nullptr;
    TkxStrEdit *txtName = nullptr;
    QTabWidget *pagObject = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabSource = nullptr;
    QWidget *tabData = nullptr;
    QWidget *tabExplan = nullptr;
    QWidget *tabGrant = nullptr;
    QWidget *tabCross = nullptr;
    QWidget *pnlFieldTop = nullptr;
    QWidget *pnlOptions = nullptr;
    TkxStrEdit *txtComment = nullptr;
    QPushButton *btnOptionOpener = nullptr;
    TkxComboBox *cmbSecurityBarrier = nullptr;
    TkxComboBox *cmbCheckOption = nullptr;
    TkxStringGrid *grdColumn = nullptr;
    QSplitter *splExplan = nullptr;
    TfraMemo *fraMemo = nullptr;
    TkxRelationDataPage *fraDataPage = nullptr;
    TfraExplan *fraExplan = nullptr;
    TfraGrant *fraGrant = nullptr;
    TfraCross *fraCross = nullptr;
    QAction *actCompile = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actDelete = nullptr;
    QAction *actDataGenerate = nullptr;
    QAction *actOutput = nullptr;
    QAction *actPrint = nullptr;
    QAction *actSave = nullptr;
    QAction *actExit = nullptr;
    QMenu *mnuObject = nullptr;
    QMenu *popOutput = nullptr;

protected:
    QString identityText() const override;
    QString definedName() const override;
    QToolBar *commandBar() const override { return tolCmd; }
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupForm();
    void wireControls();
    TkxSession &session() const;
    // The script state of the view as the controls hold it now.
    TViewScriptState scriptState() const;
    // The statements that bring the view's triggers back after the compile.
    QStringList triggerStatements();
    void fillColumnGrid();
    void showOptions(const TViewOptions &options);
    // The condition panel on the data or the explain page.
    void placeConditionPanel(QWidget *page);
    QStringList fullScriptLines();

    std::unique_ptr<Ui::TfrmView> ui;
    TViewRecord m_view;
    QList<TViewColumn> m_columns;
    bool m_optionsEnabled = true;
    int m_page = -1;
};

// The view window's factory and the VIEW script builder.
void RegisterViewWindow();

// The column grid of the view and materialized view windows: name, type,
// length and an editable comment.
namespace viewwindow {
void SetupColumnGrid(TkxStringGrid *grid);
void FillColumnGrid(TkxStringGrid *grid, const QList<TViewColumn> &columns);
// Selecting a cell: only the comment column takes typing.
void SelectColumnCell(TkxStringGrid *grid, int col);
// The comment editor on the current comment cell; true when it wrote a
// changed text back.
bool EditCommentCell(TkxStringGrid *grid);
void FitCommentColumn(TkxStringGrid *grid);
// columns with the comments the grid holds now.
QList<TViewColumn> ColumnsWithComments(const TkxStringGrid *grid, QList<TViewColumn> columns);
QList<TWhereColumn> WhereColumns(const QList<TViewColumn> &columns);
} // namespace viewwindow
