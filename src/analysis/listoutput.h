// Report-style lists of the analysis windows written out: to a workbook
// (row 1 the captions, every value a string, each line break inside a value
// as one blank, saved in place atomically) and to the clipboard (a comma or a tab
// between values, no heading, no quoting). The commands ask through the
// presenter and say "ファイルに出力しました。" / "クリップボードに出力しました。".
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QTreeWidget;
class QWidget;

namespace kxanalysis {

// A list: its column captions and its rows (one text per column).
struct TOutputList
{
    QStringList captions;
    QList<QStringList> rows;
    QHash<int, double> columnWidths; // 1-based column → width in characters
};

// The rows of a tree list in list order, each the texts of its first
// `columns` columns.
QList<QStringList> TreeListRows(const QTreeWidget *list, int columns);
// The same with the list's column captions.
TOutputList TreeOutputList(const QTreeWidget *list, int columns);

// The value as a cell or clipboard field holds it: every line break (CR LF,
// CR or LF) one blank.
QString ListValueText(const QString &value);

// Writes the list to a new workbook and saves it; returns the name written.
QString WriteListWorkbook(const TOutputList &list, const QString &fileName);
// The rows joined by the separator, each ended by CR LF; `stopped` is asked
// before each row and ends the text there.
QString ListClipboardText(const QList<QStringList> &rows, const QString &separator,
                          const std::function<bool(int row)> &stopped = {});

// The commands: the save prompt (the proposal from the Excel folder and the
// stem), the write in the background, then the completion message; the
// Excel folder is kept when `keepFolder`. False when the user cancelled.
bool ListExcelOutput(QWidget *window, const QString &stem, const TOutputList &list, bool keepFolder);
// The clipboard question when the options ask for it (its comma box stored
// back), the text, the completion message. False when the user said no.
bool ListClipboardOutput(const QList<QStringList> &rows);

} // namespace kxanalysis
