/*
 * Shows the wait events sampled in a period in an upper list and, for the selected event, its
 * statements in a lower list. Open tests the connection and looks for an existing window, then
 * asks the server asynchronously whether the sampling data is there; the window is constructed
 * inside that answer. Reload fills the upper list from the period controls, and a selection change
 * runs showQueries, which builds its query values from the cells of the selected row. Both loads
 * start with BeginLoad and call EndLoad in the answer.
 */
#include "admin/feventlist.h"
#include "ui_feventlist.h"

#include "browser/kxmainwindow.h"
#include "controls/kxlistview.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "platform/db/kxconnection.h"

#include <QCheckBox>
#include <QPointer>
#include <QDateEdit>
#include <QTimeEdit>

using namespace kxadmin;

const TAdminKind &TfrmEventList::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("待機イベント情報"), QStringLiteral("EVENTLIST"), 130, true};
    return kind;
}

TfrmEventList *TfrmEventList::Open(IKxConnectionWindow *owner)
{
    if (!Lists(AdminKind(), owner)) {
        AppMessageBox(QStringLiteral("接続中のサーバでは待機イベント情報を使用できません。"), MB_ICONWARNING);
        Abort();
    }
    const QString caption = CaptionFor(AdminKind(), owner);
    if (FindWindow<TfrmEventList>(caption, true))
        Abort();
    CheckWaitStates(owner, caption);
    // The check is still running here and its answer creates the window later, so the caller gets
    // null even when the opening goes on to succeed.
    return nullptr;
}

void TfrmEventList::CheckWaitStates(IKxConnectionWindow *owner, const QString &caption)
{
    // The connection window can close while the query runs, so the answer tests this reference
    // instead of using the raw owner pointer.
    const TkxConnectionWindowRef form(owner);
    owner->Session().Connection()->sendAsync(WaitStatesCheckSql(), {}, owner->Widget(), [form, caption](const TkxAsyncResult &found) {
        // The window is looked for a second time because another Open may have created it between
        // the request and this answer.
        if (!form || !ShowFailure(found.error) || FindWindow<TfrmEventList>(caption, true))
            return;
        // No row at all and a null first cell both count as not found.
        if (found.rows.isEmpty() || found.rows.first().value(0).isNull()) {
            AppMessageBox(QStringLiteral("edb_wait_states_dataがpublicスキーマに存在しない為、\r\n表示する事が出来ません。"),
                          MB_ICONWARNING);
            return;
        }
        RunShowingErrors([&] { new TfrmEventList(form); });
    });
}

TfrmEventList::TfrmEventList(IKxConnectionWindow *owner)
    : TkxAdminForm(owner, AdminKind()), ui(std::make_unique<Ui::TfrmEventList>())
{
    ui->setupUi(this);
    BindRefreshAndExit(ui->actRefresh, ui->actExit);
    ui->splMain->setStretchFactor(0, 1);
    ui->splMain->setSizes({300, 127});
    for (TkxListView *list : {ui->lstEvent, ui->lstQuery}) {
        list->setReadOnly(true);
        list->setRowSelect(true);
    }
    ui->lstEvent->AddColumn(QStringLiteral("ﾃﾞｰﾀﾍﾞｰｽ名"), 100);
    ui->lstEvent->AddColumn(QStringLiteral("待機イベント種別"), 200);
    ui->lstEvent->AddColumn(QStringLiteral("待機イベント名"), 200);
    ui->lstEvent->AddColumn(QStringLiteral("取得数"), 80, Qt::AlignRight);
    // A form 700 wide gives the statement column 551, and below 249 the width stays at 100.
    // resizeEvent repeats the formula, so both have to change together.
    ui->lstQuery->AddColumn(QStringLiteral("クエリ"), std::max(100, width() - 149));
    ui->lstQuery->AddColumn(QStringLiteral("取得数"), 80, Qt::AlignRight);

    // The last 168 hours.
    const QDateTime now = QDateTime::currentDateTime();
    SetPeriod(now.addSecs(-168 * 3600), now);

    connect(ui->chkAllTime, &QCheckBox::toggled, this, [this](bool all) {
        for (QWidget *w : {static_cast<QWidget *>(ui->dtpEventDateSta), static_cast<QWidget *>(ui->dtpEventTimeSta),
                           static_cast<QWidget *>(ui->dtpEventDateEnd), static_cast<QWidget *>(ui->dtpEventTimeEnd)})
            w->setEnabled(!all);
    });
    // The signal also comes when a row is deselected, which is why showQueries has to handle a row
    // below zero.
    connect(ui->lstEvent->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { showQueries(); });
    FinishOpen(ui->cmbDBName, nullptr);
}

TfrmEventList::~TfrmEventList() = default;

QDateTime TfrmEventList::PeriodStart() const
{
    return QDateTime(ui->dtpEventDateSta->date(), ui->dtpEventTimeSta->time());
}

QDateTime TfrmEventList::PeriodEnd() const
{
    return QDateTime(ui->dtpEventDateEnd->date(), ui->dtpEventTimeEnd->time());
}

void TfrmEventList::SetPeriod(const QDateTime &start, const QDateTime &end)
{
    ui->dtpEventDateSta->setDate(start.date());
    ui->dtpEventTimeSta->setTime(start.time());
    ui->dtpEventDateEnd->setDate(end.date());
    ui->dtpEventTimeEnd->setTime(end.time());
}

void TfrmEventList::Reload()
{
    if (!BeginLoad())
        return;
    // The statements shown belong to a row that is about to be replaced, so they go before the new
    // answer arrives.
    ui->lstQuery->Clear();
    const bool all = ui->chkAllTime->isChecked();
    // The same flag chooses the SQL and its values: for all time the period is left out of both.
    // Changing one without the other would leave the values out of step with the statement.
    const QVariantList values = all ? QVariantList() : PeriodValues(PeriodStart(), PeriodEnd());
    Query(WaitEventListSql(all), values, [this](const TkxAsyncResult &r) {
        // Replacing the rows can change the selection. Without the block that would run
        // showQueries, and its BeginLoad, in the middle of this load.
        QSignalBlocker block(ui->lstEvent->selectionModel());
        ShowListRows(ui->lstEvent, r.rows, [](const QVariantList &row) {
            return QStringList{CellText(row.value(1)), CellText(row.value(2)), CellText(row.value(3))};
        });
        EndLoad();
    });
}

void TfrmEventList::showQueries()
{
    ui->lstQuery->Clear();
    // A deselected row shows nothing; a selected one its own statements.
    const int row = ui->lstEvent->Selected();
    if (row < 0 || !BeginLoad())
        return;
    const bool all = ui->chkAllTime->isChecked();
    QVariantList values = all ? QVariantList() : PeriodValues(PeriodStart(), PeriodEnd());
    // The values go by position: the period first, if there is one, then database, event type and
    // event name. Sub items are counted after the caption, so SubItem 0 is the second column.
    values << ui->lstEvent->Caption(row) << ui->lstEvent->SubItem(row, 0) << ui->lstEvent->SubItem(row, 1);
    Query(WaitQueryListSql(all), values, [this](const TkxAsyncResult &r) {
        ui->lstQuery->BeginUpdate();
        ui->lstQuery->Clear();
        for (const QVariantList &q : r.rows)
            ui->lstQuery->AddItem(q.value(0).toString(), {q.value(1).toString()});
        ui->lstQuery->EndUpdate();
        EndLoad();
    });
}

void TfrmEventList::resizeEvent(QResizeEvent *event)
{
    TkxAdminForm::resizeEvent(event);
    // A resize can arrive before the constructor has added the columns, when the header has no
    // section 0 to size.
    if (ui->lstQuery && ui->lstQuery->ColumnCount() > 0)
        ui->lstQuery->header()->resizeSection(0, std::max(100, width() - 149));
}
