// A window's job on a thread of its own: a statement job with its own
// connection (opened from a copy of the session's parameters), or a local
// job such as writing a workbook, so the window's wait never blocks the UI
// thread. While a job runs the application shows the busy cursor (unless
// the run is told not to).
//
// The end of a job always comes, whoever ends it:
// - the job ends while the run lives: the busy cursor goes, `done` runs on
//   the run's thread (unless the job was cancelled), then Finished();
// - the run goes first (its window closed) or Abandon() is called: the job is
//   cancelled, the busy cursor goes at once, nothing of the window is called
//   any more (its reports go nowhere), the cancel is sent again now and then
//   until the job ends, and the thread is deleted when it ends (at the latest
//   it is joined when the application goes). The UI thread never waits for it.
// The job owns its connection and touches no widget; it shares nothing with
// the window but what its captures own, and tells the window what it has to
// through its reports (Reported, on the run's thread).
//
// A tool with many jobs at once (one per session of a load test) gives each
// its own run; such runs show no busy cursor (ShowsBusy).
#pragma once

#include "platform/db/kxconnection.h"

#include <QFileDevice>
#include <QObject>
#include <QVariant>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

class TkxBackgroundRun : public QObject
{
    Q_OBJECT

    struct TState;

public:
    explicit TkxBackgroundRun(QObject *parent = nullptr);
    ~TkxBackgroundRun() override;

    using TStopped = std::function<bool()>;
    using TDone = std::function<void(std::exception_ptr)>;

    // The job's side of its run, used on the job's thread.
    class TJob
    {
    public:
        // The run was cancelled or left: the job ends at its next step.
        bool Stopped() const;
        // Hands a plain value to the run's thread, where the run emits
        // Reported with it: in order, all before the job's end, none once
        // the run has left the job.
        void Report(const QVariant &news) const;

    private:
        friend class TkxBackgroundRun;
        explicit TJob(std::shared_ptr<TState> state) : m_state(std::move(state)) {}
        std::shared_ptr<TState> m_state;
    };

    bool Running() const { return m_state != nullptr; }
    // Whether a job shows the busy cursor while it runs (it does unless told).
    void ShowsBusy(bool busy) { m_showsBusy = busy; }
    // Starts `job` over a connection of its own, opened on the job's thread
    // (Cancel ends the logon too); `done` gets its error (null on success)
    // unless it was cancelled. `stopped` tells the job that it was cancelled
    // (between its steps). Ignored while a job runs. False when the job did
    // not start (one runs, or no thread could be made).
    bool Start(const TkxConnectionParams &params, std::function<void(TkxConnection &)> job, TDone done);
    bool Start(const TkxConnectionParams &params, std::function<void(TkxConnection &, const TStopped &stopped)> job,
               TDone done);
    bool Start(const TkxConnectionParams &params, std::function<void(TkxConnection &, const TJob &job)> job,
               TDone done);
    // Starts a job that needs no connection.
    bool Start(std::function<void()> job, TDone done);
    bool Start(std::function<void(const TStopped &stopped)> job, TDone done);
    bool Start(std::function<void(const TJob &job)> job, TDone done);
    // Asks the job to stop: the server stops its running statement; `done`
    // is not called, Finished() is.
    void Cancel();
    // Cancels the running job and lets it end on its own: the busy cursor
    // goes now, neither `done` nor Finished() follow. A new job may start.
    void Abandon();
    // Escape pressed in `widget` (or a child it forwards keys from) stops a running job.
    void StopOnEscape(QObject *widget);

signals:
    // A value the running job reported (TJob::Report).
    void Reported(const QVariant &news);
    // A job has ended (finished, stopped or failed), after `done`.
    void Finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool launch(std::function<void(const std::shared_ptr<TState> &)> body, TDone done);
    void endBusyLook();

    std::unique_ptr<QThread> m_worker;
    std::shared_ptr<TState> m_state;
    bool m_showsBusy = true;
    bool m_busyLook = false;
};

class QWidget;

// Writes a workbook (or any file) on a thread of its own while `window`
// stays off and the busy cursor shows; then `written` gets the name saved,
// or the error is shown. Closing the window abandons the write: the file is
// saved whole or not at all, the busy cursor goes at once.
void WriteWorkbookInBackground(QWidget *window, std::function<QString()> write,
                               std::function<void(const QString &written)> written);

// A file's bytes, prepared on the UI thread, to be saved whole: written to a
// private work file beside the name (TkxReplacingFile), synced and renamed
// into place.
struct TkxFileSave
{
    QString FileName;
    QByteArray Bytes;
    // The saved file's permissions, instead of the old file's or a new file's.
    std::optional<QFileDevice::Permissions> Permissions;
};

// How a save ended; Error is the file's own error text when not saved.
struct TkxFileSaved
{
    bool Opened = false; // the temporary file was made
    bool Saved = false;  // and written, synced and put in place
    QString Error;
};

// Saves on the calling thread (a worker's, or a caller that must not return
// before the file is there).
TkxFileSaved SaveFileNow(const TkxFileSave &save);

// Saves on a thread of its own, so the sync of a slow disk never holds the
// UI thread; the run belongs to `owner`. `ended` runs on the UI thread when
// the save has ended, saved or not, unless the owner has gone by then (the
// save itself goes on to its end); what it throws is shown.
void SaveFileAside(QObject *owner, TkxFileSave save, std::function<void(const TkxFileSaved &)> ended);

// The same for a window's own save: `window` stays off and the busy cursor shows meanwhile (a second
// save of the window is refused: false). `ended` runs on the UI thread when
// the save has ended, saved or not, and may throw (shown as the standard
// error display shows it). Closing the window drops `ended`; the save itself
// goes on to its end.
bool SaveFileInBackground(QWidget *window, TkxFileSave save, std::function<void(const TkxFileSaved &)> ended);

// Blocks until every save begun has ended (the program's end, before it goes).
void WaitForFileSaves();
