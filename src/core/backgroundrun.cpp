#include "core/backgroundrun.h"

#include "core/exceptiondisplay.h"
#include "core/replacingfile.h"
#include "platform/rtl/systemerror.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QHash>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <condition_variable>
#include <utility>

struct TkxBackgroundRun::TState
{
    std::atomic<bool> cancelled{false};
    std::mutex lock;
    TkxConnection *connection = nullptr;
    std::exception_ptr error;
    // Where the job's reports go first: an object that outlives every job.
    QObject *keeper = nullptr;
    // UI thread only: the run that waits for the job (none once it has left
    // it or the job has ended); the thread has ended; the thread left by its run.
    TkxBackgroundRun *run = nullptr;
    bool ended = false;
    QThread *left = nullptr;

    void cancel()
    {
        cancelled = true;
        std::lock_guard<std::mutex> guard(lock);
        if (connection)
            connection->Cancel();
    }
};

namespace {

// The threads whose run went before they ended. Each is deleted when it
// ends; those still running when the application goes (their jobs were
// cancelled) are waited for then. Until a left job ends its cancel is sent
// again now and then: one that reached the server before the job's next
// statement did ends nothing there.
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
        for (auto it = threads.cbegin(); it != threads.cend(); ++it) {
            it.key()->wait();
            delete it.key();
        }
    }
    void Leave(QThread *thread, std::function<void()> cancelAgain)
    {
        threads.insert(thread, std::move(cancelAgain));
        if (!m_cancelAgain.isActive())
            m_cancelAgain.start();
    }
    // Takes a left thread out once it has ended.
    void Take(QThread *thread)
    {
        threads.remove(thread);
        if (threads.isEmpty())
            m_cancelAgain.stop();
    }

private:
    explicit TLeftThreads(QObject *parent) : QObject(parent)
    {
        m_cancelAgain.setInterval(1000);
        connect(&m_cancelAgain, &QTimer::timeout, this, [this] {
            for (const auto &cancel : std::as_const(threads))
                cancel();
        });
    }
    QHash<QThread *, std::function<void()>> threads;
    QTimer m_cancelAgain;
};

} // namespace

bool TkxBackgroundRun::TJob::Stopped() const
{
    return m_state->cancelled.load();
}

void TkxBackgroundRun::TJob::Report(const QVariant &news) const
{
    QMetaObject::invokeMethod(m_state->keeper, [state = m_state, news] {
        if (state->run)
            emit state->run->Reported(news);
    }, Qt::QueuedConnection);
}

TkxBackgroundRun::TkxBackgroundRun(QObject *parent) : QObject(parent) {}

TkxBackgroundRun::~TkxBackgroundRun()
{
    Abandon();
}

void TkxBackgroundRun::Cancel()
{
    if (m_state)
        m_state->cancel();
}

void TkxBackgroundRun::Abandon()
{
    if (!m_state)
        return;
    Cancel();
    m_state->run = nullptr;
    if (m_state->ended) {
        m_worker->wait();
        m_worker.reset();
    } else {
        m_state->left = m_worker.release();
        TLeftThreads::Instance()->Leave(m_state->left, [state = std::weak_ptr<TState>(m_state)] {
            if (const std::shared_ptr<TState> left = state.lock())
                left->cancel();
        });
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

bool TkxBackgroundRun::Start(const TkxConnectionParams &params, std::function<void(TkxConnection &)> job, TDone done)
{
    return Start(params, [job](TkxConnection &connection, const TJob &) { job(connection); }, std::move(done));
}

bool TkxBackgroundRun::Start(const TkxConnectionParams &params,
                             std::function<void(TkxConnection &, const TStopped &stopped)> job, TDone done)
{
    return Start(
        params,
        [job](TkxConnection &connection, const TJob &run) { job(connection, [run] { return run.Stopped(); }); },
        std::move(done));
}

bool TkxBackgroundRun::Start(const TkxConnectionParams &params,
                             std::function<void(TkxConnection &, const TJob &job)> job, TDone done)
{
    return launch(
        [params, job](const std::shared_ptr<TState> &state) {
            TkxConnection connection;
            connection.Params() = params;
            // Offered to Cancel from the logon on, and no longer once the
            // job has left it.
            {
                std::lock_guard<std::mutex> guard(state->lock);
                state->connection = &connection;
            }
            struct Release
            {
                TState &state;
                ~Release()
                {
                    std::lock_guard<std::mutex> guard(state.lock);
                    state.connection = nullptr;
                }
            } release{*state};
            if (state->cancelled)
                return;
            connection.Open();
            if (!state->cancelled)
                job(connection, TJob(state));
        },
        std::move(done));
}

bool TkxBackgroundRun::Start(std::function<void()> job, TDone done)
{
    return Start([job](const TJob &) { job(); }, std::move(done));
}

bool TkxBackgroundRun::Start(std::function<void(const TStopped &stopped)> job, TDone done)
{
    return Start([job](const TJob &run) { job([run] { return run.Stopped(); }); }, std::move(done));
}

bool TkxBackgroundRun::Start(std::function<void(const TJob &job)> job, TDone done)
{
    return launch([job](const std::shared_ptr<TState> &state) { job(TJob(state)); }, std::move(done));
}

bool TkxBackgroundRun::launch(std::function<void(const std::shared_ptr<TState> &)> body, TDone done)
{
    if (m_state)
        return false;
    auto state = std::make_shared<TState>();
    TLeftThreads *keeper = TLeftThreads::Instance();
    state->keeper = keeper;
    state->run = this;
    m_state = state;
    m_worker.reset(QThread::create([state, body] {
        std::exception_ptr error;
        try {
            body(state);
        } catch (...) {
            error = std::current_exception();
        }
        // Released under the lock the UI thread takes before it reads what
        // the job wrote: an order the thread checker sees, unlike Qt's own.
        std::lock_guard<std::mutex> guard(state->lock);
        state->error = error;
    }));
    // Both ends are queued to the UI thread, connected before the start, so
    // neither is missed, and after every report the job sent: the keeper's
    // deletes a thread its run has left.
    connect(m_worker.get(), &QThread::finished, keeper, [keeper, state] {
        state->ended = true;
        if (QThread *left = std::exchange(state->left, nullptr)) {
            keeper->Take(left);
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
        state->run = nullptr;
        endBusyLook();
        // `done` may delete the run (its window drops it).
        const QPointer<TkxBackgroundRun> self(this);
        if (!state->cancelled)
            done(state->error);
        if (self)
            emit Finished();
    });
    if (m_showsBusy) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_busyLook = true;
    }
    m_worker->start();
    // A thread that could not be made neither runs nor has ended.
    if (!m_worker->isRunning() && !m_worker->isFinished()) {
        m_worker.reset();
        m_state.reset();
        state->run = nullptr;
        endBusyLook();
        return false;
    }
    return true;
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

namespace {

// A window kept off while a file is written for it. Back on, the control
// that had the keyboard gets it again, unless the user has gone to another
// window meanwhile (turning the window off took the focus from it).
class TWindowOff
{
public:
    explicit TWindowOff(QWidget *window) : m_enabled(window->isEnabled())
    {
        QWidget *focus = QApplication::focusWidget();
        if (focus && (focus == window || window->isAncestorOf(focus)))
            m_focus = focus;
        window->setEnabled(false);
    }
    void End(QWidget *window) const
    {
        window->setEnabled(m_enabled);
        const QWidget *now = QApplication::focusWidget();
        if (m_focus && m_focus->isEnabled() && (!now || now->window() == m_focus->window()))
            m_focus->setFocus();
    }

private:
    bool m_enabled;
    QPointer<QWidget> m_focus;
};

} // namespace

void WriteWorkbookInBackground(QWidget *window, std::function<QString()> write,
                               std::function<void(const QString &written)> written)
{
    // The run belongs to the window: closing the window abandons the write
    // (the file is saved whole or not at all) and ends the busy look.
    auto *run = new TkxBackgroundRun(window);
    const TWindowOff off(window);
    auto name = std::make_shared<QString>();
    run->Start([write, name] { *name = write(); },
               [run, window, off, name, written](std::exception_ptr error) {
                   off.End(window);
                   run->deleteLater();
                   if (ShowFailure(error))
                       written(*name);
               });
}

namespace {

// The saves begun and not yet ended, counted down on their own threads.
std::mutex savesLock;
std::condition_variable savesEnded;
int savesRunning = 0;
const char *const SavingProperty = "kxFileSaving";

} // namespace

void WaitForFileSaves()
{
    std::unique_lock<std::mutex> lock(savesLock);
    savesEnded.wait(lock, [] { return savesRunning == 0; });
}

TkxFileSaved SaveFileNow(const TkxFileSave &save)
{
    TkxFileSaved result;
    // Under a work name that a save ended by a kill leaves for the next write
    // there to remove.
    TkxReplacingFile file(save.FileName);
    file.setSynced(true);
    // The reason of a failed step is the system's for it, told in the
    // program's words.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || (save.Permissions && !file.setPermissions(*save.Permissions))) {
        result.Error = SystemErrorText(errno);
        return result;
    }
    result.Opened = true;
    errno = 0;
    if (file.write(save.Bytes) != save.Bytes.size()) {
        result.Error = SystemErrorText(errno);
        file.cancelWriting();
        return result;
    }
    errno = 0;
    result.Saved = file.commit();
    if (!result.Saved)
        result.Error = SystemErrorText(errno);
    return result;
}

void SaveFileAside(QObject *owner, TkxFileSave save, std::function<void(const TkxFileSaved &)> ended)
{
    // The run belongs to the owner: the owner's going leaves the save to end
    // by itself (it has no step to stop at) and drops `ended`.
    auto *run = new TkxBackgroundRun(owner);
    auto result = std::make_shared<TkxFileSaved>();
    {
        std::lock_guard<std::mutex> guard(savesLock);
        ++savesRunning;
    }
    const bool started = run->Start(
        [save, result] {
            const auto counted = qScopeGuard([] {
                std::lock_guard<std::mutex> guard(savesLock);
                --savesRunning;
                savesEnded.notify_all();
            });
            try {
                *result = SaveFileNow(save);
            } catch (const std::exception &e) {
                // Nothing but a failed allocation: the save's end all the same.
                *result = {};
                result->Error = QString::fromLocal8Bit(e.what());
            }
        },
        [run, result, ended](std::exception_ptr) {
            run->deleteLater();
            RunShowingErrors([&] { ended(*result); });
        });
    if (!started) {
        // No thread to be had: the save runs here, and ends as it would.
        delete run;
        {
            std::lock_guard<std::mutex> guard(savesLock);
            --savesRunning;
        }
        QMetaObject::invokeMethod(
            owner, [saved = SaveFileNow(save), ended] { RunShowingErrors([&] { ended(saved); }); },
            Qt::QueuedConnection);
    }
}

bool SaveFileInBackground(QWidget *window, TkxFileSave save, std::function<void(const TkxFileSaved &)> ended)
{
    if (window->property(SavingProperty).toBool())
        return false;
    const auto off = std::make_shared<TWindowOff>(window);
    window->setProperty(SavingProperty, true);
    SaveFileAside(window, std::move(save), [window, off, ended](const TkxFileSaved &saved) {
        window->setProperty(SavingProperty, false);
        off->End(window);
        ended(saved);
    });
    return true;
}
