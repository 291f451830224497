// The support objects a definition names (the functions of an aggregate or a
// type, its collation, an operator class): read as "schema<TAB>name" and
// written quoted, qualified unless they live in pg_catalog.
#pragma once

#include <QString>

// The SQL expression giving "schema<TAB>name" of the object `oid` (an SQL
// expression) of a catalog, whose name and namespace are in the columns named.
QString SupportNameSQL(const QString &catalog, const QString &nameColumn, const QString &schemaColumn,
                       const QString &oid);
// The same for a function.
QString SupportFunctionSQL(const QString &oid);
// A "schema<TAB>name" as a definition writes it; empty without a tab.
QString SupportName(const QString &text);
