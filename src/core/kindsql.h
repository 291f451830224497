// The catalog SQL and the script templates that differ per object kind,
// named by the kind table's rows (objecttypes.cpp). Code elsewhere reaches it through the table
// (ObjectKindSql), so that a new kind is a new row there.
#pragma once

#include "core/objecttypes.h"

#include <QString>
#include <QStringList>

namespace kindsql {

// The object-list queries (see BuildObjectListQuery); the table aliases are
// part of the interface: callers name columns and add conditions through them.
TKindListPieces TableList(int serverVersion, bool advancedServer);
TKindListPieces IndexList(int serverVersion, bool advancedServer);
TKindListPieces ViewList(int serverVersion, bool advancedServer);
TKindListPieces MaterializedViewList(int serverVersion, bool advancedServer);
TKindListPieces ProcedureList(int serverVersion, bool advancedServer);
TKindListPieces FunctionList(int serverVersion, bool advancedServer);
TKindListPieces AggregateList(int serverVersion, bool advancedServer);
TKindListPieces PackageList(int serverVersion, bool advancedServer);
TKindListPieces PackageBodyList(int serverVersion, bool advancedServer);
TKindListPieces TypeList(int serverVersion, bool advancedServer);
TKindListPieces TriggerList(int serverVersion, bool advancedServer);
TKindListPieces SequenceList(int serverVersion, bool advancedServer);
TKindListPieces SynonymList(int serverVersion, bool advancedServer);
TKindListPieces DatabaseLinkList(int serverVersion, bool advancedServer);
TKindListPieces ConstraintList(int serverVersion, bool advancedServer);
TKindListPieces RuleList(int serverVersion, bool advancedServer);

// The full-text search's bulk reads: the objects given as rows of the JSON
// array :KEYS (x->>0, x->>1, x->>2 the parts of a key), each row an object's
// key (parts joined by chr(31)) and the server's text of it.
QString ViewSource(int serverVersion);
QString MaterializedViewSource(int serverVersion);
QString RoutineSource(int serverVersion);
QString AggregateSource(int serverVersion);
QString TypeSource(int serverVersion);
QString SequenceSource(int serverVersion);
QString RuleSource(int serverVersion);

// An object's oid by :schema, :objname and, for kinds on a table, :table.
QString PackageOid(int serverVersion);
QString TypeOid(int serverVersion);
QString TriggerOid(int serverVersion);
QString RuleOid(int serverVersion);

// The script a new object of the kind starts from; qualifiedName is the
// quoted schema, "." and the quoted name.
QStringList FunctionTemplate(const QString &qualifiedName, int serverVersion);
QStringList ProcedureTemplate(const QString &qualifiedName, int serverVersion);
QStringList PackageTemplate(const QString &qualifiedName, int serverVersion);
QStringList TypeTemplate(const QString &qualifiedName, int serverVersion);

} // namespace kindsql
