// One session of a load-test run: a worker thread that opens a connection of
// its own, runs every command once in order and closes it. It touches no
// widget and never waits for the user-interface thread: its reports are
// queued to a receiver. Stop() may come from any thread; it ends the running
// statement (or logon) through the server's cancel, and the session stops
// before its next command.
#pragma once

#include "admin/loadtestrun.h"
#include "platform/db/kxconnection.h"

#include <QList>


#include <functional>
#include <memory>

class QThread;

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
    // receiver's thread, and not at all once the receiver is gone.
    TkxLoadSession(TkxConnectionParams params, QList<TLoadCommand> commands, std::shared_ptr<TFirstError> firstError,
                   QObject *receiver, std::function<void()> onError, std::function<void(const TSessionEnd &)> onDone);
    ~TkxLoadSession(); // stops the session and waits for its thread
    TkxLoadSession(const TkxLoadSession &) = delete;
    TkxLoadSession &operator=(const TkxLoadSession &) = delete;

    // False when the thread could not be created.
    bool Start();
    void Stop();
    // Stop() has been called.
    bool Stopped() const;
    bool Finished() const;
    // The session's work is over: its thread has made its last report and
    // waits for nothing, so Wait() returns at once (Finished() may follow a
    // moment later).
    bool Ended() const;
    // Sends the cancel again while the session still runs a statement: a
    // cancel that reached the server between two statements ends nothing.
    void CancelAgain();
    // Waits up to `ms` for the thread's end; true when it has ended.
    bool Wait(int ms);

private:
    struct Shared;
    void run();

    TkxConnectionParams m_params;
    QList<TLoadCommand> m_commands;
    std::shared_ptr<TFirstError> m_firstError;
    QObject *m_receiver; // outlives the session (its owner waits for the thread)
    std::function<void()> m_onError;
    std::function<void(const TSessionEnd &)> m_onDone;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QThread> m_thread;
};

} // namespace kxloadtest
