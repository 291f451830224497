// The bookkeeping of a load-test run, free of widgets and threads: the
// progress log and bar, the number of sessions started so far, the command
// text a session sends, and the run's first error, which exactly one session
// claims.
#pragma once

#include <QString>

#include <atomic>
#include <mutex>

namespace kxloadtest {

// What the progress display shows of a run.
struct TRunProgress
{
    int SessionCount = 0;
    QString IntervalText;     // the interval as typed ("0" starts all at once)
    bool TestFinished = false; // completed or cancelled
    bool Canceled = false;
    bool Measuring = false;   // the sampling timer runs
    qint64 ElapsedMs = 0;     // since measuring started (0 before)
    int DoneCount = 0;        // sessions that have ended
    int CompletedCount = 0;   // of those, sessions that ran every command without a failure
    int FailedConnects = 0;   // of those, sessions that could not connect
    int FailedSessions = 0;   // of those, sessions in which a command failed
    int StoppedSessions = 0;  // of those, sessions the cancel stopped before their end
    int FailedCommands = 0;   // commands that failed, in all sessions
};

// How one session ended: it could not connect, a command failed, it
// completed, or else it was stopped before its end.
struct TSessionEnd
{
    bool ConnectFailed = false;
    int FailedCommands = 0;
    bool Completed = false; // every command ran, none failed
};

// The sessions started by now: the count as typed at interval "0", else the
// whole elapsed seconds over the interval, at most the count.
int StartedSessions(const TRunProgress &run);
// Percent of the sessions that have ended.
int ProgressPercent(const TRunProgress &run);
// Counts a session's end in exactly one of the completed, failed-logon,
// failed and stopped counts.
void CountSessionEnd(TRunProgress &run, const TSessionEnd &end);
// The progress log, lines joined by "\n".
QString ProgressLog(const TRunProgress &run);

// The text a session sends for a command: a last line of only "/" is cut off.
QString CommandToSend(const QString &command);
// The first error's texts: a failed command (row from 1) and a failed logon.
QString CommandErrorText(int row, const QString &message);
QString ConnectErrorText(const QString &message);

// The server's free connection slots for ordinary users: max_connections,
// less the reserved ones, less the sessions open now.
QString FreeSlotsSql();
// The refusal of a session count above the free slots.
QString TooManySessionsText(int freeSlots);

// The first error of a run. Sessions claim it from their own threads; the
// first claim wins and every later one is dropped.
class TFirstError
{
public:
    // True when this call recorded the text.
    bool Claim(const QString &text);
    bool Claimed() const { return m_claimed.load(); }
    // The recorded text (empty before a claim has finished).
    QString Text() const;

private:
    std::atomic<bool> m_claimed{false};
    mutable std::mutex m_mutex;
    QString m_text;
};

} // namespace kxloadtest
