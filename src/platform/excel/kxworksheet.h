// One sheet of a TkxWorkbook: cells, columns, rows, merges and the view, with
// the operations the program's Excel outputs need. Rows and columns count
// from 1, as in the spreadsheet.
#pragma once

#include "platform/excel/xlsxrules.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QRect>
#include <QString>
#include <memory>

class TkxWorkbook;
struct TkxSheetModel;

// A value to write into a cell.
struct TkxXlValue
{
    enum Kind : quint8 { Empty, String, Number, TypedText, Utf8String };
    Kind kind = Empty;
    double number = 0;
    QString text;
    // Utf8String: a string given as UTF-8 bytes, not copied: they must stay
    // valid until the call that takes the value returns.
    QByteArrayView utf8;

    static TkxXlValue Str(const QString &text) { return {String, 0, text, {}}; }
    static TkxXlValue Num(double value) { return {Number, value, {}, {}}; }
    // Text that follows the typed-text rule (IsPlainNumber).
    static TkxXlValue Typed(const QString &text) { return {TypedText, 0, text, {}}; }
    // A string as UTF-8 (the same cell as Str of its text), written without
    // a string per value where it needs no escaping.
    static TkxXlValue Utf8(QByteArrayView text) { return {Utf8String, 0, {}, text}; }
};

class TkxWorksheet
{
public:
    ~TkxWorksheet();
    TkxWorksheet(const TkxWorksheet &) = delete;
    TkxWorksheet &operator=(const TkxWorksheet &) = delete;

    TkxWorkbook &Workbook() const { return *m_book; }
    QString Name() const { return m_name; }
    // Excel's rules (SheetNameProblem) and unique in the workbook ignoring
    // case; raises EXlsxError otherwise.
    void SetName(const QString &name);
    // False for a chart sheet or another kind that holds no cells.
    bool IsWorksheet() const { return m_isWorksheet; }

    // Writing keeps the cell's style; a new cell takes its row's style, else
    // its column's, as the spreadsheet does. A string is stored as text, never
    // as a formula, CR LF as LF, cut to 32,767 units.
    void SetString(int row, int column, const QString &text);
    // An Empty value clears the cell's value and keeps its style.
    void SetValue(int row, int column, const TkxXlValue &value);
    // A block from (row, column) on; each inner list is one sheet row.
    void SetBlock(int row, int column, const QList<QList<TkxXlValue>> &rows);

    // Appends one row of values from `column` on, written straight to a
    // temporary file so that memory stays flat for any number of rows. Rows
    // must ascend from one call to the next; rows already on the sheet in the
    // streamed range are merged in. Streamed rows are final: later writes,
    // formats and copies cannot reach them.
    void StreamRow(int row, const TkxXlValue *values, int count, int column = 1);
    void StreamRow(int row, const QList<TkxXlValue> &values, int column = 1)
    {
        StreamRow(row, values.constData(), int(values.size()), column);
    }

    // Column width in characters of the standard font (0 hides the column).
    void SetColumnWidth(int column, double characters);
    // The text number format "@" on a whole column or row.
    void SetColumnTextFormat(int column);
    void SetRowTextFormat(int row);
    // The number format a cell shows ("@", "General", ...), its row's or
    // column's when the cell has no style of its own (streamed rows are not
    // read back).
    QString NumberFormat(int row, int column) const;
    // Copies the rectangle (values, formulas with relative references moved,
    // styles, merges inside it, row heights, column widths) to the rectangle
    // of the same size at (destRow, destColumn); the target's merges go.
    void CopyRange(int top, int left, int bottom, int right, int destRow, int destColumn);
    // Active cell and selection A1, scrolled to the top left.
    void SelectA1();

    // The last row and column that hold anything, streamed rows included.
    int LastRow() const;
    int LastColumn() const;

private:
    friend class TkxWorkbook;
    friend class TkxSheetXmlSource;
    TkxWorksheet(TkxWorkbook *book);

    TkxSheetModel &Model() const;  // parses on first use
    void Touch();                  // the sheet will be written anew
    void CheckWritable(int row, int column) const;
    int DefaultStyle(int row, int column) const;
    void ApplyValue(struct TkxXlCellData &cell, const TkxXlValue &value) const;
    bool RawTabSelected() const;
    void SetTabSelected(bool selected);

    TkxWorkbook *m_book;
    QString m_name;
    QString m_partPath;   // "xl/worksheets/sheet1.xml"
    QString m_relId;
    int m_sheetId = 0;
    QString m_state;      // "hidden", "veryHidden" or empty
    bool m_isWorksheet = true;
    QByteArray m_raw;     // the part as read, while nothing changed
    bool m_dirty = false;
    mutable std::unique_ptr<TkxSheetModel> m_model;
};
