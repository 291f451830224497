/*
 * Shows which recorded statements insert into, read, update or delete from the chosen tables.
 * readLists fills the user, schema and table choices, SelectSchema replaces the table list, and
 * Reload matches the recorded statements against the checked tables. Each of these reads uses the
 * form's one background run, and SelectSchema and Reload return without effect while it is busy.
 * Entry 0 of the table list is "*", which stands for all the tables below it.
 */
#include "analysis/fsqlcrud.h"
#include "ui_fsqlcrud.h"

#include "analysis/analysisheader.h"
#include "analysis/statementstats.h"
#include "core/backgroundrun.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "platform/db/kxconnection.h"

using namespace kxanalysis;

namespace {
// Column 0 is the table and columns 1 to 4 are the access marks, so the statement text stands in
// column 5.
constexpr int kCrudSqlColumn = 5;

const TStatementListKind crudKind{"SQLCRUD", 51300, 106, "テーブルアクセス表", "TBLACCESS"};
} // namespace

QString TfrmSQLCRUD::CaptionFor(IKxConnectionWindow *owner)
{
    return captionFor(crudKind, owner);
}

TfrmSQLCRUD::TfrmSQLCRUD(IKxConnectionWindow *owner)
    : TkxStatementListForm(owner, crudKind), ui(std::make_unique<Ui::TfrmSQLCRUD>())
{
    ui->setupUi(this);
    setUpList(ui->lstCRUD, kCrudSqlColumn, {140, 30, 30, 30, 30}, {ui->actExplan, ui->actSQLCopy});
    // Choosing a schema or a user starts the table choice again from "*".
    connect(ui->cmbSchema, &QComboBox::activated, this, [this] { SelectSchema(ui->cmbSchema->currentText()); });
    connect(ui->cmbUser, &QComboBox::activated, this, [this] { SelectSchema(ui->cmbSchema->currentText()); });
    showList();
    // Opening the window reads only the choices; the recorded statements are not read until
    // Reload.
    readLists();
}

TfrmSQLCRUD::~TfrmSQLCRUD() = default;

void TfrmSQLCRUD::connectionChanged()
{
    // The old entries belong to the previous connection, and readLists appends to the combo boxes,
    // so they must be emptied first or both sets would be mixed.
    ui->cmbUser->clear();
    ui->cmbSchema->clear();
    ui->lstTable->clear();
    ui->lstCRUD->clear();
    ui->txtQuery->clear();
    readLists();
}

void TfrmSQLCRUD::readLists()
{
    IKxConnectionWindow *cw = ConnectionWindow();
    if (!cw)
        return;
    const QString logonUser = cw->Session().Connection()->Params().Values(QStringLiteral("User_Name"));
    struct Start
    {
        bool available = true;
        QStringList users, schemas, tables;
        QString current;
    };
    auto start = std::make_shared<Start>();
    run()->Start(
        cw->Session().Connection()->Params(),
        [start](TkxConnection &conn) {
            start->available = CheckStatStatements(conn);
            if (!start->available)
                return;
            start->users = StatUserList(conn);
            start->schemas = AccessSchemaNames(conn);
            // The current schema is read before the tables because it decides which tables are
            // listed.
            start->current = AccessCurrentSchema(conn);
            start->tables = AccessTableNames(conn, start->current);
        },
        [this, start, logonUser](std::exception_ptr error) {
            if (!readSucceeded(error, start->available))
                return;
            ui->cmbUser->addItems(start->users);
            ui->cmbUser->setCurrentIndex(std::max(0, int(start->users.indexOf(logonUser))));
            ui->cmbSchema->addItems(start->schemas);
            // A current schema missing from the list gives -1, which leaves the box without a
            // choice; the user box above falls back to its first entry instead.
            ui->cmbSchema->setCurrentIndex(int(start->schemas.indexOf(start->current)));
            fillTables(start->tables);
        });
}

void TfrmSQLCRUD::fillTables(const QStringList &names)
{
    ui->lstTable->clear();
    for (const QString &name : QStringList{QStringLiteral("*")} + names) {
        auto *item = new QListWidgetItem(name, ui->lstTable);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The constructor has already added the item to the list, so a count of 1 holds just for
        // the first entry, "*".
        item->setCheckState(ui->lstTable->count() == 1 ? Qt::Checked : Qt::Unchecked);
    }
}

void TfrmSQLCRUD::SelectSchema(const QString &schema)
{
    IKxConnectionWindow *cw = ConnectionWindow();
    if (!cw || Running())
        return;
    // Keeps the box in step when the schema comes from a caller other than the box. It starts no
    // second read, since the `activated` signal is sent for a user's choice and not for a change
    // made in code.
    ui->cmbSchema->setCurrentText(schema);
    auto names = std::make_shared<QStringList>();
    run()->Start(
        cw->Session().Connection()->Params(), [names, schema](TkxConnection &conn) { *names = AccessTableNames(conn, schema); },
        [this, names](std::exception_ptr error) {
            // After a failed read the previous table list stays as it was.
            if (error)
                RunShowingErrors([error] { std::rethrow_exception(error); });
            else
                fillTables(*names);
        });
    updateActions();
}

void TfrmSQLCRUD::Reload()
{
    ShowAccessTable();
}

// Collects the checked tables, then reads the statements in the background and matches the two in
// the callback. A checked "*" takes every table whatever its own mark: with "*", a and b in the
// list, checking "*" gives a and b, and checking only b gives b.
void TfrmSQLCRUD::ShowAccessTable()
{
    IKxConnectionWindow *cw = ConnectionWindow();
    if (!cw || Running())
        return;
    QStringList targets;
    bool any = false;
    const bool all = ui->lstTable->count() > 0 && ui->lstTable->item(0)->checkState() == Qt::Checked;
    for (int i = 0; i < ui->lstTable->count(); ++i) {
        const bool checked = ui->lstTable->item(i)->checkState() == Qt::Checked;
        // "*" counts here as well, so the warning appears only when no entry at all is checked.
        any = any || checked;
        if (i > 0 && (all || checked))
            targets.append(ui->lstTable->item(i)->text());
    }
    // Emptied before the test for a choice, so the warning never stands beside the rows of an
    // earlier choice.
    ui->lstCRUD->clear();
    ui->txtQuery->clear();
    if (!any) {
        AppMessageBox(kAccessNoTableMessage, MB_ICONWARNING);
        return;
    }
    const QString database = cw->Session().Database();
    const QString user = ui->cmbUser->currentText();
    auto statements = std::make_shared<QStringList>();
    run()->Start(
        cw->Session().Connection()->Params(),
        [statements, database, user](TkxConnection &conn) {
            *statements = ReadRecordedStatements(conn, database, user);
        },
        [this, statements, targets](std::exception_ptr error) {
            if (error) {
                RunShowingErrors([error] { std::rethrow_exception(error); });
                return;
            }
            const auto mark = [](bool set) { return set ? QStringLiteral("*") : QString(); };
            // The worker only fetches statement texts. `targets` was fixed when the read began, so
            // check marks changed since then do not affect these rows.
            for (const TableAccessRow &r : TableAccessRows(targets, *statements)) {
                auto *item = new QTreeWidgetItem(ui->lstCRUD, {r.table, mark(r.create), mark(r.read), mark(r.update),
                                                               mark(r.remove), r.statement});
                for (int c = 1; c <= 4; ++c)
                    item->setTextAlignment(c, Qt::AlignCenter);
            }
            updateActions();
        });
    updateActions();
}
