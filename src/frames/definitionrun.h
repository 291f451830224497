// What the index and policy windows share: the identity text of their
// captions and the run of a Compile's statements (preview, source history,
// one transaction, execution dialog).
#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class QWidget;
class TkxConnection;
class TkxCompileEnd;
class TkxForm;
class TkxLoadState;
class TkxSession;

// The identity text of an object on a session: style 4 (schema, name),
// style 5 (schema, name and the argument types) or style 6 (schema, table,
// name) of the connection's record.
QString ObjectIdentityText(TkxSession &session, int style, const QString &schema, const QString &name,
                           const QString &table = QString(), const QString &arguments = QString());

// The object a compile changes, for the source history.
struct TkxCompileTarget
{
    QString Schema;
    QString Name;
    int ObjectType = 0;
    QString Table;
    bool Existing = false;
    // Texts the preview and the log show and the run replaces as it sends a
    // block (a password's mask by its literal).
    QList<QPair<QString, QString>> Secrets;
    // The preview shows whatever the option says (a change that drops the
    // object before it creates it again).
    bool AlwaysPreview = false;
    // Statements the server refuses inside a transaction: each runs on its
    // own, the statements between them in one transaction each, and a stop
    // at an error ends the run.
    std::function<bool(const QString &statement)> RunsAlone;
};

// Runs a compile's statements: the preview (when the option shows it; a
// cancel ends here), the source history before the change, then in one
// transaction the execution dialog (see RunsAlone). The transaction is begun
// and ended without a local wait (RunExecInTransaction): the call returns
// once the BEGIN is on its way, the window busy (CompileHistoryReading)
// until the end has answered, and Escape there drops a BEGIN still waiting.
// The transaction is committed only when every statement ran without error;
// then the history after the change is written, afterCommit runs (the
// window's reload) and `end` hears that the compile stored its change. A
// stopped or failed run rolls back and ends there as failed, leaving the
// window as it was; a cancelled review ends it as refused. The history's
// reads wait for no other statement: with a history option on, what
// follows its read runs once the read has answered (the window busy
// meanwhile, CompileHistoryReading; Escape there stops the read: before the
// change it ends the compile, after it the history alone).
void RunCompileStatements(TkxForm &form, QStringList &sql, const TkxCompileTarget &target,
                          const std::function<void()> &afterCommit, const TkxCompileEnd &end);
// A compile of the window through RunCompileStatements reads its source history.
bool CompileHistoryReading(const QWidget &form);
// The end of a source-history copy made after a change has been committed:
// the compile goes on whatever came of it, a failure shown first (but a
// read stopped with Escape).
void ShowHistoryFailure(const std::exception_ptr &failure);
// The end of a compile once that copy has been made: its failure shown
// (ShowHistoryFailure), then follow (the window following the committed
// change; its errors shown), then `end` hears that the change is stored.
void FinishStoredCompile(const std::exception_ptr &failure, const std::function<void()> &follow,
                         const TkxCompileEnd &end);

// A window's compile whose reads and statements are sent without a local
// wait, one step after the other: the window shows its busy look while it
// runs, Escape there stops the step that runs, and nothing is called once
// the window is gone (it is every step's context).
class TkxCompileRun
{
public:
    explicit TkxCompileRun(QWidget *window);
    TkxCompileRun(const TkxCompileRun &) = delete;
    TkxCompileRun &operator=(const TkxCompileRun &) = delete;

    void Begin(TkxConnection *connection);
    // The end of a step: true when it went well and the run goes on. A
    // failure ends the run and is shown - in the server's own words when
    // `serverWording`, else as any error - unless Escape stopped it, which
    // ends it quietly.
    bool StepOk(const std::exception_ptr &error, bool serverWording = false);
    // After the last step.
    void End();
    // The window's busy look and Escape, for a step run as a part load
    // (RunExecInTransaction); null once the window has gone.
    TkxLoadState *State() const;

private:
    QPointer<TkxLoadState> m_state; // the window's child
    quint64 m_run = 0;
};

// The statements of an edited text: split at lines holding only ";" outside
// literals, quoted names, dollar quotes and comments (KxSplitAtSemicolonLines:
// a routine body with such a line stays whole), joined with line feeds;
// blank statements left out.
QStringList SplitCompileStatements(const QStringList &lines);
