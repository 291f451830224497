// Definition documents: the writer's pages, record places, blank records
// between constraint groups and cell kinds, read back with the workbook
// reader; the template choice; definitions that cannot be used; the
// cross-reference text. On the cluster: the table, view and materialized-view
// builders reached through the report registry with hostile names, and the
// table window's report items and command.
#include "browser/excelreports.h"
#include "browser/frmobject.h"
#include "browser/kxmainwindow.h"
#include "browser/objectlistcommands.h"
#include "controls/kxstredit.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/reservewords.h"
#include "core/startup.h"
#include "core/usercommands.h"
#include "platform/excel/kxworkbook.h"
#include "support/xlsxfile.h"
#include "platform/excel/kxworksheet.h"
#include "platform/excel/xlsxrules.h"
#include "platform/rtl/kxexception.h"
#include "relations/definitiondocument.h"
#include "relations/definitionreport.h"
#include "relations/frmtable.h"
#include "relations/frmview.h"
#include "relations/relationswindows.h"
#include "relations/storeddocument.h"
#include "relations/tablewindowparts.h"
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/qualifiedname.h"
#include "support/savedoptions.h"
#include "support/windowfixture.h"

#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

using defdoc::Heading;

// A header item's row counts from the top of the sheet, a body item's from the first row of its
// record. With BodyTop 2 a body item in row 1 therefore lands in sheet row 2 for the first record.
TReportItem item(const char *token, int row, int col)
{
    return {Heading(token), row, col};
}

// Leaves all fields but the name at their defaults, so a test sets just those it goes on to check.
TDefinitionColumn column(const QString &name)
{
    TDefinitionColumn c;
    c.Name = name;
    return c;
}

// Gives the text without the cell's kind, and a number has a text too. Where the difference
// between 7 and "7" matters the kind has to be compared as well.
QString text(const kxtest::XlsxSheet &sheet, int row, int col)
{
    return sheet.Cell(row, col).text;
}

// The kinds and texts of a column of cells, "" for an empty cell, "#n" for a
// number.
QStringList cells(const kxtest::XlsxSheet &sheet, int col, int from, int to)
{
    QStringList out;
    for (int r = from; r <= to; ++r) {
        const kxtest::XlCell c = sheet.Cell(r, col);
        // The mark keeps a stored number apart from a string of the same digits: the number 1
        // gives "#1", the string "1" gives "1". Expected lists rely on this to check kind and
        // value in one comparison.
        out << (c.kind == kxtest::XlCell::Number ? QStringLiteral("#") + c.text : c.text);
    }
    return out;
}

// Unlike cells(), this puts no mark on numbers, so a caller that cares about the kind checks the
// cell itself afterwards.
QStringList rowCells(const kxtest::XlsxSheet &sheet, int row, int from, int to)
{
    QStringList out;
    for (int c = from; c <= to; ++c)
        out << sheet.Cell(row, c).text;
    return out;
}

// Blank, double quotes and Japanese in one name: it has to be quoted in SQL, with its inner quotes
// doubled, and it also ends up in cells and sheet names.
const QString schemaName = QStringLiteral("tst_dd \"S\" 日本");
const QString tableName = QStringLiteral("Mixed \"T\"");

QString qualified(const QString &name)
{
    return kxtest::qualifiedName(schemaName, name);
}

// The objects whose documents are kept in a golden record.
const QString goldSchema = QStringLiteral("tst_dd gold");

QString goldName(const QString &name)
{
    return kxtest::qualifiedName(goldSchema, name);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, so the tests that need no
// database come first. A slot ending in _data supplies the rows for the slot of the same name
// without that ending.
class TestDefinitionDocument : public QObject
{
    Q_OBJECT

    kxtest::TempSettings m_settings;
    QTemporaryDir m_data;
    TkxScriptedPresenter m_presenter;
    // Declared after m_presenter because it is given that member's address. Members are destroyed
    // in reverse order, so the scope ends while the presenter still exists.
    TkxPresenterScope m_scope{&m_presenter};

    QString defFolder() const { return ReportDefinitionFolder(); }

private slots:
    void initTestCase();
    // Qt runs this before each test function and again before each of its data rows.
    void init();

    void pagesAndPlaces_data();
    void pagesAndPlaces();
    void valuesStayText();
    void templateChoice_data();
    void templateChoice();
    void templateIsNeverChanged();
    void unusableDefinitions_data();
    void unusableDefinitions();
    void crossTreeText();

    void tableThroughRegistry();
    void hostileFileNames_data();
    void hostileFileNames();
    void sheetBuilders();
    void tableWindowReportItems();
    void documentsAsRecorded_data();
    void documentsAsRecorded();
    void storedDocumentWithoutALocalWait_data();
    void storedDocumentWithoutALocalWait();

    void cleanupTestCase();

private:
    // Stays null when initTestCase returns early for want of a database. The tests on the cluster
    // check it first and stop there.
    TfrmObject *m_conn = nullptr;
    std::unique_ptr<BrowserTestWindow> m_main;
};

void TestDefinitionDocument::initTestCase()
{
    // QTemporaryDir::path() ends without a slash, so it is added here to make this a folder prefix
    // that names can be appended to.
    AppDataDir = m_data.path() + QLatin1Char('/');
    // Headings and window types are set up ahead of the early return, because the tests that run
    // without a database build their definitions from headings too.
    FillReportHeadings();
    RegisterRelationsWindows();
    if (!kxtest::haveDatabase())
        return;
    const QString t = qualified(tableName);
    // Clears what a run that broke off before its cleanup may have left; without this the CREATE
    // SCHEMA below would fail on the existing name.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(QuoteName(schemaName)));
    // One table with a case for each check made later: a key, a CHECK, an index, a trigger that
    // must not show up in the document, comments beginning with "=", and a view whose column is
    // renamed. The objects are created as superuser, hence the grants to the user the tests log on
    // with. The many-argument arg() fills all places in one pass, so an inserted name is not
    // searched for further places.
    kxtest::execAsSuper(
        QStringLiteral(
            "CREATE SCHEMA %1; GRANT ALL ON SCHEMA %1 TO %2;"
            "CREATE TABLE %3 (id int, \"Name\" varchar(20) NOT NULL DEFAULT 'x', amount numeric(10,2),"
            " CONSTRAINT \"pk T\" PRIMARY KEY (id), CONSTRAINT \"ck T\" CHECK (amount > 0));"
            "COMMENT ON TABLE %3 IS '=1+1'; COMMENT ON COLUMN %3.\"Name\" IS '=SUM(A1)';"
            "CREATE INDEX \"ix T\" ON %3 (amount);"
            "CREATE FUNCTION %1.trg() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
            "CREATE TRIGGER \"tr T\" BEFORE INSERT ON %3 FOR EACH ROW EXECUTE FUNCTION %1.trg();"
            "CREATE VIEW %4 AS SELECT id, \"Name\" AS named FROM %3;"
            "COMMENT ON VIEW %4 IS 'a view'; COMMENT ON COLUMN %4.named IS '=named';"
            "CREATE MATERIALIZED VIEW %5 AS SELECT id FROM %3;"
            "GRANT ALL ON ALL TABLES IN SCHEMA %1 TO %2;")
            .arg(QuoteName(schemaName), QuoteName(kxtest::dbParams().user), t, qualified(QStringLiteral("v \"1\"")),
                 qualified(QStringLiteral("mv [1]"))));
    // The objects form a chain for the cross references: "parent" is used by "both", that by "Over
    // View", and that by "mv", which is three steps and matches the CrossLevel of 3 set by the
    // tests. The sixth argument stands inside a string literal for nextval, so single quotes in it
    // are doubled on top of the identifier quoting. The raised message level keeps the notices of
    // DROP ... IF EXISTS quiet.
    kxtest::execAsSuper(
        QStringLiteral(
            "SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1;"
            "GRANT USAGE ON SCHEMA %1 TO %2;"
            "CREATE SEQUENCE %3; CREATE FUNCTION %1.nextcode() RETURNS int LANGUAGE sql AS 'SELECT 1';"
            "CREATE TABLE %4 (id serial PRIMARY KEY, code int DEFAULT %1.nextcode(), \"Label\" text);"
            "COMMENT ON TABLE %4 IS 'parent rows';"
            "CREATE TABLE %5 (id int PRIMARY KEY, parent_id int REFERENCES %4 (id), n bigint DEFAULT nextval('%6'));"
            "CREATE INDEX child_parent ON %5 (parent_id);"
            "CREATE FUNCTION %1.trg() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
            "CREATE TRIGGER t1 BEFORE INSERT ON %4 FOR EACH ROW EXECUTE FUNCTION %1.trg();"
            "CREATE VIEW %7 AS SELECT p.id, p.\"Label\", c.n FROM %4 p JOIN %5 c ON c.parent_id = p.id;"
            "CREATE RULE r1 AS ON DELETE TO %7 DO INSTEAD NOTHING;"
            "CREATE VIEW %8 AS SELECT id FROM %7; COMMENT ON VIEW %8 IS 'over';"
            "CREATE MATERIALIZED VIEW %9 AS SELECT id FROM %8;"
            "GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO %2;")
            .arg(QuoteName(goldSchema), QuoteName(kxtest::dbParams().user), goldName(QStringLiteral("Seq 1")),
                 goldName(QStringLiteral("parent")), goldName(QStringLiteral("Child \"1\"")),
                 QString(goldName(QStringLiteral("Seq 1"))).replace(QLatin1Char('\''), QStringLiteral("''")),
                 goldName(QStringLiteral("both")), goldName(QStringLiteral("Over View")), goldName(QStringLiteral("mv"))));
    // The same five names are the rows of hostileFileNames_data; a name added there needs its
    // table here. Their single column "c" is what that test looks for in the sheet.
    for (const char *name : {"select", "../x", "日本表", "a \"b\" c", "..."})
        kxtest::execAsSuper(QStringLiteral("CREATE TABLE %1 (c int);").arg(qualified(QString::fromUtf8(name))));
    // The main window is put up before the logon, and the connection window used by the cluster
    // tests comes from that logon.
    m_main = std::make_unique<BrowserTestWindow>();
    m_conn = kxtest::logon();
}

// Tests compare the number of messages and file questions with exact counts, so both lists start
// empty for each row.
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
    // "columns" is the number of records, "bodyCount" the records on a page and "height" the rows
    // of a record. "pages" is columns / bodyCount rounded up: 25 / 10 gives 3 and 7 / 3 gives 3.
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("bodyCount");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("pages");

    QTest::newRow("25 columns, 10 a page: three pages") << 25 << 10 << 1 << 3;
    QTest::newRow("10 columns fill one page exactly") << 10 << 10 << 1 << 1;
    QTest::newRow("records of two rows") << 7 << 3 << 2 << 3;
    // Zero pages are needed here, yet the template's own page remains. The test therefore reckons
    // with at least one page wherever it looks at the template's texts.
    QTest::newRow("no columns: the page stays as it was") << 0 << 10 << 1 << 0;
}

void TestDefinitionDocument::pagesAndPlaces()
{
    QFETCH(int, columns);
    QFETCH(int, bodyCount);
    QFETCH(int, height);
    QFETCH(int, pages);
    // A body that starts below row 1 brings out a writer that forgets the offset.
    const int top = 3;
    const int pageRows = bodyCount * height;

    TkxWorkbook book;
    TkxWorksheet &sheet = *book.ActiveSheet();
    // Builds one template page. Column 2 will be overwritten by a field, while column 9 belongs to
    // no field and carries the row's number within the page, so a repeated page can be told from a
    // shifted one.
    for (int r = top; r < top + pageRows; ++r) {
        sheet.SetRowTextFormat(r);
        sheet.SetString(r, 2, QStringLiteral("placeholder"));
        sheet.SetString(r, 9, QStringLiteral("form %1").arg(r - top));
    }
    TReportDefinition def;
    def.BodyTop = top;
    def.BodyCount = bodyCount;
    // The height of a record is given here just by the highest row among its items. With height 2
    // the name goes to the second row and the running number to the first, which leaves column 2
    // of the first row without a field.
    def.Body1 = {item("COLUMNNAME", height, 2), item("SEQ", 1, 1)};
    TDefinitionDocument doc;
    for (int k = 0; k < columns; ++k)
        doc.Columns.append(column(QStringLiteral("c%1").arg(k + 1)));

    WriteExcelSheet(def, doc, sheet);
    QTemporaryDir dir;
    // The path to open is the one SaveAs returns. The temporary directory has to outlive the
    // reading, since its destructor deletes the file.
    const auto read = kxtest::XlsxFile::Open(book.SaveAs(dir.filePath(QStringLiteral("p.xlsx"))));
    const kxtest::XlsxSheet &s = *read->ActiveSheet();

    // Looks at all pages, the repeated ones included. With 10 records a page, page 2 starts at row
    // 3 + 10 = 13, so its row r = 4 is sheet row 17 and must again read "form 4" in text format.
    for (int p = 1; p < std::max(pages, 1) + 1; ++p)
        for (int r = 0; r < pageRows; ++r) {
            const int row = top + (p - 1) * pageRows + r;
            QCOMPARE(s.NumberFormat(row, 9), QStringLiteral("@"));
            QCOMPARE(text(s, row, 9), QStringLiteral("form %1").arg(r));
        }
    // The first row below the last page must be empty, which shows that no page too many was
    // added. For 25 columns that is row 3 + 3 × 10 = 33, for exactly 10 columns row 13.
    QCOMPARE(text(s, top + std::max(pages, 1) * pageRows, 9), QString());
    // The running number goes on across pages. With records of two rows and three a page, record k
    // = 4 lies on page 2: its number 5 is in row 3 + 8 = 11 and its name "c5" in row 12.
    for (int k = 0; k < columns; ++k) {
        QCOMPARE(text(s, top + k * height + height - 1, 2), QStringLiteral("c%1").arg(k + 1));
        QCOMPARE(s.Cell(top + k * height, 1).kind, kxtest::XlCell::Number);
        QCOMPARE(s.Cell(top + k * height, 1).number, double(k + 1));
        // The template had "placeholder" in this cell too. It lies inside a written record and no
        // field fills it, so it must have been emptied.
        if (height > 1)
            QCOMPARE(text(s, top + k * height, 2), QString());
    }
    // Past the records the pages keep the template's texts.
    const int after = top + columns * height;
    // Tells whether the row after the last record still lies on a page. 25 columns end before row
    // 28 and the pages before row 33, so the placeholder is left there; 10 columns end before row
    // 13 just as the page does, so the cell is empty.
    const bool onPage = after < top + std::max(pages, 1) * pageRows;
    QCOMPARE(text(s, after, 2), onPage ? QStringLiteral("placeholder") : QString());
    // Filling the sheet must not leave the cursor in the cell written last; the workbook opens at
    // the top.
    QCOMPARE(s.ActiveCell(), QStringLiteral("A1"));
}

// Comments that look like formulas or numbers are stored as the strings they
// are (no apostrophe); length and scale split at the first comma; only the
// running numbers and key positions are numbers.
void TestDefinitionDocument::valuesStayText()
{
    TReportDefinition def;
    def.BodyTop = 2;
    def.BodyCount = 5;
    // The document below holds no value for OBJECTNAME, so this item tests what happens to a cell
    // whose heading is unknown to the document.
    def.Header = {item("COMMENT", 1, 1), item("TABLENAME", 1, 2), item("OBJECTNAME", 1, 3)};
    def.Body1 = {item("COMMENT", 1, 1), item("LENGTH", 1, 2), item("SCALE", 1, 3), item("PK", 1, 4),
                 item("NOTNULL", 1, 5), item("DEFAULT", 1, 6)};
    TDefinitionDocument doc;
    // "007" would lose its zeros and "=1+1" would turn into 2 if the writer let the values be
    // interpreted.
    doc.Header = {{Heading("COMMENT"), QStringLiteral("=1+1")}, {Heading("TABLENAME"), QStringLiteral("007")}};
    // Column a fills all the fields asked for: "10,2" has to split into length "10" and scale "2",
    // and the key position 2 differs from the column's own position 1, so the two cannot be
    // confused.
    TDefinitionColumn a = column(QStringLiteral("a"));
    a.Comment = QStringLiteral("=SUM(A1)");
    a.Length = QStringLiteral("10,2");
    a.KeyPosition = 2;
    a.NotNull = true;
    a.Default = QStringLiteral("42");
    // Column b is the sparse one: a length without a comma, no key position and no NOT NULL. Its
    // comment begins with a blank, which must survive.
    TDefinitionColumn b = column(QStringLiteral("b"));
    b.Comment = QStringLiteral(" =x");
    b.Length = QStringLiteral("5");
    doc.Columns = {a, b};

    TkxWorkbook book;
    TkxWorksheet &sheet = *book.ActiveSheet();
    // Written before the sheet is filled, so that a later "kept" shows the writer passed the cell
    // by.
    sheet.SetString(1, 3, QStringLiteral("kept"));
    WriteExcelSheet(def, doc, sheet);
    QTemporaryDir dir;
    const QString file = book.SaveAs(dir.filePath(QStringLiteral("v.xlsx")));
    const std::unique_ptr<kxtest::XlsxFile> read = kxtest::XlsxFile::Open(file);
    const kxtest::XlsxSheet &s = *read->ActiveSheet();

    // Row 1 holds the header values, row 2 column a and row 3 column b. Kind, text and the absence
    // of a formula are all checked, because a formula cell could show the same text. Length, scale
    // and default are strings even where they consist of digits.
    for (const auto &[row, col, expected] : {std::tuple{1, 1, "=1+1"}, {1, 2, "007"}, {2, 1, "=SUM(A1)"},
                                             {3, 1, " =x"}, {2, 2, "10"}, {2, 3, "2"}, {3, 2, "5"},
                                             {2, 5, "Y"}, {2, 6, "42"}}) {
        const kxtest::XlCell c = s.Cell(row, col);
        QCOMPARE(c.kind, kxtest::XlCell::String);
        QCOMPARE(c.text, QString::fromUtf8(expected));
        QVERIFY(c.formula.isEmpty());
    }
    // The key position is the one value of this record that is stored as a number.
    QCOMPARE(s.Cell(2, 4).kind, kxtest::XlCell::Number);
    QCOMPARE(s.Cell(2, 4).number, 2.0);
    // Scale, key position and NOT NULL of column b have no value. Their cells must be of kind
    // Empty, which a comparison of texts would not tell from an empty string.
    for (const auto &[row, col] : {std::pair{3, 3}, {3, 4}, {3, 5}})
        QCOMPARE(s.Cell(row, col).kind, kxtest::XlCell::Empty);
    // A heading the document does not hold leaves its cell as it was.
    QCOMPARE(text(s, 1, 3), QStringLiteral("kept"));
}

void TestDefinitionDocument::templateChoice_data()
{
    // "present" lists the files put into the template folder. Of "output" it is the extension that
    // differs between rows, and an "@" in "xlsFile" stands for the folder.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("xlsFile");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("expected"); // relative to the template folder

    QTest::newRow("no template") << QStringList{} << QString() << "t1.xlsx" << QString();
    QTest::newRow("missing template") << QStringList{} << "report.xlsx" << "t1.xlsx" << QString();
    QTest::newRow("bare name in the definitions' folder")
        << QStringList{"report.xlsx"} << "report.xlsx" << "t1.xlsx" << "report.xlsx";
    // Both files exist and the definition names the .xlsm, so the result shows that an .xls output
    // prefers the sibling over the named file.
    QTest::newRow(".xls output takes the .xlsx sibling")
        << QStringList{"report.xlsx", "report.xlsm"} << "report.xlsm" << "t1.xls" << "report.xlsx";
    // The same request as above without the .xlsx file, where the choice falls back to the named
    // template.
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
    // The rows may name files in subfolders, so the folder is made first. The choice depends on
    // which files exist, so each is checked to lie under exactly the name the row gives.
    for (const QString &name : present) {
        QDir().mkpath(QFileInfo(folder.filePath(name)).absolutePath());
        TkxWorkbook().SaveAs(folder.filePath(name));
        QVERIFY(QFileInfo::exists(folder.filePath(name)));
    }
    // The temporary folder is made anew for each row and is not known while the rows are being
    // defined, so its path is put in here.
    xlsFile.replace(QStringLiteral("@"), folder.path());
    // The output lies in a folder that holds no template. A hit can then come just from the
    // definitions' folder or from a path given in full.
    QCOMPARE(DefinitionTemplate(xlsFile, QStringLiteral("/elsewhere/") + output, folder.path()),
             expected.isEmpty() ? QString() : folder.filePath(expected));
}

// A report from a template writes the target and leaves the template alone;
// a failed save leaves an existing target as it was.
void TestDefinitionDocument::templateIsNeverChanged()
{
    // The template has its label in A1 and leaves B1 for the schema, so the written file can be
    // checked for both the template's text and the filled value.
    QTemporaryDir dir;
    TkxWorkbook form;
    form.ActiveSheet()->SetString(1, 1, QStringLiteral("スキーマ:"));
    const QString formFile = form.SaveAs(dir.filePath(QStringLiteral("form.xlsx")));
    QFile f(formFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The whole content is kept, so a template saved again with the same cells but other bytes
    // would be noticed too.
    const QByteArray before = f.readAll();
    f.close();

    TReportDefinition def;
    // A bare name, which is looked up in the folder passed as the last argument of WriteExcelFile.
    def.XlsFile = QStringLiteral("form.xlsx");
    def.BodyTop = 3;
    def.BodyCount = 2;
    def.Header = {item("SCHEMA", 1, 2)};
    TDefinitionDocument doc;
    doc.Header.insert(Heading("SCHEMA"), QStringLiteral("s"));
    // The folder "out" does not exist yet and has to be made by the writer. An .xls name is asked
    // for and an .xlsx file results, so callers must go on with the returned path and not with the
    // one they passed.
    const QString written = WriteExcelFile(def, doc, dir.filePath(QStringLiteral("out/t1.xls")), dir.path());
    QCOMPARE(written, dir.filePath(QStringLiteral("out/t1.xlsx")));
    const std::unique_ptr<kxtest::XlsxFile> read = kxtest::XlsxFile::Open(written);
    QCOMPARE(text(*read->ActiveSheet(), 1, 1), QStringLiteral("スキーマ:"));
    QCOMPARE(text(*read->ActiveSheet(), 1, 2), QStringLiteral("s"));
    // Opening the file again starts at its beginning, so the second readAll gives the full content
    // for the comparison.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestDefinitionDocument::unusableDefinitions_data()
{
    // A row with a text in "raised" expects an Exception carrying that text; a row with an empty
    // one expects EAbort after a message to the user.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("raised"); // empty: a message and a silent abort

    QTest::newRow("version 3") << QByteArray("<?xml version=\"1.0\"?><KXDOC KXDOC-VERSION=\"3\"><XLSDEF TYPE=\"TABLE\"/></KXDOC>")
                               << KxDocVersionMessage();
    QTest::newRow("other root") << QByteArray("<?xml version=\"1.0\"?><DOC KXDOC-VERSION=\"2\"><XLSDEF/></DOC>")
                                << KxDocVersionMessage();
    // Breaks off inside a tag. The root and version are the right ones, so the parse error is the
    // reason for the refusal and not the version check.
    QTest::newRow("not XML") << QByteArray("<KXDOC KXDOC-VERSION=\"2\"><XLSDEF") << QString();
}

void TestDefinitionDocument::unusableDefinitions()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, raised);
    // No definition need have been written so far, so the folder may not exist yet.
    QDir().mkpath(defFolder());
    QFile file(defFolder() + QStringLiteral("bad.def"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // The check macros return from the function when they fail; the guard removes the bad
    // definition on those paths as well.
    const auto remove = qScopeGuard([&] { file.remove(); });
    // Handlers are tried in order, so EAbort comes ahead of the general Exception. Either handler
    // also checks that the row expected this way of failing, and that a message was shown in the
    // first case and none in the second. QFAIL catches a read that succeeds.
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

// The text starts below the first root: the root's own name is left out, and so are the second
// root and its child D. A direct child stands at the margin, and B, one level deeper, gets two
// ideographic spaces. Lines are separated by line feeds with none after the last.
void TestDefinitionDocument::crossTreeText()
{
    TkxTreeView tree;
    TkxTreeNode *root = tree.AddChild(nullptr, QStringLiteral("root"));
    TkxTreeNode *a = tree.AddChild(root, QStringLiteral("A"));
    tree.AddChild(a, QStringLiteral("B"));
    tree.AddChild(root, QStringLiteral("C"));
    tree.AddChild(tree.AddChild(nullptr, QStringLiteral("second root")), QStringLiteral("D"));
    QCOMPARE(defreport::CrossTreeText(&tree), QStringLiteral("A\n\u3000\u3000B\nC"));
    // A tree without a root must give an empty text rather than fail on the missing first node.
    TkxTreeView empty;
    QCOMPARE(defreport::CrossTreeText(&empty), QString());
}


// ---- on the cluster ------------------------------------------------------------

namespace {


// A failed QVERIFY2 returns from this helper and not from the test that called it. The failure is
// recorded with the error text, and the test goes on.
void writeDefinition(const QString &name, const TReportDefinition &def)
{
    QString error;
    QVERIFY2(WriteReportDefinition(ReportDefinitionFolder(), name, def, &error), qPrintable(error));
}

// A table's document: header in row 1, column records from row 2, the
// constraint records' running number in A, name in C, definition in K.
TReportDefinition tableDefinition()
{
    // Twenty records a page are more than the eight that the test table yields with its blank
    // records, so its document stays on one page.
    TReportDefinition def;
    def.Kind = Heading("TABLE");
    def.BodyTop = 2;
    def.BodyCount = 20;
    def.Header = {item("SCHEMA", 1, 1), item("TABLENAME", 1, 2), item("COMMENT", 1, 3), item("COVERCROSS", 1, 4),
                  item("STORAGE", 1, 5)};
    def.Body1 = {item("COLUMNNAME", 1, 2), item("PK", 1, 4),      item("NOTNULL", 1, 5), item("DEFAULT", 1, 6),
                 item("COMMENT", 1, 7),    item("LENGTH", 1, 8),  item("SCALE", 1, 9),   item("DTYPE", 1, 10)};
    // Constraints and indexes are written with these places, columns with those of Body1. SEQ
    // appears just here, which is why the column records carry no running number in this layout.
    def.Body2 = {item("SEQ", 1, 1), item("CONSTNAME", 1, 3), item("CONSTVALUE", 1, 11)};
    return def;
}

// The DDL takes row 2, so the body starts at row 3. There is no Body2, and the running number
// belongs to the column records here.
TReportDefinition viewDefinition()
{
    TReportDefinition def;
    def.Kind = Heading("VIEW");
    def.BodyTop = 3;
    def.BodyCount = 5;
    def.Header = {item("SCHEMA", 1, 1), item("VIEWNAME", 1, 2), item("COMMENT", 1, 3), item("DDL", 2, 1)};
    def.Body1 = {item("SEQ", 1, 1), item("COLUMNNAME", 1, 2), item("COMMENT", 1, 3)};
    return def;
}

// Fixed to the schema with the hostile name; tests on the recorded objects put together their own
// requests.
TkxExcelReportRequest request(int type, const QString &report, const QString &name)
{
    return {type, report, schemaName, name};
}

} // namespace


void TestDefinitionDocument::tableThroughRegistry()
{
    QVERIFY(m_conn);
    writeDefinition(QStringLiteral("tbl"), tableDefinition());
    QTemporaryDir out;
    const QString written = BuildExcelFile(*m_conn, request(otTable, QStringLiteral("tbl"), tableName), out.path());
    // The quotes in the table's name are not kept as they are in a file name. The expected name
    // goes through the same ScriptPathElement, while the cells below must show the true name.
    QCOMPARE(written, out.filePath(ScriptPathElement(tableName) + QStringLiteral(".xlsx")));
    const std::unique_ptr<kxtest::XlsxFile> book = kxtest::XlsxFile::Open(written);
    const kxtest::XlsxSheet &s = *book->ActiveSheet();

    QCOMPARE(rowCells(s, 1, 1, 3), (QStringList{schemaName, tableName, QStringLiteral("=1+1")}));
    // rowCells drops the kind, so the comment "=1+1" is checked separately to be a string.
    QCOMPARE(s.Cell(1, 3).kind, kxtest::XlCell::String);
    // Three columns, a blank record, the two constraints, a blank record, the
    // index; the trigger is no part of it.
    QCOMPARE(cells(s, 2, 2, 9), (QStringList{"id", "Name", "amount", "", "", "", "", ""}));
    // Sheet rows 2 to 4 are the columns, 5 is blank, 6 and 7 are the constraints, 8 is blank and 9
    // is the index. A trigger record would show up as a further name here.
    QCOMPARE(cells(s, 3, 2, 9), (QStringList{"", "", "", "", "pk T", "ck T", "", "ix T"}));
    // Constraints and the index share one count and the blank record takes no number: 1 and 2 in
    // rows 6 and 7, nothing in row 8, 3 in row 9.
    QCOMPARE(cells(s, 1, 2, 9), (QStringList{"", "", "", "", "#1", "#2", "", "#3"}));
    QVERIFY(text(s, 9, 11).contains(QStringLiteral("amount")));
    QCOMPARE(cells(s, 4, 2, 4), (QStringList{"#1", "", ""}));
    // "id" is not declared NOT NULL in the CREATE TABLE; it gets its Y from the primary key.
    QCOMPARE(cells(s, 5, 2, 4), (QStringList{"Y", "Y", ""}));
    // The server gives the default back with a cast behind the literal, so just the beginning is
    // compared.
    QVERIFY(text(s, 3, 6).startsWith(QStringLiteral("'x'")));
    QCOMPARE(cells(s, 7, 2, 4), (QStringList{"", "=SUM(A1)", ""}));
    QCOMPARE(s.Cell(3, 7).kind, kxtest::XlCell::String);
    // From numeric(10,2) of "amount" in row 4. The missing "#" in the expected value shows that
    // length is a string, and the next line does so for the scale.
    QCOMPARE(cells(s, 8, 4, 4), QStringList{"10"});
    QCOMPARE(cells(s, 9, 4, 4), QStringList{"2"});
    // The view over the table refers to it.
    QVERIFY2(text(s, 1, 4).contains(QStringLiteral("v \"1\"")), qPrintable(text(s, 1, 4)));

    // A second report of the same table gets a name of its own.
    const QString second = BuildExcelFile(*m_conn, request(otTable, QStringLiteral("tbl"), tableName), out.path());
    // The first file must not be overwritten when the same folder is used again, so both have to
    // exist under different names.
    QVERIFY(second != written);
    QVERIFY(QFileInfo::exists(second) && QFileInfo::exists(written));
}

void TestDefinitionDocument::hostileFileNames_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("file"); // empty: refused, nothing written

    QTest::newRow("reserved word") << "select" << "select.xlsx";
    // The folder part is dropped, so the file lands in the chosen folder and not beside it.
    QTest::newRow("a path upwards stays inside") << "../x" << "x.xlsx";
    QTest::newRow("Japanese") << "日本表" << "日本表.xlsx";
    // The expected name is reckoned with ScriptPathElement itself, so this row checks that the
    // builder uses that rule and not what the rule makes of quotes.
    QTest::newRow("blanks and quotes") << "a \"b\" c" << (ScriptPathElement("a \"b\" c") + ".xlsx");
    QTest::newRow("dots alone give no file name") << "..." << QString();
}

void TestDefinitionDocument::hostileFileNames()
{
    QFETCH(QString, table);
    QFETCH(QString, file);
    QVERIFY(m_conn);
    // The smallest useful layout: the table's name in row 1 and its one column in row 2. That is
    // enough to show that the right table was read.
    TReportDefinition def;
    def.Kind = Heading("TABLE");
    def.BodyTop = 2;
    def.BodyCount = 1;
    def.Header = {item("TABLENAME", 1, 1)};
    def.Body1 = {item("COLUMNNAME", 1, 1)};
    writeDefinition(QStringLiteral("names"), def);
    QTemporaryDir out;
    const TkxExcelReportRequest r = request(otTable, QStringLiteral("names"), table);
    // After the refusal the folder is listed as well, because an exception alone would not show
    // that no file was left behind.
    if (file.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(Exception, BuildExcelFile(*m_conn, r, out.path()));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());
        return;
    }
    const QString written = BuildExcelFile(*m_conn, r, out.path());
    QCOMPARE(written, out.filePath(file));
    const std::unique_ptr<kxtest::XlsxFile> book = kxtest::XlsxFile::Open(written);
    // The file name may be altered, but the cell holds the table's name in full.
    QCOMPARE(cells(*book->ActiveSheet(), 1, 1, 2), (QStringList{table, "c"}));
}

// The sheet builders of the three kinds fill sheets of one workbook, named
// from the hostile schema and object names.
void TestDefinitionDocument::sheetBuilders()
{
    QVERIFY(m_conn);
    writeDefinition(QStringLiteral("tbl"), tableDefinition());
    writeDefinition(QStringLiteral("view"), viewDefinition());
    TkxWorkbook book;
    TkxWorksheet *form = book.ActiveSheet();
    // The position in this list is also the position of the sheet in the workbook, which the
    // checks below depend on.
    const struct
    {
        int type;
        const char *report;
        QString name;
    } objects[] = {{otTable, "tbl", tableName},
                   {otView, "view", QStringLiteral("v \"1\"")}};
    QStringList names;
    for (const auto &o : objects) {
        // The copies end up ahead of the form in the order they are made: after both rounds the
        // first two sheet names must equal "names".
        TkxWorksheet *sheet = book.CopySheet(form, form);
        // Excel limits a sheet name to 31 characters and forbids some of them. The names already
        // in the workbook are passed along so that the new one can be kept different from them.
        sheet->SetName(kxxlsx::SafeSheetName(schemaName + QLatin1Char('.') + o.name, book.SheetNames()));
        names << sheet->Name();
        BuildExcelSheet(*m_conn, request(o.type, QString::fromLatin1(o.report), o.name), *sheet);
    }
    QTemporaryDir out;
    const std::unique_ptr<kxtest::XlsxFile> read = kxtest::XlsxFile::Open(book.SaveAs(out.filePath(QStringLiteral("all.xlsx"))));
    QCOMPARE(read->SheetNames().mid(0, 2), names);
    QCOMPARE(cells(*read->Sheet(0), 2, 1, 4), (QStringList{tableName, "id", "Name", "amount"}));
    // Sheet 0 is the table and is checked above; the loop covers the views. Its bound has to grow
    // with the list of objects.
    for (int i = 1; i < 2; ++i) {
        const kxtest::XlsxSheet &s = *read->Sheet(i);
        QCOMPARE(cells(s, 1, 1, 1), QStringList{schemaName});
        QCOMPARE(text(s, 1, 2), objects[i].name);
        QVERIFY2(text(s, 2, 1).startsWith(QStringLiteral("CREATE")), qPrintable(text(s, 2, 1)));
        // The statement keeps its line breaks within the single cell A2.
        QVERIFY(text(s, 2, 1).contains(QLatin1Char('\n')));
        // In the view layout SEQ belongs to Body1, so the first column record in row 3 has the
        // number 1.
        QCOMPARE(cells(s, 1, 3, 3), QStringList{"#1"});
        QCOMPARE(text(s, 3, 2), QStringLiteral("id"));
    }
    QCOMPARE(text(*read->Sheet(1), 1, 3), QStringLiteral("a view"));
    // The body starts at row 3, so row 4 is the second column, "named".
    QCOMPARE(text(*read->Sheet(1), 4, 3), QStringLiteral("=named"));
    // A kind without a document, a materialized view (its document is a
    // workbook of its own) and an object that cannot be read raise.
    QVERIFY_THROWS_EXCEPTION(Exception, BuildExcelSheet(*m_conn, request(otSequence, "tbl", "x"), *form));
    QVERIFY_THROWS_EXCEPTION(Exception, BuildExcelSheet(*m_conn, request(otMaterializedView, "view", "mv [1]"), *form));
    QVERIFY_THROWS_EXCEPTION(Exception, BuildExcelSheet(*m_conn, request(otTable, "tbl", "missing"), *form));
}

// The open window offers the definitions of kind TABLE, newest name first;
// its report writes what it shows, edits not yet compiled included; Cancel
// writes nothing and leaves the report folder as it was.
void TestDefinitionDocument::tableWindowReportItems()
{
    QVERIFY(m_conn);
    // Earlier tests have left definitions here. The menus are compared with exact lists, so the
    // folder has to start empty.
    QDir(ReportDefinitionFolder()).removeRecursively();
    writeDefinition(QStringLiteral("tbl"), tableDefinition());
    writeDefinition(QStringLiteral("b rep"), tableDefinition());
    writeDefinition(QStringLiteral("view"), viewDefinition());
    // A table definition of a version that cannot be read. It is written after the others because
    // QFile does not create the folder it needs.
    QFile v3(ReportDefinitionFolder() + QStringLiteral("z3.def"));
    QVERIFY(v3.open(QIODevice::WriteOnly));
    v3.write("<?xml version=\"1.0\"?><KXDOC KXDOC-VERSION=\"3\"><XLSDEF TYPE=\"TABLE\"/></KXDOC>");
    v3.close();
    const auto removeV3 = qScopeGuard([&] { v3.remove(); });

    // The menus hold other actions as well; the property picks out those that stand for a report,
    // and their texts are the definitions' names.
    const auto reportItems = [](QMenu *menu) {
        QStringList items;
        for (QAction *a : menu->actions())
            if (a->property("kxReportItem").toBool())
                items << a->text();
        return items;
    };
    auto *w = kxtest::openTable(m_conn, schemaName, tableName);
    QVERIFY(w);
    // Closes the window on the early returns of the check macros too, so a failure here does not
    // leave it open for the tests that follow.
    const auto close = qScopeGuard([&] { w->FrameWidget()->close(); });
    // "view" is missing because it is of another kind, and "z3" because of its version.
    QCOMPARE(reportItems(WindowMenu(w)), (QStringList{"tbl", "b rep"}));
    QCOMPARE(reportItems(kxtest::child<QAction>(w, "actOutput")->menu()), (QStringList{"tbl", "b rep"}));
    {
        // A new table's object menu offers the reports disabled, its output
        // drop-down enabled.
        auto *fresh = qobject_cast<TfrmTable *>(m_conn->OpenObject(otTable, schemaName, QString(), omDefine));
        QVERIFY(fresh);
        const auto closeFresh = qScopeGuard([&] { fresh->FrameWidget()->close(); });
        for (QAction *a : WindowMenu(fresh)->actions())
            if (a->property("kxReportItem").toBool())
                QVERIFY(!a->isEnabled());
        for (QAction *a : kxtest::child<QAction>(fresh, "actOutput")->menu()->actions())
            if (a->property("kxReportItem").toBool())
                QVERIFY(a->isEnabled());
        // The loop above would also pass on a menu without reports. This comparison shows that the
        // drop-down does hold both.
        QCOMPARE(reportItems(kxtest::child<QAction>(fresh, "actOutput")->menu()), (QStringList{"tbl", "b rep"}));
    }
    {
        auto *view = qobject_cast<TfrmView *>(m_conn->OpenObject(otView, schemaName, QStringLiteral("v \"1\""), omDefine));
        QVERIFY(view);
        // The definition is loaded after the window opens, so the test waits for it, for at most a
        // minute, before it looks at the menu.
        QVERIFY(kxtest::waitDefined(view, 60000));
        const auto closeView = qScopeGuard([&] { view->FrameWidget()->close(); });
        // The counterpart to the table's menus: with three readable definitions in the folder, a
        // view is offered the one of its own kind.
        QCOMPARE(reportItems(view->ObjectMenu()), QStringList{"view"});
    }

    QTemporaryDir out;
    // The file question should start in this folder. It does not exist, and the value is compared
    // again after the cancelled question.
    AppOption.ExcelDir = out.path() + QStringLiteral("/start/");
    // An empty answer stands for Cancel. It is given before the click, as the question comes up
    // during it.
    m_presenter.answerFile(QString());
    w->ReportClick(QStringLiteral("tbl"));
    QCOMPARE(m_presenter.files.size(), 1);
    // The suggested file is the start folder followed by the name the builder would choose for
    // this table.
    QCOMPARE(m_presenter.files.at(0).fileName,
             out.path() + QStringLiteral("/start/") + ScriptPathElement(tableName) + QStringLiteral(".xlsx"));
    QVERIFY(m_presenter.messages.isEmpty());
    QCOMPARE(AppOption.ExcelDir, out.path() + QStringLiteral("/start/"));

    // The stored comment is "=1+1", so this text in the sheet can come just from the edit field.
    kxtest::child<TkxStrEdit>(w, "txtComment")->setText(QStringLiteral("not yet compiled"));
    const QString target = out.filePath(QStringLiteral("chosen/t1.xls"));
    m_presenter.answerFile(target);
    w->ReportClick(QStringLiteral("tbl"));
    // Written once the cross-reference page has been read anew.
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter.messages.size(), 1, 60000);
    QCOMPARE(m_presenter.messages.at(0).text, QStringLiteral("ファイルが出力されました。"));
    // A completed report moves the remembered folder to the chosen one, with a slash at its end.
    // The file opened below has the extension .xlsx although .xls was answered.
    QCOMPARE(AppOption.ExcelDir, out.filePath(QStringLiteral("chosen")) + QLatin1Char('/'));
    const std::unique_ptr<kxtest::XlsxFile> book = kxtest::XlsxFile::Open(out.filePath(QStringLiteral("chosen/t1.xlsx")));
    QCOMPARE(text(*book->ActiveSheet(), 1, 3), QStringLiteral("not yet compiled"));
}

namespace {

// Every header and body field of a kind, the cross references among them.
TReportDefinition fullDefinition(bool table)
{
    // Rows 1 and 2 belong to the header and the body starts at row 3, for tables and views alike,
    // so the recorded lines of both kinds can be read the same way.
    TReportDefinition def;
    def.Kind = Heading(table ? "TABLE" : "VIEW");
    def.BodyTop = 3;
    def.BodyCount = 10;
    def.Header = {item("SCHEMA", 1, 1), item(table ? "TABLENAME" : "VIEWNAME", 1, 2), item("COMMENT", 1, 3),
                  item("CROSS", 1, 4), item("COVERCROSS", 1, 5)};
    // Storage fields apply to tables and the DDL to views; both use row 2, which is free in the
    // other kind.
    if (table)
        def.Header << item("STORAGETYPE", 2, 1) << item("STORAGE", 2, 2);
    else
        def.Header << item("DDL", 2, 1);
    def.Body1 = {item("SEQ", 1, 1), item("COLUMNNAME", 1, 2), item("DTYPE", 1, 3), item("LENGTH", 1, 4),
                 item("SCALE", 1, 5), item("COMMENT", 1, 6)};
    if (table) {
        def.Body1 << item("NOTNULL", 1, 7) << item("DEFAULT", 1, 8) << item("PK", 1, 9);
        // Constraint records share the first three sheet columns with the column records, whose
        // name and type stand in places 2 and 3.
        def.Body2 = {item("SEQ", 1, 1), item("CONSTNAME", 1, 2), item("CONSTVALUE", 1, 3)};
    }
    return def;
}

// The filled cells of a workbook's active sheet, one a line ("row,column
// text"; a number marked "#"), a text's further lines each on a line of its
// own after "|".
QStringList sheetLines(const QString &file)
{
    const std::unique_ptr<kxtest::XlsxFile> book = kxtest::XlsxFile::Open(file);
    const kxtest::XlsxSheet &s = *book->ActiveSheet();
    QStringList out;
    for (int r = 1; r <= s.LastRow(); ++r)
        for (int c = 1; c <= s.LastColumn(); ++c) {
            const kxtest::XlCell cell = s.Cell(r, c);
            // Empty cells can be left out because each line begins with its row and column, so a
            // value that moves still changes the record.
            if (cell.text.isEmpty())
                continue;
            // A carriage return would be invisible in the text file, so it is written out as \r.
            // The replacement works on a copy because the cell is const.
            const QStringList parts = QString(cell.text).replace(QLatin1Char('\r'), QStringLiteral("\\r")).split(QLatin1Char('\n'));
            // Row and column are put in first and the cell's text last, together with the mark. A
            // percent sign and digit inside a text are therefore not taken for a place to fill. A
            // cell A2 holding "a" and "b" on two lines gives "2,1 a" and then "    | b".
            out << QStringLiteral("%1,%2 %3%4").arg(r).arg(c).arg(cell.kind == kxtest::XlCell::Number ? QStringLiteral("#") : QString(), parts.first());
            for (qsizetype i = 1; i < parts.size(); ++i)
                out << QStringLiteral("    | ") + parts.at(i);
        }
    return out;
}

} // namespace

void TestDefinitionDocument::documentsAsRecorded_data()
{
    // The object type is an int because that is how the requests and OpenObject receive it here.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");

    QTest::newRow("table referred to by a key, views and a rule") << int(otTable) << QStringLiteral("parent");
    QTest::newRow("table with a key, a sequence and an index") << int(otTable) << QStringLiteral("Child \"1\"");
    QTest::newRow("view over two tables with a rule") << int(otView) << QStringLiteral("both");
    QTest::newRow("view over a view") << int(otView) << QStringLiteral("Over View");
    QTest::newRow("materialized view over a view") << int(otMaterializedView) << QStringLiteral("mv");
}

// The documents of stored objects (read with local waits or without) and of
// open windows hold what they held when this record was written, the cross
// references followed three levels deep included.
void TestDefinitionDocument::documentsAsRecorded()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QVERIFY(m_conn);
    const kxtest::SavedOptions saved;
    // Three levels reach from "parent" over "both" and "Over View" to "mv".
    AppOption.CrossLevel = 3;
    const bool table = kind == otTable;
    const QString report = table ? QStringLiteral("gold table") : QStringLiteral("gold view");
    writeDefinition(report, fullDefinition(table));
    // Type and name together identify an object in the record. The words "stored" and "window" are
    // put in front, so the two ways of making a document have entries of their own and may differ.
    const QString tag = QStringLiteral("%1 %2").arg(GetObjectTypeName(kind), name);
    QTemporaryDir out;

    const QString stored = BuildExcelFile(*m_conn, {kind, report, goldSchema, name}, out.path());
    const QStringList storedLines = sheetLines(stored);
    QCOMPARE(kxtest::goldenRecord(QStringLiteral("definitiondocuments.txt"), QStringLiteral("stored ") + tag, storedLines),
             storedLines);
    // Read without a local wait, as the connection window's report reads it.
    {
        QObject context;
        // Without a value as long as the callback has not run. A failed read sets an empty path,
        // so waiting and failing can be told apart.
        std::optional<QString> written;
        ReadExcelReport(*m_conn, {kind, report, goldSchema, name}, &context,
                        [&](TkxExcelReportWrite &write, std::exception_ptr error) {
                            // Written to a folder of its own, away from the file of the first
                            // build. The exception is turned into an empty path here and reported
                            // by the test afterwards.
                            written = error ? QString() : write.GetExcelFile(out.filePath(QStringLiteral("read")));
                        });
        // Waits as long as the condition holds, which is until the callback has set a value.
        QVERIFY(kxtest::WaitWhile([&] { return !written; }));
        QVERIFY(!written->isEmpty());
        // The read that does not wait is held against the lines of the first build, so it needs no
        // record of its own.
        QCOMPARE(sheetLines(*written), storedLines);
    }

    auto *w = qobject_cast<TkxForm *>(m_conn->OpenObject(kind, goldSchema, name, omDefine));
    QVERIFY(w);
    const auto close = qScopeGuard([&] { w->FrameWidget()->close(); });
    // Tables and views have DefineLoading in separate classes, so the window is cast to one or the
    // other. Materialized views are handled through the view base.
    const std::function<bool()> loading = [w] {
        if (auto *t = qobject_cast<TfrmTable *>(w))
            return t->DefineLoading();
        return qobject_cast<TkxViewFormBase *>(w)->DefineLoading();
    };
    // A report is made from what the window shows, so clicking before the definition has been
    // loaded would compare a half-filled document.
    QTRY_VERIFY_WITH_TIMEOUT(!loading(), 60000);
    const QString file = out.filePath(QStringLiteral("window.xlsx"));
    m_presenter.answerFile(file);
    if (auto *t = qobject_cast<TfrmTable *>(w))
        t->ReportClick(report);
    else
        qobject_cast<TkxViewFormBase *>(w)->ReportClick(report);
    // The list was empty at the start of this row and the two builds above show no message, so the
    // first message is the one that says the file has been written.
    QTRY_COMPARE_WITH_TIMEOUT(m_presenter.messages.size(), 1, 60000);
    QCOMPARE(m_presenter.messages.at(0).text, QStringLiteral("ファイルが出力されました。"));
    const QStringList windowLines = sheetLines(file);
    QCOMPARE(kxtest::goldenRecord(QStringLiteral("definitiondocuments.txt"), QStringLiteral("window ") + tag, windowLines),
             windowLines);
}

void TestDefinitionDocument::storedDocumentWithoutALocalWait_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("table") << int(otTable) << QStringLiteral("parent");
    QTest::newRow("view") << int(otView) << QStringLiteral("both");
}

// The document of a stored object, cross references included, is read
// through the asynchronous path: behind another window's statement the read
// returns at once and never waits locally, and once the session is free it
// gives what the waited build gives.
void TestDefinitionDocument::storedDocumentWithoutALocalWait()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QVERIFY(m_conn);
    const kxtest::SavedOptions saved;
    AppOption.CrossLevel = 3;
    // Contains both cross-reference fields, without which the document would have no reason to
    // follow the references.
    const TReportDefinition def = fullDefinition(kind == otTable);
    // The reference for the comparison. It is built before the session is held, because it waits
    // for its answers.
    const TDefinitionDocument waited = kind == otTable
                                           ? defreport::StoredTableDocument(*m_conn, goldSchema, name, def)
                                           : defreport::StoredViewDocument(*m_conn, kind, goldSchema, name, def);
    // Requires at least two lines of references. Two documents with an empty text would otherwise
    // compare as equal and prove nothing.
    QVERIFY(waited.Header.value(Heading("COVERCROSS")).contains(QLatin1Char('\n')));

    TkxConnection &db = *m_conn->Session().Connection();
    bool waitedLocally = false;
    // Set up after the waited build, whose own waiting would raise the flag. From here on a local
    // wait on the connection is noticed even if it is over before the final checks.
    const auto watch = kxtest::whenTrue([&db] { return db.Waiting(); }, [&] { waitedLocally = true; });
    // Keeps the session busy until its gate is opened, so the read that follows has to queue
    // behind it.
    kxtest::HeldSession held(db);
    QObject context;
    std::optional<TDefinitionDocument> read;
    std::exception_ptr failure;
    bool ended = false;
    defreport::ReadStoredDocument(*m_conn, kind, goldSchema, name, def, &context,
                                  [&](TDefinitionDocument &doc, std::exception_ptr error) {
                                      // The document arrives by reference, so a copy is kept for
                                      // the checks made after the callback has returned.
                                      read = doc;
                                      failure = error;
                                      ended = true;
                                  });
    // The call has come back without a result while the gate is still shut, so it neither finished
    // nor waited for the session.
    QVERIFY(!ended);
    QVERIFY(held.gate.closed());
    // Frees the session; the queued read can now run while WaitWhile lets events through.
    held.gate.open();
    QVERIFY(kxtest::WaitWhile([&] { return !ended; }));
    QVERIFY(!failure);
    // Checked after the callback, so the flag covers the whole read and not just its start.
    QVERIFY(!waitedLocally);
    QVERIFY(read);
    // The header holds the DDL or storage values and the cross references, so comparing it covers
    // the parts that need further queries. Of the columns the number is compared.
    QCOMPARE(read->Header, waited.Header);
    QCOMPARE(read->Columns.size(), waited.Columns.size());
    // The holding statement has to end as well before its object goes out of scope, so the next
    // row finds the session free.
    QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
}

// Runs after failed tests too. The browser goes first and the schemas after it, so no window of
// the tests is open on the objects while they are dropped.
void TestDefinitionDocument::cleanupTestCase()
{
    m_conn = nullptr;
    m_main.reset();
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; DROP SCHEMA IF EXISTS %2 CASCADE;")
                                .arg(QuoteName(schemaName), QuoteName(goldSchema)));
}

// Supplies main() with the application object that the windows and menus need. The include after
// it brings in the meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_MAIN(TestDefinitionDocument)
#include "tst_definitiondocument.moc"
