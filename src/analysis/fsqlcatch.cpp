#include "analysis/fsqlcatch.h"
#include "ui_fsqlcatch.h"

#include "analysis/analysisheader.h"
#include "core/messagethenclose.h"
#include "core/backgroundrun.h"
#include "analysis/fadviser.h"
#include "analysis/listoutput.h"
#include "browser/frmobject.h"
#include "browser/kxmainwindow.h"
#include "browser/sqlwindowopener.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxdialogpresenter.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "platform/db/kxconnection.h"

#include <QApplication>
#include <QClipboard>
#include <QMdiSubWindow>
#include <QMenu>

using namespace kxanalysis;

namespace {
enum Column { colUser, colDatabase, colCalls, colTime, colRows, colQuery };

// Numbers sort by value, texts as texts.
class StatItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int c = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (c >= colCalls && c <= colRows)
            return text(c).toDouble() < other.text(c).toDouble();
        return QTreeWidgetItem::operator<(other);
    }
};
} // namespace

QString TfrmSQLCatch::CaptionFor(TfrmObject *owner)
{
    IKxConnectionWindow *cw = owner;
    return QStringLiteral("SQLキャッチ - ") + (cw ? cw->IdentityText() : QString());
}

TfrmSQLCatch::TfrmSQLCatch(TfrmObject *owner) : TkxForm(owner), ui(std::make_unique<Ui::TfrmSQLCatch>())
{
    ui->setupUi(this);
    SetOwnerForm(owner);
    SetWindowSizeKind(QStringLiteral("SQLCATCH"));
    setProperty("HelpContext", 51200);
    setWindowIcon(KxImage(105));
    setWindowTitle(CaptionFor(owner));
    const int widths[] = {100, 100, 100, 100, 120, 392};
    for (int c = 0; c < 6; ++c)
        ui->lstTrace->setColumnWidth(c, widths[c]);
    for (int c = colCalls; c <= colRows; ++c)
        ui->lstTrace->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    ui->lstTrace->sortByColumn(-1, Qt::AscendingOrder);
    ui->btnFind->setDefaultAction(ui->actFind);
    ui->lstTrace->addActions({ui->actExplan, ui->actSQLCopy, ui->actIndexAdviser});
    m_run = new TkxBackgroundRun(this);
    connect(m_run, &TkxBackgroundRun::Finished, this, [this] {
        updateActions();
        emit Finished();
    });
    connect(ui->actRefresh, &QAction::triggered, this, [this] { Reload(); });
    connect(ui->actFind, &QAction::triggered, this, [this] { Reload(); });
    connect(ui->txtFind, &QLineEdit::returnPressed, this, [this] { Reload(); });
    connect(ui->cmbUser->lineEdit(), &QLineEdit::returnPressed, this, [this] { Reload(); });
    connect(ui->actSQLClear, &QAction::triggered, this, [this] { RunShowingErrors([this] { actSQLClearExecute(); }); });
    connect(ui->actExplan, &QAction::triggered, this, [this] { RunShowingErrors([this] { actExplanExecute(); }); });
    connect(ui->lstTrace, &QTreeWidget::itemDoubleClicked, this,
            [this] { RunShowingErrors([this] { actExplanExecute(); }); });
    connect(ui->actSQLCopy, &QAction::triggered, this, [this] { actSQLCopyExecute(); });
    connect(ui->actIndexAdviser, &QAction::triggered, this,
            [this] { RunShowingErrors([this] { actIndexAdviserExecute(); }); });
    connect(ui->actExit, &QAction::triggered, this, [this] { FrameWidget()->close(); });
    SetUpOutputButton(this, ui->tolCmd, ui->actOutput, ui->actExcel, ui->actCopy);
    connect(ui->actExcel, &QAction::triggered, this, [this] { RunShowingErrors([this] { actExcelExecute(); }); });
    connect(ui->actCopy, &QAction::triggered, this, [this] { actCopyExecute(); });
    auto *menu = new QMenu(QStringLiteral("SQLキャッチ(&O)"), this);
    menu->addActions({ui->actRefresh, ui->actSQLClear});
    menu->addSeparator();
    menu->addActions({ui->actExcel, ui->actCopy});
    SetWindowMenu(this, menu);
    connect(ui->lstTrace, &QTreeWidget::currentItemChanged, this, [this] {
        ui->txtQuery->setPlainText(selectedQuery());
        updateActions();
    });
    m_run->StopOnEscape(this);
    m_run->StopOnEscape(ui->lstTrace);
    CreateTaskButton();
    SetTaskIcon(105);
    ShowWindow();
    if (QMdiSubWindow *sub = SubWindow())
        sub->setWindowTitle(windowTitle());
    updateActions();
    Reload();
}

TfrmSQLCatch::~TfrmSQLCatch() = default;

bool TfrmSQLCatch::Running() const
{
    return m_run->Running();
}

QTreeWidget *TfrmSQLCatch::List() const
{
    return ui->lstTrace;
}

void TfrmSQLCatch::SetFilter(const QString &find, const QString &user)
{
    ui->txtFind->setText(find);
    ui->cmbUser->setEditText(user);
}

QString TfrmSQLCatch::selectedQuery() const
{
    const QTreeWidgetItem *item = ui->lstTrace->currentItem();
    return item ? item->text(colQuery) : QString();
}

void TfrmSQLCatch::updateActions()
{
    const bool row = ui->lstTrace->currentItem() != nullptr;
    for (QAction *a : {ui->actExplan, ui->actSQLCopy, ui->actIndexAdviser})
        a->setEnabled(row);
    ui->actRefresh->setEnabled(!Running());
    ui->actSQLClear->setEnabled(!Running());
    for (QAction *output : {ui->actOutput, ui->actExcel, ui->actCopy})
        output->setEnabled(!Running() && ui->lstTrace->topLevelItemCount() > 0);
}

void TfrmSQLCatch::Reload()
{
    IKxConnectionWindow *cw = ConnectionWindow();
    if (!cw || Running())
        return;
    TkxSession &session = cw->Session();
    const int version = session.dbsMain->ServerVersionNo();
    const QString database = session.Database();
    const QString find = ui->txtFind->text().trimmed();
    const QString user = ui->cmbUser->currentText().trimmed();
    const bool readUsers = !m_usersRead;
    const QString logonUser = session.dbsMain->Params().Values(QStringLiteral("User_Name"));
    struct Result
    {
        bool available = true;
        QStringList users;
        QList<StatementStat> rows;
    };
    auto result = std::make_shared<Result>();
    m_run->Start(
        session.dbsMain->Params(),
        [=](TkxConnection &conn) {
            result->available = StatStatementsAvailable(conn);
            if (!result->available)
                return;
            if (readUsers)
                result->users = StatUserList(conn);
            result->rows = ReadStatementStats(conn, version, database, find,
                                              readUsers ? logonUser : user);
        },
        [this, result, logonUser](std::exception_ptr error) {
            if (error) {
                RunShowingErrors([error] { std::rethrow_exception(error); });
                return;
            }
            if (!result->available) {
                AppMessageThenClose(FrameWidget(), kStatsMissingMessage, MB_ICONWARNING);
                return;
            }
            if (!result->users.isEmpty()) {
                m_usersRead = true;
                ui->cmbUser->clear();
                ui->cmbUser->addItems(result->users);
                ui->cmbUser->setCurrentIndex(std::max(0, int(result->users.indexOf(logonUser))));
            }
            showRows(result->rows);
        });
    updateActions();
}

void TfrmSQLCatch::showRows(const QList<StatementStat> &rows)
{
    ui->lstTrace->setSortingEnabled(false);
    ui->lstTrace->clear();
    for (const StatementStat &s : rows) {
        auto *item = new StatItem(ui->lstTrace, {s.user, s.database, s.calls, s.seconds, s.rows, s.query});
        for (int c = colCalls; c <= colRows; ++c)
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    ui->lstTrace->setSortingEnabled(true);
    ui->txtQuery->clear();
    updateActions();
}

void AskAndResetStatementStats(QObject *context, TkxBackgroundRun *run, const TkxConnectionParams &params,
                               std::function<void()> reload)
{
    if (run->Running() || AppMessageBox(kStatsResetQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    run->Start(params, [](TkxConnection &conn) { ResetStatementStats(conn); },
               [context, reload](std::exception_ptr error) {
                   if (error) {
                       try {
                           std::rethrow_exception(error);
                       } catch (const std::exception &e) {
                           AppMessageBox(kStatsResetFailed + QString::fromUtf8(e.what()), MB_ICONSTOP);
                       }
                       return;
                   }
                   AppMessageBox(kStatsResetDone, MB_ICONINFORMATION);
                   QMetaObject::invokeMethod(context, reload, Qt::QueuedConnection);
               });
}

void OpenStatementPlan(TfrmObject *owner, const QString &query)
{
    if (!query.isEmpty())
        OpenSQLWindow(owner, {query, true, true});
}

void CopyStatement(const QString &query)
{
    if (!query.isEmpty())
        QApplication::clipboard()->setText(query);
}

void TfrmSQLCatch::actSQLClearExecute()
{
    if (IKxConnectionWindow *cw = ConnectionWindow()) {
        AskAndResetStatementStats(this, m_run, cw->Session().dbsMain->Params(), [this] { Reload(); });
        updateActions();
    }
}

void TfrmSQLCatch::actExplanExecute()
{
    OpenStatementPlan(OwnerForm(), selectedQuery());
}

void TfrmSQLCatch::actIndexAdviserExecute()
{
    const QString query = selectedQuery();
    if (query.isEmpty() || !OwnerForm())
        return;
    auto *adviser = new TfrmIndexAdviser(OwnerForm());
    adviser->SetStatement(query);
    adviser->actExecExecute();
}

void TfrmSQLCatch::actSQLCopyExecute()
{
    CopyStatement(selectedQuery());
}

void TfrmSQLCatch::actExcelExecute()
{
    ListExcelOutput(this, QStringLiteral("SQLCATCH"), TreeOutputList(ui->lstTrace, ui->lstTrace->columnCount()), false);
    if (MainWindow())
        MainWindow()->SetDefMessage();
}

void TfrmSQLCatch::actCopyExecute()
{
    ListClipboardOutput(TreeListRows(ui->lstTrace, ui->lstTrace->columnCount()));
    if (MainWindow())
        MainWindow()->SetDefMessage();
}
