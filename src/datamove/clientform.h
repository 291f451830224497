// TkxClientForm: the frame of the windows that run a client program of the
// server (backup, restore). A run shows its command line and then the
// program's output, in batches, in the window's log; while it runs Execute
// reads 中止 and stops it, Escape does the same, and the window cannot close.
#pragma once

#include "admin/adminform.h"
#include "core/consoleprogram.h"
#include "datamove/dumparguments.h"

class QAction;
class QPlainTextEdit;
class QTimer;
class QToolBar;

class TkxClientForm : public TkxAdminForm
{
    Q_OBJECT

public:
    bool Running() const { return m_stop != nullptr; }
    // Everything in the log, what is still waiting to be shown included.
    QStringList LogLines() const;

protected:
    TkxClientForm(TfrmObject *owner, const TAdminKind &kind);

    // The window's Execute and Exit commands, its tool bar and its log.
    void BindClientControls(QAction *exec, QAction *exit, QToolBar *toolBar, QPlainTextEdit *log);
    // Stops the running program; false when none runs.
    bool StopRun();
    // The connection of the window, with the user typed in the window when
    // `user` is not empty.
    TDumpConnection ClientConnection(const QString &user) const;
    // Adds lines to the log (shown at the next batch).
    void AppendLog(const QString &line);
    // Adds the command line and an empty line, then runs the program.
    TkxConsoleResult RunClient(const QString &program, const QStringList &arguments);
    // Writes the log to the file when one is given; raises when it fails.
    void WriteLog(const QString &path) const;
    bool CanClose() override { return !Running(); }

private:
    void flushLog();

    QAction *m_exec = nullptr;
    QAction *m_exit = nullptr;
    QToolBar *m_toolBar = nullptr;
    QPlainTextEdit *m_log = nullptr;
    QTimer *m_logTimer = nullptr;
    QStringList m_pendingLog;
    TkxConsoleStop *m_stop = nullptr;
};
