/*
 * Runs one job at a time on a worker thread and reports its end on this object's thread. Start()
 * shares a fresh TState with the worker, which publishes its connection there so Cancel() can
 * reach the running statement. When the thread finishes, the state is dropped, then the callback
 * runs unless the job was cancelled, then Finished() is emitted.
 */
#include "analysis/backgroundrun.h"

#include <QKeyEvent>
#include <QThread>

TkxBackgroundRun::TkxBackgroundRun(QObject *parent) : QObject(parent) {}

TkxBackgroundRun::~TkxBackgroundRun()
{
    Cancel();
    if (m_worker)
        m_worker->wait();
}

void TkxBackgroundRun::Cancel()
{
    if (!m_state)
        return;
    m_state->cancelled = true;
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (m_state->connection)
        m_state->connection->Cancel();
}

void TkxBackgroundRun::Start(const TkxConnectionParams &params, std::function<void(TkxConnection &)> job,
                             std::function<void(std::exception_ptr)> done)
{
    if (m_state)
        return;
    auto state = std::make_shared<TState>();
    m_state = state;
    m_worker.reset(QThread::create([state, params, job] {
        try {
            TkxConnection connection;
            connection.Params() = params;
            connection.Open();
            {
                std::lock_guard<std::mutex> guard(state->lock);
                state->connection = &connection;
            }
            job(connection);
            std::lock_guard<std::mutex> guard(state->lock);
            state->connection = nullptr;
        } catch (...) {
            std::lock_guard<std::mutex> guard(state->lock);
            state->connection = nullptr;
            state->error = std::current_exception();
        }
    }));
    // Passing this as context queues the call to this object's thread.
    connect(m_worker.get(), &QThread::finished, this, [this, state, done] {
        if (state != m_state)
            return;
        m_worker->wait();
        m_worker.reset();
        // Cleared before done runs, so done sees Running() as false and may start the next job.
        m_state.reset();
        if (!state->cancelled)
            done(state->error);
        emit Finished();
    });
    m_worker->start();
}

void TkxBackgroundRun::StopOnEscape(QObject *widget)
{
    widget->installEventFilter(this);
}

bool TkxBackgroundRun::eventFilter(QObject *watched, QEvent *event)
{
    // Escape is swallowed only while a job runs; otherwise the widget handles it as usual.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && Running()) {
        Cancel();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
