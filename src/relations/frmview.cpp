#include "relations/frmview.h"
#include "ui_frmview.h"

#include "browser/frmobject.h"
#include "browser/kxconnectionmanager.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "controls/frmmemo.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "controls/kxstringgrid.h"
#include "core/exceptiondisplay.h"
#include "core/kxdialogpresenter.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "core/uihelpers.h"
#include "editor/editorundo.h"
#include "frames/definitionrun.h"
#include "frames/fracross.h"
#include "frames/fragrant.h"
#include "frames/framemo.h"
#include "frames/framesupport.h"
#include "frames/rexplan.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"
#include "relations/relationdatapage.h"
#include "relations/viewscript.h"

#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>

namespace viewwindow {

const QStringList columnHeader = {QStringLiteral("項目名"), QStringLiteral("型"), QStringLiteral("長さ"),
                                  QStringLiteral("コメント")};
const int columnWidths[] = {180, 130, 50, 100};
const int CommentColumn = 3;

void SetupColumnGrid(TkxStringGrid *grid)
{
    grid->setFixedCols(0);
    grid->setFixedRows(1);
    grid->setColCount(int(columnHeader.size()));
    grid->setRowCount(2);
    grid->setHeader(columnHeader);
    grid->setGridMode(geAccess);
    grid->setOptions(goTabs | goColSizing);
    for (int i = 0; i < int(columnHeader.size()); ++i)
        grid->setColumnWidth(i, columnWidths[i]);
    grid->setEditStyles(CommentColumn, geEllipsis);
    grid->verticalHeader()->setDefaultSectionSize(17);
}

void FillColumnGrid(TkxStringGrid *grid, const QList<TViewColumn> &columns)
{
    grid->Clear();
    grid->setRowCount(qMax(2, int(columns.size()) + 1));
    grid->setHeader(columnHeader);
    for (int i = 0; i < columns.size(); ++i) {
        const TViewColumn &c = columns.at(i);
        grid->setRows(i + 1, {c.Name, c.TypeText, c.LengthText, c.Comment});
    }
    grid->FocusCell(CommentColumn, 1);
}

void SelectColumnCell(TkxStringGrid *grid, int col)
{
    // Only the comments are editable.
    TGridOptions options = grid->Options();
    if (col != CommentColumn && grid->EditorMode())
        grid->HideEditor();
    options.setFlag(goEditing, col == CommentColumn);
    grid->setOptions(options);
}

bool EditCommentCell(TkxStringGrid *grid)
{
    const int row = grid->Row();
    if (grid->Col() != CommentColumn || row < 1)
        return false;
    QString text = grid->Cells(CommentColumn, row);
    bool isNull = false;
    if (TfrmMemo::ShowWindow(text, isNull, false, false) != 1 || text == grid->Cells(CommentColumn, row))
        return false;
    if (grid->EditorMode())
        grid->HideEditor();
    grid->setCells(CommentColumn, row, text);
    return true;
}

void FitCommentColumn(TkxStringGrid *grid)
{
    int used = 0;
    for (int i = 0; i < CommentColumn; ++i)
        used += grid->columnWidth(i);
    const int rest = grid->viewport()->width() - used - 5;
    if (rest > 40)
        grid->setColumnWidth(CommentColumn, rest);
}

QList<TViewColumn> ColumnsWithComments(const TkxStringGrid *grid, QList<TViewColumn> columns)
{
    for (int i = 0; i < columns.size(); ++i)
        columns[i].Comment = grid->Cells(CommentColumn, i + 1);
    return columns;
}

QList<TWhereColumn> WhereColumns(const QList<TViewColumn> &columns)
{
    QList<TWhereColumn> where;
    for (const TViewColumn &c : columns)
        where.append({c.Name, c.Comment, c.TypeText});
    return where;
}

} // namespace viewwindow

namespace {

// Heights of the option area: the comment row alone (no view options on the
// server), with the opener, and unfolded.
const int FieldTopPlain = 23;
const int FieldTopFolded = 48;
const int FieldTopOpen = 100;

} // namespace

TfrmView::TfrmView(TfrmObject *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
                   int defTopRecord)
    : TkxDefinitionForm(owner, QStringLiteral("VIEW")), ui(std::make_unique<Ui::TfrmView>())
{
    const QString title = QStringLiteral("VIEW - ") + ObjectIdentityText(*owner, 4, schema, objectName);
    if (!objectName.isEmpty() && FindWindow<TfrmView>(title, true))
        Abort();
    m_loading = true;
    setupForm();
    SetObjType(otView);
    SetWindowSizeKind(QStringLiteral("VIEW"));
    setProperty("HelpContext", 10400);

    const int version = session().DBVer;
    actDataGenerate->setVisible(version >= 90300);
    m_optionsEnabled = version >= 90400;
    ui->pnlOpener->setVisible(m_optionsEnabled);
    pnlOptions->hide();
    pnlFieldTop->setFixedHeight(m_optionsEnabled ? FieldTopFolded : FieldTopPlain);

    cmbSchema->setText(schema);
    txtName->setText(objectName);
    QWidget *start = openMode == omSource ? tabSource
                     : openMode == omData ? tabData
                     : openMode == omCross ? tabCross
                     : openMode == omGrant ? tabGrant
                                           : tabDefine;
    pagObject->setCurrentWidget(start);
    fraDataPage->Open(schema, objectName, defTopRecord);
    SetIsNew(objectName.isEmpty());
    // A new view has only the source page.
    if (!pagObject->isTabVisible(pagObject->currentIndex()))
        pagObject->setCurrentWidget(tabSource);
    m_page = pagObject->currentIndex();
    pagObjectChange(); // a failure has told the user; no window opens
    CreateTaskButton();
    ShowWindow();
    if (IsNew())
        txtName->setFocus();
}

TfrmView::~TfrmView() = default;

void TfrmView::setupForm()
{
    ui->setupUi(this);
    tolCmd = ui->tolCmd;
    pnlPersonalColor = ui->pnlPersonalColor;
    pnlName = ui->pnlName;
    cmbSchema = ui->cmbSchema;
    txtName = ui->txtName;
    pagObject = ui->pagObject;
    tabDefine = ui->tabDefine;
    tabSource = ui->tabSource;
    tabData = ui->tabData;
    tabExplan = ui->tabExplan;
    tabGrant = ui->tabGrant;
    tabCross = ui->tabCross;
    pnlFieldTop = ui->pnlFieldTop;
    pnlOptions = ui->pnlOptions;
    txtComment = ui->txtComment;
    btnOptionOpener = ui->btnOptionOpener;
    cmbSecurityBarrier = ui->cmbSecurityBarrier;
    cmbCheckOption = ui->cmbCheckOption;
    grdColumn = ui->grdColumn;
    actCompile = ui->actCompile;
    actRefresh = ui->actRefresh;
    actDelete = ui->actDelete;
    actDataGenerate = ui->actDataGenerate;
    actOutput = ui->actOutput;
    actPrint = ui->actPrint;
    actSave = ui->actSave;
    actExit = ui->actExit;

    const TkxImageList *images = TkxImageList::Main();
    const std::pair<QAction *, int> actionImages[] = {
        {actCompile, kximg::Commit},          {actDelete, kximg::Delete},   {actRefresh, kximg::Rollback},
        {actDataGenerate, kximg::ProgramRun}, {actOutput, kximg::MoveDown}, {actPrint, kximg::Print},
        {actSave, kximg::Save},               {actExit, kximg::Exit}};
    for (const auto &[action, image] : actionImages)
        action->setIcon(images->Icon(image));
    for (QAction *a : {actCompile, actDataGenerate, actOutput, actDelete, actRefresh, actExit})
        tolCmd->addAction(a);
    const QList<QPair<QAction *, const char *>> buttons{
        {actCompile, "btnCompile"}, {actDataGenerate, "btnDataGenerate"}, {actOutput, "btnOutput"},
        {actDelete, "btnDelete"},   {actRefresh, "btnRollback"},          {actExit, "btnExit"}};
    for (const auto &b : buttons)
        if (QWidget *button = tolCmd->widgetForAction(b.first))
            button->setObjectName(QString::fromLatin1(b.second));
    popOutput = new QMenu(this);
    popOutput->addAction(actPrint);
    popOutput->addAction(actSave);
    actOutput->setMenu(popOutput);
    mnuObject = new QMenu(QStringLiteral("VIEW(&O)"), this);
    mnuObject->addAction(actCompile);
    mnuObject->addAction(actDelete);
    mnuObject->addAction(actDataGenerate);
    mnuObject->addSeparator();
    mnuObject->addAction(actPrint);
    mnuObject->addAction(actSave);
    SetWindowMenu(this, mnuObject);

    cmbSchema->setCharCase(AppOption.UseLowerName ? ecNormal : ecLowerCase);
    txtName->setCharCase(AppOption.UseLowerName ? ecNormal : ecLowerCase);
    cmbSchema->setAutoSave(true);
    txtName->setAutoSave(true);
    for (TkxComboBox *box : {cmbSecurityBarrier, cmbCheckOption})
        box->setCharCase(ecLowerCase);

    viewwindow::SetupColumnGrid(grdColumn);

    if (TfrmObject *conn = connection(); conn && ConnectionManager) {
        QPalette palette = pnlPersonalColor->palette();
        palette.setColor(QPalette::Window,
                         ColorToQColor(ColorToRGB(ConnectionManager->GetBackgroundColor(conn->MYSID))));
        pnlPersonalColor->setPalette(palette);
    }

    fraMemo = new TfraMemo(this);
    ui->laySource->addWidget(fraMemo);
    fraDataPage = new TkxRelationDataPage(this, dokView, tabData);
    ui->layData->addWidget(fraDataPage);
    // The condition panel moves onto the explain page while that page shows.
    splExplan = new QSplitter(Qt::Vertical, tabExplan);
    splExplan->setObjectName(QStringLiteral("splExplan"));
    splExplan->setHandleWidth(4);
    splExplan->setChildrenCollapsible(false);
    fraExplan = new TfraExplan(this, splExplan);
    splExplan->addWidget(fraExplan);
    ui->layExplan->addWidget(splExplan);
    fraExplan->SetSectionWidths({400, 341, 80, 80});
    fraGrant = new TfraGrant(this, tabGrant);
    ui->layGrant->addWidget(fraGrant);
    fraCross = new TfraCross(this, tabCross);
    ui->layCross->addWidget(fraCross);
    wireControls();
}

void TfrmView::wireControls()
{
    connect(actCompile, &QAction::triggered, this, ShowingErrors([this] {
        const auto update = qScopeGuard([this] { UpdateActions(); });
        Compile();
    }));
    connect(actRefresh, &QAction::triggered, this, ShowingErrors([this] { Reload(); }));
    connect(actDelete, &QAction::triggered, this, ShowingErrors([this] { actDeleteExecute(); }));
    connect(actPrint, &QAction::triggered, this, ShowingErrors([this] { actPrintExecute(); }));
    connect(actSave, &QAction::triggered, this, ShowingErrors([this] { actSaveExecute(); }));
    connect(actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    connect(actOutput, &QAction::triggered, this, [this] {
        QWidget *button = tolCmd->widgetForAction(actOutput);
        popOutput->popup(button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos());
    });

    const auto edited = [this] { setModifiedByUser(); };
    connect(txtComment, &QLineEdit::textEdited, this, edited);
    for (TkxComboBox *box : {cmbSecurityBarrier, cmbCheckOption})
        connect(box, &QComboBox::editTextChanged, this, edited);
    fraMemo->txtSQL->OnChange = [this](TEditor *) { setModifiedByUser(); };
    connect(btnOptionOpener, &QPushButton::clicked, this, [this] { btnOptionOpenerClick(); });

    grdColumn->OnSelectCell = [this](TkxStringGrid *, int col, int, bool &) { grdColumnSelectCell(col); };
    grdColumn->OnSetEditText = [this](TkxStringGrid *, int, int, const QString &) {
        if (!m_loading && (Modified() || grdColumn->IsChanged()))
            setModifiedByUser();
    };
    grdColumn->OnEditButtonClick = [this](TkxStringGrid *) { RunShowingErrors([this] { grdColumnEditButtonClick(); }); };

    cmbSchema->OnDropDown = [this](TkxComboBox *) {
        RunShowingErrors([this] {
            QStringList schemas;
            connectionWindow().GetSchemaInfo(schemas, false);
            kxframes::RefillKeepingText(cmbSchema, schemas);
        });
    };
    onBoxExit(cmbSchema, [this] { txtNameExit(true); });
    connect(txtName, &QLineEdit::editingFinished, this, ShowingErrors([this] { txtNameExit(false); }));

    fraDataPage->OnReload = [this] { Reload(); };
    fraDataPage->OnRefresh = [this] { pagObjectChange(); };

    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return pagObjectChanging(); }, [this] { pagObjectChange(); },
                                [this] { return m_loading; }});
}

TkxSession &TfrmView::session() const
{
    return *connectionWindow().Session;
}

QString TfrmView::Schema() const
{
    return cmbSchema->currentText();
}

QString TfrmView::ViewName() const
{
    return txtName->text();
}

QString TfrmView::identityText() const
{
    return ObjectIdentityText(connectionWindow(), 4, Schema(), ViewName());
}

QString TfrmView::definedName() const
{
    return ViewName();
}

// ---- state -------------------------------------------------------------------

void TfrmView::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    pnlName->setEnabled(IsNew());
    for (QWidget *page : {tabDefine, tabData, tabExplan, tabGrant, tabCross})
        pagObject->setTabVisible(pagObject->indexOf(page), !IsNew());
    if (IsNew() && SourceMode == smShow)
        txtName->setFocus();
}

void TfrmView::UpdateActions()
{
    QWidget *page = pagObject->currentWidget();
    actCompile->setEnabled(Modified() || page == tabSource);
    actDelete->setEnabled(!IsNew() && page != tabData);
    // Test data generation has no window in this program yet.
    actDataGenerate->setEnabled(false);
    const bool output = !Modified() && !IsNew();
    actOutput->setEnabled(output);
    actPrint->setEnabled(output);
    actSave->setEnabled(output);
}

void TfrmView::btnOptionOpenerClick()
{
    const bool open = pnlFieldTop->maximumHeight() <= 60;
    pnlFieldTop->setFixedHeight(open ? FieldTopOpen : FieldTopFolded);
    pnlOptions->setVisible(open);
    btnOptionOpener->setText(open ? QStringLiteral("▲オプション") : QStringLiteral("▼オプション"));
}

void TfrmView::resizeEvent(QResizeEvent *event)
{
    TkxDefinitionForm::resizeEvent(event);
    viewwindow::FitCommentColumn(grdColumn);
}

// ---- loading -----------------------------------------------------------------

void TfrmView::LoadDefinition()
{
    kxframes::TWaitCursorScope wait;
    m_loading = true;
    const auto done = qScopeGuard([this] {
        m_loading = false;
        SetModified(false);
        UpdateActions();
    });
    if (!IsNew()) {
        const std::optional<TViewRecord> view =
            viewdef::ReadView(session().dbsMain, Schema(), ViewName(), QStringLiteral("v"));
        if (!view)
            kxframes::DefinitionNotLoaded(this);
        m_view = *view;
        m_columns = viewdef::ReadColumns(session().dbsMain, m_view.Oid);
        fillColumnGrid();
        fraDataPage->RebuildWhereGrid(viewwindow::WhereColumns(m_columns));
        txtComment->setText(m_view.Comment);
        showOptions(viewdef::ParseOptions(m_view.Options));
    }
    txtComment->Save();
    grdColumn->Save();
    cmbSecurityBarrier->Save();
    cmbCheckOption->Save();

    QWidget *page = pagObject->currentWidget();
    if (page == tabSource && !IsNew()) {
        QStringList lines;
        GetSource(lines);
        TkxMemo *memo = fraMemo->txtSQL;
        memo->SetLines(lines);
        memo->EditorUndoObj()->Clear();
        memo->SetRowCol(0, 0);
    } else if (page == tabGrant) {
        fraGrant->ShowData(Schema(), ViewName());
    } else if (page == tabCross) {
        fraCross->ShowData(Schema(), ViewName());
    }
}

void TfrmView::fillColumnGrid()
{
    viewwindow::FillColumnGrid(grdColumn, m_columns);
}

void TfrmView::showOptions(const TViewOptions &options)
{
    if (!m_optionsEnabled)
        return;
    cmbSecurityBarrier->setText(options.SecurityBarrier);
    cmbCheckOption->setText(options.CheckOption);
}

// ---- pages -------------------------------------------------------------------

bool TfrmView::pagObjectChanging()
{
    return AskCompileBeforePageChange();
}

void TfrmView::placeConditionPanel(QWidget *page)
{
    QSplitter *target = page == tabExplan ? splExplan : fraDataPage->splWhere;
    if (target->indexOf(fraDataPage->pnlWhere) < 0)
        target->insertWidget(0, fraDataPage->pnlWhere);
    fraDataPage->pnlWhere->show();
}

void TfrmView::pagObjectChange()
{
    QWidget *page = pagObject->currentWidget();
    if (page == tabData)
        fraDataPage->CloseConditionEditor();
    LoadDefinition();
    if (page == tabSource) {
        fraMemo->ShowData();
    } else if (page == tabData) {
        SetModified(false);
        placeConditionPanel(tabData);
        fraDataPage->SetObject(Schema(), ViewName());
        fraDataPage->RefreshData();
    } else if (page == tabExplan) {
        SetModified(false);
        placeConditionPanel(tabExplan);
        fraDataPage->SetObject(Schema(), ViewName());
        fraExplan->SetSQL(fraDataPage->GetDataSQL());
        if (!fraExplan->SQL().isEmpty())
            fraExplan->ShowData();
    }
    UpdateActions();
}

void TfrmView::Reload()
{
    if (!Modified()
        || AppMessageBox(QStringLiteral("全ての変更を取り消しますか？"), MB_YESNO | MB_ICONQUESTION) == IDYES)
        pagObjectChange();
}

// ---- definition page controls ------------------------------------------------

void TfrmView::grdColumnSelectCell(int col)
{
    viewwindow::SelectColumnCell(grdColumn, col);
}

void TfrmView::grdColumnEditButtonClick()
{
    // The written-back text is an edit like a typed one: unmarked, the window
    // would neither compile it nor ask before dropping it.
    if (viewwindow::EditCommentCell(grdColumn))
        setModifiedByUser();
}

void TfrmView::txtNameExit(bool schemaBox)
{
    if (!IsNew())
        return;
    TkxMemo *memo = fraMemo->txtSQL;
    QStringList lines = memo->Lines()->ToStringList();
    const bool lower = AppOption.UseLowerName;
    if (lines.join(QString()).trimmed().isEmpty()) {
        memo->SetLines(viewdef::NewViewTemplate(Schema(), ViewName(), lower));
        return;
    }
    const QString saved = schemaBox ? cmbSchema->SaveValue() : txtName->SaveValue();
    const QString now = schemaBox ? Schema() : ViewName();
    if (saved == now)
        return;
    const QStringList patched = viewdef::PatchedName(lines, schemaBox, saved, now, lower);
    if (patched != lines)
        memo->SetLines(patched);
    if (schemaBox)
        cmbSchema->setSaveValue(now);
    else
        txtName->setSaveValue(now);
}

// ---- statements --------------------------------------------------------------

TViewScriptState TfrmView::scriptState() const
{
    TViewScriptState s = viewdef::LoadedState(m_view, m_columns);
    s.Columns = viewwindow::ColumnsWithComments(grdColumn, s.Columns);
    s.Prefix = GetSchemaPrefixEx(Schema(), connectionWindow().DefaultSchema());
    s.Name = ViewName();
    s.UseLowerName = AppOption.UseLowerName;
    s.ColumnList = SourceMode == smText ? ScriptOption.ViewCol : AppOption.ShowColumnSource;
    s.OptionsEnabled = m_optionsEnabled;
    s.SecurityBarrier = cmbSecurityBarrier->currentText();
    s.CheckOption = cmbCheckOption->currentText();
    s.SecurityBarrierChanged = cmbSecurityBarrier->IsChanged();
    s.CheckOptionChanged = cmbCheckOption->IsChanged();
    s.Comment = txtComment->text();
    s.CommentChanged = txtComment->IsChanged();
    return s;
}

void TfrmView::GetSource(QStringList &s)
{
    kxframes::TWaitCursorScope wait;
    if (SourceMode == smText || pagObject->currentWidget() == tabSource)
        s << viewdef::FullScript(scriptState());
    else
        s << viewdef::ChangeScript(scriptState());
}

QStringList TfrmView::fullScriptLines()
{
    const TSourceMode saved = SourceMode;
    SourceMode = smText;
    const auto restore = qScopeGuard([this, saved] { SourceMode = saved; });
    QStringList lines;
    GetSource(lines);
    return lines;
}

QStringList TfrmView::triggerStatements()
{
    TfrmObject &owner = connectionWindow();
    const int version = session().DBVer;
    const TViewScriptState s = scriptState();
    const QString target = s.Prefix + QuoteRawName(s.Name, s.UseLowerName);
    QStringList statements;
    for (const TViewTrigger &trigger : viewdef::ReadTriggers(session().dbsMain, Schema(), ViewName())) {
        TkxScriptRequest request;
        request.ObjectType = otTrigger;
        request.Schema = Schema();
        request.ObjectName = trigger.Name;
        request.TableName = ViewName();
        request.OrReplace = version >= 140000;
        QStringList lines;
        try {
            lines = BuildObjectScript(owner, request);
        } catch (const EAbort &) {
        }
        // A compile without the trigger would drop it with a source-page DROP.
        if (lines.join(QString()).trimmed().isEmpty())
            throw Exception(QStringLiteral("トリガー %1 のスクリプトを作成できません。定義情報を読み込めませんでした。")
                                .arg(trigger.Name));
        statements << viewdef::TriggerStatements(version, target, trigger, lines);
    }
    return statements;
}

void TfrmView::Compile()
{
    ExitActiveControl();
    const auto refuse = [](const QString &text, QWidget *control) {
        AppMessageBox(text, MB_OK | MB_ICONWARNING);
        if (control->isVisible())
            control->setFocus();
        Abort();
    };
    if (ViewName().trimmed().isEmpty())
        refuse(QStringLiteral("名前を入力して下さい。"), txtName);
    if (Schema().trimmed().isEmpty())
        refuse(QStringLiteral("スキーマ名を入力して下さい。"), cmbSchema);

    const bool existing = !IsNew();
    const QStringList triggers = existing ? triggerStatements() : QStringList();
    QStringList sql;
    QWidget *page = pagObject->currentWidget();
    if (page == tabDefine)
        GetSource(sql);
    else if (page == tabGrant)
        fraGrant->GetSource(sql);
    else if (page == tabSource)
        sql = fraMemo->txtSQL->Lines()->ToStringList();

    if (sql.join(QLatin1Char('\n')).trimmed().isEmpty()) {
        AppMessageBox(QStringLiteral("変更箇所が見つかりませんでした。"), MB_OK | MB_ICONWARNING);
        SetIsNew(false);
        fraDataPage->ShowFields().clear();
        pagObjectChange();
        return;
    }
    sql << triggers;

    TkxCompileTarget target;
    target.Schema = Schema();
    target.Name = ViewName();
    target.ObjectType = otView;
    target.Existing = existing;
    RunCompileStatements(*this, sql, target, [this] {
        SetIsNew(false);
        SetModified(false);
        fraDataPage->ShowFields().clear();
        RefreshObjectLists();
        pagObjectChange();
    });
}

// ---- commands ----------------------------------------------------------------

void TfrmView::actDeleteExecute()
{
    if (IsNew())
        return;
    if (AppMessageBox(QStringLiteral("オブジェクトを削除しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    {
        kxframes::TWaitCursorScope cursor;
        connectionWindow().ExecuteSQL(QStringLiteral("DROP VIEW ") + QuoteRawName(Schema()) + QLatin1Char('.')
                                      + QuoteRawName(ViewName()));
    }
    AppMessageBox(QStringLiteral("オブジェクトが削除されました。"), MB_OK | MB_ICONINFORMATION);
    SetModified(false);
    RefreshObjectLists();
    FrameWidget()->close();
}

void TfrmView::actPrintExecute()
{
    if (Modified() || IsNew())
        return;
    kxframes::PrintObjectScript(Schema() + QLatin1Char('.') + ViewName(), [this] { return fullScriptLines(); });
}

void TfrmView::actSaveExecute()
{
    if (Modified() || IsNew())
        return;
    kxframes::SaveObjectScript(Schema() + QLatin1Char('.') + ViewName(), [this] { return fullScriptLines(); });
}

// ---- registration ------------------------------------------------------------

void RegisterViewWindow()
{
    RegisterObjectWindow(TObjectWindowKind::View, [](TfrmObject *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmView(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode), args.DefTopRecord);
    });
    RegisterScriptBuilder(otView, ViewScript);
}
