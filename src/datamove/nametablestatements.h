// The statements of the script-name table editor and the remembered entry,
// without a widget. The table's schema and name are catalog names: quoted as
// raw names; the schema of the initial data's condition is bound.
#pragma once

#include <QString>

namespace kxnametable {

// One row per table or view of the schema :SCHEMA named :TBLNM.
QString ExistsSql(qint32 serverVersion);
// The four columns of the table, in their order.
QString SelectSql(const QString &schema, const QString &table);
QString CreateSql(const QString &schema, const QString &table);
// Fills the table with one row per object of the kinds the object list
// knows; only those of the schema :SCHEMA when ownSchemaOnly. The columns are
// named, so a table or view of another column order gets the right ones.
QString InitialDataSql(const QString &schema, const QString &table, bool ownSchemaOnly, qint32 serverVersion,
                       bool advancedServer);

// The remembered "schema.table"; a part holding "." or a double quote is
// written quoted, as the script output reads it.
QString EntryText(const QString &schema, const QString &table);
// The entry read back into its schema and table (no "." outside quotes:
// the whole text is the table).
void SplitEntry(const QString &entry, QString &schema, QString &table);

} // namespace kxnametable
