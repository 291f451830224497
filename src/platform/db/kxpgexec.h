// Internal helpers of the data-access layer: owned libpq results, parameter
// values in wire form, and the one place that turns failed results into
// exceptions (through the error filter). Not for use outside src/platform/db.
#pragma once

#include "kxconnection.h"
#include "kxdberror.h"
#include "kxfieldtype.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include <libpq-fe.h>

class TkxConnection;
class TkxParams;

namespace kxdb {

// What the session knows of one statement it has sent: whether its results
// are complete, and those that a later statement read for it while it was
// awaited further down the stack.
struct Pending
{
    std::deque<Result> queue;
    bool complete = false;
    bool aborted = false;   // the session was closed under it
    bool pipeline = false;
    int waiting = 0;        // waits on it running on the stack
    // Awaited without a local event loop (TkxConnection::whenReady) until its
    // owner has taken its results: whoever needs the session meanwhile reads
    // it to its end and keeps the results for it.
    bool async = false;
    // Read to its end on behalf of another statement (TkxConnection::acquire):
    // a wait on it then belongs to the caller of that other statement.
    int readForOther = 0;
    // Data of its COPY ... FROM STDIN, owned by the caller further down the
    // stack, so that whoever reads the statement to its end can send it.
    const QByteArray *copyIn = nullptr;
    // Cancel(context) asked to stop it while it ran without a local wait: a
    // step of a longer run that ended well before the request arrived still
    // ends the run.
    bool cancelAsked = false;
    // Something of its answer has been read from the socket, or waited for.
    bool heard = false;
    // Sent in single-row mode for a reader that wants its rows whole
    // (gatherRow): its rows are put together as they are read, a share per
    // turn, instead of libpq parsing a long answer in one step. Each
    // TUPLES_OK ending a result leaves in `gathered` the rows it ended (null
    // when it holds them itself); a failure drops those gathered so far.
    bool gathersRows = false;
    Result gathering;
    qsizetype bareGathering = 0; // rows of no columns, which a result cannot be given
    Result gathered;
    qsizetype bareGathered = 0;
};

// For a statement that gathers its rows: takes `r` into them when it is one
// of its rows (true), or keeps what a result that ends them means for them
// (false: the result goes on to the statement's reader). Called once for
// each result read for the statement; nothing for any other statement.
bool gatherRow(Pending &p, const Result &r);

// One parameter value as sent.
struct WireParam
{
    QByteArray value;
    bool isNull = true;
    bool binary = false;
    Oid type = 0;
};

struct WireParams
{
    std::vector<WireParam> items;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
    void seal(); // fills the pointer arrays from items
    int count() const { return int(items.size()); }
};

Oid paramTypeOid(TFieldType type);
// Converts a value for sending; text values are encoded by the connection.
// Refuses text holding U+0000 (it cannot be stored in PostgreSQL text).
WireParam toWire(const TkxConnection &conn, const QString &paramName, TFieldType type,
                 const QVariant &value);

// Refuses SQL text that holds U+0000 (libpq would cut the text there).
void checkSQLText(const QString &sql);

// Raises the error of a failed result. A lost session raises ekConnectionLost.
[[noreturn]] void raiseResult(TkxConnection &conn, const PGresult *res);

bool resultOk(const PGresult *res);
// A failed result that the error filter does not drop.
bool resultFailed(const PGresult *res);

// Maps character positions in the text as sent back to the text as written.
class PositionMap
{
public:
    void clear()
    {
        m_items.clear();
        m_pairs.clear();
    }
    // The text as sent. The server counts a position in characters, and a
    // character outside the basic plane is two code units of the text.
    void setSentText(const QString &text);
    // A piece of `origLen` characters at `origStart` was sent as `sentLen`
    // characters at `sentStart` (pieces are added in text order).
    void add(qsizetype sentStart, qsizetype sentLen, qsizetype origStart, qsizetype origLen);
    // 1-based position in the sent text -> 1-based position in the written text.
    int map(int sentPosition) const;
    // Rethrows `e` with its position mapped.
    [[noreturn]] void rethrow(EkxDBError e) const;

private:
    struct Item
    {
        qsizetype sentStart, sentEnd, origStart, origEnd;
    };
    std::vector<Item> m_items;
    std::vector<qsizetype> m_pairs; // where the sent text holds a surrogate pair
};

// Field kind, size and precision for a result column.
struct TypeInfo
{
    TFieldType type = ftWideString;
    int size = 0;
    int precision = 0;
    int scale = 0;
};
TypeInfo typeInfo(Oid oid, int typmod, int maxBcdPrecision, int maxBcdScale);

QVariant textToValue(TFieldType type, Oid oid, const QByteArray &text, const TkxConnection *conn);

} // namespace kxdb

#include <map>

namespace kxdb {

// What the layer knows of a table that result columns come from.
struct TableMeta
{
    Oid oid = 0;
    QString schema;
    QString name;
    char relkind = 0;
    std::map<int, QString> columns;   // attnum -> name
    std::map<int, bool> notNull;      // attnum -> NOT NULL
    std::vector<int> keyColumns;      // attnums of the primary key, in key order
};

// Reads the tables not yet cached (one catalog query) and returns them.
std::map<Oid, const TableMeta *> loadTableMeta(TkxConnection &conn, const std::vector<Oid> &oids);
// The same without a local wait, through the session's queue as sendAsync
// sends, for `context`: `callback` runs from the event loop once the tables
// are cached, with the failure (null when none); a cancel asked for meanwhile
// fails it even when the read itself ended. Dropped when `context` goes first.
void loadTableMetaAsync(TkxConnection &conn, const std::vector<Oid> &oids, QObject *context,
                        std::function<void(std::exception_ptr)> callback);
// TkxConnection::describe without a local wait, for the data set `requester`
// (also its context): `callback` gets the description (holding null when a
// failure the error filter drops refused the text) or the failure, its
// position mapped through `map`; a cancel asked for meanwhile fails it.
void describeAsync(TkxConnection &conn, TkxDataSet *requester, std::shared_ptr<const QByteArray> text,
                   std::shared_ptr<const WireParams> params, std::shared_ptr<const PositionMap> map,
                   std::function<void(std::shared_ptr<Result>, std::exception_ptr)> callback);
// The cached table, or null; never asks the server.
const TableMeta *cachedTableMeta(TkxConnection &conn, Oid oid);

// The tables the result columns of a statement (by its text as sent) came
// from when it last ran on this connection, distinct, in column order; null
// when not known. Kept as long as the table cache (a few hundred texts).
const std::vector<Oid> *knownResultTables(TkxConnection &conn, const QByteArray &text);
void rememberResultTables(TkxConnection &conn, const QByteArray &text, std::vector<Oid> oids);
void forgetResultTables(TkxConnection &conn, const QByteArray &text);

} // namespace kxdb
