/*
 * Runs a page that edits how a table or similar object is stored (storage type, parent tables,
 * autovacuum settings of the table and its TOAST table, logging, tablespace) and turns the
 * controls into CREATE clauses or ALTER statements. Init fixes the object kind and the storage
 * types on offer, ReadStorageDefinition collects the catalog values without touching a widget, and
 * ShowDefine puts them into the controls. Save then records the state that the IsChanged tests
 * compare against, so it has to follow ShowDefine, or loaded values would count as edits. The
 * GetSource methods read the controls directly, together with the parents and the disabled flags
 * kept from loading.
 */
#include "frames/frastorage.h"
#include "ui_frastorage.h"

#include "browser/kxforms.h"
#include "controls/kximagelist.h"
#include "controls/kxinplaceeditor.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxoption.h"
#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "frames/framesupport.h"
#include "platform/db/kxconnection.h"


namespace {

// The position in this list is the index used for TableEdits, ToastEdits, VacuumLabels and the
// value lists of ShowDefine, so an entry can only be moved or added together with those. Slot 0 is
// a check box and the others are number edits.
const char *const storageVacuumKeys[VacuumSettingCount] = {
    "autovacuum_enabled",
    "autovacuum_vacuum_threshold",
    "autovacuum_analyze_threshold",
    "autovacuum_vacuum_scale_factor",
    "autovacuum_analyze_scale_factor",
    "autovacuum_vacuum_cost_delay",
    "autovacuum_vacuum_cost_limit",
    "autovacuum_freeze_min_age",
    "autovacuum_freeze_max_age",
    "autovacuum_freeze_table_age",
};

} // namespace

// The returned text is also the key by which GetStorageType and ShowDefine recognise an entry of
// the combo box, so the three names must stay distinct.
QString StorageTypeName(TStorageType type)
{
    switch (type) {
    case ptPartition:
        return QStringLiteral("継承");
    case ptTemp:
        return QStringLiteral("一時表");
    case ptNormal:
        break;
    }
    return QStringLiteral("標準");
}

// An index outside 0 to VacuumSettingCount - 1 gives a null string instead of reading past the key
// list.
QString VacuumParameterName(int index)
{
    return index >= 0 && index < VacuumSettingCount ? QString::fromLatin1(storageVacuumKeys[index]) : QString();
}

// Splits at the first "=" only: "autovacuum_vacuum_threshold=50" gives that name and "50", while
// "a=b=c" gives "a" and "b=c". Without any "=" the value is a null string, which ShowDefine turns
// into an empty one so that the option still counts as set.
TkxRelOption SplitRelOption(const QString &entry)
{
    const qsizetype at = entry.indexOf(QLatin1Char('='));
    if (at < 0)
        return {entry, QString()};
    return {entry.left(at), entry.mid(at + 1)};
}

TkxRelBool ParseRelBool(const QString &value)
{
    // The server's reading of a boolean option: any unambiguous prefix of
    // true, false, yes and no, on and off, 1 and 0, in any case.
    const QString v = value.trimmed().toLower();
    if (v.isEmpty())
        return TkxRelBool::Invalid;
    // The minimum length keeps ambiguous prefixes out. "t" is enough for true, but off needs two
    // letters because "o" could also begin on; "of" is therefore False and "o" falls through to
    // Invalid.
    auto prefixOf = [&v](const char *word, int minimum) {
        const QString w = QString::fromLatin1(word);
        return v.size() >= minimum && w.startsWith(v);
    };
    if (prefixOf("true", 1) || prefixOf("yes", 1) || v == QLatin1String("on") || v == QLatin1String("1"))
        return TkxRelBool::True;
    if (prefixOf("false", 1) || prefixOf("no", 1) || prefixOf("off", 2) || v == QLatin1String("0"))
        return TkxRelBool::False;
    return TkxRelBool::Invalid;
}

TfraStorage::TfraStorage(TkxForm *owner, QWidget *parent)
    : QWidget(parent ? parent : owner), ui(std::make_unique<Ui::TfraStorage>()), FOwner(owner)
{
    ui->setupUi(this);
    m_tablespaceLoad = new TkxLoadState(ui->cmbTBS);
    // Slot 0 is null because the enabled setting is a check box. Loops over the whole array have
    // to test for null, and the loops that use the entries directly start at 1.
    TableEdits = {nullptr, ui->txtVacuumThreshold, ui->txtAnalyzeThreshold, ui->txtVacuumFactor,
                  ui->txtAnalyzeFactor, ui->txtVaccumDelay, ui->txtVacuumLimit, ui->txtFreezeMin,
                  ui->txtFreezeMax, ui->txtFreezeTable};
    ToastEdits = {nullptr, ui->txtToastVacuumThreshold, ui->txtToastAnalyzeThreshold, ui->txtToastVacuumFactor,
                  ui->txtToastAnalyzeFactor, ui->txtToastVaccumDelay, ui->txtToastVacuumLimit,
                  ui->txtToastFreezeMin, ui->txtToastFreezeMax, ui->txtToastFreezeTable};
    VacuumLabels = {ui->lblEnabled, ui->lblVacuumThreshold, ui->lblAnalyzeThreshold, ui->lblVacuumFactor,
                    ui->lblAnalyzeFactor, ui->lblVaccumDelay, ui->lblVacuumLimit, ui->lblFreezeMin,
                    ui->lblFreezeMax, ui->lblFreezeTable};

    ui->cmbStorageType->setEditable(false);
    ui->cmbStorageType->setCharCase(ecUpperCase);
    ui->cmbTBS->setEditable(true);
    ui->cmbTBS->setMaxVisibleItems(20);
    ui->btnPartIns->setIcon(TkxImageList::Main()->Icon(kximg::RowAdd));
    ui->btnPartDel->setIcon(TkxImageList::Main()->Icon(kximg::RowDelete));

    ui->grdPartition->setGridMode(geNormal);
    ui->grdPartition->setFixedCols(0);
    ui->grdPartition->setFixedRows(1);
    ui->grdPartition->setColCount(1);
    ui->grdPartition->setRowCount(2);
    ui->grdPartition->setHeader({QStringLiteral("親テーブル名")});
    ui->grdPartition->setColumnWidth(0, 389);
    ui->grdPartition->verticalHeader()->setDefaultSectionSize(18);
    ui->grdPartition->setOptions(ui->grdPartition->Options() | goEditing);
    ui->grdPartition->setEditStyles(0, gePickList);
    // The grid asks for the pick list each time it needs it, so the answer can come from whatever
    // grdPartitionGetPickListitems holds at that moment.
    ui->grdPartition->OnGetPickListitems = [this](int col, int row, QStringList &items) {
        items = grdPartitionGetPickListitems(col, row);
    };

    for (TkxNumEdit *edit : TableEdits)
        if (edit)
            edit->setAllowMinus(true);
    for (TkxNumEdit *edit : ToastEdits)
        if (edit)
            edit->setAllowMinus(true);

    // QComboBox::activated and QAbstractButton::clicked fire on user action, not when code calls
    // setCurrentIndex or setChecked. Code in this class that changes such a control therefore
    // calls the handler itself where the dependent controls must follow.
    connect(ui->cmbStorageType, &QComboBox::activated, this, [this] { cmbStorageTypeChange(); });
    connect(ui->chkAutoVacuum, &QAbstractButton::clicked, this, [this] { chkAutoVacuumClick(); });
    connect(ui->chkEnabled, &QAbstractButton::clicked, this, [this] { markModified(); });
    connect(ui->chkToastEnabled, &QAbstractButton::clicked, this, [this] { markModified(); });
    connect(ui->chkLog, &QAbstractButton::clicked, this, [this] { markModified(); });
    connect(ui->rdoTransaction, &QAbstractButton::clicked, this, [this] { markModified(); });
    connect(ui->rdoSession, &QAbstractButton::clicked, this, [this] { markModified(); });
    connect(ui->rdoVacuumTargetTable, &QAbstractButton::clicked, this, [this] { rdoVacuumTargetClick(); });
    connect(ui->rdoVacuumTargetToast, &QAbstractButton::clicked, this, [this] { rdoVacuumTargetClick(); });
    connect(ui->cmbTBS, &QComboBox::editTextChanged, this, [this] { markModified(); });
    ui->cmbTBS->OnDropDown = [this](TkxComboBox *) { cmbTBSDropDown(); };
    for (auto *edits : {&TableEdits, &ToastEdits})
        for (TkxNumEdit *edit : *edits)
            if (edit)
                connect(edit, &TkxNumEdit::OnChange, this, [this] { markModified(); });
    connect(ui->btnPartIns, &QToolButton::clicked, this, [this] { btnPartInsClick(); });
    connect(ui->btnPartDel, &QToolButton::clicked, this, [this] { btnPartDelClick(); });

    ui->pagStorage->setCurrentWidget(ui->tabDefault);
    ui->grpAutoVacuum->setVisible(false);
    IsInit = false;
    // Nothing has been clicked yet, so the handler is run once by hand to bring the edits and
    // labels in line with the initial state of the check box.
    chkAutoVacuumClick();
}

TfraStorage::~TfraStorage() = default;

void TfraStorage::markModified()
{
    if (FOwner)
        FOwner->SetModified(true);
}

bool TfraStorage::isTable() const
{
    return FObjType == otTable;
}

bool TfraStorage::tempSchema() const
{
    return FSchema.contains(QLatin1String("pg_temp"));
}

QString TfraStorage::objectText() const
{
    return QuoteRawName(FSchema) + QLatin1Char('.') + QuoteRawName(FObjectName);
}

// Takes what the user typed as a possibly qualified name first. If QuoteTypedName returns an empty
// string, the whole trimmed text is quoted as one single name.
QString TfraStorage::ParentCellSql(const QString &cell)
{
    const QString text = cell.trimmed();
    const QString typed = QuoteTypedName(text);
    return typed.isEmpty() ? QuoteName(text) : typed;
}

// Output is held back in just one case: the owner is in smShow mode and the ShowStorageSource
// option is off. Without an owner the page writes its clauses.
bool TfraStorage::storageOutput() const
{
    return !(FOwner && FOwner->SourceMode == smShow && !AppOption.ShowStorageSource);
}

// Compares texts, not positions, because Init fills the list differently for new, existing and
// temporary tables. No selection, or an unknown text, counts as ptNormal.
TStorageType TfraStorage::GetStorageType() const
{
    const QString text = ui->cmbStorageType->currentIndex() < 0 ? QString() : ui->cmbStorageType->currentText();
    if (text == StorageTypeName(ptPartition))
        return ptPartition;
    if (text == StorageTypeName(ptTemp))
        return ptTemp;
    return ptNormal;
}

// Returns 0 for the table and 1 for its TOAST table, the same numbers that index VacuumOptions and
// FLoadedDisabled. isHidden is used because isVisible would also be false while the page itself is
// not on screen.
int TfraStorage::VacuumTarget() const
{
    return ui->rdoVacuumTargetToast->isChecked() && !ui->rdoVacuumTargetToast->isHidden() ? 1 : 0;
}

void TfraStorage::SetToastTarget(bool present)
{
    ui->rdoVacuumTargetToast->setVisible(present);
    // Hiding the button that is checked would leave the TOAST edits on display, so the choice
    // moves back to the table. setChecked emits no clicked signal, hence the direct call.
    if (!present && ui->rdoVacuumTargetToast->isChecked()) {
        ui->rdoVacuumTargetTable->setChecked(true);
        rdoVacuumTargetClick();
    }
}

bool TfraStorage::HasToastTarget() const
{
    return !ui->rdoVacuumTargetToast->isHidden();
}

// Lists the direct parents of one table. The rowno column becomes TStorageParent::RowNumber, which
// GetSourceAlterP matches with the marks of the grid rows, so both the numbering and the result
// are ordered by relname.
QString TfraStorage::PartitionSQL()
{
    return QStringLiteral(
        "SELECT N.nspname, C.relname, row_number() OVER (ORDER BY C.relname) AS rowno "
        "FROM pg_inherits I "
        "LEFT JOIN pg_class C ON C.oid = I.inhparent "
        "LEFT JOIN pg_namespace N ON N.oid = C.relnamespace "
        "LEFT JOIN pg_class C2 ON C2.oid = I.inhrelid "
        "LEFT JOIN pg_namespace N2 ON N2.oid = C2.relnamespace "
        "WHERE N2.nspname = :SCHEMA AND C2.relname = :TBLNAME "
        "ORDER BY C.relname");
}

// Fetches the options of the table and of its TOAST table in one row. The arrays travel as JSON
// text so that an option value containing a comma or a quote can be taken apart reliably.
// Materialized views, relkind 'm', exist from server version 90300 on, so 90200 gets the shorter
// list of kinds.
QString TfraStorage::VacuumSQL(int serverVersion)
{
    const QString kinds = serverVersion < 90300 ? QStringLiteral("('r','s','t')") : QStringLiteral("('r','s','t','m')");
    return QStringLiteral("SELECT array_to_json(REL.reloptions)::text AS reloptions, "
                          "array_to_json(TST.reloptions)::text AS toast_reloptions "
                          "FROM pg_class REL "
                          "LEFT OUTER JOIN pg_tablespace TBS ON TBS.oid = REL.reltablespace "
                          "LEFT OUTER JOIN pg_class TST ON TST.oid = REL.reltoastrelid "
                          "LEFT OUTER JOIN pg_namespace NMS ON NMS.oid = REL.relnamespace "
                          "WHERE NMS.nspname = :SCHEMA AND REL.relname = :TBLNAME AND REL.relkind IN %1 "
                          "ORDER BY REL.relname")
        .arg(kinds);
}

QString TfraStorage::StorageSQL()
{
    return QStringLiteral("SELECT CLS.relpersistence FROM pg_class CLS "
                          "LEFT JOIN pg_namespace NMS ON NMS.oid = CLS.relnamespace "
                          "WHERE NMS.nspname = :SCHEMA AND CLS.relname = :TBLNAME");
}

// The backslashes are unwound twice, by C++ and by the E'' string, which leaves the pattern pg\_%.
// The underscore is then literal: pg_toast is left out, but a schema named pgdata stays in the
// list, which a bare pg_% would drop as well.
QString TfraStorage::ParentPickSQL()
{
    return QStringLiteral("SELECT N.nspname, C.relname FROM pg_class C "
                          "JOIN pg_namespace N ON N.oid = C.relnamespace "
                          "WHERE C.relkind = 'r' AND N.nspname NOT LIKE E'pg\\\\_%' "
                          "AND N.nspname <> 'information_schema' "
                          "ORDER BY N.oid, C.relname");
}

void TfraStorage::Init(const QString &schema, const QString &objectName)
{
    FSchema = schema;
    FObjectName = objectName;
    TableName = objectName;
    // Once a kind other than table is known, a further call only takes over the new names. For a
    // table the list is built again, since its entries depend on the schema and on whether the
    // table exists.
    if (FObjType >= 0 && FObjType != otTable)
        return;
    IsInit = true;
    FObjType = FOwner ? FOwner->ObjType() : otTable;
    const bool existing = FOwner && !FOwner->IsNew();
    ui->cmbStorageType->clear();
    // An existing table in a temporary schema cannot become a normal one, so the temporary type
    // will be its only entry.
    if (!(isTable() && existing && tempSchema()))
        ui->cmbStorageType->addItem(StorageTypeName(ptNormal));
    ui->cmbStorageType->setCurrentIndex(-1); // a list shows no item until one is chosen
    // A new table is offered normal, temporary and inherited, an existing one normal and
    // inherited, and an existing temporary one just temporary. Index 0 is thus the fitting default
    // in all three cases.
    if (isTable()) {
        if (!existing) {
            ui->cmbStorageType->addItem(StorageTypeName(ptTemp));
            ui->cmbStorageType->addItem(StorageTypeName(ptPartition));
            ui->chkLog->setChecked(true);
        } else if (!tempSchema()) {
            ui->cmbStorageType->addItem(StorageTypeName(ptPartition));
        } else {
            ui->cmbStorageType->addItem(StorageTypeName(ptTemp));
        }
        ui->cmbStorageType->setCurrentIndex(0);
        cmbStorageTypeChange();
    }
    if (ObjectKindSql(FObjType).TablePart)
        ui->chkLog->setVisible(false);
    if (FObjType == otMaterializedView) {
        ui->cmbStorageType->setCurrentIndex(0);
        cmbStorageTypeChange();
    }
}

// Selects the page for the storage type and the controls that go with it. Init and ShowDefine call
// it too, so loading also reaches markModified and flags the owner as modified.
void TfraStorage::cmbStorageTypeChange()
{
    ui->btnPartIns->setEnabled(true);
    ui->btnPartDel->setEnabled(true);
    ui->grpAutoVacuum->setVisible(false);
    switch (GetStorageType()) {
    case ptNormal: {
        ui->pagStorage->setCurrentWidget(ui->tabDefault);
        const bool vacuum = ObjectKindSql(FObjType).AutoVacuum;
        ui->grpAutoVacuum->setVisible(vacuum);
        ui->chkAutoVacuum->setVisible(vacuum);
        ui->chkLog->setVisible(isTable());
        break;
    }
    case ptPartition:
        ui->pagStorage->setCurrentWidget(ui->tabPartition);
        ui->chkLog->setVisible(isTable());
        break;
    case ptTemp:
        ui->pagStorage->setCurrentWidget(ui->tabTemporary);
        // The ON COMMIT choice is hidden for a temporary table that already exists; for a new one
        // it is shown and read by GetSourceCreate.
        ui->grpOnCommit->setVisible(!(isTable() && FOwner && !FOwner->IsNew() && tempSchema()));
        ui->chkLog->setVisible(false);
        break;
    }
    markModified();
}

// Enables or disables only the controls of the target now shown, and leaves those of the other one
// as they are. addTarget later reads these enabled states when it decides which keys to reset.
void TfraStorage::chkAutoVacuumClick()
{
    const bool on = ui->chkAutoVacuum->isChecked();
    if (VacuumTarget() == 0) {
        ui->rdoVacuumTarget->setEnabled(on);
        ui->chkEnabled->setEnabled(on);
        for (TkxNumEdit *edit : TableEdits)
            if (edit)
                edit->setEnabled(on);
    } else {
        ui->rdoVacuumTarget->setEnabled(on);
        ui->chkToastEnabled->setEnabled(on);
        for (TkxNumEdit *edit : ToastEdits)
            if (edit)
                edit->setEnabled(on);
    }
    // Has to come after the loops above, because it corrects the two analyze settings: for the
    // TOAST table they are disabled again even when the box is checked.
    rdoVacuumTargetClick();
    markModified();
}

// The two targets have separate edits but share the labels, so one set of edits is shown and the
// other hidden, and the shared analyze labels at 2 and 4 are greyed for TOAST.
void TfraStorage::rdoVacuumTargetClick()
{
    const bool table = VacuumTarget() == 0;
    ui->chkEnabled->setVisible(table);
    ui->chkToastEnabled->setVisible(!table);
    for (int i = 1; i < VacuumSettingCount; ++i) {
        TableEdits[i]->setVisible(table);
        ToastEdits[i]->setVisible(!table);
    }
    VacuumLabels[2]->setEnabled(table);
    VacuumLabels[4]->setEnabled(table);
    if (table) {
        TableEdits[2]->setEnabled(ui->chkAutoVacuum->isChecked());
        TableEdits[4]->setEnabled(ui->chkAutoVacuum->isChecked());
    } else {
        // A TOAST table has no analyze settings.
        ToastEdits[2]->setEnabled(false);
        ToastEdits[4]->setEnabled(false);
    }
}

namespace {

QString catalogParent(const QString &schema, const QString &name)
{
    return QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(name);
}

} // namespace

// The parent names are stored already quoted and qualified. GetSourceAlterP puts them into its
// statements unchanged and compares the grid cells with them. A table without parents gives an
// empty list.
QList<TStorageParent> ReadStorageParents(TkxConnection *connection, const QString &schema, const QString &name)
{
    QList<TStorageParent> parents;
    CatalogRead r(connection, TfraStorage::PartitionSQL(), {QStringLiteral("SCHEMA"), QStringLiteral("TBLNAME")},
                  {schema, name});
    for (; !r.Eof(); r.Next())
        parents.append({catalogParent(r.Text(0), r.Text(1)), r.Int(2)});
    return parents;
}

// Needs only a connection and names, no frame. For a kind without autovacuum settings it returns
// at once with Read still at its default, and a missing row leaves Persistence or VacuumFound
// unset instead of failing.
TStorageDefinition ReadStorageDefinition(TkxConnection *connection, int serverVersion, int objType,
                                         const QString &schema, const QString &tableName, const QString &objectName)
{
    TStorageDefinition d;
    const bool table = objType == otTable;
    if (!ObjectKindSql(objType).AutoVacuum)
        return d;
    d.Read = true;
    const QStringList names{QStringLiteral("SCHEMA"), QStringLiteral("TBLNAME")};
    const QStringList values{schema, tableName};
    if (table) {
        CatalogRead r(connection, TfraStorage::StorageSQL(), names, values);
        if (!r.Eof())
            d.Persistence = r.Text(0);
    }
    {
        CatalogRead r(connection, TfraStorage::VacuumSQL(serverVersion), names, values);
        if (!r.Eof()) {
            d.VacuumFound = true;
            d.VacuumOptions[0] = r.Text(0);
            d.VacuumOptions[1] = r.Text(1);
        }
    }
    if (table)
        d.Parents = ReadStorageParents(connection, schema, objectName);
    return d;
}

// Persistence "p" checks the logging box and "u" clears it. For "t" the box is checked and hidden,
// as a temporary table has no logged or unlogged choice.
void TfraStorage::ShowDefine(const TStorageDefinition &read)
{
    if (isTable() && !ui->chkLog->isHidden()) {
        const QString &persistence = read.Persistence;
        if (persistence == QLatin1String("p")) {
            ui->chkLog->setChecked(true);
        } else if (persistence == QLatin1String("u")) {
            ui->chkLog->setChecked(false);
        } else if (persistence == QLatin1String("t")) {
            ui->chkLog->setChecked(true);
            ui->chkLog->setVisible(false);
        }
    }

    const TStorageType kind =
        isTable() && !ui->grpOnCommit->isHidden() && FOwner && !FOwner->IsNew() ? ptTemp : ptNormal;

    if (ObjectKindSql(FObjType).AutoVacuum && read.VacuumFound) {
        // A null string means that the option is absent and an empty one that it is present
        // without a value. For example, the single entry "autovacuum_vacuum_threshold=50" on the
        // table puts "50" into values[0][1] and leaves the other slots null, which is enough to
        // set anySet.
        QStringList values[2];
        for (int target = 0; target < 2; ++target) {
            for (int i = 0; i < VacuumSettingCount; ++i)
                values[target].append(QString());
            for (const QString &entry : kxframes::JsonTextArray(read.VacuumOptions[target])) {
                const TkxRelOption option = SplitRelOption(entry);
                for (int i = 0; i < VacuumSettingCount; ++i)
                    if (option.Name.compare(QLatin1String(storageVacuumKeys[i]), Qt::CaseInsensitive) == 0)
                        values[target][i] = option.Value.isNull() ? QStringLiteral("") : option.Value;
            }
        }
        bool anySet = false;
        for (const QStringList &list : values)
            for (const QString &value : list)
                anySet = anySet || !value.isNull();
        if (anySet)
            ui->chkAutoVacuum->setChecked(true);
        for (int target = 0; target < 2; ++target)
            GetVacuumData(target, values[target]);
        // The setChecked above emits no clicked signal, so the edits are enabled here.
        chkAutoVacuumClick();
    }

    if (isTable()) {
        // Kept beyond this call because GetSourceAlterP works out the added, replaced and removed
        // parents against this list.
        FLoadedParents = read.Parents;
        ui->grdPartition->Clear();
        ui->grdPartition->FocusCell(0, 1);
        const QList<TStorageParent> &parents = FLoadedParents;
        // One row for the header and one blank row for a new entry: two parents make four rows.
        ui->grdPartition->setRowCount(int(parents.size()) + 2);
        // Mark 0 stands for a row that was not loaded. Marks left over from earlier contents would
        // make GetSourceAlterP take a new row for an old parent.
        for (int r = 1; r < ui->grdPartition->RowCount(); ++r)
            ui->grdPartition->setObjects(0, r, 0);
        for (int i = 0; i < parents.size(); ++i) {
            ui->grdPartition->setCells(0, i + 1, parents[i].Text);
            // Marks start at 1, like row_number() in PartitionSQL, so that a loaded row can be
            // told from a new one.
            ui->grdPartition->setObjects(0, i + 1, i + 1);
        }
        ui->grdPartition->setCells(0, ui->grdPartition->RowCount() - 1, QString());
    }

    ui->cmbStorageType->setCurrentIndex(ui->cmbStorageType->findText(StorageTypeName(kind)));
    cmbStorageTypeChange();
}

// The check box can show only "enabled". An explicit false and an absent option both leave it
// clear, so the explicit false is remembered in FLoadedDisabled, and addTarget can write it back
// into a CREATE statement.
void TfraStorage::GetVacuumData(int target, const QStringList &values)
{
    TkxCheckBox *enabled = target == 0 ? ui->chkEnabled : ui->chkToastEnabled;
    const TkxRelBool flag = values.value(0).isNull() ? TkxRelBool::Invalid : ParseRelBool(values.value(0));
    enabled->setChecked(flag == TkxRelBool::True);
    FLoadedDisabled[size_t(target)] = flag == TkxRelBool::False;
    const auto &edits = target == 0 ? TableEdits : ToastEdits;
    for (int i = 1; i < VacuumSettingCount; ++i)
        edits[i]->setText(values.value(i));
}

// Sets the baseline for later IsChanged and SaveCells calls. The choice between table and TOAST is
// not saved, because it merely switches the view and is no property of the object.
void TfraStorage::Save()
{
    ui->cmbStorageType->Save();
    ui->cmbTBS->Save();
    ui->rdoTransaction->Save();
    ui->rdoSession->Save();
    ui->chkLog->Save();
    ui->chkAutoVacuum->Save();
    ui->chkEnabled->Save();
    ui->chkToastEnabled->Save();
    for (int i = 1; i < VacuumSettingCount; ++i) {
        TableEdits[i]->Save();
        ToastEdits[i]->Save();
    }
    ui->grdPartition->Save();
}

// Expects each line to end in a comma, as addTarget writes them. The empty check is needed because
// last() must not be called on an empty list.
void TfraStorage::finishBlock(QStringList &block)
{
    if (block.isEmpty())
        return;
    block.last().chop(1); // the comma of the last line
}

// Appends the lines of one target: set lines ("KEY = value,") or reset lines
// ("KEY,"), chosen by the rules of the calling operation.
void TfraStorage::addTarget(QStringList &lines, int target, bool reset, bool create) const
{
    // The same key is written as AUTOVACUUM_ENABLED for the table and TOAST.AUTOVACUUM_ENABLED for
    // its TOAST table, so both targets fit into one option list.
    const QString prefix = target == 0 ? QStringLiteral("    ") : QStringLiteral("    TOAST.");
    TkxCheckBox *enabled = target == 0 ? ui->chkEnabled : ui->chkToastEnabled;
    const auto &edits = target == 0 ? TableEdits : ToastEdits;
    auto key = [&](int i) { return prefix + VacuumParameterName(i).toUpper(); };
    const bool vacuum = ui->chkAutoVacuum->isChecked();
    const bool vacuumChanged = ui->chkAutoVacuum->IsChanged();
    // isEnabledTo leaves the state of the frame itself out of account. Disabling the whole page
    // therefore does not look as if the single settings had been switched off, which would produce
    // RESET lines.
    auto disabled = [this](QWidget *w) { return !w->isEnabledTo(const_cast<TfraStorage *>(this)); };

    // CREATE writes all filled edits whether changed or not, because there is no earlier state to
    // build on. FALSE is written only if it was loaded that way and the box has not been touched
    // since.
    if (create) {
        if (enabled->isChecked())
            lines.append(key(0) + QStringLiteral(" = TRUE,"));
        else if (FLoadedDisabled[size_t(target)] && !enabled->IsChanged())
            lines.append(key(0) + QStringLiteral(" = FALSE,"));
        for (int i = 1; i < VacuumSettingCount; ++i)
            if (!edits[i]->text().trimmed().isEmpty())
                lines.append(key(i) + QStringLiteral(" = ") + edits[i]->text() + QLatin1Char(','));
        return;
    }
    // With the autovacuum box checked, all filled settings are written again; otherwise just the
    // changed ones. An edit changed to 50 at index 1 gives "AUTOVACUUM_VACUUM_THRESHOLD = 50,".
    // FALSE is never set here: clearing the enabled box leads to a reset of the key below.
    if (!reset) {
        if (enabled->isChecked() && (enabled->IsChanged() || vacuum))
            lines.append(key(0) + QStringLiteral(" = TRUE,"));
        for (int i = 1; i < VacuumSettingCount; ++i)
            if (!edits[i]->text().trimmed().isEmpty() && (edits[i]->IsChanged() || vacuum))
                lines.append(key(i) + QStringLiteral(" = ") + edits[i]->text() + QLatin1Char(','));
        return;
    }
    // The table's disabled controls count when the autovacuum box changed;
    // the TOAST ones whenever they are disabled.
    const bool byDisabled = target == 1 || vacuumChanged;
    if ((enabled->IsChanged() && !enabled->isChecked()) || (disabled(enabled) && byDisabled))
        lines.append(key(0) + QLatin1Char(','));
    for (int i = 1; i < VacuumSettingCount; ++i)
        if ((edits[i]->IsChanged() && edits[i]->text().isEmpty()) || (disabled(edits[i]) && byDisabled))
            lines.append(key(i) + QLatin1Char(','));
}

void TfraStorage::GetSourceCreate(QStringList &source)
{
    kxframes::TWaitCursorScope cursor;
    // Must precede storageOutput and the clauses flag, since both read SourceMode.
    if (AppOption.flgCallFromTbl && FOwner)
        FOwner->SourceMode = smShow;
    if (!storageOutput())
        return;
    // In smShow mode the clauses do not depend on ScriptOption.Storage. ON COMMIT further down is
    // not tied to this flag and is written in either case.
    const bool clauses = !FOwner || FOwner->SourceMode == smShow || ScriptOption.Storage;

    // The order INHERITS, WITH, ON COMMIT, TABLESPACE is the one CREATE TABLE requires, so these
    // blocks cannot be rearranged.
    if (clauses && isTable()) {
        QStringList parents;
        for (int r = 1; r < ui->grdPartition->RowCount(); ++r) {
            const QString cell = ui->grdPartition->Cells(0, r);
            if (!cell.trimmed().isEmpty())
                parents.append(ParentCellSql(cell));
        }
        if (!parents.isEmpty())
            source.append(QStringLiteral("INHERITS (") + parents.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    if (clauses && ObjectKindSql(FObjType).AutoVacuum && ui->chkAutoVacuum->isChecked()) {
        QStringList block;
        addTarget(block, 0, false, true);
        addTarget(block, 1, false, true);
        // With the box checked but nothing filled in, the block stays empty and WITH is left out,
        // since an empty pair of brackets is not valid there.
        if (!block.isEmpty()) {
            finishBlock(block);
            source.append(QStringLiteral("WITH ("));
            source.append(block);
            source.append(QStringLiteral(")"));
        }
    }
    if (isTable() && ui->pagStorage->currentWidget() == ui->tabTemporary) {
        if (ui->rdoTransaction->isChecked())
            source.append(QStringLiteral("ON COMMIT DELETE ROWS"));
        else if (ui->rdoSession->isChecked())
            source.append(QStringLiteral("ON COMMIT PRESERVE ROWS"));
    }
    if (clauses
        && (ObjectKindSql(FObjType).AutoVacuum || ObjectKindSql(FObjType).TablePart)
        && !ui->cmbTBS->isHidden() && !ui->cmbTBS->currentText().isEmpty())
        source.append(QStringLiteral("TABLESPACE ") + QuoteRawName(ui->cmbTBS->currentText()));
}

// Adds only the action, without an ALTER TABLE head. SET LOGGED and SET UNLOGGED exist from server
// version 90500 on; with an older server, or no session (version 0), nothing is written and
// IsCreate reports the change instead.
void TfraStorage::GetSourceAlterN(QStringList &source)
{
    kxframes::TWaitCursorScope cursor;
    if (!storageOutput())
        return;
    const TkxSession *bound = kxframes::BoundSession(FOwner);
    const int version = bound ? bound->DBVer() : 0;
    if (version >= 90500 && ui->pagStorage->currentWidget() != ui->tabTemporary && ui->chkLog->IsChanged())
        source.append(ui->chkLog->isChecked() ? QStringLiteral("SET LOGGED") : QStringLiteral("SET UNLOGGED"));
}

// Handles three cases by the mark of each row: new rows (mark 0), loaded rows with another text,
// and loaded parents whose row is gone or blank. Say public.a and public.b were loaded and the
// second is overwritten with public.c: the result is NO INHERIT public.b, then INHERIT public.c.
void TfraStorage::GetSourceAlterP(QStringList &source)
{
    kxframes::TWaitCursorScope cursor;
    if (!storageOutput())
        return;
    const QString table = QStringLiteral("ALTER TABLE ") + objectText();
    auto mark = [this](int row) { return ui->grdPartition->Objects(0, row).toInt(); };

    for (int r = 1; r < ui->grdPartition->RowCount(); ++r) {
        const QString cell = ui->grdPartition->Cells(0, r);
        if (!cell.trimmed().isEmpty() && mark(r) == 0)
            source << table + QStringLiteral(" INHERIT ") + ParentCellSql(cell) << QStringLiteral(";");
    }

    // The grid's marks are the row numbers of the parents as they were
    // loaded, so the changes are read against that list.
    QStringList detach;
    // Detaching is collected apart from attaching so that it all runs first. If the user swaps a
    // and b, attaching b right after detaching a would fail, as the table still inherits from b at
    // that point.
    QStringList attach;
    for (int r = 1; r < ui->grdPartition->RowCount(); ++r) {
        const QString cell = ui->grdPartition->Cells(0, r);
        if (cell == ui->grdPartition->SaveCells(0, r) || mark(r) <= 0)
            continue;
        for (const TStorageParent &parent : std::as_const(FLoadedParents)) {
            // Skips a row whose text still equals its loaded parent, even if the saved cell at
            // this position differs. A blanked cell is skipped too, because the last loop detaches
            // its parent.
            if (parent.RowNumber != mark(r) || parent.Text == cell || cell.trimmed().isEmpty())
                continue;
            detach << table + QStringLiteral(" NO INHERIT ") + parent.Text << QStringLiteral(";");
            attach << table + QStringLiteral(" INHERIT ") + ParentCellSql(cell) << QStringLiteral(";");
        }
    }
    source.append(detach);
    source.append(attach);

    // A parent counts as kept while some row with its mark has text. An overwritten row passes
    // this test, so its old parent is not detached a second time.
    for (const TStorageParent &parent : std::as_const(FLoadedParents)) {
        bool kept = false;
        for (int r = 1; r < ui->grdPartition->RowCount() && !kept; ++r)
            kept = mark(r) == parent.RowNumber && !ui->grdPartition->Cells(0, r).trimmed().isEmpty();
        if (!kept)
            source << table + QStringLiteral(" NO INHERIT ") + parent.Text << QStringLiteral(";");
    }
}

// SET comes before RESET on purpose of the result: a value that was edited before the autovacuum
// box was cleared can appear in both lists, and the later RESET then removes the key.
void TfraStorage::GetSourceAlterV(QStringList &source)
{
    const QString head = QStringLiteral("ALTER ") + QLatin1String(ObjectKindSql(FObjType).AlterWord)
                         + QLatin1Char(' ') + objectText();
    QStringList block;
    addTarget(block, 0, false, false);
    addTarget(block, 1, false, false);
    if (!block.isEmpty()) {
        finishBlock(block);
        source << head + QStringLiteral(" SET (") << block << QStringLiteral(")") << QStringLiteral(";");
    }
    block.clear();
    addTarget(block, 0, true, false);
    addTarget(block, 1, true, false);
    if (!block.isEmpty()) {
        finishBlock(block);
        source << head + QStringLiteral(" RESET (") << block << QStringLiteral(")") << QStringLiteral(";");
    }
}

// Reports the changes for which the GetSourceAlter methods here write no statement: tablespace, ON
// COMMIT and, on servers before 90500 or without a session, logging.
bool TfraStorage::IsCreate() const
{
    const TkxSession *bound = kxframes::BoundSession(FOwner);
    const int version = bound ? bound->DBVer() : 0;
    return ui->cmbTBS->IsChanged() || ui->rdoTransaction->IsChanged() || ui->rdoSession->IsChanged()
           || (version < 90500 && ui->chkLog->IsChanged());
}

// Only ptNormal is answered; other modes give false. Besides the autovacuum box it examines just
// the target currently chosen.
bool TfraStorage::IsChanged(TStorageType mode) const
{
    if (mode != ptNormal)
        return false;
    if (ui->chkAutoVacuum->IsChanged())
        return true;
    const bool table = VacuumTarget() == 0;
    if ((table ? ui->chkEnabled : ui->chkToastEnabled)->IsChanged())
        return true;
    const auto &edits = table ? TableEdits : ToastEdits;
    for (int i = 1; i < VacuumSettingCount; ++i)
        if (edits[i]->IsChanged())
            return true;
    return false;
}

void TfraStorage::cmbTBSDropDown()
{
    // The list opens with the names it had; the server's answer refills it.
    TkxConnection *connection = kxframes::OwnerConnection(FOwner);
    // While a read is still running, opening the list again does not send a second one.
    if (m_tablespaceLoad->Running() || !connection)
        return;
    kxframes::RefillPickList(m_tablespaceLoad, ui->cmbTBS, connection,
                             QStringLiteral("SELECT spcname FROM pg_tablespace ORDER BY 1"));
}

// Returns at once with the names it has, possibly none, and starts a new read in the background
// unless one is already under way.
QStringList TfraStorage::grdPartitionGetPickListitems(int col, int row)
{
    if (col != 0 || row < ui->grdPartition->FixedRows())
        return {};
    // The list offers the tables last read and reads them again; the first
    // time the list drops once they have arrived.
    if (!m_parentPicksReading) {
        TkxConnection *connection = kxframes::OwnerConnection(FOwner);
        if (!connection)
            return m_parentPicks;
        m_parentPicksReading = true;
        const bool first = !m_parentPicksRead;
        connection->sendAsync(ParentPickSQL(), {}, this, [this, first](const TkxAsyncResult &result) {
            // Cleared before the error check, so that a failed read does not block later ones.
            // After a failure the earlier names stay in place.
            m_parentPicksReading = false;
            if (!ShowFailure(result.error))
                return;
            m_parentPicks.clear();
            for (const QVariantList &row : result.rows)
                m_parentPicks.append(catalogParent(row.value(0).toString(), row.value(1).toString()));
            // Set before DropDown, so that a read started by the reopened list no longer counts as
            // the first and does not open it once more.
            m_parentPicksRead = true;
            TkxInplaceEditor *editor = ui->grdPartition->InplaceEditor();
            // The first list opened without names, so it is dropped again now, but only if the
            // user is still in the editor and has no list open.
            if (first && editor && editor->isVisible() && editor->hasFocus() && !editor->ListVisible())
                editor->DropDown();
        });
    }
    return m_parentPicks;
}

void TfraStorage::btnPartInsClick()
{
    ui->grdPartition->setFocus();
    ui->grdPartition->setRowCount(ui->grdPartition->RowCount() + 1);
    ui->grdPartition->setCells(0, ui->grdPartition->RowCount() - 1, QString());
    // Mark 0 makes GetSourceAlterP write an INHERIT for this row once it holds a name.
    ui->grdPartition->setObjects(0, ui->grdPartition->RowCount() - 1, 0);
}

void TfraStorage::btnPartDelClick()
{
    // The header and one entry row always remain. A deleted row takes its mark with it, and
    // GetSourceAlterP detaches the parent for which it finds no mark.
    if (ui->grdPartition->RowCount() > 2) {
        ui->grdPartition->setFocus();
        ui->grdPartition->DeleteRow(ui->grdPartition->Row());
    }
    markModified();
}

QString TfraStorage::Tablespace() const
{
    return ui->cmbTBS->currentText();
}

void TfraStorage::SetTablespace(const QString &name)
{
    ui->cmbTBS->setText(name);
}

bool TfraStorage::TablespaceChanged() const
{
    return ui->cmbTBS->IsChanged();
}

bool TfraStorage::TablespaceShown() const
{
    return !ui->cmbTBS->isHidden();
}

QString TfraStorage::StorageTypeText() const
{
    return ui->cmbStorageType->currentText();
}

bool TfraStorage::Logged() const
{
    return ui->chkLog->isChecked();
}

// This affects more than the display: ShowDefine reads the hidden flag of the group when it picks
// the storage type, and cmbStorageTypeChange sets it anew for a temporary table.
void TfraStorage::SetOnCommitShown(bool shown)
{
    ui->grpOnCommit->setVisible(shown);
}
