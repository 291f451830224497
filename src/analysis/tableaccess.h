// Which recorded statements touch which tables, without a widget: the
// statement texts pg_stat_statements holds for a database (optionally one
// role's), and the textual test whether a statement names a table with the
// C/R/U/D marks it gets.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TkxConnection;

namespace kxanalysis {

extern const QString kAccessNoTableMessage; // "対象テーブルを選択して下さい。"

// The statement texts of the database; `user` is matched for equality
// (ignoring case) unless it is "(全て)" or empty.
QStringList ReadRecordedStatements(TkxConnection &conn, const QString &database, const QString &user);

// The schema names, the current schema, and the tables then materialized
// views of a schema (by name) for the table choice.
QStringList AccessSchemaNames(TkxConnection &conn);
QString AccessCurrentSchema(TkxConnection &conn);
QStringList AccessTableNames(TkxConnection &conn, const QString &schema);

// A textual test, not a parse: the name (without its schema, ignoring ASCII
// case) counts when a blank, line break or "." comes before it and a blank or
// line break after it, when it stands in double quotes, or when it ends the
// statement after a blank. A name followed only by ",", ")", ";" or a tab is
// missed.
bool RefersToTable(const QString &table, const QString &statement);

struct TableAccessRow
{
    QString table;
    bool create = false; // INSERT
    bool read = false;   // SELECT
    bool update = false; // UPDATE
    bool remove = false; // DELETE
    QString statement;
};
// The words are found as substrings ("updated_at" marks U too); a statement
// with none of them gives no row. Rows grouped by table in the given order.
QList<TableAccessRow> TableAccessRows(const QStringList &tables, const QStringList &statements);

} // namespace kxanalysis
