// TfrmDebug: the PL/pgSQL debugger window of a debug run. It attaches to the
// session in which the debug-run thread's call waits, shows the source of the
// function being run with the current line and the breakpoints, its variables
// (editable) and the position, and steps, continues, sets and drops
// breakpoints and ends the run. Its connection is opened, and every statement
// goes over it, without a local wait, so the window stays live while the
// target runs to its next stop and other windows stay usable. A top-level
// window without a parent that stays on top.
#pragma once

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>

class TfrmExecProc;
class TkxConnection;
class TkxConnectionParams;
struct TkxAsyncResult;

namespace Ui {
class TfrmDebug;
}

struct TStackInfo
{
    QString TargetName;
    int Line = 0;
    QString Args;
    qint64 Oid = -1;
};

class TfrmDebug : public QWidget
{
    Q_OBJECT

public:
    // Connects with the run's connection parameters and attaches to the
    // target waiting under backendId, both without a local wait; shows
    // itself at the first stop. When attaching fails it says so and tells
    // the execution window, which cancels the call.
    TfrmDebug(TfrmExecProc *execWindow, const TkxConnectionParams &params, int backendId);
    ~TfrmDebug() override;

    // 1 continue, 2 step over, 3 step into, 4 continue without passing on
    // through stops in other functions.
    void ContinueProgram(int breakFlag);
    void actAbortExecute();
    void actSetBreakPointExecute();
    void actDeleteBreakPointExecute();
    void actDeleteBreakPointAllExecute();
    // The run has ended: a statement still waiting is cancelled, and the
    // window closes once it has unwound.
    void EndRun();
    // The user ends the run before its first stop is shown: the connect or
    // the attach is given up, and the execution window is told as for a
    // failed attach, without the message.
    void StopAttaching();
    // The execution window goes in the middle of a run: the target is aborted
    // (or, while it runs, released by closing this window's connection), and
    // the window closes at once; nothing waits for the abort's answer (should
    // it fail, the waiting target is aborted over a connection of its own).
    // True: the abort went on the window's own session, which was working.
    bool Detach();

    // A statement of the window is on its way (the stepping commands are off).
    bool Busy() const { return m_busy; }
    const TStackInfo &StackInfo() const { return FStackInfo; }
    const QSet<QString> &Breakpoints() const { return FBreak; }
    qint64 CurrentOid() const { return FCurrentOid; }
    // The window has shown the target's position at least once.
    bool Attached() const { return m_attached; }

signals:
    // A position has been shown (after attaching, a step or a breakpoint change).
    void PositionShown();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmDebug> ui;

    using TDone = std::function<void(const TkxAsyncResult &)>;
    void send(const QString &sql, const QVariantList &values, TDone done);
    // Opens the window's connection and attaches to the target waiting
    // under backendId, without a local wait: the window shows at the first
    // stop, or the failure is told (attachFailed).
    void AttachToTarget(int backendId);
    void attachOpened(int backendId);
    void attachFailed();
    // Reads the target's place (function, line, arguments) into FStackInfo;
    // `then` runs when it has arrived (a lost target is let go instead).
    void ReadStack(std::function<void()> then);
    void ShowPosition(std::function<void()> then = {});
    void ShowVariables(std::function<void()> then = {});
    void showMarks();
    void caretToLine();
    void setBreakpoint(bool set, int line, std::function<void(bool ok)> then);
    void grdVariableSetEditText(int col, int row);
    void updateActions();
    // The server lost its place with the target: the target is let go (it
    // runs to its end, which ends the run).
    void releaseTarget(const TkxAsyncResult &r, bool silent);
    void LoadWindowSize();
    void SaveWindowSize();
    static QString breakKey(qint64 oid, int line);

    QPointer<TfrmExecProc> FOwner;
    TkxConnection *m_connection = nullptr;
    qint64 FSessionID = -1;
    qint64 FCurrentOid = -1;
    TStackInfo FStackInfo;
    QSet<QString> FBreak;
    bool m_busy = false;
    bool m_ended = false;
    bool m_attached = false;
    bool m_filling = false;
    bool m_abortPending = false; // the end was confirmed while the target ran
    bool m_released = false;     // the target was let go
    bool m_connecting = false;   // the connection is being opened
    bool m_stopping = false;     // StopAttaching was asked for
    bool m_detached = false;     // the connection has been handed off
    int m_backendId = 0;         // the id the target waits under
};
