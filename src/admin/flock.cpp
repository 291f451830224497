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
    lstLock = ui->lstLock;
    txtQuery = ui->txtQuery;
    BindRefreshAndExit(ui->actRefresh, ui->actExit);
    ui->splMain->setStretchFactor(0, 1);
    ui->splMain->setSizes({300, 179});
    ui->splMain->handle(1)->setEnabled(false);
    txtQuery->SetReadOnly(true);

    lstLock->setReadOnly(true);
    lstLock->setRowSelect(true);
    const struct { const char *caption; int width; } columns[] = {
        {"ﾌﾟﾛｾｽID", 70}, {"ﾛｯｸ種別", 100}, {"ﾕｰｻﾞｰ名", 90}, {"ﾃﾞｰﾀﾍﾞｰｽ名", 120}, {"ﾃｰﾌﾞﾙ名", 120},
        {"ﾓｰﾄﾞ", 160}, {"ﾛｯｸ保持", 80}, {"経過時間", 110}, {"ｸｴﾘ", 300}};
    for (const auto &c : columns)
        lstLock->AddColumn(QString::fromUtf8(c.caption), c.width);
    lstLock->setItemDelegate(new TkxToneDelegate(lstLock, [this](int row) { return RowTone(row); }));
    connect(lstLock->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { showSelected(); });

    auto *menu = new QMenu(QStringLiteral("ロック情報(&O)"), this);
    menu->addAction(QStringLiteral("（機能無し）"));
    SetWindowMenu(this, menu);

    FinishOpen(ui->cmbDBName, ui->tolCmd);
}

TfrmLock::~TfrmLock() = default;

TRowTone TfrmLock::RowTone(int row) const
{
    if (row < 0 || row >= lstLock->ItemCount())
        return TRowTone::Normal;
    return LockRowTone(lstLock->Caption(row), lstLock->SubItem(row, 5), OwnPid());
}

void TfrmLock::Reload()
{
    if (!BeginLoad())
        return;
    QueryOwnPid([this] {
        Query(LockListSql(Session()->ServerVersion()), {Session()->Database()}, [this](const TkxAsyncResult &r) {
            lstLock->BeginUpdate();
            lstLock->Clear();
            for (const QVariantList &row : r.rows) {
                // pid, locktype, usename, datname, relname, mode, granted, duration, statement
                QStringList sub;
                for (int c = 1; c <= 5; ++c)
                    sub << CellText(row.value(c));
                sub << LockHoldText(CellText(row.value(6))) << CellText(row.value(7)) << CellText(row.value(8));
                lstLock->AddItem(CellText(row.value(0)), sub);
            }
            lstLock->CustomSort();
            lstLock->EndUpdate();
            showSelected();
            EndLoad();
        });
    });
}

void TfrmLock::showSelected()
{
    const int row = lstLock->Selected();
    txtQuery->Lines()->SetText(row >= 0 ? lstLock->SubItem(row, 7) : QString());
}
