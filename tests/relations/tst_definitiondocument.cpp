// Definition documents: the writer's pages, record places and cell kinds,
// read back with the workbook reader; the template choice; definitions that
// cannot be used.
#include "core/kxdialogpresenter.h"
#include "core/reservewords.h"
#include "core/startup.h"
#include "core/usercommands.h"
#include "platform/excel/kxworkbook.h"
#include "platform/excel/kxworksheet.h"
#include "platform/rtl/kxexception.h"
#include "relations/definitiondocument.h"
#include "support/kxtestsupport.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using defdoc::Heading;

TReportItem item(const char *token, int row, int col)
{
    return {Heading(token), row, col};
}

TDefinitionColumn column(const QString &name)
{
    TDefinitionColumn c;
    c.Name = name;
    return c;
}

QString text(const TkxWorksheet &sheet, int row, int col)
{
    return sheet.Cell(row, col).text;
}

} // namespace

class TestDefinitionDocument : public QObject
{
    Q_OBJECT

    kxtest::TempSettings m_settings;
    QTemporaryDir m_data;
    TkxScriptedPresenter m_presenter;
    TkxPresenterScope m_scope{&m_presenter};

    QString defFolder() const { return ReportDefinitionFolder(); }

private slots:
    void initTestCase();
    void init();

    void pagesAndPlaces_data();
    void pagesAndPlaces();
    void valuesStayText();
    void templateChoice_data();
    void templateChoice();
    void templateIsNeverChanged();
    void unusableDefinitions_data();
    void unusableDefinitions();
};

void TestDefinitionDocument::initTestCase()
{
    AppDataDir = m_data.path() + QLatin1Char('/');
    FillReportHeadings();
}

void TestDefinitionDocument::init()
{
    m_presenter.messages.clear();
    m_presenter.files.clear();
}

// Rows of the body page repeat below it, formats and template texts included,
// once per further page; every record lands at BODYTOP + k × H + ROW - 1 and
// the block's cells that no field fills are emptied.
void TestDefinitionDocument::pagesAndPlaces_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("bodyCount");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("pages");

    QTest::newRow("25 columns, 10 a page: three pages") << 25 << 10 << 1 << 3;
    QTest::newRow("10 columns fill one page exactly") << 10 << 10 << 1 << 1;
    QTest::newRow("records of two rows") << 7 << 3 << 2 << 3;
    QTest::newRow("no columns: the page stays as it was") << 0 << 10 << 1 << 0;
}

void TestDefinitionDocument::pagesAndPlaces()
{
    QFETCH(int, columns);
    QFETCH(int, bodyCount);
    QFETCH(int, height);
    QFETCH(int, pages);
    const int top = 3;
    const int pageRows = bodyCount * height;

    TkxWorkbook book;
    TkxWorksheet &sheet = *book.ActiveSheet();
    for (int r = top; r < top + pageRows; ++r) {
        sheet.SetRowTextFormat(r);
        sheet.SetString(r, 2, QStringLiteral("placeholder"));
        sheet.SetString(r, 9, QStringLiteral("form %1").arg(r - top));
    }
    TReportDefinition def;
    def.BodyTop = top;
    def.BodyCount = bodyCount;
    def.Body1 = {item("COLUMNNAME", height, 2), item("SEQ", 1, 1)};
    TDefinitionDocument doc;
    for (int k = 0; k < columns; ++k)
        doc.Columns.append(column(QStringLiteral("c%1").arg(k + 1)));

    WriteExcelSheet(def, doc, sheet);

    for (int p = 1; p < std::max(pages, 1) + 1; ++p)
        for (int r = 0; r < pageRows; ++r) {
            const int row = top + (p - 1) * pageRows + r;
            QCOMPARE(sheet.NumberFormat(row, 9), QStringLiteral("@"));
            QCOMPARE(text(sheet, row, 9), QStringLiteral("form %1").arg(r));
        }
    QCOMPARE(text(sheet, top + std::max(pages, 1) * pageRows, 9), QString());
    for (int k = 0; k < columns; ++k) {
        QCOMPARE(text(sheet, top + k * height + height - 1, 2), QStringLiteral("c%1").arg(k + 1));
        QCOMPARE(sheet.Cell(top + k * height, 1).kind, TkxXlCell::Number);
        QCOMPARE(sheet.Cell(top + k * height, 1).number, double(k + 1));
        if (height > 1)
            QCOMPARE(text(sheet, top + k * height, 2), QString());
    }
    // Past the records the pages keep the template's texts.
    const int after = top + columns * height;
    const bool onPage = after < top + std::max(pages, 1) * pageRows;
    QCOMPARE(text(sheet, after, 2), onPage ? QStringLiteral("placeholder") : QString());
    QCOMPARE(sheet.ActiveCell(), QStringLiteral("A1"));
}

// Comments that look like formulas or numbers are stored as the strings they
// are (no apostrophe); length and scale split at the first comma; only the
// running numbers and key positions are numbers.
void TestDefinitionDocument::valuesStayText()
{
    TReportDefinition def;
    def.BodyTop = 2;
    def.BodyCount = 5;
    def.Header = {item("COMMENT", 1, 1), item("TABLENAME", 1, 2), item("OBJECTNAME", 1, 3)};
    def.Body1 = {item("COMMENT", 1, 1), item("LENGTH", 1, 2), item("SCALE", 1, 3), item("PK", 1, 4),
                 item("NOTNULL", 1, 5), item("DEFAULT", 1, 6)};
    TDefinitionDocument doc;
    doc.Header = {{Heading("COMMENT"), QStringLiteral("=1+1")}, {Heading("TABLENAME"), QStringLiteral("007")}};
    TDefinitionColumn a = column(QStringLiteral("a"));
    a.Comment = QStringLiteral("=SUM(A1)");
    a.Length = QStringLiteral("10,2");
    a.KeyPosition = 2;
    a.NotNull = true;
    a.Default = QStringLiteral("42");
    TDefinitionColumn b = column(QStringLiteral("b"));
    b.Comment = QStringLiteral(" =x");
    b.Length = QStringLiteral("5");
    doc.Columns = {a, b};

    TkxWorkbook book;
    TkxWorksheet &sheet = *book.ActiveSheet();
    sheet.SetString(1, 3, QStringLiteral("kept"));
    WriteExcelSheet(def, doc, sheet);
    QTemporaryDir dir;
    const QString file = book.SaveAs(dir.filePath(QStringLiteral("v.xlsx")));
    const std::unique_ptr<TkxWorkbook> read = TkxWorkbook::Open(file);
    const TkxWorksheet &s = *read->ActiveSheet();

    for (const auto &[row, col, expected] : {std::tuple{1, 1, "=1+1"}, {1, 2, "007"}, {2, 1, "=SUM(A1)"},
                                             {3, 1, " =x"}, {2, 2, "10"}, {2, 3, "2"}, {3, 2, "5"},
                                             {2, 5, "Y"}, {2, 6, "42"}}) {
        const TkxXlCell c = s.Cell(row, col);
        QCOMPARE(c.kind, TkxXlCell::String);
        QCOMPARE(c.text, QString::fromUtf8(expected));
        QVERIFY(c.formula.isEmpty());
    }
    QCOMPARE(s.Cell(2, 4).kind, TkxXlCell::Number);
    QCOMPARE(s.Cell(2, 4).number, 2.0);
    for (const auto &[row, col] : {std::pair{3, 3}, {3, 4}, {3, 5}})
        QCOMPARE(s.Cell(row, col).kind, TkxXlCell::Empty);
    // A heading the document does not hold leaves its cell as it was.
    QCOMPARE(text(s, 1, 3), QStringLiteral("kept"));
}

void TestDefinitionDocument::templateChoice_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("xlsFile");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("expected"); // relative to the template folder

    QTest::newRow("no template") << QStringList{} << QString() << "t1.xlsx" << QString();
    QTest::newRow("missing template") << QStringList{} << "report.xlsx" << "t1.xlsx" << QString();
    QTest::newRow("bare name in the definitions' folder")
        << QStringList{"report.xlsx"} << "report.xlsx" << "t1.xlsx" << "report.xlsx";
    QTest::newRow(".xls output takes the .xlsx sibling")
        << QStringList{"report.xlsx", "report.xlsm"} << "report.xlsm" << "t1.xls" << "report.xlsx";
    QTest::newRow("no sibling: the template itself")
        << QStringList{"report.xlsm"} << "report.xlsm" << "t1.xls" << "report.xlsm";
    QTest::newRow("a name with a folder is used unchanged")
        << QStringList{"sub/form.xlsx"} << "@/sub/form.xlsx" << "t1.xlsx" << "sub/form.xlsx";
}

void TestDefinitionDocument::templateChoice()
{
    QFETCH(QStringList, present);
    QFETCH(QString, xlsFile);
    QFETCH(QString, output);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    for (const QString &name : present) {
        QDir().mkpath(QFileInfo(folder.filePath(name)).absolutePath());
        TkxWorkbook().SaveAs(folder.filePath(name));
        QVERIFY(QFileInfo::exists(folder.filePath(name)));
    }
    xlsFile.replace(QStringLiteral("@"), folder.path());
    QCOMPARE(DefinitionTemplate(xlsFile, QStringLiteral("/elsewhere/") + output, folder.path()),
             expected.isEmpty() ? QString() : folder.filePath(expected));
}

// A report from a template writes the target and leaves the template alone;
// a failed save leaves an existing target as it was.
void TestDefinitionDocument::templateIsNeverChanged()
{
    QTemporaryDir dir;
    TkxWorkbook form;
    form.ActiveSheet()->SetString(1, 1, QStringLiteral("スキーマ:"));
    const QString formFile = form.SaveAs(dir.filePath(QStringLiteral("form.xlsx")));
    QFile f(formFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    TReportDefinition def;
    def.XlsFile = QStringLiteral("form.xlsx");
    def.BodyTop = 3;
    def.BodyCount = 2;
    def.Header = {item("SCHEMA", 1, 2)};
    TDefinitionDocument doc;
    doc.Header.insert(Heading("SCHEMA"), QStringLiteral("s"));
    const QString written = WriteExcelFile(def, doc, dir.filePath(QStringLiteral("out/t1.xls")), dir.path());
    QCOMPARE(written, dir.filePath(QStringLiteral("out/t1.xlsx")));
    const std::unique_ptr<TkxWorkbook> read = TkxWorkbook::Open(written);
    QCOMPARE(text(*read->ActiveSheet(), 1, 1), QStringLiteral("スキーマ:"));
    QCOMPARE(text(*read->ActiveSheet(), 1, 2), QStringLiteral("s"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestDefinitionDocument::unusableDefinitions_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("raised"); // empty: a message and a silent abort

    QTest::newRow("version 3") << QByteArray("<?xml version=\"1.0\"?><KXDOC KXDOC-VERSION=\"3\"><XLSDEF TYPE=\"TABLE\"/></KXDOC>")
                               << KxDocVersionMessage();
    QTest::newRow("other root") << QByteArray("<?xml version=\"1.0\"?><DOC KXDOC-VERSION=\"2\"><XLSDEF/></DOC>")
                                << KxDocVersionMessage();
    QTest::newRow("not XML") << QByteArray("<KXDOC KXDOC-VERSION=\"2\"><XLSDEF") << QString();
}

void TestDefinitionDocument::unusableDefinitions()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, raised);
    QDir().mkpath(defFolder());
    QFile file(defFolder() + QStringLiteral("bad.def"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    const auto remove = qScopeGuard([&] { file.remove(); });
    try {
        ReadReportForDocument(QStringLiteral("bad"));
        QFAIL("the definition was taken");
    } catch (const EAbort &) {
        QVERIFY(raised.isEmpty());
        QCOMPARE(m_presenter.messages.size(), 1);
        QCOMPARE(m_presenter.messages.at(0).text, KxDocFormatMessage());
    } catch (const Exception &e) {
        QCOMPARE(e.message(), raised);
        QVERIFY(m_presenter.messages.isEmpty());
    }
}

QTEST_MAIN(TestDefinitionDocument)
#include "tst_definitiondocument.moc"
