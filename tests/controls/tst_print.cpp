// Printing: the page recorder, the printer's measures, the text layout into
// pages with title and page number, the order of pages for copies and ranges,
// the print dialog and the preview. Jobs print to a PDF file, which poppler's
// tools turn back into text and pictures.
#include "controls/frmpreview.h"
#include "controls/frmprint.h"
#include "controls/kxnumedit.h"
#include "controls/kxprinter.h"
#include "controls/kxupdown.h"
#include "core/helpcontext.h"
#include "support/twinpresenter.h"
#include "core/tooloptions.h"
#include "editor/editorprop.h"
#include "platform/rtl/stringlist.h"
#include "support/child.h"
#include "support/editorservicesscope.h"
#include "support/twinmodal.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A printed PDF file read back through poppler's command-line tools.
class PdfFile
{
public:
    // Nothing is read here. Each query runs its tool afresh, so the answer describes the file as
    // it is at that moment, also when a test prints to the same path twice.
    explicit PdfFile(const QString &path) : m_path(path) {}

    int pageCount() const
    {
        // When pdfinfo fails or prints no page count the result is -1, which no expected count
        // equals, so the comparison in the test fails instead of passing on missing output.
        const QString info = run(QStringLiteral("pdfinfo"), {m_path});
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // Width first, then height, in points, as in "595 x 842"; landscapeAndCopiesAndRange() splits
    // it at " x ". Empty when the tool gave no such line.
    QString pageSize() const
    {
        const QString info = run(QStringLiteral("pdfinfo"), {m_path});
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+ x [\\d.]+)")).match(info);
        return m.captured(1);
    }
    // The text of one page (1-based), line breaks as laid out.
    QString text(int page) const
    {
        // The same number for -f and -l limits the output to one page, -layout keeps the columns
        // and line breaks, and the final "-" sends the text to standard output, where run() picks
        // it up.
        return run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                 QString::number(page), QStringLiteral("-layout"), m_path,
                                                 QStringLiteral("-")});
    }
    // The non-blank lines of one page's text, trimmed.
    QStringList lines(int page) const
    {
        // Trimming also takes off the form feed that pdftotext puts at the end of a page, so that
        // it does not count as a line. On a page with text the first entry is then the title and
        // the last one the page number, which several tests rely on.
        QStringList result;
        for (const QString &l : text(page).split(QLatin1Char('\n'))) {
            const QString t = l.trimmed();
            if (!t.isEmpty())
                result << t;
        }
        return result;
    }
    // The left edge, in points, of the first word of one page that is exactly
    // word (-1 when there is none).
    double wordLeft(int page, const QString &word) const
    {
        // With -bbox the tool writes one word element for each word with its edges in points. The
        // comparison is with the text as it stands in that markup, so the word asked for must not
        // contain characters that are escaped there.
        const QString html =
            run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                              QString::number(page), QStringLiteral("-bbox"), m_path, QStringLiteral("-")});
        const QRegularExpression re(QStringLiteral("<word xMin=\"([\\d.]+)\"[^>]*>([^<]*)</word>"));
        for (auto it = re.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(2) == word)
                return m.captured(1).toDouble();
        }
        return -1;
    }
    // One page as a grey picture at 72 dots per inch: one pixel per point.
    QImage image(int page) const
    {
        // With -singlefile the tool adds no page number to the prefix, only the .pgm ending. Each
        // call therefore overwrites the picture of the one before, which is harmless because
        // QImage has loaded it whole. The file lies beside the PDF in the test's temporary
        // directory and goes away with it.
        const QString prefix = m_path + QStringLiteral(".page");
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                         QString::number(page), QStringLiteral("-r"), QStringLiteral("72"),
                                         QStringLiteral("-gray"), QStringLiteral("-singlefile"), m_path, prefix});
        // A null image when the tool wrote no file; callers check isNull() before measuring.
        return QImage(prefix + QStringLiteral(".pgm"));
    }

private:
    static QString run(const QString &program, const QStringList &args)
    {
        // A tool that is missing, fails or takes more than a minute leaves a warning but does not
        // stop the test. The caller then gets whatever was written, usually nothing, and the
        // failure shows as a page count of -1, an empty text or a null image.
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            qWarning() << program << args << p.readAllStandardError();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QString m_path;
};

// The box around every dark pixel of a region of an image.
QRect inkBox(const QImage &image, const QRect &region)
{
    // The starting values lie outside every image, so the first dark pixel sets all four edges. If
    // right is still -1 at the end there was none, and the result is a null rectangle, which the
    // tests read as "no ink".
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    // Callers pass regions that reach one pixel past the page, since a QRect made from two points
    // includes its lower right corner. The clipping keeps pixel() within the image.
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) < 160) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// An inch is 25.4 mm or 72 points: 30 mm give about 85.0. PdfFile::image() has one pixel per
// point, so the result is a pixel distance there too.
double mmToPt(double mm)
{
    return mm / 25.4 * 72.0;
}

QStringList numberedLines(int count, const QString &prefix = QStringLiteral("line"))
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("%1 %2").arg(prefix).arg(i, 4, 10, QLatin1Char('0'));
    return lines;
}

} // namespace

// Most layout tests take the same path: choose a PDF file, record the text, write the recorded
// pages with PrintRecordedPages() and read the file back with PdfFile. The file is chosen before
// recording because the pages are laid out for the paper the printer reports at that time.
// Printer, options and recorded document are shared by the whole program, so init() and cleanup()
// bring them to a known state around each test.
class TestPrint : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recorderPagesAndErrors();
    void recorderCarriesCanvasState();
    void printableSizeUsesBorders_data();
    void printableSizeUsesBorders();
    void pdfPrinterMakesNoCopies();
    void pageOrder_data();
    void pageOrder();

    void longSourcePrintsEveryLineOncePerPage();
    void pageNumbering_data();
    void pageNumbering();
    void overlongLineContinuesOnNextPage();
    void tabsStopEveryTabLengthCharacters();
    void tabLengthIsTheEditorsTabWidth();
    void hugeFontStillEnds();
    void emptyProcedureGivesOneEmptyPage();
    void printSourceOutsideRunFails();
    void marginsTitleAndNumberBands();
    void landscapeAndCopiesAndRange();

    void dialogStoresOptionsAndPrints();
    void tooManyCopiesKeepsDialogOpen();
    void previewPrintReopensDialog();
    void setupDialogChoosesFileAndHelpAsksForPage();
    void previewTurnsPagesAndZooms();

private:
    // Needs the directory made by init(), so it can be called only from within a test.
    QString pdfPath(const QString &name) const { return m_dir->filePath(name + QStringLiteral(".pdf")); }
    // Output to the PDF file at `path`, or to the printer when it is empty.
    void chooseOutputFile(const QString &path);
    // Records the given texts as one run, each with its title.
    void record(const QList<QPair<QString, QStringList>> &texts, bool reset);

    // New for each test; resetting it deletes the directory with the PDF files and page pictures
    // in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The options as they were before the test, put back by cleanup().
    TkxPrintOption m_savedOption;
};

void TestPrint::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The copy has to be taken before the next line replaces the options with the defaults.
    // dialogStoresOptionsAndPrints() expects those defaults in the dialog, such as a top margin of
    // 20 and a font size of 10.
    m_savedOption = PrintOption;
    PrintOption = TkxPrintOption();
    // A fixed-width font with Japanese characters: the tab test compares columns, and the titles
    // contain kanji.
    PrintOption.FontName = QStringLiteral("Noto Sans Mono CJK JP");
    AppPrinter().SetPrinterIndex(-1);
    AppPrinter().SetOrientation(poPortrait);
    // An empty path switches file output off again, so the file picked by the test before is not
    // carried over.
    chooseOutputFile(QString());
}

void TestPrint::cleanup()
{
    // A runner set by a test can hold references to that test's local variables, which are gone by
    // now.
    SetModalRunner({});
    // A failed check returns from the test at once and can leave a recording open. Without this
    // the next BeginPrint() would meet a document already begun.
    if (PrintData().Printing())
        PrintData().EndDoc();
    PrintOption = m_savedOption;
    m_dir.reset();
}

void TestPrint::chooseOutputFile(const QString &path)
{
    // The set-up dialog is where the user picks a file in place of a printer.
    const TkxModalRunnerScope runner([&](QDialog &dialog) {
        auto *setup = qobject_cast<QPrintDialog *>(&dialog);
        // Only the printer set-up dialog is answered; any other dialog that opens meanwhile is
        // rejected.
        if (!setup)
            return int(QDialog::Rejected);
        setup->printer()->setOutputFileName(path);
        return int(QDialog::Accepted);
    });
    // QVERIFY in a helper returns from the helper alone: the failure is recorded, but the calling
    // test goes on.
    QVERIFY(AppPrinter().Printer().ExecSetupDialog(nullptr));
    // The output has changed, so the printer's measures have to be read again before anything is
    // laid out with them.
    AppPrinter().Refresh();
}

// All texts go into one run, and each begins on a new page. The reset flag goes to PrintSource()
// with every text: true starts the page numbers at 1 for each, false lets them run on.
void TestPrint::record(const QList<QPair<QString, QStringList>> &texts, bool reset)
{
    TfrmPrint::BeginPrint();
    try {
        for (const auto &t : texts)
            TfrmPrint::PrintSource(t.first, t.second, reset);
    } catch (...) {
        // The run is closed on the way out of an exception as well, because a recording left open
        // would block the next one. The exception then goes on and fails the test.
        TfrmPrint::EndPrint();
        throw;
    }
    TfrmPrint::EndPrint();
}

// --- Recorder and printer -------------------------------------------------

void TestPrint::recorderPagesAndErrors()
{
    // A recorder of its own, apart from PrintData(). Before BeginDoc() there is no page to leave,
    // to finish or to draw on, and each of the three calls must throw.
    TkxPrintdata recorder;
    QVERIFY_THROWS_EXCEPTION(TkxPrintdataError, recorder.NewPage());
    QVERIFY_THROWS_EXCEPTION(TkxPrintdataError, recorder.EndDoc());
    QVERIFY_THROWS_EXCEPTION(TkxPrintdataError, recorder.Canvas());

    recorder.BeginDoc();
    for (int i = 0; i < 3; ++i)
        recorder.NewPage();
    // BeginDoc() opens the first page itself, so three calls of NewPage() make four pages.
    QCOMPARE(recorder.PageCount(), 4);
    // Written out rather than with the macro, since the message is checked as well as the type.
    // QFAIL is reached only when nothing was thrown.
    try {
        recorder.Pages(0);
        QFAIL("a page was handed out while recording");
    } catch (const TkxPrintdataError &e) {
        QCOMPARE(e.message(), QStringLiteral("印刷が完了していません。"));
    }
    try {
        recorder.BeginDoc();
        QFAIL("a second document began");
    } catch (const TkxPrintdataError &e) {
        QCOMPARE(e.message(), QStringLiteral("既に印刷が開始されています。"));
    }
    recorder.EndDoc();
    // A recorded page has the size of the printer's paper, in printer dots. Pages count from 0
    // here, so 0 to 3 are valid and both 4 and -1 must be refused.
    QCOMPARE(recorder.Pages(0).Size().cx, AppPrinter().PaperSize().cx);
    QVERIFY_THROWS_EXCEPTION(EStringListError, recorder.Pages(4));
    QVERIFY_THROWS_EXCEPTION(EStringListError, recorder.Pages(-1));

    // The finished document stays until the next one begins.
    recorder.BeginDoc();
    recorder.EndDoc();
    // The new document replaces the old one: one page, not five.
    QCOMPARE(recorder.PageCount(), 1);
}

void TestPrint::recorderCarriesCanvasState()
{
    TkxPrintdata recorder;
    recorder.BeginDoc();
    QCOMPARE(recorder.Canvas()->font().pointSize(), 9);
    // Nine points at the printer's resolution.
    QCOMPARE(QFontInfo(recorder.Canvas()->font()).pixelSize() > 0, true);
    // Font and pen are changed on the first page and looked up on the second: the layout sets them
    // once and must find them unchanged after each NewPage().
    QFont font = recorder.Canvas()->font();
    font.setPointSize(17);
    recorder.Canvas()->setFont(font);
    recorder.Canvas()->setPen(QColor(Qt::red));
    recorder.NewPage();
    QCOMPARE(recorder.Canvas()->font().pointSize(), 17);
    QCOMPARE(recorder.Canvas()->pen().color(), QColor(Qt::red));
    // The page reports the printer's resolution as its own, so a font given in points comes out at
    // the right size in printer dots.
    QCOMPARE(recorder.Canvas()->device()->logicalDpiY(), AppPrinter().DPI().cy);
    recorder.EndDoc();
}

void TestPrint::printableSizeUsesBorders_data()
{
    QTest::addColumn<int>("margin");
    // The two rows take the two sides of the maximum: at 0 mm the paper's unprintable border
    // decides, at 25 mm the margin asked for.
    QTest::newRow("margins inside the borders") << 0;
    QTest::newRow("margins wider than the borders") << 25;
}

void TestPrint::printableSizeUsesBorders()
{
    QFETCH(int, margin);
    chooseOutputFile(pdfPath(QStringLiteral("borders")));
    const TkxPrinter &p = AppPrinter();
    QVERIFY(p.LeftMargin() > 0); // the paper has unprintable borders
    // Each side is worked out by itself, since the borders need not be equal. The wider of border
    // and margin counts, not their sum.
    const int left = std::max(p.LeftMargin(), p.MMToDPIX(margin));
    const int right = std::max(p.RightMargin(), p.MMToDPIX(margin));
    const int top = std::max(p.TopMargin(), p.MMToDPIY(margin));
    const int bottom = std::max(p.BottomMargin(), p.MMToDPIY(margin));
    QCOMPARE(p.GetPrintableWidth(margin, margin), p.PaperSize().cx - left - right);
    QCOMPARE(p.GetPrintableHeight(margin, margin), p.PaperSize().cy - top - bottom);
    if (margin == 0)
        QCOMPARE(p.GetPrintableWidth(margin, margin), p.PrintableSize().cx);
    // 25.4 mm is one inch of dots.
    QCOMPARE(p.MMToDPIX(25.4), p.DPI().cx);
    // QCOMPARE compares doubles with a small tolerance, so rounding in the conversion does not
    // matter here or in the rate check below.
    QCOMPARE(p.DPIYToMM(p.DPI().cy), 25.4);
    QCOMPARE(p.MMPaperSize().cx, p.DPIXToMM(p.PaperSize().cx));
    // Screen pixels (96 an inch) to printer dots down the page and back.
    QCOMPARE(p.ScreenToPrinterRate(), p.DPI().cy / 96.0);
    QCOMPARE(p.ScreenToPrinterRate() * p.PrinterToScreenRate(), 1.0);
}

void TestPrint::pdfPrinterMakesNoCopies()
{
    chooseOutputFile(pdfPath(QStringLiteral("copies")));
    const TkxPrinter &p = AppPrinter();
    // Since the PDF output neither repeats nor collates pages, the program has to write every copy
    // itself. The later tests that count the pages of several copies depend on this.
    QVERIFY(!p.SupportCopies());
    QVERIFY(!p.SupportCollate());
    // The upper limit for the copies field; tooManyCopiesKeepsDialogOpen() enters 1000, one more.
    QCOMPARE(p.MaxCopies(), 999);
    QCOMPARE(p.ScaleFactor(), 100);
    // At 100 percent the scaled measures equal the plain ones.
    QCOMPARE(p.Scaled().PaperSize.cx, p.MM().PaperSize.cx);
}

void TestPrint::pageOrder_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("printerCollates");
    QTest::addColumn<bool>("printerCopies");
    QTest::addColumn<bool>("collate");
    QTest::addColumn<int>("copies");
    // The range is given as the user enters it, from 1, with 0 for an open end, while the expected
    // pages are indexes from 0. With four pages {2, 0} therefore gives 1, 2, 3.
    QTest::addColumn<QList<int>>("range"); // empty: all pages
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("collated by us: the document three times")
        << 2 << false << false << true << 3 << QList<int>{} << QList<int>{0, 1, 0, 1, 0, 1};
    QTest::newRow("uncollated by us: each page three times")
        << 2 << false << false << false << 3 << QList<int>{} << QList<int>{0, 0, 0, 1, 1, 1};
    // The order lists each page once, because the driver does the repeating; listing copies here
    // too would print nine of each page instead of three.
    QTest::newRow("the driver makes the copies")
        << 2 << false << true << false << 3 << QList<int>{} << QList<int>{0, 1};
    // This driver can repeat a page but not a whole document, so collated copies must be spelled
    // out in full.
    QTest::newRow("collated by us although the driver copies")
        << 2 << false << true << true << 2 << QList<int>{} << QList<int>{0, 1, 0, 1};
    QTest::newRow("the driver collates")
        << 2 << true << true << true << 3 << QList<int>{} << QList<int>{0, 1};
    QTest::newRow("from page 2 to the end")
        << 4 << false << false << false << 1 << QList<int>{2, 0} << QList<int>{1, 2, 3};
    QTest::newRow("from the start to page 3")
        << 4 << false << false << false << 1 << QList<int>{0, 3} << QList<int>{0, 1, 2};
    QTest::newRow("range with collated copies")
        << 4 << false << false << true << 2 << QList<int>{2, 3} << QList<int>{1, 2, 1, 2};
    // A range that begins after the last page selects nothing and is not moved back to the last
    // page.
    QTest::newRow("range past the end")
        << 2 << false << false << false << 1 << QList<int>{5, 0} << QList<int>{};
}

void TestPrint::pageOrder()
{
    QFETCH(int, pages);
    QFETCH(bool, printerCollates);
    QFETCH(bool, printerCopies);
    QFETCH(bool, collate);
    QFETCH(int, copies);
    QFETCH(QList<int>, range);
    QFETCH(QList<int>, expected);
    TkxPrintCopies c;
    c.PrinterCollates = printerCollates;
    c.PrinterCopies = printerCopies;
    c.Collate = collate;
    c.Copies = copies;
    // A range that is not empty must have two entries, first page and last page.
    c.UseRange = !range.isEmpty();
    if (c.UseRange) {
        c.RangeFrom = range[0];
        c.RangeTo = range[1];
    }
    QCOMPARE(PrintPageOrder(pages, c), expected);
}

// --- Layout ---------------------------------------------------------------

void TestPrint::longSourcePrintsEveryLineOncePerPage()
{
    const QString path = pdfPath(QStringLiteral("long"));
    chooseOutputFile(path);
    // Enough lines for more than two pages, so that there are full pages between the first and the
    // last.
    const QStringList source = numberedLines(300);
    record({{QStringLiteral("長いソース"), source}}, true);
    const int pages = PrintData().PageCount();
    QVERIFY(pages > 2);
    PrintRecordedPages(PrintData(), AppPrinter(), QStringLiteral("long"), PrintOption, TkxPrintCopies());

    PdfFile pdf(path);
    QCOMPARE(pdf.pageCount(), pages);
    QStringList printed;
    int firstPageLines = 0;
    for (int page = 1; page <= pages; ++page) {
        // The pattern lets through only the numbered body lines, so title and page number do not
        // count towards a page's lines.
        const QStringList found =
            pdf.text(page).split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^\\s*line \\d{4}")));
        if (page == 1)
            firstPageLines = found.size();
        else if (page < pages)
            QCOMPARE(found.size(), firstPageLines); // every page but the last is full
        for (const QString &l : found)
            printed << l.trimmed();
    }
    // Comparing the whole list in order shows a line lost, doubled or moved at a page break.
    QCOMPARE(printed, source);
    // Division rounded up: with 70 lines to a page, (300 + 69) / 70 is 5, four full pages and one
    // of 20 lines. No page is begun without need.
    QCOMPARE(pages, (300 + firstPageLines - 1) / firstPageLines);
}

void TestPrint::pageNumbering_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("each text numbered from 1") << true << QStringList{"1", "2", "1", "2"};
    QTest::newRow("numbers continue") << false << QStringList{"1", "2", "3", "4"};
}

void TestPrint::pageNumbering()
{
    QFETCH(bool, reset);
    QFETCH(QStringList, expected);
    const QString path = pdfPath(QStringLiteral("numbers"));
    chooseOutputFile(path);
    // Find how many lines fill a page, then print two texts of one and a half pages.
    record({{QStringLiteral("probe"), numberedLines(400)}}, true);
    PrintRecordedPages(PrintData(), AppPrinter(), QStringLiteral("probe"), PrintOption, TkxPrintCopies());
    // The lines per page depend on font and paper, so they are counted on a printed page rather
    // than assumed.
    const int perPage =
        PdfFile(path).text(1).split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("line \\d{4}"))).size();
    // Also stops the test here when the tool gave no text and the count is 0.
    QVERIFY(perPage > 5);

    // With 61 lines to a page this is 61 + 30 = 91, which fills one page and part of a second. Two
    // such texts make the four pages expected.
    const int n = perPage + perPage / 2;
    record({{QStringLiteral("表A"), numberedLines(n, QStringLiteral("aaa"))},
            {QStringLiteral("表B"), numberedLines(n, QStringLiteral("bbb"))}},
           reset);
    QCOMPARE(PrintData().PageCount(), 4);
    PrintRecordedPages(PrintData(), AppPrinter(), QStringLiteral("numbers"), PrintOption, TkxPrintCopies());
    // The second job has overwritten the probe at the same path, so the file is read only from
    // here on.
    PdfFile pdf(path);
    for (int page = 1; page <= 4; ++page) {
        const QStringList lines = pdf.lines(page);
        QVERIFY(lines.size() > 2);
        // Each text carries its own title on all its pages, whether or not the numbers run on.
        QCOMPARE(lines.first(), page <= 2 ? QStringLiteral("表A") : QStringLiteral("表B"));
        QCOMPARE(lines.last(), expected.at(page - 1));
    }
}

void TestPrint::overlongLineContinuesOnNextPage()
{
    const QString path = pdfPath(QStringLiteral("overlong"));
    chooseOutputFile(path);
    // Large type and 80 mm margins leave a small text area, so that the long word does not fit on
    // one page.
    PrintOption.FontSize = 24;
    PrintOption.MMTopMargin = 80;
    PrintOption.MMBottomMargin = 80;
    QString word;
    // The letters run through the alphabet again and again, so a character dropped or repeated at
    // a break changes the sequence and shows in the comparison.
    for (int i = 0; i < 400; ++i)
        word += QChar(u'A' + i % 26);
    record({{QStringLiteral("t"), {QStringLiteral("head"), word, QStringLiteral("tail")}}}, true);
    const int pages = PrintData().PageCount();
    QVERIFY(pages >= 2);
    PrintRecordedPages(PrintData(), AppPrinter(), QStringLiteral("t"), PrintOption, TkxPrintCopies());
    PdfFile pdf(path);
    QString all;
    for (int page = 1; page <= pages; ++page) {
        QStringList lines = pdf.lines(page);
        lines.removeFirst(); // title
        lines.removeLast();  // page number
        // Joined without a separator: the rows are pieces of one word, and together they must give
        // back exactly the text that went in.
        all += lines.join(QString());
    }
    QCOMPARE(all, QStringLiteral("head") + word + QStringLiteral("tail"));
}

void TestPrint::tabsStopEveryTabLengthCharacters()
{
    // The printer lays text out at many more dots per inch than the screen;
    // the tab stops must still be tabLength characters apart, not scaled up
    // until each tab pushes the rest of the line onto a line of its own.
    const QString path = pdfPath(QStringLiteral("tabs"));
    chooseOutputFile(path);
    QCOMPARE(PrintTabLength(), 8);
    record({{QStringLiteral("t"), {QStringLiteral("1\t2\t3\t4\t5\t6\t7\t8\t9"), QStringLiteral("a\tb"),
                                   QStringLiteral("1234567 c")}}},
           true);
    QCOMPARE(PrintData().PageCount(), 1);
    PrintRecordedPages(PrintData(), AppPrinter(), QStringLiteral("t"), PrintOption, TkxPrintCopies());
    const PdfFile pdf(path);
    const QStringList lines = pdf.lines(1);
    QCOMPARE(lines.size(), 5); // title, the three lines, page number
    // All nine numbers in one row prove that eight tabs fit across the page without wrapping.
    QCOMPARE(lines.at(1).split(QRegularExpression(QStringLiteral("\\s+"))),
             (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    // In the monospaced font, b after a tab stands where c stands after seven
    // characters and a blank.
    const double b = pdf.wordLeft(1, QStringLiteral("b"));
    const double c = pdf.wordLeft(1, QStringLiteral("c"));
    // wordLeft() gives -1 for a missing word. If both were missing, the difference below would be
    // 0 and pass, so c has to be found first.
    QVERIFY(c > 0);
    QVERIFY2(qAbs(b - c) < 1.0, qPrintable(QStringLiteral("%1 %2").arg(b).arg(c)));
}

void TestPrint::tabLengthIsTheEditorsTabWidth()
{
    // Printed text expands its tabs as the editors do: the shared editor
    // settings' tab width, 8 while there are none.
    QCOMPARE(PrintTabLength(), 8);
    // Declared outside the inner block so that it outlives the scope that refers to it.
    TEditorProp prop;
    prop.Caret()->SetTabSpaceCount(4);
    {
        TkxEditorServicesScope services(&prop);
        QCOMPARE(PrintTabLength(), 4);
        // The width is asked for at each call: a change in the settings counts at once, without
        // setting up the services again.
        prop.Caret()->SetTabSpaceCount(2);
        QCOMPARE(PrintTabLength(), 2);
    }
    QCOMPARE(PrintTabLength(), 8);
}

void TestPrint::hugeFontStillEnds()
{
    // Type taller than the space between the margins. A layout that waits for a line to fit would
    // add pages without end, so each page must take a row even if it is too big.
    PrintOption.FontSize = 999;
    PrintOption.MMTopMargin = 100;
    PrintOption.MMBottomMargin = 100;
    record({{QStringLiteral("t"), {QStringLiteral("ab"), QStringLiteral("cd")}}}, true);
    // No line fits, so each page takes one.
    QVERIFY(PrintData().PageCount() >= 2);
    // Two lines of two characters break into at most four rows, one character each, so more than
    // four pages would mean that pages are wasted.
    QVERIFY(PrintData().PageCount() <= 4);
}

void TestPrint::emptyProcedureGivesOneEmptyPage()
{
    TfrmPrint::BeginPrint();
    TfrmPrint::PrintSource(QStringLiteral("空"), {}, true);
    TfrmPrint::EndPrint();
    // A text without lines still counts as a page.
    QCOMPARE(PrintData().PageCount(), 1);
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter has to be gone before the image is read, hence the block of its own.
        QPainter p(&image);
        // A page is measured in printer dots; at this scale the 200 pixels of the image cover 4000
        // of them.
        p.scale(0.05, 0.05);
        PrintData().Pages(0).Draw(p, QPointF(0, 0));
    }
    // Not even the title handed to PrintSource() is drawn when there are no lines.
    QVERIFY(inkBox(image, image.rect()).isNull());
}

void TestPrint::printSourceOutsideRunFails()
{
    try {
        TfrmPrint::PrintSource(QStringLiteral("t"), {QStringLiteral("x")}, true);
        QFAIL("laid out without a run");
    } catch (const TkxPrintdataError &e) {
        QCOMPARE(e.message(), QStringLiteral("印刷が開始されていません。"));
    }
}

void TestPrint::marginsTitleAndNumberBands()
{
    const QString path = pdfPath(QStringLiteral("bands"));
    chooseOutputFile(path);
    // Four different margins, so that two sides mixed up in the layout show in the measurements.
    PrintOption.MMLeftMargin = 30;
    PrintOption.MMTopMargin = 40;
    PrintOption.MMRightMargin = 25;
    PrintOption.MMBottomMargin = 35;
    PrintOption.FontSize = 12;
    record({{QStringLiteral("TITLE"), numberedLines(500)}}, true);
    PrintRecordedPages(PrintData(), AppPrinter(), QStringLiteral("bands"), PrintOption, TkxPrintCopies());
    const QImage page = PdfFile(path).image(1);
    QVERIFY(!page.isNull());
    const double left = mmToPt(30), top = mmToPt(40);
    const double right = page.width() - mmToPt(25), bottom = page.height() - mmToPt(35);
    // 2 * 12 * 1.6 = 38.4 points, the height searched above and below the text area for title and
    // page number.
    const double band = 2 * 12 * 1.6; // two text heights, generously

    // The region takes the full width of the page, so ink that strays into the side margins widens
    // the box and fails the checks. The few pixels allowed on the left are for the blank space
    // within the first letter's cell.
    const QRect body = inkBox(page, QRect(QPoint(0, int(top)), QPoint(page.width(), int(bottom))));
    QVERIFY2(qAbs(body.left() - left) < 4, qPrintable(QString::number(body.left())));
    QVERIFY(body.top() >= top - 1);
    QVERIFY(body.bottom() <= bottom + 1);
    QVERIFY(body.right() <= right + 1);

    const QRect title = inkBox(page, QRect(QPoint(0, int(top - band)), QPoint(page.width(), int(top) - 1)));
    QVERIFY(!title.isNull());
    // The title is centred between the margins, not on the paper. With 30 mm on the left and 25 mm
    // on the right the two centres are 2.5 mm or about 7.1 points apart, more than the 6 allowed,
    // so a title centred on the paper would fail.
    QVERIFY(qAbs(title.center().x() - (left + right) / 2) < 6);
    const QRect number = inkBox(page, QRect(QPoint(0, int(bottom) + 1), QPoint(page.width(), int(bottom + band))));
    QVERIFY(!number.isNull());
    QVERIFY(qAbs(number.center().x() - (left + right) / 2) < 6);
    // Nothing beyond the bands.
    QVERIFY(inkBox(page, QRect(QPoint(0, 0), QPoint(page.width(), int(top - band)))).isNull());
    QVERIFY(inkBox(page, QRect(QPoint(0, int(bottom + band)), QPoint(page.width(), page.height()))).isNull());
}

void TestPrint::landscapeAndCopiesAndRange()
{
    const QString path = pdfPath(QStringLiteral("landscape"));
    chooseOutputFile(path);
    AppPrinter().SetOrientation(poLandscape);
    // Turning the paper changes its measures, which are read again before the text is laid out.
    AppPrinter().Refresh();
    QVERIFY(AppPrinter().PaperSize().cx > AppPrinter().PaperSize().cy);
    record({{QStringLiteral("横"), numberedLines(150)}}, true);
    const int pages = PrintData().PageCount();
    QVERIFY(pages >= 3);
    TkxPrintCopies copies;
    copies.Copies = 2;
    copies.UseRange = true;
    // Only the start is set; the end stays open and the range runs to the last page.
    copies.RangeFrom = 2;
    PrintRecordedPages(PrintData(), AppPrinter(), QStringLiteral("l"), PrintOption, copies);
    PdfFile pdf(path);
    // The first page is left out and the others come twice: a document of four pages gives 2, 2,
    // 3, 3, 4, 4, six in all.
    QCOMPARE(pdf.pageCount(), 2 * (pages - 1));
    const QStringList size = pdf.pageSize().split(QStringLiteral(" x "));
    QVERIFY(size.value(0).toDouble() > size.value(1).toDouble());
    // Each page twice in a row, from page 2 on.
    QVERIFY(pdf.text(1).contains(QStringLiteral("\n2")) || pdf.text(1).trimmed().endsWith(QLatin1Char('2')));
    // Collating was not asked for, so the copies of a page follow each other: 1 and 2 are the same
    // page, 3 is the next.
    QCOMPARE(pdf.text(1), pdf.text(2));
    QVERIFY(pdf.text(2) != pdf.text(3));
}

// --- Dialog and preview ---------------------------------------------------

void TestPrint::dialogStoresOptionsAndPrints()
{
    const QString path = pdfPath(QStringLiteral("dialog"));
    chooseOutputFile(path);
    int calls = 0;
    bool collateFollowsCopies = false;
    // The script stands in for the user while ShowWindow() runs. Where it finds something
    // unexpected it rejects the dialog; nothing is recorded then and the checks after ShowWindow()
    // fail.
    kxtest::SetDialogAnswer<TfrmPrint>([&](TfrmPrint &dlg) {
        ++calls;
        auto *copies = kxtest::child<TkxNumEdit>(dlg, "txtCopies");
        auto *collate = kxtest::child<QCheckBox>(dlg, "chkCollate");
        auto *topMargin = kxtest::child<TkxNumEdit>(dlg, "txtTopMargin");
        auto *fontSize = kxtest::child<TkxNumEdit>(dlg, "txtFontSize");
        // The stored options are shown.
        if (topMargin->text() != QStringLiteral("20") || fontSize->text() != QStringLiteral("10"))
            return int(QDialog::Rejected);
        // Collating means something only for more than one copy: the box must be disabled at first
        // and become enabled once 2 is entered.
        collateFollowsCopies = !collate->isEnabled();
        copies->setText(QStringLiteral("2"));
        collateFollowsCopies = collateFollowsCopies && collate->isEnabled();
        collate->setChecked(true);
        topMargin->setText(QStringLiteral("15"));
        kxtest::child<TkxNumEdit>(dlg, "txtLeftMargin")->setText(QStringLiteral("150")); // beyond the up-down's range
        kxtest::child<QRadioButton>(dlg, "rdoLandscape")->click();
        fontSize->setText(QStringLiteral("11"));
        kxtest::child<QRadioButton>(dlg, "rdoRangeSelect")->click();
        if (!kxtest::child<TkxNumEdit>(dlg, "txtRangeFrom")->isEnabled())
            return int(QDialog::Rejected);
        // The start of the range is left as offered; with the end at 1 only the first page is
        // printed.
        kxtest::child<TkxNumEdit>(dlg, "txtRangeTo")->setText(QStringLiteral("1"));
        kxtest::child<QPushButton>(dlg, "btnOk")->click();
        return dlg.result();
    });
    int procCalls = 0;
    // The callback lays the text out and is called once the dialog has been accepted, so the
    // recording already uses the margins, font size and orientation just entered.
    TfrmPrint::ShowWindow(QStringLiteral("ジョブ"), [&] {
        ++procCalls;
        TfrmPrint::BeginPrint();
        TfrmPrint::PrintSource(QStringLiteral("ジョブ"), numberedLines(200), true);
        TfrmPrint::EndPrint();
    });
    QCOMPARE(calls, 1);
    QVERIFY(collateFollowsCopies);
    QCOMPARE(procCalls, 1);
    QCOMPARE(PrintOption.MMTopMargin, 15);
    // The 150 entered was cut down to the limit of the up-down control.
    QCOMPARE(PrintOption.MMLeftMargin, 100);
    QCOMPARE(PrintOption.Orientation, poLandscape);
    QCOMPARE(PrintOption.FontSize, 11);
    QCOMPARE(PrintOption.FontName, QStringLiteral("Noto Sans Mono CJK JP"));
    PdfFile pdf(path);
    // Page 1 only, twice, collated by the program.
    QCOMPARE(pdf.pageCount(), 2);
    QVERIFY(pdf.text(1).contains(QStringLiteral("line 0001")));
    QCOMPARE(pdf.text(1), pdf.text(2));
}

void TestPrint::tooManyCopiesKeepsDialogOpen()
{
    TkxScriptedPresenter presenter;
    // While the scope lasts, messages are collected in the presenter instead of waiting for a
    // click.
    TkxPresenterScope scope(&presenter);
    bool stayedOpen = false;
    kxtest::SetDialogAnswer<TfrmPrint>([&](TfrmPrint &dlg) {
        kxtest::child<TkxNumEdit>(dlg, "txtCopies")->setText(QStringLiteral("1000"));
        kxtest::child<QPushButton>(dlg, "btnOk")->click();
        // Looked at inside the script, while the dialog still exists: the click on OK must not
        // have accepted it. The script then rejects it itself to let ShowWindow() return.
        stayedOpen = dlg.result() != QDialog::Accepted && dlg.Mode() == TfrmPrint::pmDone;
        return int(QDialog::Rejected);
    });
    bool recorded = false;
    TfrmPrint::ShowWindow(QStringLiteral("x"), [&] { recorded = true; });
    QVERIFY(stayedOpen);
    QVERIFY(!recorded);
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages.first().text, QStringLiteral("印刷部数の値を小さくして下さい。"));
    // The flags combine buttons and icon, so the icon part is masked out before comparing.
    QCOMPARE(presenter.messages.first().flags & MB_ICONMASK, MB_ICONEXCLAMATION);
}

void TestPrint::previewPrintReopensDialog()
{
    const QString path = pdfPath(QStringLiteral("again"));
    chooseOutputFile(path);
    QStringList seen;
    kxtest::SetDialogAnswer<TfrmPrint>([&](TfrmPrint &dlg) {
        seen << kxtest::child<TkxNumEdit>(dlg, "txtBottomMargin")->text();
        // The same script serves both openings: the first changes a margin and asks for the
        // preview, the second presses OK.
        if (seen.size() == 1) {
            kxtest::child<TkxNumEdit>(dlg, "txtBottomMargin")->setText(QStringLiteral("33"));
            kxtest::child<QPushButton>(dlg, "btnPreview")->click();
        } else {
            kxtest::child<QPushButton>(dlg, "btnOk")->click();
        }
        return dlg.result();
    });
    int previews = 0;
    kxtest::SetDialogAnswer<TfrmPreview>([&](TfrmPreview &preview) {
        ++previews;
        // Printing from the preview does not print at once but closes it and leads back to the
        // dialog.
        kxtest::child<QAction>(preview, "actPrint")->trigger();
        return preview.result();
    });
    int procCalls = 0;
    TfrmPrint::ShowWindow(QStringLiteral("again"), [&] {
        ++procCalls;
        TfrmPrint::BeginPrint();
        TfrmPrint::PrintSource(QStringLiteral("again"), numberedLines(10), true);
        TfrmPrint::EndPrint();
    });
    // The second opening shows 33, so what was entered before the preview is kept.
    QCOMPARE(seen, (QStringList{"20", "33"}));
    QCOMPARE(previews, 1);
    QCOMPARE(procCalls, 2); // printing from the reopened dialog records again
    QCOMPARE(PdfFile(path).pageCount(), 1);
}

void TestPrint::setupDialogChoosesFileAndHelpAsksForPage()
{
    const QString path = pdfPath(QStringLiteral("chosen"));
    QList<int> helpContexts;
    // The handler refers to a local list and stays set for the whole program until it is cleared
    // below.
    SetHelpHandler([&](int context) { helpContexts << context; });
    // The set-up dialog is where the user picks a file in place of a printer.
    bool sawLandscape = false;
    SetModalRunner([&](QDialog &dialog) {
        auto *setup = qobject_cast<QPrintDialog *>(&dialog);
        if (!setup)
            return int(QDialog::Rejected);
        // Tells whether the orientation clicked in the print dialog has reached the printer before
        // its set-up dialog opens.
        sawLandscape = setup->printer()->pageLayout().orientation() == QPageLayout::Landscape;
        setup->printer()->setOutputFileName(path);
        return int(QDialog::Accepted);
    });
    kxtest::SetDialogAnswer<TfrmPrint>([&](TfrmPrint &dlg) {
        kxtest::child<QPushButton>(dlg, "btnHelp")->click();
        // Must come before the click on btnProperty, which opens the set-up dialog and with it the
        // check of the orientation.
        kxtest::child<QRadioButton>(dlg, "rdoLandscape")->click();
        kxtest::child<QPushButton>(dlg, "btnProperty")->click();
        kxtest::child<QPushButton>(dlg, "btnOk")->click();
        return dlg.result();
    });
    TfrmPrint::ShowWindow(QStringLiteral("file"), [] {
        TfrmPrint::BeginPrint();
        TfrmPrint::PrintSource(QStringLiteral("file"), numberedLines(3), true);
        TfrmPrint::EndPrint();
    });
    SetModalRunner({});
    // Cleared ahead of the checks, because a failed check returns at once and would leave the
    // handler pointing at a list that no longer exists.
    SetHelpHandler(nullptr);
    QCOMPARE(helpContexts, QList<int>{20400});
    QVERIFY(sawLandscape);
    QCOMPARE(AppPrinter().PrinterIndex(), -1);
    PdfFile pdf(path);
    QCOMPARE(pdf.pageCount(), 1);
    // Entry 0 is the title, entry 1 the first line of the text. value() gives an empty string
    // instead of failing when the page has fewer lines.
    QCOMPARE(pdf.lines(1).value(1), QStringLiteral("line 0001"));
}

void TestPrint::previewTurnsPagesAndZooms()
{
    record({{QStringLiteral("p"), numberedLines(150)}}, true);
    const int pages = PrintData().PageCount();
    QVERIFY(pages >= 3);
    TfrmPreview preview;
    auto *prevPage = kxtest::child<QAction>(preview, "actPrevPage");
    auto *nextPage = kxtest::child<QAction>(preview, "actNextPage");
    auto *zoomUp = kxtest::child<QAction>(preview, "actZoomUp");
    auto *zoomDown = kxtest::child<QAction>(preview, "actZoomDown");
    // The window is used without being opened: Render() draws the first page, and the actions are
    // triggered directly.
    preview.Render();
    QCOMPARE(preview.windowTitle(), QStringLiteral("印刷プレビュー"));
    // 前頁 points back (its tip on the left), 次頁 forward.
    const auto tipOnTheLeft = [](const QAction *action) {
        // The arrow is judged by its pixels. In one that points left the middle rows reach out to
        // the tip, while the rows above and below cover only the part further right, so the mean
        // column of the middle rows is smaller than that of all rows.
        const QImage arrow = action->icon().pixmap(16, 16).toImage();
        // The mean column of the drawn pixels of the middle rows against that of all rows.
        double all = 0, allCount = 0, middle = 0, middleCount = 0;
        for (int y = 0; y < arrow.height(); ++y)
            for (int x = 0; x < arrow.width(); ++x)
                if (qAlpha(arrow.pixel(x, y)) > 128) {
                    all += x;
                    ++allCount;
                    if (qAbs(y - arrow.height() / 2) <= 1) {
                        middle += x;
                        ++middleCount;
                    }
                }
        return allCount > 0 && middleCount > 0 && middle / middleCount < all / allCount;
    };
    QVERIFY(tipOnTheLeft(prevPage));
    QVERIFY(!tipOnTheLeft(nextPage));
    QVERIFY(!prevPage->isEnabled());
    QVERIFY(nextPage->isEnabled());
    // The page as shown: the picture of the preview's label.
    const auto shown = [&] { return preview.findChild<QLabel *>(QStringLiteral("imgPreview"))->pixmap().toImage(); };
    // Kept for two comparisons: the next page must look different, and its size is the base for
    // the zoom.
    const QImage first = shown();
    nextPage->trigger();
    QCOMPARE(preview.Page(), 2);
    QVERIFY(prevPage->isEnabled());
    QVERIFY(shown() != first);
    // More steps than there are pages left. The action is disabled on the last page, and
    // triggering a disabled action does nothing, so the page number stops there.
    for (int i = 0; i < pages + 2; ++i)
        nextPage->trigger();
    QCOMPARE(preview.Page(), pages);
    QVERIFY(!nextPage->isEnabled());

    const QSize base = first.size();
    // More steps than needed, as with the pages: the zoom must stop at twice the size and disable
    // its action, and further down at half the size.
    for (int i = 0; i < 6; ++i)
        zoomUp->trigger();
    QCOMPARE(preview.Rate(), 2.0);
    QVERIFY(!zoomUp->isEnabled());
    // Two pixels are allowed for rounding the page to whole pixels at each size.
    QVERIFY(qAbs(shown().width() - 2 * base.width()) <= 2);
    for (int i = 0; i < 8; ++i)
        zoomDown->trigger();
    QCOMPARE(preview.Rate(), 0.5);
    QVERIFY(!zoomDown->isEnabled());

    // The sheet: white paper with text on it, at screen size.
    const QImage sheet = shown();
    // Even at half size, the smallest, the text must still be dark enough to count as ink.
    QVERIFY(!inkBox(sheet, sheet.rect()).isNull());
    kxtest::child<QAction>(preview, "actExit")->trigger();
    QCOMPARE(preview.result(), int(QDialog::Rejected));
}

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
