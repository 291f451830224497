// The sequence, stored-program source and aggregate windows and the sample
// viewer, offscreen on the test cluster with names that need quoting: one
// window per object, the new-object state, the page question, a compile of
// each kind, an emptied source page refused, the windows that close
// themselves after their handler, and one sample viewer per window.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "controls/kxnumedit.h"
#include "controls/kxstredit.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/startup.h"
#include "core/windowlayout.h"
#include "frames/fragrant.h"
#include "frames/framemo.h"
#include "objects/frmaggregate.h"
#include "objects/frmsample.h"
#include "objects/frmseq.h"
#include "objects/frmsource.h"
#include "objects/objectswindows.h"
#include "platform/rtl/kxexception.h"
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/runasuser.h"
#include "support/sessionsql.h"
#include "support/windowwait.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QtTest>

namespace {

// The schema name has a space, an upper-case letter and double quotes, so a statement that leaves
// out quoting, or fails to double the inner quotes, does not reach this schema. As an identifier
// it must read "tst_defw ""S""".
const QString Schema = QStringLiteral("tst_defw \"S\"");

// Quotes each part on its own and then joins them, since quoting the joined text would make one
// identifier with a dot in it. The result goes into SQL as it stands. For a regclass, regtype or
// regprocedure cast it is wrapped once more with QuoteLiteral, while comparisons with nspname or
// proname take the raw name.
QString qn(const QString &name)
{
    return QuoteRawName(Schema) + QLatin1Char('.') + QuoteRawName(name);
}

QString super(const QString &sql)
{
    return kxtest::superScalar(sql);
}

using kxtest::runAsUser;

// Finds the routine by schema and name only, without argument types, so it suits a name that has
// one overload at the time of the call. An empty answer converts to 0 instead of failing here. The
// two-argument arg() fills both places in one pass, so a percent sign inside a name is not
// expanded again.
qint64 routineOid(const QString &name)
{
    return super(QStringLiteral("SELECT P.oid FROM pg_proc P JOIN pg_namespace N ON N.oid = P.pronamespace"
                                " WHERE N.nspname = %1 AND P.proname = %2")
                     .arg(QuoteLiteral(Schema), QuoteLiteral(name)))
        .toLongLong();
}

using Session = kxtest::DefinitionSession;

// Whether the source window's read ended with the window still there.
bool sourceLoaded(TfrmSource *w)
{
    return kxtest::waitWhile(w, &TfrmSource::DefineLoading) != nullptr;
}

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase first and
// cleanupTestCase last, and a slot ending in _data feeds rows to the test of the same name. The
// tests share one schema that is not emptied between them, so each test, and each data row that
// creates an object, needs object names of its own.
class TestDefinitionWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void newWindowsAreCaptionedNew();
    void oneWindowPerCaption();
    void pageQuestion_data();
    void pageQuestion();
    void sequenceLastNumberRecreates();
    void emptiedSourcePageRefused();
    void functionCompilesAndClosesOnNewSignature();
    void newFunctionFromTemplate();
    void typeCompile_data();
    void typeCompile();
    void aggregateRecompileCloses();
    void orderedSetAggregateGrantsAndDelete();
    void sampleViewerOnePerWindow();
    void deleteDropsAndCloses_data();
    void deleteDropsAndCloses();
    void saveProposesSchemaAndName();
    void sourceReadWaitsBehindAnotherWindow();
};

// The windows are registered before the database check, so that part happens with or without a
// cluster. Without one this returns quietly and leaves the decision to KX_REQUIRE_DB, which opens
// each test.
void TestDefinitionWindows::initTestCase()
{
    RegisterObjectsWindows();
    if (!kxtest::haveDatabase())
        return;
    kxtest::makeScratchSchema(Schema, QString());
}

// Dropping the schema clears what the tests leave behind, as they do no tidying of their own
// objects beyond what a window's Delete removes.
void TestDefinitionWindows::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
}

// Two unnamed windows of one kind must be able to stand side by side under the same caption, which
// is the exception to the rule checked in oneWindowPerCaption.
void TestDefinitionWindows::newWindowsAreCaptionedNew()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *a = new TfrmSeq(conn, Schema, QString(), omDefine);
    QVERIFY(kxtest::waitDefined(a));
    auto *b = new TfrmSeq(conn, Schema, QString(), omDefine);
    QVERIFY(kxtest::waitDefined(b));
    QCOMPARE(a->windowTitle(), QStringLiteral("SEQUENCE - 新規"));
    QCOMPARE(b->windowTitle(), QStringLiteral("SEQUENCE - 新規"));
    QCOMPARE(kxtest::child<QLabel>(a, "lblLastNo")->text(), QStringLiteral("初 期 値"));
    auto *aPagObject = kxtest::child<QTabWidget>(a, "pagObject");
    // With no stored object there is no source to read, so the tab is expected to be hidden, not
    // just disabled.
    QVERIFY(!aPagObject->isTabVisible(aPagObject->indexOf(kxtest::child<QWidget>(a, "tabSource"))));
    // The caption is compared straight after construction, with no wait, so it must be set by the
    // constructor itself.
    auto *f = new TfrmSource(conn, Schema, QString(), otFunction, omSource, -1);
    QCOMPARE(f->windowTitle(), QStringLiteral("FUNCTION - 新規"));
    // The element type is spelled out because the list mixes TfrmSeq and TfrmSource pointers, from
    // which the compiler could not deduce a common type.
    for (TkxForm *w : std::initializer_list<TkxForm *>{a, b, f})
        kxtest::closeWindow(w);
}

void TestDefinitionWindows::oneWindowPerCaption()
{
    KX_REQUIRE_DB();
    runAsUser(QStringLiteral("CREATE SEQUENCE %1").arg(qn(QStringLiteral("Once"))));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmSeq(conn, Schema, QStringLiteral("Once"), omDefine);
    QVERIFY(kxtest::waitDefined(w));
    // The caption carries the raw names, not the quoted SQL form that qn gives.
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("SEQUENCE - ") + Schema + QStringLiteral(".Once @ ")));
    // The second window asks for another opening mode, omSource where the first had omDefine, and
    // is still refused: the mode plays no part in what counts as the same window. The refusal is
    // an exception from the constructor, so no second pointer ever exists to be closed.
    QVERIFY_THROWS_EXCEPTION(EAbort, new TfrmSeq(conn, Schema, QStringLiteral("Once"), omSource));
    kxtest::closeWindow(w);
}

// The first column is the answer given and the next two are the outcome expected. The last one is
// an input as well: it makes the test edit the last number, which leads the compile down the drop
// and create path instead of an alteration.
void TestDefinitionWindows::pageQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("pageChanges");
    QTest::addColumn<bool>("recompiled");
    QTest::addColumn<bool>("recreates"); // the last number changed too
    QTest::newRow("cancel keeps the page") << int(IDCANCEL) << false << false << false;
    QTest::newRow("no drops the edit") << int(IDNO) << true << false << false;
    QTest::newRow("yes compiles first") << int(IDYES) << true << true << false;
    QTest::newRow("yes re-creates first") << int(IDYES) << true << true << true;
}

void TestDefinitionWindows::pageQuestion()
{
    KX_REQUIRE_DB();
    QFETCH(int, answer);
    QFETCH(bool, pageChanges);
    QFETCH(bool, recompiled);
    QFETCH(bool, recreates);
    // Two rows answer IDYES, so the answer alone would give the same name twice and the second
    // CREATE SEQUENCE would fail. The trailing 0 or 1 from recreates keeps them apart.
    const QString name = QStringLiteral("Page q %1 %2").arg(answer).arg(int(recreates));
    runAsUser(QStringLiteral("CREATE SEQUENCE %1").arg(qn(name)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmSeq(conn, Schema, name, omDefine);
    QVERIFY(kxtest::waitDefined(w));
    // A sequence created without a CACHE clause has a cache of 1, so 7 is a value that can only
    // come from this edit.
    kxtest::child<TkxNumEdit>(w, "txtCache")->setText(QStringLiteral("7"));
    if (recreates)
        kxtest::child<TkxNumEdit>(w, "txtLastNo")->setText(QStringLiteral("40"));
    w->SetModified(true);
    // The answer has to be in place before the page is changed, because the question is raised
    // from within setCurrentWidget.
    fixture.presenter.answer(answer);
    auto *tabSource = kxtest::child<QWidget>(w, "tabSource");
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    pagObject->setCurrentWidget(tabSource);
    // After a yes the compile goes on beyond the page change, so both the current page and the
    // catalogue are looked at only once it has ended.
    QVERIFY(kxtest::waitCompileDone(w));
    QCOMPARE(fixture.messages().first(), QStringLiteral("情報が変更されています。コンパイルしますか？"));
    // Comparing the two truth values covers both outcomes in one line: the source page must be
    // current when pageChanges is true and must not be when it is false.
    QCOMPARE(pagObject->currentWidget() == tabSource, pageChanges);
    const QString cache = super(QStringLiteral("SELECT seqcache FROM pg_sequence WHERE seqrelid = %1::regclass")
                                    .arg(QuoteLiteral(qn(name))));
    // Reads the catalogue instead of the window: 7 shows that the edit was compiled, 1 that the
    // server was left alone, as after both cancel and no.
    QCOMPARE(cache, recompiled ? QStringLiteral("7") : QStringLiteral("1"));
    kxtest::closeWindow(w);
}

// A sequence's position is changed here by dropping and creating it again, so the test follows
// what such a round trip could lose: the integer type, the comment and the position itself. The
// name contains double quotes, which puts the quoting of the DROP and of the comment to the test
// too.
void TestDefinitionWindows::sequenceLastNumberRecreates()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("Last \"no\"");
    runAsUser(QStringLiteral("CREATE SEQUENCE %1 AS integer; COMMENT ON SEQUENCE %1 IS 'c'").arg(qn(name)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmSeq(conn, Schema, name, omDefine);
    QVERIFY(kxtest::waitDefined(w));
    // A sequence that has never been used has no last number yet, so the current value reads as
    // unknown and the field stays empty instead of showing the start value.
    QCOMPARE(kxtest::child<QLabel>(w, "pnlCurrent")->text(), QStringLiteral("(不明)"));
    QCOMPARE(kxtest::child<TkxNumEdit>(w, "txtLastNo")->text(), QString()); // never used
    kxtest::child<TkxNumEdit>(w, "txtLastNo")->setText(QStringLiteral("40"));
    w->SetModified(true);
    w->Compile();
    QVERIFY(kxtest::waitCompileDone(w));
    QCOMPARE(fixture.previews.size(), 1);
    // The preview must open with the DROP. The check on its type below looks for a whole entry of
    // the list, so AS integer has to stand on a line of its own.
    QCOMPARE(fixture.previews.first().first(), QStringLiteral("DROP SEQUENCE ") + qn(name));
    QVERIFY(fixture.previews.first().contains(QStringLiteral("AS integer")));
    // Creating a sequence does not by itself mark a number as used, so the window is expected to
    // have run nextval as well. That makes 40 a number already taken, and with the default step of
    // 1 the next one is 41.
    QVERIFY(w->NextValRan());
    QCOMPARE(super(QStringLiteral("SELECT obj_description(%1::regclass, 'pg_class')").arg(QuoteLiteral(qn(name)))),
             QStringLiteral("c"));
    // 加算 advances by one step from the position set and shows it.
    kxtest::child<QAction>(w, "actInc")->trigger();
    // The label is refreshed by a new read of the sequence, so it is compared only after that read
    // has ended.
    QVERIFY(kxtest::waitDefined(w));
    QCOMPARE(kxtest::child<QLabel>(w, "pnlCurrent")->text(), QStringLiteral("41"));
    kxtest::closeWindow(w);
}

void TestDefinitionWindows::emptiedSourcePageRefused()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("Emptied");
    runAsUser(QStringLiteral("CREATE SEQUENCE %1").arg(qn(name)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmSeq(conn, Schema, name, omSource);
    QVERIFY(kxtest::waitDefined(w));
    // Three blanks, not an empty list: a page holding nothing but white space must count as
    // emptied too.
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines({QStringLiteral("   ")});
    w->SetModified(true);
    w->Compile();
    QVERIFY(kxtest::waitCompileDone(w));
    // The whole message list is compared, so this refusal must be the only thing said, with no
    // question before it and no success message after it.
    QCOMPARE(fixture.messages(), QStringList{QStringLiteral("変更箇所が見つかりませんでした。")});
    QVERIFY(fixture.previews.isEmpty());
    // to_regclass gives NULL for a missing name where a regclass cast would raise an error, so a
    // lost sequence shows up here as an empty value.
    QVERIFY(!super(QStringLiteral("SELECT to_regclass(%1)").arg(QuoteLiteral(qn(name)))).isEmpty());
    kxtest::closeWindow(w);
}

void TestDefinitionWindows::functionCompilesAndClosesOnNewSignature()
{
    KX_REQUIRE_DB();
    // The body has a semicolon alone on a line, just like the terminator line the window puts
    // after the source. Within the dollar quotes it is body text, and splitting the statement
    // there would send the server half a function.
    runAsUser(QStringLiteral("CREATE FUNCTION %1(a int) RETURNS int LANGUAGE plpgsql AS $$\nBEGIN\n  RETURN a\n;\nEND $$")
                  .arg(qn(QStringLiteral("Calc select"))));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    const qint64 oid = routineOid(QStringLiteral("Calc select"));
    QPointer<TfrmSource> w = new TfrmSource(conn, Schema, QStringLiteral("Calc select"), otFunction, omSource, oid);
    QVERIFY(sourceLoaded(w));
    QString server = super(QStringLiteral("SELECT pg_get_functiondef(%1)").arg(oid));
    // pg_get_functiondef ends its text with a newline. Without the chop the split would yield an
    // empty last entry, and the comparison with the memo, whose last line is the semicolon, would
    // fail.
    server.chop(1);
    QCOMPARE(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList(), server.split(QLatin1Char('\n')) + QStringList{";"});
    QVERIFY(kxtest::child<QAction>(w, "actCompile")->isEnabled());
    QVERIFY(kxtest::child<QAction>(w, "actPrint")->isEnabled());

    // A body edit keeps the signature: the window stays.
    QStringList lines = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
    // Matching is case-sensitive and includes the space, so the RETURNS line of the header is left
    // alone. The call below then gives 1 + 1 = 2.
    lines.replaceInStrings(QStringLiteral("RETURN a"), QStringLiteral("RETURN a + 1"));
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines(lines);
    w->SetModified(true);
    w->Compile();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Compiling(), 30000);
    QCOMPARE(fixture.messages().last(), QStringLiteral("コンパイルは正常に終了しました。"));
    QCOMPARE(super(QStringLiteral("SELECT %1(1)").arg(qn(QStringLiteral("Calc select")))), QStringLiteral("2"));
    // Gives events already posted, such as a close, their turn before the check that the window is
    // still there. Without this the check could pass too early.
    QCoreApplication::processEvents();
    QVERIFY(w);

    // A new argument type is another function: the window says so and closes
    // once the compile has ended (its answer arrives from the event loop, so
    // the close may follow it at once).
    lines.replaceInStrings(QStringLiteral("(a integer)"), QStringLiteral("(a bigint)"));
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines(lines);
    w->SetModified(true);
    w->Compile();
    // The pointer is tested before each use because the window may be deleted between two polls. A
    // QPointer turns null at that moment, where a plain pointer would dangle.
    QTRY_VERIFY_WITH_TIMEOUT(!w || !w->Compiling(), 30000);
    QVERIFY(fixture.messages().last().startsWith(QStringLiteral("プログラム名または引数、戻り値情報が変更されたため")));
    // Either state counts as closed, since a window can be hidden for a while before its deletion
    // is carried out.
    QTRY_VERIFY_WITH_TIMEOUT(!w || !w->isVisible(), 30000);
}

void TestDefinitionWindows::newFunctionFromTemplate()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    QPointer<TfrmSource> w = new TfrmSource(conn, QString(), QString(), otFunction, omSource, -1);
    kxtest::child<TkxComboBox>(w, "cmbSchema")->setText(Schema);
    // The handler is called directly in place of the focus leaving the field. With only the schema
    // filled in, the header already shows the quoted schema and the dot, with nothing where the
    // name belongs.
    w->txtNameExit(true);
    QCOMPARE(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList().first(),
             QStringLiteral("CREATE FUNCTION ") + QuoteRawName(Schema) + QStringLiteral(".() /* (引数, 引数...) */"));
    kxtest::child<TkxStrEdit>(w, "txtName")->setText(QStringLiteral("From tmpl"));
    // The second call must rewrite the same first line and not add another, so the name now stands
    // between the dot and the parentheses. The hint in the SQL comment stays in the text and goes
    // to the server with it.
    w->txtNameExit(false);
    QStringList lines = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
    QCOMPARE(lines.first(), QStringLiteral("CREATE FUNCTION ") + qn(QStringLiteral("From tmpl"))
                                + QStringLiteral("() /* (引数, 引数...) */"));
    // The template's second line is replaced whole to give the return type, and the NULL statement
    // of the body becomes a RETURN, which makes the finished function callable and its result, 5,
    // easy to check.
    lines[1] = QStringLiteral("RETURNS int");
    lines.replaceInStrings(QStringLiteral("  NULL;"), QStringLiteral("  RETURN 5;"));
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines(lines);
    w->SetModified(true);
    w->Compile();
    QTRY_VERIFY_WITH_TIMEOUT(!w || !w->Compiling(), 30000);
    QCOMPARE(super(QStringLiteral("SELECT %1()").arg(qn(QStringLiteral("From tmpl")))), QStringLiteral("5"));
    QTRY_VERIFY_WITH_TIMEOUT(!w || !w->isVisible(), 30000);
}

// PostgreSQL refuses to drop a type while a table column uses it, unless CASCADE is given. The
// second row relies on that to make the compile fail at its DROP.
void TestDefinitionWindows::typeCompile_data()
{
    QTest::addColumn<bool>("used");
    QTest::newRow("re-created with its comment and grants") << false;
    QTest::newRow("a column keeps it as it was") << true;
}

void TestDefinitionWindows::typeCompile()
{
    KX_REQUIRE_DB();
    QFETCH(bool, used);
    const QString name = used ? QStringLiteral("Used t") : QStringLiteral("Free t");
    // The comment contains an apostrophe, so restoring it after the re-creation works only if the
    // text is quoted again. For the used row the last placeholder takes a further statement that
    // creates the dependent table; otherwise it is empty.
    runAsUser(QStringLiteral("CREATE TYPE %1 AS (a int); COMMENT ON TYPE %1 IS 'it''s';"
                             "GRANT USAGE ON TYPE %1 TO PUBLIC%2")
                  .arg(qn(name), used ? QStringLiteral("; CREATE TABLE %1 (v %2)").arg(qn(QStringLiteral("Holder")), qn(name))
                                      : QString()));
    // Folds the type's columns, comment and privileges into one line, such as "a | it's | {...}",
    // so that one comparison covers them all. concat_ws leaves out NULL parts, so a lost comment
    // or privilege list shortens the line and shows as a difference. The lookup goes by name, as a
    // re-created type has a new oid.
    const auto row = [&] {
        return super(QStringLiteral("SELECT concat_ws(' | ', (SELECT string_agg(attname, ',' ORDER BY attnum)"
                                    " FROM pg_attribute WHERE attrelid = T.typrelid), obj_description(T.oid, 'pg_type'),"
                                    " T.typacl::text) FROM pg_type T WHERE T.oid = %1::regtype")
                         .arg(QuoteLiteral(qn(name))));
    };
    const QString before = row();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // A type is not a routine and has no pg_proc oid to pass, so -1 goes in the place where
    // functions hand over theirs.
    auto *w = new TfrmSource(conn, Schema, name, otType, omSource, -1);
    QVERIFY(sourceLoaded(w));
    QStringList lines = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
    QCOMPARE(lines.first(), QStringLiteral("CREATE TYPE ") + qn(name));
    // The pattern is anchored to the end of the line, so "a integer" becomes "a integer, b text"
    // and a line with the word elsewhere stays untouched.
    lines.replaceInStrings(QRegularExpression(QStringLiteral("integer$")), QStringLiteral("integer, b text"));
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines(lines);
    w->SetModified(true);
    // Asked for before the privileges page has read the type's grants: the
    // compile runs once they are in, and the re-created type keeps them.
    const qsizetype shown = fixture.messages().size();
    w->Compile();
    // Waits for a further message and not for Compiling() to turn false, which could already hold
    // while the compile is still waiting for the grants.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.messages().size() > shown, 30000);
    if (used) {
        QVERIFY(fixture.messages().last().contains(QStringLiteral("cannot drop type")));
        // The failed compile must leave nothing half done on the server. The window also stays
        // marked as modified, so the user's edit still counts as unsaved.
        QCOMPARE(row(), before);
        QVERIFY(w->Modified());
    } else {
        QCOMPARE(fixture.messages().last(), QStringLiteral("コンパイルは正常に終了しました。"));
        // Only the first field ends in "a |", so the replacement turns "a | it's | ..." into "a,b
        // | it's | ..." and demands that comment and privileges be the same as before.
        QCOMPARE(row(), QString(before).replace(QStringLiteral("a |"), QStringLiteral("a,b |")));
    }
    kxtest::closeWindow(w);
}

void TestDefinitionWindows::aggregateRecompileCloses()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("Agg \"a\"");
    // The REVOKE is what gives the aggregate a stored privilege list. With default privileges
    // proacl is NULL, and there would be nothing to lose or to compare. Aggregates live in
    // pg_proc, which is why ON FUNCTION accepts one.
    runAsUser(QStringLiteral("CREATE AGGREGATE %1(int) (SFUNC = int4pl, STYPE = int, PARALLEL = SAFE);"
                             "COMMENT ON AGGREGATE %1(int) IS 'kept';"
                             "REVOKE EXECUTE ON FUNCTION %1(int) FROM PUBLIC")
                  .arg(qn(name)));
    // Looks the aggregate up by name and argument type at each call. An oid taken once would no
    // longer match after the re-creation.
    const auto kept = [&] {
        return super(QStringLiteral("SELECT concat_ws(' | ', obj_description(%1::regprocedure, 'pg_proc'),"
                                    " (SELECT proacl::text FROM pg_proc WHERE oid = %1::regprocedure))")
                         .arg(QuoteLiteral(qn(name) + QStringLiteral("(int)"))));
    };
    const QString before = kept();
    // Makes sure that both parts are there to begin with; otherwise the later comparison could
    // succeed on two equally empty values.
    QVERIFY(before.startsWith(QStringLiteral("kept | {")));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    QPointer<TfrmAggregate> w = new TfrmAggregate(conn, Schema, name, omSource, routineOid(name));
    QVERIFY(kxtest::waitDefined(w));
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("AGGREGATE - ")));
    QCOMPARE(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList().first(),
             QStringLiteral("CREATE AGGREGATE ") + qn(name) + QStringLiteral("(integer)"));
    // Nothing has been edited and the modified flag is not set, yet the compile is expected to run
    // and report success.
    w->Compile();
    QTRY_VERIFY_WITH_TIMEOUT(!w || (!w->Compiling() && !w->DefineLoading()), 30000);
    QCOMPARE(fixture.messages().last(), QStringLiteral("コンパイルは正常に終了しました。"));
    // Comment and privileges come back with the re-created aggregate.
    QCOMPARE(kept(), before);
    QTRY_VERIFY_WITH_TIMEOUT(!w || !w->isVisible(), 30000);
}

// An ordered-set aggregate whose aggregated argument is a type of its own
// schema: the privileges page names it as GRANT takes it (no ORDER BY),
// and Delete names that type with its schema.
void TestDefinitionWindows::orderedSetAggregateGrantsAndDelete()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("Ord \"o\"");
    const QString domain = qn(QStringLiteral("Dom \"d\""));
    // The definition separates the direct argument from the aggregated one with ORDER BY, whereas
    // the REVOKE lists both types plainly with a comma. The domain's name needs both its schema
    // and quoting, so a signature that drops either does not resolve. The REVOKE also gives the
    // privileges page something to reproduce.
    runAsUser(QStringLiteral("CREATE DOMAIN %2 AS text;"
                             "CREATE AGGREGATE %1(numeric ORDER BY %2) (SFUNC = array_append, STYPE = text[]);"
                             "REVOKE EXECUTE ON FUNCTION %1(numeric, %2) FROM PUBLIC")
                  .arg(qn(name), domain));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    QPointer<TfrmAggregate> w = new TfrmAggregate(conn, Schema, name, omGrant, routineOid(name));
    QVERIFY(kxtest::waitDefined(w));
    auto *grants = kxtest::child<TfraGrant>(w, "fraGrant");
    // The privileges page has a loading state of its own, so waiting for the window's definition
    // alone is not enough before its statements are asked for.
    QVERIFY(kxtest::WaitWhile([grants] { return grants->Loading(); }));
    QStringList restore;
    grants->GetSourceReregist(restore);
    QVERIFY(!restore.isEmpty());
    // Running the statements is the actual check: the server rejects a signature that it cannot
    // resolve.
    kxtest::executeSQL(conn->Session(), restore, false);

    // The answer comes with one tick box left unticked, so this is a plain DROP without CASCADE.
    fixture.presenter.answer(IDYES, QList<bool>{false});
    w->actDeleteExecute();
    QTRY_VERIFY_WITH_TIMEOUT(!w || !w->Deleting(), 30000);
    QCOMPARE(fixture.messages().last(), QStringLiteral("オブジェクトが削除されました。"));
    QCOMPARE(super(QStringLiteral("SELECT count(*) FROM pg_proc WHERE proname = %1").arg(QuoteLiteral(name))),
             QStringLiteral("0"));
}

// The sample viewer a window opened (null when it has none): a window of its
// own, owned by the window that opened it.
static TfrmSample *sampleViewerOf(const QWidget *owner)
{
    // The viewer is a separate window, so it is looked for among all widgets of the application
    // and recognised by comparing its owner. The first match is returned, so callers show that a
    // viewer is reused by comparing pointers, not by counting.
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *viewer = qobject_cast<TfrmSample *>(widget); viewer && viewer->Owner() == owner)
            return viewer;
    return nullptr;
}

void TestDefinitionWindows::sampleViewerOnePerWindow()
{
    KX_REQUIRE_DB();
    QTemporaryDir data;
    const QString savedData = AppDataDir;
    // Points the global data folder at a temporary one, so the sample files written here stay out
    // of the real folder. The trailing slash is needed because paths are built by plain
    // concatenation.
    AppDataDir = data.path() + QLatin1Char('/');
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmSource(conn, Schema, QString(), otFunction, omSource, -1);
    kxtest::child<QAction>(w, "actSample")->trigger();
    // The function's sample was asked for, but the aggregate's file is there as well: the samples
    // are written out as a set.
    QVERIFY(QFile::exists(AppDataDir + QStringLiteral("sample/aggregate.sql")));
    QPointer<TfrmSample> first = sampleViewerOf(w);
    QVERIFY(first);
    QCOMPARE(first->windowTitle(), QStringLiteral("FUNCTION - サンプル"));
    QVERIFY(kxtest::child<TkxMemo>(first, "txtSample")->Lines()->Count() > 1);
    QVERIFY(kxtest::child<TkxMemo>(first, "txtSample")->ReadOnly());
    QVERIFY(!kxtest::child<TkxMemo>(first, "txtSample")->Leftbar()->Visible());
    QVERIFY(!kxtest::child<TkxMemo>(first, "txtSample")->Ruler()->Visible());
    kxtest::child<QAction>(w, "actSample")->trigger();
    QCOMPARE(sampleViewerOf(w), first.data());

    // A sample file that is gone: the viewer says so and closes.
    QFile::remove(AppDataDir + QStringLiteral("sample/function.sql"));
    // The folder still exists with one file missing, and the action does not write that file
    // again. Compare the step further down, where the whole folder is removed and the samples come
    // back.
    kxtest::child<QAction>(w, "actSample")->trigger();
    QCOMPARE(fixture.messages().last(), QStringLiteral("ファイルが見つかりません。"));
    // Waits for the pointer to turn null, so the viewer must really be deleted and not merely
    // hidden. Otherwise sampleViewerOf would still find it.
    QTRY_VERIFY_WITH_TIMEOUT(!first, 30000);
    QVERIFY(!sampleViewerOf(w));

    // The place was kept; a stored minimised state opens normal, in a new viewer.
    TkxWindowLayout layout;
    QVERIFY(layout.Read(QStringLiteral("SAMPLE")));
    QVERIFY(layout.Width.has_value());
    layout.WindowState = 1;
    layout.Write(QStringLiteral("SAMPLE"));
    QVERIFY(QDir(AppDataDir + QStringLiteral("sample")).removeRecursively());
    kxtest::child<QAction>(w, "actSample")->trigger();
    QVERIFY(sampleViewerOf(w));
    // windowState is a set of flags, so the minimised bit is tested on its own instead of
    // comparing the whole value.
    QVERIFY(!(sampleViewerOf(w)->windowState() & Qt::WindowMinimized));
    kxtest::closeWindow(w);

    // The aggregate window's Sample shows the aggregate's example.
    QPointer<TfrmAggregate> aggregate = new TfrmAggregate(conn, Schema, QString(), omSource, 0);
    QVERIFY(kxtest::waitDefined(aggregate));
    kxtest::child<QAction>(aggregate, "actSample")->trigger();
    QVERIFY(sampleViewerOf(aggregate));
    QCOMPARE(sampleViewerOf(aggregate)->windowTitle(), QStringLiteral("AGGREGATE - サンプル"));
    kxtest::closeWindow(aggregate);
    AppDataDir = savedData;
}

void TestDefinitionWindows::deleteDropsAndCloses_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("cascade");
    QTest::newRow("sequence") << int(otSequence) << false;
    QTest::newRow("function with CASCADE") << int(otFunction) << true;
    QTest::newRow("aggregate") << int(otAggregate) << false;
}

void TestDefinitionWindows::deleteDropsAndCloses()
{
    KX_REQUIRE_DB();
    QFETCH(int, kind);
    QFETCH(bool, cascade);
    // The kind's number goes into the name, which gives each row an object of its own in the
    // shared schema.
    const QString name = QStringLiteral("Gone %1").arg(kind);
    // The function gets a view that calls it. PostgreSQL refuses a plain DROP FUNCTION while that
    // view exists, so this row can only succeed if CASCADE is really sent.
    if (kind == otSequence)
        runAsUser(QStringLiteral("CREATE SEQUENCE %1").arg(qn(name)));
    else if (kind == otFunction)
        runAsUser(QStringLiteral("CREATE FUNCTION %1(int) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
                                 "CREATE VIEW %2 AS SELECT %1(1)")
                      .arg(qn(name), qn(QStringLiteral("Uses gone"))));
    else
        runAsUser(QStringLiteral("CREATE AGGREGATE %1(int) (SFUNC = int4pl, STYPE = int)").arg(qn(name)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    QPointer<TkxForm> w;
    if (kind == otSequence)
        w = new TfrmSeq(conn, Schema, name, omDefine);
    else if (kind == otFunction)
        w = new TfrmSource(conn, Schema, name, otFunction, omSource, routineOid(name));
    else
        w = new TfrmAggregate(conn, Schema, name, omSource, routineOid(name));
    if (auto *source = qobject_cast<TfrmSource *>(w.data()))
        QVERIFY(sourceLoaded(source));
    // The sequence and aggregate windows read their object without a local wait.
    QTRY_VERIFY_WITH_TIMEOUT(!qobject_cast<TfrmSeq *>(w) || !qobject_cast<TfrmSeq *>(w)->DefineLoading(), 30000);
    // A cast to the wrong kind gives null, as does a window already gone, so these two waits end
    // at once for rows they do not concern.
    QTRY_VERIFY_WITH_TIMEOUT(!qobject_cast<TfrmAggregate *>(w) || !qobject_cast<TfrmAggregate *>(w)->DefineLoading(),
                             30000);
    // The list holds the state of the tick boxes in the question. It is filled only for the row
    // that wants CASCADE.
    fixture.presenter.answer(IDYES, cascade ? QList<bool>{true} : QList<bool>{});
    if (auto *seq = qobject_cast<TfrmSeq *>(w))
        seq->actDeleteExecute();
    else if (auto *source = qobject_cast<TfrmSource *>(w))
        source->actDeleteExecute();
    else if (auto *aggregate = qobject_cast<TfrmAggregate *>(w))
        aggregate->actDeleteExecute();
    // The DROP is sent without a local wait.
    QTRY_VERIFY_WITH_TIMEOUT(!w || !qobject_cast<TkxDefinitionForm *>(w)->Deleting(), 30000);
    // The complete list is compared, so the question and the result must come in this order with
    // nothing between or after them.
    QCOMPARE(fixture.messages(),
             (QStringList{QStringLiteral("オブジェクトを削除しますか？"), QStringLiteral("オブジェクトが削除されました。")}));
    // The dependent view is counted along with the object's own name, so a function removed
    // without its view would not give 0.
    QCOMPARE(super(QStringLiteral("SELECT count(*) FROM pg_class C JOIN pg_namespace N ON N.oid = C.relnamespace"
                                  " WHERE N.nspname = %1 AND C.relname IN (%2, 'Uses gone')"
                                  " UNION ALL SELECT count(*) FROM pg_proc P JOIN pg_namespace N"
                                  " ON N.oid = P.pronamespace WHERE N.nspname = %1 AND P.proname = %2")
                       .arg(QuoteLiteral(Schema), QuoteLiteral(name))),
             QStringLiteral("0"));
    QTRY_VERIFY_WITH_TIMEOUT(!w || !w->isVisible(), 30000);
}

// The function's name contains a slash, legal in a quoted identifier but a separator in a path.
// Session, main window and logon are set up one by one here, with the save folder set in between.
void TestDefinitionWindows::saveProposesSchemaAndName()
{
    KX_REQUIRE_DB();
    runAsUser(QStringLiteral("CREATE FUNCTION %1() RETURNS int AS 'SELECT 1' LANGUAGE sql")
                  .arg(qn(QStringLiteral("Saved/fn"))));
    QTemporaryDir folder;
    Session session;
    AppOption.FileDir = folder.path() + QLatin1Char('/');
    BrowserTestWindow main;
    TfrmObject *conn = kxtest::logon();
    auto *w = new TfrmSource(conn, Schema, QStringLiteral("Saved/fn"), otFunction, omSource,
                             routineOid(QStringLiteral("Saved/fn")));
    QVERIFY(sourceLoaded(w));
    const QString target = folder.path() + QStringLiteral("/chosen.sql");
    // The dialog's reply must be waiting before the action is triggered. It differs from the
    // proposed name, so the file read below shows that the user's choice is used and not the
    // proposal.
    session.presenter.answerFile(target);
    kxtest::child<QAction>(w, "actSave")->trigger();
    QCOMPARE(session.presenter.files.size(), 1);
    // The proposal stays in the folder whatever the names hold.
    const QString proposed = session.presenter.files.first().fileName;
    // A slash carried over into the proposal would make the part before it a subfolder, and the
    // proposal's directory would no longer equal the chosen folder.
    QCOMPARE(QFileInfo(proposed).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    QVERIFY(proposed.endsWith(QLatin1String(".sql")));
    // The file is opened only after the closing message has arrived, as saving need not be
    // finished when the trigger returns.
    QTRY_COMPARE_WITH_TIMEOUT(session.presenter.messages.size(), 1, 30000);
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().startsWith("CREATE OR REPLACE FUNCTION"));
    kxtest::closeWindow(w);
}

// The source window's read queues behind another window's statement on the
// session: opening and reloading return at once, other windows take typing,
// Escape in the window ends only its own read (it keeps what it showed), and
// once the session is free the window shows the function's text.
void TestDefinitionWindows::sourceReadWaitsBehindAnotherWindow()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("Held fn");
    runAsUser(QStringLiteral("CREATE FUNCTION %1(a int) RETURNS int AS 'SELECT a' LANGUAGE sql").arg(qn(name)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    QVERIFY(conn);
    TkxConnection &connection = *conn->Session().Connection();
    QLineEdit other;
    other.show();
    QString server = super(QStringLiteral("SELECT pg_get_functiondef(%1)").arg(routineOid(name)));
    server.chop(1);
    const QStringList text = server.split(QLatin1Char('\n')) + QStringList{";"};
    QPointer<TfrmSource> w;
    {
        // The inner scope limits how long the session is held, so this hold is over before
        // CheckLoadBehindHeldSession makes use of the same connection.
        kxtest::HeldSession held(connection);
        w = new TfrmSource(conn, Schema, name, otFunction, omSource, routineOid(name));
        // The gate is still shut after the constructor has returned, which proves that opening the
        // window did not wait for the session. Until the text has arrived, Compile has to stay
        // disabled.
        QVERIFY(held.gate.closed());
        QVERIFY(w->DefineLoading());
        QVERIFY(!kxtest::child<QAction>(w, "actCompile")->isEnabled());
        QVERIFY(kxtest::TypingArrives(&other));
        held.gate.open();
        QVERIFY(sourceLoaded(w));
        // The held statement must have ended before its object goes out of scope at the closing
        // brace.
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), kxtest::WaitLimitMs);
    }
    // On failure QVERIFY and QCOMPARE record the fault and do a plain return, so the lambda must
    // return nothing, and a failure leaves the lambda only, not the test. Filling the memo from
    // the server must not mark the window as modified.
    const auto shown = [&] {
        QVERIFY(w);
        QCOMPARE(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList(), text);
        QVERIFY(!w->Modified());
        QVERIFY(kxtest::child<QAction>(w, "actCompile")->isEnabled());
        QVERIFY(fixture.messages().isEmpty());
    };
    shown();
    // The function does not change on the server, so the same check serves for a reload that was
    // broken off and for one that ran to its end. The loading test looks at the pointer first, in
    // case the window is gone.
    kxtest::CheckLoadBehindHeldSession(
        connection, [&] { w->Reload(); }, [&] { return w && w->DefineLoading(); }, w, {&other}, shown, shown);
    kxtest::closeWindow(w);
}


// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDefinitionWindows)
#include "tst_definitionwindows.moc"
