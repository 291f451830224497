// What a print run does without a window: word-wrapped text blocks
// measured on a recorded page, pages of text with a title above and a page
// number below, the order in which recorded pages go to the printer for
// copies, collation and a page range, and the print job itself.
#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <vector>

class QPainter;
class QPaintDevice;
class QTextLayout;
class TkxPrinter;
class TkxPrintdata;
struct TkxPrintOption;

// Text laid out for one width: lines break at word boundaries, and inside a
// word wider than the page anywhere; tabs stop every tabLength widths of the
// letter x; each line is as high as the font's line spacing.
class TkxTextBlock
{
public:
    TkxTextBlock(const QString &text, const QFont &font, QPaintDevice *device, int width, int tabLength);
    ~TkxTextBlock();
    TkxTextBlock(const TkxTextBlock &) = delete;
    TkxTextBlock &operator=(const TkxTextBlock &) = delete;

    int LineCount() const { return int(m_lines.size()); }
    // The character index of the text where line i begins.
    int LineStart(int i) const;
    // The bottom of the last line (0 for no lines).
    double Height() const;
    // How many first lines end no lower than height.
    int LinesWithin(double height) const;
    // Draws the first lineCount lines with the block's top left at topLeft.
    void Draw(QPainter &painter, QPointF topLeft, int lineCount) const;

private:
    struct Line
    {
        int paragraph;
        int line;
        int start;
        double top;
        double bottom;
    };
    std::vector<QTextLayout *> m_paragraphs;
    std::vector<Line> m_lines;
};

// Where a page of text breaks: the lines of text that fill the page, at least
// one, and the rest to carry to the next page (less the line break at the cut).
struct TkxPageBreak
{
    QString page;
    QString carry;
    bool overflow = false;
};
TkxPageBreak BreakPageText(const QString &text, const QFont &font, QPaintDevice *device, int width,
                           int height, int tabLength);

// Tab width of printed text in characters: the shared editor settings' tab
// width, 8 without them.
int PrintTabLength();

// How many copies the user asked for and what the printer does itself.
struct TkxPrintCopies
{
    bool PrinterCollates = false; // the driver repeats the document itself
    bool PrinterCopies = false;   // the driver repeats each page itself
    bool Collate = false;         // the collate box
    int Copies = 1;
    bool UseRange = false;        // "ページ指定": pages RangeFrom..RangeTo, 0 = open end
    int RangeFrom = 0;
    int RangeTo = 0;
};

// The 0-based recorded pages in the order they are sent to the printer.
QList<int> PrintPageOrder(int pageCount, const TkxPrintCopies &copies);

// Plays the recorded pages onto the printer as one job titled
// "KXP24R - " + title, each page placed at the option's top and left margin.
// An error aborts the job and is passed on. Nothing is sent when no page is
// in the order.
void PrintRecordedPages(const TkxPrintdata &recorder, TkxPrinter &printer, const QString &title,
                        const TkxPrintOption &option, const TkxPrintCopies &copies);
