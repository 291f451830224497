#include "admin/loadtestsession.h"

#include "core/backgroundrun.h"
#include "platform/db/cancelerror.h"
#include "platform/rtl/threadpriority.h"

namespace kxloadtest {

TkxConnectionParams SessionParams(const TkxConnectionParams &window, bool givenUser, const QString &user,
                                  const QString &password)
{
    TkxConnectionParams params = window;
    if (givenUser) {
        params.setValue(QStringLiteral("User_Name"), user);
        if (password.isEmpty())
            params.Remove(QStringLiteral("Password"));
        else
            params.setValue(QStringLiteral("Password"), password);
    }
    return params;
}

TkxLoadSession::TkxLoadSession(TkxConnectionParams params, QList<TLoadCommand> commands,
                               std::shared_ptr<TFirstError> firstError, std::function<void()> onError,
                               std::function<void(const TSessionEnd &)> onDone)
    : m_params(std::move(params)), m_commands(std::move(commands)), m_firstError(std::move(firstError)),
      m_onError(std::move(onError)), m_onDone(std::move(onDone)), m_run(std::make_unique<TkxBackgroundRun>())
{
    m_run->ShowsBusy(false);
    // The job reports only that it claimed the run's first error. The
    // callbacks are copied: the window may drop this session in them.
    QObject::connect(m_run.get(), &TkxBackgroundRun::Reported, m_run.get(), [onError = m_onError] { onError(); });
}

TkxLoadSession::~TkxLoadSession() = default; // the run cancels its job and leaves it

bool TkxLoadSession::Start()
{
    auto end = std::make_shared<TSessionEnd>();
    const auto ran = [onDone = m_onDone, end] { onDone(*end); };
    QObject::connect(m_run.get(), &TkxBackgroundRun::Finished, m_run.get(), ran, Qt::SingleShotConnection);
    const bool started = m_run->Start(
        m_params,
        [commands = m_commands, firstError = m_firstError, end](TkxConnection &connection,
                                                                const TkxBackgroundRun::TJob &job) {
            LowerCurrentThreadPriority();
            qsizetype ran = 0;
            for (const TLoadCommand &command : commands) {
                if (job.Stopped())
                    break;
                try {
                    connection.ExecSQL(CommandToSend(command.Text));
                } catch (const std::exception &e) {
                    // The stop's own cancel ends the session; any other
                    // failure counts, also one that comes after the stop
                    // (the server ended the session meanwhile).
                    if (job.Stopped() && kxdb::IsCancel(std::current_exception()))
                        break;
                    ++end->FailedCommands;
                    if (firstError->Claim(CommandErrorText(command.Row, QString::fromUtf8(e.what()))))
                        job.Report({});
                }
                ++ran;
            }
            end->Completed = ran == commands.size() && end->FailedCommands == 0;
            try {
                connection.Close();
            } catch (...) {
                // the session ends either way
            }
        },
        [firstError = m_firstError, onError = m_onError, end](std::exception_ptr error) {
            // Only the logon fails past the job's own catch.
            if (!error)
                return;
            end->ConnectFailed = true;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                if (firstError->Claim(ConnectErrorText(QString::fromUtf8(e.what()))))
                    onError();
            }
        });
    if (!started)
        QObject::disconnect(m_run.get(), &TkxBackgroundRun::Finished, m_run.get(), nullptr);
    return started;
}

void TkxLoadSession::Stop()
{
    m_stopped = true;
    m_run->Cancel();
}

void TkxLoadSession::CancelAgain()
{
    m_run->Cancel();
}

bool TkxLoadSession::IsDone() const
{
    return !m_run->Running();
}

} // namespace kxloadtest
