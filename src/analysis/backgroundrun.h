// A job on a thread of its own with its own connection (opened from a copy
// of the session's parameters), so a window's statements never block the UI
// thread. The finishing call runs on the window's thread; Cancel() asks the
// server to stop the running statement.
#pragma once

#include "platform/db/kxconnection.h"

#include <QObject>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

class TkxBackgroundRun : public QObject
{
    Q_OBJECT

public:
    explicit TkxBackgroundRun(QObject *parent = nullptr);
    ~TkxBackgroundRun() override;

    bool Running() const { return m_state != nullptr; }
    // Starts `job`; `done` gets its error (null on success) unless it was
    // cancelled. Ignored while a job runs.
    void Start(const TkxConnectionParams &params, std::function<void(TkxConnection &)> job,
               std::function<void(std::exception_ptr)> done);
    void Cancel();
    // Escape pressed in `widget` (or a child it forwards keys from) stops a running job.
    void StopOnEscape(QObject *widget);

signals:
    // A job has ended (finished, stopped or failed), after `done`.
    void Finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TState
    {
        std::atomic<bool> cancelled{false};
        std::mutex lock;
        TkxConnection *connection = nullptr;
        std::exception_ptr error;
    };
    std::unique_ptr<QThread> m_worker;
    std::shared_ptr<TState> m_state;
};
