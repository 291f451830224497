/*
 * Copies a tree widget's rows into plain string lists and hands them to the user as an Excel
 * workbook or as clipboard text. The workbook and clipboard writers work on these copies, not on
 * the widget, so the tree must be read before either is called. Both pass their values through the
 * same line break clean-up, which keeps a record on one line. The file extension, output folder
 * and separator choice live in the shared AppOption.
 */
#include "analysis/listoutput.h"

#include "core/backgroundrun.h"
#include "core/exceptiondisplay.h"
#include "core/filehelpers.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/messagedialogs.h"
#include "platform/excel/kxworkbook.h"
#include "platform/excel/kxworksheet.h"
#include "platform/excel/xlsxrules.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QWidget>

#include <exception>
#include <memory>

namespace kxanalysis {

// Takes top-level items only; child items are left out. An item with fewer columns yields empty
// strings, so each row has `columns` fields.
QList<QStringList> TreeListRows(const QTreeWidget *list, int columns)
{
    QList<QStringList> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        QStringList row;
        for (int c = 0; c < columns; ++c)
            row << item->text(c);
        rows << row;
    }
    return rows;
}

// Leaves columnWidths unset; a caller that wants widths adds them to the result.
TOutputList TreeOutputList(const QTreeWidget *list, int columns)
{
    TOutputList out;
    for (int c = 0; c < columns; ++c)
        out.captions << list->headerItem()->text(c);
    out.rows = TreeListRows(list, columns);
    return out;
}

QString ListValueText(const QString &value)
{
    // A value with a line break of any kind (CR LF, CR or LF) would break the row.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QString text = value;
    // CR LF comes first in the pattern, so "a\r\nb" becomes "a b" with one blank, not two.
    return text.replace(lineBreak, QStringLiteral(" "));
}

QString WriteListWorkbook(const TOutputList &list, const QString &fileName)
{
    TkxWorkbook book;
    TkxWorksheet *sheet = book.ActiveSheet();
    // The keys are passed on without the + 1 the captions get, so they must already be sheet
    // column numbers.
    for (auto it = list.columnWidths.cbegin(); it != list.columnWidths.cend(); ++it)
        sheet->SetColumnWidth(it.key(), it.value());
    for (int c = 0; c < list.captions.size(); ++c)
        sheet->SetString(1, c + 1, ListValueText(list.captions.at(c)));
    // Row 0 lands on sheet row 2, because row 1 belongs to the captions. Empty values write no
    // cell.
    for (int r = 0; r < list.rows.size(); ++r) {
        const QStringList &row = list.rows.at(r);
        for (int c = 0; c < row.size(); ++c)
            if (!row.at(c).isEmpty())
                sheet->SetString(r + 2, c + 1, ListValueText(row.at(c)));
    }
    return book.SaveAs(fileName);
}

// `stopped` is asked before each row; on true, the rows joined so far are still returned. Each row
// ends with CR LF, the last included.
QString ListClipboardText(const QList<QStringList> &rows, const QString &separator,
                          const std::function<bool(int row)> &stopped)
{
    QString text;
    for (int r = 0; r < rows.size(); ++r) {
        if (stopped && stopped(r))
            break;
        QStringList fields;
        for (const QString &v : rows.at(r))
            fields.append(ListValueText(v));
        text += fields.join(separator) + QStringLiteral("\r\n");
    }
    return text;
}

// False means no file was chosen; true means only that writing was handed over, not that it
// succeeded.
bool ListExcelOutput(QWidget *window, const QString &stem, const TOutputList &list, bool keepFolder)
{
    const QString fileName = PromptForWorkbookFile(stem + kxxlsx::XlsxFileName(AppOption.ExcelExt));
    if (fileName.isEmpty())
        return false;
    // The list and name are captured by value, since the work may outlast this call.
    WriteWorkbookInBackground(
        window, [list, fileName] { return WriteListWorkbook(list, fileName); },
        [keepFolder](const QString &written) {
            AppMessageBox(QStringLiteral("ファイルに出力しました。"), MB_ICONINFORMATION);
            if (keepFolder)
                AppOption.ExcelDir = QFileInfo(written).absolutePath() + QLatin1Char('/');
        });
    return true;
}

bool ListClipboardOutput(const QList<QStringList> &rows)
{
    bool comma = AppOption.PasteColumn == 1;
    if (AppOption.PasteDialog) {
        const TkxCheckList checks{{QStringLiteral("カンマ区切りにする(非チェック時はタブ区切り)"), &comma}};
        if (AppMessageBoxCheck(QStringLiteral("結果をクリップボードにコピーしますか？"), MB_YESNO | MB_ICONQUESTION, checks)
            != IDYES)
            return false;
    }
    // Reached only without a dialog or after Yes, so declining leaves the stored separator
    // unchanged.
    AppOption.PasteColumn = comma ? 1 : 0;
    QGuiApplication::clipboard()->setText(ListClipboardText(rows, comma ? QStringLiteral(",") : QStringLiteral("\t")));
    AppMessageBox(QStringLiteral("クリップボードに出力しました。"), MB_ICONINFORMATION);
    return true;
}

} // namespace kxanalysis
