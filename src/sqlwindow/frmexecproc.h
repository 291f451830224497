// TfrmExecProc: the window in which the user runs one stored function or
// procedure. It shows the program's arguments as a tree where a value is typed
// per argument (composites member by member, empty for NULL), runs the SELECT
// or CALL built from them on the connection's main session, and lists the
// result and every argument's value in the output pane. DEBUG runs the same
// call on a thread of its own, stopped on entry, and opens the debugger
// window on it (only this window waits for the run; its commands are off
// meanwhile); both kinds of run end in EndExecSQL. The program's arguments
// are read when the window opens, and the plain run's call is sent, without a
// local wait (the window's busy look meanwhile, Escape there stopping it).
#pragma once

#include "browser/kxforms.h"
#include "frames/definitionload.h"
#include "sqlwindow/execprocstatement.h"

#include <QColor>
#include <QPointer>
#include <atomic>
#include <exception>
#include <memory>

class QLineEdit;
class TkxQuery;
class TkxTreeNode;
class TfrmDebug;
class TtrdExec;
struct TBuiltStatement;
struct TDebugTarget;

// Paints the connection's colour strip of a window.
void PaintPersonalColor(QWidget *panel, const QColor &colour);

namespace Ui {
class TfrmExecProc;
}

class TfrmExecProc : public TkxForm
{
    Q_OBJECT

public:
    // Builds and shows the window, or brings the one open for the same program
    // and connection to the front and raises EAbort.
    TfrmExecProc(QWidget *owner, const QString &schema, const QString &objectName, int objectType, qint64 oid,
                 bool plpgsql);
    ~TfrmExecProc() override;

    void btnExecClick();
    void btnDebugClick();
    void btnExitClick();
    // Ends a run: closes the debugger window, writes the output of a
    // completed run.
    void EndExecSQL();

    // The statement of the last run.
    const execproc::TStatement &LastStatement() const { return m_statement; }
    // The value cell of an entry (a member with member >= 0), as the editor
    // stores it.
    void SetArgValue(int arg, int member, const QString &value);
    const execproc::TProgram &Program() const { return m_program; }
    // The connection's colour (invalid when it has none).
    QColor PersonalColor() const { return m_personalColor; }
    // The program's arguments are being read (without a local wait; the
    // run commands wait for them, Escape stops the read).
    bool Loading() const { return m_load.Running(); }
    // A plain run's call is on its way or its rows are being read.
    bool Running() const { return m_running; }
    // A debug run is going on.
    bool DebugRunning() const { return m_thread != nullptr; }
    // The debugger window could not attach: the waiting call is cancelled.
    void DebugAttachFailed();
    // Cancels the call of the debug run (the run then ends).
    void CancelDebugCall();
    // The debugger window's own session has been lost: nothing can take the
    // run on, and its end says why.
    void DebuggerSessionLost() { m_debuggerLost = true; }
    // Closing during a debug run asks the run to stop; the window closes by
    // itself once the run's thread has ended.
    bool ClosesLater() const override { return m_closeWhenEnded || TkxForm::ClosesLater(); }

    // The run's state; also written by the debugger window.
    std::atomic<TExecStatus> wExecStatus{esNone};
    QString DebugErrorMessage;

    void LoadWindowSize() override;
    void SaveWindowSize() override;

signals:
    // A run has ended (its output written, when it completed).
    void RunEnded();
    // The debugger window of a debug run has been created.
    void DebuggerOpened(TfrmDebug *debugger);

protected:
    bool CanClose() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmExecProc> ui;
    QPointer<TfrmDebug> FDebug;
    // The editor of the value column, made in code over the list.
    QLineEdit *txtParam = nullptr;

    // The caption with the argument type list (empty: without one).
    QString identityText(const QString &types) const;
    // Reads the program's type list, sub-programs and arguments.
    void loadProgram();
    // Fills the sub-program box with a package's sub-programs (read by the
    // window's load), each keyed by its return and argument types.
    void LoadSubPrograms(const QList<execproc::package::TSubProgram> &subPrograms);
    void updateRunButtons();
    void fillTree();
    // A package's sub-program chosen: its arguments are read again.
    void cmbSubProgramSelect();
    TkxTreeNode *nodeOf(int arg, int member) const;
    void lstParamChange(TkxTreeNode *node);
    void placeEditor();
    void storeEditor();
    // Takes the statement built from the values; false (and said) when a
    // value does not fit its type.
    bool takeStatement(const TBuiltStatement &built);
    // Sends the plain run's call without a local wait.
    void sendCall();
    // The window's look after a plain run (or its refused start).
    void endRunLook();
    // The plain run's call has ended (with its failure, null when none).
    void runEnded(std::exception_ptr error);
    // Escape during a plain run: its call is cancelled; false when none runs.
    bool cancelRun();
    void writeOutput(const execproc::TCallResult &result);
    execproc::TTurn outputTurn();
    void debugEnded(int status, const QString &error, const execproc::TCallResult &result);
    // Starts the debug run once its target is known.
    void startDebugRun(const TDebugTarget &target);
    void openDebugger(int backendId);
    // Asks a debug run to end: the debugger detaches (aborting the target),
    // a target waiting for a debugger is aborted, the call is cancelled.
    // Nothing waits here.
    void askDebugRunToStop();
    // Ends a debug run without waiting for it (the window goes).
    void stopDebugRun();
    // Escape while a debug run has not yet shown its first stop: the run is
    // ended; false when there is none.
    bool stopDebugStart();
    // The commands and the arguments (off during a debug run).
    void setRunControlsEnabled(bool enabled);

    execproc::TProgram m_program;
    execproc::TStatement m_statement;
    TkxQuery *qryExec = nullptr;
    TkxTreeNode *FPreNode = nullptr;
    QColor m_personalColor;
    int m_targetId = 0; // the backend id the run's call waits under
    TtrdExec *m_thread = nullptr; // a child of the window while a debug run goes on
    QString m_identity;           // the caption without the type list, and the OID
    bool m_plpgsql = false;
    bool m_loaded = false;
    bool m_running = false; // a plain run
    bool m_stopAsked = false; // Escape came before the call was sent
    bool m_closeWhenEnded = false; // closed during a debug run: goes at the run's end
    bool m_debuggerLost = false;   // the run's debugger lost its session
    TkxDefinitionLoad m_load{this};
};
