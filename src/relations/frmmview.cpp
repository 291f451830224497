#include "relations/frmmview.h"
#include "ui_frmmview.h"

#include "browser/frmobject.h"
#include "browser/kxconnectionmanager.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "controls/frmddlpreview.h"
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
#include "frames/frastorage.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"
#include "relations/frmview.h"
#include "relations/relationdatapage.h"
#include "relations/tabledefinition.h"
#include "relations/viewscript.h"

#include <QMenu>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolBar>

TfrmMView::TfrmMView(TfrmObject *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
                     int defTopRecord)
    : TkxDefinitionForm(owner, QStringLiteral("MATERIALIZED VIEW")), ui(std::make_unique<Ui::TfrmMView>())
{
    const QString title = QStringLiteral("MATERIALIZED VIEW - ") + ObjectIdentityText(*owner, 4, schema, objectName);
    if (!objectName.isEmpty() && FindWindow<TfrmMView>(title, true))
        Abort();
    m_loading = true;
    setupForm();
    SetObjType(otMaterializedView);
    SetWindowSizeKind(QStringLiteral("MATERIALIZED VIEW"));
    setProperty("HelpContext", 11400);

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
    if (!pagObject->isTabVisible(pagObject->currentIndex()))
        pagObject->setCurrentWidget(tabSource);
    m_page = pagObject->currentIndex();
    pagObjectChange(); // a failure has told the user; no window opens
    CreateTaskButton();
    ShowWindow();
    if (IsNew())
        txtName->setFocus();
}

TfrmMView::~TfrmMView() = default;

void TfrmMView::setupForm()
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
    tabStorage = ui->tabStorage;
    tabGrant = ui->tabGrant;
    tabCross = ui->tabCross;
    txtComment = ui->txtComment;
    grdColumn = ui->grdColumn;
    actCompile = ui->actCompile;
    actOutput = ui->actOutput;
    actPrint = ui->actPrint;
    actSave = ui->actSave;
    actDelete = ui->actDelete;
    actRefresh = ui->actRefresh;
    actSendCommand = ui->actSendCommand;
    actExit = ui->actExit;

    const TkxImageList *images = TkxImageList::Main();
    const std::pair<QAction *, int> actionImages[] = {
        {actCompile, kximg::Commit}, {actDelete, kximg::Delete}, {actRefresh, kximg::Rollback},
        {actOutput, kximg::MoveDown}, {actPrint, kximg::Print},  {actSave, kximg::Save},
        {actSendCommand, kximg::Refresh}, {actExit, kximg::Exit}};
    for (const auto &[action, image] : actionImages)
        action->setIcon(images->Icon(image));
    for (QAction *a : {actCompile, actOutput, actDelete, actRefresh, actSendCommand, actExit})
        tolCmd->addAction(a);
    const QList<QPair<QAction *, const char *>> buttons{
        {actCompile, "btnCompile"},  {actOutput, "btnOutput"},          {actDelete, "btnDelete"},
        {actRefresh, "btnRollback"}, {actSendCommand, "btnSendCommand"}, {actExit, "btnExit"}};
    for (const auto &b : buttons)
        if (QWidget *button = tolCmd->widgetForAction(b.first))
            button->setObjectName(QString::fromLatin1(b.second));
    popOutput = new QMenu(this);
    popOutput->addAction(actPrint);
    popOutput->addAction(actSave);
    actOutput->setMenu(popOutput);
    mnuObject = new QMenu(QStringLiteral("MATERIALIZED VIEW(&O)"), this);
    mnuObject->addAction(actCompile);
    mnuObject->addAction(actDelete);
    SetWindowMenu(this, mnuObject);

    cmbSchema->setCharCase(AppOption.UseLowerName ? ecNormal : ecLowerCase);
    txtName->setCharCase(AppOption.UseLowerName ? ecNormal : ecLowerCase);
    cmbSchema->setAutoSave(true);
    txtName->setAutoSave(true);
    viewwindow::SetupColumnGrid(grdColumn);

    if (TfrmObject *conn = connection(); conn && ConnectionManager) {
        QPalette palette = pnlPersonalColor->palette();
        palette.setColor(QPalette::Window,
                         ColorToQColor(ColorToRGB(ConnectionManager->GetBackgroundColor(conn->MYSID))));
        pnlPersonalColor->setPalette(palette);
    }

    fraMemo = new TfraMemo(this);
    ui->laySource->addWidget(fraMemo);
    fraDataPage = new TkxRelationDataPage(this, dokMView, tabData);
    ui->layData->addWidget(fraDataPage);
    fraStorage = new TfraStorage(this, tabStorage);
    ui->layStorage->addWidget(fraStorage);
    fraGrant = new TfraGrant(this, tabGrant);
    ui->layGrant->addWidget(fraGrant);
    fraCross = new TfraCross(this, tabCross);
    ui->layCross->addWidget(fraCross);
    wireControls();
}

void TfrmMView::wireControls()
{
    connect(actCompile, &QAction::triggered, this, ShowingErrors([this] {
        const auto update = qScopeGuard([this] { UpdateActions(); });
        Compile();
    }));
    connect(actRefresh, &QAction::triggered, this, ShowingErrors([this] { Reload(); }));
    connect(actDelete, &QAction::triggered, this, ShowingErrors([this] { actDeleteExecute(); }));
    connect(actSendCommand, &QAction::triggered, this, ShowingErrors([this] { actSendCommandExecute(); }));
    connect(actPrint, &QAction::triggered, this, ShowingErrors([this] { actPrintExecute(); }));
    connect(actSave, &QAction::triggered, this, ShowingErrors([this] { actSaveExecute(); }));
    connect(actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    connect(actOutput, &QAction::triggered, this, [this] {
        QWidget *button = tolCmd->widgetForAction(actOutput);
        popOutput->popup(button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos());
    });

    connect(txtComment, &QLineEdit::textEdited, this, [this] { setModifiedByUser(); });
    fraMemo->txtSQL->OnChange = [this](TEditor *) { setModifiedByUser(); };
    grdColumn->OnSelectCell = [this](TkxStringGrid *, int col, int, bool &) {
        viewwindow::SelectColumnCell(grdColumn, col);
    };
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
                               {[this] { return AskCompileBeforePageChange(); }, [this] { pagObjectChange(); },
                                [this] { return m_loading; }});
}

TkxSession &TfrmMView::session() const
{
    return *connectionWindow().Session;
}

QString TfrmMView::Schema() const
{
    return cmbSchema->currentText();
}

QString TfrmMView::ViewName() const
{
    return txtName->text();
}

QString TfrmMView::identityText() const
{
    return ObjectIdentityText(connectionWindow(), 4, Schema(), ViewName());
}

QString TfrmMView::definedName() const
{
    return ViewName();
}

void TfrmMView::resizeEvent(QResizeEvent *event)
{
    TkxDefinitionForm::resizeEvent(event);
    viewwindow::FitCommentColumn(grdColumn);
}

// ---- state -------------------------------------------------------------------

void TfrmMView::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    pnlName->setEnabled(IsNew());
    for (QWidget *page : {tabDefine, tabData, tabStorage, tabGrant, tabCross})
        pagObject->setTabVisible(pagObject->indexOf(page), !IsNew());
    if (IsNew() && SourceMode == smShow)
        txtName->setFocus();
}

void TfrmMView::UpdateActions()
{
    QWidget *page = pagObject->currentWidget();
    actCompile->setEnabled(Modified() || page == tabSource);
    actDelete->setEnabled(!IsNew() && page != tabData);
    actSendCommand->setEnabled(!IsNew());
    const bool output = !Modified() && !IsNew();
    actOutput->setEnabled(output);
    actPrint->setEnabled(output);
    actSave->setEnabled(output);
}

// ---- loading -----------------------------------------------------------------

void TfrmMView::LoadDefinition()
{
    kxframes::TWaitCursorScope wait;
    m_loading = true;
    const auto done = qScopeGuard([this] {
        m_loading = false;
        SetModified(false);
        UpdateActions();
    });
    fraStorage->Init(Schema(), ViewName());
    if (!IsNew()) {
        TkxConnection *connection = session().dbsMain;
        const std::optional<TViewRecord> view = viewdef::ReadView(connection, Schema(), ViewName(), QStringLiteral("m"));
        if (!view)
            kxframes::DefinitionNotLoaded(this);
        m_view = *view;
        m_columns = viewdef::ReadColumns(connection, m_view.Oid);
        viewwindow::FillColumnGrid(grdColumn, m_columns);
        fraDataPage->RebuildWhereGrid(viewwindow::WhereColumns(m_columns));
        txtComment->setText(m_view.Comment);
        const QString tablespace =
            m_view.Tablespace.isEmpty() ? tabledef::ReadDefaultTablespace(connection) : m_view.Tablespace;
        fraStorage->cmbTBS->setText(tablespace);
        if (m_view.HasToast != fraStorage->HasToastTarget())
            fraStorage->SetToastTarget(m_view.HasToast);
        fraStorage->ShowDefine();
    }
    txtComment->Save();
    fraStorage->Save();
    grdColumn->Save();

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

void TfrmMView::pagObjectChange()
{
    QWidget *page = pagObject->currentWidget();
    if (page == tabData)
        fraDataPage->CloseConditionEditor();
    LoadDefinition();
    if (page == tabSource) {
        fraMemo->ShowData();
    } else if (page == tabData) {
        SetModified(false);
        fraDataPage->SetObject(Schema(), ViewName());
        fraDataPage->RefreshData();
    }
    UpdateActions();
}

void TfrmMView::Reload()
{
    if (!Modified()
        || AppMessageBox(QStringLiteral("全ての変更を取り消しますか？"), MB_YESNO | MB_ICONQUESTION) == IDYES)
        pagObjectChange();
}

void TfrmMView::grdColumnEditButtonClick()
{
    // The written-back text is an edit like a typed one.
    if (viewwindow::EditCommentCell(grdColumn))
        setModifiedByUser();
}

void TfrmMView::txtNameExit(bool schemaBox)
{
    if (!IsNew())
        return;
    TkxMemo *memo = fraMemo->txtSQL;
    const QStringList lines = memo->Lines()->ToStringList();
    const bool lower = AppOption.UseLowerName;
    if (lines.join(QString()).trimmed().isEmpty()) {
        memo->SetLines(viewdef::NewViewTemplate(Schema(), ViewName(), lower, true));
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

QString TfrmMView::target() const
{
    return GetSchemaPrefixEx(Schema(), connectionWindow().DefaultSchema())
           + QuoteRawName(ViewName(), AppOption.UseLowerName);
}

TViewScriptState TfrmMView::scriptState() const
{
    TViewScriptState s = viewdef::LoadedState(m_view, m_columns);
    s.Columns = viewwindow::ColumnsWithComments(grdColumn, s.Columns);
    s.Prefix = GetSchemaPrefixEx(Schema(), connectionWindow().DefaultSchema());
    s.Name = ViewName();
    s.UseLowerName = AppOption.UseLowerName;
    s.ColumnList = SourceMode == smText ? ScriptOption.ViewCol : AppOption.ShowColumnSource;
    s.Comment = txtComment->text();
    s.CommentChanged = txtComment->IsChanged();
    s.Tablespace = fraStorage->cmbTBS->currentText();
    s.TablespaceChanged = fraStorage->cmbTBS->IsChanged() && !s.Tablespace.trimmed().isEmpty();
    return s;
}

void TfrmMView::GetSource(QStringList &s)
{
    kxframes::TWaitCursorScope wait;
    TViewScriptState state = scriptState();
    if (SourceMode == smText || pagObject->currentWidget() == tabSource) {
        // Every stored option, as the script output writes them: the storage
        // frame's clauses hold the autovacuum ones only, so a recompile from
        // them would drop the rest (fillfactor).
        if (SourceMode == smText ? ScriptOption.Storage : AppOption.ShowStorageSource)
            state.StorageClauses = viewdef::StorageClauses(m_view.Options, fraStorage->cmbTBS->currentText(),
                                                           AppOption.UseLowerName);
        s << viewdef::FullScript(state);
    } else {
        if (fraStorage->IsChanged(ptNormal))
            fraStorage->GetSourceAlterV(state.StorageStatements);
        s << viewdef::ChangeScript(state);
    }
}

QString TfrmMView::GetDropSQL() const
{
    return QStringLiteral("DROP MATERIALIZED VIEW ") + target();
}

QStringList TfrmMView::fullScriptLines()
{
    const TSourceMode saved = SourceMode;
    SourceMode = smText;
    const auto restore = qScopeGuard([this, saved] { SourceMode = saved; });
    QStringList lines;
    GetSource(lines);
    return lines;
}

bool TfrmMView::runStatements(const QStringList &statements)
{
    TfrmObject &owner = connectionWindow();
    try {
        TkxTransaction transaction(*session().dbsMain);
        owner.ExecuteSQL(statements, false);
        transaction.Commit();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        ShowApplicationException(e);
        return false;
    }
    return true;
}

void TfrmMView::Compile()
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

    QWidget *page = pagObject->currentWidget();
    const bool sourcePage = page == tabSource;
    QStringList sql;
    if (page == tabDefine || page == tabStorage) {
        fraStorage->Check();
        GetSource(sql);
    } else if (page == tabGrant) {
        fraGrant->GetSource(sql);
    } else if (sourcePage) {
        sql = fraMemo->txtSQL->Lines()->ToStringList();
    }
    if (sql.join(QLatin1Char('\n')).trimmed().isEmpty()) {
        AppMessageBox(QStringLiteral("変更箇所が見つかりませんでした。"), MB_OK | MB_ICONWARNING);
        SetIsNew(false);
        pagObjectChange();
        return;
    }
    const bool existing = !IsNew();
    if ((existing || !sourcePage) && !TfrmDDLPreview::ShowWindow(sql, Schema(), ViewName()))
        return;
    TfrmObject &owner = connectionWindow();
    if (existing)
        SaveBeforeSource(owner, Schema(), ViewName(), otMaterializedView, -1, QString());

    QStringList run = sql;
    if (existing && sourcePage) {
        // The DROP takes the indexes, privileges and owner, which the text
        // does not hold: they are read now, from the view as it is (another
        // session may have re-created it since the load), and come back
        // before the commit.
        const std::optional<TViewRecord> now =
            viewdef::ReadView(session().dbsMain, Schema(), ViewName(), QStringLiteral("m"));
        if (!now)
            kxframes::DefinitionNotLoaded(this);
        run = QStringList{GetDropSQL(), QStringLiteral(";")} + sql + QStringList{QStringLiteral(";")}
              + viewdef::KeptThroughRecreate(session().dbsMain, now->Oid, Schema(), target(), AppOption.UseLowerName);
        run = run.join(QLatin1Char('\n')).split(QLatin1Char('\n'));
    }
    if (!runStatements(run))
        return;
    AppMessageBox(QStringLiteral("コンパイルは正常に終了しました。"), MB_OK | MB_ICONINFORMATION);
    SaveAfterSource(owner, Schema(), ViewName(), otMaterializedView, -1, QString());
    SetIsNew(false);
    RefreshObjectLists();
    pagObjectChange();
    emit Compiled();
}

// ---- commands ----------------------------------------------------------------

void TfrmMView::actSendCommandExecute()
{
    if (IsNew())
        return;
    bool noData = false;
    if (AppMessageBoxCheck(QStringLiteral("REFRESHコマンドを送信しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                           {{QStringLiteral("WITH NO DATA オプション"), &noData}})
        != IDYES)
        return;
    {
        kxframes::TWaitCursorScope cursor;
        connectionWindow().ExecuteSQL(QStringLiteral("REFRESH MATERIALIZED VIEW ") + target()
                                      + (noData ? QStringLiteral(" WITH NO DATA") : QString()));
    }
    AppMessageBox(QStringLiteral("REFRESHコマンドを送信しました。"), MB_OK | MB_ICONINFORMATION);
    if (pagObject->currentWidget() == tabData)
        pagObjectChange();
}

void TfrmMView::actDeleteExecute()
{
    if (!actDelete->isEnabled())
        return;
    bool cascade = false;
    if (AppMessageBoxCheck(QStringLiteral("オブジェクトを削除しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                           {{QStringLiteral("CASCADE オプション"), &cascade}})
        != IDYES)
        return;
    {
        kxframes::TWaitCursorScope cursor;
        connectionWindow().ExecuteSQL(GetDropSQL() + (cascade ? QStringLiteral(" CASCADE") : QString()));
    }
    AppMessageBox(QStringLiteral("オブジェクトが削除されました。"), MB_OK | MB_ICONINFORMATION);
    SetModified(false);
    RefreshObjectLists();
    FrameWidget()->close();
}

void TfrmMView::actPrintExecute()
{
    if (Modified() || IsNew())
        return;
    kxframes::PrintObjectScript(Schema() + QLatin1Char('.') + ViewName(), [this] { return fullScriptLines(); });
}

void TfrmMView::actSaveExecute()
{
    if (Modified() || IsNew())
        return;
    kxframes::SaveObjectScript(Schema() + QLatin1Char('.') + ViewName(), [this] { return fullScriptLines(); });
}

// ---- registration ------------------------------------------------------------

void RegisterMViewWindow()
{
    RegisterObjectWindow(TObjectWindowKind::MView, [](TfrmObject *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmMView(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode), args.DefTopRecord);
    });
    RegisterScriptBuilder(otMaterializedView, MaterializedViewScript);
}
