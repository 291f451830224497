// The object list's table definition reports with the relation windows'
// own builders, on the test cluster with hostile names: a workbook per object
// and a sheet per object over two tables and a function (which has no
// report), run from the connection window and read back.
#include "analysis/analysistestlist.h"

#include "browser/connectionwindowparts.h"
#include "browser/definitionwindowtest.h"
#include "browser/frmobject.h"
#include "browser/objectlistcommands.h"
#include "core/exceptiondisplay.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/reportdefinitions.h"
#include "core/reservewords.h"
#include "core/startup.h"
#include "core/usercommands.h"
#include "support/connectionwait.h"
#include "support/xlsxfile.h"
#include "platform/excel/kxworksheet.h"
#include "relations/relationswindows.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Schema = QStringLiteral("tst_objreports \"S\" 表");
const QString Mixed = QStringLiteral("Mixed \"T\" 表");

using kxtest::selectedNames;

} // namespace

class TestObjectReports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void tableDefinitions_data();
    void tableDefinitions();
    void readBehindAHeldSession_data();
    void readBehindAHeldSession();

private:
    QTemporaryDir m_data;
};

void TestObjectReports::initTestCase()
{
    AppDataDir = m_data.path() + QLatin1Char('/');
    FillReportHeadings();
    RegisterRelationsWindows();
    if (!kxtest::haveDatabase())
        return;
    const QString s = QuoteName(Schema);
    kxtest::execAsSuper(QStringLiteral("SET client_min_messages = warning; DROP SCHEMA IF EXISTS %1 CASCADE;"
                                       "CREATE SCHEMA %1; CREATE TABLE %1.%2 (id int, \"Name\" text);"
                                       "CREATE TABLE %1.\"select\" (\"from\" int);"
                                       "CREATE FUNCTION %1.f() RETURNS int LANGUAGE sql AS 'SELECT 1';"
                                       "CREATE MATERIALIZED VIEW %1.mv AS SELECT 1 AS x;")
                            .arg(s, QuoteName(Mixed)));
    TReportDefinition def;
    def.Kind = ReportKinds().value(1); // テーブル定義
    def.BodyTop = 3;
    def.BodyCount = 10;
    def.Header = {{ReportHeadingOfToken(QStringLiteral("TABLENAME")), 1, 2}};
    def.Body1 = {{ReportHeadingOfToken(QStringLiteral("COLUMNNAME")), 1, 2}};
    QVERIFY(WriteReportDefinition(ReportDefinitionFolder(), QStringLiteral("テーブル定義書"), def));
}

void TestObjectReports::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
}

void TestObjectReports::tableDefinitions_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("a workbook per object") << 1;
    QTest::newRow("a sheet per object") << 2;
}

void TestObjectReports::tableDefinitions()
{
    KX_REQUIRE_DB();
    QFETCH(int, kind);
    kxtest::AnalysisLogon logon(QStringLiteral("public"));
    QVERIFY(logon.form);
    QTemporaryDir out;
    AppOption.ExcelDir = out.path() + QLatin1Char('/');
    AppOption.ExcelExt = QStringLiteral(".xlsx");
    kxtest::showSchemaObjects(logon.form, Schema);
    QCOMPARE(kxtest::selectObjects(logon.form, {{Mixed, otTable}, {QStringLiteral("select"), otTable},
                                                {QStringLiteral("f"), otFunction}, {QStringLiteral("mv"), otMaterializedView}}),
             QString());
    const QString file = out.path() + QStringLiteral("/定義書.xlsx");
    logon.presenter.answerFile(kind == 1 ? out.path() : file);
    QVERIFY(RunShowingErrors([&] { logon.form->ReportClick(QStringLiteral("テーブル定義書"), kind); }));
    // One workbook of several sheets is saved in the background; the message follows it.
    QTRY_COMPARE_WITH_TIMEOUT(logon.presenter.messages.size(), 1, 60000);
    QCOMPARE(logon.presenter.messages[0].text, QStringLiteral("テーブル定義書 の出力が完了しました。"));
    // A materialized view gets a workbook of its own but no sheet in one
    // workbook; what was not written stays selected.
    QCOMPARE(selectedNames(logon.form), kind == 1 ? QStringList{QStringLiteral("f")}
                                                  : QStringList({QStringLiteral("f"), QStringLiteral("mv")}));

    // Each table's document: its name in B1, its first column's below the top.
    std::vector<std::unique_ptr<kxtest::XlsxFile>> books;
    QList<const kxtest::XlsxSheet *> sheets;
    if (kind == 1) {
        const QStringList files = QDir(out.path()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 3);
        for (const QString &name : files) {
            books.push_back(kxtest::XlsxFile::Open(out.path() + QLatin1Char('/') + name));
            sheets.append(books.back()->ActiveSheet());
        }
    } else {
        books.push_back(kxtest::XlsxFile::Open(file));
        QCOMPARE(books[0]->SheetCount(), 2);
        for (int i = 0; i < 2; ++i)
            sheets.append(books[0]->Sheet(i));
        QVERIFY2(sheets[0]->Name().startsWith(QStringLiteral("tst_objreports \"S\" 表.")), qPrintable(sheets[0]->Name()));
    }
    QStringList documented;
    for (const kxtest::XlsxSheet *sheet : sheets)
        documented << sheet->Cell(1, 2).text + QLatin1Char('/') + sheet->Cell(3, 2).text;
    documented.sort();
    QStringList expected{Mixed + QStringLiteral("/id"), QStringLiteral("select/from")};
    if (kind == 1)
        expected.insert(0, QStringLiteral("/x")); // a view's document writes no table name
    QCOMPARE(documented, expected);
}

void TestObjectReports::readBehindAHeldSession_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("a workbook per object") << 1;
    QTest::newRow("a sheet per object") << 2;
}

// The documents are read without a local wait: behind another window's
// statement the command returns at once and another window takes its
// typing; Escape in the window ends the read, nothing of the table is
// written and it stays selected; once the session is free the report holds
// what it holds when written with the session free.
void TestObjectReports::readBehindAHeldSession()
{
    KX_REQUIRE_DB();
    QFETCH(int, kind);
    kxtest::AnalysisLogon logon(QStringLiteral("public"));
    QVERIFY(logon.form);
    TfrmObject *form = logon.form;
    QTemporaryDir out;
    AppOption.ExcelDir = out.path() + QLatin1Char('/');
    AppOption.ExcelExt = QStringLiteral(".xlsx");
    kxtest::showSchemaObjects(form, Schema);
    const QString report = QStringLiteral("テーブル定義書");
    const QString done = report + QStringLiteral(" の出力が完了しました。");
    const auto busy = [form] { return kxtest::ConnectionWindowBusy(*form) || !form->isEnabled(); };
    // The report into `target` (a folder or a file), and the table's cells as
    // written there; none when it has no document there.
    const auto start = [&](const QString &target) {
        QCOMPARE(kxtest::selectObjects(form, {{Mixed, otTable}}), QString());
        logon.presenter.answerFile(target);
        QVERIFY(RunShowingErrors([&] { form->ReportClick(report, kind); }));
    };
    const auto cells = [&](const QString &target) {
        const QString file = kind == 1 ? target + QLatin1Char('/') + ScriptPathElement(Mixed) + QStringLiteral(".xlsx")
                                       : target;
        if (!QFile::exists(file))
            return QStringList();
        const auto book = kxtest::XlsxFile::Open(file);
        const kxtest::XlsxSheet &sheet = *book->ActiveSheet();
        return QStringList{sheet.Cell(1, 2).text, sheet.Cell(3, 2).text, sheet.Cell(4, 2).text};
    };
    const auto target = [&](const QString &name) {
        const QString path = out.filePath(name);
        if (kind == 1)
            QDir().mkpath(path);
        return kind == 1 ? path : path + QStringLiteral(".xlsx");
    };

    const QString free = target(QStringLiteral("free"));
    start(free);
    QVERIFY(kxtest::WaitWhile(busy));
    QTRY_VERIFY_WITH_TIMEOUT(kxtest::messageTexts(logon.presenter).contains(done), 30000);
    const QStringList expected = cells(free);
    QCOMPARE(expected, (QStringList{Mixed, QStringLiteral("id"), QStringLiteral("Name")}));

    QLineEdit other; // another window
    other.show();
    int round = 0;
    QString held;
    kxtest::CheckLoadBehindHeldSession(
        *form->Session().Connection(),
        [&] {
            logon.presenter.messages.clear();
            held = target(QStringLiteral("held%1").arg(++round));
            start(held);
        },
        busy, form, {&other},
        [&] {
            QCOMPARE(cells(held), QStringList());
            QCOMPARE(selectedNames(form), QStringList{Mixed});
        },
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(kxtest::messageTexts(logon.presenter).contains(done), 30000);
            QCOMPARE(cells(held), expected);
            QCOMPARE(selectedNames(form), QStringList());
        });
}

QTEST_MAIN(TestObjectReports)
#include "tst_objectreports.moc"
