#include "datamove/clientform.h"

#include "core/kxsession.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolBar>

TkxClientForm::TkxClientForm(TfrmObject *owner, const TAdminKind &kind) : TkxAdminForm(owner, kind)
{
    // Output lines arrive faster than a view takes them one by one.
    m_logTimer = new QTimer(this);
    m_logTimer->setInterval(100);
    connect(m_logTimer, &QTimer::timeout, this, [this] { flushLog(); });
}

void TkxClientForm::BindClientControls(QAction *exec, QAction *exit, QToolBar *toolBar, QPlainTextEdit *log)
{
    m_exec = exec;
    m_exit = exit;
    m_toolBar = toolBar;
    m_log = log;
}

QStringList TkxClientForm::LogLines() const
{
    QStringList lines = m_log->toPlainText().split(QLatin1Char('\n'));
    return lines + m_pendingLog;
}

bool TkxClientForm::StopRun()
{
    if (!m_stop)
        return false;
    m_stop->Stop();
    return true;
}

TDumpConnection TkxClientForm::ClientConnection(const QString &user) const
{
    TDumpConnection c;
    if (TkxSession *session = Session(); session && session->dbsMain) {
        const TkxConnectionParams &p = session->dbsMain->Params();
        c.Server = p.Values(QStringLiteral("Server"));
        c.Port = p.Values(QStringLiteral("Port"));
        c.User = p.Values(QStringLiteral("User_Name"));
        c.Database = session->Database();
    }
    if (!user.trimmed().isEmpty())
        c.User = user.trimmed();
    return c;
}

void TkxClientForm::AppendLog(const QString &line)
{
    m_pendingLog.append(line);
}

void TkxClientForm::flushLog()
{
    if (m_pendingLog.isEmpty())
        return;
    m_log->appendPlainText(m_pendingLog.join(QLatin1Char('\n')));
    m_pendingLog.clear();
}

TkxConsoleResult TkxClientForm::RunClient(const QString &program, const QStringList &arguments)
{
    AppendLog(kxdatamove::CommandLineText(program, arguments));
    AppendLog(QString());
    flushLog();
    TkxConsoleStop stop;
    m_stop = &stop;
    QWidget *execButton = m_toolBar->widgetForAction(m_exec);
    const QString execText = m_exec->text();
    m_exec->setText(QStringLiteral("中止"));
    if (execButton)
        execButton->setProperty("kxCancelsWait", true);
    m_exit->setEnabled(false);
    m_logTimer->start();
    const TkxConsoleResult result = RunConsoleProgram(
        program, arguments, QProcessEnvironment(),
        [this](const QString &line, TkxConsoleChannel) { AppendLog(line); }, TkxEncoding(TkxEncodingKind::Utf8),
        QString(), &stop);
    m_logTimer->stop();
    flushLog();
    m_stop = nullptr;
    if (execButton)
        execButton->setProperty("kxCancelsWait", false);
    m_exec->setText(execText);
    m_exit->setEnabled(true);
    return result;
}

void TkxClientForm::WriteLog(const QString &path) const
{
    QString error;
    if (!kxdatamove::WriteLogFile(path, LogLines(), &error))
        throw Exception(error);
}
