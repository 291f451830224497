// One session of a load-test run: a background job (TkxBackgroundRun, one
// run per session, no busy cursor) that opens a connection of its own, runs
// every command once in order and closes it. The job has only the session's
// values; it touches no widget and never waits for the user-interface thread,
// and its first error and end come back as the run's report and end. Stop()
// ends the running statement (or logon) through the server's cancel, and the
// session stops before its next command. A session destroyed while its job
// runs leaves the job to end by itself.
#pragma once

#include "admin/loadtestrun.h"
#include "platform/db/kxconnection.h"

#include <QList>

#include <functional>
#include <memory>

class TkxBackgroundRun;

namespace kxloadtest {

struct TLoadCommand
{
    int Row = 0; // the grid row, from 1
    QString Text;
};

// The parameters of a session: the window connection's whole set, with only
// the user and password replaced when another user is given. An empty given
// password leaves libpq to find one in its password file.
TkxConnectionParams SessionParams(const TkxConnectionParams &window, bool givenUser, const QString &user,
                                  const QString &password);

class TkxLoadSession
{
public:
    // onError runs when this session recorded the run's first error; onDone
    // when the session has ended, with how it went. Both run on the
    // user-interface thread, and not at all once the session is gone.
    TkxLoadSession(TkxConnectionParams params, QList<TLoadCommand> commands, std::shared_ptr<TFirstError> firstError,
                   std::function<void()> onError, std::function<void(const TSessionEnd &)> onDone);
    ~TkxLoadSession(); // stops the session; nothing waits for it
    TkxLoadSession(const TkxLoadSession &) = delete;
    TkxLoadSession &operator=(const TkxLoadSession &) = delete;

    // False when the thread could not be created.
    bool Start();
    void Stop();
    // Stop() has been called.
    bool Stopped() const { return m_stopped; }
    // The session has ended: its end has been told (or it never started).
    bool IsDone() const;
    // Sends the cancel again while the session still runs a statement: a
    // cancel that reached the server between two statements ends nothing.
    void CancelAgain();

private:
    TkxConnectionParams m_params;
    QList<TLoadCommand> m_commands;
    std::shared_ptr<TFirstError> m_firstError;
    std::function<void()> m_onError;
    std::function<void(const TSessionEnd &)> m_onDone;
    std::unique_ptr<TkxBackgroundRun> m_run;
    bool m_stopped = false;
};

} // namespace kxloadtest
