// View window on the test cluster: views with names that need quoting open
// from the object list and recompile from their source page unchanged
// (definition, options the window does not show, comments); a new view from
// its template; a comment-only compile and a DROP plus CREATE keep the view's
// commented INSTEAD OF trigger; a failing run commits nothing and keeps the
// edits; the page-change question; the condition panel shared by the data
// and explain pages.
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "controls/frmddlexec.h"
#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "controls/kxstringgrid.h"
#include "controls/kxtreeview.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/definitionrun.h"
#include "frames/framemo.h"
#include "frames/rexplan.h"
#include "objects/objectswindows.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "relations/frmview.h"
#include "relations/relationdatapage.h"
#include "relations/relationswindows.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/loadwait.h"
#include "support/windowwait.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QtTest>

namespace {

// Blanks, capitals and a quote in the schema name, so that each qualified name in these tests has
// to be quoted in its schema part too.
const QString Schema = QStringLiteral("Mixed \"VW\" Schema");
const QString Base = QStringLiteral("base");

// The quoted, schema-qualified name as it stands in SQL text. To pass it as a string, for instance
// to regclass, it needs QuoteLiteral on top.
QString qs(const QString &name)
{
    return kxtest::qualifiedName(Schema, name);
}

// What a view is on the server: query, options, comments, triggers with
// their comments.
QString serverState(const QString &name)
{
    // The quoted name becomes a string literal that the server casts to the view's oid. concat_ws
    // leaves out NULL parts together with their separator, so a view without options or comment
    // gives a shorter string. Columns and triggers without a comment show "-" instead, as in
    // "id=key,amount=-".
    const QString rel = QStringLiteral("%1::regclass").arg(QuoteLiteral(qs(name)));
    return kxtest::superScalar(
        QStringLiteral("SELECT concat_ws(' | ', pg_get_viewdef(%1), "
                       "(SELECT array_to_string(reloptions, ',') FROM pg_class WHERE oid = %1), "
                       "obj_description(%1, 'pg_class'), "
                       "(SELECT string_agg(attname || '=' || coalesce(col_description(%1, attnum), '-'), ',' "
                       "ORDER BY attnum) FROM pg_attribute WHERE attrelid = %1 AND attnum > 0), "
                       "(SELECT string_agg(tgname || '=' || coalesce(obj_description(oid, 'pg_trigger'), '-'), ',') "
                       "FROM pg_trigger WHERE tgrelid = %1))")
            .arg(rel));
}

using Session = kxtest::DefinitionSession;

// The compile (the read of the view's triggers, then its statements) and
// the reload it starts have ended.
bool compiled(TfrmView *w)
{
    // The three states follow on one another, so waiting for the compile alone would let a test
    // read the window during the reload. A null from waitWhile makes the result false and fails
    // the calling test.
    return kxtest::waitWhile(
               w, [](const TfrmView &v) { return v.Compiling() || CompileHistoryReading(v) || v.DefineLoading(); },
               60000)
           != nullptr;
}

} // namespace

// The views from initTestCase are shared by several tests, while tests that need a special view
// create their own in the same scratch schema. cleanupTestCase then drops that schema as a whole.
class TestViewWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void opensAndRecompiles_data();
    void opensAndRecompiles();
    void newViewFromTemplate();
    void triggerKeptThroughCompiles();
    void definitionPageStatements();
    void failedRunKeepsEdits();
    void pageChangeQuestion_data();
    void pageChangeQuestion();
    void conditionsShapeDataAndPlan();
    void deleteCommand();
};

void TestViewWindow::initTestCase()
{
    RegisterRelationsWindows();
    RegisterObjectsWindows();
    // Without a database the set-up just ends here, and the tests deal with it one by one through
    // KX_REQUIRE_DB.
    if (!kxtest::haveDatabase())
        return;
    // The table gets ids 1 to 20, so row 7 reads 7, 'n7', 10.50. The first view carries three
    // options, one of which the window does not show, and comments with quotes and non-ASCII text.
    // The second renames a column and has a backslash in a comment. The third has a keyword for
    // its own name and for its column.
    kxtest::makeScratchSchema(
        Schema,
        QStringLiteral("CREATE TABLE %1 (id int, \"Name\" varchar(20), amount numeric(10,2));"
                       "INSERT INTO %1 SELECT g, 'n' || g, g * 1.5 FROM generate_series(1, 20) g;"
                       "CREATE VIEW %2 WITH (security_barrier = true, check_option = local, security_invoker = true)"
                       " AS SELECT id, \"Name\", amount FROM %1 WHERE id > 0;"
                       "COMMENT ON VIEW %2 IS 'sales ''Q1''';"
                       "COMMENT ON COLUMN %2.\"Name\" IS '顧客';"
                       "CREATE VIEW %3 AS SELECT id AS \"番号\", amount FROM %1;"
                       "COMMENT ON COLUMN %3.amount IS 'a\\b';"
                       "CREATE VIEW %4 WITH (check_option = cascaded) AS SELECT id AS \"select\" FROM %1 WHERE id < 10;")
            .arg(qs(Base), qs(QStringLiteral("Sales \"Q1\"")), qs(QStringLiteral("売上")),
                 qs(QStringLiteral("select"))));
}

void TestViewWindow::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
}

void TestViewWindow::opensAndRecompiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("securityBarrier");
    QTest::addColumn<QString>("checkOption");
    // Empty option texts in the rows below mean that the view was created without that option, and
    // the box must then be empty.
    QTest::newRow("quotes, every option") << "Sales \"Q1\"" << QStringList{"id", "Name", "amount"} << "true"
                                          << "local";
    QTest::newRow("non-ASCII names") << "売上" << QStringList{"番号", "amount"} << "" << "";
    QTest::newRow("keyword") << "select" << QStringList{"select"} << "" << "cascaded";
}

void TestViewWindow::opensAndRecompiles()
{
    KX_REQUIRE_DB();
    QFETCH(QString, name);
    QFETCH(QStringList, columns);
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // Taken before the window opens. A compile of the unchanged source must lead back to exactly
    // this string.
    const QString before = serverState(name);

    auto *w = qobject_cast<TfrmView *>(conn->OpenObject(otView, Schema, name, omDefine));
    QVERIFY(w);
    QVERIFY(kxtest::waitDefined(w, 60000));
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("VIEW - ") + Schema + QLatin1Char('.') + name
                                        + QStringLiteral(" @ ")));
    // An existing view's name is locked; newViewFromTemplate checks that it is open for a new one.
    QVERIFY(!kxtest::child<QWidget>(w, "pnlName")->isEnabled());
    // Row 0 of the grid is its heading, so three columns make four rows, and column i of the view
    // stands in row i + 1.
    QCOMPARE(kxtest::child<TkxStringGrid>(w, "grdColumn")->RowCount(), columns.size() + 1);
    for (int i = 0; i < columns.size(); ++i)
        QCOMPARE(kxtest::child<TkxStringGrid>(w, "grdColumn")->Cells(0, i + 1), columns.at(i));
    // QTEST compares with the value of the named column in the current data row.
    QTEST(kxtest::child<TkxComboBox>(w, "cmbSecurityBarrier")->currentText(), "securityBarrier");
    QTEST(kxtest::child<TkxComboBox>(w, "cmbCheckOption")->currentText(), "checkOption");
    QVERIFY(!w->Modified());
    // A second open brings the first window to the front.
    QVERIFY(!conn->OpenObject(otView, Schema, name, omDefine));
    // The count shows that the second open really added no window.
    QCOMPARE(fixture.main.mdi->subWindowList().size(), 2);

    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(w, "tabSource"));
    QVERIFY(kxtest::waitDefined(w, 60000));
    // Copied now, because the compile is followed by a reload. The preview is held against these
    // lines below.
    const QStringList source = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
    QCOMPARE(source.first(), QStringLiteral("CREATE OR REPLACE VIEW ") + qs(name));
    w->Compile();
    QVERIFY(compiled(w));
    QCOMPARE(fixture.previews.size(), 1);
    // What is shown for running must be the page's text line by line, with nothing added or
    // rearranged.
    QCOMPARE(fixture.previews.first(), source);
    QCOMPARE(serverState(name), before);
    QVERIFY(!w->Modified());
    kxtest::closeWindow(w);
}

void TestViewWindow::newViewFromTemplate()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // An empty name asks for a window for a new view.
    auto *w = qobject_cast<TfrmView *>(conn->OpenObject(otView, Schema, QString(), omDefine));
    QVERIFY(w);
    QVERIFY(kxtest::waitDefined(w, 60000));
    QCOMPARE(w->windowTitle(), QStringLiteral("VIEW - 新規"));
    auto *pnlName = kxtest::child<QWidget>(w, "pnlName");
    QVERIFY(pnlName->isEnabled());
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    QCOMPARE(pagObject->currentWidget(), kxtest::child<QWidget>(w, "tabSource"));
    auto *tabDefine = kxtest::child<QWidget>(w, "tabDefine");
    // These pages stay hidden as long as there is no view on the server for them to describe.
    for (QWidget *page : {tabDefine, kxtest::child<QWidget>(w, "tabData"), kxtest::child<QWidget>(w, "tabExplan"), kxtest::child<QWidget>(w, "tabGrant"), kxtest::child<QWidget>(w, "tabCross")})
        QVERIFY(!pagObject->isTabVisible(pagObject->indexOf(page)));
    // With no name the compile stops by an EAbort exception after asking for one, before any
    // statement is run.
    QVERIFY_THROWS_EXCEPTION(EAbort, w->Compile());
    QCOMPARE(fixture.messages(), QStringList({"名前を入力して下さい。"}));

    // Leaving the name box seeds the template; a later name is patched in.
    auto *txtName = kxtest::child<TkxStrEdit>(w, "txtName");
    txtName->setText(QStringLiteral("first"));
    // The exit handler is called directly, as no real focus change takes place in this test.
    w->txtNameExit(false);
    QCOMPARE(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList(),
             QStringList({"CREATE VIEW " + qs("first") + " AS", "SELECT"}));
    txtName->Save();
    const QString name = QStringLiteral("New \"V\"");
    txtName->setText(name);
    w->txtNameExit(false);
    // The new name has to replace "first" in the CREATE line, with its quotes doubled as an
    // identifier needs them.
    QCOMPARE(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList().first(), "CREATE VIEW " + qs(name) + " AS");
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines({"CREATE VIEW " + qs(name) + " AS", QStringLiteral("SELECT 1 AS one")});
    w->Compile();
    QVERIFY(compiled(w));
    // The server hands back its own rendering of the query, with a semicolon at the end. Blanks
    // around it are trimmed before the comparison.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT pg_get_viewdef(%1::regclass)").arg(QuoteLiteral(qs(name))))
                 .trimmed(),
             QStringLiteral("SELECT 1 AS one;"));
    // After its first compile the window has turned into one for an existing view: the title shows
    // the name, the name box is locked and the definition page appears.
    QVERIFY(!w->IsNew());
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("VIEW - ") + Schema + QLatin1Char('.') + name));
    QVERIFY(!pnlName->isEnabled());
    QVERIFY(pagObject->isTabVisible(pagObject->indexOf(tabDefine)));
    kxtest::closeWindow(w);
}

void TestViewWindow::triggerKeptThroughCompiles()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("Trig \"V\"");
    // SET ROLE makes the test user the owner of the view, the function and the trigger, where the
    // superuser would own them otherwise. RESET ROLE hands the session back as it was.
    kxtest::execAsSuper(
        QStringLiteral("SET ROLE %5; CREATE VIEW %1 AS SELECT id, amount FROM %2;"
                       "CREATE FUNCTION %3.ins() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
                       "CREATE TRIGGER %4 INSTEAD OF INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION %3.ins();"
                       "COMMENT ON TRIGGER %4 ON %1 IS 'keeps ''it''';"
                       "COMMENT ON COLUMN %1.id IS 'key'; RESET ROLE;")
            .arg(qs(name), qs(Base), QuoteName(Schema), QuoteName(QStringLiteral("On \"Ins\"")),
                 QuoteName(kxtest::dbParams().user)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmView(conn, Schema, name, omDefine, 0);
    QVERIFY(kxtest::waitDefined(w, 60000));
    kxtest::child<TkxStrEdit>(w, "txtComment")->setText(QStringLiteral("changed"));
    // The flag is set by hand, in place of the edit a user would have typed.
    w->SetModified(true);
    w->Compile();
    QVERIFY(compiled(w));
    QCOMPARE(fixture.previews.size(), 1);
    // Only the comment was changed, yet the script also contains the trigger, its name quoted as
    // "On ""Ins""".
    QVERIFY2(fixture.previews.first().contains(QStringLiteral("CREATE OR REPLACE TRIGGER \"On \"\"Ins\"\"\"")),
             qPrintable(fixture.previews.first().join(QLatin1Char('\n'))));
    QVERIFY(!w->Modified());
    const QString changed = serverState(name);
    // The view has no options and NULL parts are skipped, so its new comment comes directly after
    // the query. "amount=-" is a column without a comment, and the trigger's comment has come
    // through with its inner quotes.
    QVERIFY2(changed.contains(QStringLiteral("| changed | id=key,amount=- | On \"Ins\"=keeps 'it'")),
             qPrintable(changed));

    // A source page that drops the view brings the trigger and its comment back.
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(w, "tabSource"));
    QVERIFY(kxtest::waitDefined(w, 60000));
    const QStringList source = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
    // The source is put behind a DROP VIEW. On the server the trigger and the comments go with the
    // dropped view, so the run has to create them all again.
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines(QStringList{QStringLiteral("DROP VIEW ") + qs(name), QStringLiteral(";")} + source);
    w->Compile();
    QVERIFY(compiled(w));
    QCOMPARE(fixture.previews.size(), 2);
    // The whole state is compared and not just the trigger, so a lost column comment would be
    // noticed as well.
    QCOMPARE(serverState(name), changed);
    kxtest::closeWindow(w);
}

void TestViewWindow::definitionPageStatements()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("Opt \"V\"");
    // One option is written in capitals, to see how it loads. The other, security_invoker, has no
    // box in the window and must survive the compile.
    kxtest::execAsSuper(QStringLiteral("SET ROLE %3; CREATE VIEW %1 WITH (security_barrier = TRUE, security_invoker = on)"
                                       " AS SELECT id, amount FROM %2; RESET ROLE;")
                            .arg(qs(name), qs(Base), QuoteName(kxtest::dbParams().user)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmView(conn, Schema, name, omDefine, 0);
    QVERIFY(kxtest::waitDefined(w, 60000));
    // Stored upper case loads lower-cased; the option area unfolds and folds.
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbSecurityBarrier")->currentText(), QStringLiteral("true"));
    QCOMPARE(kxtest::child<QWidget>(w, "pnlFieldTop")->maximumHeight(), 48);
    w->btnOptionOpenerClick();
    QCOMPARE(kxtest::child<QWidget>(w, "pnlFieldTop")->maximumHeight(), 100);
    QCOMPARE(kxtest::child<QPushButton>(w, "btnOptionOpener")->text(), QStringLiteral("▲オプション"));
    w->btnOptionOpenerClick();
    QCOMPARE(kxtest::child<QWidget>(w, "pnlFieldTop")->maximumHeight(), 48);
    QCOMPARE(kxtest::child<QPushButton>(w, "btnOptionOpener")->text(), QStringLiteral("▼オプション"));

    // The comment editor's write-back is an edit.
    {
        TkxModalRunnerScope runner([](QDialog &d) {
            d.findChild<TkxMemo *>(QStringLiteral("txtComment"))->Lines()->SetTextStr(QStringLiteral("金額"));
            return 1;
        });
        // Column 3, row 2. Row 0 is the heading and row 1 is "id", so this is the row of "amount".
        kxtest::child<TkxStringGrid>(w, "grdColumn")->FocusCell(3, 2);
        w->grdColumnEditButtonClick();
    }
    QVERIFY(w->Modified());
    // Emptying a box must lead to RESET and filling one to SET, so one option is taken away and
    // another added.
    kxtest::child<TkxComboBox>(w, "cmbSecurityBarrier")->setText(QString());
    kxtest::child<TkxComboBox>(w, "cmbCheckOption")->setText(QStringLiteral("local"));
    QStringList change;
    w->GetSource(change);
    const QString target = qs(name);
    // Just the changes appear: no statement for "id", for the query or for security_invoker. Each
    // statement is followed by a line with its ";".
    QCOMPARE(change, QStringList({"ALTER VIEW " + target + " RESET ( security_barrier )", ";",
                                  "ALTER VIEW " + target + " SET ( check_option = 'local' )", ";",
                                  "COMMENT ON COLUMN " + target + ".\"amount\" IS '金額'", ";"}));
    w->Compile();
    QVERIFY(compiled(w));
    QCOMPARE(fixture.previews.size(), 1);
    // security_barrier is gone, check_option has joined the untouched security_invoker, and as the
    // view has no comment of its own the columns follow directly.
    QVERIFY2(serverState(name).contains(QStringLiteral("| security_invoker=on,check_option=local | id=-,amount=金額")),
             qPrintable(serverState(name)));
    // The full script keeps the option the window does not show.
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(w, "tabSource"));
    QVERIFY(kxtest::waitDefined(w, 60000));
    QVERIFY(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList().contains(QStringLiteral(" ,  security_invoker = 'on'")));
    kxtest::closeWindow(w);
}

void TestViewWindow::failedRunKeepsEdits()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("売上");
    Session session;
    // Unticks the stop-on-error box in the run dialog, so that the run goes on past the failing
    // statement. It uses the session's presenter and is therefore declared after the session.
    const kxtest::AutoCloseDialogs goingOn(session.presenter, [](TfrmDDLExec &d) {
        kxtest::child<QCheckBox>(d, "chkErrorStop")->setChecked(false);
    });
    BrowserTestWindow main;
    TfrmObject *conn = kxtest::logon();
    const QString before = serverState(name);
    // Opens straight on the source page, since the edits here are to the script itself.
    auto *w = new TfrmView(conn, Schema, name, omSource, 0);
    QVERIFY(kxtest::waitDefined(w, 60000));
    // A valid statement, one that fails for an unknown column, and another valid one. The first
    // shows whether earlier work is rolled back, the last whether anything after the error is
    // committed.
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines({"COMMENT ON VIEW " + qs(name) + " IS 'first'", QStringLiteral(";"),
                                  QStringLiteral("SELECT no_such_column FROM ") + qs(Base), QStringLiteral(";"),
                                  "COMMENT ON COLUMN " + qs(name) + ".amount IS 'after'"});
    w->SetModified(true); // as the user's edit does
    w->Compile();
    QVERIFY(compiled(w));
    // Neither comment may have reached the server, the one before the error as little as the one
    // after it.
    QCOMPARE(serverState(name), before);
    QVERIFY(w->Modified());
    QCOMPARE(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList().first(), "COMMENT ON VIEW " + qs(name) + " IS 'first'");
    // The run dialog closes on its own time, so its end is awaited before the window under it is
    // closed.
    QTRY_COMPARE_WITH_TIMEOUT(TfrmDDLExec::OpenCount(), 0, 30000);
    kxtest::closeWindow(w);
}

void TestViewWindow::pageChangeQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("pageChanged");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("comment"); // on the server afterwards
    // Cancel stays on the page with the edit still pending, and the server's comment remains
    // empty. No moves on and forgets the edit.
    QTest::newRow("cancel keeps the page and the edit") << int(IDCANCEL) << false << true << "";
    QTest::newRow("no drops the edit") << int(IDNO) << true << false << "";
    // The compile reads the view's triggers without a local wait; the page
    // asked for is shown once it has run.
    QTest::newRow("yes compiles first") << int(IDYES) << true << false << "asked";
}

void TestViewWindow::pageChangeQuestion()
{
    KX_REQUIRE_DB();
    QFETCH(int, answer);
    QFETCH(bool, pageChanged);
    QFETCH(bool, modified);
    QFETCH(QString, comment);
    const QString name = QStringLiteral("select");
    // The "yes" row leaves a comment on this shared view, so each row begins by removing it.
    kxtest::execAsSuper(QStringLiteral("COMMENT ON VIEW %1 IS NULL").arg(qs(name)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmView(conn, Schema, name, omDefine, 0);
    QVERIFY(kxtest::waitDefined(w, 60000));
    kxtest::child<TkxStrEdit>(w, "txtComment")->setText(QStringLiteral("asked"));
    w->SetModified(true);
    // Queued ahead, because the page change below brings up the question.
    fixture.presenter.answer(answer);
    auto *tabCross = kxtest::child<QWidget>(w, "tabCross");
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    pagObject->setCurrentWidget(tabCross);
    // With Cancel or No there is no compile to wait for, and with Yes the page changes once it has
    // ended. One wait serves all three rows.
    QVERIFY(compiled(w));
    // value(0) gives an empty string when no question came, so the comparison fails cleanly where
    // an index would be out of range.
    QCOMPARE(fixture.messages().value(0), QStringLiteral("情報が変更されています。コンパイルしますか？"));
    QCOMPARE(pagObject->currentWidget() == tabCross, pageChanged);
    QCOMPARE(w->Modified(), modified);
    // A view without a comment gives NULL, which coalesce turns into the empty text of the first
    // two data rows.
    QCOMPARE(kxtest::superScalar(
                 QStringLiteral("SELECT coalesce(obj_description(%1::regclass, 'pg_class'), '')").arg(QuoteLiteral(qs(name)))),
             comment);
    kxtest::closeWindow(w);
}

void TestViewWindow::conditionsShapeDataAndPlan()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmView(conn, Schema, QStringLiteral("Sales \"Q1\""), omData, 0);
    QVERIFY(kxtest::waitDefined(w, 60000));
    TkxRelationDataPage *page = kxtest::child<TkxRelationDataPage>(w, "fraDataPage");
    // The condition panel moves between the pages' splitters.
    QWidget *panel = kxtest::child<QWidget>(page, "pnlWhere");
    auto *splWhere = kxtest::child<QSplitter>(page, "splWhere");
    auto *grdWhere = kxtest::child<TkxStringGrid>(page, "grdWhere");
    auto *fraExplan = kxtest::child<TfraExplan>(w, "fraExplan");
    // There is a single condition panel for both pages. The splitter that holds it tells which
    // page has it at the moment.
    QVERIFY(splWhere->indexOf(panel) >= 0);
    // Row 1 is the first one below the heading. The value 7 is meant to pick out a single row of
    // the view.
    grdWhere->setCells(page->FirstConditionColumn(), 1, QStringLiteral("7"));
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    pagObject->setCurrentWidget(kxtest::child<QWidget>(w, "tabExplan"));
    QVERIFY(kxtest::waitDefined(w, 60000));
    QCOMPARE(pagObject->currentWidget(), kxtest::child<QWidget>(w, "tabExplan"));
    QVERIFY(kxtest::child<QSplitter>(w, "splExplan")->indexOf(panel) >= 0);
    // The condition typed on the data page has to be part of the statement being explained.
    QVERIFY2(fraExplan->SQL().contains(QStringLiteral("WHERE")), qPrintable(fraExplan->SQL()));
    // The plan is fetched in the background, so the tree is looked at after the loads have ended.
    QTRY_VERIFY_WITH_TIMEOUT(!kxtest::LoadsRunning(fraExplan), 30000);
    QVERIFY(kxtest::child<TkxTreeView>(fraExplan, "lstPlan")->TopCount() > 0);
    // The condition stays for the data page, which gets the panel back.
    pagObject->setCurrentWidget(kxtest::child<QWidget>(w, "tabData"));
    QVERIFY(kxtest::waitDefined(w, 60000));
    QVERIFY(splWhere->indexOf(panel) >= 0);
    QCOMPARE(grdWhere->Cells(page->FirstConditionColumn(), 1), QStringLiteral("7"));
    // Of the ids 1 to 20 one is 7. No "Name" is '7' and no amount is 7 (4 gives 6.00, 5 gives
    // 7.50), so a count of 1 also proves that the value was applied to the id column.
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::child<TfraData>(page, "fraData")->Query()->RecordCount(), 1, 30000);
    kxtest::closeWindow(w);
}

void TestViewWindow::deleteCommand()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("Gone \"V\"");
    // Created as the test user, who thus owns the view and may drop it.
    kxtest::execAsSuper(QStringLiteral("SET ROLE %3; CREATE VIEW %1 AS SELECT id FROM %2; RESET ROLE;")
                            .arg(qs(name), qs(Base), QuoteName(kxtest::dbParams().user)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // A QPointer becomes null when the window is deleted. Here the window closes itself, so a
    // plain pointer would be left dangling.
    QPointer<TfrmView> w = new TfrmView(conn, Schema, name, omDefine, 0);
    QVERIFY(kxtest::waitDefined(w, 60000));
    fixture.presenter.answer(IDYES);
    w->actDeleteExecute();
    // The DROP is sent without a local wait.
    QTRY_VERIFY_WITH_TIMEOUT(!w || !w->Deleting(), 30000);
    QCOMPARE(fixture.messages(), QStringList({"オブジェクトを削除しますか？", "オブジェクトが削除されました。"}));
    // pg_class keeps the bare name without quotes or schema, so the name goes in as a literal and
    // not through qs().
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname = %1").arg(QuoteLiteral(name))),
             QStringLiteral("0"));
    QTRY_VERIFY(w.isNull()); // closed once the DROP has run
}

QTEST_MAIN(TestViewWindow)
#include "tst_viewwindow.moc"
