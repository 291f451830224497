// The per-object history of WHERE conditions of the data grid (and of the
// object list's name filter, kept as "%.%"): one ini file per object in the
// work folder, section "WHERE", keys "00" to "19".
#pragma once

#include "core/encodings.h"

#include <QString>
#include <QStringList>

inline constexpr int WhereHistoryMax = 20;

// Clears lines, then (when name is not empty) adds the non-empty entries in
// key order. A missing file reads as empty.
void LoadWhereHistory(const QString &schema, const QString &name, QStringList &lines);
// Writes the first 20 lines to keys "00" to "19" and removes every other key
// of the section, so that removed entries do not come back. Raises Exception
// when the file cannot be written.
void SaveWhereHistory(const QString &schema, const QString &name, const QStringList &lines);

// The same in a given folder and encoding (those above use AppOption.TempDir
// and the option encoding); without a folder nothing is read or written.
void LoadWhereHistory(const QString &folder, const TkxEncoding &encoding, const QString &schema,
                      const QString &name, QStringList &lines);
void SaveWhereHistory(const QString &folder, const TkxEncoding &encoding, const QString &schema,
                      const QString &name, const QStringList &lines);
// The history file of an object.
QString WhereHistoryFileName(const QString &folder, const QString &schema, const QString &name);
