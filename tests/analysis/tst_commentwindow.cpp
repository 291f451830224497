// The comment check window driven offscreen: the comment lines of two
// selected functions, a program without comments, the source opened at a
// line, and the list written out; the read of the programs' scripts behind
// another window's statement.
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/loadwait.h"
#include "support/windowfixture.h"
#include "support/windowwait.h"

#include "analysis/analysiswindows.h"
#include "analysis/fcomment.h"
#include "browser/browsertestwindow.h"
#include "analysistestlist.h"
#include "browser/frmobject.h"
#include "browser/objectlistview.h"
#include "browser/toolwindowopener.h"
#include "controls/kxmemo.h"
#include "controls/kxstringgrid.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "editor/editorutils.h"
#include "objects/objectswindows.h"
#include "support/xlsxfile.h"
#include "platform/excel/kxworksheet.h"
#include "support/tctlprobe.h"

#include <QClipboard>
#include <QTemporaryDir>
#include <QtTest>

using namespace kxanalysis;

namespace {
const QString kSchema = QStringLiteral("Cm \"C\" 表");

// The function with comments, as it is made, or with one comment line more.
QString hasComments(bool more)
{
    return QStringLiteral("CREATE OR REPLACE FUNCTION \"Cm \"\"C\"\" 表\".\"Has Comments\"(a integer) RETURNS text "
                          "LANGUAGE plpgsql AS $$\n"
                          "BEGIN\n"
                          "  -- 日本語のコメント\n"
                          "  /* block\n"
                          "     over lines */\n"
                          "%1"
                          "  RETURN 'not -- a comment';\n"
                          "END $$;")
        .arg(more ? QStringLiteral("  -- one more\n") : QString());
}

// The listed rows, their cells after the OID joined by "|".
QStringList gridLines(TkxStringGrid *g)
{
    QStringList lines;
    for (int r = 1; r < g->RowCount(); ++r)
        lines.append(g->Rows(r).mid(1).join(QLatin1Char('|')).trimmed());
    return lines;
}

} // namespace

class tst_commentwindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void commentLinesOfTheSelectedPrograms();
    void readsBehindAHeldSession();

private:
    std::unique_ptr<kxtest::TempSettings> m_settings;
};

void tst_commentwindow::initTestCase()
{
    EditorInitialize();
    RegisterObjectsWindows();
    RegisterAnalysisWindows();
    KX_REQUIRE_DB();
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"Cm \"\"C\"\" 表\" CASCADE;"
        "CREATE SCHEMA \"Cm \"\"C\"\" 表\";"
        "SET search_path = \"Cm \"\"C\"\" 表\";"
        "CREATE FUNCTION \"select\"() RETURNS int LANGUAGE sql AS 'SELECT 1';"
        "CREATE TABLE plain (a int);")
        + hasComments(false));
}

void tst_commentwindow::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS \"Cm \"\"C\"\" 表\" CASCADE"));
}

void tst_commentwindow::commentLinesOfTheSelectedPrograms()
{
    kxtest::WindowFixture<> fixture;
    TkxScriptedPresenter &presenter = fixture.presenter;
    // Its first list read ends before the schema's objects are asked for.
    QPointer<TfrmObject> form = fixture.superLogon(kSchema);
    QVERIFY(form);
    kxtest::showSchemaObjects(form, kSchema);
    QCOMPARE(kxtest::selectObjects(form, {{QStringLiteral("Has Comments"), otFunction},
                                          {QStringLiteral("select"), otFunction}, {QStringLiteral("plain"), otTable}}),
             QString());

    auto *w = kxtest::waitLoadsEnded(qobject_cast<TfrmComment *>(OpenToolWindow(form, TToolWindow::Comment, {})));
    QVERIFY(w);
    QCOMPARE(w->Programs().size(), 2); // the table is no program
    TkxStringGrid *g = kxtest::child<TkxStringGrid>(w, "grdComment");
    const QStringList lines = gridLines(g);
    // The function's text as the script writes it: find the listed lines by content.
    QCOMPARE(lines.size(), 4);
    // The arguments as the object list shows them.
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("Has Comments|FUNCTION|int4|")), qPrintable(lines.at(0)));
    QVERIFY(lines.at(0).endsWith(QStringLiteral("-- 日本語のコメント")));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("|||")));
    QVERIFY(lines.at(1).endsWith(QStringLiteral("/* block")));
    QVERIFY(lines.at(2).endsWith(QStringLiteral("over lines */")));
    QCOMPARE(lines.at(3), QStringLiteral("select|FUNCTION||-|（コメントはありません）"));
    // Only the OID is hidden; the comment takes the rest of the width.
    QVERIFY(kxtest::gridColumnWidth(*g, 0) == 0 && kxtest::gridColumnWidth(*g, 1) > 0 && kxtest::gridColumnWidth(*g, 4) > 0);
    QVERIFY(kxtest::gridColumnWidth(*g, 5) >= 100);

    // A double-click opens the source at the line.
    const int line = g->Cells(4, 2).toInt();
    QWidget *source = w->OpenSource(2);
    QVERIFY(source);
    auto *memo = source->findChild<TkxMemo *>(QStringLiteral("txtSQL"));
    QVERIFY(memo);
    QVERIFY(line > 0);
    // The source window reads its text without a local wait; the jump follows it.
    QTRY_VERIFY2_WITH_TIMEOUT(memo->GetLineNumberCount() >= line
                                  && memo->Lines()->Get(memo->Row()).contains(QStringLiteral("/* block")),
                              qPrintable(memo->Lines()->Get(memo->Row())), 30000);
    // Another line of the same program: the open window comes to the front
    // and its caret moves there.
    QCOMPARE(w->OpenSource(1), source);
    QCOMPARE(memo->Lines()->Get(memo->Row()).trimmed(), QStringLiteral("-- 日本語のコメント"));

    // Clipboard: the OID first, no heading; the workbook: headings, no OID.
    AppOption.PasteDialog = false;
    AppOption.PasteColumn = 0;
    w->actCopyExecute();
    const QStringList copied = QGuiApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    QCOMPARE(copied.first().section(QLatin1Char('\t'), 0, 1),
             kxtest::superScalar(QStringLiteral("SELECT '\"Cm \"\"C\"\" 表\".\"Has Comments\"'::regproc::oid"))
                 + QStringLiteral("\tHas Comments"));
    QTemporaryDir dir;
    presenter.answerFile(dir.filePath(QStringLiteral("c.xls")));
    w->actExcelExecute();
    // Written in the background: the message says it is done.
    QTRY_VERIFY_WITH_TIMEOUT(!presenter.messages.isEmpty() && presenter.messages.last().text == QStringLiteral("ファイルに出力しました。"), 30000);
    const auto book = kxtest::XlsxFile::Open(dir.filePath(QStringLiteral("c.xlsx")));
    QCOMPARE(book->ActiveSheet()->Cell(1, 1).text, QStringLiteral("プログラム名"));
    QCOMPARE(book->ActiveSheet()->Cell(1, 5).text, QStringLiteral("コメント"));
    QCOMPARE(book->ActiveSheet()->Cell(2, 1).text, QStringLiteral("Has Comments"));
    QCOMPARE(book->ActiveSheet()->Cell(5, 5).text, QStringLiteral("（コメントはありません）"));
}

// The programs' scripts are read without a local wait: another window's
// statement holds no input, Escape in the window ends the read with the list
// as it was, and once the session is free the list is read anew.
void tst_commentwindow::readsBehindAHeldSession()
{
    kxtest::WindowFixture<> fixture;
    TkxScriptedPresenter &presenter = fixture.presenter;
    QPointer<TfrmObject> form = fixture.superLogon(kSchema);
    QVERIFY(form);
    kxtest::showSchemaObjects(form, kSchema);
    QCOMPARE(kxtest::selectObjects(form, {{QStringLiteral("Has Comments"), otFunction}}), QString());
    auto *w = kxtest::waitLoadsEnded(qobject_cast<TfrmComment *>(OpenToolWindow(form, TToolWindow::Comment, {})));
    QVERIFY(w);
    auto *grid = kxtest::child<TkxStringGrid>(w, "grdComment");
    const QStringList before = gridLines(grid);
    QCOMPARE(before.size(), 3);
    // The function changes: a list read anew shows its new comment line.
    kxtest::execAsSuper(hasComments(true));
    const auto restore = qScopeGuard([] { kxtest::execAsSuper(hasComments(false)); });
    QLineEdit other; // another window
    other.show();
    kxtest::CheckLoadBehindHeldSession(
        *form->Session().Connection(), [&] { w->Reload(); }, [&] { return kxtest::LoadsRunning(w); }, grid, {&other},
        [&] { QCOMPARE(gridLines(grid), before); },
        [&] {
            const QStringList after = gridLines(grid);
            QCOMPARE(after.size(), 4);
            QCOMPARE(after.mid(0, 3), before);
            QVERIFY2(after.at(3).endsWith(QStringLiteral("-- one more")), qPrintable(after.at(3)));
        });
    QVERIFY(presenter.messages.isEmpty());
}

QTEST_MAIN(tst_commentwindow)
#include "tst_commentwindow.moc"
