/*
 * Lists the server's sessions, shows the statement of the selected one and can terminate it.
 * Reload asks for the connection's own process id first and then for the session list, whose
 * answer fills the rows and ends the load. The row caption is the process id: RowTone compares it
 * with the own id, and the kill command parses it back into a number. After an attempt to
 * terminate, successful or not, the list is read again.
 */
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

const TAdminKind &TfrmSession::AdminKind()
{
    static const TAdminKind kind{QStringLiteral("セッション情報"), QStringLiteral("SESSION"), 5, false};
    return kind;
}

TfrmSession::TfrmSession(IKxConnectionWindow *owner) : TkxAdminForm(owner, AdminKind()), ui(std::make_unique<Ui::TfrmSession>())
{
    ui->setupUi(this);
    ui->actKill->setIcon(KxImage(41));
    BindRefreshAndExit(ui->actRefresh, ui->actExit);
    ui->splMain->setStretchFactor(0, 1);
    ui->splMain->setSizes({300, 129});
    ui->txtQuery->SetReadOnly(true);

    ui->lstSession->setReadOnly(true);
    ui->lstSession->setRowSelect(true);
    // The order must match the rows made in ShowSessions: the process id as caption, then nine
    // sub-items from the state to the statement.
    const struct { const char *caption; int width; Qt::Alignment align; } columns[] = {
        {"ﾌﾟﾛｾｽID", 70, Qt::AlignLeft}, {"状態", 80, Qt::AlignLeft}, {"ﾕｰｻﾞｰID", 70, Qt::AlignRight},
        {"ﾕｰｻﾞｰ名", 100, Qt::AlignLeft}, {"ﾃﾞｰﾀﾍﾞｰｽID", 90, Qt::AlignRight}, {"ﾃﾞｰﾀﾍﾞｰｽ名", 100, Qt::AlignLeft},
        {"ｸﾗｲｱﾝﾄIP", 120, Qt::AlignLeft}, {"ｱﾌﾟﾘｹｰｼｮﾝ名", 120, Qt::AlignLeft}, {"開始時間", 170, Qt::AlignLeft},
        {"クエリ", 120, Qt::AlignLeft}};
    for (const auto &c : columns)
        ui->lstSession->AddColumn(QString::fromUtf8(c.caption), c.width, c.align);
    // The delegate asks for the tone row by row through RowTone, so colours follow the current
    // rows without being stored in them.
    ui->lstSession->setItemDelegate(new TkxToneDelegate(ui->lstSession, [this](int row) { return RowTone(row); }));
    connect(ui->lstSession->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { showSelected(); });
    ui->lstSession->installEventFilter(this);

    auto *menu = new QMenu(QStringLiteral("セッション情報(&O)"), this);
    menu->addAction(ui->actKill);
    SetWindowMenu(this, menu);
    ui->lstSession->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->lstSession->addAction(ui->actKill);

    connect(ui->actKill, &QAction::triggered, this, [this] { RunShowingErrors([this] { actKillExecute(); }); });
    connect(this, &TkxAdminForm::Loaded, this, [this] { ui->actKill->setEnabled(ui->lstSession->Selected() >= 0); });
    // Nothing is selected before the first load.
    ui->actKill->setEnabled(false);
    FinishOpen(ui->cmbDBName, ui->tolCmd);
}

TfrmSession::~TfrmSession() = default;

TRowTone TfrmSession::RowTone(int row) const
{
    // A row outside the list gets the normal tone instead of reading a caption that is not there.
    if (row < 0 || row >= ui->lstSession->ItemCount())
        return TRowTone::Normal;
    return SessionRowTone(ui->lstSession->Caption(row), OwnPid());
}

void TfrmSession::Reload()
{
    if (BeginLoad())
        ShowSessions();
}

void TfrmSession::ShowSessions()
{
    // The own process id has to be known before the rows appear, because RowTone needs it to mark
    // them.
    QueryOwnPid([this] {
        Query(SessionListSql(Session()->DBVer()), {Session()->Database()}, [this](const TkxAsyncResult &r) {
            const int v = Session()->DBVer();
            ShowListRows(ui->lstSession, r.rows, [v](const QVariantList &row) {
                QStringList sub;
                // pid, usesysid, usename, datid, datname, client_ip, application_name,
                // backend_start, state (or waiting), statement
                const QString state = v < 90200 ? (row.value(8).toBool() ? QStringLiteral("wait") : QStringLiteral("not wait"))
                                                : CellText(row.value(8));
                // The state is field 8 of the result but the second column on screen, so it goes
                // in first. Below 90200 (9.2) the field is a boolean: true reads "wait" and false
                // "not wait". Later servers send the state as text.
                sub << state;
                for (int c = 1; c <= 7; ++c)
                    sub << CellText(row.value(c));
                // Lands at index 8, after the state and the seven fields of the loop. showSelected
                // reads the statement from there.
                sub << CellText(row.value(9));
                return sub;
            });
            // Called directly, so the statement and the kill command fit the new rows even if no
            // selection change was signalled.
            showSelected();
            EndLoad();
        });
    });
}

void TfrmSession::showSelected()
{
    const int row = ui->lstSession->Selected();
    // With no row selected the text is cleared, so the statement of an earlier selection does not
    // linger.
    ui->txtQuery->Lines()->SetText(row >= 0 ? ui->lstSession->SubItem(row, 8) : QString());
    ui->actKill->setEnabled(row >= 0);
}

void TfrmSession::actKillExecute()
{
    const int row = ui->lstSession->Selected();
    if (row < 0)
        return;
    if (AppMessageBox(QStringLiteral("指定したセッションを切断しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The caption is data: it reaches the server only as a bound integer.
    const std::optional<qint32> pid = ParseProcessId(ui->lstSession->Caption(row));
    // Shared by the paths after the confirmation, so a caption that is no number and a failed
    // command end alike: message, then reload.
    const auto finish = [this](bool done) {
        // A refused terminate answers false instead of failing: both are told.
        if (!done)
            AppMessageBox(QStringLiteral("切断に失敗しました。"), MB_ICONERROR);
        // After a terminate that waited for the end, the ended session is no
        // longer among those read (the load reads the own process id again).
        Reload();
    };
    // Text that does not parse as a process id is not sent to the server at all.
    if (!pid) {
        finish(false);
        return;
    }
    Command(TerminateSql(Session()->DBVer()), {*pid}, [finish](const TkxAsyncResult &r) {
        // Success needs no error, a row and a true value in it. The order matters: first() may not
        // be called on an empty list.
        finish(!r.error && !r.rows.isEmpty() && r.rows.first().value(0).toBool());
    });
}

bool TfrmSession::eventFilter(QObject *watched, QEvent *event)
{
    // Delete belongs to the list, before any command of the main window.
    if (watched == ui->lstSession && event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        // Once the override is accepted, Qt sends Delete on as a key press, handled below.
        event->accept();
        return true;
    }
    // With no session selected the command is disabled, and the key goes on to the base class.
    if (watched == ui->lstSession && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete && ui->actKill->isEnabled()) {
        RunShowingErrors([this] { actKillExecute(); });
        return true;
    }
    return TkxAdminForm::eventFilter(watched, event);
}
