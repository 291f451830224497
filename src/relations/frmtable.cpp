/*
 * Shows one table in a window with pages for its columns and constraints, storage, source, rows,
 * privileges, policies, partitions and cross references. Opening, page changes and reloads meet in
 * LoadDefinition, which reads the definition in the background; showDefinition then fills the
 * controls and showActivePage finishes the page in front. FTable, FColumns, FTree, FPrimary and
 * FPolicies keep what was last read, and later steps rely on them, such as the row read that needs
 * the primary key. The constraint tree and the policy list can also be read again alone through
 * reloadPart. While m_loading is set, changes made by the code do not count as edits.
 */
#include "relations/frmtable.h"
#include "ui_frmtable.h"

#include "browser/kxforms.h"
#include "browser/toolwindowopener.h"
#include "browser/kxconnectionmanager.h"
#include "browser/kxmainwindow.h"
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "controls/kxstredit.h"
#include "controls/kxstringgrid.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/settingskeys.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/recparam.h"
#include "frames/fracross.h"
#include "frames/fragrant.h"
#include "frames/framemo.h"
#include "frames/frapartition.h"
#include "frames/framesupport.h"
#include "frames/frastorage.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"
#include "relations/relationdatapage.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QResizeEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// The position of a column is its meaning: the widths, edit styles, fillColumnGrid, LoadDataPage
// and FormResize all use these indexes, from 0 for the key mark to 6 for the comment. Moving or
// adding a column means changing all of them together.
const QStringList columnHeader = {QStringLiteral("主キー"), QStringLiteral("項目名"), QStringLiteral("型"),
                                  QStringLiteral("長さ"),   QStringLiteral("必須"),   QStringLiteral("省略時値"),
                                  QStringLiteral("コメント")};
const int columnWidths[] = {50, 180, 130, 50, 40, 125, 100};

} // namespace

// The title doubles as the window's identity, because the constructor looks for an open window by
// it. ChangedIsNew must therefore build the title of a stored table here too.
QString TfrmTable::CaptionFor(IKxConnectionWindow *owner, const QString &schema, const QString &objectName)
{
    const TkxConnectionParams &p = owner->Session().Connection()->Params();
    const TRecParam rec =
        MakeRecParam(p.Values(QStringLiteral("Server")), p.Values(QStringLiteral("Database")), schema,
                     p.Values(QStringLiteral("Port")), p.Values(QStringLiteral("User_Name")),
                     p.Values(QStringLiteral("Password")), objectName, QString(), QString());
    return QStringLiteral("TABLE - ") + FormatRecParam(rec, 4, false);
}

// The page is chosen and the first load started before wirePageGuard, so the page changes made
// while opening do not start loads of their own. The data page's callbacks and the names must be
// in place before that load, which uses both.
TfrmTable::TfrmTable(IKxConnectionWindow *owner, const QString &schema, const QString &objectName, TOpenMode openMode,
                     int defTopRecord)
    : TkxForm(ConnectionWidget(owner)), ui(std::make_unique<Ui::TfrmTable>()), m_defineLoad(this)
{
    ui->setupUi(this);
    setupControls();
    const QString caption = CaptionFor(owner, schema, objectName);
    setWindowTitle(caption);
    // Checked before the task button is made, so a second window of the same table goes away
    // without leaving one behind.
    if (FindWindow<TfrmTable>(caption, true))
        Abort();

    CreateTaskButton();
    SetObjType(otTable);

    ui->cmbSchema->setEditText(schema);
    ui->txtName->setText(objectName);

    if (QWidget *start = openMode == omSource ? ui->tabSource
                         : openMode == omData ? ui->tabData
                         : openMode == omCross ? ui->tabCross
                         : openMode == omGrant ? ui->tabGrant
                                               : ui->tabDefine)
        ui->pagObject->setCurrentWidget(start);

    // The two callbacks differ: OnReload asks before it throws away changes and refreshes the
    // connection's metadata, while OnRefresh reads again without either.
    fraDataPage->OnReload = [this] { Reload(); };
    fraDataPage->OnRefresh = [this] { pagObjectChange(); };
    m_defineLoad.OnRunningChanged = [this] { actCompileUpdate(); };
    // An edit in any page (the privileges and storage frames mark the
    // window themselves) enables Compile at once.
    connect(this, &TkxForm::ModifiedChanged, this, [this] { actCompileUpdate(); });
    fraDataPage->Open(schema, objectName, defTopRecord);

    AppOption.flgCallFromTbl = false;
    SetIsNew(objectName.isEmpty());
    // A new table has only the definition and storage pages.
    if (!ui->pagObject->isTabVisible(ui->pagObject->currentIndex()))
        ui->pagObject->setCurrentWidget(ui->tabDefine);

    pagObjectChange();
    FormResize();
    PKCol.clear();

    wirePageGuard();
    SetReportList();
    ShowWindow();
}

// The unique_ptr needs the complete Ui::TfrmTable to delete it, and ui_frmtable.h is included
// here, not in the header.
TfrmTable::~TfrmTable() = default;

// Builds what the form file leaves open: icons, menus, grids, and the frames of the further pages.
// It has to run before the rest of the constructor, which already uses the storage, source and
// data frames.
void TfrmTable::setupControls()
{

    const TkxImageList *images = TkxImageList::Main();
    const std::pair<QAction *, int> actionImages[] = {
        {ui->actCompile, kximg::Commit},       {ui->actDelete, kximg::Delete},  {ui->actRefresh, kximg::Rollback},
        {ui->actDataGenerate, kximg::ProgramRun}, {ui->actOutput, kximg::MoveDown}, {ui->actPrint, kximg::Print},
        {ui->actSave, kximg::Save},            {ui->actExit, kximg::Exit},      {ui->actColUp, kximg::MoveUp},
        {ui->actColDown, kximg::MoveDown}};
    for (const auto &[action, image] : actionImages)
        action->setIcon(images->Icon(image));
    ui->btnColInsert->setIcon(images->Icon(kximg::RowAdd));
    ui->btnColDelete->setIcon(images->Icon(kximg::RowDelete));
    ui->btnColUp->setDefaultAction(ui->actColUp);
    ui->btnColDown->setDefaultAction(ui->actColDown);

    QToolBar *tolCmd = ui->tolCmd;
    tolCmd->addAction(ui->actCompile);
    tolCmd->addAction(ui->actDataGenerate);
    tolCmd->addAction(ui->actOutput);
    tolCmd->addAction(ui->actDelete);
    tolCmd->addAction(ui->actRefresh);
    tolCmd->addAction(ui->actExit);
    popOutput = new QMenu(this);
    popOutput->addAction(ui->actPrint);
    popOutput->addAction(ui->actSave);
    ui->actOutput->setMenu(popOutput);
    mnuObject = new QMenu(QStringLiteral("TABLE(&O)"), this);
    mnuObject->addAction(ui->actCompile);
    mnuObject->addAction(ui->actDelete);
    mnuObject->addAction(ui->actDataGenerate);
    mnuObject->addSeparator();
    mnuObject->addAction(ui->actPrint);
    SetWindowMenu(this, mnuObject);
    // Drop, test data, output and the column commands come with the window's
    // other commands.
    for (QAction *a : {ui->actDelete, ui->actDataGenerate, ui->actOutput, ui->actPrint, ui->actSave, ui->actColUp, ui->actColDown})
        a->setEnabled(false);
    ui->actCompile->setEnabled(false);
    connect(ui->actCompile, &QAction::triggered, this, ShowingErrors([this] {
        // A message of the compile may delete the window under it.
        const auto update = qScopeGuard([window = QPointer<TfrmTable>(this)] {
            if (window)
                window->actCompileUpdate();
        });
        Compile();
    }));
    ui->btnColInsert->setEnabled(false);
    ui->btnColDelete->setEnabled(false);
    connect(ui->actRefresh, &QAction::triggered, this, [this] { RunShowingErrors([this] { Reload(); }); });
    connect(ui->actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    connect(ui->actDataGenerate, &QAction::triggered, this, [this] {
        RunShowingErrors([this] {
            TToolWindowArgs args;
            args.Schema = Schema();
            args.ObjectName = TableName();
            OpenToolWindow(ConnectionWindow(), TToolWindow::DataGenerate, args);
        });
    });
    // An edit of the grid, the comment or the source marks the window changed.
    const auto edited = [this] {
        // Filling the controls from a read can reach the same handlers; without this test a
        // freshly loaded table would count as changed.
        if (m_loading)
            return;
        SetModified(true);
        actCompileUpdate();
    };
    ui->grdColumn->OnSetEditText = [edited](TkxStringGrid *, int, int, const QString &) { edited(); };
    connect(ui->txtComment, &QLineEdit::textEdited, this, edited);

    ui->cmbSchema->setCharCase(ecLowerCase);
    ui->txtName->setCharCase(ecLowerCase);
    // Lower case is the rule for both names; with UseLowerName set they stay as typed, so a
    // mixed-case name can be entered.
    if (AppOption.UseLowerName) {
        ui->cmbSchema->setCharCase(ecNormal);
        ui->txtName->setCharCase(ecNormal);
    }

    // Column grid.
    ui->grdColumn->setFixedCols(0);
    ui->grdColumn->setFixedRows(1);
    ui->grdColumn->setColCount(int(columnHeader.size()));
    ui->grdColumn->setRowCount(2);
    ui->grdColumn->setHeader(columnHeader);
    ui->grdColumn->setGridMode(geAccess);
    ui->grdColumn->setOptions(goEditing | goTabs | goColSizing);
    for (int i = 0; i < int(columnHeader.size()); ++i)
        ui->grdColumn->setColumnWidth(i, columnWidths[i]);
    // The styles go by column index: check boxes for the key and required marks, a pick list for
    // the type, and a button for the default and the comment. The check boxes hold "1" or an empty
    // string, as fillColumnGrid writes them.
    ui->grdColumn->setEditStyles(0, geCheckBox);
    ui->grdColumn->setEditStyles(2, gePickList);
    ui->grdColumn->setEditStyles(4, geCheckBox);
    ui->grdColumn->setEditStyles(5, geEllipsis);
    ui->grdColumn->setEditStyles(6, geEllipsis);
    ui->grdColumn->verticalHeader()->setDefaultSectionSize(18);
    ui->grdColumn->FocusCell(1, 1);

    // Constraint tree.
    ui->lstConst->setSections({{QStringLiteral("名前"), 180}, {QStringLiteral("タイプ"), 120},
                           {QStringLiteral("パラメータ"), 300}});
    ui->lstConst->HeaderControl()->setStretchLastSection(true);
    ui->lstConst->setImages(images);
    ui->lstConst->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A change in height is shared 2 to 1 between columns and constraints, in line with the third
    // that LoadWindowSize gives the constraints by default.
    ui->spl1->setStretchFactor(0, 2);
    ui->spl1->setStretchFactor(1, 1);
    connect(ui->spl1, &QSplitter::splitterMoved, this, [this] { FormResize(); });

    // Policy page.
    ui->lstPolicy->setViewStyle(vsReport);
    ui->lstPolicy->setRowSelect(true);
    ui->lstPolicy->setReadOnly(true);
    ui->lstPolicy->AddColumn(QStringLiteral("ポリシー名"), 150);
    // These four columns take the marks from PolicyCommandMarks in showPolicyList; the roles and
    // the two conditions follow them there in the same order as the headings here.
    for (const char *cmd : {"SELECT", "INSERT", "UPDATE", "DELETE"})
        ui->lstPolicy->AddColumn(QString::fromLatin1(cmd), 60, Qt::AlignHCenter);
    ui->lstPolicy->AddColumn(QStringLiteral("ロール"), 150);
    ui->lstPolicy->AddColumn(QStringLiteral("セキュリティバリア制約"), 200);
    ui->lstPolicy->AddColumn(QStringLiteral("WITH CHECK制約"), 200);
    ui->lstRole->setViewStyle(vsReport);
    ui->lstRole->setReadOnly(true);
    ui->lstRole->setSmallImages(images);
    ui->lstRole->AddColumn(QStringLiteral("アイコン"), 20);
    ui->lstRole->AddColumn(QStringLiteral("ロール名"), 150);
    ui->btnPolicyOpen->hide();
    const QColor face = ColorToQColor(ColorToRGB(clBtnFace));
    for (QPlainTextEdit *memo : {ui->txtSecurity, ui->txtWithCheck}) {
        QPalette palette = memo->palette();
        palette.setColor(QPalette::Base, face);
        memo->setPalette(palette);
    }
    const IKxConnectionWindow *conn = ConnectionWindow();
    // The colour is left alone when there is no connection window or manager to ask.
    if (conn && ConnectionManager) {
        QPalette palette = ui->pnlPersonalColor->palette();
        palette.setColor(QPalette::Window,
                         ColorToQColor(ColorToRGB(ConnectionManager->GetBackgroundColor(conn->SessionID()))));
        ui->pnlPersonalColor->setPalette(palette);
    }

    // The frames of the further pages.
    fraMemo = new TfraMemo(this);
    fraMemo->setObjectName(QStringLiteral("fraMemo"));
    ui->laySource->addWidget(fraMemo);
    fraMemo->Memo()->OnChange = [this](TEditor *) {
        if (!m_loading)
            SetModified(true);
    };
    fraStorage = new TfraStorage(this, ui->tabStorage);
    fraStorage->setObjectName(QStringLiteral("fraStorage"));
    ui->layStorage->addWidget(fraStorage);
    fraGrant = new TfraGrant(this, ui->tabGrant);
    fraGrant->setObjectName(QStringLiteral("fraGrant"));
    ui->layGrant->addWidget(fraGrant);
    fraCross = new TfraCross(this, ui->tabCross);
    fraCross->setObjectName(QStringLiteral("fraCross"));
    ui->layCross->addWidget(fraCross);
    fraPartition = new TfraPartition(this, ui->tabPartition);
    fraPartition->setObjectName(QStringLiteral("fraPartition"));
    ui->layPartition->addWidget(fraPartition);
    fraDataPage = new TkxRelationDataPage(this, dokTable, ui->tabData);
    fraDataPage->setObjectName(QStringLiteral("fraDataPage"));
    ui->layData->addWidget(fraDataPage);
    // Refreshing waits for the rows being read; the other windows stay free.
    connect(fraDataPage, &TkxRelationDataPage::busyChanged, this, [this](bool busy) { ui->actRefresh->setEnabled(!busy); });
    // An output that wants the latest rows reloads the window as its refresh
    // does and is written once the rows have come.
    fraDataPage->SetReloadResult([this](std::function<void()> output) { reload(std::move(output)); });
    wireCommands();
}

QString TfrmTable::Schema() const
{
    return ui->cmbSchema->currentText();
}

QString TfrmTable::TableName() const
{
    return ui->txtName->text();
}

// Runs with the names already in the controls, since the title and task caption are taken from
// them. The policy page is missing from the list because its visibility also depends on the server
// version; showDefinition sets it.
void TfrmTable::ChangedIsNew()
{
    if (IsNew()) {
        setWindowTitle(QStringLiteral("TABLE - 新規"));
        SetTaskCaption(QStringLiteral("新規"));
    } else {
        if (IKxConnectionWindow *owner = ConnectionWindow())
            setWindowTitle(CaptionFor(owner, Schema(), TableName()));
        SetTaskCaption(TableName());
    }
    ui->pnlName->setEnabled(IsNew());
    for (QWidget *page : {ui->tabSource, ui->tabData, ui->tabGrant, ui->tabCross, ui->tabPartition})
        ui->pagObject->setTabVisible(ui->pagObject->indexOf(page), !IsNew());
    if (IsNew())
        ui->txtName->setFocus();
}

void TfrmTable::pagObjectChange()
{
    LoadDefinition({});
}

// Reads the table and shows it; output, if given, is work that waits for the result. It travels
// through showDefinition's caller to showActivePage, which either passes it to the row read or
// runs it itself. A new table has nothing to read and takes the same display path at once.
void TfrmTable::LoadDefinition(std::function<void()> output)
{
    if (ui->pagObject->currentWidget() == ui->tabData)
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
    TkxSession &conn = kxframes::OwnerSession(this);
    const QString schema = Schema();
    const QString name = TableName();
    const int version = conn.DBVer();
    // Policies are read along with the definition only if their page is in front and the server
    // knows them: 90500 passes, 90424 does not. Otherwise definition.Policies stays empty, which
    // showDefinition must allow for.
    const bool policies = ui->pagObject->currentWidget() == ui->tabPolicy && version >= 90500;
    TkxConnection *connection = conn.Connection();
    m_defineLoad.StartShowing<tabledef::TTableDefinition>(
        connection,
        [connection, version, schema, name, policies] {
            return tabledef::ReadTableDefinition(connection, version, schema, name, policies);
        },
        [](const tabledef::TTableDefinition &definition) { return definition.Table.has_value(); },
        // A read stopped, failed or superseded never shows, and the output
        // waiting for it goes with it.
        [this, output = std::move(output)](tabledef::TTableDefinition &definition) {
            showDefinition(definition);
            showActivePage(output);
        });
}

// Must follow showDefinition, because the row read uses the primary key stored there.
void TfrmTable::showActivePage(std::function<void()> output)
{
    if (ui->pagObject->currentWidget() == ui->tabSource)
        fraMemo->ShowData();
    if (ui->pagObject->currentWidget() == ui->tabData)
        RefreshDataPage(std::exchange(output, {}));
    UpdateActions();
    if (output)
        output(); // no rows were read again: the output takes them as they are
}

// Each Escape stops one load, the tree first, then the policies, the definition and the cross
// references. The first two pointers are null until their part has been read separately for the
// first time.
void TfrmTable::keyPressEvent(QKeyEvent *event)
{
    for (TkxLoadState *load : {m_treeLoad, m_policyLoad}) {
        if (event->key() == Qt::Key_Escape && load && load->Running()) {
            load->Cancel();
            event->accept();
            return;
        }
    }
    if (event->key() == Qt::Key_Escape && (m_defineLoad.Cancel() || fraCross->CancelLoad())) {
        event->accept();
        return;
    }
    TkxForm::keyPressEvent(event);
}

void TfrmTable::Reload()
{
    reload({});
}

// The question is asked only if there are changes. Answering no still runs the output, with the
// rows on screen; answering yes reads everything again and lets the output wait for the new rows.
void TfrmTable::reload(std::function<void()> output)
{
    if (Modified() && AppMessageBox(QStringLiteral("全ての変更を取り消しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        if (output)
            output(); // the changes stay, and so do the rows shown
        return;
    }
    // A key added by another session since the rows were first read
    // makes them editable now.
    if (TkxConnection *c = kxframes::OwnerSession(this).Connection())
        c->invalidateMetadata();
    LoadDefinition(std::move(output));
}

void TfrmTable::showDefinition(const tabledef::TTableDefinition &definition)
{
    kxframes::TWaitCursorScope wait;
    m_loading = true;
    // Runs on every way out, an exception included, so the window cannot stay stuck in loading.
    // The modified mark is cleared last, which also undoes any mark set by the frames while they
    // were filled.
    const auto finish = qScopeGuard([this] {
        m_loading = false;
        SetModified(false);
        actCompileUpdate();
    });
    TkxSession &conn = kxframes::OwnerSession(this);
    const QString schema = Schema();
    const QString name = TableName();

    // The storage frame is initialised once; later loads only give it new values.
    if (!fraStorage->IsInit)
        fraStorage->Init(schema, name);
    ui->pagObject->setTabVisible(ui->pagObject->indexOf(ui->tabPolicy), conn.DBVer() >= 90500 && !IsNew());

    if (!IsNew()) {
        m_defineRead = true;
        FTable = *definition.Table;
        ui->txtComment->setText(FTable.Comment);
        if (!definition.Tablespace.isEmpty())
            fraStorage->SetTablespace(definition.Tablespace);
        fraStorage->SetOnCommitShown(FTable.Persistence == QLatin1String("t"));
        if (FTable.ToastRelid != 0 && !fraStorage->HasToastTarget())
            fraStorage->SetToastTarget(true);
        else if (FTable.ToastRelid == 0 && fraStorage->HasToastTarget())
            fraStorage->SetToastTarget(false);
        SetIsToastObject(FTable.RelKind == QLatin1String("t"));
        fraStorage->ShowDefine(definition.Storage);

        FColumns = definition.Columns;
        // The grid has to be filled first: LoadDataPage takes the columns for the row conditions
        // from its cells, not from FColumns.
        fillColumnGrid();
        LoadDataPage();
        ui->grdColumn->Save();
    }

    if (m_treeLoad)
        m_treeLoad->Drop(); // the tree of the definition just read is newer
    showConstraintTree(definition.Tree);
    ui->txtComment->Save();
    fraStorage->Save();

    // In smText mode the source is written whichever page is in front.
    if (ui->pagObject->currentWidget() == ui->tabSource || SourceMode == smText)
        ShowSource();
    QWidget *page = ui->pagObject->currentWidget();
    if (page == ui->tabGrant)
        fraGrant->ShowData(schema, name);
    else if (page == ui->tabCross)
        fraCross->Load(schema, name);
    else if (page == ui->tabPartition)
        ShowPartitionPage();
    else if (page == ui->tabPolicy && definition.Policies) {
        if (m_policyLoad)
            m_policyLoad->Drop(); // the list of the definition just read is newer
        showPolicyList(*definition.Policies);
    }
    else if (page == ui->tabPolicy)
        ShowPolicies(); // the page came up after the read began
}

// The grid holds a heading, one row per column and a blank row for a new column: three columns
// give five rows, with the data in rows 1 to 3 and the blank one at 4.
void TfrmTable::fillColumnGrid()
{
    ui->grdColumn->Clear();
    ui->grdColumn->setRowCount(int(FColumns.size()) + 2);
    ui->grdColumn->setHeader(columnHeader);
    ui->grdColumn->FocusCell(1, 1);
    for (int i = 0; i < FColumns.size(); ++i) {
        const TTableColumn &c = FColumns.at(i);
        const int row = i + 1;
        ui->grdColumn->setCells(0, row, c.Primary ? QStringLiteral("1") : QString());
        ui->grdColumn->setCells(1, row, c.Name);
        ui->grdColumn->setCells(2, row, c.TypeText);
        ui->grdColumn->setCells(3, row, c.LengthText);
        ui->grdColumn->setCells(4, row, c.NotNull ? QStringLiteral("1") : QString());
        ui->grdColumn->setCells(5, row, c.DefaultText);
        ui->grdColumn->setCells(6, row, c.Comment);
        // Each row remembers its one-based place in FColumns, so row 2 points to FColumns.at(1).
        // The blank last row gets an invalid value instead and can be told apart from a stored
        // column.
        ui->grdColumn->setObjects(1, row, row);
    }
    const int last = ui->grdColumn->RowCount() - 1;
    ui->grdColumn->setRows(last, QStringList());
    ui->grdColumn->setObjects(1, last, QVariant());
}

// A null node, or a category root, which carries no data, gives a default item, so callers need no
// test of their own before reading it.
TConstraintItem TfrmTable::NodeItem(const TkxTreeNode *node)
{
    return node ? node->Data().value<TConstraintItem>() : TConstraintItem();
}

// The whole item is stored in the node, and NodeItem gets it back from there; the texts are for
// display. A schema, if there is one, goes in as a further subitem behind type and parameter. The
// item's kind serves as its image index.
TkxTreeNode *TfrmTable::addTreeItem(TkxTreeNode *category, const TConstraintItem &item, bool first)
{
    TkxTreeNode *node = first ? ui->lstConst->AddChildFirst(category, item.Name) : ui->lstConst->AddChild(category, item.Name);
    QStringList subItems = {item.Type, item.Parameter};
    if (!item.Schema.isEmpty())
        subItems.append(item.Schema);
    node->setSubItems(subItems);
    node->setImageIndex(item.Kind);
    node->setSelectedIndex(item.Kind);
    node->setData(QVariant::fromValue(item));
    return node;
}

// Reads the tree alone, without the rest of the definition, and keeps edits in the other controls.
// The table is found by the oid of the last read, so a definition must have been shown before.
void TfrmTable::ShowConstraints()
{
    if (IsNew()) {
        showConstraintTree({});
        return;
    }
    // The tree shown stays until the new one is in, and Escape in the tree
    // or the window stops only this read.
    const quint32 oid = FTable.Oid;
    const QString schema = Schema();
    reloadPart<TConstraintTree>(
        m_treeLoad, ui->lstConst,
        [oid, schema](TkxConnection *connection) { return tabledef::ReadConstraintTree(connection, oid, schema); },
        [this](const TConstraintTree &tree) { showConstraintTree(tree); });
}

// The load state is created by the first separate read, hence the null test. The tree that arrives
// with the whole definition does not count here.
bool TfrmTable::ConstraintsLoading() const
{
    return m_treeLoad && m_treeLoad->Running();
}

void TfrmTable::ShowPolicies()
{
    // Older servers have no policies to read, and showDefinition hides the page for them.
    if (kxframes::OwnerSession(this).DBVer() < 90500)
        return;
    const quint32 oid = FTable.Oid;
    reloadPart<TPolicyList>(
        m_policyLoad, ui->lstPolicy,
        [oid](TkxConnection *connection) { return tabledef::ReadPolicies(connection, oid); },
        [this](const TPolicyList &policies) { showPolicyList(policies); });
}

bool TfrmTable::PoliciesLoading() const
{
    return m_policyLoad && m_policyLoad->Running();
}

// The shared path of ShowConstraints and ShowPolicies: it starts a numbered read, and shows the
// answer only if no newer read or Drop has replaced it. The caller's pointer is filled on first
// use, and the same state serves all later reads of that part.
template <class T>
void TfrmTable::reloadPart(TkxLoadState *&state, QWidget *owner, std::function<T(TkxConnection *)> read,
                           std::function<void(const T &)> show)
{
    if (!state)
        state = new TkxLoadState(owner);
    TkxLoadState *loads = state;
    // Fetched before the read starts, so the reading function gets a connection and does not have
    // to go through the window.
    TkxConnection *connection = kxframes::OwnerSession(this).Connection();
    const quint64 load = loads->Begin(connection);
    LoadCatalogAsync<T>(
        connection, loads, [connection, read] { return read(connection); },
        [loads, load, show](T &value) {
            // If read 1 is still running when read 2 begins, the answer of read 1 finds its number
            // out of date and is dropped, even if it arrives last.
            if (!loads->Current(load))
                return;
            // Ended before the display, so ConstraintsLoading() or PoliciesLoading() is already
            // false while show runs, and an error in show does not leave the load open.
            loads->End(load);
            RunShowingErrors([&] { show(value); });
        },
        KxLoadFailure(loads, load));
}

void TfrmTable::showConstraintTree(const TConstraintTree &tree)
{
    ui->lstConst->BeginUpdate();
    // The guard also covers the early return of a new table; a tree left in BeginUpdate would not
    // be drawn properly.
    const auto resume = qScopeGuard([this] { ui->lstConst->EndUpdate(); });
    ui->lstConst->Clear();
    // The order of the roots is fixed by index: constraints at 0, indexes at 1 and triggers at 2,
    // as the loops below use them.
    TkxTreeNode *categories[3];
    const std::pair<const char *, int> roots[] = {{"CONSTRAINT", otConstraint}, {"INDEX", otIndex}, {"TRIGGER", otTrigger}};
    for (int i = 0; i < 3; ++i) {
        categories[i] = ui->lstConst->AddChild(nullptr, QString::fromLatin1(roots[i].first));
        categories[i]->setImageIndex(roots[i].second);
        categories[i]->setSelectedIndex(roots[i].second);
    }
    FTree = tree;
    // A new table shows the three empty roots.
    if (IsNew())
        return;
    if (FTree.HasPrimaryKey) {
        FPrimary = FTree.Primary;
        PKCol.clear();
    }
    for (const TConstraintItem &item : FTree.Constraints)
        addTreeItem(categories[0], item, false);
    for (const TConstraintItem &item : FTree.Indexes)
        addTreeItem(categories[1], item, false);
    for (const TConstraintItem &item : FTree.Triggers)
        addTreeItem(categories[2], item, false);
    for (TkxTreeNode *category : categories)
        category->setExpanded(true);
    ui->lstConst->scrollToTop();
}

// Replaces the list and the details beside it together, because roles and conditions belong to a
// policy of the old list. Updates of both lists are held until the end and released by the guard.
void TfrmTable::showPolicyList(const TPolicyList &policies)
{
    ui->lstPolicy->BeginUpdate();
    ui->lstRole->BeginUpdate();
    const auto resume = qScopeGuard([this] {
        ui->lstRole->EndUpdate();
        ui->lstPolicy->EndUpdate();
    });
    ui->chkPolicyEnable->setChecked(false);
    ui->lstPolicy->Clear();
    ui->lstRole->Clear();
    ui->txtSecurity->clear();
    ui->txtWithCheck->clear();
    FPolicies = policies;
    ui->chkPolicyEnable->setChecked(FPolicies.RowSecurity);
    for (const TPolicyItem &policy : FPolicies.Policies) {
        // The subitems must line up with the headings: the command marks first, then the roles
        // joined into one text, such as "a, b", then the two conditions. The policy itself goes
        // along as the item's data.
        QStringList subItems = tabledef::PolicyCommandMarks(policy.Command);
        subItems << policy.Roles.join(QStringLiteral(", ")) << policy.Using << policy.WithCheck;
        ui->lstPolicy->AddItem(policy.Name, subItems, -1, QVariant::fromValue(policy));
    }
}

void TfrmTable::ShowPartitionPage()
{
    // Only an abort ends here, so the load goes on to showActivePage; any other exception passes
    // to the caller.
    try {
        fraPartition->prcShowData(Schema(), TableName());
    } catch (const EAbort &) {
        // The table is gone; the trees stay empty.
    }
}

void TfrmTable::LoadDataPage()
{
    QList<TWhereColumn> columns;
    // The bounds leave out the heading and the blank last row: with five grid rows, r runs from 1
    // to 3. Each entry takes name, comment and type, in that order.
    for (int r = 1; r < ui->grdColumn->RowCount() - 1; ++r)
        columns.append({ui->grdColumn->Cells(1, r), ui->grdColumn->Cells(6, r), ui->grdColumn->Cells(2, r)});
    fraDataPage->RebuildWhereGrid(columns);
}

void TfrmTable::RefreshDataPage(std::function<void()> read)
{
    SetModified(false);
    // The names are set again before each read, because a window opened for a new table gave the
    // data page an empty name at first.
    fraDataPage->SetObject(Schema(), TableName());
    fraDataPage->RefreshData(FPrimary, std::move(read));
}

// Gives the comment column the width the other six leave over. With the initial widths these take
// 575, so a viewport of 900 leaves 900 - 575 - 8 = 317. At 600 only 17 would remain, which is not
// above 40, and the column keeps its width.
void TfrmTable::FormResize()
{
    int used = 0;
    for (int i = 0; i < 6; ++i)
        used += ui->grdColumn->columnWidth(i);
    const int rest = ui->grdColumn->viewport()->width() - used - 8;
    if (rest > 40)
        ui->grdColumn->setColumnWidth(6, rest);
}

void TfrmTable::resizeEvent(QResizeEvent *event)
{
    TkxForm::resizeEvent(event);
    FormResize();
}

void TfrmTable::LoadWindowSize()
{
    LoadWindowSizeFrom(kxsettings::GuiTable);
    // The constraint panel's height, by default a third of the definition page.
    const int stored = kxsettings::TableConstraintHeight().Read();
    // The splitter has its height once the window is laid out.
    QTimer::singleShot(0, this, [this, stored] {
        const int total = ui->spl1->height();
        // Without a stored height, a splitter of 600 gives the constraints 200 and the columns
        // 400. A stored height of 700 would not fit into 600, so the sizes are then left as the
        // layout made them.
        const int height = stored > 0 ? stored : total / 3;
        if (total > height && height > 0)
            ui->spl1->setSizes({total - height, height});
    });
}

void TfrmTable::SaveWindowSize()
{
    const TkxSettingsWriting writing;
    SaveWindowSizeTo(kxsettings::GuiTable);
    // Stores the height that LoadWindowSize reads back as the lower part of the splitter. A panel
    // folded to 0 is not remembered as such: the next window treats 0 as unset and uses a third.
    kxsettings::TableConstraintHeight().Write(ui->pnlConst->height());
}
