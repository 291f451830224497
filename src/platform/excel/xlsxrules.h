// Rules of the workbook format that hold without a workbook: cell addresses,
// sheet names, the typed-text rule, formula references and file names.
#pragma once

#include "platform/rtl/kxexception.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// Raised by the workbook layer: a file that is not a workbook, a bad sheet
// name, an operation the sheet cannot take, a failed save.
class EXlsxError : public Exception
{
public:
    using Exception::Exception;
};

namespace kxxlsx {

constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;
constexpr int MaxCellText = 32767;
constexpr int MaxSheetName = 31;

// The user-facing text for a file that is not a workbook this layer reads.
QString UnknownFormatText();

// A cell string with the format's _xHHHH_ escapes (the character HHHH) decoded.
QString DecodeEscapes(const QString &text);
// The format code of a built-in number format ("General" for 0, "0.00" for
// 2, ...; "#id" for one this layer does not name).
QString BuiltInNumberFormat(int id);

// 1 -> "A", 27 -> "AA"; empty outside 1..MaxColumns.
QString ColumnName(int column);
// "B3" for row 3, column 2.
QString CellName(int row, int column);
// Reads "B3", "$B$3" (the dollars are ignored); false when not an address.
bool ParseCellName(QStringView text, int &row, int &column);

// The typed-text rule: the text is a number when it is the plain decimal form
// of one ("-12", "3.5"; no sign "+", no leading or trailing zeros, no blanks,
// no exponent, at most 15 significant digits), so that the cell shows exactly
// the text that was written. Everything else stays text.
bool IsPlainNumber(QStringView text, double *value = nullptr);

// The text as it may be stored in a cell: CR LF becomes LF, cut to
// MaxCellText units without splitting a surrogate pair.
QString CellText(const QString &text);

// A formula with its relative references moved by the given rows and columns,
// as a copy of the cell would move them; a reference pushed off the sheet
// becomes #REF!. Absolute parts ($), text in quotes and names stay.
QString ShiftFormula(const QString &formula, int rows, int columns);

// Rewrites references to sheet `from` ('from'!A1 or from!A1) into `to`.
QString RenameSheetInFormula(const QString &formula, const QString &from, const QString &to);

// Empty when the name is a valid sheet name by itself (1-31 characters, none
// of [ ] : * ? / \, no apostrophe at either end); otherwise the reason, in the
// user's language.
QString SheetNameProblem(const QString &name);

// A valid sheet name made from any text (an object or schema name): the
// forbidden characters removed, edge apostrophes dropped, cut to 31
// characters, and made unique against `taken` (ignoring case) with " (2)",
// " (3)"... An empty result becomes "Sheet".
QString SafeSheetName(const QString &wanted, const QStringList &taken);

// The only workbook extension the program writes.
inline QString XlsxExt() { return QStringLiteral(".xlsx"); }
// A typed file name ending in ".xls" (any case) is saved as ".xlsx".
QString XlsxFileName(const QString &path);

} // namespace kxxlsx
