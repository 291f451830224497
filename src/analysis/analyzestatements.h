// What the statistics dialog sends, without a widget: the tables of a schema,
// the columns a table offers, the existence test that reads the table's
// catalog name, and the ANALYZE statements, every name quoted as a catalog
// name. The reads go through CatalogRead, so the dialog runs them without a
// local wait (LoadCatalogAsync).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TkxConnection;

namespace kxanalysis {

// The columns of a table or materialized view (":SCHEMA", ":TBLNAME"),
// dropped columns left out.
QString AnalyzeColumnsSql(int serverVersion);
QStringList ReadAnalyzeColumns(TkxConnection &conn, int serverVersion, const QString &schema, const QString &table);

// The table's name as the catalog holds it when the schema has a table,
// partitioned table or materialized view whose name equals `typed` ignoring
// case (an exact match first); nullopt otherwise.
QString AnalyzeTableExistsSql(int serverVersion);
std::optional<QString> AnalyzeTableName(TkxConnection &conn, int serverVersion, const QString &schema,
                                        const QString &typed);

// The tables and materialized views of a schema, sorted.
QStringList AnalyzeTableList(TkxConnection &conn, int serverVersion, bool advancedServer, const QString &schema);

// "ANALYZE schema.table" with the columns, if any, in parentheses.
QString AnalyzeStatement(const QString &schema, const QString &table, const QStringList &columns = {});

// Only tables and materialized views of a list selection are analysed.
bool IsAnalyzable(int code);

} // namespace kxanalysis
