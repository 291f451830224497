#include "controls/frmddlexec.h"
#include "ui_frmddlexec.h"

#include "controls/kximagelist.h"
#include "controls/kxmemo.h"
#include "core/exceptiondisplay.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/messagedialogs.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "core/windowlayout.h"
#include "editor/editorhighlighter.h"
#include "platform/db/kxconnection.h"
#include "platform/db/sendhold.h"
#include "platform/rtl/kxexception.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <optional>

namespace frmddlexec_cpp {

const QString LayoutKind = QStringLiteral("LOG");
const QString BlockEnd = QStringLiteral(";");
const QString OkText = QStringLiteral("《正常終了》");
const QString ErrorText = QStringLiteral("《エラー》");
const QString RolledBackText = QStringLiteral("これまでに実行したブロックはロールバックされます。");
const QString DoneText = QStringLiteral("スクリプト実行が完了しました。");

int successCount = 0;
QList<TfrmDDLExec::TBlockResult> blockResults;
int errorCount = 0;
QList<TfrmDDLExec *> openDialogs;
QList<QEventLoop *> waitLoops;
// The main window was disabled by the first open dialog.
QPointer<QWidget> disabledMain;

TfrmDDLExec::TShowHook &showHook()
{
    static TfrmDDLExec::TShowHook hook;
    return hook;
}

} // namespace frmddlexec_cpp


int TfrmDDLExec::OpenCount()
{
    return int(frmddlexec_cpp::openDialogs.size());
}

int TfrmDDLExec::SuccessCount()
{
    return frmddlexec_cpp::successCount;
}

QList<TfrmDDLExec::TBlockResult> TfrmDDLExec::BlockResults()
{
    return frmddlexec_cpp::blockResults;
}

int TfrmDDLExec::ErrorCount()
{
    return frmddlexec_cpp::errorCount;
}

void TfrmDDLExec::SetShowHook(TShowHook hook)
{
    frmddlexec_cpp::showHook() = std::move(hook);
}

TfrmDDLExec::TfrmDDLExec(TkxSession *AOwner, QStringList *ASQL, const TRunMode &mode)
    : QWidget(nullptr, Qt::Window),
      ui(std::make_unique<Ui::TfrmDDLExec>()),
      FOwner(AOwner),
      FSQL(ASQL),
      m_mode(mode)
{
    ui->setupUi(this);
    txtLog = ui->txtLog;
    chkErrorStop = ui->chkErrorStop;
    btnOK = ui->btnOK;
    btnCancel = ui->btnCancel;
    setProperty("HelpContext", HelpContext);
    setWindowIcon(TkxImageList::Main()->Icon(10));
    txtLog->SetReadOnly(true);
    txtLog->SetWordWrap(false);
    txtLog->SetScrollBars(ssVertical);
    btnOK->setEnabled(false);

    connect(btnOK, &QPushButton::clicked, this, ShowingErrors([this] { btnOKClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
}

TfrmDDLExec::~TfrmDDLExec()
{
    if (!m_closed)
        closed();
}

void TfrmDDLExec::ShowWindow(TkxSession *AOwner, QStringList *ASQL)
{
    ShowWindow(AOwner, ASQL, TRunMode());
}

void TfrmDDLExec::ShowWindow(TkxSession *AOwner, QStringList *ASQL, const TRunMode &mode)
{
    auto *dialog = new TfrmDDLExec(AOwner, ASQL, mode);
    dialog->chkErrorStop->setChecked(mode.StopOnError);
    if (QWidget *main = MainForm(); main && frmddlexec_cpp::openDialogs.isEmpty()) {
        main->setCursor(Qt::WaitCursor);
        main->setEnabled(false);
        frmddlexec_cpp::disabledMain = main;
    }
    frmddlexec_cpp::openDialogs.append(dialog);

    ApplyControlOptions(dialog->txtLog);
    SetPlainTextLook(dialog->txtLog, false);
    frmddlexec_cpp::successCount = 0;
    frmddlexec_cpp::errorCount = 0;
    frmddlexec_cpp::blockResults.clear();

    TkxWindowLayout layout;
    layout.Read(frmddlexec_cpp::LayoutKind);
    dialog->resize(layout.Width.value_or(dialog->width()), layout.Height.value_or(dialog->height()));
    SetFormPosition(dialog, layout.Top.value_or(-1), layout.Left.value_or(-1));
    dialog->show();
    if (const auto &hook = frmddlexec_cpp::showHook())
        hook(*dialog);
    dialog->Run(true);
}

void TfrmDDLExec::WaitProc()
{
    if (frmddlexec_cpp::openDialogs.isEmpty())
        return;
    QEventLoop loop;
    frmddlexec_cpp::waitLoops.append(&loop);
    loop.exec();
    frmddlexec_cpp::waitLoops.removeOne(&loop);
}

QStringList TfrmDDLExec::LogLines() const
{
    QStringList lines;
    for (int i = 0; i < txtLog->Lines()->Count(); ++i)
        lines.append(txtLog->Lines()->Get(i));
    return lines;
}

void TfrmDDLExec::appendLog(const QStringList &lines)
{
    for (const QString &line : lines)
        txtLog->Lines()->Add(line);
    const int last = std::max(0, txtLog->ListCount() - 1);
    txtLog->SetRowCol(last, 0);
    if (last >= txtLog->TopRow() + txtLog->RowCount())
        txtLog->SetTopRow(last - txtLog->RowCount() + 1);
    // Progress shows and the buttons can be pressed between blocks.
    QCoreApplication::processEvents();
}

void TfrmDDLExec::Run(bool firstRun)
{
    btnOK->setEnabled(false);
    m_running = true;
    struct RunningFlag
    {
        TfrmDDLExec *self;
        ~RunningFlag()
        {
            self->m_running = false;
            if (self->m_closeRequested)
                self->closed();
        }
    } runningFlag{this};
    // Other windows' statements on the session wait for the run: between
    // blocks and during a block's wait they would otherwise run inside the
    // caller's transaction and commit or roll back with it.
    std::optional<TkxSendHold> hold;
    if (FOwner && FOwner->dbsMain)
        hold.emplace(*FOwner->dbsMain);

    while (true) {
        if (FSQL->isEmpty() && m_retry.isEmpty()) {
            // A round is over: its failed blocks run again while it did
            // something.
            if (!m_mode.RetryFailed || m_failed.isEmpty() || !m_roundRanOne)
                break;
            m_retry = m_failed;
            m_failed.clear();
            m_roundRanOne = false;
        }
        if (m_closeRequested) {
            // The user ended the run; a first run tells its caller so that
            // the caller does not commit a half-done change.
            if (firstRun)
                Abort();
            return;
        }
        QStringList block;
        int blockNo = 0;
        if (!m_retry.isEmpty()) {
            const auto next = m_retry.takeFirst();
            blockNo = next.first;
            block = next.second;
        } else {
            while (!FSQL->isEmpty()) {
                const QString line = FSQL->takeFirst();
                if (line == frmddlexec_cpp::BlockEnd)
                    break;
                block.append(line);
            }
            if (block.isEmpty())
                continue;
            blockNo = m_nextBlock++;
        }
        appendLog(block);
        if (m_closeRequested && !FOwner) {
            if (firstRun)
                Abort();
            return;
        }

        QString error;
        try {
            if (!FOwner)
                throw Exception(QStringLiteral("接続が閉じられています。"));
            QString sent = block.join(QStringLiteral("\r\n"));
            for (const auto &secret : m_mode.Secrets)
                sent.replace(secret.first, secret.second);
            if (m_mode.BeforeBlock)
                m_mode.BeforeBlock(block);
            TkxConnection *connection = FOwner->dbsMain;
            if (connection && connection->InTransaction()) {
                // A failed block is undone alone; the transaction stays usable.
                TkxTransaction savepoint(*connection);
                FOwner->ExecuteSQL(sent);
                savepoint.Commit();
            } else {
                FOwner->ExecuteSQL(sent);
            }
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            if (const auto *ex = dynamic_cast<const Exception *>(&e))
                error = ex->message();
            if (error.isEmpty())
                error = QStringLiteral("?");
        }

        frmddlexec_cpp::blockResults.append({blockNo, error});
        if (error.isNull()) {
            appendLog({frmddlexec_cpp::OkText, QString()});
            ++frmddlexec_cpp::successCount;
            m_roundRanOne = true;
            continue;
        }
        if (m_mode.RetryFailed)
            m_failed.append({blockNo, block});
        QStringList entry{frmddlexec_cpp::ErrorText};
        entry += CleanMessageText(error).split(QLatin1Char('\n'));
        for (QString &l : entry)
            if (l.endsWith(QLatin1Char('\r')))
                l.chop(1);
        entry.append(QString());
        ++frmddlexec_cpp::errorCount;
        if (chkErrorStop->isChecked() && !m_closeRequested) {
            TkxConnection *connection = FOwner ? FOwner->dbsMain : nullptr;
            // The caller rolls its transaction back on this stop: the rest of
            // the statements would run on their own, outside it.
            const bool rollsBack = firstRun && m_mode.RollsBackOnStop && connection && connection->InTransaction();
            if (rollsBack)
                entry.append({frmddlexec_cpp::RolledBackText, QString()});
            const bool ends = rollsBack || (firstRun && m_mode.EndsOnStop);
            appendLog(entry);
            btnOK->setEnabled(!ends);
            if (ends) {
                // Nothing is left to do: the dialog closes without asking.
                btnCancel->setText(QStringLiteral("終了(&X)"));
                btnCancel->setFocus();
                FEndProc = true;
            } else {
                btnOK->setFocus();
            }
            Abort();
        }
        appendLog(entry);
    }
    if (m_closeRequested) {
        if (firstRun)
            Abort();
        return;
    }
    finished(firstRun);
}

void TfrmDDLExec::finished(bool firstRun)
{
    TkxConnection *connection = FOwner ? FOwner->dbsMain : nullptr;
    const bool rolledBack = firstRun && m_mode.RollsBackOnError && frmddlexec_cpp::errorCount > 0 && connection
                            && connection->InTransaction();
    appendLog({rolledBack ? frmddlexec_cpp::RolledBackText : frmddlexec_cpp::DoneText,
               FormatText(QStringLiteral("エラー: %.d 件"), {frmddlexec_cpp::errorCount})});
    btnCancel->setText(QStringLiteral("終了(&X)"));
    btnCancel->setFocus();
    FEndProc = true;
    if (frmddlexec_cpp::errorCount == 0 && AppOption.CloseDDL)
        close();
}

void TfrmDDLExec::btnOKClick()
{
    try {
        Run(false);
    } catch (const EAbort &) {
        // Stopped again at an error: Continue is enabled once more.
    }
}

void TfrmDDLExec::closeEvent(QCloseEvent *event)
{
    if (m_closed || m_closeRequested) {
        event->accept();
        return;
    }
    if (!FEndProc) {
        const int answer = AppMessageBox(QStringLiteral("処理を中断しますか？"),
                                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        if (answer != IDYES) {
            event->ignore();
            return;
        }
        FEndProc = true;
    }
    event->accept();
    if (m_running) {
        // The block that runs now ends first; the run then stops.
        m_closeRequested = true;
        return;
    }
    closed();
}

void TfrmDDLExec::closed()
{
    if (m_closed)
        return;
    m_closed = true;
    TkxWindowLayout saved;
    saved.Left = x();
    saved.Top = y();
    saved.Width = width();
    saved.Height = height();
    RunLoggingErrors("saving the execution log's position", [&] { saved.Write(frmddlexec_cpp::LayoutKind); });

    frmddlexec_cpp::openDialogs.removeOne(this);
    if (frmddlexec_cpp::openDialogs.isEmpty()) {
        if (frmddlexec_cpp::disabledMain) {
            frmddlexec_cpp::disabledMain->unsetCursor();
            frmddlexec_cpp::disabledMain->setEnabled(true);
        }
        frmddlexec_cpp::disabledMain = nullptr;
        for (QEventLoop *loop : std::as_const(frmddlexec_cpp::waitLoops))
            loop->quit();
    }
    hide();
    deleteLater();
}
