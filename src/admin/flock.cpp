/*
 * Lists the locks of the connection's database, gives the rows a tone, and shows the statement of
 * the selected row in a memo. Reload enters ShowLocks once BeginLoad agrees; that reads the
 * window's own process ID, then the locks, and the second answer fills the list and ends the load.
 * RowTone and showSelected address sub items by fixed index, so those indexes, the constructor's
 * columns and the fill have to change together.
 */
#include "admin/flock.h"
#include "ui_flock.h"

#include "browser/kxmainwindow.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "platform/db/kxconnection.h"

#include <QMenu>

using namespace kxadmin;

const TAdminKind &TfrmLock::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("ロック情報"), QStringLiteral("LOCK"), 6, false};
    return kind;
}

TfrmLock::TfrmLock(IKxConnectionWindow *owner) : TkxAdminForm(owner, AdminKind()), ui(std::make_unique<Ui::TfrmLock>())
{
    ui->setupUi(this);
    BindRefreshAndExit(ui->actRefresh, ui->actExit);
    ui->splMain->setStretchFactor(0, 1);
    ui->splMain->setSizes({300, 179});
    // Handle 1 lies between the list and the memo; disabled, it cannot be dragged.
    ui->splMain->handle(1)->setEnabled(false);
    ui->txtQuery->SetReadOnly(true);

    ui->lstLock->setReadOnly(true);
    ui->lstLock->setRowSelect(true);
    const struct { const char *caption; int width; } columns[] = {
        {"ﾌﾟﾛｾｽID", 70}, {"ﾛｯｸ種別", 100}, {"ﾕｰｻﾞｰ名", 90}, {"ﾃﾞｰﾀﾍﾞｰｽ名", 120}, {"ﾃｰﾌﾞﾙ名", 120},
        {"ﾓｰﾄﾞ", 160}, {"ﾛｯｸ保持", 80}, {"経過時間", 110}, {"ｸｴﾘ", 300}};
    for (const auto &c : columns)
        ui->lstLock->AddColumn(QString::fromUtf8(c.caption), c.width);
    ui->lstLock->setItemDelegate(new TkxToneDelegate(ui->lstLock, [this](int row) { return RowTone(row); }));
    connect(ui->lstLock->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { showSelected(); });

    auto *menu = new QMenu(QStringLiteral("ロック情報(&O)"), this);
    menu->addAction(QStringLiteral("（機能無し）"));
    SetWindowMenu(this, menu);

    FinishOpen(ui->cmbDBName, ui->tolCmd);
}

TfrmLock::~TfrmLock() = default;

TRowTone TfrmLock::RowTone(int row) const
{
    if (row < 0 || row >= ui->lstLock->ItemCount())
        return TRowTone::Normal;
    // The pid is the caption, so the seventh column, the hold text, is SubItem 5.
    return LockRowTone(ui->lstLock->Caption(row), ui->lstLock->SubItem(row, 5), OwnPid());
}

void TfrmLock::Reload()
{
    if (BeginLoad())
        ShowLocks();
}

void TfrmLock::ShowLocks()
{
    // The own pid is read before the locks because RowTone compares rows with OwnPid() once they
    // are in the list.
    QueryOwnPid([this] {
        Query(LockListSql(Session()->DBVer()), {Session()->Database()}, [this](const TkxAsyncResult &r) {
            ShowListRows(ui->lstLock, r.rows, [](const QVariantList &row) {
                // pid, locktype, usename, datname, relname, mode, granted, duration, statement
                QStringList sub;
                // Cells 1 to 5 become sub items 0 to 4, which puts the hold text at 5, the
                // duration at 6 and the statement at 7.
                for (int c = 1; c <= 5; ++c)
                    sub << CellText(row.value(c));
                sub << LockHoldText(CellText(row.value(6))) << CellText(row.value(7)) << CellText(row.value(8));
                return sub;
            });
            // Called directly, so that the memo follows the new rows even when the refill sends no
            // selection signal.
            showSelected();
            EndLoad();
        });
    });
}

void TfrmLock::showSelected()
{
    const int row = ui->lstLock->Selected();
    ui->txtQuery->Lines()->SetText(row >= 0 ? ui->lstLock->SubItem(row, 7) : QString());
}
