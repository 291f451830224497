/*
 * Lists the statements recorded by pg_stat_statements with their calls, time and row counts,
 * filtered by a search text and a user. Reload takes both filters from the form, and
 * ShowStatements reads in the background into a shared result that the callback hands to showRows.
 * The first successful read also fills the user list; until then the logon user serves as the
 * filter. A selected statement can be passed on to the index adviser.
 */
#include "analysis/fsqlcatch.h"
#include "ui_fsqlcatch.h"

#include "analysis/analysisheader.h"
#include "analysis/fadviser.h"
#include "core/backgroundrun.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "platform/db/kxconnection.h"

#include <QLineEdit>

using namespace kxanalysis;

namespace {
// The order must match the texts given to StatItem in showRows and the widths given to setUpList.
// The loops and the sort test also rely on the numeric columns lying together, from colCalls to
// colRows.
enum Column { colUser, colDatabase, colCalls, colTime, colRows, colQuery };

const TStatementListKind catchKind{"SQLCATCH", 51200, 105, "SQLキャッチ", "SQLCATCH"};

// Numbers sort by value, texts as texts.
class StatItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // As texts, "10" would come before "9"; as numbers 9 comes first. A text that is no number
    // counts as 0.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int c = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (c >= colCalls && c <= colRows)
            return text(c).toDouble() < other.text(c).toDouble();
        return QTreeWidgetItem::operator<(other);
    }
};
} // namespace

QString TfrmSQLCatch::CaptionFor(IKxConnectionWindow *owner)
{
    return captionFor(catchKind, owner);
}

TfrmSQLCatch::TfrmSQLCatch(IKxConnectionWindow *owner)
    : TkxStatementListForm(owner, catchKind), ui(std::make_unique<Ui::TfrmSQLCatch>())
{
    ui->setupUi(this);
    setUpList(ui->lstTrace, colQuery, {100, 100, 100, 100, 120, 392},
              {ui->actExplan, ui->actSQLCopy, ui->actIndexAdviser});
    for (int c = colCalls; c <= colRows; ++c)
        ui->lstTrace->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    // Column -1 means no sort column, so the rows keep the order in which they were read until the
    // user clicks a heading.
    ui->lstTrace->sortByColumn(-1, Qt::AscendingOrder);
    ui->btnFind->setDefaultAction(ui->actFind);
    connect(ui->actFind, &QAction::triggered, this, [this] { Reload(); });
    connect(ui->txtFind, &QLineEdit::returnPressed, this, [this] { Reload(); });
    connect(ui->cmbUser->lineEdit(), &QLineEdit::returnPressed, this, [this] { Reload(); });
    connect(ui->actIndexAdviser, &QAction::triggered, this,
            [this] { RunShowingErrors([this] { actIndexAdviserExecute(); }); });
    showList();
    Reload();
}

TfrmSQLCatch::~TfrmSQLCatch() = default;

void TfrmSQLCatch::Reload()
{
    ShowStatements(ui->txtFind->text().trimmed(), ui->cmbUser->currentText().trimmed());
}

void TfrmSQLCatch::ShowStatements(const QString &find, const QString &user)
{
    IKxConnectionWindow *cw = ConnectionWindow();
    if (!cw || Running())
        return;
    TkxSession &session = cw->Session();
    const int version = session.Connection()->ServerVersionNo();
    const QString database = session.Database();
    // Decided here and captured by value, so the worker does not touch the window's members.
    const bool readUsers = !m_usersRead;
    const QString logonUser = session.Connection()->Params().Values(QStringLiteral("User_Name"));
    struct Result
    {
        bool available = true;
        QStringList users;
        QList<StatementStat> rows;
    };
    auto result = std::make_shared<Result>();
    run()->Start(
        session.Connection()->Params(),
        [=](TkxConnection &conn) {
            result->available = CheckStatStatements(conn);
            if (!result->available)
                return;
            if (readUsers)
                result->users = StatUserList(conn);
            // On the first read the user box is not filled yet, so the logon user, which the
            // callback then selects in it, is used in place of the box's text.
            result->rows = ReadStatementStats(conn, version, database, find,
                                              readUsers ? logonUser : user);
        },
        [this, result, logonUser](std::exception_ptr error) {
            if (!readSucceeded(error, result->available))
                return;
            // m_usersRead is set only once a list has arrived; after a failed or empty read the
            // next one asks for the users again.
            if (!result->users.isEmpty()) {
                m_usersRead = true;
                ui->cmbUser->clear();
                ui->cmbUser->addItems(result->users);
                // indexOf gives -1 for a logon user not in the list; the maximum then selects the
                // first entry.
                ui->cmbUser->setCurrentIndex(std::max(0, int(result->users.indexOf(logonUser))));
            }
            showRows(result->rows);
        });
    updateActions();
}

void TfrmSQLCatch::showRows(const QList<StatementStat> &rows)
{
    // With sorting on, the tree would reorder itself at each insertion. Turning it on again after
    // the loop sorts once, by the column the user chose.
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

void TfrmSQLCatch::actIndexAdviserExecute()
{
    const QString query = selectedQuery();
    if (query.isEmpty() || !ConnectionWindow())
        return;
    auto *adviser = new TfrmIndexAdviser(ConnectionWindow());
    adviser->SetStatement(query);
    adviser->actExecExecute();
}
