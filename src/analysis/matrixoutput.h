// The dependency matrix written out without a widget: to a workbook laid
// over the template, whose formatted block is repeated to fit the table, and
// as clipboard text.
#pragma once

#include "analysis/matrixgrid.h"

#include <QString>

#include <functional>

namespace kxanalysis {

// The template a save uses: the template with the saved file's extension
// when that file exists, else the template as named; an empty template name
// takes the saved file itself.
QString MatrixTemplateFile(const QString &templateName, const QString &fileName);

struct TMatrixWorkbookRequest
{
    QString fileName;     // as chosen; ".xls" is saved as ".xlsx"
    QString templateName; // the options' template workbook
    int blockRows = 60;   // object rows of the template's formatted block
    int blockCols = 30;
    QString caption;      // the tab caption written to A1
};
// Writes the table (every cell as text at row r + 1, column c + 1) over a
// copy of the template, or a new workbook when the template is missing, and
// saves it in place of the file. `stopped` is asked before each row; the rows
// written until then are saved. Returns the name written.
QString WriteMatrixWorkbook(const TMatrixTable &table, const TMatrixWorkbookRequest &request,
                            const std::function<bool(int row)> &stopped = {});

// The table's texts row by row, headings included (for the clipboard).
QList<QStringList> MatrixRows(const TMatrixTable &table);

} // namespace kxanalysis
