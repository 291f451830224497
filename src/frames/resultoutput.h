// Writing a whole result out: as delimited text for the clipboard, as a CSV
// file, or into a workbook. These routines know no widget: they read an open
// data set by record index (without moving its cursor), fetch the rows not yet
// read first, report progress through the status line and stop when asked
// (Escape); what was gathered until then is still written.
#pragma once

#include "core/encodings.h"
#include "platform/excel/kxworksheet.h"
#include "platform/rtl/kxexception.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class TkxDataSet;
class TkxEscapeWatch;
class TkxField;

namespace kxoutput {

// Kinds whose values are text ("@" columns of a workbook).
bool IsTextKind(int kind);
// Kinds quoted under the CSV rule "strings only".
bool IsCsvStringKind(int kind);
// Kinds written as hexadecimal bytes, and large values written as nothing.
bool IsByteKind(int kind);
bool IsLargeValueKind(int kind);

// The text of one value as every output writes it: bytes as two upper-case
// hex digits per byte, large values and NULL as empty text, anything else the
// value's text. `text` is the field's text (one character per byte for bytes).
QString ValueText(int kind, bool isNull, const QString &text);

// Appends a value of the clipboard text: quoted (CR LF and lone CR as LF,
// inner quotes doubled) when it holds a tab, CR, LF or a double quote, and in
// comma mode also a comma.
void AppendClipboardValue(QString &out, const QString &value, bool commaMode);

// CSV quoting rules.
enum TCsvQuotation { cqAll = 0, cqStrings = 1, cqNeeded = 2 };
// Appends a value of a CSV line. `stringColumn`: the column counts as a
// string kind for the rule "strings only".
void AppendCsvValue(QString &out, const QString &value, int rule, bool stringColumn);
// The title of a CSV column (always quoted).
QString CsvTitle(const QString &title);

// The cell a value becomes in a workbook: text kinds strings, numbers as
// numbers while they keep every digit (at most 15 significant), bytes as hex
// strings, large values and NULL empty, anything else by the typed-text rule.
// Line breaks become LF. Never a formula.
TkxXlValue WorkbookValue(int kind, bool isNull, const QString &text);

// The stop check of a long output: polls Escape in the window that has the
// focus as the output starts, every 1,024 records; once it said stop, it
// stays stopped.
class TOutputStop
{
public:
    TOutputStop();
    ~TOutputStop();
    // Called once per record with the record's number (from 0).
    bool operator()(int record);
    // Asks now, whatever the record.
    bool Now();
    void Stop() { m_stopped = true; }
    bool Stopped() const { return m_stopped; }

private:
    std::unique_ptr<TkxEscapeWatch> m_watch;
    bool m_stopped = false;
};

// Reads every row not yet fetched; the status line shows the loop text.
// Escape (or a cancel of the statement) stops it with the rows read so far.
// Returns the number of records held.
int FetchForOutput(TkxDataSet &dataSet, TOutputStop &stop);

// The fields written, in field order.
QList<int> OutputFields(const TkxDataSet &dataSet);

// The whole result as clipboard text (lines end in CR LF). Records counts
// the records written.
QString ClipboardText(TkxDataSet &dataSet, bool header, bool commaMode, TOutputStop &stop, int *records = nullptr);

// The same text as UTF-8 bytes, made without a string per value when the
// server sends UTF-8.
QByteArray ClipboardUtf8(TkxDataSet &dataSet, bool header, bool commaMode, TOutputStop &stop, int *records = nullptr);
// Puts UTF-8 text on the clipboard as plain text.
void PutOnClipboard(const QByteArray &utf8);

struct TCsvFormat
{
    TkxEncoding encoding{TkxEncodingKind::Utf8};
    bool lf = false;          // LF instead of CR LF
    int quotation = cqAll;
    bool header = true;
    // A column never quoted as a string kind (a table's timestamp columns).
    std::function<bool(const TkxField &)> notString;
};

// Raised when the CSV file cannot be written; the message is the reason.
class ECsvWriteError : public Exception
{
public:
    using Exception::Exception;
};

// Writes the result as a CSV file: into a temporary file beside the target,
// flushed every 65,536 records, moved into place at the end (also after a
// stop), so that a failure leaves an existing file as it was.
int WriteCsvFile(TkxDataSet &dataSet, const QString &fileName, const TCsvFormat &format, TOutputStop &stop);

// Records as rows or as columns.
enum TWorkbookDirection { wdRows = 0, wdColumns = 1 };

struct TWorkbookLayout
{
    QString templateFile;   // empty or missing: a new workbook
    QString sheetName;      // empty: the active sheet
    int row = 1;            // start cell, from 1
    int column = 1;
    int direction = wdRows;
    bool header = true;
};

// The message that refuses an output which does not fit the sheet from the
// start cell (empty when it fits).
QString WorkbookLimitProblem(const TWorkbookLayout &layout, int fields, int records);
// The records that fit the sheet from the start cell (down: rows, across:
// columns), after the titles.
int RecordsThatFit(const TWorkbookLayout &layout);

// Raised when the result does not fit the sheet from the start cell; the
// message is WorkbookLimitProblem's. Nothing has been written then.
class EWorkbookLimit : public EXlsxError
{
public:
    using EXlsxError::EXlsxError;
};

// Fills a workbook (the template's, or a new one) and saves it; returns the
// file name written. Raises EWorkbookLimit at the first record past the
// sheet's limits (the fetch stops there, no file is written or changed) and
// EXlsxError when the workbook cannot be opened, named or saved.
QString WriteWorkbookFile(TkxDataSet &dataSet, const QString &fileName, const TWorkbookLayout &layout,
                          TOutputStop &stop, int *records = nullptr);

} // namespace kxoutput
