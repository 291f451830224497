#include "admin/fsession.h"
#include "ui_fsession.h"

#include "browser/kxmainwindow.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "core/exceptiondisplay.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "platform/db/kxconnection.h"

#include <QKeyEvent>
#include <QMenu>

using namespace kxadmin;

namespace fsession {

QString cellText(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

} // namespace fsession

const TAdminKind &TfrmSession::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("セッション情報"), QStringLiteral("SESSION"), 5, false};
    return kind;
}

TfrmSession::TfrmSession(IKxConnectionWindow *owner) : TkxAdminForm(owner, AdminKind()), ui(std::make_unique<Ui::TfrmSession>())
{
    ui->setupUi(this);
    lstSession = ui->lstSession;
    txtQuery = ui->txtQuery;
    actKill = ui->actKill;
    actRefresh = ui->actRefresh;
    ui->actKill->setIcon(KxImage(41));
    BindRefreshAndExit(actRefresh, ui->actExit);
    ui->splMain->setStretchFactor(0, 1);
    ui->splMain->setSizes({300, 129});
    txtQuery->SetReadOnly(true);

    lstSession->setReadOnly(true);
    lstSession->setRowSelect(true);
    const struct { const char *caption; int width; Qt::Alignment align; } columns[] = {
        {"ﾌﾟﾛｾｽID", 70, Qt::AlignLeft}, {"状態", 80, Qt::AlignLeft}, {"ﾕｰｻﾞｰID", 70, Qt::AlignRight},
        {"ﾕｰｻﾞｰ名", 100, Qt::AlignLeft}, {"ﾃﾞｰﾀﾍﾞｰｽID", 90, Qt::AlignRight}, {"ﾃﾞｰﾀﾍﾞｰｽ名", 100, Qt::AlignLeft},
        {"ｸﾗｲｱﾝﾄIP", 120, Qt::AlignLeft}, {"ｱﾌﾟﾘｹｰｼｮﾝ名", 120, Qt::AlignLeft}, {"開始時間", 170, Qt::AlignLeft},
        {"クエリ", 120, Qt::AlignLeft}};
    for (const auto &c : columns)
        lstSession->AddColumn(QString::fromUtf8(c.caption), c.width, c.align);
    lstSession->setItemDelegate(new TkxToneDelegate(lstSession, [this](int row) { return RowTone(row); }));
    connect(lstSession->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { showSelected(); });
    lstSession->installEventFilter(this);

    auto *menu = new QMenu(QStringLiteral("セッション情報(&O)"), this);
    menu->addAction(actKill);
    SetWindowMenu(this, menu);
    lstSession->setContextMenuPolicy(Qt::ActionsContextMenu);
    lstSession->addAction(actKill);

    connect(actKill, &QAction::triggered, this, [this] { RunShowingErrors([this] { actKillExecute(); }); });
    connect(this, &TkxAdminForm::Loaded, this, [this] { actKill->setEnabled(lstSession->Selected() >= 0); });
    actKill->setEnabled(false);
    FinishOpen(ui->cmbDBName, ui->tolCmd);
}

TfrmSession::~TfrmSession() = default;

TRowTone TfrmSession::RowTone(int row) const
{
    if (row < 0 || row >= lstSession->ItemCount())
        return TRowTone::Normal;
    return SessionRowTone(lstSession->Caption(row), OwnPid());
}

void TfrmSession::Reload()
{
    if (!BeginLoad())
        return;
    QueryOwnPid([this] {
        Query(SessionListSql(Session()->ServerVersion()), {Session()->Database()}, [this](const TkxAsyncResult &r) {
            const int v = Session()->ServerVersion();
            lstSession->BeginUpdate();
            lstSession->Clear();
            for (const QVariantList &row : r.rows) {
                QStringList sub;
                // pid, usesysid, usename, datid, datname, client_ip, application_name,
                // backend_start, state (or waiting), statement
                const QString state = v < 90200 ? (row.value(8).toBool() ? QStringLiteral("wait") : QStringLiteral("not wait"))
                                                : CellText(row.value(8));
                sub << state;
                for (int c = 1; c <= 7; ++c)
                    sub << CellText(row.value(c));
                sub << CellText(row.value(9));
                lstSession->AddItem(CellText(row.value(0)), sub);
            }
            lstSession->CustomSort();
            lstSession->EndUpdate();
            showSelected();
            EndLoad();
        });
    });
}

void TfrmSession::showSelected()
{
    const int row = lstSession->Selected();
    txtQuery->Lines()->SetText(row >= 0 ? lstSession->SubItem(row, 8) : QString());
    actKill->setEnabled(row >= 0);
}

void TfrmSession::actKillExecute()
{
    const int row = lstSession->Selected();
    if (row < 0)
        return;
    if (AppMessageBox(QStringLiteral("指定したセッションを切断しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The caption is data: it reaches the server only as a bound integer.
    const std::optional<qint32> pid = ParseProcessId(lstSession->Caption(row));
    const auto finish = [this](bool done) {
        // A refused terminate answers false instead of failing: both are told.
        if (!done)
            AppMessageBox(QStringLiteral("切断に失敗しました。"), MB_ICONERROR);
        // After a terminate that waited for the end, the ended session is no
        // longer among those read (the load reads the own process id again).
        Reload();
    };
    if (!pid) {
        finish(false);
        return;
    }
    Command(TerminateSql(Session()->ServerVersion()), {*pid}, [finish](const TkxAsyncResult &r) {
        finish(!r.error && !r.rows.isEmpty() && r.rows.first().value(0).toBool());
    });
}

bool TfrmSession::eventFilter(QObject *watched, QEvent *event)
{
    // Delete belongs to the list, before any command of the main window.
    if (watched == lstSession && event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        event->accept();
        return true;
    }
    if (watched == lstSession && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete && actKill->isEnabled()) {
        RunShowingErrors([this] { actKillExecute(); });
        return true;
    }
    return TkxAdminForm::eventFilter(watched, event);
}
