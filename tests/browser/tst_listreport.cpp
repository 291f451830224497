// The object list's Excel reports: the list report's groups, blocks, sheet
// names and template rules without a window; against the test cluster, with
// a 40-character schema of hostile characters, the list report of a
// selection, the per-object workbooks and sheets over tables and a function,
// cancel and Escape, and the definitions a run refuses.
#include "analysis/analysistestlist.h"
#include "browsertestwindow.h"
#include "connectionwindowparts.h"
#include "definitionwindowtest.h"

#include "browser/excelreports.h"
#include "browser/frmobject.h"
#include "browser/listreport.h"
#include "core/exceptiondisplay.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "core/reservewords.h"
#include "core/startup.h"
#include "core/usercommands.h"
#include "platform/excel/kxworkbook.h"
#include "support/xlsxfile.h"
#include "platform/excel/kxworksheet.h"
#include "platform/rtl/kxexception.h"
#include "support/kxtestsupport.h"
#include "support/registration.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// 40 characters: blanks, double quotes, Japanese and every character a sheet
// name cannot hold.
const QString Schema = QStringLiteral("tst_listreport 表\"q\" [a]/b:c*d?e\\f_padded");
// Mixed case, blanks, double quotes and Japanese: SQL has to quote this name, but unlike Schema it
// holds no character that a sheet name forbids.
const QString Hostile = QStringLiteral("Mixed \"Q\" 表 x");

QString heading(const char *token)
{
    // Looks the heading text up by its token, so the layouts below do not depend on the wording of
    // the headings. initTestCase fills the headings before the first call.
    return ReportHeadingOfToken(QLatin1String(token));
}

TReportDefinition listDefinition(const QString &xlsFile = QString())
{
    TReportDefinition def;
    def.XlsFile = xlsFile;
    // The first object's row. With one row per object and ten objects per block, the first block
    // covers rows 4 to 13, the rows writeListTemplate marks, so change both together.
    def.BodyTop = 4;
    def.BodyCount = 10;
    def.Kind = ReportKinds().value(0);
    // Each entry is a heading, a row and a column. Header rows count from the top of the sheet, so
    // the schema lands in row 2, column 2.
    def.Header = {{heading("OBJECTTYPE"), 1, 2}, {heading("SCHEMA"), 2, 2}};
    // Rows here count from the object's own first row, not from the sheet's: row 1 is sheet row 4
    // for the first object and row 5 for the second.
    def.Body1 = {{heading("SEQ"), 1, 1},   {heading("OBJECTNAME"), 1, 2}, {heading("SCHEMA"), 1, 3},
                 {heading("MAKER"), 1, 4}, {heading("COMMENT"), 1, 5}};
    return def;
}

// A template whose body block (rows 4 to 13) is marked in column 6, so that
// its copies can be seen.
void writeListTemplate(const QString &file)
{
    TkxWorkbook book;
    TkxWorksheet *sheet = book.ActiveSheet();
    sheet->SetName(QStringLiteral("form"));
    sheet->SetString(1, 1, QStringLiteral("種別"));
    // Column 6 lies outside the columns listDefinition fills, so a mark found there can only come
    // from the template or from a copy of its block.
    for (int row = 4; row <= 13; ++row)
        sheet->SetString(row, 6, QStringLiteral("枠"));
    book.SaveAs(file);
}

QList<TListReportRecord> records(const QString &kind, const QString &schema, int count)
{
    QList<TListReportRecord> result;
    // The number is padded to two digits so that sorting the names as text keeps them in number
    // order: n02 comes before n10, where n2 would not.
    for (int i = 1; i <= count; ++i)
        result.append({kind, schema, QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("o"),
                       QString()});
    return result;
}

// The rows from `top` on whose column holds the text, up to the first that
// does not.
int runOf(const kxtest::XlsxSheet *sheet, int top, int column, const QString &text)
{
    // Gives 0 when the first cell already differs. The text must not be empty, because blank cells
    // would then match and the loop has no other end.
    int row = top;
    while (sheet->Cell(row, column).text == text)
        ++row;
    return row - top;
}

// The workbook as it is saved to the file.
std::unique_ptr<kxtest::XlsxFile> saved(TkxWorkbook &book, const QString &file)
{
    // Reads back the path SaveAs returns with the test support's own reader, so the checks see
    // what reached the file and not the state of the workbook in memory.
    return kxtest::XlsxFile::Open(book.SaveAs(file));
}

QByteArray fileBytes(const QString &path)
{
    // A file that cannot be opened gives an empty array, the same result as an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using kxtest::messageTexts;

QStringList entries(const QString &folder)
{
    // Lists files only, sorted by name, so a result can be compared with a fixed list and
    // subfolders do not count.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Selects the named objects of the list; false when one is missing.
bool selectOnly(TfrmObject *form, const QStringList &names)
{
    TObjectListView *list = kxtest::objectList(form);
    // Starts from an empty selection, so nothing chosen earlier stays. When a name is missing, the
    // names before it are already selected; callers stop the test on false.
    list->clearSelection();
    for (const QString &name : names) {
        int found = -1;
        // The comparison is exact, including case, and looks at the name alone, not at the
        // object's type. If two rows had the same name, the last one would be selected.
        for (int row = 0; row < list->ItemCount(); ++row)
            if (list->Caption(row) == name)
                found = row;
        if (found < 0)
            return false;
        list->setItemSelected(found, true);
    }
    return true;
}

using kxtest::selectedNames;

// What the connection window's report menu does with a click.
bool runReport(TfrmObject *form, const QString &name, int kind)
{
    // Kind 0 writes the list report, 1 a workbook per object into a chosen folder, and 2 a sheet
    // per object into one chosen file.
    return RunShowingErrors([&] { form->ReportClick(name, kind); });
}

} // namespace

// init and cleanup run around every data row as well as every test function, so each row gets its
// own windows, folders and options. The tests that use the connection window start with
// KX_REQUIRE_DB; the others need no cluster.
class TestListReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void groupsInReverseSortOrder();
    void blocksRepeatPerGroup();
    void tallBodies();
    void sheetNames_data();
    void sheetNames();
    void templateFile_data();
    void templateFile();

    void listReportOfSelection();
    void objectReports_data();
    void objectReports();
    void cancelAndEscape();
    void refusedDefinitions_data();
    void refusedDefinitions();

private:
    // Built in init and released in cleanup. It holds the main window and the scripted presenter
    // that answers the dialogs and records the messages.
    std::unique_ptr<kxtest::WindowFixture<>> m_fx;
    // Owned by this class: created in init, deleted and set back to null in cleanup. The directory
    // on disk goes with it.
    QTemporaryDir *m_dir = nullptr;
    // The global options and data folder as they were before the first test; cleanup puts both
    // back after each one.
    TkxOption m_option;
    QString m_appDataDir;
    // Ends with a slash, so callers append a bare file name. It can be used only between init and
    // cleanup, while m_dir is set.
    QString out() const { return m_dir->path() + QStringLiteral("/out/"); }
};

void TestListReport::initTestCase()
{
    FillReportHeadings();
    // Copied here, before the first init redirects them to a temporary directory.
    m_option = AppOption;
    m_appDataDir = AppDataDir;
    if (kxtest::haveDatabase()) {
        const QString s = QuoteName(Schema);
        QString tables;
        // Makes t01 to t22. Together with the hostile table and "select" that is 24 tables, enough
        // to need a third block of ten in the list report.
        for (int i = 1; i <= 22; ++i)
            tables += QStringLiteral("CREATE TABLE %1.t%2 (id integer);").arg(s).arg(i, 2, 10, QLatin1Char('0'));
        // The comment on the hostile table starts with an equals sign, so a report that wrote it
        // as a formula would show. The table "select" is a reserved word and the view "V 2" has a
        // blank, so both need quoting.
        kxtest::makeScratchSchema(
            Schema, tables
                        + QStringLiteral("CREATE TABLE %1.%2 (id integer); CREATE TABLE %1.\"select\" (id integer);"
                                         "COMMENT ON TABLE %1.%2 IS '=SUM(A1) 注記';"
                                         "CREATE VIEW %1.\"V 2\" AS SELECT 1 AS a; CREATE VIEW %1.v1 AS SELECT 1 AS a;"
                                         "CREATE FUNCTION %1.f() RETURNS integer LANGUAGE sql AS 'SELECT 1';")
                              .arg(s, QuoteName(Hostile)));
    }
}

void TestListReport::init()
{
    m_fx = std::make_unique<kxtest::WindowFixture<>>(kxtest::MainWindow::Hidden);
    m_dir = new QTemporaryDir;
    // Set before the definition folder is asked for, so that templates and definitions are written
    // below this test's own directory.
    AppDataDir = m_dir->path() + QStringLiteral("/data/");
    QDir().mkpath(ReportDefinitionFolder());
    QDir().mkpath(out());
    // The save dialog's suggested path is later compared with this folder, and the list report
    // must leave the option unchanged.
    AppOption.ExcelDir = out();
    AppOption.ExcelExt = QStringLiteral(".xlsx");
}

void TestListReport::cleanup()
{
    // The windows go first, while the folders and options they worked with still exist.
    m_fx.reset();
    delete m_dir;
    m_dir = nullptr;
    AppOption = m_option;
    AppDataDir = m_appDataDir;
}

void TestListReport::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
}

// ---- Without a window ----------------------------------------------------------------------

void TestListReport::groupsInReverseSortOrder()
{
    // The fields are type, schema, name, owner and comment. The input mixes types and case on
    // purpose, so the order found in the workbook must come from the sort.
    QList<TListReportRecord> list = {{QStringLiteral("VIEW"), QStringLiteral("public"), QStringLiteral("v2"), {}, {}},
                                     {QStringLiteral("TABLE"), QStringLiteral("public"), QStringLiteral("b"),
                                      QStringLiteral("kx"), QStringLiteral("=1+1")},
                                     {QStringLiteral("TABLE"), QStringLiteral("public"), QStringLiteral("C"), {}, {}},
                                     {QStringLiteral("VIEW"), QStringLiteral("public"), QStringLiteral("V1"), {}, {}},
                                     {QStringLiteral("TABLE"), QStringLiteral("public"), QStringLiteral("a"), {}, {}}};
    // Puts TABLE before VIEW and ignores case within a group: a, b, C and V1, v2. A sort by
    // character code would put C first.
    SortListReportRecords(list);
    TkxWorkbook book;
    // The workbook starts empty and the definition names no template. The exact list of sheets
    // checked next also proves that no blank starting sheet is left over.
    QVERIFY(WriteListReport(book, listDefinition(), list));
    // Each group's sheet stands before the previous one; the last is active.
    QCOMPARE(book.SheetNames(), (QStringList{QStringLiteral("VIEW.public"), QStringLiteral("TABLE.public")}));
    QCOMPARE(book.ActiveSheet()->Name(), QStringLiteral("VIEW.public"));
    const auto read = saved(book, m_dir->path() + QStringLiteral("/groups.xlsx"));
    const kxtest::XlsxSheet *tables = read->FindSheet(QStringLiteral("TABLE.public"));
    QCOMPARE(tables->Cell(1, 2).text, QStringLiteral("TABLE"));
    QCOMPARE(tables->Cell(2, 2).text, QStringLiteral("public"));
    // Three objects fill rows 4 to 6. The sequence number is stored as text, starts at 1 and
    // follows the sorted order.
    for (int j = 0; j < 3; ++j) {
        QCOMPARE(tables->Cell(4 + j, 1).kind, kxtest::XlCell::String);
        QCOMPARE(tables->Cell(4 + j, 1).text, QString::number(j + 1));
        QCOMPARE(tables->Cell(4 + j, 2).text, QStringList({"a", "b", "C"}).at(j));
    }
    QCOMPARE(tables->Cell(5, 4).text, QStringLiteral("kx"));
    QCOMPARE(tables->Cell(5, 5).kind, kxtest::XlCell::String); // a text, never a formula
    QCOMPARE(tables->Cell(5, 5).text, QStringLiteral("=1+1"));
    // Row 7 is the first one after the three objects and must stay blank, although the block has
    // room for ten.
    QCOMPARE(tables->Cell(7, 2).kind, kxtest::XlCell::Empty);
    const kxtest::XlsxSheet *views = read->FindSheet(QStringLiteral("VIEW.public"));
    QCOMPARE(views->Cell(4, 2).text, QStringLiteral("V1"));
    // Numbering starts again in each group: v2 is the second view, although it is the fifth object
    // overall.
    QCOMPARE(views->Cell(5, 1).text, QStringLiteral("2"));
}

void TestListReport::blocksRepeatPerGroup()
{
    const QString tpl = m_dir->path() + QStringLiteral("/tpl.xlsx");
    writeListTemplate(tpl);
    // 25, 3 and 11 objects need three blocks, one and two. The small VIEW group is sorted after
    // the large TABLE group, so blocks carried over from the sheet before would show.
    QList<TListReportRecord> list = records(QStringLiteral("TABLE"), QStringLiteral("s"), 25)
        + records(QStringLiteral("VIEW"), QStringLiteral("s"), 3) + records(QStringLiteral("INDEX"), QStringLiteral("s"), 11);
    SortListReportRecords(list);
    std::unique_ptr<TkxWorkbook> book = TkxWorkbook::Open(tpl);
    QVERIFY(WriteListReport(*book, listDefinition(), list));
    const auto read = saved(*book, m_dir->path() + QStringLiteral("/blocks.xlsx"));
    // 25 objects need three blocks of ten: the first block is copied twice.
    // Every group has the blocks of its own size, whatever sheet came before.
    QCOMPARE(runOf(read->FindSheet(QStringLiteral("TABLE.s")), 4, 6, QStringLiteral("枠")), 30);
    QCOMPARE(runOf(read->FindSheet(QStringLiteral("INDEX.s")), 4, 6, QStringLiteral("枠")), 20);
    QCOMPARE(runOf(read->FindSheet(QStringLiteral("VIEW.s")), 4, 6, QStringLiteral("枠")), 10);
    // The 25th object stands at row 4 + 24 = 28, inside the third block, which covers rows 24 to
    // 33.
    QCOMPARE(read->FindSheet(QStringLiteral("TABLE.s"))->Cell(28, 2).text, QStringLiteral("n25"));
    // The label outside the body has to survive on each group's copy of the template; the header
    // writes only column 2.
    QCOMPARE(read->FindSheet(QStringLiteral("TABLE.s"))->Cell(1, 1).text, QStringLiteral("種別"));
}

void TestListReport::tallBodies()
{
    // Two rows per object: the name above, the owner below, in column 3.
    TReportDefinition def = listDefinition();
    // BodyCount counts objects, not rows. The largest row number in the body below is 2, so each
    // object takes two rows and a block is 2 x 2 = 4 rows high.
    def.BodyCount = 2;
    def.Body1 = {{heading("OBJECTNAME"), 1, 3}, {heading("MAKER"), 2, 3}, {QStringLiteral("カラム名"), 1, 4}};
    const QString tpl = m_dir->path() + QStringLiteral("/tpl.xlsx");
    writeListTemplate(tpl);
    std::unique_ptr<TkxWorkbook> book = TkxWorkbook::Open(tpl);
    // Three objects at two per block need two blocks. The records are passed unsorted because they
    // are made in name order already.
    QVERIFY(WriteListReport(*book, def, records(QStringLiteral("TABLE"), QStringLiteral("s"), 3)));
    const auto read = saved(*book, m_dir->path() + QStringLiteral("/tall.xlsx"));
    const kxtest::XlsxSheet *sheet = read->ActiveSheet();
    QCOMPARE(sheet->Cell(4, 3).text, QStringLiteral("n01"));
    QCOMPARE(sheet->Cell(5, 3).text, QStringLiteral("o"));
    // The third object starts at row 4 + 2 x 2 = 8, the first row of the copied block, and its
    // owner follows in row 9.
    QCOMPARE(sheet->Cell(8, 3).text, QStringLiteral("n03"));
    QCOMPARE(sheet->Cell(9, 3).text, QStringLiteral("o"));
    QCOMPARE(sheet->Cell(4, 4).kind, kxtest::XlCell::Empty); // a heading the list does not know
    // Blocks of two objects of two rows: rows 4 to 7, copied once to 8 to 11.
    QCOMPARE(sheet->Cell(11, 6).text, QStringLiteral("枠"));
    QCOMPARE(sheet->Cell(12, 6).text, QStringLiteral("枠")); // the template's own marks below the block
}

void TestListReport::sheetNames_data()
{
    QTest::addColumn<QStringList>("schemas");
    QTest::addColumn<QStringList>("sheets"); // in workbook order
    // Seven of the 40 characters are forbidden, which leaves 33. The prefix "TABLE." takes 6 of
    // the 31 places, so 25 characters of the schema remain and the name ends in "abcde".
    QTest::newRow("40 characters, forbidden ones removed, cut to 31")
        << QStringList{Schema} << QStringList{QStringLiteral("TABLE.tst_listreport 表\"q\" abcde")};
    // The suffix " (2)" needs four places, so the second name is cut to 27 characters before it:
    // the prefix and 21 of the schema, ending in "a". It stands first because later groups are
    // inserted in front.
    QTest::newRow("two schemas cut alike stay apart")
        << QStringList{Schema, Schema + QStringLiteral("2")}
        << QStringList{QStringLiteral("TABLE.tst_listreport 表\"q\" a (2)"), QStringLiteral("TABLE.tst_listreport 表\"q\" abcde")};
    // Excel treats sheet names that differ only in case as the same name, so the second group
    // needs a suffix even though the schemas are different.
    QTest::newRow("schemas differing in case") << QStringList{QStringLiteral("Sch"), QStringLiteral("sch")}
                                               << QStringList{QStringLiteral("TABLE.sch (2)"), QStringLiteral("TABLE.Sch")};
    // Excel refuses an apostrophe at either end of a sheet name. The leading one may stay because
    // the prefix puts it in the middle.
    QTest::newRow("an apostrophe at the end dropped")
        << QStringList{QStringLiteral("'x'")} << QStringList{QStringLiteral("TABLE.'x")};
}

void TestListReport::sheetNames()
{
    QFETCH(QStringList, schemas);
    QFETCH(QStringList, sheets);
    QList<TListReportRecord> list;
    for (const QString &schema : schemas)
        list += records(QStringLiteral("TABLE"), schema, 2);
    SortListReportRecords(list);
    TkxWorkbook book;
    QVERIFY(WriteListReport(book, listDefinition(), list));
    QCOMPARE(book.SheetNames(), sheets);
    // The header names the schema as it is, whatever the sheet is called.
    QCOMPARE(saved(book, m_dir->path() + QStringLiteral("/names.xlsx"))->Sheet(sheets.size() - 1)->Cell(2, 2).text,
             schemas.first());
}

void TestListReport::templateFile_data()
{
    QTest::addColumn<QString>("xlsFile");
    QTest::addColumn<QStringList>("existing"); // in the definition folder
    QTest::addColumn<QString>("expected");     // in the definition folder, or as given
    // With no template named the result is empty, not the bare definition folder; the comparison
    // in templateFile treats this row separately for that reason.
    QTest::newRow("none named") << QString() << QStringList{} << QString();
    QTest::newRow("bare name in the definition folder") << "rep.xlsx" << QStringList{"rep.xlsx"} << "rep.xlsx";
    // Both files exist here, and the .xlsx wins over the name in the definition. The next row
    // shows that the .xls is used when it stands alone.
    QTest::newRow(".xls finds the .xlsx beside it") << "rep.xls" << QStringList{"rep.xls", "rep.xlsx"} << "rep.xlsx";
    QTest::newRow(".xls alone as named") << "rep.xls" << QStringList{"rep.xls"} << "rep.xls";
    // A missing template is not refused at this point: the path comes back as named, and whoever
    // opens the file finds out.
    QTest::newRow("missing as named") << "gone.xlsx" << QStringList{} << "gone.xlsx";
}

void TestListReport::templateFile()
{
    QFETCH(QString, xlsFile);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    // The files are left empty, since only their presence matters to the lookup.
    for (const QString &name : existing) {
        QFile f(ReportDefinitionFolder() + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString output = out() + QStringLiteral("report.xls");
    QCOMPARE(ReportTemplateFile(xlsFile, output), expected.isEmpty() ? QString() : ReportDefinitionFolder() + expected);
    // A path with a folder is taken as it is.
    if (!existing.isEmpty())
        QCOMPARE(ReportTemplateFile(ReportDefinitionFolder() + xlsFile, output), ReportDefinitionFolder() + expected);
}

// ---- On the connection window --------------------------------------------------------------

void TestListReport::listReportOfSelection()
{
    KX_REQUIRE_DB();
    writeListTemplate(ReportDefinitionFolder() + QStringLiteral("list.xlsx"));
    // Kept to prove at the end that filling in the report did not change the template file itself.
    const QByteArray templateBytes = fileBytes(ReportDefinitionFolder() + QStringLiteral("list.xlsx"));
    const QString name = QStringLiteral("一覧 A&B");
    // The definition names list.xls while only list.xlsx exists. The marks in column 6 of the
    // result therefore prove that the lookup found the file beside it.
    QVERIFY(WriteReportDefinition(ReportDefinitionFolder(), name, listDefinition(QStringLiteral("list.xls"))));
    TkxScriptedPresenter &presenter = m_fx->presenter;
    TfrmObject *form = kxtest::logon();
    kxtest::showSchemaObjects(form, Schema);
    QStringList tables;
    for (int i = 1; i <= 22; ++i)
        tables << QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
    tables << Hostile << QStringLiteral("select");
    // Both views join the 24 tables, while the function stays out, so exactly two sheets are
    // expected.
    QVERIFY(selectOnly(form, tables + QStringList{QStringLiteral("v1"), QStringLiteral("V 2")}));
    // Not the name the dialog suggests, which is built from the report's name, so the test can
    // tell the suggestion from the chosen file.
    presenter.answerFile(out() + QStringLiteral("list.xlsx"));
    QLineEdit elsewhere;
    elsewhere.show();
    QVERIFY(runReport(form, name, 0));
    // The workbook is saved on a thread: the command has returned, the
    // window is off, another window takes typing, and the message follows.
    QVERIFY(presenter.messages.isEmpty());
    QVERIFY(!form->isEnabled());
    QTest::keyClicks(&elsewhere, QStringLiteral("typed"));
    QCOMPARE(elsewhere.text(), QStringLiteral("typed"));
    // Runs the event loop until the message arrives, for up to 30 seconds. The window must be
    // enabled and the wait cursor gone by then.
    QTRY_VERIFY_WITH_TIMEOUT(!presenter.messages.isEmpty(), 30000);
    QVERIFY(form->isEnabled());
    QVERIFY(!QApplication::overrideCursor());

    QCOMPARE(presenter.files.size(), 1);
    QCOMPARE(presenter.files[0].mode, TkxFileRequest::Save);
    QCOMPARE(presenter.files[0].fileName, out() + name + QStringLiteral(".xlsx"));
    QCOMPARE(messageTexts(presenter), QStringList{name + QStringLiteral(" の出力が完了しました。")});
    // Objects that were written lose their selection; here that is all of them.
    QCOMPARE(kxtest::objectList(form)->SelCount(), 0);
    QCOMPARE(AppOption.ExcelDir, out());
    QCOMPARE(fileBytes(ReportDefinitionFolder() + QStringLiteral("list.xlsx")), templateBytes);

    std::unique_ptr<kxtest::XlsxFile> book = kxtest::XlsxFile::Open(out() + QStringLiteral("list.xlsx"));
    // "TABLE." leaves 25 characters for the schema and "VIEW." leaves 26, which is why only the
    // view sheet's name reaches the f.
    const QString tableSheet = QStringLiteral("TABLE.tst_listreport 表\"q\" abcde");
    const QString viewSheet = QStringLiteral("VIEW.tst_listreport 表\"q\" abcdef");
    QCOMPARE(book->SheetNames(), (QStringList{viewSheet, tableSheet}));
    const kxtest::XlsxSheet *sheet = book->FindSheet(tableSheet);
    QCOMPARE(sheet->Cell(1, 2).text, QStringLiteral("TABLE"));
    QCOMPARE(sheet->Cell(2, 2).text, Schema);
    // 24 tables: three blocks of ten, numbered 1 to 24, sorted ignoring case.
    QCOMPARE(runOf(sheet, 4, 6, QStringLiteral("枠")), 30);
    QCOMPARE(sheet->Cell(4, 2).text, Hostile);
    QCOMPARE(sheet->Cell(4, 3).text, Schema);
    QCOMPARE(sheet->Cell(4, 4).text, kxtest::dbParams().user);
    QCOMPARE(sheet->Cell(4, 5).kind, kxtest::XlCell::String);
    QCOMPARE(sheet->Cell(4, 5).text, QStringLiteral("=SUM(A1) 注記"));
    QCOMPARE(sheet->Cell(5, 2).text, QStringLiteral("select"));
    // The 24th table is in row 4 + 23 = 27. The hostile name and "select" sort before the t names,
    // so t22 comes last.
    QCOMPARE(sheet->Cell(27, 1).text, QStringLiteral("24"));
    QCOMPARE(sheet->Cell(27, 2).text, QStringLiteral("t22"));
    sheet = book->FindSheet(viewSheet);
    QCOMPARE(runOf(sheet, 4, 6, QStringLiteral("枠")), 10);
    QCOMPARE(sheet->Cell(4, 2).text, QStringLiteral("V 2"));
    QCOMPARE(sheet->Cell(5, 2).text, QStringLiteral("v1"));
    QCOMPARE(sheet->Cell(6, 1).kind, kxtest::XlCell::Empty);
}

void TestListReport::objectReports_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("written"); // files (kind 1) or sheets (kind 2)
    QTest::addColumn<bool>("completed");
    // One table that works, one whose builder throws and one function without a builder: a failure
    // must not stop the others from being written.
    const QStringList three{Hostile, QStringLiteral("t02"), QStringLiteral("f")};
    // t02's builder fails; the function has no report.
    QTest::newRow("a workbook per object") << 1 << three << QStringList{Hostile + QStringLiteral(".xlsx")} << true;
    // These names carry no type prefix. The 33 characters left of the schema are cut to 31, which
    // drops the final "ed", and the table's own name does not show at all.
    QTest::newRow("a sheet per object") << 2 << three << QStringList{QStringLiteral("tst_listreport 表\"q\" abcdef_padd")}
                                        << true;
    // Both tables reach the same 31 characters, so the second is cut to 27 and gets " (2)". Here
    // sheets follow the order of the objects, not the reverse order of the list report.
    QTest::newRow("sheets of tables alike stay apart")
        << 2 << QStringList{Hostile, QStringLiteral("t01")}
        << QStringList{QStringLiteral("tst_listreport 表\"q\" abcdef_padd"), QStringLiteral("tst_listreport 表\"q\" abcdef_ (2)")}
        << true;
    // Nothing but the template's one sheet is left, which a workbook cannot lose.
    QTest::newRow("no sheet for a function") << 2 << QStringList{QStringLiteral("f")} << QStringList{} << false;
}

void TestListReport::objectReports()
{
    KX_REQUIRE_DB();
    QFETCH(int, kind);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, written);
    QFETCH(bool, completed);
    // The result is kept in a variable for the whole test, so that the registration outlasts the
    // run below.
    const auto files = kxtest::RegisteredFor(
        RegisterExcelFileBuilder, otTable, [](IKxConnectionWindow &, const TkxExcelReportRequest &r, const QString &folder) {
            if (r.ObjectName == QLatin1String("t02"))
                throw Exception(QStringLiteral("t02 cannot be read"));
            TkxWorkbook book;
            book.ActiveSheet()->SetString(1, 1, r.ReportName);
            return book.SaveAs(folder + r.ObjectName + QStringLiteral(".xlsx"));
        });
    const auto sheets = kxtest::RegisteredFor(
        RegisterExcelSheetBuilder, otTable, [](IKxConnectionWindow &, const TkxExcelReportRequest &r, TkxWorksheet &sheet) {
            // Writes before it throws, so t02 leaves a half-filled sheet behind. The sheet list
            // checked at the end proves that this sheet was taken out again.
            sheet.SetString(1, 1, r.Schema + QLatin1Char('.') + r.ObjectName);
            if (r.ObjectName == QLatin1String("t02"))
                throw Exception(QStringLiteral("t02 cannot be read"));
        });
    {
        TkxWorkbook tpl;
        // A mark that no builder writes. Finding it on every sheet shows that each one was copied
        // from the template.
        tpl.ActiveSheet()->SetString(2, 1, QStringLiteral("見出し"));
        tpl.SaveAs(ReportDefinitionFolder() + QStringLiteral("def.xlsx"));
    }
    TReportDefinition def;
    def.XlsFile = QStringLiteral("def.xlsx");
    const QString name = QStringLiteral("定義書");
    QVERIFY(WriteReportDefinition(ReportDefinitionFolder(), name, def));
    TkxScriptedPresenter &presenter = m_fx->presenter;
    TfrmObject *form = kxtest::logon();
    kxtest::showSchemaObjects(form, Schema);
    QVERIFY(selectOnly(form, selected));
    // Taken from the list itself, so the names are in list order. What remains after removing the
    // tables that succeed is what must still be selected after the run.
    QStringList notWritten = selectedNames(form);
    notWritten.removeAll(Hostile);
    notWritten.removeAll(QStringLiteral("t01"));
    const QString file = out() + QStringLiteral("def.xlsx");
    // Kind 1 asks for a folder and the other kind for a file, so the scripted answer has to match.
    presenter.answerFile(kind == 1 ? out() : file);
    QCOMPARE(runReport(form, name, kind), completed);
    QTRY_VERIFY_WITH_TIMEOUT(form->isEnabled(), 30000);

    QCOMPARE(presenter.files[0].mode, kind == 1 ? TkxFileRequest::Folder : TkxFileRequest::Save);
    QCOMPARE(messageTexts(presenter).contains(name + QStringLiteral(" の出力が完了しました。")), completed);
    // What was not written stays selected.
    QCOMPARE(selectedNames(form), notWritten);
    if (kind == 1) {
        QCOMPARE(entries(out()), written);
        return;
    }
    if (!completed) {
        // With no sheet made, the run must not leave a file that holds only the bare template.
        QVERIFY(!QFile::exists(file));
        return;
    }
    std::unique_ptr<kxtest::XlsxFile> book = kxtest::XlsxFile::Open(file);
    QCOMPARE(book->SheetNames(), written);
    for (int i = 0; i < written.size(); ++i) {
        QCOMPARE(book->Sheet(i)->Cell(2, 1).text, QStringLiteral("見出し"));
        QVERIFY(book->Sheet(i)->Cell(1, 1).text.startsWith(Schema + QLatin1Char('.')));
    }
}

void TestListReport::cancelAndEscape()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("一覧");
    QVERIFY(WriteReportDefinition(ReportDefinitionFolder(), name, listDefinition()));
    TReportDefinition sheets;
    QVERIFY(WriteReportDefinition(ReportDefinitionFolder(), QStringLiteral("sheets"), sheets));
    TkxScriptedPresenter &presenter = m_fx->presenter;
    // init creates the main window hidden. It is shown and made active here because it receives
    // the Escape key.
    m_fx->main.show();
    m_fx->main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_fx->main));
    TfrmObject *form = kxtest::logon();
    kxtest::showSchemaObjects(form, Schema);
    const QStringList selected{QStringLiteral("t01"), QStringLiteral("t02"), QStringLiteral("t03")};
    // The key is posted, not sent, so it waits in the queue until the running command looks for
    // it. The event queue takes ownership of the event.
    auto pressEscape = [this] {
        QCoreApplication::postEvent(&m_fx->main, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    };

    // Cancelled in the file or folder dialog: nothing written, nothing said.
    for (int kind : {0, 1, 2}) {
        // No answer is scripted yet, so each dialog counts as cancelled. That is no error: the run
        // returns true and the selection stays.
        QVERIFY(selectOnly(form, selected));
        QVERIFY(runReport(form, name, kind));
        QCOMPARE(selectedNames(form), selected);
    }
    QCOMPARE(presenter.files.size(), 3);
    QVERIFY(presenter.messages.isEmpty());

    // Escape stops the list report without writing.
    presenter.answerFile(out() + QStringLiteral("list.xlsx"));
    // Posted before the click, because the call on the next line does not return until the command
    // has stopped.
    pressEscape();
    // The return value is not checked. The missing message, the empty folder and the kept
    // selection show how the run ended.
    runReport(form, name, 0);
    QVERIFY(presenter.messages.isEmpty());
    QVERIFY(entries(out()).isEmpty());
    QCOMPARE(selectedNames(form), selected);

    // Escape while the first sheet is written: the objects after it stay
    // selected and out of the workbook, which is saved with what was made.
    const auto escaping = kxtest::RegisteredFor(
        RegisterExcelSheetBuilder, otTable,
        [&pressEscape](IKxConnectionWindow &, const TkxExcelReportRequest &r, TkxWorksheet &sheet) {
            sheet.SetString(1, 1, r.ObjectName);
            pressEscape();
        });
    // The walk looks for the key before every object here, not only once its
    // usual interval has passed, so the look before the second object sees it.
    TfrmObject::setWalkPollInterval(0);
    // The interval is shared by every connection window. The guard puts it back even when a failed
    // check leaves the function early.
    const auto usualPoll = qScopeGuard([] { TfrmObject::setWalkPollInterval(50); });
    presenter.answerFile(out() + QStringLiteral("sheets.xlsx"));
    QVERIFY(runReport(form, QStringLiteral("sheets"), 2));
    QTRY_VERIFY_WITH_TIMEOUT(form->isEnabled(), 30000);
    // Only t01 was written and deselected, so t02 and t03 remain.
    QCOMPARE(selectedNames(form), selected.mid(1));
    // One sheet means that the template's own sheet is gone as well as those of the objects that
    // were not reached.
    QCOMPARE(TkxWorkbook::Open(out() + QStringLiteral("sheets.xlsx"))->SheetCount(), 1);
    QCOMPARE(entries(out()), QStringList{QStringLiteral("sheets.xlsx")});

    // Closing the window while its report is saved ends the busy look at
    // once; nothing is said.
    RegisterExcelSheetBuilder(otTable, {});
    presenter.messages.clear();
    QVERIFY(selectOnly(form, selected));
    presenter.answerFile(out() + QStringLiteral("closed.xlsx"));
    QVERIFY(runReport(form, name, 0));
    // The command has returned but the save is still running, so the wait cursor must still be on.
    // This is the state in which the window is closed.
    QVERIFY(QApplication::overrideCursor());
    QPointer<TfrmObject> closing(form);
    form->close();
    // Carries out the deferred deletion at once, without going back to the event loop. The
    // QPointer turns null only when the window is really destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(closing.isNull());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(presenter.messages.isEmpty());
}

void TestListReport::refusedDefinitions_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("content"); // none: no file
    QTest::addColumn<QString>("message");
    QTest::newRow("version 3, list") << 0 << QByteArray("<KXDOC KXDOC-VERSION=\"3\"><XLSDEF/></KXDOC>")
                                     << QStringLiteral("このバージョンのファイルには対応していません。");
    QTest::newRow("no version, sheets") << 2 << QByteArray("<KXDOC><XLSDEF/></KXDOC>")
                                        << QStringLiteral("このバージョンのファイルには対応していません。");
    // The version is the accepted one, so only the missing end tags can be the reason for the
    // refusal.
    QTest::newRow("not XML, list") << 0 << QByteArray("<KXDOC KXDOC-VERSION=\"2\"><XLSDEF>")
                                   << QStringLiteral("指定されたファイルの形式を認識できません。");
    QTest::newRow("not XML, sheets") << 2 << QByteArray("not xml at all")
                                     << QStringLiteral("指定されたファイルの形式を認識できません。");
    // Only the end of the message is given, because the text before it differs; refusedDefinitions
    // compares with endsWith for this reason.
    QTest::newRow("missing") << 0 << QByteArray() << QStringLiteral("が見つかりません。");
}

void TestListReport::refusedDefinitions()
{
    KX_REQUIRE_DB();
    QFETCH(int, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString name = QStringLiteral("refused");
    // Empty content stands for a definition that does not exist, so no file is created for that
    // row.
    if (!content.isEmpty()) {
        QFile f(ReportDefinitionFolder() + name + QStringLiteral(".def"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    TkxScriptedPresenter &presenter = m_fx->presenter;
    TfrmObject *form = kxtest::logon();
    kxtest::showSchemaObjects(form, Schema);
    QVERIFY(selectOnly(form, {QStringLiteral("t01")}));
    // A valid answer is ready in case the dialog opens, so an empty output folder cannot be
    // explained by a cancelled dialog.
    presenter.answerFile(out() + QStringLiteral("refused.xlsx"));
    runReport(form, name, kind);
    QCOMPARE(presenter.messages.size(), 1);
    QVERIFY2(presenter.messages[0].text.endsWith(message), qPrintable(presenter.messages[0].text));
    // Masks out the button flags and compares only the icon: a refusal must be shown as an error,
    // and only once.
    QCOMPARE(presenter.messages[0].flags & MB_ICONMASK, MB_ICONERROR);
    QVERIFY(entries(out()).isEmpty());
    QCOMPARE(selectedNames(form), QStringList{QStringLiteral("t01")});
}

// Supplies main with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestListReport)
#include "tst_listreport.moc"
