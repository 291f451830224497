/*
 * Runs the shared part of a view window: it reads the stored definition, fills the pages, tracks
 * edits and builds the text to print, save or report. setupCommon must come before open, because
 * it creates the frames and connections that open uses. Opening, changing the page and reloading
 * all end in LoadDefinition, which for a stored view reads through m_defineLoad and then hands the
 * answer to showDefinition and showActivePage. In the other direction, scriptState joins the
 * loaded m_view and m_columns with the comments now in the box and the grid. IsNew() decides which
 * pages are visible and whether anything is read, and SourceMode decides which option controls the
 * column list.
 */
#include "relations/viewformbase.h"

#include "browser/kxconnectionmanager.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "controls/frmmemo.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "controls/kxstringgrid.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "core/uihelpers.h"
#include "editor/editorundo.h"
#include "frames/definitionrun.h"
#include "frames/fracross.h"
#include "frames/fragrant.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"
#include "relations/definitionreport.h"
#include "relations/relationdatapage.h"

#include <QHeaderView>
#include <QMenu>
#include <QEvent>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace viewwindow {

// The order is fixed by position: FillColumnGrid writes the cells, and DefinitionDocument reads
// them, by these column numbers.
const QStringList columnHeader = {QStringLiteral("項目名"), QStringLiteral("型"), QStringLiteral("長さ"),
                                  QStringLiteral("コメント")};
// Needs one entry for each header text, since SetupColumnGrid indexes it up to the header's size.
const int columnWidths[] = {180, 130, 50, 100};
// Must stay the last column: FitCommentColumn sums the widths of the columns before it and gives
// this one the rest.
const int CommentColumn = 3;

void SetupColumnGrid(TkxStringGrid *grid)
{
    grid->setFixedCols(0);
    grid->setFixedRows(1);
    grid->setColCount(int(columnHeader.size()));
    // The header and one empty row, so that row 1 exists before any column is read.
    grid->setRowCount(2);
    grid->setHeader(columnHeader);
    grid->setGridMode(geAccess);
    grid->setOptions(goTabs | goColSizing);
    for (int i = 0; i < int(columnHeader.size()); ++i)
        grid->setColumnWidth(i, columnWidths[i]);
    // The ellipsis button raises OnEditButtonClick, which wireCommon leads to EditCommentCell.
    grid->setEditStyles(CommentColumn, geEllipsis);
    grid->verticalHeader()->setDefaultSectionSize(17);
}

// Puts columns[i] in grid row i + 1. ColumnsWithComments relies on the same offset to bring the
// comments back, so the rows must not be sorted or moved.
void FillColumnGrid(TkxStringGrid *grid, const QList<TViewColumn> &columns)
{
    grid->Clear();
    // Keeps at least one row under the header: no columns give 2 rows, three columns give 4.
    // FocusCell below needs row 1 to exist.
    grid->setRowCount(qMax(2, int(columns.size()) + 1));
    grid->setHeader(columnHeader);
    for (int i = 0; i < columns.size(); ++i) {
        const TViewColumn &c = columns.at(i);
        grid->setRows(i + 1, {c.Name, c.TypeText, c.LengthText, c.Comment});
    }
    grid->FocusCell(CommentColumn, 1);
}

// Runs on each cell selection and switches goEditing for the whole grid, so the selected column
// decides whether typing is accepted. An editor still open is closed before the option is taken
// away.
void SelectColumnCell(TkxStringGrid *grid, int col)
{
    // Only the comments are editable.
    TGridOptions options = grid->Options();
    if (col != CommentColumn && grid->EditorMode())
        grid->HideEditor();
    options.setFlag(goEditing, col == CommentColumn);
    grid->setOptions(options);
}

// Returns true only when a different text was accepted and written to the cell. The caller must
// then mark the window as modified, because nothing here does.
bool EditCommentCell(TkxStringGrid *grid)
{
    const int row = grid->Row();
    if (grid->Col() != CommentColumn || row < 1)
        return false;
    // A copy that the memo edits by reference, so the cell keeps the old text for the comparison
    // and when the memo is cancelled.
    QString text = grid->Cells(CommentColumn, row);
    bool isNull = false;
    if (TfrmMemo::ShowWindow(text, isNull, false, false) != 1 || text == grid->Cells(CommentColumn, row))
        return false;
    // The cell's own editor may still show the old text, so it is closed before the new text is
    // written.
    if (grid->EditorMode())
        grid->HideEditor();
    grid->setCells(CommentColumn, row, text);
    return true;
}

// Gives the comment column the width the other columns leave, less 5 pixels. With the starting
// widths 180, 130 and 50, a viewport of 600 leaves 600 - 360 - 5 = 235.
void FitCommentColumn(TkxStringGrid *grid)
{
    int used = 0;
    for (int i = 0; i < CommentColumn; ++i)
        used += grid->columnWidth(i);
    const int rest = grid->viewport()->width() - used - 5;
    // In a narrow window the column keeps its present width: a viewport of 400 would leave only
    // 35.
    if (rest > 40)
        grid->setColumnWidth(CommentColumn, rest);
}

// Takes the list by value, so the caller's loaded columns keep their stored comments and only the
// returned copy has the edited ones.
QList<TViewColumn> ColumnsWithComments(const TkxStringGrid *grid, QList<TViewColumn> columns)
{
    for (int i = 0; i < columns.size(); ++i)
        columns[i].Comment = grid->Cells(CommentColumn, i + 1);
    return columns;
}

// The comment comes before the type here, unlike in TViewColumn, and the length is not passed on.
QList<TWhereColumn> WhereColumns(const QList<TViewColumn> &columns)
{
    QList<TWhereColumn> where;
    for (const TViewColumn &c : columns)
        where.append({c.Name, c.Comment, c.TypeText});
    return where;
}

void PaintConnectionColour(QWidget *strip, IKxConnectionWindow *owner)
{
    if (!owner || !ConnectionManager)
        return;
    // Starts from the strip's own palette, so only the Window role changes.
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, ColorToQColor(ColorToRGB(ConnectionManager->GetBackgroundColor(owner->SessionID()))));
    strip->setPalette(palette);
}

} // namespace viewwindow

// relKind is "v" or "m". It is passed to the catalog read and also picks the template for a new
// view.
TkxViewFormBase::TkxViewFormBase(IKxConnectionWindow *owner, const QString &kind, const QString &relKind)
    : TkxDefinitionForm(owner, kind), m_relKind(relKind)
{
}

// Looks the widgets up by object name and uses most of them without a null test, so the form must
// be fully built, with these names and its title set, before this is called.
void TkxViewFormBase::setupCommon(const QList<QPair<QAction *, int>> &images,
                                  const QList<QPair<QAction *, QString>> &commands, TDataOwnerKind dataKind,
                                  const QList<QWidget *> &extraPages)
{
    const auto widget = [this](const char *name) { return findChild<QWidget *>(QLatin1String(name)); };
    const auto action = [this](const char *name) { return findChild<QAction *>(QLatin1String(name)); };
    takeStandardWidgets();
    pnlPersonalColor = widget("pnlPersonalColor");
    tabData = widget("tabData");
    txtComment = findChild<TkxStrEdit *>(QStringLiteral("txtComment"));
    grdColumn = findChild<TkxStringGrid *>(QStringLiteral("grdColumn"));
    actOutput = action("actOutput");
    actPrint = action("actPrint");
    actSave = action("actSave");
    // The pages that need a stored view; ChangedIsNew hides them while the view is new.
    m_existingPages = QList<QWidget *>{tabDefine, tabData, tabGrant, tabCross} + extraPages;

    const TkxImageList *imageList = TkxImageList::Main();
    for (const auto &[a, image] : images)
        a->setIcon(imageList->Icon(image));
    for (const auto &[a, buttonName] : commands) {
        tolCmd->addAction(a);
        if (QWidget *button = tolCmd->widgetForAction(a))
            button->setObjectName(buttonName);
    }
    popOutput = new QMenu(this);
    popOutput->addAction(actPrint);
    popOutput->addAction(actSave);
    actOutput->setMenu(popOutput);
    // Takes the title up to the first " - ", so "A - B" gives the menu "A(&O)"; a title without
    // that separator is used whole.
    mnuObject = new QMenu(windowTitle().section(QStringLiteral(" - "), 0, 0) + QStringLiteral("(&O)"), this);
    mnuObject->addAction(actCompile);
    mnuObject->addAction(actDelete);
    SetWindowMenu(this, mnuObject);

    // With UseLowerName off, both boxes turn input to lower case. The same flag goes to
    // QuoteRawName, so the boxes and the generated text follow one setting.
    cmbSchema->setCharCase(AppOption.UseLowerName ? ecNormal : ecLowerCase);
    txtName->setCharCase(AppOption.UseLowerName ? ecNormal : ecLowerCase);
    cmbSchema->setAutoSave(true);
    txtName->setAutoSave(true);
    viewwindow::SetupColumnGrid(grdColumn);
    // The resize that matters is the viewport's, not the grid's, so the filter sits there;
    // eventFilter then refits the comment column.
    grdColumn->viewport()->installEventFilter(this);
    viewwindow::PaintConnectionColour(pnlPersonalColor, connection());

    const auto pageLayout = [this](const char *name) { return findChild<QVBoxLayout *>(QLatin1String(name)); };
    fraMemo = new TfraMemo(this);
    fraMemo->setObjectName(QStringLiteral("fraMemo"));
    pageLayout("laySource")->addWidget(fraMemo);
    fraDataPage = new TkxRelationDataPage(this, dataKind, tabData);
    fraDataPage->setObjectName(QStringLiteral("fraDataPage"));
    pageLayout("layData")->addWidget(fraDataPage);
    // Refreshing waits for the rows being read; the other windows stay free.
    connect(fraDataPage, &TkxRelationDataPage::busyChanged, this, [this](bool busy) { actRefresh->setEnabled(!busy); });
    // An output that wants the latest rows reloads the window as its refresh
    // does and is written once the rows have come.
    fraDataPage->SetReloadResult([this](std::function<void()> output) { reload(std::move(output)); });
    fraGrant = new TfraGrant(this, tabGrant);
    pageLayout("layGrant")->addWidget(fraGrant);
    fraCross = new TfraCross(this, tabCross);
    pageLayout("layCross")->addWidget(fraCross);
    // Comes last because it connects fraMemo and fraDataPage, which are created above.
    wireCommon();
}

void TkxViewFormBase::wireCommon()
{
    connect(actCompile, &QAction::triggered, this, ShowingErrors([this] {
        // The guard updates the buttons however Compile ends, including by an exception.
        const auto update = qScopeGuard([this] { UpdateActions(); });
        Compile();
    }));
    connect(actRefresh, &QAction::triggered, this, ShowingErrors([this] { Reload(); }));
    connect(actPrint, &QAction::triggered, this, ShowingErrors([this] { actPrintExecute(); }));
    connect(actSave, &QAction::triggered, this, ShowingErrors([this] { actSaveExecute(); }));
    connect(actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    connect(actOutput, &QAction::triggered, this, [this] {
        QWidget *button = tolCmd->widgetForAction(actOutput);
        // Opens below the toolbar button, or at the mouse when the action has no button there.
        popOutput->popup(button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos());
    });

    // textEdited is sent for typing but not for setText, so filling the box in showDefinition does
    // not count as an edit.
    connect(txtComment, &QLineEdit::textEdited, this, [this] { setModifiedByUser(); });
    fraMemo->Memo()->OnChange = [this](TEditor *) { setModifiedByUser(); };
    grdColumn->OnSelectCell = [this](TkxStringGrid *, int col, int, bool &) {
        viewwindow::SelectColumnCell(grdColumn, col);
    };
    grdColumn->OnSetEditText = [this](TkxStringGrid *, int, int, const QString &) {
        // Once the window is modified any typing counts; before that the grid must differ from its
        // saved copy, so entering a cell and leaving it as it was marks nothing.
        if (!m_loading && (Modified() || grdColumn->IsChanged()))
            setModifiedByUser();
    };
    grdColumn->OnEditButtonClick = [this](TkxStringGrid *) { RunShowingErrors([this] { grdColumnEditButtonClick(); }); };

    wireSchemaPicker(cmbSchema);
    onBoxExit(cmbSchema, [this] { txtNameExit(true); });
    connect(txtName, &QLineEdit::editingFinished, this, ShowingErrors([this] { txtNameExit(false); }));

    // OnReload goes through askReload and can be refused, while OnRefresh below loads again
    // without asking.
    fraDataPage->OnReload = [this] { Reload(); };
    fraDataPage->OnRefresh = [this] { pagObjectChange(); };
    // Leaving a page first goes through AskCompileBeforePageChange; pagObjectChange then loads for
    // the page now shown.
    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return AskCompileBeforePageChange(); }, [this] { pagObjectChange(); },
                                [this] { return m_loading; }, &m_askedPage});
}

// An empty objectName opens a new view. The boxes are filled first because Schema() and ViewName()
// read them, and the load further down depends on both.
void TkxViewFormBase::open(const QString &schema, const QString &objectName, TOpenMode openMode, int defTopRecord)
{
    cmbSchema->setText(schema);
    txtName->setText(objectName);
    QWidget *start = openMode == omSource ? tabSource
                     : openMode == omData ? tabData
                     : openMode == omCross ? tabCross
                     : openMode == omGrant ? tabGrant
                                           : tabDefine;
    pagObject->setCurrentWidget(start);
    fraDataPage->Open(schema, objectName, defTopRecord);
    // May hide the start page chosen above, which is why the current page is tested again
    // afterwards.
    SetIsNew(objectName.isEmpty());
    // A new view has only the source page.
    if (!pagObject->isTabVisible(pagObject->currentIndex()))
        pagObject->setCurrentWidget(tabSource);
    m_page = pagObject->currentIndex();
    // Called directly because selecting a page that is already current sends no signal, and the
    // first load must happen in that case too.
    pagObjectChange();
    CreateTaskButton();
    SetReportList();
    ShowWindow();
    if (IsNew())
        txtName->setFocus();
}

QString TkxViewFormBase::Schema() const
{
    return cmbSchema->currentText();
}

QString TkxViewFormBase::ViewName() const
{
    return txtName->text();
}

QString TkxViewFormBase::identityText() const
{
    return ObjectIdentityText(session(), 4, Schema(), ViewName());
}

QString TkxViewFormBase::definedName() const
{
    return ViewName();
}

// The name as statements write it: prefix "s." and name v give s.v, and an empty prefix gives just
// the quoted name.
QString TkxViewFormBase::target() const
{
    return GetSchemaPrefixEx(Schema(), connectionWindow().DefaultSchema())
           + QuoteRawName(ViewName(), AppOption.UseLowerName);
}

bool TkxViewFormBase::eventFilter(QObject *watched, QEvent *event)
{
    // The event still goes on to the base class, so the grid handles its own resize as usual.
    if (event->type() == QEvent::Resize && grdColumn && watched == grdColumn->viewport())
        viewwindow::FitCommentColumn(grdColumn);
    return TkxDefinitionForm::eventFilter(watched, event);
}

void TkxViewFormBase::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    // The schema and name can be typed only for a new view; for a stored one they identify what is
    // read.
    pnlName->setEnabled(IsNew());
    for (QWidget *page : std::as_const(m_existingPages))
        pagObject->setTabVisible(pagObject->indexOf(page), !IsNew());
    if (IsNew() && SourceMode == smShow)
        txtName->setFocus();
}

void TkxViewFormBase::UpdateActions()
{
    QWidget *page = pagObject->currentWidget();
    // Nothing is built from a definition not (yet) read.
    actCompile->setEnabled((Modified() || page == tabSource) && !m_defineLoad.Running() && (IsNew() || m_defineRead));
    actDelete->setEnabled(!IsNew() && page != tabData);
    // Print and save write the full script of a stored view, so they stay off while there are
    // edits that the server does not have.
    const bool output = !Modified() && !IsNew();
    actOutput->setEnabled(output);
    actPrint->setEnabled(output);
    actSave->setEnabled(output);
}

void TkxViewFormBase::Reload()
{
    reload({});
}

// output is work that waits for fresh rows. If the user keeps the changes it runs at once on the
// rows shown; otherwise it travels with the load.
void TkxViewFormBase::reload(std::function<void()> output)
{
    if (!askReload()) {
        if (output)
            output(); // the changes stay, and so do the rows shown
        return;
    }
    LoadDefinition(std::move(output));
}

// ---- loading -----------------------------------------------------------------

void TkxViewFormBase::showDefinition(const viewdef::TViewDefinition &definition)
{
    // Covers the whole fill: the grid's edit handler tests m_loading, so cells written here are
    // not taken for user edits.
    const TLoading loading(*this);
    if (!IsNew()) {
        // View must hold a value here. LoadDefinition checks this before showing a stored view,
        // and for a new one passes an empty definition that skips this block.
        m_view = *definition.View;
        m_columns = definition.Columns;
        m_defaultTablespace = definition.DefaultTablespace;
        m_storage = definition.Storage;
        m_defineRead = true;
        viewwindow::FillColumnGrid(grdColumn, m_columns);
        fraDataPage->RebuildWhereGrid(viewwindow::WhereColumns(m_columns));
        txtComment->setText(m_view.Comment);
    }
    loadExtras();
    // Saved after the fill, so that IsChanged compares later edits with what was just shown;
    // scriptState uses this to tell whether the view's comment changed.
    txtComment->Save();
    grdColumn->Save();

    QWidget *page = pagObject->currentWidget();
    // For a new view the source text is the user's own, so a load leaves it alone.
    if (page == tabSource && !IsNew()) {
        QStringList lines;
        GetSource(lines);
        TkxMemo *memo = fraMemo->Memo();
        memo->SetLines(lines);
        // Without this, undo could bring back the text shown before the load.
        memo->EditorUndoObj()->Clear();
        memo->SetRowCol(0, 0);
    } else if (page == tabGrant) {
        fraGrant->ShowData(Schema(), ViewName());
    } else if (page == tabCross) {
        fraCross->Load(Schema(), ViewName());
    }
}

void TkxViewFormBase::pagObjectChange()
{
    LoadDefinition({});
}

// The single way to fill the window. A new view has nothing to read and is shown at once; a stored
// one is shown when the read answers, so code after a call must not expect the new definition to
// be there yet.
void TkxViewFormBase::LoadDefinition(std::function<void()> output)
{
    // Closed before the columns behind the condition grid are replaced.
    if (pagObject->currentWidget() == tabData)
        fraDataPage->CloseConditionEditor();
    if (IsNew()) {
        showDefinition({});
        showActivePage(std::move(output));
        return;
    }
    // The shown window reads without a local wait: other windows stay free,
    // and Escape here stops only this read. Until the answer it shows what
    // it had, unmodified as after a read at once.
    SetModified(false);
    // What the opening held back is the read's now: edits meanwhile count,
    // and a page change reads again.
    m_loading = false;
    TkxConnection *connection = session().Connection();
    // The names are copied so that the read uses the values of this moment and does not touch the
    // widgets.
    const QString schema = Schema();
    const QString name = ViewName();
    const QString relKind = m_relKind;
    // Takes the read, a test that the view was found, and the display, in that order. The test
    // protects showDefinition, which uses the row without checking it.
    m_defineLoad.StartShowing<viewdef::TViewDefinition>(
        connection,
        [connection, schema, name, relKind] { return viewdef::ReadViewDefinition(connection, schema, name, relKind); },
        [](const viewdef::TViewDefinition &definition) { return definition.View.has_value(); },
        // A read stopped, failed or superseded never shows, and the output
        // waiting for it goes with it.
        [this, output = std::move(output)](viewdef::TViewDefinition &definition) {
            showDefinition(definition);
            showActivePage(output);
        });
}

// Finishes the visible page after the definition is in place. On the data page the rows are read
// again and output waits for them; on other pages it runs at the end of this method.
void TkxViewFormBase::showActivePage(std::function<void()> output)
{
    QWidget *page = pagObject->currentWidget();
    if (page == tabSource) {
        fraMemo->ShowData();
    } else if (page == tabData) {
        SetModified(false);
        pageShown(page);
        // The data page must know the object before RefreshData asks for its rows.
        fraDataPage->SetObject(Schema(), ViewName());
        // std::exchange leaves output empty for certain, which a plain move does not promise, so
        // the test at the end cannot run it a second time.
        fraDataPage->RefreshData({}, std::exchange(output, {}));
    } else {
        pageShown(page);
    }
    UpdateActions();
    if (output)
        output(); // no rows were read again: the output takes them as they are
}

void TkxViewFormBase::keyPressEvent(QKeyEvent *event)
{
    // One Escape stops one read: the cross page's load is tried only when no definition read was
    // cancelled. With neither running, the key goes to the base class.
    if (event->key() == Qt::Key_Escape && (m_defineLoad.Cancel() || fraCross->CancelLoad())) {
        event->accept();
        return;
    }
    TkxDefinitionForm::keyPressEvent(event);
}

void TkxViewFormBase::grdColumnEditButtonClick()
{
    // The written-back text is an edit like a typed one: unmarked, the window
    // would neither compile it nor ask before dropping it.
    if (viewwindow::EditCommentCell(grdColumn))
        setModifiedByUser();
}

// Keeps the source text of a new view in step with its name boxes. schemaBox tells which box was
// left; for a stored view nothing happens.
void TkxViewFormBase::txtNameExit(bool schemaBox)
{
    if (!IsNew())
        return;
    TkxMemo *memo = fraMemo->Memo();
    const QStringList lines = memo->Lines()->ToStringList();
    const bool lower = AppOption.UseLowerName;
    // Text of only blank lines counts as empty and is replaced by the template, which already has
    // both names.
    if (lines.join(QString()).trimmed().isEmpty()) {
        memo->SetLines(viewdef::NewViewTemplate(Schema(), ViewName(), lower, m_relKind == QLatin1String("m")));
        return;
    }
    const QString saved = schemaBox ? cmbSchema->SaveValue() : txtName->SaveValue();
    const QString now = schemaBox ? Schema() : ViewName();
    if (saved == now)
        return;
    const QStringList patched = viewdef::PatchedName(lines, schemaBox, saved, now, lower);
    // When the old name is not found in the text, the memo is left untouched.
    if (patched != lines)
        memo->SetLines(patched);
    // The new value becomes the old one for the next change. After a to b and then b to c, the
    // second search must look for b, which is what the text now holds.
    if (schemaBox)
        cmbSchema->setSaveValue(now);
    else
        txtName->setSaveValue(now);
}

// ---- statements --------------------------------------------------------------

TViewScriptState TkxViewFormBase::scriptState() const
{
    // Starts from the state as loaded, then puts the window's present values over it, so the
    // stored options stay available for comparison.
    TViewScriptState s = viewdef::LoadedState(m_view, m_columns);
    s.Columns = viewwindow::ColumnsWithComments(grdColumn, s.Columns);
    s.Prefix = GetSchemaPrefixEx(Schema(), connectionWindow().DefaultSchema());
    s.Name = ViewName();
    s.UseLowerName = AppOption.UseLowerName;
    // Printed, saved and reported scripts run in smText and follow ScriptOption; the source page
    // follows the display option.
    s.ColumnList = SourceMode == smText ? ScriptOption.ViewCol : AppOption.ShowColumnSource;
    s.Comment = txtComment->text();
    s.CommentChanged = txtComment->IsChanged();
    return s;
}

// Builds the script through the same GetSource as the source page, with SourceMode switched to
// smText for the call. The guard restores the mode even when GetSource throws.
QStringList TkxViewFormBase::fullScriptLines()
{
    const TSourceMode saved = SourceMode;
    SourceMode = smText;
    const auto restore = qScopeGuard([this, saved] { SourceMode = saved; });
    QStringList lines;
    GetSource(lines);
    return lines;
}

void TkxViewFormBase::refuseBlankNames()
{
    ExitActiveControl();
    refuseIfBlank(ViewName(), txtName, QStringLiteral("名前を入力して下さい。"));
    refuseIfBlank(Schema(), cmbSchema, QStringLiteral("スキーマ名を入力して下さい。"));
}

// Returns true when the script holds nothing but white space, and the caller should then stop.
// Before that it tells the user and loads the stored state again.
bool TkxViewFormBase::nothingToCompile(const QStringList &sql)
{
    if (!sql.join(QLatin1Char('\n')).trimmed().isEmpty())
        return false;
    AppMessageBox(QStringLiteral("変更箇所が見つかりませんでした。"), MB_OK | MB_ICONWARNING);
    SetIsNew(false);
    // The data page's chosen fields are dropped before the load, so it starts without the earlier
    // choice.
    fraDataPage->ShowFields().clear();
    pagObjectChange();
    return true;
}

// ---- commands ----------------------------------------------------------------

void TkxViewFormBase::actPrintExecute()
{
    // Repeats the button's condition, so a call by another way does not print a script with
    // unsaved edits.
    if (Modified() || IsNew())
        return;
    kxframes::PrintObjectScript(Schema() + QLatin1Char('.') + ViewName(), [this] { return fullScriptLines(); });
}

void TkxViewFormBase::actSaveExecute()
{
    if (Modified() || IsNew())
        return;
    // The script is passed as a function, which leaves the moment of building it to the save
    // routine.
    kxframes::SaveObjectScript(this, Schema() + QLatin1Char('.') + ViewName(), [this] { return fullScriptLines(); });
}

// ---- definition documents ------------------------------------------------------

TDefinitionDocument TkxViewFormBase::DefinitionDocument(const TReportDefinition &def)
{
    using defdoc::Heading;
    TDefinitionDocument doc;
    doc.Header = {{Heading("SCHEMA"), Schema()}, {Heading("COMMENT"), txtComment->text()}, {Heading("VIEWNAME"), ViewName()}};
    // The full script is built only when the report's header uses it, which spares the work for
    // other reports.
    if (defdoc::Uses(def, TReportList::Header, Heading("DDL")))
        doc.Header.insert(Heading("DDL"), fullScriptLines().join(QStringLiteral("\r\n")));
    defreport::AddCrossHeadings(*fraCross, def, doc);
    // Row 0 is the header. The values come from the grid, so a comment that was edited but not
    // compiled appears in the report as it now stands.
    for (int r = 1; r < grdColumn->RowCount(); ++r) {
        TDefinitionColumn column;
        column.Name = grdColumn->Cells(0, r);
        column.Type = grdColumn->Cells(1, r);
        column.Length = grdColumn->Cells(2, r);
        column.Comment = grdColumn->Cells(viewwindow::CommentColumn, r);
        doc.Columns.append(column);
    }
    return doc;
}

void TkxViewFormBase::SetReportList()
{
    // The click handler catches and shows its own errors, since it runs from a menu.
    defreport::SetReportList(mnuObject, popOutput, "VIEW", IsNew(),
                             [this](const QString &name) { RunShowingErrors([&] { ReportClick(name); }); });
}

void TkxViewFormBase::ReportClick(const QString &reportName)
{
    // The document is built by a callback that receives the chosen report's definition, so
    // DefinitionDocument can leave out what that report does not use.
    defreport::ReportClick(
        reportName, ViewName(), [this](const TReportDefinition &def) { return DefinitionDocument(def); },
        defreport::CrossPageRead(fraCross, Schema(), ViewName()));
}
