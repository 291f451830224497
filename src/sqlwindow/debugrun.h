// TtrdExec: the call of a debug run. It runs on a thread of its own over a
// connection it opens, uses and closes itself, arms the PL/pgSQL debugger for
// the program and calls it; the call then stops on entry and waits for the
// debugger window. The thread touches no widget and no object of the
// user-interface thread: it reports through queued signals only, so a window
// that goes in the middle of a run can leave it to end by itself.
#pragma once

#include "platform/db/kxconnection.h"
#include "sqlwindow/execprocstatement.h"

#include <QThread>
#include <QVariantList>
#include <mutex>


// What the call needs, copied on the user-interface thread.
struct TDebugCall
{
    TkxConnectionParams params;
    qint64 oid = -1;
    QString searchPathSql; // "set search_path to ..." with the name quoted
    QString sql;
    QStringList markers;
    QVariantList values;   // per marker; null for NULL
    bool canOpen = false;  // the call returns rows
};

class TtrdExec : public QThread
{
    Q_OBJECT

public:
    TtrdExec(TDebugCall call, QObject *parent = nullptr);
    // Cancels the call and waits for the thread.
    ~TtrdExec() override;

    // Cancels the call (or keeps it from starting). Any thread.
    void CancelCall();
    // Ends the call at once whatever its server does: the thread's session
    // is closed from the thread itself, whose wait then returns. On the
    // user-interface thread.
    void Release();
    // Cancels the call, and releases it should the run still go on after a
    // while (a call that hears no cancel, a server that no longer answers):
    // whoever waits for the run's end is never held for good.
    void Stop();
    // The connection parameters of the run (for the debugger's connection).
    const TkxConnectionParams &Params() const { return m_call.params; }

    // The texts of a failed arming.
    static QString NotFoundText();
    static QString NoPermissionText();
    static QString ConnectFailedText();
    // The run ended because the debugger's own session was lost.
    static QString DebuggerLostText();

    // Lets the run end by itself: the call is stopped, and the thread
    // object goes once the thread has ended. The window that started the
    // run does not wait for it.
    void Abandon();

signals:
    // The debugger is armed and the call is about to be sent.
    void CallStarting();
    // The call stopped on entry and waits for a debugger under this backend id.
    void TargetWaiting(int backendId);
    // The run has ended with its status, the error text to show and the
    // call's result.
    void Ended(int status, const QString &error, const execproc::TCallResult &result);

protected:
    void run() override;

private:
    TDebugCall m_call;
    std::mutex m_lock;
    TkxConnection *m_connection = nullptr; // while the thread's connection lives
    bool m_cancelled = false;
};

// Ends a call that waits for a debugger under backendId (such a call hears no
// cancel): attaches to it over a connection of its own and aborts it, without
// a local wait; the connection goes by itself afterwards.
void AbortWaitingTarget(const TkxConnectionParams &params, int backendId);
