// A saved workbook file (.xlsx) as the tests read it: sheets in tab order,
// cell values, column widths, row heights, merges, number formats and the
// active cell, exactly as the file holds them. Rows and columns count from 1.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

namespace kxtest {

// A cell as the file holds it.
struct XlCell
{
    enum Kind { Empty, String, Number, Boolean, Error };
    Kind kind = Empty;
    QString text;      // the string, or the number's stored text
    double number = 0;
    QString formula;   // without the leading "="; shared formulas spelled out
    int style = 0;
};

class XlsxFile;

class XlsxSheet
{
public:
    QString Name() const { return m_name; }
    XlCell Cell(int row, int column) const;
    // The number format of the cell's style, else of its row's or column's
    // ("@", "General", ...).
    QString NumberFormat(int row, int column) const;
    double ColumnWidth(int column) const;  // characters; -1 default
    double RowHeight(int row) const;       // points; -1 default
    QList<QRect> Merges() const { return m_merges; }  // x = column, y = row
    QString ActiveCell() const { return m_activeCell; }
    int LastRow() const;
    int LastColumn() const;

private:
    friend class XlsxFile;
    struct Row
    {
        double height = -1;
        int style = -1;  // customFormat's style
        std::map<int, XlCell> cells;
    };
    struct Column
    {
        double width = -1;
        int style = 0;
    };
    const XlsxFile *m_file = nullptr;
    QString m_name;
    std::map<int, Row> m_rows;
    std::map<int, Column> m_columns;
    QList<QRect> m_merges;
    QString m_activeCell;
};

class XlsxFile
{
public:
    // Reads the whole file; raises std::runtime_error when it cannot.
    explicit XlsxFile(const QString &fileName);
    static std::unique_ptr<XlsxFile> Open(const QString &fileName)
    {
        return std::make_unique<XlsxFile>(fileName);
    }

    int SheetCount() const { return int(m_sheets.size()); }
    const XlsxSheet *Sheet(int index) const;
    const XlsxSheet *FindSheet(const QString &name) const;  // ignoring case
    QStringList SheetNames() const;
    const XlsxSheet *ActiveSheet() const { return Sheet(m_active); }

private:
    friend class XlsxSheet;
    QString NumberFormatOfStyle(int style) const;

    std::vector<std::unique_ptr<XlsxSheet>> m_sheets;
    int m_active = 0;
    QList<int> m_styleFormats;         // cellXfs: numFmtId by style
    std::map<int, QString> m_formats;  // numFmts: code by id
};

} // namespace kxtest
