#include "core/backgroundrun.h"

#include "core/exceptiondisplay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QWidget>

#include <utility>

struct TkxBackgroundRun::TState
{
    std::atomic<bool> cancelled{false};
    std::mutex lock;
    TkxConnection *connection = nullptr;
    std::exception_ptr error;
    // UI thread only: the thread has ended; the thread left by its run.
    bool ended = false;
    QThread *left = nullptr;
};

namespace {

// The threads whose run went before they ended. Each is deleted when it
// ends; those still running when the application goes (their jobs were
// cancelled) are waited for then.
class TLeftThreads : public QObject
{
public:
    static TLeftThreads *Instance()
    {
        static QPointer<TLeftThreads> keeper;
        if (!keeper)
            keeper = new TLeftThreads(QCoreApplication::instance());
        return keeper;
    }
    ~TLeftThreads() override
    {
        for (QThread *thread : std::as_const(threads)) {
            thread->wait();
            delete thread;
        }
    }
    QSet<QThread *> threads;

private:
    using QObject::QObject;
};

} // namespace

TkxBackgroundRun::TkxBackgroundRun(QObject *parent) : QObject(parent) {}

TkxBackgroundRun::~TkxBackgroundRun()
{
    Abandon();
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

void TkxBackgroundRun::Abandon()
{
    if (!m_state)
        return;
    Cancel();
    if (m_state->ended) {
        m_worker->wait();
        m_worker.reset();
    } else {
        m_state->left = m_worker.release();
        TLeftThreads::Instance()->threads.insert(m_state->left);
    }
    m_state.reset();
    endBusyLook();
}

void TkxBackgroundRun::endBusyLook()
{
    if (!m_busyLook)
        return;
    m_busyLook = false;
    QApplication::restoreOverrideCursor();
}

void TkxBackgroundRun::Start(const TkxConnectionParams &params, std::function<void(TkxConnection &)> job, TDone done)
{
    Start(params, [job](TkxConnection &connection, const TStopped &) { job(connection); }, std::move(done));
}

void TkxBackgroundRun::Start(const TkxConnectionParams &params,
                             std::function<void(TkxConnection &, const TStopped &stopped)> job, TDone done)
{
    launch(
        [params, job](TState &state) {
            TkxConnection connection;
            connection.Params() = params;
            connection.Open();
            {
                std::lock_guard<std::mutex> guard(state.lock);
                state.connection = &connection;
            }
            // The connection is no longer offered to Cancel once the job has left it.
            struct Release
            {
                TState &state;
                ~Release()
                {
                    std::lock_guard<std::mutex> guard(state.lock);
                    state.connection = nullptr;
                }
            } release{state};
            if (!state.cancelled)
                job(connection, [&state] { return state.cancelled.load(); });
        },
        std::move(done));
}

void TkxBackgroundRun::Start(std::function<void()> job, TDone done)
{
    launch([job](TState &) { job(); }, std::move(done));
}

void TkxBackgroundRun::Start(std::function<void(const TStopped &stopped)> job, TDone done)
{
    launch([job](TState &state) { job([&state] { return state.cancelled.load(); }); }, std::move(done));
}

void TkxBackgroundRun::launch(std::function<void(TState &)> body, TDone done)
{
    if (m_state)
        return;
    auto state = std::make_shared<TState>();
    m_state = state;
    m_worker.reset(QThread::create([state, body] {
        std::exception_ptr error;
        try {
            body(*state);
        } catch (...) {
            error = std::current_exception();
        }
        // Released under the lock the UI thread takes before it reads what
        // the job wrote: an order the thread checker sees, unlike Qt's own.
        std::lock_guard<std::mutex> guard(state->lock);
        state->error = error;
    }));
    // Both ends are queued to the UI thread, connected before the start, so
    // neither is missed: the keeper's deletes a thread its run has left.
    TLeftThreads *keeper = TLeftThreads::Instance();
    connect(m_worker.get(), &QThread::finished, keeper, [keeper, state] {
        state->ended = true;
        if (QThread *left = std::exchange(state->left, nullptr)) {
            keeper->threads.remove(left);
            left->wait();
            delete left;
        }
    });
    connect(m_worker.get(), &QThread::finished, this, [this, state, done] {
        if (state != m_state)
            return;
        {
            // What the job wrote is read after it let the lock go.
            const std::lock_guard<std::mutex> taken(state->lock);
        }
        m_worker->wait();
        m_worker.reset();
        m_state.reset();
        endBusyLook();
        if (!state->cancelled)
            done(state->error);
        emit Finished();
    });
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_busyLook = true;
    m_worker->start();
}

void TkxBackgroundRun::StopOnEscape(QObject *widget)
{
    widget->installEventFilter(this);
}

bool TkxBackgroundRun::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && Running()) {
        Cancel();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void WriteWorkbookInBackground(QWidget *window, std::function<QString()> write,
                               std::function<void(const QString &written)> written)
{
    // The run belongs to the window: closing the window abandons the write
    // (the file is saved whole or not at all) and ends the busy look.
    auto *run = new TkxBackgroundRun(window);
    const bool enabled = window->isEnabled();
    window->setEnabled(false);
    auto name = std::make_shared<QString>();
    run->Start([write, name] { *name = write(); },
               [run, window, enabled, name, written](std::exception_ptr error) {
                   window->setEnabled(enabled);
                   run->deleteLater();
                   if (ShowFailure(error))
                       written(*name);
               });
}
