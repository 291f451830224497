// The catalog statements of the editor frame's palette: the object names of
// one kind in one schema, the columns of one relation, and the reverse search
// of views, columns and synonyms by a piece of their name. Every value (schema,
// name, search text, schema list) is a bound parameter.
#pragma once

#include <QString>
#include <QStringList>

// The names (first column) and oids (second column, -1 for relations and
// synonyms) of one kind in the schema :SCHEMA, ordered by name. Empty for a
// kind without an object-list statement.
QString ObjectTreeNamesSQL(int kindCode, int serverVersion, bool advancedServer);

// The user columns of the table, view or materialized view :TABLENAME in
// :SCHEMA, in column order.
QString ObjectTreeColumnsSQL();

// The reverse search: views and materialized views with the relations they
// are built on, table columns with their table and, on Advanced Server,
// synonyms with the relation they stand for, whose name contains :TEXT (LIKE
// wildcards act, case-sensitive), in the schemas of the text-array parameter
// :SCHEMAS. Columns REF_OBJ_SCHEMA, OBJ_TYPE, OBJ_NAME, REF_OBJ_TYPE,
// REF_OBJ_NAME.
QString ReferenceSearchSQL(bool advancedServer);

// A text-array literal of the names for a text[] parameter: every element in
// double quotes with backslashes and double quotes escaped.
QString TextArrayLiteral(const QStringList &items);
