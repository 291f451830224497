#include "datamove/clientform.h"

#include "core/kxsession.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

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

TkxConsoleResult TkxClientForm::RunClient(const QString &program, const QStringList &arguments,
                                          const QProcessEnvironment &environment)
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
        program, arguments, environment,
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

void TkxClientForm::BindOptionControls(const TOptionControls &c)
{
    m_options = c;
    m_user = new QButtonGroup(this);
    m_user->addButton(c.currentUser, 0);
    m_user->addButton(c.specifiedUser, 1);
    connect(m_user, &QButtonGroup::idClicked, this, [this] { userChoiceChanged(); });
    connect(c.log, &QCheckBox::clicked, this, [this] { logChoiceChanged(); });
    if (c.logButton)
        connect(c.logButton, &QToolButton::clicked, this, [this] {
        TkxFileRequest request;
        request.mode = TkxFileRequest::Save;
        request.fileName = m_options.logFile->text();
        request.filter = QStringLiteral("ログファイル(*.LOG)|*.LOG|すべてのファイル(*.*)|*.*");
        if (PromptForFile(request))
            m_options.logFile->setText(request.fileName);
    });
    connect(c.programButton, &QToolButton::clicked, this, [this] {
        TkxFileRequest request;
        request.mode = TkxFileRequest::Open;
        request.fileName = m_options.program->text();
        request.filter = QStringLiteral("すべてのファイル (*)|*");
        if (PromptForFile(request))
            m_options.program->setText(request.fileName);
    });
    connect(c.pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_options.pages->widget(index) != m_options.logPage || Running()
            || m_options.logFile->text().trimmed().isEmpty())
            return;
        QFile file(m_options.logFile->text().trimmed());
        if (file.open(QIODevice::ReadOnly))
            m_log->setPlainText(QString::fromUtf8(file.readAll()));
    });
}

void TkxClientForm::LoadOptionControls(const QString &user, const QString &logFile, const QString &program,
                                       const QString &programName)
{
    const bool specified = !user.trimmed().isEmpty();
    (specified ? m_options.specifiedUser : m_options.currentUser)->setChecked(true);
    m_options.userID->setText(specified ? user : QString());
    userChoiceChanged();
    m_options.log->setChecked(!logFile.isEmpty());
    logChoiceChanged();
    m_options.logFile->setText(logFile);
    m_options.program->setText(program);
    if (!QFileInfo(program).isFile())
        if (const QString found = kxdatamove::FindClientProgram(programName); !found.isEmpty())
            m_options.program->setText(found);
}

bool TkxClientForm::UserSpecified() const
{
    return m_user && m_user->checkedId() == 1;
}

QString TkxClientForm::TypedUser() const
{
    return UserSpecified() ? m_options.userID->text() : QString();
}

void TkxClientForm::userChoiceChanged()
{
    const bool specified = UserSpecified();
    m_options.userID->setEnabled(specified);
    m_options.userLabel->setEnabled(specified);
    if (!specified)
        m_options.userID->clear();
}

void TkxClientForm::logChoiceChanged()
{
    const bool on = m_options.log->isChecked();
    m_options.logFile->setEnabled(on);
    if (m_options.logButton)
        m_options.logButton->setEnabled(on);
    if (!on)
        m_options.logFile->clear();
}

bool TkxClientForm::Refuse(const QString &message, QWidget *page, QWidget *field)
{
    AppMessageBox(message, MB_ICONWARNING);
    m_options.pages->setCurrentWidget(page);
    field->setFocus();
    return false;
}

QString TkxClientForm::DirectoryPath(const QString &path, bool *refusal)
{
    QString folder = path;
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    *refusal = QFileInfo(folder).isFile() || QFileInfo(folder).fileName().contains(QLatin1Char('.'));
    return folder;
}
