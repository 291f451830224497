/*
 * Lays text out in device dots, cuts it into pages and sends recorded pages to a printer.
 * TkxTextBlock wraps the text once for a given device and notes each line's text offset and
 * vertical extent; BreakPageText uses those notes to find where a page ends and returns the rest
 * as carry. PrintRecordedPages takes its sequence from PrintPageOrder and draws the pages inside
 * one job. Measuring and drawing have to use the same font, width and device, or the breaks won't
 * match.
 */
#include "printlayout.h"

#include "controls/kxprinter.h"
#include "core/editorservices.h"
#include "core/tooloptions.h"
#include "editor/editorprop.h"
#include "platform/rtl/kxoverridecursor.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace printlayout_cpp {

// The tab stop distance to give a layout on device so that its tabs stop
// `wanted` dots apart. A layout scales the distance by the font's resolution
// over the screen's, which on a printer would put each stop many times too
// far; the scale is measured on a tab rather than taken from the screens.
qreal tabStopDistance(const QFont &deviceFont, QPaintDevice *device, qreal wanted)
{
    QTextLayout probe(QStringLiteral("\tx"), deviceFont, device);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(wanted);
    probe.setTextOption(option);
    probe.beginLayout();
    QTextLine line = probe.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    const qreal stop = line.isValid() ? line.cursorToX(1) : 0;
    probe.endLayout();
    // Divides out the measured scale: 80 wanted and 480 measured mean a factor of 6, so 80 * 80 /
    // 480 = 13.3 is returned and the layout stretches it back to 80. Without a usable measurement
    // the wanted distance goes through unchanged.
    return stop > 0 ? wanted * wanted / stop : wanted;
}

} // namespace printlayout_cpp

// --- TkxTextBlock ---------------------------------------------------------

TkxTextBlock::TkxTextBlock(const QString &text, const QFont &font, QPaintDevice *device, int width,
                           int tabLength)
{
    const QFont deviceFont(font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A tab stops every tabLength characters, measured on the letter x as
    // the editor counts columns (a CJK font's average width is far wider).
    const qreal column = QFontMetricsF(deviceFont, device).horizontalAdvance(QLatin1Char('x'));
    option.setTabStopDistance(printlayout_cpp::tabStopDistance(deviceFont, device, std::max(1, tabLength) * column));

    double y = 0;
    int offset = 0;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString &paragraph : paragraphs) {
        auto *layout = new QTextLayout(paragraph, deviceFont, device);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        const int index = int(m_paragraphs.size());
        m_paragraphs.push_back(layout);
        layout->beginLayout();
        for (int n = 0;; ++n) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            line.setLeadingIncluded(true);
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, y));
            // textStart counts within its paragraph, so offset turns it into a position in the
            // whole text. y runs on across paragraphs, which makes each bottom the height of the
            // block so far.
            m_lines.push_back({index, n, offset + line.textStart(), y, y + line.height()});
            y += line.height();
        }
        layout->endLayout();
        // The extra 1 stands for the newline that split removed: in "ab\ncd" the second paragraph
        // starts at 3.
        offset += int(paragraph.size()) + 1;
    }
}

TkxTextBlock::~TkxTextBlock()
{
    qDeleteAll(m_paragraphs);
}

int TkxTextBlock::LineStart(int i) const
{
    return m_lines.at(size_t(i)).start;
}

double TkxTextBlock::Height() const
{
    return m_lines.empty() ? 0.0 : m_lines.back().bottom;
}

int TkxTextBlock::LinesWithin(double height) const
{
    int n = 0;
    while (n < LineCount() && m_lines[size_t(n)].bottom <= height)
        ++n;
    return n;
}

void TkxTextBlock::Draw(QPainter &painter, QPointF topLeft, int lineCount) const
{
    for (int i = 0; i < std::min(lineCount, LineCount()); ++i) {
        const Line &l = m_lines[size_t(i)];
        m_paragraphs[size_t(l.paragraph)]->lineAt(l.line).draw(&painter, topLeft);
    }
}

// --- Page breaks ----------------------------------------------------------

TkxPageBreak BreakPageText(const QString &text, const QFont &font, QPaintDevice *device, int width,
                           int height, int tabLength)
{
    TkxPageBreak result;
    const TkxTextBlock block(text, font, device, width, tabLength);
    if (block.Height() < height) {
        result.page = text;
        return result;
    }
    result.overflow = true;
    // A page takes at least one line, so that even a font taller than the
    // page moves on.
    const int fit = std::max(1, block.LinesWithin(height));
    if (fit >= block.LineCount()) {
        result.page = text;
        return result;
    }
    const int cut = block.LineStart(fit);
    result.page = text.left(cut);
    result.carry = text.mid(cut);
    // A cut between paragraphs leaves the newline at the page's end, where it would lay out as an
    // extra empty line. With one line fitting, "ab\ncd" is cut at 3 and becomes "ab" and "cd".
    if (result.page.endsWith(QLatin1Char('\n')))
        result.page.chop(1);
    return result;
}

int PrintTabLength()
{
    const TEditorProp *prop = SharedEditorProp();
    return prop ? prop->Caret()->TabSpaceCount() : 8;
}

// --- The print job --------------------------------------------------------

QList<int> PrintPageOrder(int pageCount, const TkxPrintCopies &copies)
{
    const int n = std::max(1, copies.Copies);
    int documentRepeat = 1;
    int pageRepeat = 1;
    if (!copies.PrinterCollates) {
        // Collated copies repeat the whole document here; uncollated ones repeat each page, unless
        // the printer makes the copies. Two pages in two copies give 0, 1, 0, 1 or 0, 0, 1, 1, and
        // a printer that collates gets each page once.
        if (copies.Collate)
            documentRepeat = n;
        else if (!copies.PrinterCopies)
            pageRepeat = n;
    }
    QList<int> order;
    for (int d = 0; d < documentRepeat; ++d) {
        for (int i = 0; i < pageCount; ++i) {
            if (copies.UseRange) {
                // Ranges count from 1, and 0 leaves that end open: 2 to 3 keeps indexes 1 and 2.
                if (copies.RangeFrom != 0 && i < copies.RangeFrom - 1)
                    continue;
                if (copies.RangeTo != 0 && i > copies.RangeTo - 1)
                    continue;
            }
            for (int p = 0; p < pageRepeat; ++p)
                order << i;
        }
    }
    return order;
}

void PrintRecordedPages(const TkxPrintdata &recorder, TkxPrinter &printer, const QString &title,
                        const TkxPrintOption &option, const TkxPrintCopies &copies)
{
    TkxOverrideCursor wait(Qt::WaitCursor);
    // Only the part of the wanted margin beyond the printer's own is added: 300 dots wanted with
    // 100 built in shift the page by 200, and a smaller wish shifts it by 0.
    const QPointF offset(std::max(0, printer.MMToDPIX(option.MMLeftMargin) - printer.LeftMargin()),
                         std::max(0, printer.MMToDPIY(option.MMTopMargin) - printer.TopMargin()));
    const QList<int> order = PrintPageOrder(recorder.PageCount(), copies);
    // Leaves before BeginJob, so a range that selects no page starts no job.
    if (order.isEmpty())
        return;
    TPrinterDevice &device = printer.Printer();
    device.BeginJob(QStringLiteral("KXP24R - ") + title);
    try {
        for (qsizetype i = 0; i < order.size(); ++i) {
            if (i > 0)
                device.NewJobPage();
            recorder.Pages(order[i]).Draw(device.JobPainter(), offset);
        }
    } catch (...) {
        // A failed job is aborted instead of reaching EndJob, and the caller still gets the
        // exception.
        device.AbortJob();
        throw;
    }
    device.EndJob();
}
