// TkxViewFormBase: what the view and materialized view windows share. Their
// forms carry the same header (colour strip, command bar, schema and name),
// a definition page with the comment and the column grid, and source, data,
// privileges and cross-reference pages; the base takes those controls from
// the form by name, builds the frames into the pages, wires the commands
// both have (Compile, reload, delete, output with print and save, close),
// the column grid, the new object's template and the page guard, and runs
// the opening steps. A window adds its own pages, commands and statements.
#pragma once

#include "core/kxoption.h"
#include "frames/definitionform.h"
#include "frames/rdata.h"
#include "relations/definitiondocument.h"
#include "frames/definitionload.h"
#include "relations/relationdatasql.h"
#include "relations/viewdefinition.h"

#include <QStringList>
#include <functional>

class QAction;
class QMenu;
class IKxConnectionWindow;
class TkxRelationDataPage;
class TkxStrEdit;
class TkxStringGrid;

class TkxViewFormBase : public TkxDefinitionForm
{
    Q_OBJECT

public:
    void ChangedIsNew() override;
    void Reload() override;
    void UpdateActions() override;

    // The page change, which is also the window's reload: the load, then
    // the page's content. An existing view's definition is read without a
    // local wait (DefineLoading() meanwhile; Escape stops it).
    void pagObjectChange() override;
    // The full script (script mode or the source page) or the statements of
    // the definition page's changes, appended to s.
    virtual void GetSource(QStringList &s) = 0;

    // The template of a new view, or the schema or name patched in the
    // source text, when the schema or name box is left.
    void txtNameExit(bool schemaBox);
    void grdColumnEditButtonClick();
    void actPrintExecute();
    void actSaveExecute();

    QString Schema() const;
    QString ViewName() const;

    // The definition document of what the window shows now: the schema, name
    // and comment boxes, the DDL, every row of the column grid.
    TDefinitionDocument DefinitionDocument(const TReportDefinition &def);
    // The report items of the object menu and the output drop-down (built
    // when the window opens) and their command.
    void SetReportList();
    void ReportClick(const QString &reportName);

protected:
    // The controls the forms name alike, taken by name (setupCommon), the
    // data page and the output drop-down.
    QWidget *pnlPersonalColor = nullptr;
    QWidget *tabData = nullptr;
    TkxStrEdit *txtComment = nullptr;
    TkxStringGrid *grdColumn = nullptr;
    TkxRelationDataPage *fraDataPage = nullptr;
    QAction *actOutput = nullptr;
    QAction *actPrint = nullptr;
    QAction *actSave = nullptr;
    QMenu *popOutput = nullptr;

    // kind: the caption's first word; relKind "v" or "m".
    TkxViewFormBase(IKxConnectionWindow *owner, const QString &kind, const QString &relKind);

    // After the form's setupUi: takes the controls, gives the actions their
    // pictures and the command bar its buttons (commands in order, with
    // their button names), builds the frames and wires the common handlers.
    // extraPages: the window's own pages shown only for an existing view.
    void setupCommon(const QList<QPair<QAction *, int>> &images, const QList<QPair<QAction *, QString>> &commands,
                     TDataOwnerKind dataKind, const QList<QWidget *> &extraPages);
    // The opening steps: the names, the first page, the new state and the
    // first load; a failure has told the user and no window opens.
    void open(const QString &schema, const QString &objectName, TOpenMode openMode, int defTopRecord);

    // What a window loads besides, after the view's row (m_view) and
    // columns, and records as its baselines.
    virtual void loadExtras() {}
    // A page the base does not fill was shown, after the load; the data
    // page is about to read its rows.
    virtual void pageShown(QWidget *page) { Q_UNUSED(page); }
    // The refusals of an empty name or schema (a silent abort).
    void refuseBlankNames();
    // The script of the source page with nothing in it: says so, leaves the
    // new state and reloads; true when sql is empty.
    bool nothingToCompile(const QStringList &sql);
    // The script state of the view as the controls hold it now.
    TViewScriptState scriptState() const;
    // The target name of the statements: prefix and quoted name.
    QString target() const;
    QStringList fullScriptLines();

    QString identityText() const override;
    QString definedName() const override;
    // The comment column takes the grid's free width whenever the grid resizes.
    bool eventFilter(QObject *watched, QEvent *event) override;

    TViewRecord m_view;
    TStorageDefinition m_storage; // what the storage page shows of a materialized view
    QList<TViewColumn> m_columns;
    QString m_defaultTablespace; // read for a materialized view that names none
    int m_page = -1;
    int m_askedPage = -1; // the page a change asks for while its question is decided

private:
    void wireCommon();
    void showDefinition(const viewdef::TViewDefinition &definition);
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
    QString m_relKind;
    QList<QWidget *> m_existingPages;
};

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
// Paints the colour strip in the connection's colour.
void PaintConnectionColour(QWidget *strip, IKxConnectionWindow *owner);
} // namespace viewwindow
