#include "analysis/matrixoutput.h"

#include "platform/excel/kxworkbook.h"
#include "platform/excel/kxworksheet.h"
#include "platform/excel/xlsxrules.h"

#include <QFileInfo>

namespace kxanalysis {

namespace {
// The paste buffer's size in characters.
constexpr qsizetype kPasteBufferChars = 65536;
} // namespace

QString MatrixTemplateFile(const QString &templateName, const QString &fileName)
{
    if (templateName.isEmpty())
        return kxxlsx::XlsxFileName(fileName);
    const QFileInfo tpl(templateName);
    const QString sibling = tpl.path() + QLatin1Char('/') + tpl.completeBaseName() + QLatin1Char('.')
        + QFileInfo(kxxlsx::XlsxFileName(fileName)).suffix();
    return QFileInfo::exists(sibling) ? sibling : templateName;
}

QString WriteMatrixWorkbook(const TMatrixTable &table, const TMatrixWorkbookRequest &request,
                            const std::function<bool(int row)> &stopped)
{
    const QString templateFile = MatrixTemplateFile(request.templateName, request.fileName);
    std::unique_ptr<TkxWorkbook> book;
    if (QFileInfo::exists(templateFile)) {
        book = TkxWorkbook::Open(templateFile);
        TkxWorksheet *sheet = book->ActiveSheet();
        const int R = qMax(1, request.blockRows);
        const int C = qMax(1, request.blockCols);
        const int n = (table.rowCount() + R - 3) / R - 1;
        for (int j = 1; j <= n; ++j)
            sheet->CopyRange(3, 1, R + 2, C + 2, j * R + 3, 1);
        const int m = (table.colCount() + C - 3) / C - 1;
        for (int j = 1; j <= m; ++j)
            sheet->CopyRange(1, 3, (qMax(n, 0) + 1) * R + 2, C + 2, 1, j * C + 3);
    } else {
        book = std::make_unique<TkxWorkbook>();
    }
    TkxWorksheet *sheet = book->ActiveSheet();
    // The rows go to the sheet a paste at a time: the lines of consecutive
    // rows (each cell followed by a tab, each line by CR LF) fill a buffer of
    // kPasteBufferChars characters, which is written from the sheet row of
    // its first row. Each cell is written as a value of its own, so a tab or
    // a line break in a text stays in its cell.
    QList<int> buffered; // the rows in the buffer
    qsizetype bufferedChars = 0;
    int startRow = 1;
    const auto FlushPasteBuffer = [&](int nextRow) {
        for (qsizetype i = 0; i < buffered.size(); ++i)
            for (int c = 0; c < table.colCount(); ++c)
                if (const QString &text = table.at(c, buffered.at(i)).text; !text.isEmpty())
                    sheet->SetString(startRow + int(i), c + 1, text);
        buffered.clear();
        bufferedChars = 0;
        startRow = nextRow + 1;
    };
    int r = 0;
    for (; r < table.rowCount(); ++r) {
        if (stopped && stopped(r))
            break;
        qsizetype line = 2;
        for (int c = 0; c < table.colCount(); ++c)
            line += table.at(c, r).text.size() + 1;
        if (line + bufferedChars > kPasteBufferChars - 1)
            FlushPasteBuffer(r);
        buffered.append(r);
        bufferedChars += line;
    }
    if (!buffered.isEmpty())
        FlushPasteBuffer(r);
    sheet->SetString(1, 1, request.caption);
    sheet->SelectA1();
    return book->SaveAs(request.fileName);
}

QList<QStringList> MatrixRows(const TMatrixTable &table)
{
    QList<QStringList> rows;
    for (const QList<TMatrixCell> &row : table.rows) {
        QStringList cells;
        for (const TMatrixCell &c : row)
            cells.append(c.text);
        rows.append(cells);
    }
    return rows;
}

} // namespace kxanalysis
