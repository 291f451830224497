// A generator run without a widget: the rows of a table's rules sent in
// batches (COPY, or one array execution of the prepared INSERT or UPDATE),
// each batch under a savepoint, a COMMIT after each batch, the log lines and
// the total of committed rows. It runs on whatever thread owns the connection;
// the host reports the log, answers the error question and tells Escape.
#pragma once

#include "datamove/datagenmodel.h"
#include "datamove/datagenvalues.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <cstdint>
#include <functional>
#include <optional>

class QObject;
class TkxConnection;

namespace datagen {

struct TGenRunSettings
{
    TGenMode Mode = gmNormal;
    qint64 Count = 0;           // rows of the normal mode
    QString ParentSchema;       // child mode: the parent table
    QString ParentTable;
    int CountFrom = 0;          // child rows per parent row
    int CountTo = 0;
    QString Where;              // update mode: the condition after WHERE
    int CommitCount = 500;      // rows per batch and COMMIT; 0: 500 per batch, one COMMIT
    bool IsSJIS = false;
    QString DateFormat;
    QString TimeFormat;
    std::uint64_t Seed = 0;
};

// Answers of the error question.
enum class TGenAnswer { Stop, Continue, ContinueIgnoring };

class IGenRunHost
{
public:
    virtual ~IGenRunHost() = default;
    virtual void Log(const QStringList &lines) = 0;
    // Escape was pressed: the run rolls back to its last COMMIT. Asked before
    // every row on the thread that makes the rows, before every batch on the
    // run's own thread and, while a batch waits at the server, from a timer on
    // that thread (a batch waiting then is cancelled); once true it stays true.
    virtual bool Stopped() = 0;
    // A batch failed; question is the text to ask.
    virtual TGenAnswer AskContinue(const QString &question) = 0;
};

enum class TGenRunEnd {
    Completed,     // every row made (batches that failed were logged and counted)
    Refused,       // the user answered No after a failed batch
    Stopped,       // Escape
    WhereFailed,   // update mode: the key rows could not be read
    Failed         // a value or statement outside a batch failed; Error says why
};

struct TGenRunResult
{
    TGenRunEnd End = TGenRunEnd::Completed;
    qint64 Committed = 0;  // rows stored for good
    qint64 FailedBatches = 0;  // batches the server refused (rolled back)
    QString Error;
};

// The run of one mode on `connection`, which must be idle (no open
// transaction): the rows inserted (the child rows of every parent row in the
// parent mode) or updated in batches. The run owns its transaction from
// BEGIN to the last COMMIT, and nothing stays open whatever ends it.
TGenRunResult RunInsert(TkxConnection &connection, const TGenTable &table, const TGenRunSettings &settings,
                        IGenRunHost &host);

// The test run's rows without a local wait: at most `limit` rows of the mode
// written to `target` (a quoted table name) inside the caller's transaction,
// without log, savepoints or COMMIT. The rows it reads first and the rows it
// writes go on the session's queue with `context` (Cancel(context) stops
// them), each from the answer to the one before; the rows that go neither by
// COPY nor as one INSERT run the prepared statement one row at a time. In the
// update mode the target already holds the rows to change. `done` runs from
// the event loop unless `context` has gone: made false when it was stopped
// (`stopped` true before a row or a batch, or a statement cancelled), else
// with the failure (null once the rows are written).
void RunTestRowsAsync(TkxConnection &connection, const TGenTable &table, const TGenRunSettings &settings,
                      const QString &target, qint64 limit, QObject *context, std::function<bool()> stopped,
                      std::function<void(bool made, std::exception_ptr failure)> done);

// The COPY text of one row: tabs, line breaks and backslashes escaped, NULL
// as \N, ended by a line feed.
void AppendCopyRow(QString &data, const QVector<TGenValue> &values);

// Reads the template lines of every template rule from folder/<name>.txt in
// the option encoding; a file that cannot be read gives no lines. Names are
// used only as plain file names.
void LoadTemplates(TGenTable &table, const QString &folder);

// The first rule of the columns (visited in `order`, indexes of
// table.ColParams) that cannot run, with its message naming the column; in the
// update mode the key columns are skipped. fixedValueValid tests a fixed expression. Column
// is -1 when no column has a rule at all.
struct TRuleProblem
{
    int Column = -1;
    QString Message;
    bool AtStrDigit = false;  // the maximum length is at fault, not the rule
};
std::optional<TRuleProblem> CheckRules(const TGenTable &table, const QVector<int> &order, bool updateMode,
                                       const std::function<bool(const QStringList &)> &fixedValueValid);

// Tests without a local wait whether the server can evaluate a fixed
// expression: "SELECT " + the lines, run alone by the extended protocol in a
// transaction of its own (a savepoint inside an open block) that is always
// rolled back, so pending work of the session is never touched and no other
// window's statement joins it. `done` runs from the event loop unless
// `context` has gone, with whether the server took it, or with what stopped
// the test (a cancel through Cancel(context), a lost session).
void FixedValueValidAsync(TkxConnection &connection, const QStringList &lines, QObject *context,
                          std::function<void(bool valid, std::exception_ptr failure)> done);

// The committed-rows line of the log; elapsedMs is the run's time so far.
QString CommittedLine(qint64 rows, qint64 elapsedMs);

} // namespace datagen
