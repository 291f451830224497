// Materialized view window on the test cluster: a source-page recompile
// (DROP and CREATE) keeps the indexes, privileges, owner and rows, and a
// faulty CREATE leaves all of them; WITH NO DATA and a ";" inside a literal
// in the script, REFRESH (also behind another window's statement); the definition and storage pages' statements and
// the TOAST vacuum target; a new view from its template.
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/framemo.h"
#include "frames/frastorage.h"
#include "platform/db/kxdberror.h"
#include "platform/rtl/kxexception.h"
#include "relations/frmmview.h"
#include "relations/relationswindows.h"
#include "relations/viewdefinition.h"
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/runasuser.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QtTest>

namespace {

// The schema and role names hold blanks, upper case and, for the schema, double quotes, so a
// statement that forgets to quote one fails or misses its object. As an identifier the schema must
// read "Mixed ""MV"" Schema". Roles belong to the whole cluster and not to the schema, which is
// why Owner and Reader are created and dropped by statements of their own.
const QString Schema = QStringLiteral("Mixed \"MV\" Schema");
const QString Owner = QStringLiteral("tst_mv Owner");
const QString Reader = QStringLiteral("tst_mv Reader");

// The result is SQL text that is already quoted. It goes into statements as it is, and needs
// QuoteLiteral around it only where a regclass cast expects a string.
QString qs(const QString &name)
{
    return kxtest::qualifiedName(Schema, name);
}

// What a re-creation must keep: indexes with their comments and clustering,
// privileges (also of columns), owner, rows, options, statistics settings.
QString kept(const QString &name)
{
    // The cast looks the name up at every call, so the same text finds the view again after a
    // re-creation has given it a new oid. It raises an error when no such view exists.
    const QString rel = QStringLiteral("%1::regclass").arg(QuoteLiteral(qs(name)));
    // The state is folded into one string so that two moments compare with a single ==. Names
    // stand in for oids, since a re-creation changes the oids. concat_ws leaves out null parts, so
    // a lost comment shortens the string. The privileges, owner and options are joined with ||,
    // where one null empties the whole part; the view therefore needs explicit grants for its
    // owner to show. The row count reads the view itself, which PostgreSQL refuses while it has no
    // data.
    return kxtest::superScalar(
        QStringLiteral("SELECT concat_ws(' | ', (SELECT string_agg(indexdef, ',' ORDER BY indexname) FROM pg_indexes "
                       "WHERE schemaname = %2 AND tablename = %3), "
                       "(SELECT relacl::text || ' ' || pg_get_userbyid(relowner) || ' ' || "
                       "coalesce(array_to_string(reloptions, ','), '') FROM pg_class WHERE oid = %1), "
                       "(SELECT count(*) FROM %4), obj_description(%1, 'pg_class'), "
                       "(SELECT string_agg(concat_ws(' ', I.indexrelid::regclass, I.indisclustered, "
                       "obj_description(I.indexrelid, 'pg_class')), ',' ORDER BY I.indexrelid::regclass::text) "
                       "FROM pg_index I WHERE I.indrelid = %1), "
                       "(SELECT string_agg(concat_ws(' ', attname, attacl::text, attstattarget), ',' ORDER BY attnum) "
                       "FROM pg_attribute WHERE attrelid = %1 AND attnum > 0), "
                       "(SELECT string_agg(concat_ws(' ', pg_get_statisticsobjdef(S.oid), "
                       "obj_description(S.oid, 'pg_statistic_ext')), ',') FROM pg_statistic_ext S "
                       "WHERE S.stxrelid = %1))")
            .arg(rel, QuoteLiteral(Schema), QuoteLiteral(name), qs(name)));
}

// Whether the view holds its rows ("t") or has none yet ("f").
QString populated(const QString &name)
{
    // Asked of the catalog because selecting from an unpopulated materialized view is an error, so
    // a row count could not tell "f" from a failure.
    return kxtest::superScalar(
        QStringLiteral("SELECT relispopulated FROM pg_class WHERE oid = %1::regclass").arg(QuoteLiteral(qs(name))));
}

using Session = kxtest::DefinitionSession;

} // namespace

// Qt Test runs the slots in the order declared here, with initTestCase before and cleanupTestCase
// after them. The tests share one scratch schema: "empty" is refreshed for good by its test, while
// the view Frozen "Q1" must come out of the recompile test unchanged because the definition page
// test opens it afterwards. The later tests create views of their own under names used nowhere
// else.
class TestMViewWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sourceRecompileKeepsDependents();
    void noDataScriptAndRefresh();
    void definitionAndStorageStatements();
    void newViewFromTemplate();
    void deleteWithCascade();
    void escapeEndsRefresh();
    void refreshWaitsItsTurnWithoutHoldingOtherWindows();
    void compileWaitsItsTurnWithoutHoldingOtherWindows();
};

void TestMViewWindow::initTestCase()
{
    RegisterRelationsWindows();
    // Without a database there is no fixture to build; each test then decides for itself through
    // KX_REQUIRE_DB.
    if (!kxtest::haveDatabase())
        return;
    const QString user = QuoteName(kxtest::dbParams().user);
    // Every property that kept() reads is given a value here that a plain CREATE would not bring
    // back: fillfactor 70, a clustered unique index, a partial index, a statistics target of 300,
    // grants with and without grant option, column grants, comments and a foreign owner. "empty"
    // has no data and a ";" inside a literal. "narrow" has a single int column and so no TOAST
    // table. The roles in the last argument have to exist before the grants that name them, and
    // membership in Owner is what lets the test user drop a view that Owner owns.
    kxtest::makeScratchSchema(
        Schema,
        QStringLiteral("CREATE TABLE %1 (id int, note text);"
                       "INSERT INTO %1 SELECT g, 'n' || g FROM generate_series(1, 50) g;"
                       "CREATE MATERIALIZED VIEW %2 WITH (fillfactor = 70) AS SELECT id, note FROM %1;"
                       "CREATE UNIQUE INDEX \"Frozen id\" ON %2 (id);"
                       "CREATE INDEX frozen_part ON %2 (note) WHERE id > 10;"
                       "COMMENT ON INDEX %7.\"Frozen id\" IS '番号の索引'; ALTER MATERIALIZED VIEW %2 CLUSTER ON \"Frozen id\";"
                       "ALTER MATERIALIZED VIEW %2 ALTER COLUMN note SET STATISTICS 300;"
                       "CREATE STATISTICS %7.\"Frozen stat\" ON id, note FROM %2;"
                       "COMMENT ON STATISTICS %7.\"Frozen stat\" IS '統計';"
                       "GRANT SELECT ON %2 TO %3; GRANT SELECT, DELETE ON %2 TO %4 WITH GRANT OPTION;"
                       "GRANT SELECT (note) ON %2 TO %3 WITH GRANT OPTION; GRANT UPDATE (id) ON %2 TO PUBLIC;"
                       "COMMENT ON MATERIALIZED VIEW %2 IS 'frozen';"
                       "GRANT CREATE, USAGE ON SCHEMA %7 TO %5; ALTER MATERIALIZED VIEW %2 OWNER TO %5;"
                       "CREATE MATERIALIZED VIEW %6 AS SELECT id, ';' AS \"semi;colon\" FROM %1 WITH NO DATA;"
                       "CREATE MATERIALIZED VIEW %8 AS SELECT id FROM %1;")
            .arg(qs(QStringLiteral("base")), qs(QStringLiteral("Frozen \"Q1\"")), QuoteName(Reader), user,
                 QuoteName(Owner), qs(QStringLiteral("empty")), QuoteName(Schema), qs(QStringLiteral("narrow"))),
        QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2; CREATE ROLE %1 NOLOGIN; CREATE ROLE %2 NOLOGIN;"
                       "GRANT %1 TO %3;")
            .arg(QuoteName(Owner), QuoteName(Reader), QuoteName(kxtest::dbParams().user)));
}

void TestMViewWindow::cleanupTestCase()
{
    // PostgreSQL refuses to drop a role that still owns objects or holds privileges, so the roles
    // can go only once the schema with the view and its grants is gone.
    kxtest::dropScratchSchema(Schema, QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2;")
                                          .arg(QuoteName(Owner), QuoteName(Reader)));
}

void TestMViewWindow::sourceRecompileKeepsDependents()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("Frozen \"Q1\"");
    Session session;
    // The storage clauses on the source page carry the view's options.
    AppOption.ShowStorageSource = true;
    BrowserTestWindow main;
    TfrmObject *conn = kxtest::logon();
    // Taken before the window opens, so that nothing the window does can slip into the state
    // everything later is measured against.
    const QString before = kept(name);
    // Guards the comparisons below against two equally empty strings. The row count and the view's
    // comment are neighbouring parts, so the 50 rows from generate_series(1, 50) and the comment
    // 'frozen' appear as " | 50 | frozen".
    QVERIFY2(before.contains(QStringLiteral("tst_mv Owner")) && before.contains(QStringLiteral(" | 50 | frozen")),
             qPrintable(before));
    auto *w = qobject_cast<TfrmMView *>(conn->OpenObject(otMaterializedView, Schema, name, omSource));
    QVERIFY(w);
    QVERIFY(kxtest::waitDefined(w, 60000));
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("MATERIALIZED VIEW - ") + Schema + QLatin1Char('.') + name));
    QVERIFY(kxtest::child<QAction>(w, "actCompile")->isEnabled());
    // These lines serve twice: as the check of the first line, and as the CREATE that the other
    // session runs below.
    const QStringList source = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
    QCOMPARE(source.first(), QStringLiteral("CREATE MATERIALIZED VIEW ") + qs(name));
    // Re-created by another session after the window loaded it: the window
    // keeps what the view has now, not what its first copy had.
    {
        const auto super = kxtest::openSuperConnection();
        const quint32 oid = kxtest::superScalar(QStringLiteral("SELECT %1::regclass::oid").arg(QuoteLiteral(qs(name))))
                                .toUInt();
        // Has to be read while the old view still exists: after the DROP the oid names nothing,
        // and the indexes, grants and comments are gone with it.
        const QStringList keep = viewdef::KeptThroughRecreate(super.get(), oid, Schema, qs(name), true);
        // One transaction drops the view, creates it from the window's source and then replays the
        // kept statements, which need the new view to be there. The window is left holding a copy
        // loaded from a view whose oid no longer exists.
        kxtest::execAsSuper(QStringLiteral("BEGIN; DROP MATERIALIZED VIEW %1;\n%2\n%3\nCOMMIT;")
                                .arg(qs(name), source.join(QLatin1Char('\n')), keep.join(QLatin1Char('\n'))));
        // Proves that the replay alone restores everything, so a difference after the window's own
        // compile below can only come from that compile.
        QVERIFY2(kept(name) == before, qPrintable(kept(name) + QLatin1Char('\n') + before));
    }
    w->Compile();
    QVERIFY(kxtest::waitCompileDone(w, 60000));
    // Re-creating an existing view shows its statements once before they run; the new view in
    // newViewFromTemplate shows none.
    QCOMPARE(session.previews.size(), 1);
    QCOMPARE(session.messages(), QStringList({"コンパイルは正常に終了しました。"}));
    QVERIFY2(kept(name) == before, qPrintable(kept(name) + QLatin1Char('\n') + before));

    // A faulty CREATE leaves the old view with all it had.
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines({QStringLiteral("CREATE MATERIALIZED VIEW ") + qs(name),
                                  QStringLiteral("AS SELECT no_such_column FROM ") + qs(QStringLiteral("base"))});
    w->SetModified(true); // as the user's edit does
    w->Compile();
    QVERIFY(kxtest::waitCompileDone(w, 60000));
    // The success message of the first compile is still in the list, so the failure is the second
    // one.
    QCOMPARE(session.messages().size(), 2);
    QVERIFY2(session.messages().last().contains(QStringLiteral("no_such_column")), qPrintable(session.messages().last()));
    // The old view has to be dropped before one of the same name can be created, so it survives
    // the failed CREATE only if the DROP is rolled back with it.
    QCOMPARE(kept(name), before);
    // The rejected text still counts as an unsaved edit after the failure.
    QVERIFY(w->Modified());
    kxtest::closeWindow(w);
}

void TestMViewWindow::noDataScriptAndRefresh()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmMView(conn, Schema, QStringLiteral("empty"), omSource, 0);
    QVERIFY(kxtest::waitDefined(w, 60000));
    // Reads the memo afresh at each call, because the Reload below replaces its text.
    const auto source = [w] { return kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList(); };
    QVERIFY(source().contains(QStringLiteral("WITH NO DATA")));
    // Only the statement's own ";" goes: the literal keeps its one.
    QVERIFY2(source().join(QLatin1Char('\n')).contains(QStringLiteral("';'::text AS \"semi;colon\"")),
             qPrintable(source().join(QLatin1Char('\n'))));
    // Takes everything from WITH NO DATA to the end, which shows that the clause comes last and
    // that the terminator stands on a line of its own. The check for the clause above makes sure
    // that indexOf finds it.
    QCOMPARE(source().mid(source().indexOf(QStringLiteral("WITH NO DATA"))), QStringList({"WITH NO DATA", ";"}));

    // The answer has to be in place before the command starts, since the command asks its question
    // at once.
    fixture.presenter.answer(IDYES);
    w->actSendCommandExecute();
    // The command runs without blocking, so this keeps the event loop turning until it ends and
    // fails after 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!w->CommandRunning(), 30000);
    QCOMPARE(fixture.messages(), QStringList({"REFRESHコマンドを送信しますか？", "REFRESHコマンドを送信しました。"}));
    // The clause comes from the state read at load time; only a new read can show that the view
    // now has data.
    w->Reload();
    QVERIFY(kxtest::waitDefined(w, 60000));
    QVERIFY(!source().contains(QStringLiteral("WITH NO DATA")));
    // The 50 rows of "base" also show that the REFRESH really ran, since this query would fail on
    // a view without data.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM ") + qs(QStringLiteral("empty"))),
             QStringLiteral("50"));
    kxtest::closeWindow(w);
}

void TestMViewWindow::definitionAndStorageStatements()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    const QString name = QStringLiteral("Frozen \"Q1\"");
    auto *w = new TfrmMView(conn, Schema, name, omDefine, 0);
    QVERIFY(kxtest::waitDefined(w, 60000));
    // A text column has a TOAST table: its vacuum settings are offered.
    auto *fraStorage = kxtest::child<TfraStorage>(w, "fraStorage");
    QVERIFY(fraStorage->HasToastTarget());
    QCOMPARE(kxtest::child<TkxComboBox>(fraStorage, "cmbTBS")->currentText(), QStringLiteral("pg_default"));
    // The tablespace is only a value that differs from the loaded one. GetSource collects the text
    // of the pending change, and the test never sends it.
    kxtest::child<TkxComboBox>(fraStorage, "cmbTBS")->setText(QStringLiteral("pg_global"));
    QStringList change;
    w->GetSource(change);
    QCOMPARE(change, QStringList({"ALTER MATERIALIZED VIEW " + qs(name) + " SET TABLESPACE \"pg_global\"", ";"}));
    // Back at the loaded value, the tablespace must no longer yield a statement, so the next
    // GetSource may return the comment's statement alone.
    kxtest::child<TkxComboBox>(fraStorage, "cmbTBS")->setText(QStringLiteral("pg_default"));
    kxtest::child<TkxStrEdit>(w, "txtComment")->setText(QString());
    // Emptied so that the second comparison sees only what the second call collects.
    change.clear();
    w->GetSource(change);
    QCOMPARE(change, QStringList({"COMMENT ON MATERIALIZED VIEW " + qs(name) + " IS ''", ";"}));
    kxtest::closeWindow(w);

    auto *narrow = new TfrmMView(conn, Schema, QStringLiteral("narrow"), omDefine, 0);
    QVERIFY(kxtest::waitDefined(narrow, 60000));
    // A single int column can never grow large enough to be stored out of line, so PostgreSQL
    // creates no TOAST table and there is nothing to set vacuum options for.
    QVERIFY(!kxtest::child<TfraStorage>(narrow, "fraStorage")->HasToastTarget());
    kxtest::closeWindow(narrow);
}

void TestMViewWindow::newViewFromTemplate()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // Opened without a name, the window starts a new view.
    auto *w = qobject_cast<TfrmMView *>(conn->OpenObject(otMaterializedView, Schema, QString(), omDefine));
    QVERIFY(w);
    QVERIFY(kxtest::waitDefined(w, 60000));
    QCOMPARE(w->windowTitle(), QStringLiteral("MATERIALIZED VIEW - 新規"));
    // The source page is in front although the definition page was asked for.
    QCOMPARE(kxtest::child<QTabWidget>(w, "pagObject")->currentWidget(), kxtest::child<QWidget>(w, "tabSource"));
    auto *txtName = kxtest::child<TkxStrEdit>(w, "txtName");
    // The name is entered twice to show that the template follows a later change: the CREATE line
    // must end up with mv2 and no trace of mv1. No focus moves in a hidden window, so the exit
    // handler is called directly.
    txtName->setText(QStringLiteral("mv1"));
    w->txtNameExit(false);
    txtName->Save();
    txtName->setText(QStringLiteral("mv2"));
    w->txtNameExit(false);
    QCOMPARE(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList(),
             QStringList({"CREATE MATERIALIZED VIEW " + qs("mv2"), "AS SELECT"}));
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines({"CREATE MATERIALIZED VIEW " + qs("mv2"), "AS SELECT 1 AS one"});
    w->Compile();
    QVERIFY(kxtest::waitCompileDone(w, 60000));
    QVERIFY(fixture.previews.isEmpty()); // a new view's text runs as it stands
    // After the compile the window treats the view as an existing one.
    QVERIFY(!w->IsNew());
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT one FROM ") + qs("mv2")), QStringLiteral("1"));
    kxtest::closeWindow(w);
}

void TestMViewWindow::deleteWithCascade()
{
    KX_REQUIRE_DB();
    // The plain view selects from the materialized one, and that dependency is what makes a DROP
    // without CASCADE fail.
    kxtest::runAsUser(QStringLiteral("CREATE MATERIALIZED VIEW %1 AS SELECT id FROM %2;"
                                     "CREATE VIEW %3 AS SELECT id FROM %1")
                          .arg(qs(QStringLiteral("Gone MV")), qs(QStringLiteral("base")), qs(QStringLiteral("on gone"))));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // Counts both views by name, so the result is 2 while the pair stands and 0 once CASCADE has
    // taken both. A regclass cast would raise an error after the drop instead of giving 0.
    const auto count = [] {
        return kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_class C JOIN pg_namespace N ON N.oid = "
                                                  "C.relnamespace WHERE N.nspname = %1 AND C.relname IN "
                                                  "('Gone MV', 'on gone')")
                                       .arg(QuoteLiteral(Schema)));
    };
    // A QPointer, because the window deletes itself after a successful drop and the checks below
    // must notice that instead of touching freed memory.
    QPointer<TfrmMView> w = new TfrmMView(conn, Schema, QStringLiteral("Gone MV"), omDefine, 0);
    QVERIFY(kxtest::waitDefined(w, 60000));
    // Without CASCADE the dependent view refuses the drop; the window stays.
    fixture.presenter.answer(IDYES, {false});
    w->actDeleteExecute();
    // The DROP is sent without a local wait; the server's refusal is shown.
    QTRY_VERIFY_WITH_TIMEOUT(!w->Deleting(), 30000);
    QVERIFY(w);
    QCOMPARE(fixture.presenter.messages.last().icon, TkxMessageIcon::Stop);
    QCOMPARE(count(), QStringLiteral("2"));
    fixture.presenter.answer(IDYES, {true});
    w->actDeleteExecute();
    // The window may already be gone when the loop looks again, so the pointer is tested before
    // Deleting() is called.
    QTRY_VERIFY_WITH_TIMEOUT(!w || !w->Deleting(), 30000);
    QCOMPARE(count(), QStringLiteral("0"));
    QCOMPARE(fixture.messages().last(), QStringLiteral("オブジェクトが削除されました。"));
    QTRY_VERIFY(w.isNull()); // closed once the DROP has run
}

void TestMViewWindow::escapeEndsRefresh()
{
    KX_REQUIRE_DB();
    kxtest::ServerGate gate;
    const QString name = QStringLiteral("Gated MV");
    // The gate's condition sits in the view's query. WITH NO DATA keeps CREATE from running that
    // query, so the first statement to reach the gate is the REFRESH.
    kxtest::runAsUser(QStringLiteral("CREATE MATERIALIZED VIEW %1 AS SELECT id FROM %2 WHERE %3 WITH NO DATA")
                          .arg(qs(name), qs(QStringLiteral("base")), gate.condition()));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmMView(conn, Schema, name, omDefine, 0);
    QVERIFY(kxtest::waitDefined(w, 60000));
    // The REFRESH waits at the gate until Escape stops it.
    const auto escape = kxtest::whenWaitedAt(gate, [w] {
        QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    fixture.presenter.answer(IDYES);
    w->actSendCommandExecute();
    QTRY_VERIFY_WITH_TIMEOUT(!w->CommandRunning(), 30000);
    // With the gate still closed the REFRESH cannot have finished by itself, so it was Escape that
    // ended the command.
    QVERIFY(gate.closed());
    QCOMPARE(populated(name), QStringLiteral("f"));
    // Only the question was shown: a cancelled REFRESH reports neither success nor an error.
    QCOMPARE(fixture.messages(), QStringList({"REFRESHコマンドを送信しますか？"}));
    gate.open();
    kxtest::closeWindow(w);
}

// The REFRESH waits for its turn behind another window's statement on the
// same session without holding any input; Escape in the window cancels only
// the REFRESH.
void TestMViewWindow::refreshWaitsItsTurnWithoutHoldingOtherWindows()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("Refresh later");
    kxtest::runAsUser(
        QStringLiteral("CREATE MATERIALIZED VIEW %1 AS SELECT id FROM %2 WITH NO DATA").arg(qs(name), qs(QStringLiteral("base"))));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    QPointer<TfrmMView> w = new TfrmMView(conn, Schema, name, omDefine, 0);
    QVERIFY(kxtest::waitDefined(w, 60000));
    // Stands in for any other window of the program, whose input must stay usable while the
    // REFRESH waits.
    QLineEdit other; // another window
    other.show();
    const QString asked = QStringLiteral("REFRESHコマンドを送信しますか？");
    // The first function starts the command and is run twice: once to be cancelled by Escape and
    // once to run to its end. The two check functions look at the view and the messages after each
    // of these runs.
    kxtest::CheckLoadBehindHeldSession(
        *conn->Session().Connection(),
        [&] {
            // Queued inside the start function because each of the two runs asks the question
            // again.
            fixture.presenter.answer(IDYES);
            w->actSendCommandExecute();
        },
        [&] { return w && w->CommandRunning(); }, w, {&other},
        [&] {
            // The cancelled run leaves the view without data and the question as the only message.
            QCOMPARE(populated(name), QStringLiteral("f"));
            QCOMPARE(fixture.messages(), QStringList{asked}); // a cancel needs no message
        },
        [&] {
            QCOMPARE(populated(name), QStringLiteral("t"));
            // One question from each run, and a single success notice from the second.
            QCOMPARE(fixture.messages(), (QStringList{asked, asked, QStringLiteral("REFRESHコマンドを送信しました。")}));
        });
    QVERIFY(w);
    kxtest::closeWindow(w);
}

// A source-page recompile (the kept dependents read, then the drop, create
// and dependents as one) waits for its turn behind another window's statement
// without holding any input; Escape in the window leaves the view as it was
// and says nothing.
void TestMViewWindow::compileWaitsItsTurnWithoutHoldingOtherWindows()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("Compile later");
    // The index shows whether the recompile carries dependents over: the new source text does not
    // mention it, so it can be there afterwards only if it was created again.
    kxtest::runAsUser(QStringLiteral("CREATE MATERIALIZED VIEW %1 AS SELECT id FROM %2; CREATE INDEX \"Kept ix\" ON %1 (id)")
                          .arg(qs(name), qs(QStringLiteral("base"))));
    // The view's columns, then its indexes.
    const auto columns = [&name] {
        // Gives "1 1" for the original view, which has the column id and one index, and "2 1" once
        // the column "one" is added and the index is back. The name is resolved at each call, so
        // the count follows the re-created view.
        return kxtest::superScalar(QStringLiteral("SELECT count(*) || ' ' || (SELECT count(*) FROM pg_index WHERE "
                                                  "indrelid = %1::regclass) FROM pg_attribute WHERE attrelid = "
                                                  "%1::regclass AND attnum > 0")
                                       .arg(QuoteLiteral(qs(name))));
    };
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    QPointer<TfrmMView> w = new TfrmMView(conn, Schema, name, omSource, 0);
    QVERIFY(kxtest::waitDefined(w, 60000));
    QLineEdit other; // another window
    other.show();
    const QString done = QStringLiteral("コンパイルは正常に終了しました。");
    kxtest::CheckLoadBehindHeldSession(
        *conn->Session().Connection(),
        [&] {
            // Sets the whole text on each run, so the second attempt compiles the same source as
            // the cancelled one.
            kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines({QStringLiteral("CREATE MATERIALIZED VIEW ") + qs(name),
                                          QStringLiteral("AS SELECT id, 1 AS one FROM ") + qs(QStringLiteral("base"))});
            w->SetModified(true);
            w->Compile();
        },
        [&] { return w && w->Compiling(); }, w, {&other},
        [&] {
            // Still one column and one index, so the cancelled compile neither dropped the view
            // nor changed it.
            QCOMPARE(columns(), QStringLiteral("1 1"));
            QVERIFY(!fixture.messages().contains(done));
        },
        [&] {
            QCOMPARE(columns(), QStringLiteral("2 1"));
            // The start function ran twice but only one message is listed, so the cancelled run
            // added none.
            QCOMPARE(fixture.messages(), QStringList{done});
        },
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!w || !w->DefineLoading(), 60000); });
    QVERIFY(w);
    // The drop, the create and the dependents run as one unit on a session shared with other
    // windows. A transaction left open would keep its locks and draw their next statements into
    // it.
    QVERIFY(!conn->Session().Connection()->InTransaction());
    kxtest::closeWindow(w);
}

// The test shows real widgets, so it needs the application object that QTEST_MAIN creates. The
// .moc file has to be included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestMViewWindow)
#include "tst_mviewwindow.moc"
