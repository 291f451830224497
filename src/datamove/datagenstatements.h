// The generator's statements without a widget: the INSERT, COPY and UPDATE
// texts of a table's rules, with every drawn value a positional parameter
// ($1, $2, ...) in column order and fixed values written into the text.
#pragma once

#include "datamove/datagenmodel.h"

#include <QString>
#include <QVector>

namespace datagen {

// The fixed value is the column's own default: the column is left out and
// the server applies it.
bool FixedIsDefault(const TColParams &c);

// Indexes of the columns that take a drawn value, in column order (the
// parameters' order); in the update mode the key columns are left out.
QVector<int> ValueColumns(const TGenTable &table, bool updateMode);

// True when the rows can go through COPY: no fixed value other than a
// column's default.
bool CanCopy(const TGenTable &table);

// target is a quoted table name to write to instead of the table (empty:
// the table itself).
QString BuildInsertSQL(const TGenTable &table, const QString &target = QString());
// The INSERT of `rows` rows for rules that draw no value (fixed values and
// defaults only): one SELECT of the fixed values over generate_series.
QString BuildInsertSelectSQL(const TGenTable &table, qint64 rows, const QString &target = QString());
QString BuildCopySQL(const TGenTable &table, const QString &target = QString());
// SET list, then the primary key's columns as the last parameters.
QString BuildUpdateSQL(const TGenTable &table, const QString &target = QString());

} // namespace datagen
