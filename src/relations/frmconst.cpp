/*
 * Shows one table constraint for editing and sends it to the server as statements. ShowDefine
 * copies the controls' values and has readDefine read the catalog into a TDefineRead, which
 * showDefine then puts into the controls. In the other direction Statement collects the controls
 * into one record, from which the drop and add statements of a compile are made; a successful
 * compile loads the window again. The lists beside the definition come through readList and can
 * arrive later, so their handlers note which table, index or method an answer belongs to.
 */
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

// The order is the constraint type itself: ConstraintType returns the index in the box, the ct
// constants are used as indexes into it, and cmbConstTypeChange lists its pages in the same order.
// A new type has to take the same place in all of them.
const QStringList typeNames = {QStringLiteral("PRIMARY KEY"), QStringLiteral("UNIQUE KEY"),
                               QStringLiteral("FOREIGN KEY"), QStringLiteral("CHECK"), QStringLiteral("EXCLUDE")};
const QStringList foreignHeader = {QStringLiteral("参照先項目名"), QStringLiteral("テーブル項目名")};
const QStringList excludeHeader = {QStringLiteral("項目名"), QStringLiteral("順序"), QStringLiteral("NULL順序"),
                                   QStringLiteral("演算子クラス"), QStringLiteral("演算子")};
// One width for each entry of excludeHeader, in the same order; setupGrids reads exactly five.
const int excludeWidths[] = {120, 58, 91, 169, 132};

// For these methods the order, NULL order and operator class columns of the exclusion grid are
// painted blank and locked. The comparison is case-sensitive and needs capitals, which is why
// callers pass the text of the access method box, set to upper case in setupForm.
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
    // The title doubles as the identity by which an open window is found, so it has to be built
    // from the same parts as identityText.
    const QString title =
        QStringLiteral("CONSTRAINT - ") + ObjectIdentityText(session(), 6, Schema, ObjectName, TableName);
    // A stored constraint gets one window: if it is open already, construction ends here, before
    // any control exists. A new constraint has no name yet and skips the search, so several such
    // windows can be open together.
    if (!ObjectName.isEmpty() && FindWindow<TfrmConst>(title, true))
        Abort();
    setupForm();
    SetObjType(otConstraint);
    FTableName = TableName;
    // The schema, table and name have to be in the controls before ShowDefine at the end, because
    // it takes its search keys from them and not from the parameters.
    cmbSchema->setText(Schema);
    txtName->setText(ObjectName);
    pagObject->setCurrentWidget(tabDefine);
    m_page = pagObject->currentIndex();
    // Only a new constraint gets starting values. For a stored one these controls are filled by
    // showDefine once the catalog has answered.
    if (ObjectName.isEmpty()) {
        ui->cmbTableName->setText(TableName);
        ui->cmbRefSchema->setText(Schema);
        ui->cmbConstType->setCurrentIndex(ctPrimary);
        ui->pagType->setCurrentWidget(ui->tabPrimary);
    }
    // Has to precede ShowDefine, which asks IsNew to decide whether there is a stored constraint
    // to look for.
    SetIsNew(ObjectName.isEmpty());
    CreateTaskButton();
    ShowWindow();
    ShowDefine();
}

TfrmConst::~TfrmConst() = default;

void TfrmConst::setupForm()
{
    buildStandardForm(ui, QStringLiteral("CONST"), [this] { actDeleteExecute(); }, false);

    fraStorage = new TfraStorage(this, ui->tabStorage);
    fraStorage->setObjectName(QStringLiteral("fraStorage"));
    ui->layStorage->addWidget(fraStorage);

    const TkxImageList *images = TkxImageList::Main();
    const std::pair<QAction *, int> actionImages[] = {
        {ui->actAddAll, kximg::AddAll},       {ui->actAdd, kximg::AddOne},         {ui->actRemove, kximg::RemoveOne},
        {ui->actRemoveAll, kximg::RemoveAll}, {ui->actGridAdd, kximg::RowAdd},     {ui->actGridDelete, kximg::RowDelete}};
    for (const auto &[action, image] : actionImages)
        action->setIcon(images->Icon(image));

    ui->cmbConstType->addItems(typeNames);
    ui->cmbConstType->setCharCase(ecUpperCase);
    ui->cmbAccessMethod->setCharCase(ecUpperCase);
    ui->txtCheck->SetWordWrap(false);
    // The grids are set up before the signals are connected, and both after the storage frame
    // exists, since the handlers reach for all of them.
    setupGrids();
    wireControls();
}

void TfrmConst::setupGrids()
{
    // Both grids: a header row over one empty row, edited in place.
    for (auto [grid, header] : {std::pair{ui->grdForeign, foreignHeader}, {ui->grdExclude, excludeHeader}}) {
        // No fixed columns and one fixed row: row 0 is the header, data starts at row 1. Two rows
        // in all therefore mean a single empty data row.
        grid->setFixedCols(0);
        grid->setFixedRows(1);
        grid->setColCount(int(header.size()));
        grid->setRowCount(2);
        grid->setHeader(header);
        grid->setGridMode(geAccess);
        grid->setOptions(goEditing | goAlwaysShowEditor | goTabs | goColSizing);
    }
    // Only the table column of a pair is picked from a list; the referenced column in column 0
    // comes from the chosen index and is not edited.
    ui->grdForeign->setEditStyles(1, geDropList);
    ui->grdForeign->setColumnWidth(0, 180);
    ui->grdForeign->setColumnWidth(1, 180);
    for (int c = 0; c < 5; ++c) {
        ui->grdExclude->setEditStyles(c, gePickList);
        ui->grdExclude->setColumnWidth(c, excludeWidths[c]);
    }

    const QColor face = ColorToQColor(ColorToRGB(clBtnFace));
    // Column 0 is painted in the button colour to show that it is read-only, and its text has to
    // be drawn again because the fill covers it. Header cells and column 1 keep the grid's own
    // drawing.
    ui->grdForeign->OnDrawCell = [face](TkxStringGrid *grid, int col, int row, QPainter *painter, const QRect &rect,
                                    bool) {
        if (col != 0 || row < grid->FixedRows())
            return;
        painter->fillRect(rect, face);
        painter->setPen(QColor(Qt::black));
        painter->drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, grid->Cells(col, row));
    };
    ui->grdForeign->OnSelectCell = [this](TkxStringGrid *grid, int col, int row, bool &) {
        // goEditing is an option of the whole grid, so a rule for single cells is kept by
        // switching it each time another cell is selected.
        TGridOptions options = grid->Options();
        options.setFlag(goEditing, IsForeignCellEditable(col, row));
        grid->setOptions(options);
    };
    ui->grdForeign->OnGetPickListitems = [this](int col, int, QStringList &items) {
        items.clear();
        // The choices are the names in the table column list at this moment, so they follow the
        // table shown and need no read of their own.
        if (col == 1)
            items = tableColumns();
    };
    ui->grdForeign->OnSetEditText = [this](TkxStringGrid *, int, int, const QString &) { setModifiedByUser(); };

    ui->grdExclude->OnDrawCell = [this, face](TkxStringGrid *grid, int col, int row, QPainter *painter,
                                          const QRect &rect, bool) {
        // Columns 1 to 3 are covered only while the access method has no use for them. The fill
        // hides their text but leaves the cell values in place.
        if (row < grid->FixedRows() || col < 1 || col > 3 || !hidesOrderColumns(ui->cmbAccessMethod->currentText()))
            return;
        painter->fillRect(rect, face);
    };
    ui->grdExclude->OnSelectCell = [this](TkxStringGrid *grid, int col, int row, bool &) {
        TGridOptions options = grid->Options();
        options.setFlag(goEditing, IsExcludeCellEditable(col, row));
        grid->setOptions(options);
    };
    ui->grdExclude->OnGetPickListitems = [this](int col, int row, QStringList &items) {
        // An error while the list is built is displayed here instead of leaving through the grid's
        // callback.
        RunShowingErrors([&] { items = ExcludePickList(col, row); });
    };
    ui->grdExclude->OnSetEditText = [this](TkxStringGrid *grid, int, int row, const QString &value) {
        // Emptying a cell neither adds a row nor marks the window as modified.
        if (value.isEmpty())
            return;
        // Typing in the last row appends another, so an empty row stays ready below the data. With
        // a header and two data rows RowCount is 3; a value in row 2 makes it 4, and row 3 is the
        // new empty one.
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
    connect(ui->actAddAll, &QAction::triggered, this, [this] { btnAddAllClick(); });
    connect(ui->actAdd, &QAction::triggered, this, [this] { btnAddClick(); });
    connect(ui->actRemove, &QAction::triggered, this, [this] { btnRemoveClick(); });
    connect(ui->actRemoveAll, &QAction::triggered, this, [this] { btnRemoveAllClick(); });
    connect(ui->actGridAdd, &QAction::triggered, this, [this] { btnGridAddClick(); });
    connect(ui->actGridDelete, &QAction::triggered, this, [this] { btnGridDeleteClick(); });

    connect(txtName, &QLineEdit::textEdited, this, [this] { setModifiedByUser(); });
    // editTextChanged also fires for texts set by code. That does no lasting harm during a load,
    // because showDefine clears the modified state when it ends.
    for (TkxComboBox *box : {cmbSchema, ui->cmbTableName, ui->cmbRefSchema, ui->cmbRefTable, ui->cmbRefIndex})
        connect(box, &QComboBox::editTextChanged, this, [this] { setModifiedByUser(); });
    ui->txtCheck->OnChange = [this](TEditor *) { setModifiedByUser(); };
    for (QGroupBox *group : {ui->rdoUpdateAction, ui->rdoDeleteAction})
        for (TkxRadioButton *radio : actionButtons(group))
            connect(radio, &QAbstractButton::clicked, this, [this] { setModifiedByUser(); });
    // activated fires for a choice by the user and not for setCurrentIndex, so code that sets the
    // type has to call cmbConstTypeChange itself, as showDefine does.
    connect(ui->cmbConstType, &QComboBox::activated, this, ShowingErrors([this] { cmbConstTypeChange(); }));
    connect(ui->cmbAccessMethod, &QComboBox::activated, this, [this] { cmbAccessMethodChange(); });
    ui->cmbAccessMethod->OnDropDown = [this](TkxComboBox *) {
        RunShowingErrors([this] {
            // The methods are read when the box is first opened empty; after that the list is
            // kept. For a stored exclusion constraint showDefine puts in its one method, so no
            // read takes place.
            if (ui->cmbAccessMethod->count() == 0)
                FillAccessMethods();
        });
    };

    // The pick lists are read without a local wait.
    wireSchemaPicker(cmbSchema);
    wireSchemaPicker(ui->cmbRefSchema);
    // Builds the drop-down handler for a table box from the schema box beside it. The schema is
    // read at each opening, so the list follows a changed schema. The load state is a child of the
    // box and is destroyed with it.
    const auto tables = [this](TkxComboBox *box, TkxComboBox *schema) {
        box->OnDropDown = [this, schema, state = new TkxLoadState(box)](TkxComboBox *box) {
            TkxSession &db = session();
            kxframes::RefillPickList(state, box, db.Connection(),
                                     {{KxObjectListSQL(db.DBVer(), db.IsAdvancedServer(), QStringLiteral("TABLE")),
                                       {QStringLiteral("SCHEMA")},
                                       {KxObjectListSchema(schema->currentText())}}});
        };
    };
    tables(ui->cmbTableName, cmbSchema);
    tables(ui->cmbRefTable, ui->cmbRefSchema);
    // The offered indexes depend on both the schema and the parent table, each taken from its box
    // as the list opens.
    ui->cmbRefIndex->OnDropDown = [this, state = new TkxLoadState(ui->cmbRefIndex)](TkxComboBox *box) {
        kxframes::RefillPickList(state, box, session().Connection(),
                                 {{constraintsql::ReferenceIndexSQL(),
                                   {QStringLiteral("SCHEMANAME"), QStringLiteral("TBLNAME")},
                                   {ui->cmbRefSchema->currentText(), ui->cmbRefTable->currentText()}}});
    };
    onBoxExit(ui->cmbTableName, [this] { cmbTableNameExit(); });
    // Leaving any of the three boxes can complete the reference. RefreshForeignColumns itself
    // decides whether the index really changed, so leaving them unchanged costs no read.
    for (TkxComboBox *box : {ui->cmbRefSchema, ui->cmbRefTable, ui->cmbRefIndex})
        onBoxExit(box, [this] { RefreshForeignColumns(); });
    kxframes::WireColumnPicker(ui->lstTabCol, ui->lstIdxCol, [this] { btnAddClick(); }, [this] { btnRemoveClick(); });

    kxframes::GuardPageChanges(pagObject, m_page,
                               {[this] { return pagObjectChanging(); }, [this] { pagObjectChange(); }});
}

QString TfrmConst::identityText() const
{
    return ObjectIdentityText(session(), 6, cmbSchema->currentText(), txtName->text(), FTableName);
}

// The buttons are found by name: the group's object name followed by 0 to 4, so the digit is the
// action index. A button that is not found gives a null entry instead of shifting the others,
// which keeps list position and action equal.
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
    ui->pnlType->setEnabled(IsNew());
    ui->pnlAccessMethod->setEnabled(IsNew());
    if (IsNew() && SourceMode == smShow)
        ui->cmbTableName->setFocus();
}

void TfrmConst::UpdateActions()
{
    actCompile->setEnabled(Modified());
    actDelete->setEnabled(!IsNew());
}

int TfrmConst::ConstraintType() const
{
    // A box without a selection has the index -1, which counts as 0, the primary key.
    return qMax(0, ui->cmbConstType->currentIndex());
}

int TfrmConst::UpdateAction() const
{
    return checkedAction(ui->rdoUpdateAction);
}

int TfrmConst::DeleteAction() const
{
    return checkedAction(ui->rdoDeleteAction);
}

int TfrmConst::checkedAction(QGroupBox *group) const
{
    const QList<TkxRadioButton *> buttons = actionButtons(group);
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.at(i) && buttons.at(i)->isChecked())
            return i;
    // With no button checked the action is raNoAction, so a statement has a defined action in any
    // case.
    return raNoAction;
}

void TfrmConst::SetUpdateAction(int index)
{
    // value() returns null for an index outside the list, so an unknown action leaves the buttons
    // as they are.
    if (TkxRadioButton *button = actionButtons(ui->rdoUpdateAction).value(index))
        button->setChecked(true);
}

void TfrmConst::SetDeleteAction(int index)
{
    if (TkxRadioButton *button = actionButtons(ui->rdoDeleteAction).value(index))
        button->setChecked(true);
}

QStringList TfrmConst::tableColumns() const
{
    QStringList columns;
    for (int i = 0; i < ui->lstTabCol->count(); ++i)
        columns << ui->lstTabCol->item(i)->text();
    return columns;
}

// ---- loading -----------------------------------------------------------------

// What the window shows of its constraint, read without a widget.
struct TfrmConst::TDefineRead
{
    // Distinguishes a new constraint, which has nothing stored, from a stored one that was not
    // found; Stored is empty in both cases.
    bool New = false;
    std::optional<TkxStoredConstraint> Stored;
    // Can differ from the table the read was asked for: for a stored constraint it is the table
    // the catalog names.
    QString Table; // whose columns TableColumns are
    QStringList TableColumns;
    QStringList KeyColumns; // of a stored primary or unique key
};

void TfrmConst::readList(QWidget *list, const QString &sql, const QStringList &names, const QStringList &values,
                         std::function<void(const QStringList &)> show)
{
    // Each widget owns one load state, created at its first read and found again among its direct
    // children afterwards. Two reads with the same widget therefore share a state, so lists that
    // load side by side need different widgets.
    auto *state = list->findChild<TkxLoadState *>(QString(), Qt::FindDirectChildrenOnly);
    if (!state)
        state = new TkxLoadState(list);
    kxframes::ReadList(state, list, session().Connection(), {{sql, names, values}}, std::move(show));
}

void TfrmConst::ShowTableColumns()
{
    const QString table = ui->cmbTableName->currentText();
    // The table is captured by value, so m_lastColumnTable names the table the columns were read
    // for, even if the box has been changed before the answer comes.
    const auto show = [this, table](const QStringList &columns) {
        m_lastColumnTable = table;
        ui->lstTabCol->clear();
        ui->lstTabCol->addItems(columns);
    };
    // During showDefine the columns are already at hand and are shown without another read. The
    // table is compared because the box need not hold the one that was read.
    if (m_shownRead && m_shownRead->Table == table) {
        show(m_shownRead->TableColumns);
        return;
    }
    const TkxSession &db = session();
    readList(ui->lstTabCol, constraintsql::TableColumnSQL(db.DBVer()), {QStringLiteral("SCHEMA"), QStringLiteral("TBLNAME")},
             {cmbSchema->currentText(), table}, show);
}

void TfrmConst::ShowIndexColumns()
{
    // Emptied before the early return, so for a new constraint this only clears the chosen
    // columns: they belong to the table or type left behind.
    ui->lstIdxCol->clear();
    if (IsNew() || FConstraintOid.isEmpty())
        return;
    // While a load is being shown the key columns come with it; for types other than primary and
    // unique key readDefine leaves them empty.
    if (m_shownRead) {
        ui->lstIdxCol->addItems(m_shownRead->KeyColumns);
        return;
    }
    readList(ui->lstIdxCol, constraintsql::KeyColumnSQL(), {QStringLiteral("CONOID")}, {FConstraintOid},
             [this](const QStringList &columns) {
                 // Cleared again when the answer arrives, since columns may have been added by
                 // hand in the meantime.
                 ui->lstIdxCol->clear();
                 ui->lstIdxCol->addItems(columns);
             });
}

// Takes all it needs as parameters and touches no control, so it does not depend on what the user
// does in the window during the read. A stored constraint that is not found ends the read early,
// with Stored empty.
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
        // The columns below are read for the table the constraint is stored with, not for the text
        // that was in the box.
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
    // An empty box falls back to the table the window was opened for, because the table is part of
    // the search for the constraint.
    if (ui->cmbTableName->currentText().isEmpty())
        ui->cmbTableName->setText(FTableName);
    // Until the answer the window shows what it had, unmodified as after a
    // read at once.
    SetModified(false);
    TkxSession &db = session();
    TkxConnection *connection = db.Connection();
    const int version = db.DBVer();
    // The values are taken here, once, so the read works with one consistent set even if the boxes
    // are edited before it ends.
    const QString schema = cmbSchema->currentText();
    const QString table = ui->cmbTableName->currentText();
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
    // Points to the caller's record and is valid only during this call. ShowTableColumns and
    // ShowIndexColumns use it in place of a read when they are reached from here.
    m_shownRead = &read;
    // Runs on every way out, also when loadFailed leaves by an exception, so m_shownRead does not
    // dangle. The modified state is cleared while m_loading is still set, after all control
    // changes of the load.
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
    if (ui->cmbTableName->currentText().isEmpty())
        ui->cmbTableName->setText(FTableName);
    ui->lstIdxCol->clear();
    ui->lstTabCol->clear();
    // Reset first, so that nothing kept from the constraint shown before gets into the statements
    // of this one.
    FKept = TkxConstraintKept();

    if (!IsNew()) {
        const std::optional<TkxStoredConstraint> &stored = read.Stored;
        if (!stored)
            loadFailed();
        const QString &contype = stored->Type;
        // Needed by ShowIndexColumns for a later read of the key columns; with an empty value it
        // reads nothing.
        FConstraintOid = stored->ConstraintOid;

        ui->cmbTableName->setText(stored->Table);
        // A window opened without a table learns it here, and the identity text uses it from then
        // on.
        if (FTableName.isEmpty())
            FTableName = stored->Table;
        fraStorage->Init(schema, name);
        if (contype == QLatin1String("c")) {
            ui->cmbConstType->setCurrentIndex(ctCheck);
            ui->txtCheck->SetLines(stored->CheckText.split(QLatin1Char('\n')));
        } else if (contype == QLatin1String("u")) {
            ui->cmbConstType->setCurrentIndex(ctUnique);
        } else if (contype == QLatin1String("p")) {
            ui->cmbConstType->setCurrentIndex(ctPrimary);
        }
        // These three types rest on an index, so they have a tablespace to show; check and foreign
        // key constraints do not.
        if (contype == QLatin1String("u") || contype == QLatin1String("p") || contype == QLatin1String("x")) {
            fraStorage->SetTablespace(stored->Tablespace);
            fraStorage->ShowDefine(TStorageDefinition()); // a constraint's storage reads nothing
        }
        if (contype == QLatin1String("f")) {
            ui->cmbConstType->setCurrentIndex(ctForeign);
            ui->cmbRefSchema->setText(stored->RefSchema);
            ui->cmbRefIndex->setText(stored->RefIndex);
            ui->cmbRefTable->setText(stored->RefTable);
            // A negative index means the stored action is not among the known ones; the buttons
            // then stay as they were.
            const int updateIndex = ReferentialActionIndex(stored->UpdateType);
            if (updateIndex >= 0)
                SetUpdateAction(updateIndex);
            const int deleteIndex = ReferentialActionIndex(stored->DeleteType);
            if (deleteIndex >= 0)
                SetDeleteAction(deleteIndex);
            ui->grdForeign->Clear();
            ui->grdForeign->setHeader(foreignHeader);
            // One row for the header and one for each pair, but at least two: three pairs give 4
            // rows, none gives 2, so an empty data row remains.
            ui->grdForeign->setRowCount(qMax(2, int(stored->ForeignPairs.size()) + 1));
            for (int i = 0; i < stored->ForeignPairs.size(); ++i) {
                ui->grdForeign->setCells(0, i + 1, stored->ForeignPairs.at(i).first);
                ui->grdForeign->setCells(1, i + 1, stored->ForeignPairs.at(i).second);
            }
            ui->grdForeign->FocusCell(1, 1);
            // Notes the index whose columns the grid shows. Without it, just leaving one of the
            // reference boxes would refill the grid and drop the stored pairs. The key is put
            // together as in RefreshForeignColumns.
            m_lastForeignIndex = ui->cmbRefSchema->currentText() + QLatin1Char('\n') + ui->cmbRefIndex->currentText();
        }
        if (contype == QLatin1String("x")) {
            ui->cmbConstType->setCurrentIndex(ctExclude);
            {
                // The refill is no choice of another method, so the box stays silent while its
                // single entry is put in.
                const QSignalBlocker block(ui->cmbAccessMethod);
                ui->cmbAccessMethod->clear();
                ui->cmbAccessMethod->addItem(stored->AccessMethod);
                ui->cmbAccessMethod->setCurrentIndex(0);
            }
            ui->grdExclude->Clear();
            ui->grdExclude->setHeader(excludeHeader);
            // A header, the elements and one empty row for the next entry: two elements give 4
            // rows, with row 3 left empty.
            ui->grdExclude->setRowCount(int(stored->Elements.size()) + 2);
            for (int i = 0; i < stored->Elements.size(); ++i) {
                const TkxExcludeElement &e = stored->Elements.at(i);
                ui->grdExclude->setRows(i + 1, {e.Column, e.Order, e.Nulls, e.OpClass, e.Operator});
            }
        }
        FKept = stored->Kept;
        if (FKept.DeleteAction >= 0)
            FKept.DeleteAction = DeleteAction(); // the columns belong to the action shown
        // Called by hand because setting the index does not emit activated. It brings up the right
        // page and storage tab and starts the exclusion lists; the modified state it sets is
        // cleared again when this function ends.
        cmbConstTypeChange();
    }
    // Check and foreign key constraints need the table's columns too, and cmbConstTypeChange loads
    // them only for the key types.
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
    // Gathers the controls of all types, not only the current one, so whoever builds the text has
    // to go by Type.
    TkxConstraintStatement s;
    s.Type = ConstraintType();
    s.SchemaPrefix = GetSchemaPrefixEx(cmbSchema->currentText(), connectionWindow().DefaultSchema());
    s.Table = ui->cmbTableName->currentText();
    s.Name = txtName->text();
    s.CheckText = ui->txtCheck->Lines()->Text();
    for (int i = 0; i < ui->lstIdxCol->count(); ++i)
        s.KeyColumns << ui->lstIdxCol->item(i)->text();
    s.RefSchema = ui->cmbRefSchema->currentText();
    s.RefTable = ui->cmbRefTable->currentText();
    // Every data row is taken, an empty one included, so a pair may consist of empty strings. The
    // same holds for the exclusion elements below, whose grid normally ends with an empty entry
    // row.
    for (int r = ui->grdForeign->FixedRows(); r < ui->grdForeign->RowCount(); ++r)
        s.ForeignPairs.append({ui->grdForeign->Cells(0, r), ui->grdForeign->Cells(1, r)});
    s.UpdateAction = UpdateAction();
    s.DeleteAction = DeleteAction();
    s.AccessMethod = ui->cmbAccessMethod->currentText();
    for (int r = ui->grdExclude->FixedRows(); r < ui->grdExclude->RowCount(); ++r)
        s.Elements.append({ui->grdExclude->Cells(0, r), ui->grdExclude->Cells(1, r), ui->grdExclude->Cells(2, r),
                           ui->grdExclude->Cells(3, r), ui->grdExclude->Cells(4, r)});
    s.TableColumns = tableColumns();
    // Storage text is added only for types with an index, and then in two cases: a stored
    // constraint while the option shows storage source, or script text with storage switched on. A
    // new primary key in an open window meets neither and gets none.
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
    S << ConstraintDropStatement(cmbSchema->currentText(), ui->cmbTableName->currentText(), txtName->text());
}

// ---- compile -----------------------------------------------------------------

void TfrmConst::StartCompile(const TkxCompileEnd &end)
{
    ExitActiveControl();
    // Ends the compile by Abort after the message, so the checks below need no return: the first
    // one that fails is the only one reported.
    const auto refuse = [this](const QString &text, QWidget *control, bool definitionPage) {
        AppMessageBox(text, MB_OK | MB_ICONWARNING);
        if (definitionPage && pagObject->currentWidget() != tabDefine) {
            // Signals are blocked because this page change must not trigger the page guard, which
            // would ask about compiling in the middle of a compile. m_page is then brought up to
            // date by hand.
            const QSignalBlocker block(pagObject);
            pagObject->setCurrentWidget(tabDefine);
            m_page = pagObject->currentIndex();
        }
        // A control on a page that is not shown cannot take the focus; the message alone has to do
        // then.
        if (control->isVisible())
            control->setFocus();
        Abort();
    };
    if (ui->cmbTableName->currentText().isEmpty())
        refuse(QStringLiteral("テーブルを設定して下さい。"), ui->cmbTableName, true);
    const int type = ConstraintType();
    // Only a foreign key needs the reference. The index is required as well, since its columns are
    // what fills the pairs.
    if (type == ctForeign) {
        if (ui->cmbRefSchema->currentText().isEmpty())
            refuse(QStringLiteral("スキーマを設定して下さい。"), ui->cmbRefSchema, true);
        if (ui->cmbRefTable->currentText().isEmpty())
            refuse(QStringLiteral("親テーブルを設定して下さい。"), ui->cmbRefTable, true);
        if (ui->cmbRefIndex->currentText().isEmpty())
            refuse(QStringLiteral("インデックスを設定して下さい。"), ui->cmbRefIndex, true);
    }
    if (txtName->text().isEmpty())
        refuse(QStringLiteral("名前を入力して下さい。"), txtName, false);
    if (cmbSchema->currentText().isEmpty())
        refuse(QStringLiteral("スキーマ名を入力して下さい。"), cmbSchema, false);
    // The columns of the other types come from their own grids or text, so an empty key list
    // matters only for these two.
    if ((type == ctPrimary || type == ctUnique) && ui->lstIdxCol->count() == 0)
        refuse(QStringLiteral("列を指定して下さい。"), ui->lstIdxCol, true);
    if (type == ctPrimary || type == ctUnique)
        fraStorage->Check();

    QStringList sql;
    // A stored constraint is changed by dropping it and adding it again, so the drop has to come
    // first: the new one may carry the same name.
    if (!IsNew())
        GetSourceDrop(sql);
    GetSourceAdd(sql);

    // The statements go out as one list, and the function after the target runs once they have
    // succeeded.
    RunCompileStatements(
        *this, sql, standardTarget(otConstraint, ui->cmbTableName->currentText()),
        [this] {
            if (FTableName.isEmpty())
                FTableName = ui->cmbTableName->currentText();
            // Has to be set before ShowDefine, so that the constraint just created is read back
            // from the catalog. The reload also fetches its ConstraintOid, which a dropped and
            // added constraint gets anew.
            SetIsNew(false);
            RefreshObjectLists();
            ShowDefine();
        },
        end);
}

// ---- commands ----------------------------------------------------------------

void TfrmConst::actDeleteExecute()
{
    // The command can be reached by other ways than the enabled button, so the state is checked
    // here as well.
    if (!actDelete->isEnabled())
        return;
    if (!askDelete())
        return;
    m_command.Send(session().Connection(),
                   ConstraintDeleteStatement(cmbSchema->currentText(), ui->cmbTableName->currentText(), txtName->text()),
                   [this] {
                       AppMessageBox(QStringLiteral("オブジェクトが削除されました。"), MB_OK | MB_ICONINFORMATION);
                       // Cleared before the window closes, so the close finds no unsaved changes
                       // of an object that no longer exists.
                       SetModified(false);
                       RefreshObjectLists();
                       FrameWidget()->close();
                   });
}

bool TfrmConst::pagObjectChanging()
{
    return AskCompileBeforePageChange();
}

void TfrmConst::pagObjectChange()
{
    // The definition is read again for the page now shown. pagObjectChanging comes first and asks
    // about pending changes, which this reload would replace.
    ShowDefine();
}

// ---- control rules -----------------------------------------------------------

void TfrmConst::cmbConstTypeChange()
{
    const int type = ConstraintType();
    QWidget *const pages[] = {ui->tabPrimary, ui->tabUnique, ui->tabForeign, ui->tabCheck, ui->tabExclude};
    // Bounded to the five entries, so a type beyond the list still yields a page.
    QWidget *page = pages[qBound(0, type, 4)];
    ui->pagType->setCurrentWidget(page);
    if (type == ctPrimary || type == ctUnique) {
        // The primary and unique pages share a single panel of key columns. addWidget gives it the
        // new page as parent and so takes it away from the other; it is moved only when the page
        // really differs.
        if (ui->pnlKeyColumns->parentWidget() != page)
            page->layout()->addWidget(ui->pnlKeyColumns);
        ShowTableColumns();
        ShowIndexColumns();
    }
    pagObject->setTabVisible(pagObject->indexOf(ui->tabStorage),
                             type == ctPrimary || type == ctUnique || type == ctExclude);
    // A new exclusion constraint has no method yet, so the methods are read and the first is
    // selected. A stored one already has its method in the box and needs only the lists that
    // depend on it.
    if (IsNew() && type == ctExclude)
        FillAccessMethods(true);
    else if (type == ctExclude)
        readExcludeLists();
    setModifiedByUser();
}

void TfrmConst::cmbTableNameExit()
{
    const QString table = ui->cmbTableName->currentText();
    // Leaving the box unchanged does nothing, which keeps the key columns already chosen; after
    // another table they are cleared for a new constraint.
    if (table != m_lastColumnTable && !cmbSchema->currentText().isEmpty() && !table.isEmpty()) {
        ShowTableColumns(); // also the exclusion grid's column list
        ShowIndexColumns();
    }
}

void TfrmConst::btnAddAllClick()
{
    if (kxframes::AddColumns(ui->lstTabCol, ui->lstIdxCol, false))
        setModifiedByUser();
}

void TfrmConst::btnAddClick()
{
    if (kxframes::AddColumns(ui->lstTabCol, ui->lstIdxCol, true))
        setModifiedByUser();
}

void TfrmConst::btnRemoveClick()
{
    if (kxframes::RemoveSelectedColumns(ui->lstIdxCol))
        setModifiedByUser();
}

void TfrmConst::btnRemoveAllClick()
{
    ui->lstIdxCol->clear();
    setModifiedByUser();
}

void TfrmConst::RefreshForeignColumns()
{
    const QString schema = ui->cmbRefSchema->currentText();
    const QString index = ui->cmbRefIndex->currentText();
    if (schema.isEmpty() || index.isEmpty())
        return;
    // Only another index refills the grid: leaving a box unchanged keeps the
    // table columns the user chose.
    const QString key = schema + QLatin1Char('\n') + index;
    if (key == m_lastForeignIndex)
        return;
    const TkxSession &db = session();
    readList(ui->grdForeign, constraintsql::IndexKeyColumnSQL(db.DBVer()), {QStringLiteral("SCHEMA"), QStringLiteral("IDXNAME")},
             {schema, index}, [this, key](const QStringList &columns) { showForeignColumns(key, columns); });
}

void TfrmConst::showForeignColumns(const QString &key, const QStringList &columns)
{
    // Set only with the answer, so an index whose read failed is tried again when a box is next
    // left.
    m_lastForeignIndex = key;
    ui->grdForeign->Clear();
    ui->grdForeign->setHeader(foreignHeader);
    // Three columns give 4 rows with the header; an index without columns gives 2, so the grid
    // keeps one data row.
    ui->grdForeign->setRowCount(qMax(2, int(columns.size()) + 1));
    for (int i = 0; i < columns.size(); ++i)
        ui->grdForeign->setCells(0, i + 1, columns.at(i));
    if (columns.isEmpty())
        ui->grdForeign->setRows(ui->grdForeign->RowCount() - 1, QStringList());
    ui->grdForeign->FocusCell(0, 1);
    setModifiedByUser();
}

void TfrmConst::FillAccessMethods(bool selectFirst)
{
    const TkxSession &db = session();
    readList(ui->cmbAccessMethod, constraintsql::AccessMethodSQL(db.DBVer()), {}, {},
             [this, selectFirst](const QStringList &methods) {
                 {
                     const QSignalBlocker block(ui->cmbAccessMethod);
                     // The text is saved before the clear, which removes it, so the former method
                     // can be found again in the new list.
                     const QString current = ui->cmbAccessMethod->currentText();
                     ui->cmbAccessMethod->clear();
                     ui->cmbAccessMethod->addItems(methods);
                     // findText gives -1 for a method that is not in the list, and an empty list
                     // has no index 0. In both cases the check below skips the selection.
                     const int index = selectFirst ? 0 : ui->cmbAccessMethod->findText(current);
                     if (index >= 0 && index < ui->cmbAccessMethod->count())
                         ui->cmbAccessMethod->setCurrentIndex(index);
                 }
                 // Runs after the method is in the box, because the operator classes are read for
                 // exactly that method.
                 readExcludeLists();
             });
}

void TfrmConst::readOperatorClasses()
{
    // The box shows capitals, while the catalog search and the remembered method use lower case;
    // both sides have to be in the same form for the comparison.
    const QString method = ui->cmbAccessMethod->currentText().toLower();
    if (method.isEmpty() || method == m_operatorClassMethod)
        return;
    readList(ui->grdExclude, constraintsql::OperatorClassSQL(), {QStringLiteral("AMNAME")}, {method},
             [this, method](const QStringList &classes) {
                 // Method and list are replaced together when the answer arrives. Until then
                 // ExcludePickList sees that they do not match the box and offers nothing, instead
                 // of the classes of the former method.
                 m_operatorClassMethod = method;
                 m_operatorClasses = classes;
             });
}

void TfrmConst::readExcludeLists()
{
    if (SourceMode == smText)
        return; // a script's hidden instance offers no lists
    readOperatorClasses();
    // The operators do not depend on the method, so they are read once and kept. The read hangs on
    // the page because the grid already carries the load state of the operator classes.
    if (m_operators.isEmpty())
        readList(ui->tabExclude, constraintsql::OperatorSQL(), {}, {},
                 [this](const QStringList &operators) { m_operators = operators; });
}

void TfrmConst::cmbAccessMethodChange()
{
    readOperatorClasses();
    const int last = ui->grdExclude->RowCount() - 1;
    for (int c = 1; c <= 3; ++c)
        ui->grdExclude->setCells(c, last, QString());
    // Whether columns 1 to 3 are painted blank depends on the method, so the whole grid has to be
    // drawn again, not just the cells set above.
    ui->grdExclude->viewport()->update();
    setModifiedByUser();
}

void TfrmConst::btnGridAddClick()
{
    // An insert position equal to RowCount appends the row at the end.
    ui->grdExclude->InsertRow(ui->grdExclude->RowCount());
}

void TfrmConst::btnGridDeleteClick()
{
    // At least one data row stays: with a header and two data rows 3 - 1 is 2 and the current one
    // goes, with a single data row 2 - 1 is 1 and it is kept. The header is never deleted.
    if (ui->grdExclude->RowCount() - ui->grdExclude->FixedRows() > 1 && ui->grdExclude->Row() >= ui->grdExclude->FixedRows())
        ui->grdExclude->DeleteRow(ui->grdExclude->Row());
    setModifiedByUser();
}

// Column name and operator can be entered for every method; the three columns between them only
// where the method supports them. The painting in setupGrids uses the same test, so locked cells
// are also the blank ones.
bool TfrmConst::IsExcludeCellEditable(int col, int row) const
{
    if (row < ui->grdExclude->FixedRows())
        return false;
    if (col >= 1 && col <= 3)
        return !hidesOrderColumns(ui->cmbAccessMethod->currentText());
    return true;
}

bool TfrmConst::IsForeignCellEditable(int col, int row) const
{
    if (row < ui->grdForeign->FixedRows() || col == 0)
        return false;
    // A table column can be chosen only opposite a referenced column, so the empty row of a grid
    // without an index stays locked.
    return !ui->grdForeign->Cells(0, row).isEmpty();
}

// Row and column are those of the cell being edited. Only columns 1 and 2 have fixed choices; the
// others offer what has been loaded so far and can be empty while a read is under way.
QStringList TfrmConst::ExcludePickList(int col, int row)
{
    if (row < ui->grdExclude->FixedRows())
        return {};
    switch (col) {
    case 0:
        if (cmbSchema->currentText().isEmpty() || ui->cmbTableName->currentText().isEmpty())
            return {};
        return tableColumns();
    case 1:
        return {QStringLiteral("ASC"), QStringLiteral("DESC")};
    case 2:
        return {QStringLiteral("FIRST"), QStringLiteral("LAST")};
    case 3:
        return m_operatorClassMethod == ui->cmbAccessMethod->currentText().toLower() ? m_operatorClasses : QStringList();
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
                             // The window shows itself in its constructor, so nothing more is
                             // called on it here.
                             return new TfrmConst(owner, args.Schema, args.ObjectName, args.TableName);
                         });
    // Scripts for many constraints are built from the session and the object keys alone, without
    // opening a window for each.
    RegisterBulkScriptBuilder(otConstraint, [](IKxConnectionWindow &owner, const QList<TkxScriptRequest> &requests) {
        return ConstraintScripts(owner.Session(), TableObjectKeys(requests));
    });
}
