#include "relations/frmconst.h"
#include "ui_frmconst.h"

#include "browser/kxconnectionmanager.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "browser/kxmessages.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "controls/kxcombobox.h"
#include "controls/kximagelist.h"
#include "controls/kxinplaceeditor.h"
#include "controls/kxlistbox.h"
#include "controls/kxmemo.h"
#include "controls/kxradiobutton.h"
#include "controls/kxstredit.h"
#include "controls/kxstringgrid.h"
#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/sessionqueries.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "core/uihelpers.h"
#include "frames/definitionrun.h"
#include "frames/framesupport.h"
#include "frames/frastorage.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/colors.h"
#include "platform/rtl/kxexception.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

namespace frmconst_cpp {

const QStringList typeNames = {QStringLiteral("PRIMARY KEY"), QStringLiteral("UNIQUE KEY"),
                               QStringLiteral("FOREIGN KEY"), QStringLiteral("CHECK"), QStringLiteral("EXCLUDE")};
const QStringList foreignHeader = {QStringLiteral("参照先項目名"), QStringLiteral("テーブル項目名")};
const QStringList excludeHeader = {QStringLiteral("項目名"), QStringLiteral("順序"), QStringLiteral("NULL順序"),
                                   QStringLiteral("演算子クラス"), QStringLiteral("演算子")};
const int excludeWidths[] = {120, 58, 91, 169, 132};

bool hidesOrderColumns(const QString &method)
{
    return method == QLatin1String("GIST") || method == QLatin1String("HASH");
}

// The first column of a catalog read's rows.
QStringList readColumn(TkxConnection *connection, const QString &sql, const QStringList &names,
                       const QStringList &values)
{
    QStringList column;
    for (CatalogRead r(connection, sql, names, values); !r.Eof(); r.Next())
        column << r.Text(0);
    return column;
}

} // namespace frmconst_cpp

using namespace frmconst_cpp;

// ---- construction ------------------------------------------------------------

TfrmConst::TfrmConst(IKxConnectionWindow *AOwner, const QString &Schema, const QString &ObjectName, const QString &TableName)
    : TkxDefinitionForm(AOwner, QStringLiteral("CONSTRAINT"))
{
    const QString title =
        QStringLiteral("CONSTRAINT - ") + ObjectIdentityText(session(), 6, Schema, ObjectName, TableName);
    if (!ObjectName.isEmpty() && FindWindow<TfrmConst>(title, true))
        Abort();
    setupForm();
    SetObjType(otConstraint);
    FTableName = TableName;
    cmbSchema->setText(Schema);
    txtName->setText(ObjectName);
    pagObject->setCurrentWidget(tabDefine);
    m_page = pagObject->currentIndex();
    if (ObjectName.isEmpty()) {
        cmbTableName->setText(TableName);
        cmbRefSchema->setText(Schema);
        cmbConstType->setCurrentIndex(ctPrimary);
        pagType->setCurrentWidget(tabPrimary);
    }
    SetIsNew(ObjectName.isEmpty());
    CreateTaskButton();
    ShowWindow();
    LoadDefine();
}

TfrmConst::~TfrmConst() = default;

void TfrmConst::setupForm()
{
    SetWindowSizeKind(QStringLiteral("CONST"));
    ui = std::make_unique<Ui::TfrmConst>();
    ui->setupUi(this);
    setupStandardControls([this] { actDeleteExecute(); }, false);
    pnlType = ui->pnlType;
    pnlAccessMethod = ui->pnlAccessMethod;
    pnlKeyColumns = ui->pnlKeyColumns;
    cmbTableName = ui->cmbTableName;
    cmbConstType = ui->cmbConstType;
    tabStorage = ui->tabStorage;
    pagType = ui->pagType;
    tabPrimary = ui->tabPrimary;
    tabUnique = ui->tabUnique;
    tabForeign = ui->tabForeign;
    tabCheck = ui->tabCheck;
    tabExclude = ui->tabExclude;
    lstIdxCol = ui->lstIdxCol;
    lstTabCol = ui->lstTabCol;
    txtCheck = ui->txtCheck;
    cmbRefSchema = ui->cmbRefSchema;
    cmbRefTable = ui->cmbRefTable;
    cmbRefIndex = ui->cmbRefIndex;
    rdoUpdateAction = ui->rdoUpdateAction;
    rdoDeleteAction = ui->rdoDeleteAction;
    grdForeign = ui->grdForeign;
    cmbAccessMethod = ui->cmbAccessMethod;
    grdExclude = ui->grdExclude;
    actAddAll = ui->actAddAll;
    actAdd = ui->actAdd;
    actRemove = ui->actRemove;
    actRemoveAll = ui->actRemoveAll;
    actGridAdd = ui->actGridAdd;
    actGridDelete = ui->actGridDelete;

    fraStorage = new TfraStorage(this, tabStorage);
    fraStorage->setObjectName(QStringLiteral("fraStorage"));
    ui->layStorage->addWidget(fraStorage);

    const TkxImageList *images = TkxImageList::Main();
    const std::pair<QAction *, int> actionImages[] = {
        {actAddAll, kximg::AddAll},       {actAdd, kximg::AddOne},         {actRemove, kximg::RemoveOne},
        {actRemoveAll, kximg::RemoveAll}, {actGridAdd, kximg::RowAdd},     {actGridDelete, kximg::RowDelete}};
    for (const auto &[action, image] : actionImages)
        action->setIcon(images->Icon(image));

    cmbConstType->addItems(typeNames);
    cmbConstType->setCharCase(ecUpperCase);
    cmbAccessMethod->setCharCase(ecUpperCase);
    txtCheck->SetWordWrap(false);
    setupGrids();
    wireControls();
}

void TfrmConst::setupGrids()
{
    grdForeign->setFixedCols(0);
    grdForeign->setFixedRows(1);
    grdForeign->setColCount(2);
    grdForeign->setRowCount(2);
    grdForeign->setHeader(foreignHeader);
    grdForeign->setGridMode(geAccess);
    grdForeign->setOptions(goEditing | goAlwaysShowEditor | goTabs | goColSizing);
    grdForeign->setEditStyles(1, geDropList);
    grdForeign->setColumnWidth(0, 180);
    grdForeign->setColumnWidth(1, 180);

    grdExclude->setFixedCols(0);
    grdExclude->setFixedRows(1);
    grdExclude->setColCount(5);
    grdExclude->setRowCount(2);
    grdExclude->setHeader(excludeHeader);
    grdExclude->setGridMode(geAccess);
    grdExclude->setOptions(goEditing | goAlwaysShowEditor | goTabs | goColSizing);
    for (int c = 0; c < 5; ++c) {
        grdExclude->setEditStyles(c, gePickList);
        grdExclude->setColumnWidth(c, excludeWidths[c]);
    }

    const QColor face = ColorToQColor(ColorToRGB(clBtnFace));
    grdForeign->OnDrawCell = [face](TkxStringGrid *grid, int col, int row, QPainter *painter, const QRect &rect,
                                    bool) {
        if (col != 0 || row < grid->FixedRows())
            return;
        painter->fillRect(rect, face);
        painter->setPen(QColor(Qt::black));
        painter->drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, grid->Cells(col, row));
    };
    grdForeign->OnSelectCell = [this](TkxStringGrid *grid, int col, int row, bool &) {
        TGridOptions options = grid->Options();
        options.setFlag(goEditing, IsForeignCellEditable(col, row));
        grid->setOptions(options);
    };
    grdForeign->OnGetPickListitems = [this](int col, int, QStringList &items) {
        items.clear();
        if (col == 1)
            items = tableColumns();
    };
    grdForeign->OnSetEditText = [this](TkxStringGrid *, int, int, const QString &) { setModifiedByUser(); };

    grdExclude->OnDrawCell = [this, face](TkxStringGrid *grid, int col, int row, QPainter *painter,
                                          const QRect &rect, bool) {
        if (row < grid->FixedRows() || col < 1 || col > 3 || !hidesOrderColumns(cmbAccessMethod->currentText()))
            return;
        painter->fillRect(rect, face);
    };
    grdExclude->OnSelectCell = [this](TkxStringGrid *grid, int col, int row, bool &) {
        TGridOptions options = grid->Options();
        options.setFlag(goEditing, IsExcludeCellEditable(col, row));
        grid->setOptions(options);
    };
    grdExclude->OnGetPickListitems = [this](int col, int row, QStringList &items) {
        RunShowingErrors([&] { items = ExcludePickList(col, row); });
    };
    grdExclude->OnSetEditText = [this](TkxStringGrid *grid, int, int row, const QString &value) {
        if (value.isEmpty())
            return;
        if (row == grid->RowCount() - 1) {
            grid->InsertRow(grid->RowCount());
            if (TkxInplaceEditor *editor = grid->InplaceEditor())
                editor->deselect();
        }
        setModifiedByUser();
    };
}

void TfrmConst::wireControls()
{
    connect(actAddAll, &QAction::triggered, this, [this] { btnAddAllClick(); });
    connect(actAdd, &QAction::triggered, this, [this] { btnAddClick(); });
    connect(actRemove, &QAction::triggered, this, [this] { btnRemoveClick(); });
    connect(actRemoveAll, &QAction::triggered, this, [this] { btnRemoveAllClick(); });
    connect(actGridAdd, &QAction::triggered, this, [this] { btnGridAddClick(); });
    connect(actGridDelete, &QAction::triggered, this, [this] { btnGridDeleteClick(); });

    connect(txtName, &QLineEdit::textEdited, this, [this] { setModifiedByUser(); });
    for (TkxComboBox *box : {cmbSchema, cmbTableName, cmbRefSchema, cmbRefTable, cmbRefIndex})
        connect(box, &QComboBox::editTextChanged, this, [this] { setModifiedByUser(); });
    txtCheck->OnChange = [this](TEditor *) { setModifiedByUser(); };
    for (QGroupBox *group : {rdoUpdateAction, rdoDeleteAction})
        for (TkxRadioButton *radio : actionButtons(group))
            connect(radio, &QAbstractButton::clicked, this, [this] { setModifiedByUser(); });
    connect(cmbConstType, &QComboBox::activated, this, ShowingErrors([this] { cmbConstTypeChange(); }));
    connect(cmbAccessMethod, &QComboBox::activated, this, [this] { cmbAccessMethodChange(); });
    cmbAccessMethod->OnDropDown = [this](TkxComboBox *) {
        RunShowingErrors([this] {
            if (cmbAccessMethod->count() == 0)
                FillAccessMethods();
        });
    };

    // The pick lists are read without a local wait.
    wireSchemaPicker(cmbSchema);
    wireSchemaPicker(cmbRefSchema);
    const auto tables = [this](TkxComboBox *box, TkxComboBox *schema) {
        box->OnDropDown = [this, schema, state = new TkxLoadState(box)](TkxComboBox *box) {
            TkxSession &db = session();
            kxframes::RefillPickList(state, box, db.Connection(),
                                     {{KxObjectListSQL(db.ServerVersion(), db.IsAdvancedServer(), QStringLiteral("TABLE")),
                                       {QStringLiteral("SCHEMA")},
                                       {KxObjectListSchema(schema->currentText())}}});
        };
    };
    tables(cmbTableName, cmbSchema);
    tables(cmbRefTable, cmbRefSchema);
    cmbRefIndex->OnDropDown = [this, state = new TkxLoadState(cmbRefIndex)](TkxComboBox *box) {
        kxframes::RefillPickList(state, box, session().Connection(),
                                 {{constraintsql::ReferenceIndexSQL(),
                                   {QStringLiteral("SCHEMANAME"), QStringLiteral("TBLNAME")},
                                   {cmbRefSchema->currentText(), cmbRefTable->currentText()}}});
    };
    onBoxExit(cmbTableName, [this] { cmbTableNameExit(); });
    for (TkxComboBox *box : {cmbRefSchema, cmbRefTable, cmbRefIndex})
        onBoxExit(box, [this] { RefreshForeignColumns(); });
    kxframes::WireColumnPicker(lstTabCol, lstIdxCol, [this] { btnAddClick(); }, [this] { btnRemoveClick(); });

    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return pagObjectChanging(); }, [this] { pagObjectChange(); }});
}

QString TfrmConst::identityText() const
{
    return ObjectIdentityText(session(), 6, cmbSchema->currentText(), txtName->text(), FTableName);
}

QList<TkxRadioButton *> TfrmConst::actionButtons(QGroupBox *group) const
{
    QList<TkxRadioButton *> buttons;
    for (int i = 0; i < 5; ++i)
        buttons << group->findChild<TkxRadioButton *>(group->objectName() + QString::number(i));
    return buttons;
}

// ---- state -------------------------------------------------------------------

void TfrmConst::ChangedIsNew()
{
    TkxDefinitionForm::ChangedIsNew();
    pnlName->setEnabled(IsNew());
    pnlType->setEnabled(IsNew());
    pnlAccessMethod->setEnabled(IsNew());
    if (IsNew() && SourceMode == smShow)
        cmbTableName->setFocus();
}

void TfrmConst::UpdateActions()
{
    actCompile->setEnabled(Modified());
    actDelete->setEnabled(!IsNew());
}

int TfrmConst::ConstraintType() const
{
    return qMax(0, cmbConstType->currentIndex());
}

int TfrmConst::UpdateAction() const
{
    const QList<TkxRadioButton *> buttons = actionButtons(rdoUpdateAction);
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.at(i) && buttons.at(i)->isChecked())
            return i;
    return raNoAction;
}

int TfrmConst::DeleteAction() const
{
    const QList<TkxRadioButton *> buttons = actionButtons(rdoDeleteAction);
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.at(i) && buttons.at(i)->isChecked())
            return i;
    return raNoAction;
}

void TfrmConst::SetUpdateAction(int index)
{
    if (TkxRadioButton *button = actionButtons(rdoUpdateAction).value(index))
        button->setChecked(true);
}

void TfrmConst::SetDeleteAction(int index)
{
    if (TkxRadioButton *button = actionButtons(rdoDeleteAction).value(index))
        button->setChecked(true);
}

QStringList TfrmConst::tableColumns() const
{
    QStringList columns;
    for (int i = 0; i < lstTabCol->count(); ++i)
        columns << lstTabCol->item(i)->text();
    return columns;
}

// ---- loading -----------------------------------------------------------------

// What the window shows of its constraint, read without a widget.
struct TfrmConst::TDefineRead
{
    bool New = false;
    std::optional<TkxStoredConstraint> Stored;
    QString Table; // whose columns TableColumns are
    QStringList TableColumns;
    QStringList KeyColumns; // of a stored primary or unique key
};

void TfrmConst::readList(QWidget *list, const QString &sql, const QStringList &names, const QStringList &values,
                         std::function<void(const QStringList &)> show)
{
    auto *state = list->findChild<TkxLoadState *>(QString(), Qt::FindDirectChildrenOnly);
    if (!state)
        state = new TkxLoadState(list);
    kxframes::ReadList(state, list, session().Connection(), {{sql, names, values}}, std::move(show));
}

bool TfrmConst::ListsLoading() const
{
    const QList<const QWidget *> lists{lstTabCol, lstIdxCol, grdForeign, cmbAccessMethod, grdExclude, tabExclude};
    for (const QWidget *list : lists)
        if (const auto *state = list->findChild<TkxLoadState *>(QString(), Qt::FindDirectChildrenOnly);
            state && state->Running())
            return true;
    return false;
}

void TfrmConst::ShowTableColumns()
{
    const QString table = cmbTableName->currentText();
    const auto show = [this, table](const QStringList &columns) {
        m_lastColumnTable = table;
        lstTabCol->clear();
        lstTabCol->addItems(columns);
    };
    if (m_shownRead && m_shownRead->Table == table) {
        show(m_shownRead->TableColumns);
        return;
    }
    const TkxSession &db = session();
    readList(lstTabCol, constraintsql::TableColumnSQL(db.ServerVersion()), {QStringLiteral("SCHEMA"), QStringLiteral("TBLNAME")},
             {cmbSchema->currentText(), table}, show);
}

void TfrmConst::ShowIndexColumns()
{
    lstIdxCol->clear();
    if (IsNew() || FConstraintOid.isEmpty())
        return;
    if (m_shownRead) {
        lstIdxCol->addItems(m_shownRead->KeyColumns);
        return;
    }
    readList(lstIdxCol, constraintsql::KeyColumnSQL(), {QStringLiteral("CONOID")}, {FConstraintOid},
             [this](const QStringList &columns) {
                 lstIdxCol->clear();
                 lstIdxCol->addItems(columns);
             });
}

TfrmConst::TDefineRead TfrmConst::readDefine(TkxConnection *connection, int serverVersion, const QString &schema,
                                             const QString &table, const QString &name, bool isNew)
{
    TDefineRead read;
    read.New = isNew;
    read.Table = table;
    if (!isNew) {
        // Constraint names are unique per table only: the table picks the one.
        read.Stored = ReadStoredConstraints(connection, serverVersion, {{schema, table, name}}).value(0);
        if (!read.Stored)
            return read;
        read.Table = read.Stored->Table;
        if (read.Stored->Type == QLatin1String("p") || read.Stored->Type == QLatin1String("u"))
            read.KeyColumns = readColumn(connection, constraintsql::KeyColumnSQL(), {QStringLiteral("CONOID")},
                                         {read.Stored->ConstraintOid});
    }
    read.TableColumns = readColumn(connection, constraintsql::TableColumnSQL(serverVersion),
                                   {QStringLiteral("SCHEMA"), QStringLiteral("TBLNAME")}, {schema, read.Table});
    return read;
}

void TfrmConst::ShowDefine()
{
    if (cmbTableName->currentText().isEmpty())
        cmbTableName->setText(FTableName);
    TkxSession &db = session();
    showDefine(readDefine(db.Connection(), db.ServerVersion(), cmbSchema->currentText(), cmbTableName->currentText(),
                          txtName->text(), IsNew()));
}

void TfrmConst::LoadDefine()
{
    if (cmbTableName->currentText().isEmpty())
        cmbTableName->setText(FTableName);
    // Until the answer the window shows what it had, unmodified as after a
    // read at once.
    SetModified(false);
    TkxSession &db = session();
    TkxConnection *connection = db.Connection();
    const int version = db.ServerVersion();
    const QString schema = cmbSchema->currentText();
    const QString table = cmbTableName->currentText();
    const QString name = txtName->text();
    const bool isNew = IsNew();
    m_defineLoad.StartShowing<TDefineRead>(
        connection, [=] { return readDefine(connection, version, schema, table, name, isNew); },
        [](const TDefineRead &read) { return read.New || read.Stored.has_value(); },
        [this](TDefineRead &read) { showDefine(read); });
}

void TfrmConst::showDefine(const TDefineRead &read)
{
    kxframes::TWaitCursorScope cursor;
    m_loading = true;
    m_shownRead = &read;
    const auto done = qScopeGuard([this] {
        m_shownRead = nullptr;
        SetModified(false);
        m_loading = false;
        UpdateActions();
    });
    const QString schema = cmbSchema->currentText();
    const QString name = txtName->text();

    if (IsNew())
        fraStorage->Init(schema, name);
    if (cmbTableName->currentText().isEmpty())
        cmbTableName->setText(FTableName);
    lstIdxCol->clear();
    lstTabCol->clear();
    FKept = TkxConstraintKept();

    if (!IsNew()) {
        const std::optional<TkxStoredConstraint> &stored = read.Stored;
        if (!stored)
            loadFailed();
        const QString &contype = stored->Type;
        FConstraintOid = stored->ConstraintOid;

        cmbTableName->setText(stored->Table);
        if (FTableName.isEmpty())
            FTableName = stored->Table;
        fraStorage->Init(schema, name);
        if (contype == QLatin1String("c")) {
            cmbConstType->setCurrentIndex(ctCheck);
            txtCheck->SetLines(stored->CheckText.split(QLatin1Char('\n')));
        } else if (contype == QLatin1String("u")) {
            cmbConstType->setCurrentIndex(ctUnique);
        } else if (contype == QLatin1String("p")) {
            cmbConstType->setCurrentIndex(ctPrimary);
        }
        if (contype == QLatin1String("u") || contype == QLatin1String("p") || contype == QLatin1String("x")) {
            fraStorage->SetTablespace(stored->Tablespace);
            fraStorage->ShowDefine(TStorageDefinition()); // a constraint's storage reads nothing
        }
        if (contype == QLatin1String("f")) {
            cmbConstType->setCurrentIndex(ctForeign);
            cmbRefSchema->setText(stored->RefSchema);
            cmbRefIndex->setText(stored->RefIndex);
            cmbRefTable->setText(stored->RefTable);
            const int updateIndex = ReferentialActionIndex(stored->UpdateType);
            if (updateIndex >= 0)
                SetUpdateAction(updateIndex);
            const int deleteIndex = ReferentialActionIndex(stored->DeleteType);
            if (deleteIndex >= 0)
                SetDeleteAction(deleteIndex);
            grdForeign->Clear();
            grdForeign->setHeader(foreignHeader);
            grdForeign->setRowCount(qMax(2, int(stored->ForeignPairs.size()) + 1));
            for (int i = 0; i < stored->ForeignPairs.size(); ++i) {
                grdForeign->setCells(0, i + 1, stored->ForeignPairs.at(i).first);
                grdForeign->setCells(1, i + 1, stored->ForeignPairs.at(i).second);
            }
            grdForeign->FocusCell(1, 1);
            m_lastForeignIndex = cmbRefSchema->currentText() + QLatin1Char('\n') + cmbRefIndex->currentText();
        }
        if (contype == QLatin1String("x")) {
            cmbConstType->setCurrentIndex(ctExclude);
            {
                const QSignalBlocker block(cmbAccessMethod);
                cmbAccessMethod->clear();
                cmbAccessMethod->addItem(stored->AccessMethod);
                cmbAccessMethod->setCurrentIndex(0);
            }
            grdExclude->Clear();
            grdExclude->setHeader(excludeHeader);
            grdExclude->setRowCount(int(stored->Elements.size()) + 2);
            for (int i = 0; i < stored->Elements.size(); ++i) {
                const TkxExcludeElement &e = stored->Elements.at(i);
                grdExclude->setRows(i + 1, {e.Column, e.Order, e.Nulls, e.OpClass, e.Operator});
            }
        }
        FKept = stored->Kept;
        if (FKept.DeleteAction >= 0)
            FKept.DeleteAction = DeleteAction(); // the columns belong to the action shown
        cmbConstTypeChange();
    }
    ShowTableColumns();
    fraStorage->Save();
}

void TfrmConst::loadFailed()
{
    kxframes::DefinitionNotLoaded(this);
}

// ---- statements --------------------------------------------------------------

TkxConstraintStatement TfrmConst::Statement()
{
    TkxConstraintStatement s;
    s.Type = ConstraintType();
    s.SchemaPrefix = GetSchemaPrefixEx(cmbSchema->currentText(), connectionWindow().DefaultSchema());
    s.Table = cmbTableName->currentText();
    s.Name = txtName->text();
    s.CheckText = txtCheck->Lines()->Text();
    for (int i = 0; i < lstIdxCol->count(); ++i)
        s.KeyColumns << lstIdxCol->item(i)->text();
    s.RefSchema = cmbRefSchema->currentText();
    s.RefTable = cmbRefTable->currentText();
    for (int r = grdForeign->FixedRows(); r < grdForeign->RowCount(); ++r)
        s.ForeignPairs.append({grdForeign->Cells(0, r), grdForeign->Cells(1, r)});
    s.UpdateAction = UpdateAction();
    s.DeleteAction = DeleteAction();
    s.AccessMethod = cmbAccessMethod->currentText();
    for (int r = grdExclude->FixedRows(); r < grdExclude->RowCount(); ++r)
        s.Elements.append({grdExclude->Cells(0, r), grdExclude->Cells(1, r), grdExclude->Cells(2, r),
                           grdExclude->Cells(3, r), grdExclude->Cells(4, r)});
    s.TableColumns = tableColumns();
    const bool indexBacked = s.Type == ctPrimary || s.Type == ctUnique || s.Type == ctExclude;
    s.StoragePart = indexBacked && ((AppOption.ShowStorageSource && !IsNew())
                                    || (SourceMode == smText && ScriptOption.Storage));
    if (s.StoragePart)
        fraStorage->GetSourceCreate(s.StorageLines);
    s.Kept = FKept;
    return s;
}

void TfrmConst::GetSourceAdd(QStringList &S)
{
    S << ConstraintAddStatement(Statement());
}

void TfrmConst::GetSourceDrop(QStringList &S)
{
    S << ConstraintDropStatement(cmbSchema->currentText(), cmbTableName->currentText(), txtName->text());
}

// ---- compile -----------------------------------------------------------------

void TfrmConst::Compile()
{
    ExitActiveControl();
    const auto refuse = [this](const QString &text, QWidget *control, bool definitionPage) {
        AppMessageBox(text, MB_OK | MB_ICONWARNING);
        if (definitionPage && pagObject->currentWidget() != tabDefine) {
            const QSignalBlocker block(pagObject);
            pagObject->setCurrentWidget(tabDefine);
            m_page = pagObject->currentIndex();
        }
        if (control->isVisible())
            control->setFocus();
        Abort();
    };
    if (cmbTableName->currentText().isEmpty())
        refuse(QStringLiteral("テーブルを設定して下さい。"), cmbTableName, true);
    const int type = ConstraintType();
    if (type == ctForeign) {
        if (cmbRefSchema->currentText().isEmpty())
            refuse(QStringLiteral("スキーマを設定して下さい。"), cmbRefSchema, true);
        if (cmbRefTable->currentText().isEmpty())
            refuse(QStringLiteral("親テーブルを設定して下さい。"), cmbRefTable, true);
        if (cmbRefIndex->currentText().isEmpty())
            refuse(QStringLiteral("インデックスを設定して下さい。"), cmbRefIndex, true);
    }
    if (txtName->text().isEmpty())
        refuse(QStringLiteral("名前を入力して下さい。"), txtName, false);
    if (cmbSchema->currentText().isEmpty())
        refuse(QStringLiteral("スキーマ名を入力して下さい。"), cmbSchema, false);
    if ((type == ctPrimary || type == ctUnique) && lstIdxCol->count() == 0)
        refuse(QStringLiteral("列を指定して下さい。"), lstIdxCol, true);
    if (type == ctPrimary || type == ctUnique)
        fraStorage->Check();

    QStringList sql;
    if (!IsNew())
        GetSourceDrop(sql);
    GetSourceAdd(sql);

    TkxCompileTarget target;
    target.Schema = cmbSchema->currentText();
    target.Name = txtName->text();
    target.ObjectType = otConstraint;
    target.Table = cmbTableName->currentText();
    target.Existing = !IsNew();
    RunCompileStatements(*this, sql, target, [this] {
        if (FTableName.isEmpty())
            FTableName = cmbTableName->currentText();
        SetIsNew(false);
        RefreshObjectLists();
        LoadDefine();
    });
}

// ---- commands ----------------------------------------------------------------

void TfrmConst::actDeleteExecute()
{
    if (!actDelete->isEnabled())
        return;
    if (!askDelete())
        return;
    m_command.Send(session().Connection(),
                   ConstraintDeleteStatement(cmbSchema->currentText(), cmbTableName->currentText(), txtName->text()),
                   [this] {
                       AppMessageBox(QStringLiteral("オブジェクトが削除されました。"), MB_OK | MB_ICONINFORMATION);
                       SetModified(false);
                       RefreshObjectLists();
                       FrameWidget()->close();
                   });
}

void TfrmConst::Reload()
{
    if (!askReload())
        return;
    LoadDefine();
}

bool TfrmConst::pagObjectChanging()
{
    return AskCompileBeforePageChange();
}

void TfrmConst::pagObjectChange()
{
    LoadDefine();
}

// ---- control rules -----------------------------------------------------------

void TfrmConst::cmbConstTypeChange()
{
    const int type = ConstraintType();
    QWidget *const pages[] = {tabPrimary, tabUnique, tabForeign, tabCheck, tabExclude};
    QWidget *page = pages[qBound(0, type, 4)];
    pagType->setCurrentWidget(page);
    if (type == ctPrimary || type == ctUnique) {
        if (pnlKeyColumns->parentWidget() != page)
            page->layout()->addWidget(pnlKeyColumns);
        ShowTableColumns();
        ShowIndexColumns();
    }
    pagObject->setTabVisible(pagObject->indexOf(tabStorage),
                             type == ctPrimary || type == ctUnique || type == ctExclude);
    if (IsNew() && type == ctExclude)
        FillAccessMethods(true);
    else if (type == ctExclude)
        readExcludeLists();
    setModifiedByUser();
}

void TfrmConst::cmbTableNameExit()
{
    const QString table = cmbTableName->currentText();
    if (table != m_lastColumnTable && !cmbSchema->currentText().isEmpty() && !table.isEmpty()) {
        ShowTableColumns(); // also the exclusion grid's column list
        ShowIndexColumns();
    }
}

void TfrmConst::btnAddAllClick()
{
    if (kxframes::AddColumns(lstTabCol, lstIdxCol, false))
        setModifiedByUser();
}

void TfrmConst::btnAddClick()
{
    if (kxframes::AddColumns(lstTabCol, lstIdxCol, true))
        setModifiedByUser();
}

void TfrmConst::btnRemoveClick()
{
    if (kxframes::RemoveSelectedColumns(lstIdxCol))
        setModifiedByUser();
}

void TfrmConst::btnRemoveAllClick()
{
    lstIdxCol->clear();
    setModifiedByUser();
}

void TfrmConst::RefreshForeignColumns()
{
    const QString schema = cmbRefSchema->currentText();
    const QString index = cmbRefIndex->currentText();
    if (schema.isEmpty() || index.isEmpty())
        return;
    // Only another index refills the grid: leaving a box unchanged keeps the
    // table columns the user chose.
    const QString key = schema + QLatin1Char('\n') + index;
    if (key == m_lastForeignIndex)
        return;
    const TkxSession &db = session();
    readList(grdForeign, constraintsql::IndexKeyColumnSQL(db.ServerVersion()), {QStringLiteral("SCHEMA"), QStringLiteral("IDXNAME")},
             {schema, index}, [this, key](const QStringList &columns) { showForeignColumns(key, columns); });
}

void TfrmConst::showForeignColumns(const QString &key, const QStringList &columns)
{
    m_lastForeignIndex = key;
    grdForeign->Clear();
    grdForeign->setHeader(foreignHeader);
    grdForeign->setRowCount(qMax(2, int(columns.size()) + 1));
    for (int i = 0; i < columns.size(); ++i)
        grdForeign->setCells(0, i + 1, columns.at(i));
    if (columns.isEmpty())
        grdForeign->setRows(grdForeign->RowCount() - 1, QStringList());
    grdForeign->FocusCell(0, 1);
    setModifiedByUser();
}

void TfrmConst::FillAccessMethods(bool selectFirst)
{
    const TkxSession &db = session();
    readList(cmbAccessMethod, constraintsql::AccessMethodSQL(db.ServerVersion()), {}, {},
             [this, selectFirst](const QStringList &methods) {
                 {
                     const QSignalBlocker block(cmbAccessMethod);
                     const QString current = cmbAccessMethod->currentText();
                     cmbAccessMethod->clear();
                     cmbAccessMethod->addItems(methods);
                     const int index = selectFirst ? 0 : cmbAccessMethod->findText(current);
                     if (index >= 0 && index < cmbAccessMethod->count())
                         cmbAccessMethod->setCurrentIndex(index);
                 }
                 readExcludeLists();
             });
}

void TfrmConst::readOperatorClasses()
{
    const QString method = cmbAccessMethod->currentText().toLower();
    if (method.isEmpty() || method == m_operatorClassMethod)
        return;
    readList(grdExclude, constraintsql::OperatorClassSQL(), {QStringLiteral("AMNAME")}, {method},
             [this, method](const QStringList &classes) {
                 m_operatorClassMethod = method;
                 m_operatorClasses = classes;
             });
}

void TfrmConst::readExcludeLists()
{
    if (SourceMode == smText)
        return; // a script's hidden instance offers no lists
    readOperatorClasses();
    if (m_operators.isEmpty())
        readList(tabExclude, constraintsql::OperatorSQL(), {}, {},
                 [this](const QStringList &operators) { m_operators = operators; });
}

void TfrmConst::cmbAccessMethodChange()
{
    readOperatorClasses();
    const int last = grdExclude->RowCount() - 1;
    for (int c = 1; c <= 3; ++c)
        grdExclude->setCells(c, last, QString());
    grdExclude->viewport()->update();
    setModifiedByUser();
}

void TfrmConst::btnGridAddClick()
{
    grdExclude->InsertRow(grdExclude->RowCount());
}

void TfrmConst::btnGridDeleteClick()
{
    if (grdExclude->RowCount() - grdExclude->FixedRows() > 1 && grdExclude->Row() >= grdExclude->FixedRows())
        grdExclude->DeleteRow(grdExclude->Row());
    setModifiedByUser();
}

bool TfrmConst::IsExcludeCellEditable(int col, int row) const
{
    if (row < grdExclude->FixedRows())
        return false;
    if (col >= 1 && col <= 3)
        return !hidesOrderColumns(cmbAccessMethod->currentText());
    return true;
}

bool TfrmConst::IsForeignCellEditable(int col, int row) const
{
    if (row < grdForeign->FixedRows() || col == 0)
        return false;
    return !grdForeign->Cells(0, row).isEmpty();
}

QStringList TfrmConst::ExcludePickList(int col, int row)
{
    if (row < grdExclude->FixedRows())
        return {};
    switch (col) {
    case 0:
        if (cmbSchema->currentText().isEmpty() || cmbTableName->currentText().isEmpty())
            return {};
        return tableColumns();
    case 1:
        return {QStringLiteral("ASC"), QStringLiteral("DESC")};
    case 2:
        return {QStringLiteral("FIRST"), QStringLiteral("LAST")};
    case 3:
        return m_operatorClassMethod == cmbAccessMethod->currentText().toLower() ? m_operatorClasses : QStringList();
    case 4:
        return m_operators;
    default:
        return {};
    }
}

// ---- registration ------------------------------------------------------------

void RegisterConstraintWindow()
{
    RegisterObjectWindow(TObjectWindowKind::Constraint,
                         [](IKxConnectionWindow *owner, const TObjectWindowArgs &args) -> QWidget * {
                             return new TfrmConst(owner, args.Schema, args.ObjectName, args.TableName);
                         });
    RegisterBulkScriptBuilder(otConstraint, [](IKxConnectionWindow &owner, const QList<TkxScriptRequest> &requests) {
        QList<QStringList> keys;
        for (const TkxScriptRequest &request : requests)
            keys.append({request.Schema, request.TableName, request.ObjectName});
        return ConstraintScripts(owner.Session(), keys);
    });
}
