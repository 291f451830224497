// TkxScriptFileRun: runs a list of SQL script files one after another on one
// connection and writes the run's log: per file its start, the error block of
// every failed statement (or of a file that could not be read), its time and
// counts; at the end the totals. Widget-free: the script runner window shows
// the log, the statuses and the progress it reports. The statements go
// without a local wait, one after the other from the answers.
#pragma once

#include "core/encodings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class TkxConnection;
class TkxScript;

class TkxScriptFileRun : public QObject
{
    Q_OBJECT

public:
    explicit TkxScriptFileRun(QObject *parent = nullptr);
    ~TkxScriptFileRun() override;

    // A script file read whole: its text, or the reason it cannot run.
    struct FileText
    {
        QString text;
        enum { Ok, Empty, Unreadable } state = Ok;
    };
    // Reads a file once in the encoding (a leading mark of that encoding is
    // skipped). Bytes the encoding cannot decode, NUL characters (a file in
    // another encoding) and a file that cannot be opened are Unreadable;
    // a text of white space only is Empty.
    static FileText ReadScriptFile(const QString &path, const TkxEncoding &encoding);

    // Starts running the files in order on the connection and returns;
    // finished() tells the end. Statuses() has "OK" or "NG" for every file
    // that was started and an empty status for the others. With stopOnError
    // a failing statement ends its file and no further file starts.
    // Statements join whatever transaction the connection has open, each
    // waiting for its turn on the session's queue.
    void Start(TkxConnection *connection, const QStringList &paths, bool stopOnError,
               const TkxEncoding &encoding);
    bool Running() const { return m_running; }
    // Ends the run after the current statement (cancelling only it); the
    // current file's block and the totals are still written. Safe from the
    // handlers of the signals below.
    void Abort();
    bool Aborted() const { return m_abort; }

    const QStringList &Log() const { return m_log; }
    // The log rows that carry an error mark.
    const QList<int> &MarkedRows() const { return m_marked; }
    const QStringList &Statuses() const { return m_statuses; }
    int TotalSuccesses() const { return m_totalSuccess; }
    int TotalErrors() const { return m_totalErrors; }

signals:
    // Before file `index` starts (index = files done so far).
    void fileStarted(int index, const QString &fileName);
    // The current file's progress in per mille.
    void fileProgress(int pct10Done);
    void totalsChanged(int successes, int errors);
    // Lines were added to the log.
    void logChanged();
    // The run has ended and its totals are written.
    void finished();

private:
    void add(const QString &line, bool marked = false);
    void nextFile();
    // Reads the file and starts its statements without a local wait: the
    // file's end lands in fileEnded, then the next file starts; false when
    // the file ended at its check (empty or unreadable).
    bool ExecuteFile(const QString &path);
    void endFile(const QString &path, int errors);
    void fileEnded();
    void writeTotals(qint64 elapsed);

    QStringList m_log;
    QList<int> m_marked;
    QStringList m_statuses;
    QStringList m_spool; // error blocks of the running file
    QString m_lastEcho;
    QString m_statusOfFile;
    int m_success = 0;   // statements of the running file that completed
    int m_execCount = 0; // statements of the running file that ended, numbers the error blocks
    int m_totalSuccess = 0;
    int m_totalErrors = 0;
    bool m_abort = false;
    bool m_running = false;
    bool m_stopOnError = false;
    QStringList m_paths;
    qsizetype m_next = 0; // the file that runs
    TkxEncoding FileEncoding; // of every file of the run
    QElapsedTimer m_runTimer;
    QElapsedTimer m_fileTimer;
    std::unique_ptr<TkxScript> m_script;
};
