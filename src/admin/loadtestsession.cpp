#include "admin/loadtestsession.h"

#include "platform/rtl/threadpriority.h"

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <mutex>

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

struct TkxLoadSession::Shared
{
    std::atomic<bool> stop{false};
    std::atomic<bool> began{false};
    std::atomic<bool> ended{false}; // the last report is on its way
    std::mutex mutex;
    TkxConnection *connection = nullptr; // while the session's connection lives
};

TkxLoadSession::TkxLoadSession(TkxConnectionParams params, QList<TLoadCommand> commands,
                               std::shared_ptr<TFirstError> firstError, QObject *receiver,
                               std::function<void()> onError, std::function<void(const TSessionEnd &)> onDone)
    : m_params(std::move(params)), m_commands(std::move(commands)), m_firstError(std::move(firstError)),
      m_receiver(receiver), m_onError(std::move(onError)), m_onDone(std::move(onDone)),
      m_shared(std::make_shared<Shared>())
{
}

TkxLoadSession::~TkxLoadSession()
{
    Stop();
    while (!Wait(50))
        CancelAgain();
}

bool TkxLoadSession::Start()
{
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->start();
    // A thread that could not be created neither runs nor began.
    return m_thread->isRunning() || m_shared->began;
}

void TkxLoadSession::Stop()
{
    m_shared->stop = true;
    CancelAgain();
}

void TkxLoadSession::CancelAgain()
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->connection)
        m_shared->connection->Cancel();
}

bool TkxLoadSession::Stopped() const
{
    return m_shared->stop;
}

bool TkxLoadSession::Finished() const
{
    return !m_thread || m_thread->isFinished() || (!m_thread->isRunning() && !m_shared->began);
}

bool TkxLoadSession::Ended() const
{
    return m_shared->ended || Finished();
}

bool TkxLoadSession::Wait(int ms)
{
    return !m_thread || Finished() || m_thread->wait(QDeadlineTimer(ms));
}

void TkxLoadSession::run()
{
    Shared &shared = *m_shared;
    shared.began = true;
    LowerCurrentThreadPriority();
    const auto report = [this](std::function<void()> call) {
        QMetaObject::invokeMethod(m_receiver, std::move(call), Qt::QueuedConnection);
    };
    const auto claim = [&](const QString &text) {
        if (m_firstError->Claim(text))
            report(m_onError);
    };
    TSessionEnd end;
    {
        TkxConnection connection;
        connection.Params() = m_params;
        {
            std::lock_guard lock(shared.mutex);
            shared.connection = &connection;
        }
        if (!shared.stop) {
            try {
                connection.Open();
            } catch (const std::exception &e) {
                if (!shared.stop) {
                    end.ConnectFailed = true;
                    claim(ConnectErrorText(QString::fromUtf8(e.what())));
                }
            }
        }
        if (connection.Connected()) {
            qsizetype ran = 0;
            for (const TLoadCommand &command : std::as_const(m_commands)) {
                if (shared.stop)
                    break;
                try {
                    connection.ExecSQL(CommandToSend(command.Text));
                } catch (const std::exception &e) {
                    if (shared.stop)
                        break;
                    ++end.FailedCommands;
                    claim(CommandErrorText(command.Row, QString::fromUtf8(e.what())));
                }
                ++ran;
            }
            end.Completed = ran == m_commands.size() && end.FailedCommands == 0;
        }
        {
            std::lock_guard lock(shared.mutex);
            shared.connection = nullptr;
        }
        try {
            connection.Close();
        } catch (...) {
            // the session ends either way
        }
    }
    // Set before the report, so that its receiver finds this session ended.
    shared.ended = true;
    report([onDone = m_onDone, end] { onDone(end); });
}

} // namespace kxloadtest
