// What the full-text search reads of the kinds that have no script of their
// own: the server's text of each object (a view's query, a routine's
// definition, a type's or sequence's CREATE statement, a rule), read for all
// objects of one kind in one catalog statement. The objects are bound as one
// JSON parameter, so names reach the server only as values.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

class TkxConnection;

namespace grepsources {

// One object to read, as the object list holds it.
struct TGrepTarget
{
    int Code = 0;
    QString Schema;
    QString Name;
    qint64 Oid = -1; // procedures, functions and aggregates
    QString Table;   // rules: the table the rule belongs to
};

// The kinds read in bulk: views, materialized views, procedures, functions,
// aggregates, types, sequences and rules.
bool ReadsInBulk(int code);

// The statement that reads the kind's texts for the objects in :KEYS (a JSON
// array); each row gives an object's key (as TargetKey builds it) and its
// text. Empty for a kind not read in bulk.
QString SourceSQL(int code, int serverVersion);

// The key of an object in the results of SourceSQL.
QString TargetKey(const TGrepTarget &target);

// The :KEYS value for targets of one kind.
QString KeysParameter(const QList<TGrepTarget> &targets);

// Runs the kind's statement for targets (all of that kind): key -> text. An
// object the server does not return is missing; database errors raise. The
// read goes through CatalogRead, so a catalog load can run it without a
// local wait.
QHash<QString, QString> ReadSources(TkxConnection *connection, int serverVersion, int code,
                                    const QList<TGrepTarget> &targets);

} // namespace grepsources
