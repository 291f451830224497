// What the index adviser finds out about one statement, without a widget:
// the indexes its plan used (read from EXPLAIN ANALYZE in a scope that is
// always rolled back), the existing indexes of the tables it reads, and the
// indexes over its WHERE / JOIN ON columns that might help. Names stay data
// throughout; they reach SQL only as bound values or through QuoteRawName.
#pragma once

#include "core/sqlparser.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class TkxConnection;

namespace kxanalysis {

// Texts the adviser shows.
extern const QString kAdviserLimitMessage;      // column limit below 1
extern const QString kAdviserParseMessage;      // the parser gave up
extern const QString kAdviserRefusedMessage;    // not SELECT/UPDATE/DELETE, or a writing keyword
extern const QString kAdviserNoTableMessage;    // no ordinary table in the statement
extern const QString kAdviserNoIndexRow;        // "(インデックスがありません)"

// A name as the server folds it: a trailing ";" dropped, a double-quoted
// name unquoted, any other lower-cased.
QString ExtractDQuote(const QString &s);
QString EraseStr(const QString &s);

// Splits "schema.table" (or "table.column") at the first "." outside double
// quotes; the first part is empty when there is none.
std::pair<QString, QString> SplitQualified(const QString &name);

// True when the blank-enclosed keyword occurs in the text (upper-cased,
// comment markers and "*" taken as blanks).
bool ContainsKeyword(const QString &keyword, const QString &text);

// The name of an index the plan used.
using TkxIndexList = QString;

// The index an EXPLAIN line says the plan scanned (index, index-only,
// backward and bitmap index scans), unquoted; nullopt for other lines.
std::optional<TkxIndexList> PlanIndexName(const QString &line);

// One word of the WHERE / JOIN ON conditions: its qualifier and name folded,
// the OR group it belongs to (each "OR" starts the next group).
struct TkxNewIndexList
{
    QString qualifier;
    QString column;
    int group = 0;
    bool found = false;
};
// orGroupCount learns the number of OR words: groups run from 0 to it.
std::vector<TkxNewIndexList> AdviserWords(const QStringList &conditions, int *orGroupCount = nullptr);

// One column list per start position, `limit` candidates taken cyclically
// (all of them when there are fewer).
QList<QStringList> RotatedColumns(const QStringList &candidates, int limit);

// A bind variable's value, sent as text with the type picked for it.
struct AdviserBind
{
    QString name;
    QString value;
    QString typeName;
};
// The ":NAME" parameters of the statement as the data layer finds them, in order.
QStringList AdviserParameterNames(const QString &statement);
// The type names the bind grid offers.
QStringList AdviserBindTypeNames();
// The parameter type a picked type name maps to; false for names the grid
// does not offer.
bool AdviserBindType(const QString &typeName, int *fieldType);

// The plan lines of "EXPLAIN ANALYZE <statement>" run in a scope of its own
// that is always rolled back, so a pending transaction of the session
// survives and an UPDATE or DELETE changes nothing. The text goes as one
// statement: a second one is refused by the server. Empty when the session
// sits in an aborted transaction.
QStringList ExplainAnalyzeLines(TkxConnection &conn, const QString &statement, const QList<AdviserBind> &binds = {});

struct AdviserIndex
{
    QString name;
    QString type;        // "UNIQUE INDEX" / "NONUNIQUE INDEX"
    QString parameters;  // column names joined by ", ", or the expression
    QString schema;
    bool used = false;
};

struct AdviserTable
{
    QString text;   // "table" or "schema.table", as the statement qualifies it
    QString schema;
    QString table;
    QList<AdviserIndex> indexes;
};

struct AdviserProposal
{
    QString tableText;
    QString schema;
    QString table;
    QString name;
    QString type;
    QStringList columns;
    bool created = false; // an index with exactly these columns exists (name and type are its own)

    QString ColumnText() const { return columns.join(QStringLiteral(", ")); }
};

enum class AdviserOutcome { Done, Refused, NoTable };

struct AdviserAnalysis
{
    AdviserOutcome outcome = AdviserOutcome::Done;
    QStringList planLines;
    QList<TkxIndexList> PlanIndexes; // in plan order
    QList<AdviserTable> tables;
    QList<AdviserProposal> proposals;
};

// The statement as the analysis sees it: comments stripped, first statement.
// Throws ESQLParseError with kAdviserParseMessage.
struct AdviserStatement
{
    TkxSQLType kind = sqltNone;
    QString text;
    QList<std::pair<QString, QString>> tables; // name as written, alias
    QStringList conditions;
};
AdviserStatement ParseAdviserStatement(const QString &statement);
bool AdviserAccepts(const AdviserStatement &parsed);

// Gives a connection of the adviser's own the search path of the window's
// session (its default schema), so that the statement reads the tables it
// reads there. Nothing for an empty schema.
void UseSessionSearchPath(TkxConnection &conn, const QString &defaultSchema);

// The whole analysis: plan, existing indexes, proposals of at most
// `columnLimit` columns. A table the statement qualifies is looked up in its
// schema; any other in `defaultSchema`, then where the connection's search
// path finds it.
AdviserAnalysis AnalyseForIndexes(TkxConnection &conn, const QString &statement, const QString &defaultSchema,
                                  int columnLimit, const QList<AdviserBind> &binds = {});

// CREATE INDEX for a proposal (`name` as the user may have renamed it): one
// statement, and the three-line script the preview shows.
QString CreateIndexStatement(const AdviserProposal &proposal, const QString &name,
                             const QString &lineBreak = QStringLiteral(" "));
QString CreateIndexScript(const AdviserProposal &proposal, const QString &name);
QString DropIndexStatement(const QString &schema, const QString &name);

// The test of a proposal: the plan lines before and with the index. The
// "after" run (CREATE INDEX, EXPLAIN ANALYZE) is one scope rolled back as a
// whole, so no index is left whatever happens and pending work of the
// session survives. "after" is empty when no plan could be read.
struct IndexTestRun
{
    QStringList before;
    QStringList after;
};
IndexTestRun RunIndexTest(TkxConnection &conn, const QString &statement, const AdviserProposal &proposal,
                          const QString &name, const QList<AdviserBind> &binds = {});

extern const QString kAdviserTestQuestion;
extern const QString kAdviserTestFailedMessage;
extern const QString kAdviserReportSavedMessage;

// The run time a plan reports ("Total runtime: " before 9.4, "Execution
// time: " after, any letter case), read from the last line that has it.
struct PlanTime
{
    double value = 0;
    QString numberText; // with its trailing blank
    QString unitText;   // with its leading blank
};
std::optional<PlanTime> ReadPlanTime(const QStringList &lines, int serverVersion);

// "-d" when the index made it faster, "+d" when slower, " ±0" when equal.
QString TimeDifferenceText(double before, double after);

// The result dialog's text and the report's lines; nullopt when either run
// has no time, which is reported as kAdviserTestFailedMessage.
std::optional<QString> IndexTestResultText(const IndexTestRun &run, int serverVersion);
QStringList IndexTestReport(const QString &editorText, const AdviserProposal &proposal, const QString &name,
                            const IndexTestRun &run, int serverVersion);

} // namespace kxanalysis
