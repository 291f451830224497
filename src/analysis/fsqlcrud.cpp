#include "analysis/fsqlcrud.h"
#include "ui_fsqlcrud.h"

#include "analysis/analysisheader.h"
#include "core/messagethenclose.h"
#include "core/backgroundrun.h"
#include "analysis/listoutput.h"
#include "analysis/fsqlcatch.h"
#include "analysis/statementstats.h"
#include "browser/frmobject.h"
#include "browser/kxmainwindow.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "platform/db/kxconnection.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>

using namespace kxanalysis;

namespace {
constexpr int kCrudSqlColumn = 5;
} // namespace

QString TfrmSQLCRUD::CaptionFor(TfrmObject *owner)
{
    IKxConnectionWindow *cw = owner;
    return QStringLiteral("テーブルアクセス表 - ") + (cw ? cw->IdentityText() : QString());
}

TfrmSQLCRUD::TfrmSQLCRUD(TfrmObject *owner) : TkxForm(owner), ui(std::make_unique<Ui::TfrmSQLCRUD>())
{
    ui->setupUi(this);
    SetOwnerForm(owner);
    SetWindowSizeKind(QStringLiteral("SQLCRUD"));
    setProperty("HelpContext", 51300);
    setWindowIcon(KxImage(106));
    setWindowTitle(CaptionFor(owner));
    const int widths[] = {140, 30, 30, 30, 30};
    for (int c = 0; c < 5; ++c)
        ui->lstCRUD->setColumnWidth(c, widths[c]);
    ui->lstCRUD->addActions({ui->actExplan, ui->actSQLCopy});
    m_run = new TkxBackgroundRun(this);
    connect(m_run, &TkxBackgroundRun::Finished, this, [this] {
        updateActions();
        emit Finished();
    });
    connect(ui->actRefresh, &QAction::triggered, this, [this] { Reload(); });
    connect(ui->actSQLClear, &QAction::triggered, this, [this] { actSQLClearExecute(); });
    connect(ui->actExplan, &QAction::triggered, this, [this] { RunShowingErrors([this] { actExplanExecute(); }); });
    connect(ui->lstCRUD, &QTreeWidget::itemDoubleClicked, this,
            [this] { RunShowingErrors([this] { actExplanExecute(); }); });
    connect(ui->actSQLCopy, &QAction::triggered, this, [this] { actSQLCopyExecute(); });
    connect(ui->actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    SetUpOutputButton(this, ui->tolCmd, ui->actOutput, ui->actExcel, ui->actCopy);
    connect(ui->actExcel, &QAction::triggered, this, [this] { RunShowingErrors([this] { actExcelExecute(); }); });
    connect(ui->actCopy, &QAction::triggered, this, [this] { actCopyExecute(); });
    auto *menu = new QMenu(QStringLiteral("テーブルアクセス表(&O)"), this);
    menu->addActions({ui->actRefresh, ui->actSQLClear});
    menu->addSeparator();
    menu->addActions({ui->actExcel, ui->actCopy});
    SetWindowMenu(this, menu);
    connect(ui->lstCRUD, &QTreeWidget::currentItemChanged, this, [this] {
        ui->txtQuery->setPlainText(selectedQuery());
        updateActions();
    });
    // Choosing a schema or a user starts the table choice again from "*".
    connect(ui->cmbSchema, &QComboBox::activated, this, [this] { SelectSchema(ui->cmbSchema->currentText()); });
    connect(ui->cmbUser, &QComboBox::activated, this, [this] { SelectSchema(ui->cmbSchema->currentText()); });
    m_run->StopOnEscape(this);
    m_run->StopOnEscape(ui->lstCRUD);
    CreateTaskButton();
    SetTaskIcon(106);
    ShowWindow();
    if (QMdiSubWindow *sub = SubWindow())
        sub->setWindowTitle(windowTitle());
    updateActions();

    IKxConnectionWindow *cw = ConnectionWindow();
    if (!cw)
        return;
    const QString logonUser = cw->Session().dbsMain->Params().Values(QStringLiteral("User_Name"));
    struct Start
    {
        bool available = true;
        QStringList users, schemas, tables;
        QString current;
    };
    auto start = std::make_shared<Start>();
    m_run->Start(
        cw->Session().dbsMain->Params(),
        [start](TkxConnection &conn) {
            start->available = StatStatementsAvailable(conn);
            if (!start->available)
                return;
            start->users = StatUserList(conn);
            start->schemas = AccessSchemaNames(conn);
            start->current = AccessCurrentSchema(conn);
            start->tables = AccessTableNames(conn, start->current);
        },
        [this, start, logonUser](std::exception_ptr error) {
            if (error) {
                RunShowingErrors([error] { std::rethrow_exception(error); });
                return;
            }
            if (!start->available) {
                AppMessageThenClose(FrameWidget(), kStatsMissingMessage, MB_ICONWARNING);
                return;
            }
            ui->cmbUser->addItems(start->users);
            ui->cmbUser->setCurrentIndex(std::max(0, int(start->users.indexOf(logonUser))));
            ui->cmbSchema->addItems(start->schemas);
            ui->cmbSchema->setCurrentIndex(int(start->schemas.indexOf(start->current)));
            fillTables(start->tables);
        });
}

TfrmSQLCRUD::~TfrmSQLCRUD() = default;

bool TfrmSQLCRUD::Running() const
{
    return m_run->Running();
}

QListWidget *TfrmSQLCRUD::Tables() const
{
    return ui->lstTable;
}

QTreeWidget *TfrmSQLCRUD::List() const
{
    return ui->lstCRUD;
}

void TfrmSQLCRUD::fillTables(const QStringList &names)
{
    ui->lstTable->clear();
    for (const QString &name : QStringList{QStringLiteral("*")} + names) {
        auto *item = new QListWidgetItem(name, ui->lstTable);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ui->lstTable->count() == 1 ? Qt::Checked : Qt::Unchecked);
    }
}

void TfrmSQLCRUD::SelectSchema(const QString &schema)
{
    IKxConnectionWindow *cw = ConnectionWindow();
    if (!cw || Running())
        return;
    ui->cmbSchema->setCurrentText(schema);
    auto names = std::make_shared<QStringList>();
    m_run->Start(
        cw->Session().dbsMain->Params(), [names, schema](TkxConnection &conn) { *names = AccessTableNames(conn, schema); },
        [this, names](std::exception_ptr error) {
            if (error)
                RunShowingErrors([error] { std::rethrow_exception(error); });
            else
                fillTables(*names);
        });
    updateActions();
}

void TfrmSQLCRUD::SelectUser(const QString &user)
{
    ui->cmbUser->setCurrentText(user);
}

QString TfrmSQLCRUD::selectedQuery() const
{
    const QTreeWidgetItem *item = ui->lstCRUD->currentItem();
    return item ? item->text(kCrudSqlColumn) : QString();
}

void TfrmSQLCRUD::updateActions()
{
    const bool row = ui->lstCRUD->currentItem() != nullptr;
    ui->actExplan->setEnabled(row);
    ui->actSQLCopy->setEnabled(row);
    ui->actRefresh->setEnabled(!Running());
    ui->actSQLClear->setEnabled(!Running());
    for (QAction *output : {ui->actOutput, ui->actExcel, ui->actCopy})
        output->setEnabled(!Running() && ui->lstCRUD->topLevelItemCount() > 0);
}

void TfrmSQLCRUD::Reload()
{
    IKxConnectionWindow *cw = ConnectionWindow();
    if (!cw || Running())
        return;
    QStringList targets;
    bool any = false;
    const bool all = ui->lstTable->count() > 0 && ui->lstTable->item(0)->checkState() == Qt::Checked;
    for (int i = 0; i < ui->lstTable->count(); ++i) {
        const bool checked = ui->lstTable->item(i)->checkState() == Qt::Checked;
        any = any || checked;
        if (i > 0 && (all || checked))
            targets.append(ui->lstTable->item(i)->text());
    }
    ui->lstCRUD->clear();
    ui->txtQuery->clear();
    if (!any) {
        AppMessageBox(kAccessNoTableMessage, MB_ICONWARNING);
        return;
    }
    const QString database = cw->Session().Database();
    const QString user = ui->cmbUser->currentText();
    auto statements = std::make_shared<QStringList>();
    m_run->Start(
        cw->Session().dbsMain->Params(),
        [statements, database, user](TkxConnection &conn) {
            *statements = ReadRecordedStatements(conn, database, user);
        },
        [this, statements, targets](std::exception_ptr error) {
            if (error) {
                RunShowingErrors([error] { std::rethrow_exception(error); });
                return;
            }
            const auto mark = [](bool set) { return set ? QStringLiteral("*") : QString(); };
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

void TfrmSQLCRUD::actSQLClearExecute()
{
    if (IKxConnectionWindow *cw = ConnectionWindow()) {
        AskAndResetStatementStats(this, m_run, cw->Session().dbsMain->Params(), [this] { Reload(); });
        updateActions();
    }
}

void TfrmSQLCRUD::actExplanExecute()
{
    OpenStatementPlan(OwnerForm(), selectedQuery());
}

void TfrmSQLCRUD::actSQLCopyExecute()
{
    CopyStatement(selectedQuery());
}

void TfrmSQLCRUD::actExcelExecute()
{
    ListExcelOutput(this, QStringLiteral("TBLACCESS"), TreeOutputList(ui->lstCRUD, ui->lstCRUD->columnCount()), false);
    if (MainWindow())
        MainWindow()->SetDefMessage();
}

void TfrmSQLCRUD::actCopyExecute()
{
    ListClipboardOutput(TreeListRows(ui->lstCRUD, ui->lstCRUD->columnCount()));
    if (MainWindow())
        MainWindow()->SetDefMessage();
}
