/*
 * Turns the ACL of a PostgreSQL object into an editable grid of grantees against privileges, and
 * the edited grid back into GRANT and REVOKE statements. ShowData sets up the columns and sends
 * the user, role and ACL queries; fillList puts the answers into the grid, which the statement
 * writers read later. A grid row carries two cells per privilege, first the edited half and then
 * the half as loaded, and the difference between them is what GetSource writes. A cell holds "G"
 * (with grant option), "*" (held) or nothing. The check list mirrors the selected rows, and its
 * clicks change the edited half alone.
 */
#include "frames/fragrant.h"
#include "ui_fragrant.h"

#include "browser/kxforms.h"
#include "browser/kxmessages.h"
#include "controls/kxchecklistbox.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "core/asyncload.h"
#include "core/catalogquery.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/framesupport.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScopeGuard>

namespace {

// The caption of the PUBLIC row. DecodeAcl gives PUBLIC this same text as its grantee, which is
// how an ACL item finds the row.
const QString grantPublic = QStringLiteral("public");

// Routines are looked up by OID, since overloads share a schema and a name; ShowData chooses the
// bound values by this test.
bool grantRoutineKind(int kind)
{
    return ObjectKindSql(kind).Grant == TGrantClass::Routine;
}

} // namespace

// Position ties the three lists together: Letters[i], Names[i] and Items[i] are one privilege. For
// a relation, "w" stands at index 6, so it is UPDATE and belongs to cell k = 7. A new privilege
// must go in at the same place in each list.
TkxGrantPrivileges GrantPrivilegesOf(int objectType)
{
    switch (ObjectKindSql(objectType).Grant) {
    case TGrantClass::Relation:
        return {QStringLiteral("daxrtDw"),
                {"DELETE", "INSERT", "REFERENCES", "SELECT", "TRIGGER", "TRUNCATE", "UPDATE"},
                {"DELETE(データ削除権)", "INSERT(データ追加権)", "REFERENCES(制約作成権)", "SELECT(データ問合せ権)",
                 "TRIGGER(トリガ作成権)", "TRUNCATE(データ消去権)", "UPDATE(データ更新権)"}};
    case TGrantClass::Routine:
    case TGrantClass::Package:
        return {QStringLiteral("X"), {"EXECUTE"}, {"EXECUTE(関数実行権)"}};
    case TGrantClass::Type:
        return {QStringLiteral("U"), {"USAGE"}, {"USAGE(関数実行権)"}};
    case TGrantClass::Sequence:
        return {QStringLiteral("rwU"), {"SELECT", "UPDATE", "USAGE"},
                {"SELECT(データ問合せ権)", "UPDATE(データ更新権)", "USAGE(関数実行権)"}};
    case TGrantClass::Synonym:
    case TGrantClass::None:
        break;
    }
    // Empty lists make PrivilegeCount 0: the grid then has just its name column and no statement
    // is written.
    return {};
}

// An asterisk belongs to the letter before it, so the privileges "r*w" give r with the grant
// option and w without it.
QList<TkxAclEntry> DecodeAcl(const QStringList &aclItems, const QString &owner, TkxAclCache *cache)
{
    QList<TkxAclEntry> entries;
    for (const QString &item : aclItems) {
        if (cache) {
            if (const auto known = cache->constFind(item); known != cache->cend()) {
                entries += *known;
                continue;
            }
        }
        // Marks where this item's entries begin, so that the cache stores them without those of
        // the items before it.
        const qsizetype first = entries.size();
        QString who;
        QString privileges;
        ParseAclItem(item, owner, who, privileges);
        for (qsizetype i = 0; i < privileges.size(); ++i) {
            if (privileges[i] == QLatin1Char('*'))
                continue;
            const bool option = i + 1 < privileges.size() && privileges[i + 1] == QLatin1Char('*');
            entries.append(TkxAclEntry{who, privileges[i], option});
        }
        if (cache)
            cache->insert(item, entries.mid(first));
    }
    return entries;
}

// Cells come back in the order of `letters`: with "rwU", a grantee holding "r*U" gets "G", "" and
// "*". A grantee the ACL does not mention gets empty cells, and holds stays false.
QStringList DecodeAclCells(const QStringList &aclItems, const QString &owner, const QString &grantee,
                           const QString &letters, bool *holds)
{
    QStringList cells;
    for (qsizetype i = 0; i < letters.size(); ++i)
        cells.append(QString());
    if (holds)
        *holds = false;
    for (const TkxAclEntry &entry : DecodeAcl(aclItems, owner)) {
        if (entry.Grantee != grantee)
            continue;
        // A letter outside the page's set has no column, so it is skipped and does not count as
        // held.
        const qsizetype k = letters.indexOf(entry.Letter);
        if (k < 0)
            continue;
        cells[k] = entry.Option ? QStringLiteral("G") : QStringLiteral("*");
        if (holds)
            *holds = true;
    }
    return cells;
}

TfraGrant::TfraGrant(TkxForm *owner, QWidget *parent)
    : QWidget(parent ? parent : owner), ui(std::make_unique<Ui::TfraGrant>()), FOwner(owner),
      m_load(new TkxLoadState(this))
{
    ui->setupUi(this);
    connect(m_load, &TkxLoadState::Finished, this, &TfraGrant::Loaded);

    ui->lstGrant->setViewStyle(vsReport);
    ui->lstGrant->setMultiSelect(true);
    ui->lstGrant->setRowSelect(true);
    ui->lstGrant->setReadOnly(true);
    ui->lstGrant->setSortID(0);
    ui->lstGrant->setSmallImages(TkxImageList::Main());
    ui->chkGrant->setEnabled(false);

    connect(ui->rdoShowMode0, &QAbstractButton::clicked, this, [this] { rdoShowModeClick(); });
    connect(ui->rdoShowMode1, &QAbstractButton::clicked, this, [this] { rdoShowModeClick(); });
    connect(ui->lstGrant, &QAbstractItemView::clicked, this, [this] { lstGrantClick(); });
    // Following the selection model rather than the click alone keeps the check list right when
    // the selection moves by keyboard.
    connect(ui->lstGrant->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { lstGrantSelectItem(); });
    ui->chkGrant->OnClickCheckL = [this](TkxCheckListBox *) { chkGrantClick(); };
    ui->chkGrant->OnClickCheckR = [this](TkxCheckListBox *) { chkGrantClick(); };
}

TfraGrant::~TfraGrant() = default;

int TfraGrant::ShowMode() const
{
    return ui->rdoShowMode1->isChecked() ? 1 : 0;
}

// With 3 privileges, sub-items 0 to 2 are the edited cells and 3 to 5 the loaded ones: k = 2 reads
// sub-item 1 here and sub-item 4 in LoadedCell. The loaded half has no column heading, so it stays
// off the screen.
QString TfraGrant::EditedCell(int row, int k) const
{
    return ui->lstGrant->SubItem(row, k - 1);
}

QString TfraGrant::LoadedCell(int row, int k) const
{
    return ui->lstGrant->SubItem(row, PrivilegeCount() + k - 1);
}

int TfraGrant::RowOf(const QString &grantee) const
{
    for (int row = 0; row < ui->lstGrant->ItemCount(); ++row)
        if (ui->lstGrant->Caption(row) == grantee)
            return row;
    return -1;
}

// The result starts with the owner and the ACL text, which fillList reads by position; it finds
// the null flag by name. A kind without an ACL query gives an empty string, and ShowData then
// sends the two role lists alone.
QString TfraGrant::GrantSQL(int objectType, int serverVersion)
{
    // The items are joined with CR LF, the separator fillList splits on. The null flag is needed
    // because a null ACL and an ACL without items both read as empty text, yet the first means
    // default privileges and the second none.
    const QString aclColumns = QStringLiteral("array_to_string(%1, chr(13) || chr(10)) AS stracl, "
                                              "array_length(%1, 1) AS lenacl, (%1 IS NULL) AS nullacl");
    const TGrantClass grant = ObjectKindSql(objectType).Grant;
    switch (grant) {
    case TGrantClass::Relation:
    case TGrantClass::Sequence: {
        const QString kinds =
            grant == TGrantClass::Sequence ? QStringLiteral("('S')") : QStringLiteral("('r','v','m','p','f')");
        return QStringLiteral("SELECT ro.rolname, %1 FROM pg_class cl "
                              "JOIN pg_namespace ns ON ns.oid = cl.relnamespace "
                              "JOIN pg_roles ro ON ro.oid = cl.relowner "
                              "WHERE cl.relkind IN %2 AND ns.nspname = :SCHEMA AND cl.relname = :NAME")
            .arg(aclColumns.arg(QStringLiteral("cl.relacl")), kinds);
    }
    case TGrantClass::Routine:
        return QStringLiteral("SELECT ro.rolname, %1 FROM pg_proc pr "
                              "JOIN pg_namespace ns ON ns.oid = pr.pronamespace "
                              "JOIN pg_roles ro ON ro.oid = pr.proowner "
                              "WHERE pr.oid = CAST(:FUNCTION AS oid)")
            .arg(aclColumns.arg(QStringLiteral("pr.proacl")));
    case TGrantClass::Package:
        return QStringLiteral("SELECT ro.rolname, %1 FROM %2 pkg "
                              "JOIN pg_namespace ns ON ns.oid = pkg.pkgnamespace "
                              "JOIN pg_roles ro ON ro.oid = pkg.pkgowner "
                              "WHERE ns.nspname = :SCHEMA_NAME AND pkg.pkgname = :OBJECT_NAME")
            .arg(aclColumns.arg(QStringLiteral("pkg.pkgacl")), GetEdbPackageSQL(serverVersion));
    // The outer join keeps enum, range and base types, which have no pg_class row; an inner join
    // would lose them.
    case TGrantClass::Type:
        return QStringLiteral("SELECT ro.rolname, %1, ty.typtype FROM pg_type ty "
                              "JOIN pg_namespace ns ON ns.oid = ty.typnamespace "
                              "LEFT JOIN pg_class cl ON cl.oid = ty.typrelid "
                              "JOIN pg_roles ro ON ro.oid = ty.typowner "
                              "WHERE (cl.relkind = 'c' OR ty.typtype IN ('e','r') OR (ty.typtype = 'b' AND "
                              "ty.typcategory NOT IN ('A','B','C','D','E','G','I','N','P','R','S','T','V','X'))) "
                              "AND ns.nspname = :SCHEMA AND ty.typname = :TYPE")
            .arg(aclColumns.arg(QStringLiteral("ty.typacl")));
    case TGrantClass::Synonym:
    case TGrantClass::None:
        break;
    }
    return QString();
}

void TfraGrant::ShowData(const QString &schema, const QString &objName, qint64 oid, const QString &typeList,
                         const QString &dataType)
{
    if (!FOwner)
        return;
    TkxSession &session = kxframes::OwnerSession(FOwner);
    L_intOID = oid;
    L_strTypLst = typeList;
    FObjType = FOwner->ObjType();
    FSchema = schema;
    FObjName = objName;
    // Must be set before the columns are made and before fillList runs, as both take the number of
    // privileges from it.
    FPrivileges = GrantPrivilegesOf(FObjType);
    L_strDataType = FObjType == otType ? dataType : QString();

    ui->chkGrant->clear();
    ui->chkGrant->addItems(FPrivileges.Items);
    ui->lstGrant->BeginUpdate();
    struct EndUpdate
    {
        TkxListView *list;
        ~EndUpdate() { list->EndUpdate(); }
    } endUpdate{ui->lstGrant};
    // The old rows go at once, so a load that is cancelled or fails leaves the grid empty.
    ui->lstGrant->Clear();
    ui->lstGrant->ClearColumns();
    ui->lstGrant->AddColumn(QStringLiteral("ユーザー名"), 200);
    for (const QString &name : FPrivileges.Names)
        ui->lstGrant->AddColumn(name, 90, Qt::AlignHCenter);

    // The list is filled when the catalog has answered, without a local
    // wait: the window stays usable meanwhile and Escape cancels the load.
    QList<TkxLoadStatement> statements{{TkxSession::UserListSQL(), {}}, {TkxSession::RoleListSQL(), {}}};
    // The place in the batch matters: fillList expects the users as result 0, the roles as result
    // 1 and the ACL, if queried, as result 2.
    const QString sql = GrantSQL(FObjType, session.DBVer());
    if (!sql.isEmpty())
        statements.append({sql, grantRoutineKind(FObjType) ? QVariantList{QString::number(oid)}
                                                           : QVariantList{schema, objName}});
    const QString me = session.Connection()->Params().Values(QStringLiteral("User_Name"));
    const quint64 load = m_load->Begin(session.Connection());
    KxSendAll(*session.Connection(), this, statements, [this, load, me](const QList<TkxAsyncResult> &results) {
        // The answer to a superseded load is dropped, so it cannot fill the grid a later ShowData
        // has set up with other columns.
        if (!m_load->Current(load))
            return;
        // The guard ends the load on each way out from here, including a cancelled load and an
        // error.
        const auto end = qScopeGuard([this, load] { m_load->End(load); });
        if (m_load->Cancelled())
            return;
        RunShowingErrors([&] {
            KxRethrowFirst(results);
            fillList(results, me);
        });
    });
}

bool TfraGrant::Loading() const
{
    return m_load->Running();
}

// With no load running the job runs inside this call, so the caller must be ready for it to finish
// before the call returns.
void TfraGrant::WhenLoaded(QObject *context, std::function<void()> job)
{
    if (!Loading()) {
        job();
        return;
    }
    connect(this, &TfraGrant::Loaded, context, [job] { job(); }, Qt::SingleShotConnection);
}

// Rows are added empty, with 2n sub-items, in the order users, PUBLIC, roles. The ACL is then
// matched to them by caption.
void TfraGrant::fillList(const QList<TkxAsyncResult> &results, const QString &me)
{
    const int n = PrivilegeCount();
    ui->lstGrant->BeginUpdate();
    struct EndUpdate
    {
        TkxListView *list;
        ~EndUpdate() { list->EndUpdate(); }
    } endUpdate{ui->lstGrant};
    QStringList empty;
    for (int i = 0; i < 2 * n; ++i)
        empty.append(QString());
    for (const QVariantList &row : results.at(0).rows) {
        const QString user = row.value(0).toString();
        ui->lstGrant->AddItem(user, empty, user == me ? kximg::CurrentUser : int(otUser), 0);
    }
    ui->lstGrant->AddItem(grantPublic, empty, int(otUser), 0);
    for (const QVariantList &row : results.at(1).rows)
        ui->lstGrant->AddItem(row.value(0).toString(), empty, int(otRole), 0);

    if (results.size() > 2 && !results.at(2).rows.isEmpty()) {
        const TkxAsyncResult &grants = results.at(2);
        const QVariantList &first = grants.rows.first();
        const QString owner = first.value(0).toString();
        const QString acl = first.value(1).toString();
        if (first.value(int(grants.columns.indexOf(QStringLiteral("nullacl")))).toBool()) {
            // No ACL yet: the built-in privileges of the owner (and PUBLIC's).
            const TGrantClass grant = ObjectKindSql(FObjType).Grant;
            // PostgreSQL's defaults give PUBLIC the use of routines and types but nothing on
            // tables and sequences.
            const bool publicToo = grant != TGrantClass::Relation && grant != TGrantClass::Sequence;
            for (int row = 0; row < ui->lstGrant->ItemCount(); ++row) {
                const QString caption = ui->lstGrant->Caption(row);
                if (caption != owner && !(publicToo && caption == grantPublic && row == RowOf(grantPublic)))
                    continue;
                QStringList cells;
                // Both halves get the same marks, so the default privileges do not count as
                // changes in addStatements.
                for (int i = 0; i < 2 * n; ++i)
                    cells.append(QStringLiteral("*"));
                ui->lstGrant->setSubItems(row, cells);
                // Item data 1 marks a row that holds a privilege; the last step below keeps just
                // these rows in mode 0.
                ui->lstGrant->setItemData(row, 1);
            }
        } else {
            const QStringList items = acl.isEmpty() ? QStringList() : acl.split(QStringLiteral("\r\n"));
            for (int row = 0; row < ui->lstGrant->ItemCount(); ++row) {
                bool holds = false;
                const QStringList cells =
                    DecodeAclCells(items, owner, ui->lstGrant->Caption(row), FPrivileges.Letters, &holds);
                if (!holds)
                    continue;
                // The decoded cells serve as the edited and the loaded half alike, so a fresh grid
                // has no differences.
                ui->lstGrant->setSubItems(row, cells + cells);
                ui->lstGrant->setItemData(row, 1);
            }
        }
    }

    // Rows are deleted from the end, so the indexes still to be visited do not shift.
    if (ShowMode() == 0)
        for (int row = ui->lstGrant->ItemCount() - 1; row >= 0; --row)
            if (ui->lstGrant->ItemData(row).toInt() != 1)
                ui->lstGrant->DeleteItem(row);
}

void TfraGrant::lstGrantSelectItem()
{
    // For this type kind the check list keeps its state, which is disabled from the constructor
    // on.
    if (L_strDataType == QLatin1String("p"))
        return;
    const QList<int> rows = ui->lstGrant->SelectedRows();
    ui->chkGrant->setEnabled(!rows.isEmpty());
    if (rows.isEmpty())
        return;
    const int count = int(rows.size());
    for (int k = 1; k <= PrivilegeCount() && k <= ui->chkGrant->count(); ++k) {
        int held = 0;
        int option = 0;
        for (int row : rows) {
            const QString cell = EditedCell(row, k);
            held += cell == QLatin1String("*") || cell == QLatin1String("G");
            option += cell == QLatin1String("G");
        }
        // The box shows how many of the selected rows hold the privilege: of 3 rows, 0 gives
        // unchecked, 1 or 2 grayed and 3 checked. "G" counts as held too, so it adds to both the
        // left and the right box.
        auto state = [count](int value) { return value == 0 ? cbUnchecked : value < count ? cbGrayed : cbChecked; };
        ui->chkGrant->setStateL(k - 1, state(held));
        ui->chkGrant->setStateR(k - 1, state(option));
    }
}

// PostgreSQL does not let PUBLIC hold a grant option, so the right boxes are disabled while PUBLIC
// is the one selected row. In a mixed selection they stay usable, and chkGrantClick treats the
// PUBLIC row apart.
void TfraGrant::lstGrantClick()
{
    const QList<int> rows = ui->lstGrant->SelectedRows();
    if (rows.isEmpty())
        return;
    const bool publicAlone = rows.size() == 1 && ui->lstGrant->Caption(rows.first()) == grantPublic;
    for (int i = 0; i < ui->chkGrant->count(); ++i)
        ui->chkGrant->setItemEnabledR(i, !publicAlone);
}

// A click writes the boxes of the whole check list back into the selected rows, not just the box
// that was clicked. A grayed left box leaves a row's cell as it was.
void TfraGrant::chkGrantClick()
{
    if (FOwner)
        FOwner->SetModified(true);
    for (int row : ui->lstGrant->SelectedRows()) {
        const bool isPublic = ui->lstGrant->Caption(row) == grantPublic;
        for (int k = 1; k <= PrivilegeCount() && k <= ui->chkGrant->count(); ++k) {
            QString cell = EditedCell(row, k);
            switch (ui->chkGrant->StateL(k - 1)) {
            case cbUnchecked:
                cell.clear();
                break;
            case cbChecked:
                cell = QStringLiteral("*");
                break;
            case cbGrayed:
                break;
            }
            // The right box is applied after the left one, so a checked grant option overrides it;
            // PUBLIC gets the plain mark instead.
            if (ui->chkGrant->StateR(k - 1) == cbChecked)
                cell = isPublic ? QStringLiteral("*") : QStringLiteral("G");
            ui->lstGrant->setSubItem(row, k - 1, cell);
        }
    }
}

void TfraGrant::rdoShowModeClick()
{
    // The owner reloads and calls ShowData again, which applies the mode.
    if (FOwner)
        SendKxMessage(FOwner, WM_RELOADOBJECT);
    ui->chkGrant->setEnabled(!ui->lstGrant->SelectedRows().isEmpty());
}

QString TfraGrant::ObjectReference() const
{
    return GrantObjectReference(FObjType, FSchema, FObjName, L_strTypLst);
}

// A routine needs its argument list, as its name alone does not tell overloads apart. The
// arguments go in as passed, already in statement form.
QString GrantObjectReference(int objectType, const QString &schema, const QString &objectName, const QString &arguments)
{
    const TObjectKindSql &kind = ObjectKindSql(objectType);
    const QString name = QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(objectName);
    if (!kind.GrantWord)
        return name;
    QString reference = QLatin1String(kind.GrantWord) + QLatin1Char(' ') + name;
    if (kind.Grant == TGrantClass::Routine)
        reference += QLatin1Char('(') + arguments + QLatin1Char(')');
    return reference;
}

// PUBLIC is a keyword in GRANT and REVOKE, so it goes in unquoted; role names are quoted where
// needed.
QString TfraGrant::granteeText(const QString &grantee) const
{
    return grantee == grantPublic ? grantPublic : QuoteRawName(grantee);
}

// Without reregist a cell is written when its edited and loaded marks differ. With it each cell of
// the grid is written, the empty ones as REVOKE, because a newly created object starts with
// default privileges that the grid may not show. The semicolon goes into the list as an entry of
// its own.
void TfraGrant::addStatements(QStringList &s, bool reregist) const
{
    const QString object = ObjectReference();
    const int n = PrivilegeCount();
    for (int row = 0; row < ui->lstGrant->ItemCount(); ++row) {
        const QString caption = ui->lstGrant->Caption(row);
        const QString grantee = granteeText(caption);
        const bool isPublic = caption == grantPublic;
        for (int k = 1; k <= n; ++k) {
            const QString edited = EditedCell(row, k);
            const QString loaded = LoadedCell(row, k);
            if (!reregist && edited == loaded)
                continue;
            const QString privilege = FPrivileges.Names.value(k - 1).trimmed();
            const QString grant = QStringLiteral("GRANT ") + privilege + QStringLiteral(" ON ") + object
                                  + QStringLiteral(" TO ") + grantee;
            const QString revoke = QStringLiteral("REVOKE ") + privilege + QStringLiteral(" ON ") + object
                                   + QStringLiteral(" FROM ") + grantee;
            if (edited == QLatin1String("G")) {
                if (!isPublic)
                    s << grant + QStringLiteral(" WITH GRANT OPTION") << QStringLiteral(";");
                else if (reregist || loaded.isEmpty())
                    s << grant << QStringLiteral(";");
            } else if (edited == QLatin1String("*")) {
                // A plain GRANT does not take a grant option away. Going from "G" to "*" on SELECT
                // therefore gives REVOKE SELECT first and GRANT SELECT after it; the other order
                // would leave the role without the privilege.
                if (loaded == QLatin1String("G"))
                    s << revoke << QStringLiteral(";");
                s << grant << QStringLiteral(";");
            } else {
                s << revoke << QStringLiteral(";");
            }
        }
    }
}

void TfraGrant::GetSource(QStringList &s) const
{
    addStatements(s, false);
}

void TfraGrant::GetSourceReregist(QStringList &s) const
{
    addStatements(s, true);
}
