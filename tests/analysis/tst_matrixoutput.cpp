// The dependency matrix written to a workbook over the template (its block
// repeated to fit) and to clipboard text, read back from the saved file.
#include "analysis/listoutput.h"
#include "analysis/matrixoutput.h"
#include "platform/excel/kxworkbook.h"
#include "platform/excel/kxworksheet.h"
#include "support/xlsxfile.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace kxanalysis;

namespace {
// A table of the given size; every cell reads "r,c" except the empty corner.
TMatrixTable table(int rows, int cols)
{
    TMatrixTable t;
    for (int r = 0; r < rows; ++r) {
        QList<TMatrixCell> row;
        for (int c = 0; c < cols; ++c)
            row.append({r < 2 && c < 2 ? QString() : QStringLiteral("%1,%2").arg(r).arg(c)});
        t.rows.append(row);
    }
    return t;
}

// A template whose formatted block (60 by 30 object cells) carries a marker in
// its last cell, so a copied block shows where it went.
QString makeTemplate(const QString &folder)
{
    TkxWorkbook book;
    book.ActiveSheet()->SetString(62, 32, QStringLiteral("marker"));
    return book.SaveAs(folder + QStringLiteral("/kxmatrix.xlsx"));
}

QString cell(const kxtest::XlsxSheet *sheet, int row, int col)
{
    return sheet->Cell(row, col).text;
}
} // namespace

class tst_matrixoutput : public QObject
{
    Q_OBJECT

private slots:
    void blocksRepeatToFit_data();
    void blocksRepeatToFit();
    void missingTemplateGivesAPlainWorkbook();
    void rowsPastSeveralBuffersKeepTheirRows();
    void clipboardText();
    void lineBreakInValueIsOneBlank_data();
    void lineBreakInValueIsOneBlank();
};

void tst_matrixoutput::blocksRepeatToFit_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<bool>("rowBlock");
    QTest::addColumn<bool>("colBlock");
    QTest::newRow("62 by 32 fits the block") << 62 << 32 << false << false;
    QTest::newRow("63 rows add a row block") << 63 << 32 << true << false;
    QTest::newRow("33 columns add a column block") << 62 << 33 << false << true;
    QTest::newRow("both") << 63 << 33 << true << true;
}

void tst_matrixoutput::blocksRepeatToFit()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(bool, rowBlock);
    QFETCH(bool, colBlock);
    QTemporaryDir dir;
    const QString tpl = makeTemplate(dir.path());
    const QByteArray tplBytes = [&] { QFile f(tpl); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // Named ".xls": saved as ".xlsx", and the sibling template is found.
    TMatrixWorkbookRequest request{dir.path() + QStringLiteral("/out/MATRIX.xls"), dir.path() + QStringLiteral("/kxmatrix.xls"),
                                   60, 30, QStringLiteral("項目＼表")};
    const QString written = WriteMatrixWorkbook(table(rows, cols), request);
    QCOMPARE(written, dir.path() + QStringLiteral("/out/MATRIX.xlsx"));
    const auto book = kxtest::XlsxFile::Open(written);
    const kxtest::XlsxSheet *s = book->ActiveSheet();
    QCOMPARE(cell(s, 1, 1), QStringLiteral("項目＼表"));
    QCOMPARE(cell(s, rows, cols), QStringLiteral("%1,%2").arg(rows - 1).arg(cols - 1));
    QCOMPARE(cell(s, 2, 3), QStringLiteral("1,2"));
    QCOMPARE(cell(s, 122, 32) == QLatin1String("marker"), rowBlock);
    QCOMPARE(cell(s, 62, 62) == QLatin1String("marker"), colBlock);
    QCOMPARE(cell(s, 122, 62) == QLatin1String("marker"), rowBlock && colBlock);
    // The template itself is never changed.
    QFile f(tpl);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), tplBytes);
}

void tst_matrixoutput::missingTemplateGivesAPlainWorkbook()
{
    QTemporaryDir dir;
    TMatrixWorkbookRequest request{dir.path() + QStringLiteral("/m.xlsx"), dir.path() + QStringLiteral("/none.xlsx"), 60,
                                   30, QStringLiteral("OBJECT＼参照")};
    int asked = 0;
    // Stopped before row 2: the headings are written and saved.
    WriteMatrixWorkbook(table(5, 4), request, [&](int row) { ++asked; return row == 2; });
    QCOMPARE(asked, 3);
    const auto book = kxtest::XlsxFile::Open(request.fileName);
    const kxtest::XlsxSheet *s = book->ActiveSheet();
    QCOMPARE(cell(s, 1, 1), QStringLiteral("OBJECT＼参照"));
    QCOMPARE(cell(s, 2, 4), QStringLiteral("1,3"));
    QCOMPARE(s->Cell(3, 1).kind, kxtest::XlCell::Empty);
}

void tst_matrixoutput::rowsPastSeveralBuffersKeepTheirRows()
{
    // About 7 characters a cell: 120,000 in 400 rows of 40, two flushes of
    // the paste buffer before the last; stopped at row 350.
    QTemporaryDir dir;
    TMatrixWorkbookRequest request{dir.path() + QStringLiteral("/m.xlsx"), dir.path() + QStringLiteral("/none.xlsx"), 60,
                                   30, QStringLiteral("項目＼表")};
    WriteMatrixWorkbook(table(400, 40), request, [](int row) { return row == 350; });
    const auto book = kxtest::XlsxFile::Open(request.fileName);
    const kxtest::XlsxSheet *s = book->ActiveSheet();
    QCOMPARE(cell(s, 1, 1), QStringLiteral("項目＼表"));
    for (int r = 0; r < 350; ++r)
        for (int c = 0; c < 40; ++c)
            if (r >= 2 || c >= 2)
                QCOMPARE(cell(s, r + 1, c + 1), QStringLiteral("%1,%2").arg(r).arg(c));
    QCOMPARE(s->Cell(351, 1).kind, kxtest::XlCell::Empty);
}

void tst_matrixoutput::clipboardText()
{
    TMatrixTable t = table(3, 3);
    t.rows[2][2].text = QStringLiteral("a,\"b\"");
    t.rows[1][2].text = QStringLiteral("two\r\nlines");
    QCOMPARE(ListClipboardText(MatrixRows(t), QStringLiteral(",")),
             QStringLiteral(",,0,2\r\n,,two lines\r\n2,0,2,1,a,\"b\"\r\n"));
    QCOMPARE(ListClipboardText(MatrixRows(t), QStringLiteral("\t"), [](int row) { return row == 1; }),
             QStringLiteral("\t\t0,2\r\n"));
}

void tst_matrixoutput::lineBreakInValueIsOneBlank_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    QTest::newRow("CR LF") << "a\r\nb" << "a b";
    QTest::newRow("LF, as statements are recorded") << "select 1\nfrom t" << "select 1 from t";
    QTest::newRow("CR") << "a\rb" << "a b";
    QTest::newRow("each break its own blank") << "a\n\r\n\rb\n" << "a   b ";
}

// The list outputs' rule: a value never breaks its row, in the clipboard
// text or in a workbook cell.
void tst_matrixoutput::lineBreakInValueIsOneBlank()
{
    QFETCH(QString, value);
    QFETCH(QString, written);
    QCOMPARE(ListClipboardText({{value, QStringLiteral("x")}}, QStringLiteral("\t")), written + QStringLiteral("\tx\r\n"));
    QTemporaryDir dir;
    const QString name = WriteListWorkbook({{value}, {{value}}, {}}, dir.filePath(QStringLiteral("l.xlsx")));
    const auto book = kxtest::XlsxFile::Open(name);
    QCOMPARE(cell(book->ActiveSheet(), 1, 1), written);
    QCOMPARE(cell(book->ActiveSheet(), 2, 1), written);
}

QTEST_GUILESS_MAIN(tst_matrixoutput)
#include "tst_matrixoutput.moc"
