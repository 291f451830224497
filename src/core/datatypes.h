// Data-type texts: a catalog type name and type modifier (or the length,
// precision and scale columns of the information schema) turned into the
// texts the definition windows show and write into DDL.
#pragma once

#include <QString>
#include <QVariant>

// The modifier alone, without parentheses (‹10,2›, ‹20›, ‹3›).
QString GetTypeModText(const QString &typeName, int typMod);
// An interval type with its field qualifier but without its precision.
QString GetIntervalTypeText(const QString &typeName, int typMod);
// The complete type text as DDL writes it (‹numeric(10,2)›,
// ‹time(3) with time zone›, ‹interval DAY TO SECOND (3)›).
QString GetTypeWithModText(const QString &typeName, int typMod);
// The length column of a column grid from character_maximum_length,
// numeric_precision and numeric_scale; a null value is an invalid or null
// QVariant.
QString GetColumnLengthText(const QString &typeName, const QVariant &lengthField,
                            const QVariant &precisionField, const QVariant &scaleField);
// A decimal number (plain text with "." as the point, as the server writes
// numeric values) grouped by thousands with the process's separators, every
// decimal place kept.
QString FormatBcdGrouped(const QString &value);
