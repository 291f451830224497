// The object comparison without a window: each place's objects read in one
// statement, the objects of the two places paired by kind and name, their
// scripts compared with the places' schema qualifiers taken out, and one row
// per object with its result. The scripts come from each place's own
// connection (ConnectionScripts); a run never leaves the script options
// changed.
#pragma once

#include "core/catalogread.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class EkxDBError;
class IKxConnectionWindow;
class TkxConnection;
class TkxSession;

namespace kxanalysis {

// The schema box's entry for every schema of a place.
inline const QString kCompareAllSchemas = QStringLiteral("(全て)");

inline const QString kCompareEqual = QStringLiteral("内容一致");
inline const QString kCompareDifferent = QStringLiteral("内容不一致");
inline const QString kCompareOnly1 = QStringLiteral("比較先１にのみ存在");
inline const QString kCompareOnly2 = QStringLiteral("比較先２にのみ存在");
// A pair whose script could not be read on a side: the text is followed by
// the side and the reason.
inline const QString kCompareScriptError = QStringLiteral("スクリプト取得エラー");

// One listed object.
struct TCompareObject
{
    QString Schema;
    QString Name;
    QString Kind;     // "TABLE", "MATERIALIZED VIEW" ...
    QString Param;    // routines: the argument type names in argument order, joined by ","
    QString Result;   // routines: the result type name
    qint64 OID = -1;  // routines and packages
    QString Table;    // triggers and rules: their table (or view)

    bool operator==(const TCompareObject &) const = default;
};

// The kinds a comparison can list, in list order (object-type codes).
const QList<int> &CompareKinds();
// Functions, procedures and aggregates: paired by argument types, opened by OID.
bool IsCompareRoutine(int objectType);
// Whether a server of the version and flavour has the kind.
bool CompareKindAvailable(int objectType, int serverVersion, bool advancedServer);

// One place's list statement: the kinds asked for that the server has (all it
// has when none of them is asked for), one branch each; a specific schema is
// bound as the parameter :SCHEMA, "(全て)" lists every schema.
QString SetObjectSQL(const QList<int> &kindsAsked, bool allSchemas, int serverVersion, bool advancedServer);
// Reads a place's list over its session's connection (through CatalogRead,
// so a window can run it without a local wait). `stopped` is asked between
// rows; a stopped read gives no objects.
QList<TCompareObject> ReadCompareObjects(TkxConnection *connection, int serverVersion, bool advancedServer,
                                         const QList<int> &kindsAsked, const QString &schema,
                                         const std::function<bool()> &stopped = {});

// Whether the connection's database has a schema of exactly that name.
bool CompareSchemaExists(TkxConnection *connection, const QString &schema);

// The last object of `others` that is the same object as `object`: kind and
// name, triggers and rules also by table, routines also by argument types,
// and the schema unless both places name a schema of their own; -1 when
// none is. (A run pairs by the same rule through a keyed look-up.)
int FindMatchObject(const TCompareObject &object, const QList<TCompareObject> &others, bool bothSpecific);


// The text with every schema qualifier naming `schema` taken out: a name
// (as the server reads it, unquoted names folded to lower case) equal to the
// schema followed by ".", outside literals and comments.
QString RemoveSchemaQualifier(const QString &text, const QString &schema);
// Whether the scripts of a pair are equal: never when either is empty;
// index scripts as written, every other kind with the qualifiers of each
// place's schema taken out.
bool CompareScriptsEqual(int objectType, const QString &script1, const QString &script2, const QString &schema1,
                         const QString &schema2);

// A result row.
struct TCompareRow
{
    TCompareObject Object; // side 1's for a pair
    QString ResultText;
    qint64 OID1 = -1;
    qint64 OID2 = -1;
    int ObjectType = 0;
    // 補足① and 補足②.
    QString Extra1() const;
    QString Extra2() const;
};

// One object's script, or why it could not be read.
struct TCompareScript
{
    QString Text;
    QString Error; // empty when the script was read
};

// One place: its objects and how to get their scripts (one per object, in
// order; an empty text when an object has none).
struct TCompareSide
{
    QList<TCompareObject> Objects;
    std::function<QList<TCompareScript>(int objectType, const QList<TCompareObject> &objects)> Scripts;
};

struct TCompareChoice
{
    bool Equal = true;
    bool Different = true;
    bool Only1 = true;
    bool Only2 = true;
    bool BothSpecific = false; // neither schema box holds "(全て)"
};

// The script options of a run while it lives (no schema prefix when both
// places are specific, no indexes, no data); the options before it come back
// however it ends.
class TCompareScriptOptions
{
public:
    explicit TCompareScriptOptions(bool bothSpecific);
    ~TCompareScriptOptions();
    TCompareScriptOptions(const TCompareScriptOptions &) = delete;
    TCompareScriptOptions &operator=(const TCompareScriptOptions &) = delete;

private:
    int m_owner = 0;
    bool m_index = false;
    bool m_insert = false;
    CatalogLoadScope m_scope; // last: its enter reads the fields above
};

// The pairs of a batch at most: their scripts are built in one pass between
// two turns of the window's events, and their rows come in together.
constexpr int kCompareBatch = 250;

// A comparison taken a batch at a time, for a caller that gets the scripts
// of a batch without waiting for them: NextBatch gives the pairs whose
// scripts are wanted next (one kind each), Compare reports their rows from
// the scripts, and once no batch is left AddUnpaired reports the objects
// without a partner: side 1's, then side 2's.
class TCompareRun
{
public:
    TCompareRun(QList<TCompareObject> side1, QList<TCompareObject> side2, const TCompareChoice &choice);
    ~TCompareRun();

    struct TBatch
    {
        int ObjectType = 0;
        QList<TCompareObject> Objects1;
        QList<TCompareObject> Objects2;
    };
    // Pairs the objects of the two sides, asking `pause` before each; true
    // once all are paired, false when `pause` held it (a later call goes on
    // from there). The first batch pairs whatever is left.
    bool Pair(const std::function<bool()> &pause);
    // False when every pair has been given. A batch holds pairs of one
    // kind, at most kCompareBatch of them.
    bool NextBatch(TBatch &batch);
    // The batch's rows from its scripts (in the batch's order); false when
    // `stopped` ended it.
    bool Compare(const TBatch &batch, const QList<TCompareScript> &scripts1, const QList<TCompareScript> &scripts2,
                 const std::function<void(const TCompareRow &)> &add, const std::function<bool()> &stopped);
    // Reports the objects without a partner the choice shows, asking `pause`
    // before each; true once all are reported, false when `pause` held it (a
    // later call goes on from there).
    bool AddUnpaired(const std::function<void(const TCompareRow &)> &add, const std::function<bool()> &pause);

private:
    struct TState;
    std::unique_ptr<TState> d;
};

// The rows of a list put in order by a text of theirs a share at a time, for
// a list too long to sort between two turns of events: a stable merge sort
// (runs of a few hundred sorted first, then merged in pairs, pass after
// pass), each call of Step going on until `pause` says so.
class TCompareRowSort
{
public:
    struct TKeyed
    {
        QString Key;
        int Row = 0; // the row's place before the sort
    };
    explicit TCompareRowSort(Qt::SortOrder order) : m_descending(order == Qt::DescendingOrder) {}
    // The rows with their keys, filled by the caller; in order once Step has
    // returned true (rows of equal keys as they came).
    std::vector<TKeyed> Rows;
    // True once the rows are in order; false when `pause` held it (a later
    // call goes on from there).
    bool Step(const std::function<bool()> &pause);

private:
    bool before(const TKeyed &a, const TKeyed &b) const;
    bool m_descending;
    size_t m_runsSorted = 0; // the rows before it are sorted in runs
    std::vector<TKeyed> m_merged;
    size_t m_width = 0; // the length of the runs the pass in hand merges
    // The merge in hand: rows [lo, mid) and [mid, hi) into m_merged from k.
    bool m_merging = false;
    size_t m_lo = 0, m_mid = 0, m_hi = 0, m_i = 0, m_j = 0, m_k = 0;
};

// An error that ends a run rather than leaving one script empty: a lost
// connection, or a statement the user cancelled with Escape.
bool RunEndingError(const EkxDBError &error);
// The reason an object's script could not be written, as its row tells it.
QString ScriptFailureText(const std::exception &error);
// The scripts of objects over a connection window: many at once for the kinds
// with a bulk builder, one by one otherwise. An object whose script cannot
// be written gets the error's text; RunEndingError errors end the run.
QList<TCompareScript> ConnectionScripts(IKxConnectionWindow &owner, int objectType, const QList<TCompareObject> &objects);

} // namespace kxanalysis
