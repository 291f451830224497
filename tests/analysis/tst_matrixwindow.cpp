// The dependency matrix window driven offscreen: opened from a connection
// window's selection and its three tabs.
#include "support/child.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"

#include "analysis/analysiswindows.h"
#include "analysis/fmatrix.h"
#include "browser/browsertestwindow.h"
#include "analysistestlist.h"
#include "browser/frmobject.h"
#include "browser/objectlistview.h"
#include "browser/toolwindowopener.h"
#include "controls/kxstringgrid.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "support/xlsxfile.h"
#include "platform/excel/kxworksheet.h"
#include "core/objecttypes.h"
#include "editor/editorutils.h"

#include <QClipboard>
#include <QHeaderView>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace kxanalysis;

namespace {
// Holds a space, quotes and a non-ASCII letter to exercise quoting; the SQL below repeats it with
// the inner quotes doubled and has to match.
const QString kSchema = QStringLiteral("Mw \"W\" 表");

// Heading rows count, so row 0 is the schemas, row 1 the names and row 2 the first object. Cells()
// takes the column before the row.
QStringList gridRow(TkxStringGrid *grid, int row)
{
    QStringList cells;
    for (int c = 0; c < grid->ColCount(); ++c)
        cells.append(grid->Cells(c, row));
    return cells;
}
} // namespace

// Each test starts from a fresh logon with two tables and a view selected, made by init and
// released by cleanup; only the schema lasts for the whole run. The tests open the matrix window
// from that selection and wait for it to be built before they read the grid or start an output.
class tst_matrixwindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void selectedObjectsInEveryTab();
    void outputsLeaveTheClipboardAlone();

private:
    // Needed after opening the window and after each change of tab, since the grid may not be read
    // while Building still holds.
    static bool waitBuilt(TfrmMatrix *w) { return kxtest::waitWhile(w, &TfrmMatrix::Building); }

    // Owns the logon; m_presenter and m_form are only borrowed from it and are set anew by each
    // init.
    std::unique_ptr<kxtest::AnalysisLogon> m_logon;
    TkxScriptedPresenter *m_presenter = nullptr;
    QPointer<TfrmObject> m_form;
};

void tst_matrixwindow::initTestCase()
{
    // Both set-up calls run before any test opens a tool window.
    EditorInitialize();
    RegisterAnalysisWindows();
    KX_REQUIRE_DB();
    // "Tab" and "select" share the column names id and "Name", but id is a key only in "Tab". The
    // view reads one column from each, so it depends on both tables.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"Mw \"\"W\"\" 表\" CASCADE;"
        "CREATE SCHEMA \"Mw \"\"W\"\" 表\";"
        "SET search_path = \"Mw \"\"W\"\" 表\";"
        "CREATE TABLE \"Tab\" (id serial PRIMARY KEY, \"Name\" text);"
        "CREATE TABLE \"select\" (id integer, \"Name\" text);"
        "CREATE VIEW \"View 1\" AS SELECT t.id, s.\"Name\" FROM \"Tab\" t, \"select\" s;"));
}

void tst_matrixwindow::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS \"Mw \"\"W\"\" 表\" CASCADE"));
}

void tst_matrixwindow::init()
{
    KX_REQUIRE_DB();
    m_logon = std::make_unique<kxtest::AnalysisLogon>(kSchema);
    m_form = m_logon->form;
    m_presenter = &m_logon->presenter;
    QVERIFY(m_form);
    kxtest::showSchemaObjects(m_form, kSchema);
    // An empty string means that all three were selected; otherwise the comparison prints the text
    // that came back.
    QCOMPARE(kxtest::selectObjects(m_form, {{QStringLiteral("Tab"), otTable}, {QStringLiteral("select"), otTable},
                                            {QStringLiteral("View 1"), otView}}),
             QString());
}

void tst_matrixwindow::cleanup()
{
    // The next init must not meet this test's logon, so it is released here and not left to the
    // assignment there.
    m_logon.reset();
}

void tst_matrixwindow::selectedObjectsInEveryTab()
{
    // The cast gives null for a window of another class, which the check below catches before the
    // pointer is used.
    auto *w = qobject_cast<TfrmMatrix *>(OpenToolWindow(m_form, TToolWindow::Matrix, {}));
    QVERIFY(w);
    QVERIFY(waitBuilt(w));
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("マトリックス表 - ")));
    QCOMPARE(w->ActiveTab(), TMatrixTab::ReferencedBy);
    TkxStringGrid *g = kxtest::child<TkxStringGrid>(w, "grdMatrix");
    // The first two cells are the blank corner above the row headings.
    QCOMPARE(gridRow(g, 1), (QStringList{QString(), QString(), QStringLiteral("Tab_id_seq"), QStringLiteral("View 1")}));
    // Rows in list order, which sorts "select" before "Tab".
    QCOMPARE(gridRow(g, 2), (QStringList{QStringLiteral("select"), kSchema, QString(), QStringLiteral("○")}));
    QCOMPARE(gridRow(g, 3), (QStringList{QStringLiteral("Tab"), kSchema, QStringLiteral("○"), QStringLiteral("○")}));
    QCOMPARE(gridRow(g, 4), (QStringList{QStringLiteral("View 1"), kSchema, QString(), QString()}));
    // The heading rows and columns stay in view as the grid's headers, the
    // selected objects' names and the related objects' schemas among them.
    QVERIFY(g->horizontalHeader()->isVisibleTo(w));
    QVERIFY(g->verticalHeader()->isVisibleTo(w));
    // The model counts without the headings: section 0 down is grid row 2, and section 1 across is
    // grid column 3. Its index (0, 0) is thus grid cell (2, 2), where "select" meets the sequence,
    // and is blank.
    QCOMPARE(g->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("select ") + kSchema);
    QCOMPARE(g->model()->headerData(1, Qt::Horizontal).toString(), kSchema + QStringLiteral("\nView 1"));
    QCOMPARE(g->model()->index(0, 0).data().toString(), QString());

    // One grid serves the tabs: it moves to the page that is shown, so g stays valid and only its
    // parent changes.
    kxtest::child<QTabWidget>(w, "pagMatrix")->setCurrentWidget(kxtest::child<QWidget>(w, "tabObject1"));
    QVERIFY(waitBuilt(w));
    QCOMPARE(g->parentWidget()->objectName(), QStringLiteral("tabObject1"));
    // Ordinal order puts "Tab" and its sequence before "select"; the table's
    // column default makes it depend on the sequence.
    QCOMPARE(gridRow(g, 1), (QStringList{QString(), QString(), QStringLiteral("Tab"), QStringLiteral("Tab_id_seq"),
                                         QStringLiteral("select")}));
    QCOMPARE(gridRow(g, 3), (QStringList{QStringLiteral("Tab"), kSchema, QString(), QStringLiteral("○"), QString()}));
    // The view reads Tab.id, not the sequence behind its default, so that column stays blank.
    QCOMPARE(gridRow(g, 4), (QStringList{QStringLiteral("View 1"), kSchema, QStringLiteral("○"), QString(),
                                         QStringLiteral("○")}));

    kxtest::child<QTabWidget>(w, "pagMatrix")->setCurrentWidget(kxtest::child<QWidget>(w, "tabField"));
    QVERIFY(waitBuilt(w));
    // Columns here keep the list order, "select" before "Tab"; ordinal order would turn them
    // round.
    QCOMPARE(gridRow(g, 0), (QStringList{QString(), QString(), QStringLiteral("select"), QStringLiteral("Tab"),
                                         QStringLiteral("View 1")}));
    // Field rows are sorted by name and not kept in table order: both tables declare id first, yet
    // "Name" leads because "N" has the lower code point.
    QCOMPARE(gridRow(g, 2), (QStringList{QStringLiteral("Name"), QStringLiteral("text"), QStringLiteral("○"),
                                         QStringLiteral("○"), QStringLiteral("○")}));
    QCOMPARE(gridRow(g, 3), (QStringList{QStringLiteral("id"), QStringLiteral("integer"), QStringLiteral("○"),
                                         QStringLiteral("◎"), QStringLiteral("○")}));
}

void tst_matrixwindow::outputsLeaveTheClipboardAlone()
{
    QTemporaryDir dir;
    AppOption.ExcelDir = dir.path() + QLatin1Char('/');
    // No such file exists, so the output is a plain workbook without a template.
    AppOption.ExcelFormMatrix = dir.filePath(QStringLiteral("none.xlsx"));
    auto *w = qobject_cast<TfrmMatrix *>(OpenToolWindow(m_form, TToolWindow::Matrix, {}));
    QVERIFY(w);
    QVERIFY(waitBuilt(w));
    // A known text, set once the window is built, shows whether an output touches the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's text"));

    // The answer is queued before the command that asks for it. The name ends in ".xls", but the
    // workbook is read back below as "m.xlsx".
    m_presenter->answerFile(dir.filePath(QStringLiteral("m.xls")));
    w->actExcelExecute();
    // Written in the background: the message says it is done.
    QTRY_VERIFY_WITH_TIMEOUT(!m_presenter->messages.isEmpty() && m_presenter->messages.last().text == QStringLiteral("ファイルが出力されました。"), 30000);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("the user's text"));
    const auto book = kxtest::XlsxFile::Open(dir.filePath(QStringLiteral("m.xlsx")));
    QCOMPARE(book->ActiveSheet()->Cell(1, 1).text, QStringLiteral("OBJECT＼被参照"));
    // Worksheet cells count from 1: cell (2, 4) is table row 1, column 3, the second related
    // object.
    QCOMPARE(book->ActiveSheet()->Cell(2, 4).text, QStringLiteral("View 1"));
    QCOMPARE(AppOption.ExcelDir, dir.path() + QLatin1Char('/'));

    // Asked first: No leaves the clipboard; Yes with the box unticked writes tabs.
    AppOption.PasteDialog = true;
    // Starts at 1 so that the 0 checked below can only come from the unticked box.
    AppOption.PasteColumn = 1;
    m_presenter->answer(IDNO);
    w->actCopyExecute();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("the user's text"));
    m_presenter->answer(IDYES, {false});
    w->actCopyExecute();
    QCOMPARE(AppOption.PasteColumn, 0);
    // The text begins with row 0, the schemas. The replacement turns the two names into the schema
    // name twice: two tabs, schema, tab, schema, line end.
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("\t\tTab_id_seq\tView 1\r\n")
                                                             .replace(QStringLiteral("Tab_id_seq\tView 1"),
                                                                      kSchema + QStringLiteral("\t") + kSchema)));
    // Not asked: the stored separator.
    AppOption.PasteDialog = false;
    AppOption.PasteColumn = 1;
    // Counted beforehand, because the list still holds the messages of the earlier steps; one more
    // means that no question was asked.
    const int asked = int(m_presenter->messages.size());
    w->actCopyExecute();
    QCOMPARE(int(m_presenter->messages.size()), asked + 1); // the completion only
    // This is row 1, the names, now joined by commas because PasteColumn is 1.
    QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral(",,Tab_id_seq,View 1\r\n")));
}

// Widgets and the clipboard need a GUI application object, which the guiless main does not create.
QTEST_MAIN(tst_matrixwindow)
#include "tst_matrixwindow.moc"
