// Runs SQL scripts statement by statement on a connection, as a script file
// runner needs it: psql-style splitting at ";" (not inside quotes, quoted
// names, comments, dollar quotes or parentheses), and per statement the
// echoed text before it runs, a completion notice (its outcome and elapsed
// time in "[...]") or an error notice; an error total, a per-mille progress
// and an abort that takes effect after the current statement.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class TkxConnection;

enum TkxSpoolKind { soEcho, soCommand, soError, soInfo };

struct TkxScriptOptions
{
    bool BreakOnError = false;     // stop the file at the first error
    bool EchoCommands = true;
    int EchoCommandTrim = 80;      // echo at most this many characters (0: whole text)
};

// One statement of a script and where it stands in the text.
struct TkxScriptStatement
{
    QString text;
    qsizetype start = 0;   // offset of its first character
    qsizetype end = 0;     // offset just past its terminator
    int line = 0;          // 1-based line of its first character
    bool hasCopyData = false; // a COPY ... FROM STDIN followed by its data lines
    QString copyData;      // those lines, each ended by a line feed, up to "\."
};

// Splits a script psql-style. Blank statements are left out; a line that
// begins with a backslash is returned as its own statement; the data lines
// after a COPY ... FROM STDIN, up to a line "\.", belong to that statement.
QList<TkxScriptStatement> KxSplitScript(const QString &script);

class TkxScript : public QObject
{
    Q_OBJECT
public:
    explicit TkxScript(QObject *parent = nullptr);

    TkxConnection *Connection() const { return m_connection; }
    void setConnection(TkxConnection *connection) { m_connection = connection; }
    TkxScriptOptions &ScriptOptions() { return m_options; }

    // Runs the text without a local wait: each statement is sent as
    // sendAsync sends, with `context` as its context, the next one from the
    // answer of the one before, the signals below telling of each. `done`
    // runs from the event loop once the text has run (TotalErrors() then
    // tells), with the failure that ended it outside a statement (the
    // session closed under it) or null; nothing runs once `context` is gone.
    void ExecuteTextAsync(const QString &script, QObject *context, std::function<void(std::exception_ptr)> done);

    // Stops after the current statement and cancels the running text's own
    // statement (on the connection's thread; also from the handlers of the
    // signals below).
    void AbortJob();
    bool Aborted() const { return m_abort; }

    int TotalErrors() const { return m_errors; }
    int TotalPct10Done() const { return m_pct10; }

signals:
    void spoolPut(const QString &message, TkxSpoolKind kind);
    void progress(int pct10Done);

private:
    struct AsyncRun;
    void echo(const TkxScriptStatement &st);
    // Counts and reports a statement's end; true when the text stops there.
    bool statementEnded(const TkxScriptStatement &st, qsizetype total, bool failed, bool lost);
    void textEnded();
    void runNext(const std::shared_ptr<AsyncRun> &run);

    TkxConnection *m_connection = nullptr;
    QPointer<QObject> m_async; // the context of the running ExecuteTextAsync
    TkxScriptOptions m_options;
    std::atomic_bool m_abort{false};
    int m_errors = 0;
    int m_pct10 = 0;
};
