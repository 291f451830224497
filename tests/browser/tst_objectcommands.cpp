// The object list's commands: the statements of drop, rename and rebuild, the
// enabled states, the paste rewrites and the script paths as tables of cases;
// against the test cluster, with hostile names: opening reaches OpenObject
// with the item's arguments, drops in passes, refused drops, renames of every
// kind, index rebuild, copy and paste, script files, workspace and search.
#include "browsertestwindow.h"
#include "connectionwindowparts.h"
#include "definitionwindowtest.h"

#include "browser/frmgrep.h"
#include "browser/frmobject.h"
#include "browser/frmscriptoption.h"
#include "browser/objectlistcommands.h"
#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "browser/toolwindowopener.h"
#include "controls/kximagelist.h"
#include "controls/kxprinter.h"
#include "controls/frmddlexec.h"
#include "controls/frmddlpreview.h"
#include "controls/kxmemo.h"
#include "core/catalogread.h"
#include "support/connectionwait.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "core/tooloptions.h"
#include "core/workspace.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "support/child.h"
#include "support/logonwindow.h"
#include "support/openrecorder.h"
#include "support/registration.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/windowfixture.h"
#include "support/windowscalar.h"
#include "support/windowwait.h"
#include "support/twintoolwindow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QThread>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QPicture>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The schema the cluster tests work in, dropped and built anew by init(). Several statements write
// the same name out as a literal (the fixture SQL, createNameTable, the check queries of the
// rename cases, many expected texts), so a change here has to be made there as well.
const QString Schema = QStringLiteral("tst_objcmds");

// The window comes up for tst_objcmds, which is why openReachesOpenObject expects a new object to
// land in that schema until another schema is picked in the tree. Catalog objects that a test adds
// after this call are in the list only once showKind has read it.
TfrmObject *logon()
{
    return kxtest::logon(Schema);
}

using kxtest::scalar;

// Whether the schema holds a relation of that name.
bool exists(TfrmObject *form, const QString &name)
{
    // The names go in as bound parameters, so a name such as "t" with its quotes, or one holding a
    // backslash, needs no escaping by the caller. pg_class covers tables, views, indexes and
    // sequences, but not functions, triggers or constraints. A relation name is unique within its
    // schema, so the count is 0 or 1, and it is compared as text.
    return scalar(form,
                  QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                 "c.relnamespace WHERE n.nspname = :S AND c.relname = :N"),
                  {Schema, name})
           == QLatin1String("1");
}

// The caption alone does not identify a row: orders_pkey is listed both as an index and as a
// constraint, so the kind code (the row's image index) has to match too. Overloads share both, and
// then the first row wins. Row numbers can shift whenever the list is read again, so the tests ask
// anew after a change.
int rowOf(TfrmObject *form, const QString &caption, int code)
{
    for (int row = 0; row < kxtest::objectList(form)->ItemCount(); ++row)
        if (kxtest::objectList(form)->Caption(row) == caption && kxtest::objectList(form)->ImageIndex(row) == code)
            return row;
    // The tests use -1 as their proof that an object has left the list, so it must stay distinct
    // from row 0.
    return -1;
}

// Selects the items in the order given (the list keeps its own order).
bool selectOnly(TfrmObject *form, const QList<QPair<QString, int>> &items)
{
    // Any earlier selection goes first, so the commands see exactly the items named here. A
    // missing item returns false at once and leaves the ones before it selected, which is why
    // callers wrap the call in QVERIFY.
    kxtest::objectList(form)->clearSelection();
    for (const auto &item : items) {
        const int row = rowOf(form, item.first, item.second);
        if (row < 0)
            return false;
        kxtest::objectList(form)->setItemSelected(row, true);
    }
    return true;
}

// Shows the kind node of the schema, or with no kind the schema node (every kind).
void showKind(TfrmObject *form, const QString &kind, const QString &schemaName = Schema)
{
    // The walk expects the database at the top, the schemas below it and the kinds below each
    // schema. That is the order init() asks for with TreeSort = 0; with the kinds first no schema
    // would be found at this level. An empty tree skips the loop and goes straight to the read at
    // the end.
    QTreeWidgetItem *root = kxtest::objectTree(form)->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i) {
        QTreeWidgetItem *schema = root->child(i);
        if (schema->text(0) != schemaName)
            continue;
        // For an empty kind the schema node itself becomes current. The loop below then compares
        // the kind nodes with an empty text and leaves that choice in place.
        if (kind.isEmpty()) {
            // With the tree's signals blocked the change of node sets off no handler, so the list
            // is read by the showObject call below and not a second time on the side.
            const QSignalBlocker block(kxtest::objectTree(form));
            kxtest::objectTree(form)->setCurrentItem(schema);
        }
        for (int k = 0; k < schema->childCount(); ++k)
            if (schema->child(k)->text(0) == kind) {
                const QSignalBlocker block(kxtest::objectTree(form));
                kxtest::objectTree(form)->setCurrentItem(schema->child(k));
            }
    }
    // A QVERIFY inside a helper returns from the helper only. The test is marked as failed, but
    // the caller goes on unless it asks QTest::currentTestFailed().
    QVERIFY(kxtest::showObject(form));
}

// A rename of a listed object, by kind, caption and kind code, and the count
// of the renamed object in the catalog.
struct RenameCase
{
    // The text of the kind node as showKind looks for it. These members are read with fromLatin1,
    // so names outside Latin-1 would not survive.
    const char *kind;
    const char *name;
    int code;
    const char *newName;
    // A complete query that has to give exactly 1. It must spell the name as it ends up in the
    // catalog: for "t Renamed" run with lowerCase the query asks for 't renamed'.
    const char *check;
};

// Renames each object from the list (the new name in lower case when asked):
// the caption shows the new name, the catalog holds the object under it.
template <std::size_t N>
void renameEach(TfrmObject *form, const RenameCase (&cases)[N], bool lowerCase)
{
    // N is deduced from the array, so a new row in a caller's table is run without a count to
    // adjust. The first failed check returns from here and skips the remaining rows; callers that
    // go on afterwards ask currentTestFailed() first.
    for (const RenameCase &c : cases) {
        showKind(form, QString::fromLatin1(c.kind));
        const int row = rowOf(form, QString::fromLatin1(c.name), c.code);
        QVERIFY2(row >= 0, c.kind);
        // RenameObject takes the name literally, so the folding that typing into the list would
        // bring is done here. With lowerCase false, capitals, blanks and quotes must reach the
        // catalog untouched.
        const QString newName = lowerCase ? QString::fromLatin1(c.newName).toLower() : QString::fromLatin1(c.newName);
        form->RenameObject(row, newName);
        QVERIFY2(kxtest::waitLoaded(form), c.kind); // the rename runs without a local wait
        // The same row number is read again on purpose: a rename changes the caption in place and
        // does not move the row.
        QCOMPARE(kxtest::objectList(form)->Caption(row), newName);
        QVERIFY2(scalar(form, QString::fromLatin1(c.check)) == QLatin1String("1"), c.kind);
    }
}

// Answers the search dialog: the word, the listed objects, the case box.
TkxModalRunner searchListedFor(const QString &word, bool charCase)
{
    // The runner is called later, when the command opens its dialog, so word and charCase are
    // captured by value. The answer is the result the dialog holds after its own OK handling, not
    // a fixed Accepted, so input that the dialog turns down is not reported as accepted.
    return [word, charCase](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("txtGrepWord"))->setText(word);
        d.findChild<QRadioButton *>(QStringLiteral("rdoObject1"))->setChecked(true);
        d.findChild<QCheckBox *>(QStringLiteral("chkCharCase"))->setChecked(charCase);
        d.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        return d.result();
    };
}

// A table's script of one line.
QStringList oneLineTableScript(IKxConnectionWindow &, const TkxScriptRequest &r)
{
    // Both placeholders are filled by one arg call, so a name that itself contains %2 is not
    // expanded a second time. The terminator stands on a line of its own, the form that the other
    // scripts in these tests and the drop preview have too.
    return {QStringLiteral("CREATE TABLE %1.%2 (id integer)").arg(r.Schema, r.ObjectName), QStringLiteral(";")};
}

// The table script builder for the length of a test.
[[nodiscard]] auto tableScriptsBy(TkxScriptBuilder builder)
{
    // The result holds the registration and ends it when it goes out of scope, so it has to be
    // kept in a variable. Dropped on the spot, the builder would be gone before the test used it,
    // and nodiscard makes the compiler warn about that.
    return kxtest::RegisteredFor(RegisterScriptBuilder, otTable, std::move(builder));
}

// Answers the script output's options dialog: the output folder and, when
// given, the name table, typed before its OK or (nameTableAfterOk) after it,
// so that the dialog's own check of the table does not read it.
TkxModalRunner scriptOptions(const QString &folder, const QString &nameTable = QString(), bool nameTableAfterOk = false)
{
    // Everything is copied into the runner because the dialog opens only when the command runs,
    // after this function has returned. The inner lambda may capture by reference, since it lives
    // no longer than this one call.
    return [=](QDialog &d) {
        auto setNameTable = [&] {
            if (!nameTable.isEmpty())
                d.findChild<QComboBox *>(QStringLiteral("cmbNameTable"))->setEditText(nameTable);
        };
        d.findChild<QLineEdit *>(QStringLiteral("txtDir"))->setText(folder);
        if (!nameTableAfterOk)
            setNameTable();
        d.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        // The click on OK can leave the test of the name table still running. Reading the result
        // before Checking() has turned false would give the state from before the dialog's
        // decision.
        kxtest::WaitWhile([&] { return static_cast<TfrmScriptOption &>(d).Checking(); }); // the table's test
        if (nameTableAfterOk)
            setNameTable();
        return d.result();
    };
}

// A script name table that names the file of table t's script.
void createNameTable(const QString &scriptName)
{
    // The row covers table t only, so the other tables keep the name made from their caption, such
    // as orders.SQL. The superuser creates the table, hence the grant: the test's own user has to
    // read it. It lies in the fixture schema and goes with the next DROP SCHEMA CASCADE.
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE tst_objcmds.names (owner text, object_name text, object_type text, "
                                       "script_name text); INSERT INTO tst_objcmds.names VALUES "
                                       "('tst_objcmds', 't', 'TABLE', '%2');"
                                       "GRANT SELECT ON tst_objcmds.names TO %1;")
                            .arg(kxtest::dbParams().user, scriptName));
}

// Script output: one file per object, replaced, in folders by kind.
void scriptPerObject(bool grant)
{
    // These are global options, which cleanup() puts back after the test. With them the script of
    // table orders lands in tst_objcmds/TABLE/orders.SQL below the output folder. GrantMode is
    // left to the callers because they need different values.
    ScriptOption.OneScript = false;
    ScriptOption.Dir = true;
    ScriptOption.SameName = true;
    ScriptOption.Grant = grant;
}

// Runs a command of the connection window behind another window's statement
// (kxtest::CheckLoadBehindHeldSession): the window is busy while the command
// waits, Escape in it ends the command, and a window of its own takes typing
// meanwhile.
void checkBehindHeldSession(TfrmObject *form, const std::function<void()> &start,
                            const std::function<void()> &cancelled, const std::function<void()> &done)
{
    // start is called twice: once for the pass that Escape ends, judged by cancelled, and once for
    // the pass that runs to its end, judged by done. It therefore has to set up its own selection,
    // answers and message list each time. The line edit is the other window that must go on taking
    // input, so it has to be visible and outlive the call.
    QLineEdit other;
    other.show();
    kxtest::CheckLoadBehindHeldSession(*form->Session().Connection(), start,
                                       [form] { return kxtest::ConnectionWindowBusy(*form); }, form, {&other},
                                       cancelled, done);
}

// The question whether to interrupt the work is left out, because whether it comes up is not what
// the counts in these tests are about. A test that must see every message, that question included,
// reads presenter.messages directly.
QStringList texts(const TkxScriptedPresenter &presenter)
{
    QStringList list;
    for (const TkxMessageRequest &m : presenter.messages)
        if (m.text != QStringLiteral("処理を中断しますか？"))
            list << m.text;
    return list;
}

} // namespace

// Tests for the object list's commands in two layers. The slots with a _data partner, and
// launcherTexts, call the statement, state, path and argument functions directly with hand-made
// items. The others, apart from toolWindowRowsKeepTheirPlace, log on to the cluster, pick rows
// with showKind and selectOnly, queue answers in the fixture's presenter, start a command and
// compare messages, list and catalog. Options, the copy list, the tool window table and the script
// builders are global, so init() and cleanup() bracket each run.
class TestObjectCommands : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase and cleanupTestCase once around the whole run, and init and
    // cleanup around each test function and also around each row of a data table.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // QtTest pairs the slots by name: dropStatements_data fills the table, then dropStatements
    // runs once per row. A _data slot without its partner of the same name would not be run at
    // all.
    void dropStatements_data();
    void dropStatements();
    void renameStatements_data();
    void renameStatements();
    void renameGuard_data();
    void renameGuard();
    void actionStates_data();
    void actionStates();
    void treePopup_data();
    void treePopup();
    void pasteFirstLine_data();
    void pasteFirstLine();
    void pasteIndexRenames();
    void pastedBody_data();
    void pastedBody();
    void scriptPaths_data();
    void scriptPaths();
    void workspaceTitles_data();
    void workspaceTitles();
    void launchKinds_data();
    void launchKinds();
    void launcherTexts();

    void openReachesOpenObject();
    void dropInPasses();
    void partsGoneWithTheirTableCountAsDropped();
    void refusedDropNamesItsError();
    void quotedNameDropsOnlyItself();
    void dropThroughThePreview();
    void renameEveryKind();
    void renameRoutinesTypesAndViews();
    void rebuildIndexes();
    void otherWindowWaitsForTheRun();
    void commandsRunBehindAnotherWindowsStatement();
    void copyAndPasteTable();
    void pasteReadsIndexesBehindAnotherStatement();
    void pasteGoesOnFromTheDialogsClose();
    void scriptFilesStayInside();
    void scriptOfOverloadsKeepsEach();
    void scriptNamesReadBehindAnotherStatement();
    void scriptOutputReadsBehindAnotherStatement();
    void pasteReadsTheScriptBehindAnotherStatement();
    void workspaceKeepsOneEntryPerObject();
    void searchFollowsTheCaseBox();
    void searchReadsEveryKind();
    void runCrossAndSynonymReachTheirWindows();
    void treePopupOpensItsWindows();
    void toolWindowRowsKeepTheirPlace();
    void launchersNeedTheirSelection();
    void printSkipsKeyIndexes();
    void reportAndCommandMenus();

private:
    // Main window, presenter and whatever hangs on them, built by init() and released by
    // cleanup(). searchReadsEveryKind releases it earlier itself; the second reset then finds an
    // empty pointer and does nothing.
    std::unique_ptr<kxtest::WindowFixture<>> m_fx;
    // The options as they were before the first test. cleanup() copies them back, so a test may
    // change AppOption freely without undoing it.
    TkxOption m_option;
    TScriptOption m_script;
};

void TestObjectCommands::initTestCase()
{
    // Taken before init() has changed anything. Copied later, the values that init() forces would
    // be kept as if they were the original ones.
    m_option = AppOption;
    m_script = ScriptOption;
    // Administration windows as their library registers them, before any
    // connection window is built; none opens here.
    const struct
    {
        TToolWindow kind;
        const char *name;
        const char *command;
        const char *caption;
        int image;
        const char *connectionCommand;
    } admin[] = {
        {TToolWindow::UserList, "ユーザー情報", "actAdminUser", "ユーザー情報(&U)", kximg::CurrentUser, "actUser"},
        {TToolWindow::Session, "セッション情報", "actAdminSession", "セッション情報(&S)", kximg::Session, "actSession"},
        {TToolWindow::DBLink, "データベースリンク情報", "actAdminDBLink", "データベースリンク情報(&I)", kximg::DatabaseLink,
         "actDBLink"},
        {TToolWindow::EventList, "待機イベント情報", "actAdminEventList", "待機イベント情報(&W)", -1, "actEventList"},
    };
    // These rows carry no opener, so a command for one of them has no window until a test installs
    // a ToolWindowSpy; treePopupOpensItsWindows relies on that for the session window. The order
    // of the rows is the order it expects in the tree's pop-up, and an image of -1 leaves the
    // entry without an icon. ConnectionCommand is the name under which the connection window's own
    // action is found.
    for (const auto &row : admin)
        RegisterToolWindow({.Kind = row.kind, .Name = QString::fromUtf8(row.name), .Place = TToolPlace::Admin,
                            .Command = QLatin1String(row.command), .Caption = QString::fromUtf8(row.caption),
                            .Image = row.image, .OnToolBar = true,
                            .ConnectionCommand = QLatin1String(row.connectionCommand)});
}

void TestObjectCommands::init()
{
    // The fixture and the fixed option values come before every function and every data row, so no
    // test depends on what ran before it. The tests without a server need them as well, which is
    // why they stand ahead of the database check.
    m_fx = std::make_unique<kxtest::WindowFixture<>>(kxtest::MainWindow::Hidden);
    AppOption.ShowDDL = false;
    AppOption.CloseDDL = true;
    // With false a typed name is folded to lower case, as renameGuard shows: NewName becomes
    // newname. renameEveryKind counts on it when it types Orders2 and waits for orders2.
    AppOption.UseLowerName = false;
    AppOption.DelErr = false;
    // Schema first, then kind: the tree shape that showKind and schemaNode walk.
    AppOption.TreeSort = 0;
    AppOption.ShowLevel1 = true;
    // Without a server the function ends here and the tests on hand-made items still run.
    if (!kxtest::haveDatabase())
        return;
    // Dropping first clears what a broken-off run left behind. SET ROLE makes the test's user own
    // the objects, so it may drop and rename them. The name "t" is stored with its quotes, beside
    // a plain t, and the doubled quote in the Mixed name is stored as one. Tests count on the
    // contents: four tables, two overloads of calc, a view that blocks the plain drop of orders,
    // and index, trigger and constraint that go with it.
    kxtest::execAsSuper(
        QStringLiteral(
            "SET client_min_messages = warning;"
            "DROP SCHEMA IF EXISTS tst_objcmds CASCADE; DROP SCHEMA IF EXISTS tst_objcmds2 CASCADE;"
            "CREATE SCHEMA tst_objcmds AUTHORIZATION %1; CREATE SCHEMA tst_objcmds2 AUTHORIZATION %1;"
            "SET ROLE %1;"
            "CREATE TABLE tst_objcmds.orders (id integer PRIMARY KEY, code text UNIQUE, note text);"
            "CREATE INDEX orders_note ON tst_objcmds.orders (note);"
            "INSERT INTO tst_objcmds.orders VALUES (1, 'a', 'x'), (2, 'b', 'y');"
            "CREATE VIEW tst_objcmds.v_orders AS SELECT * FROM tst_objcmds.orders;"
            "CREATE TABLE tst_objcmds.t (id integer); CREATE TABLE tst_objcmds.\"\"\"t\"\"\" (id integer);"
            "CREATE TABLE tst_objcmds.\"Mixed $%{}[]()&*^!@'\\\"\" x\" (id integer);"
            "CREATE FUNCTION tst_objcmds.calc(a integer) RETURNS integer LANGUAGE sql AS 'SELECT a';"
            "CREATE FUNCTION tst_objcmds.calc(a text) RETURNS text LANGUAGE sql AS 'SELECT a';"
            "CREATE FUNCTION tst_objcmds.trgfn() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
            "CREATE TRIGGER trg_audit BEFORE INSERT ON tst_objcmds.orders FOR EACH ROW EXECUTE FUNCTION "
            "tst_objcmds.trgfn();"
            "CREATE SEQUENCE tst_objcmds.seq1;"
            "ALTER TABLE tst_objcmds.orders ADD CONSTRAINT chk_id CHECK (id > 0);"
            "RESET ROLE;")
            .arg(kxtest::dbParams().user));
}

void TestObjectCommands::cleanup()
{
    // The window goes first, while the options its test chose are still in force. The copy list is
    // global too: an entry left in it would enable paste in the next test's window.
    m_fx.reset();
    CopyObjectList.clear();
    AppOption = m_option;
    ScriptOption = m_script;
}

void TestObjectCommands::cleanupTestCase()
{
    // init() clears the schemas before each test, so this is only for the last test's leftovers.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(
            QStringLiteral("SET client_min_messages = warning;"
                           "DROP SCHEMA IF EXISTS tst_objcmds CASCADE; DROP SCHEMA IF EXISTS tst_objcmds2 CASCADE;"));
}

// ---- Tables of cases ---------------------------------------------------------------------

namespace {
// Builds a list item without a window or a server. The fields it does not take, such as KindName,
// Oid and OidColumn, keep their defaults, and a test that depends on them sets them itself. All
// text is given raw, unquoted, as the catalog would hold it.
TObjectItem item(int code, const QString &name, const QString &schema = QStringLiteral("public"),
                 const QString &table = QString(), const QString &arguments = QString())
{
    TObjectItem o;
    o.Code = code;
    o.Name = name;
    o.Schema = schema;
    o.Table = table;
    o.Arguments = arguments;
    return o;
}
} // namespace

void TestObjectCommands::dropStatements_data()
{
    // The item of every row has schema public, table "Or ders" and arguments integer, so the
    // expected text shows which kinds make use of the table and which of the arguments. The
    // version is the server's number form, in which 110000 is release 11.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cascade");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("expected");
    QTest::newRow("table cascade") << 45 << "orders" << true << 150000 << "DROP TABLE public.orders CASCADE";
    // The quotes belong to the name. Each is doubled and the whole is quoted once more, which
    // gives three on either side; taken as ready-made quoting, the statement would drop table t.
    QTest::newRow("quoted name is data") << 45 << "\"t\"" << false << 150000 << "DROP TABLE public.\"\"\"t\"\"\"";
    // The cascade box is ticked here and still leaves no trace in the statement. The same goes for
    // the view, trigger, sequence and synonym rows, while table, procedure, type and materialized
    // view do add CASCADE.
    QTest::newRow("index no cascade") << 46 << "Ix" << true << 150000 << "DROP INDEX public.\"Ix\"";
    QTest::newRow("view") << 47 << "v" << true << 150000 << "DROP VIEW public.v";
    // Below release 11 a procedure is named without its arguments; the next row, at 110000, adds
    // them. Together the two rows pin the version switch.
    QTest::newRow("procedure old") << 51 << "p" << false << 100000 << "DROP PROCEDURE public.p";
    QTest::newRow("procedure 11") << 51 << "p" << true << 110000 << "DROP PROCEDURE public.p(integer) CASCADE";
    QTest::newRow("function") << 52 << "f" << false << 150000 << "DROP FUNCTION public.f(integer)";
    QTest::newRow("type") << 55 << "ty" << true << 150000 << "DROP TYPE public.ty CASCADE";
    // A trigger has no schema of its own: its name stands bare and the schema goes to the table,
    // whose blank forces the quotes.
    QTest::newRow("trigger") << 57 << "trg" << true << 150000 << "DROP TRIGGER trg ON public.\"Or ders\"";
    QTest::newRow("sequence") << 58 << "s" << true << 150000 << "DROP SEQUENCE public.s";
    // The item carries a schema here as well, but a public synonym is named without one.
    QTest::newRow("public synonym") << 60 << "Syn" << true << 150000 << "DROP PUBLIC SYNONYM \"Syn\"";
    QTest::newRow("mview") << 61 << "m" << true << 150000 << "DROP MATERIALIZED VIEW public.m CASCADE";
    // The semicolon stays inside the quoted name, so it cannot end the statement and start
    // another.
    QTest::newRow("constraint") << 66 << "c;x" << false << 150000
                                << "ALTER TABLE public.\"Or ders\" DROP CONSTRAINT \"c;x\"";
    QTest::newRow("rule") << 127 << "r" << false << 150000 << "DROP RULE r ON public.\"Or ders\"";
    QTest::newRow("aggregate") << 128 << "ag" << false << 150000 << "DROP AGGREGATE public.ag(integer)";
    // An empty text is how the function says that a kind has no drop statement of its own.
    QTest::newRow("no statement for a column") << 154 << "c" << false << 150000 << "";
}

void TestObjectCommands::dropStatements()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(bool, cascade);
    QFETCH(int, version);
    QFETCH(QString, expected);
    // Only kind, name, cascade and version change from row to row. Table and arguments are passed
    // for kinds that must ignore them too, so a stray use shows up as a difference in the text.
    QCOMPARE(DropObjectStatement(item(code, name, QStringLiteral("public"), QStringLiteral("Or ders"),
                                      QStringLiteral("integer")),
                                 cascade, version),
             expected);
}

void TestObjectCommands::renameStatements_data()
{
    // Each row renames the object o"x to New. The quote in the old name is doubled, and the
    // capital in the new one forces quotes, so both sides of the statement prove their quoting.
    // The texts are compared character by character, double blanks included.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("expected");
    QTest::newRow("table") << 45 << 150000 << "ALTER TABLE public.\"o\"\"x\" RENAME TO \"New\"";
    QTest::newRow("index two blanks") << 46 << 150000 << "ALTER INDEX  public.\"o\"\"x\" RENAME TO \"New\"";
    QTest::newRow("procedure old") << 51 << 100000 << "ALTER PROCEDURE public.\"o\"\"x\" RENAME TO \"New\"";
    // Routines carry their argument types behind the name so that one of several overloads is
    // meant; before release 11 a procedure goes without them.
    QTest::newRow("procedure 11") << 51 << 110000
                                  << "ALTER PROCEDURE public.\"o\"\"x\" (integer)  RENAME TO \"New\"";
    QTest::newRow("function") << 52 << 150000 << "ALTER FUNCTION public.\"o\"\"x\" (integer)  RENAME TO \"New\"";
    QTest::newRow("trigger qualifies its table")
        << 57 << 150000 << "ALTER TRIGGER \"o\"\"x\" ON public.orders RENAME TO \"New\"";
    QTest::newRow("mview") << 61 << 150000 << "ALTER MATERIALIZED VIEW public.\"o\"\"x\" RENAME TO \"New\"";
    QTest::newRow("constraint") << 66 << 150000
                                << "ALTER TABLE public.orders RENAME CONSTRAINT \"o\"\"x\" TO \"New\"";
    QTest::newRow("aggregate") << 128 << 150000 << "ALTER AGGREGATE public.\"o\"\"x\" (integer)  RENAME TO \"New\"";
    // An empty statement is the answer for a kind without a rename. CanRenameObject refuses code
    // 127 as well, and the two have to agree.
    QTest::newRow("rule has none") << 127 << 150000 << "";
}

void TestObjectCommands::renameStatements()
{
    QFETCH(int, code);
    QFETCH(int, version);
    QFETCH(QString, expected);
    QCOMPARE(RenameObjectStatement(item(code, QStringLiteral("o\"x"), QStringLiteral("public"),
                                        QStringLiteral("orders"), QStringLiteral("integer")),
                                   QStringLiteral("New"), version),
             expected);
}

void TestObjectCommands::renameGuard_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("allowed");
    // The codes that may be renamed at release 15, taken from the kinds that have a rename
    // statement, with view, type and sequence among them.
    for (int code : {45, 46, 47, 51, 52, 55, 57, 58, 61, 128})
        QTest::addRow("kind %d", code) << code << 150000 << true;
    // Package, synonym and rule by their codes, refused whatever the server's release would allow
    // for other kinds.
    for (int code : {53, 60, 127})
        QTest::addRow("kind %d refused", code) << code << 150000 << false;
    // The constraint is the one kind here whose answer depends on the version: 90200 is the first
    // number that passes, while 90105, a 9.1 release, is still refused. PostgreSQL has RENAME
    // CONSTRAINT from 9.2 on.
    QTest::newRow("constraint 9.2") << 66 << 90200 << true;
    QTest::newRow("constraint 9.1") << 66 << 90105 << false;
}

void TestObjectCommands::renameGuard()
{
    QFETCH(int, code);
    QFETCH(int, version);
    QFETCH(bool, allowed);
    QCOMPARE(CanRenameObject(code, version), allowed);
    // The folding does not depend on the row and is simply checked along with each. The flag means
    // keep the case: false gives newname, true leaves NewName alone.
    QCOMPARE(RenamedCaption(QStringLiteral("NewName"), false), QStringLiteral("newname"));
    QCOMPARE(RenamedCaption(QStringLiteral("NewName"), true), QStringLiteral("NewName"));
}

void TestObjectCommands::actionStates_data()
{
    // Columns: selection, item code, advanced server, copy list empty; the
    // expected states as a string of letters (upper case: enabled).
    QTest::addColumn<bool>("selection");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<bool>("copyEmpty");
    // One letter per state in the order named beside it, so the two c letters are Cross and then
    // Comment. The table row "OReCscip" reads: Open, Rename and Cross enabled, the others not.
    QTest::addColumn<QString>("expected"); // Open Rename Exec Cross Synonym Comment IndexFragment Paste
    QTest::newRow("nothing selected") << false << -1 << false << true << "oreckcip";
    QTest::newRow("table") << true << 45 << false << true << "OReCscip";
    // The copy list is filled here, which is why Paste is on at the end. The blank in the text is
    // only for reading and is removed before the comparison.
    QTest::newRow("function") << true << 52 << false << false << "OREC sCiP";
    QTest::newRow("package") << true << 53 << false << true << "OrECsCip";
    // A package body has no rename: CanRenameObject refuses it as well.
    QTest::newRow("package body") << true << 54 << false << true << "OreCsCip";
    QTest::newRow("index") << true << 46 << false << true << "ORecscIp";
    // The synonym state needs an advanced server besides a fitting kind; on this row only Open and
    // Synonym are enabled.
    QTest::newRow("synonym on advanced") << true << 60 << true << true << "OrecScip";
    QTest::newRow("constraint") << true << 66 << false << true << "ORecscip";
    QTest::newRow("rule") << true << 127 << false << true << "OreCscip";
    // Paste looks at the copy list alone, so it is enabled even with nothing selected.
    QTest::newRow("paste without selection") << false << -1 << false << false << "oreckciP";
}

void TestObjectCommands::actionStates()
{
    QFETCH(bool, selection);
    QFETCH(int, code);
    QFETCH(bool, advanced);
    QFETCH(bool, copyEmpty);
    QFETCH(QString, expected);
    TObjectActionInput in;
    in.HasSelection = selection;
    in.ItemCode = code;
    in.AdvancedServer = advanced;
    in.CopyListEmpty = copyEmpty;
    const TObjectActionStates s = ObjectActionStates(in);
    const QString e = QString(expected).remove(QLatin1Char(' '));
    // Turns a state into its letter, so a failing row shows the whole set at once in the same
    // notation as the table instead of stopping at the first differing flag.
    auto letter = [](bool on, char c) { return on ? QChar::fromLatin1(c).toUpper() : QChar::fromLatin1(c); };
    QString got;
    got += letter(s.Open, 'o');
    got += letter(s.Rename, 'r');
    got += letter(s.Exec, 'e');
    got += letter(s.Cross, 'c');
    got += letter(s.Synonym, 's');
    got += letter(s.Comment, 'c');
    got += letter(s.IndexFragment, 'i');
    got += letter(s.Paste, 'p');
    // "k" in a row: synonym disabled without a selection (the letter stands for s).
    QCOMPARE(got, QString(e).replace(QLatin1Char('k'), QLatin1Char('s')));
    // Visibility follows the server only. The entry can be visible and yet disabled, as without a
    // selection.
    QCOMPARE(s.SynonymVisible, advanced);
}

void TestObjectCommands::treePopup_data()
{
    // A treeSort of 0 puts the kinds below the schemas, 1 the schemas below the kinds. newImage is
    // the kind that the New entry would create, and -1 means there is none to offer.
    QTest::addColumn<int>("treeSort");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("image");
    QTest::addColumn<int>("parentImage");
    QTest::addColumn<bool>("newVisible");
    QTest::addColumn<int>("newImage");
    // A schema node names no kind, so the submenu with the kinds takes the place of the single New
    // entry.
    QTest::newRow("schema first, schema node: submenu") << 0 << 1 << 4 << 1 << false << -1;
    QTest::newRow("schema first, TABLE node") << 0 << 2 << 45 << 4 << true << 45;
    QTest::newRow("kind first, FUNCTION node") << 1 << 1 << 52 << 1 << true << 52;
    // The node itself is a schema, image 126, and says nothing about the kind. That comes from its
    // parent: parent image 52, so a new function is offered.
    QTest::newRow("kind first, schema under FUNCTION") << 1 << 2 << 126 << 52 << true << 52;
    QTest::newRow("database node") << 0 << 0 << 1 << -1 << false << -1;
    QTest::newRow("no node") << 0 << -1 << -1 << -1 << false << -1;
}

void TestObjectCommands::treePopup()
{
    QFETCH(int, treeSort);
    QFETCH(int, level);
    QFETCH(int, image);
    QFETCH(int, parentImage);
    QFETCH(bool, newVisible);
    QFETCH(int, newImage);
    TObjectActionInput in;
    in.TreeSort = treeSort;
    in.NodeLevel = level;
    in.NodeImage = image;
    in.ParentImage = parentImage;
    const TObjectActionStates s = ObjectActionStates(in);
    QCOMPARE(s.NewVisible, newVisible);
    // Exactly one of the two is shown, the direct entry or the submenu, and never both.
    QCOMPARE(s.NewMenuVisible, !newVisible);
    QCOMPARE(s.NewImage, newImage);

    // The pop-up: new object below the database node; logon on schemas; the
    // administration windows on the database node.
    const TTreePopupStates p = TreePopupStates(level, image, false);
    // A level of -1 stands for no node under the mouse, and 0 for the database. Neither offers a
    // new object here, although the main menu's state above still shows its submenu for them.
    QCOMPARE(p.NewVisible, level >= 1);
    // Schema nodes have two images, 4 when they stand below the database and 126 when they stand
    // below a kind, and logon must be offered on both.
    QCOMPARE(p.Logon, image == 4 || image == 126);
    QCOMPARE(p.Admin, image == 1);
    QVERIFY(!p.AdvancedAdmin);
    // With an advanced server the extra administration entries appear on the database node. The
    // check above shows that without one they stay away at every node.
    QCOMPARE(TreePopupStates(0, 1, true).AdvancedAdmin, true);
}

void TestObjectCommands::pasteFirstLine_data()
{
    // Each row copies public.calc to calc2 in schema S 2. The blank in the target schema makes any
    // place that forgets to quote it stand out.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    // The schema is replaced in the argument type as well as before the name, so the copy refers
    // to money_t in the target schema. The argument names and the result type stay.
    QTest::newRow("function keeps its arguments")
        << 52 << "CREATE OR REPLACE FUNCTION public.calc(a public.money_t, b integer) RETURNS integer"
        << "CREATE OR REPLACE FUNCTION \"S 2\".calc2(a \"S 2\".money_t, b integer) RETURNS integer";
    // Only the function's own name changes. A plain replacement of the word calc would also have
    // renamed the argument.
    QTest::newRow("function name inside an argument stays")
        << 52 << "CREATE FUNCTION public.calc(calc integer)" << "CREATE FUNCTION \"S 2\".calc2(calc integer)";
    // The trigger's name has no schema in front, so name and schema are found in different places:
    // the name behind CREATE TRIGGER, the schema before the table behind ON.
    QTest::newRow("trigger: name and table schema")
        << 57 << "CREATE TRIGGER calc BEFORE INSERT ON public.orders"
        << "CREATE TRIGGER calc2 BEFORE INSERT ON \"S 2\".orders";
    QTest::newRow("view: whole line") << 47 << "CREATE VIEW public.calc AS" << "CREATE VIEW \"S 2\".calc2 AS";
    // The line does not hold the old name, so there is nothing to replace in it. A complete head
    // is written instead, and the OR REPLACE of the original is not carried over.
    QTest::newRow("view without the name") << 47 << "CREATE OR REPLACE VIEW x" << "CREATE VIEW \"S 2\".calc2";
    QTest::newRow("rule") << 127 << "CREATE RULE calc AS ON INSERT" << "CREATE RULE calc2 AS ";
    // A table's script is already built under the new name, so its first line has to come through
    // unchanged.
    QTest::newRow("table written under the new name")
        << 45 << "CREATE TABLE \"S 2\".calc2 (" << "CREATE TABLE \"S 2\".calc2 (";
}

void TestObjectCommands::pasteFirstLine()
{
    QFETCH(int, code);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(PasteFirstLine(code, line, QStringLiteral("public"), QStringLiteral("calc"), QStringLiteral("S 2"),
                            QStringLiteral("calc2")),
             expected);
}

void TestObjectCommands::pasteIndexRenames()
{
    // The first line already has the new table name, as the builder writes it, while the
    // constraints, the index and the ON line still carry the old ones. The quoted "Uq" checks that
    // names are matched without regard to their quoting.
    QStringList lines{QStringLiteral("CREATE TABLE s2.o2 ("), QStringLiteral("  id integer,"),
                      QStringLiteral("  CONSTRAINT orders_pkey PRIMARY KEY (id),"),
                      QStringLiteral("  CONSTRAINT \"Uq\" UNIQUE (code)"), QStringLiteral(")"), QStringLiteral(";"),
                      QStringLiteral("CREATE INDEX orders_note"), QStringLiteral("ON public.orders USING btree (note)"),
                      QStringLiteral(";")};
    // The pairs give old and new index names, unquoted. A name can stand in a CONSTRAINT line or
    // in CREATE INDEX, and both are looked up in the same pairs. The last argument asks for the
    // table's rows as well.
    RewritePastedScript(45, lines, QStringLiteral("public"), QStringLiteral("orders"), QStringLiteral("s2"),
                        QStringLiteral("o2"),
                        {{QStringLiteral("orders_pkey"), QStringLiteral("o2_pkey")},
                         {QStringLiteral("Uq"), QStringLiteral("o2_uq")},
                         {QStringLiteral("orders_note"), QStringLiteral("o2_note")}},
                        true);
    // Eleven lines from nine: the two added ones are the INSERT that copies the rows and its
    // terminator. They come after the index, and they still read from public.orders, the only
    // place where the old table may remain. "Uq" becomes a bare o2_uq because the new name needs
    // no quotes.
    QCOMPARE(lines, (QStringList{QStringLiteral("CREATE TABLE s2.o2 ("), QStringLiteral("  id integer,"),
                                 QStringLiteral("  CONSTRAINT o2_pkey PRIMARY KEY (id),"),
                                 QStringLiteral("  CONSTRAINT o2_uq UNIQUE (code)"), QStringLiteral(")"),
                                 QStringLiteral(";"), QStringLiteral("CREATE INDEX o2_note"),
                                 QStringLiteral("ON s2.o2 USING btree (note)"), QStringLiteral(";"),
                                 QStringLiteral("INSERT INTO s2.o2 SELECT * FROM public.orders"),
                                 QStringLiteral(";")}));
}

// The lines after the first: the kinds pasted by signature or as a trigger
// take the new schema there too, a package its body's head; a view's query
// keeps what it reads.
void TestObjectCommands::pastedBody_data()
{
    // The line under test is the second of a script, so these rows are about the treatment of the
    // body and not of the head, which pasteFirstLine covers.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("function result type")
        << int(otFunction) << "RETURNS public.money_t AS $$" << "RETURNS \"S 2\".money_t AS $$";
    QTest::newRow("trigger function") << int(otTrigger) << "EXECUTE FUNCTION public.log_it()"
                                      << "EXECUTE FUNCTION \"S 2\".log_it()";
    QTest::newRow("package body head") << int(otPackage) << "CREATE OR REPLACE PACKAGE BODY public.calc IS"
                                       << "CREATE OR REPLACE PACKAGE BODY \"S 2\".calc2 IS";
    // A view's query says where the data comes from. Rewriting its schema would make the copy read
    // other tables than the original does.
    QTest::newRow("view query kept") << int(otView) << "SELECT * FROM public.t" << "SELECT * FROM public.t";
    // The text public. stands in a comment and stays: the lines of a sequence are not searched for
    // the schema at all.
    QTest::newRow("sequence: as written, no rows")
        << int(otSequence) << "INCREMENT BY 1 -- public." << "INCREMENT BY 1 -- public.";
}

void TestObjectCommands::pastedBody()
{
    QFETCH(int, code);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QStringList lines{QStringLiteral("CREATE X"), line};
    // Rows are asked for with true in every case and no index names are given, so the size check
    // below proves that the INSERT is kept for tables.
    RewritePastedScript(code, lines, QStringLiteral("public"), QStringLiteral("calc"), QStringLiteral("S 2"),
                        QStringLiteral("calc2"), {}, true);
    QCOMPARE(lines.value(1), expected);
    QCOMPARE(lines.size(), 2); // only a table's copy brings its rows
}

void TestObjectCommands::scriptPaths_data()
{
    // dir asks for a folder per schema and kind, and schemaFirst decides which of the two is the
    // outer one. The three expected paths are the object's script, its grant file and the grant
    // file shared by several objects.
    QTest::addColumn<bool>("dir");
    QTest::addColumn<bool>("schemaFirst");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("grant");
    QTest::addColumn<QString>("combined");
    QTest::newRow("schema first") << true << true << "public" << "orders.SQL" << "/out/public/TABLE/orders.SQL"
                                  << "/out/public/GRANT/orders.SQL" << "/out/public/_GRANT.SQL";
    // The shared grant file sits in the outermost of the two folders: below public in the row
    // above, below TABLE here.
    QTest::newRow("kind first") << true << false << "public" << "orders.SQL" << "/out/TABLE/public/orders.SQL"
                                << "/out/GRANT/public/orders.SQL" << "/out/TABLE/_GRANT.SQL";
    // Without folders the script and the shared grant file go directly into the output folder, yet
    // the grant file of one object keeps its schema and GRANT folders. Otherwise it would have the
    // same path as the script.
    QTest::newRow("flat") << false << true << "public" << "orders.SQL" << "/out/orders.SQL"
                          << "/out/public/GRANT/orders.SQL" << "/out/_GRANT.SQL";
    // The step upwards is removed from the name and the rest is used, so the file ends up in the
    // folder under its plain name.
    QTest::newRow("script name escaping upwards") << false << true << "public" << "../evil.sql" << "/out/evil.sql"
                                                  << "/out/public/GRANT/evil.sql" << "/out/_GRANT.SQL";
    // A name of dots alone leaves nothing to use as a folder. The answer is then an empty path for
    // all three instead of a path to the parent folder.
    QTest::newRow("schema of dots") << true << true << ".." << "a.SQL" << "" << "" << "";
    // Slash and backslash are both taken out, on any platform, so a/b becomes ab and cannot open a
    // further folder level.
    QTest::newRow("separators in names") << true << true << "a/b" << "x\\y.SQL" << "/out/ab/TABLE/xy.SQL"
                                         << "/out/ab/GRANT/xy.SQL" << "/out/ab/_GRANT.SQL";
}

void TestObjectCommands::scriptPaths()
{
    QFETCH(bool, dir);
    QFETCH(bool, schemaFirst);
    QFETCH(QString, schema);
    QFETCH(QString, fileName);
    QFETCH(QString, script);
    QFETCH(QString, grant);
    QFETCH(QString, combined);
    TScriptPathOptions o;
    o.Folder = QStringLiteral("/out/");
    o.Dir = dir;
    o.SchemaFirst = schemaFirst;
    QCOMPARE(ScriptFilePath(o, schema, QStringLiteral("TABLE"), fileName), script);
    QCOMPARE(GrantFilePath(o, schema, fileName), grant);
    QCOMPARE(CombinedGrantFilePath(o, schema, QStringLiteral("TABLE")), combined);
    // An empty path means that nothing is to be written, so there is no place to check.
    if (!script.isEmpty())
        QVERIFY(PathInsideFolder(script, o.Folder));
}

void TestObjectCommands::workspaceTitles_data()
{
    // The entry's title has to tell similar objects apart. A function shows the text of its OID
    // column in brackets, since overloads share the name, and a trigger shows its table behind the
    // schema.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("function") << 52 << "calc(16385) (public)";
    QTest::newRow("trigger") << 57 << "calc (public.orders)";
    QTest::newRow("table") << 45 << "calc (public)";
}

void TestObjectCommands::workspaceTitles()
{
    QFETCH(int, code);
    QFETCH(QString, expected);
    TObjectItem o = item(code, QStringLiteral("calc"), QStringLiteral("public"), QStringLiteral("orders"));
    o.OidColumn = QStringLiteral("16385");
    QCOMPARE(WorkSpaceTitle(o), expected);
}

void TestObjectCommands::launchKinds_data()
{
    // Which kinds each selection walk takes: run (with the OID it passes),
    // cross-reference, new synonym.
    QTest::addColumn<int>("code");
    // runOid is what the run window must receive. A package is run too but gets -1, because the
    // window finds it by name; the kinds that do not run carry -1 only as a filler.
    QTest::addColumn<bool>("runs");
    QTest::addColumn<qint64>("runOid");
    QTest::addColumn<bool>("cross");
    QTest::addColumn<bool>("synonym");
    QTest::newRow("table") << 45 << false << qint64(-1) << true << true;
    QTest::newRow("index") << 46 << false << qint64(-1) << false << false;
    QTest::newRow("view") << 47 << false << qint64(-1) << true << true;
    QTest::newRow("procedure") << 51 << true << qint64(4242) << true << true;
    QTest::newRow("function") << 52 << true << qint64(4242) << true << true;
    QTest::newRow("package") << 53 << true << qint64(-1) << true << false;
    QTest::newRow("type") << 55 << false << qint64(-1) << true << true;
    QTest::newRow("trigger") << 57 << false << qint64(-1) << true << false;
    QTest::newRow("sequence") << 58 << false << qint64(-1) << true << true;
    QTest::newRow("synonym") << 60 << false << qint64(-1) << false << true;
    QTest::newRow("materialized view") << 61 << false << qint64(-1) << true << false;
    QTest::newRow("constraint") << 66 << false << qint64(-1) << false << false;
    QTest::newRow("rule") << 127 << false << qint64(-1) << true << false;
    QTest::newRow("aggregate") << 128 << false << qint64(-1) << true << false;
}

void TestObjectCommands::launchKinds()
{
    QFETCH(int, code);
    QFETCH(bool, runs);
    QFETCH(qint64, runOid);
    QFETCH(bool, cross);
    QFETCH(bool, synonym);
    // The blank and the quotes must arrive in the arguments unchanged. The launchers pass raw
    // names, and quoting is left to whoever builds a statement from them.
    TObjectItem o = item(code, QStringLiteral("Odd \"name\""), QStringLiteral("s p"));
    o.KindName = GetObjectTypeName(code);
    o.Oid = QStringLiteral("4242");
    TToolWindowArgs args;
    QCOMPARE(ExecProcArgs(o, args), runs);
    if (runs) {
        QCOMPARE(args.ObjectType, code);
        QCOMPARE(args.Schema, QStringLiteral("s p"));
        QCOMPARE(args.ObjectName, QStringLiteral("Odd \"name\""));
        QCOMPARE(args.OID, runOid);
        QVERIFY(args.PLpgSQL);
    }
    QCOMPARE(OpensCrossReference(code), cross);
    // The arguments still hold what the run left in them, so they start afresh. Otherwise a field
    // that SynonymArgs forgot could pass with a value of the earlier call.
    args = TToolWindowArgs();
    QCOMPARE(SynonymArgs(o, args), synonym);
    if (synonym) {
        // A new synonym in the object's schema that points at the object.
        QCOMPARE(args.Schema, QStringLiteral("s p"));
        // An empty object name marks the synonym as new. The object it points at travels in the
        // table fields, whatever its kind is.
        QCOMPARE(args.ObjectName, QString());
        QCOMPARE(args.TableSchema, QStringLiteral("s p"));
        QCOMPARE(args.TableName, QStringLiteral("Odd \"name\""));
        QCOMPARE(args.ObjectTypeName, GetObjectTypeName(code));
    }
    // A run of a routine whose OID is not a number fails as the conversion.
    if (runs && code != otPackage) {
        // The OID is text in the list and is converted when the arguments are made. A package is
        // left out because its OID is not read, so nothing could fail there.
        o.Oid = QStringLiteral("x1");
        QVERIFY_THROWS_EXCEPTION(std::exception, ExecProcArgs(o, args));
    }
}

void TestObjectCommands::launcherTexts()
{
    // Backup and load: line n of both texts is the same object, trimmed.
    const QList<TObjectItem> items{item(otTable, QStringLiteral(" orders "), QStringLiteral("a")),
                                   item(otView, QStringLiteral("v\"1"), QStringLiteral(" b"))};
    // Two parallel texts with one line per object, each line ending in CR LF, the last one too.
    // Dropping an empty line on one side only would pair names with the wrong schemas.
    const TToolWindowArgs texts = SelectionTexts(items);
    QCOMPARE(texts.SchemaText, QStringLiteral("a\r\nb\r\n"));
    QCOMPARE(texts.NameText, QStringLiteral("orders\r\nv\"1\r\n"));
    QCOMPARE(SelectionTexts({}).SchemaText, QString());

    // Statistics: the object only when exactly one is selected.
    const TToolWindowArgs one = AnalyzeArgs({items.first()});
    QCOMPARE(one.Schema, QStringLiteral("a"));
    QCOMPARE(one.ObjectName, QStringLiteral(" orders "));
    QCOMPARE(one.ObjectType, int(otTable));
    QCOMPARE(AnalyzeArgs(items), TToolWindowArgs());
    QCOMPARE(AnalyzeArgs({}), TToolWindowArgs());

    // Backup from the tree: the database whole, a schema by its name.
    QCOMPARE(DBExportArgs(0, QStringLiteral("kxtest")).Mode, 0);
    QCOMPARE(DBExportArgs(0, QStringLiteral("kxtest")).SchemaText, QString());
    QCOMPARE(DBExportArgs(1, QStringLiteral("s p")).Mode, 1);
    QCOMPARE(DBExportArgs(1, QStringLiteral("s p")).SchemaText, QStringLiteral("s p"));
    QCOMPARE(DBExportArgs(1, QStringLiteral("s p")).NameText, QString());
}

// ---- On the test cluster -----------------------------------------------------------------

void TestObjectCommands::openReachesOpenObject()
{
    KX_REQUIRE_DB();
    QList<TObjectWindowArgs> opened;
    // The recorder stands in for the three kinds of object window and notes the arguments instead
    // of opening anything. The list is declared first because the recorder refers to it and must
    // be gone before it.
    const kxtest::OpenRecorder recorder(
        opened, {TObjectWindowKind::Table, TObjectWindowKind::Source, TObjectWindowKind::Trigger});
    TfrmObject *form = logon();

    showKind(form, QStringLiteral("FUNCTION"));
    QVERIFY(selectOnly(form, {{QStringLiteral("calc"), otFunction}}));
    // calc exists twice, and selectOnly takes the first row. The OID of that very row, kept in
    // column 8, is what proves below that the right overload was opened.
    const QString oid = kxtest::objectList(form)->SubItem(kxtest::objectList(form)->Selected(), 8);
    QVERIFY(oid.toLongLong() > 0);
    AppOption.OpenMode = omSource;
    form->actOpenExecute();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).ObjectType, int(otFunction));
    QCOMPARE(opened.at(0).Schema, Schema);
    QCOMPARE(opened.at(0).ObjectName, QStringLiteral("calc"));
    QCOMPARE(opened.at(0).OpenMode, int(omSource));
    QCOMPARE(opened.at(0).OID, oid.toLongLong());
    QCOMPARE(kxtest::objectList(form)->SelCount(), 0); // each item is deselected when done

    showKind(form, QStringLiteral("TRIGGER"));
    QVERIFY(selectOnly(form, {{QStringLiteral("trg_audit"), otTrigger}}));
    // This call passes its mode itself, while actOpenExecute above took it from
    // AppOption.OpenMode. A trigger is identified by its table and carries no OID, hence the -1.
    form->OpenSelected(omDefine);
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.at(1).TableName, QStringLiteral("orders"));
    QCOMPARE(opened.at(1).OID, qint64(-1));

    // The record limit: asked first, an empty answer opens with 0.
    showKind(form, QStringLiteral("TABLE"));
    QVERIFY(selectOnly(form, {{QStringLiteral("orders"), otTable}}));
    TkxScriptedPresenter &presenter = m_fx->presenter;
    // The answer stands for OK, the text 25 and one unticked box. It has to be queued before the
    // command starts, because the question is asked inside the call.
    presenter.answerInput({true, QStringLiteral("25"), {false}});
    form->actOpenDataTopExecute();
    QCOMPARE(opened.size(), 3);
    QCOMPARE(opened.at(2).OpenMode, int(omData));
    QCOMPARE(opened.at(2).DefTopRecord, 25);
    QCOMPARE(presenter.inputs.last().caption, QStringLiteral("データを開く(件数指定)"));

    // A new object from the menu's action: the default schema, no name.
    kxtest::action(form, "actNewTable")->trigger();
    QCOMPARE(opened.size(), 4);
    QCOMPARE(opened.at(3).ObjectType, int(otTable));
    QCOMPARE(opened.at(3).ObjectName, QString());
    QCOMPARE(opened.at(3).Schema, Schema);

    // A hostile name reaches the window as the catalog spells it.
    const QString mixed = QStringLiteral("Mixed $%{}[]()&*^!@'\\\" x");
    QVERIFY(selectOnly(form, {{mixed, otTable}}));
    form->OpenSelected(omData);
    QCOMPARE(opened.size(), 5);
    QCOMPARE(opened.at(4).ObjectName, mixed);
    QCOMPARE(opened.at(4).OpenMode, int(omData));

    // With another schema selected in the tree, a new object goes there.
    const QString other = QStringLiteral("tst_objcmds2");
    showKind(form, QString(), other);
    QCOMPARE(kxtest::objectTree(form)->currentItem()->text(0), other);
    kxtest::action(form, "actNewTable")->trigger();
    QCOMPARE(opened.size(), 6);
    QCOMPARE(opened.at(5).Schema, other);
}

void TestObjectCommands::dropInPasses()
{
    KX_REQUIRE_DB();
    TfrmObject *form = logon();
    showKind(form, QString());
    QVERIFY(kxtest::showObject(form));
    TkxScriptedPresenter &presenter = m_fx->presenter;
    // Closes the dialogs that the commands leave open while they run, so that the test does not
    // stand still waiting for a user.
    kxtest::AutoCloseDialogs closer(presenter);
    // Table before the view that depends on it, ignore box ticked, no CASCADE.
    QVERIFY(selectOnly(form, {{QStringLiteral("orders"), otTable}, {QStringLiteral("v_orders"), otView}}));
    // The two ticks answer the boxes of the question in order: ignore errors, yes; CASCADE, no.
    // The server refuses orders while v_orders depends on it, then the view goes, and only a
    // further pass over what is left can drop the table. A single walk down the list would leave
    // orders behind.
    presenter.answer(IDYES, {true, false});
    form->actDeleteExecute();
    QVERIFY(kxtest::listRead(form)); // the list is read again without a local wait
    QCOMPARE(texts(presenter).size(), 2); // the question, then the closing message
    QCOMPARE(texts(presenter).last(), QStringLiteral("オブジェクトが削除されました。"));
    QCOMPARE(presenter.messages.first().checkCaptions,
             (QStringList{QStringLiteral("削除時のエラーを無視する"), QStringLiteral("CASCADE オプション")}));
    QVERIFY(!exists(form, QStringLiteral("orders")));
    QVERIFY(!exists(form, QStringLiteral("v_orders")));
    QCOMPARE(rowOf(form, QStringLiteral("orders"), otTable), -1);
    QCOMPARE(rowOf(form, QStringLiteral("v_orders"), otView), -1);
    // The other items stayed.
    QVERIFY(rowOf(form, QStringLiteral("t"), otTable) >= 0);
    // What went with the table left the list too.
    QCOMPARE(rowOf(form, QStringLiteral("orders_note"), otIndex), -1);
    QCOMPARE(rowOf(form, QStringLiteral("orders_pkey"), otConstraint), -1);
    QCOMPARE(rowOf(form, QStringLiteral("trg_audit"), otTrigger), -1);
}

void TestObjectCommands::partsGoneWithTheirTableCountAsDropped()
{
    KX_REQUIRE_DB();
    TfrmObject *form = logon();
    showKind(form, QString());
    QVERIFY(kxtest::showObject(form));
    TkxScriptedPresenter &presenter = m_fx->presenter;
    kxtest::AutoCloseDialogs closer(presenter);
    // With CASCADE the table goes first and takes its trigger and its view:
    // their own drops then fail on objects already gone, yet nothing of the
    // selection is left.
    QVERIFY(selectOnly(form, {{QStringLiteral("orders"), otTable},
                              {QStringLiteral("trg_audit"), otTrigger},
                              {QStringLiteral("v_orders"), otView}}));
    // The case is meaningful only if the table stands before its trigger in the list and therefore
    // goes first, so that order is checked rather than assumed.
    QVERIFY(rowOf(form, QStringLiteral("orders"), otTable) < rowOf(form, QStringLiteral("trg_audit"), otTrigger));
    presenter.answer(IDYES, {true, true});
    form->actDeleteExecute();
    QVERIFY(kxtest::listRead(form)); // the list is read again without a local wait
    QCOMPARE(texts(presenter).last(), QStringLiteral("オブジェクトが削除されました。"));
    QVERIFY(!exists(form, QStringLiteral("orders")));
    QVERIFY(!exists(form, QStringLiteral("v_orders")));
    QCOMPARE(rowOf(form, QStringLiteral("trg_audit"), otTrigger), -1);
    // The selection is how the list shows what could not be dropped. Objects that vanished with
    // the table must not linger in it.
    QCOMPARE(kxtest::objectList(form)->SelCount(), 0);
}

void TestObjectCommands::refusedDropNamesItsError()
{
    KX_REQUIRE_DB();
    TfrmObject *form = logon();
    showKind(form, QStringLiteral("TABLE"));
    TkxScriptedPresenter &presenter = m_fx->presenter;
    kxtest::AutoCloseDialogs closer(presenter);
    QVERIFY(selectOnly(form, {{QStringLiteral("orders"), otTable}}));
    // The ignore box stays empty, so the refusal has to be reported. Two texts are expected: the
    // question and the error, which names both the table and the view that holds it.
    presenter.answer(IDYES, {false});
    form->actDeleteExecute();
    QVERIFY(kxtest::listRead(form)); // the list is read again without a local wait
    const QStringList shown = texts(presenter);
    QVERIFY2(shown.size() == 2, qPrintable(shown.join(QLatin1Char('|'))));
    QVERIFY(!shown.contains(QStringLiteral("オブジェクトが削除されました。")));
    QVERIFY(shown.last().contains(QStringLiteral("tst_objcmds.orders")));
    QVERIFY(shown.last().contains(QStringLiteral("v_orders")));
    QVERIFY(exists(form, QStringLiteral("orders")));
    QVERIFY(rowOf(form, QStringLiteral("orders"), otTable) >= 0);

    // Without the ignore box the first failure stops; the drops before it
    // stay. The list's order: "t", orders, t.
    QVERIFY(selectOnly(form, {{QStringLiteral("\"t\""), otTable}, {QStringLiteral("orders"), otTable},
                              {QStringLiteral("t"), otTable}}));
    QVERIFY(rowOf(form, QStringLiteral("\"t\""), otTable) < rowOf(form, QStringLiteral("orders"), otTable));
    QVERIFY(rowOf(form, QStringLiteral("orders"), otTable) < rowOf(form, QStringLiteral("t"), otTable));
    // The messages of the first half would otherwise still be in the list that texts() goes
    // through.
    presenter.messages.clear();
    presenter.answer(IDYES, {false});
    form->actDeleteExecute();
    QVERIFY(kxtest::listRead(form)); // the list is read again without a local wait
    QVERIFY(!exists(form, QStringLiteral("\"t\"")));
    QVERIFY(exists(form, QStringLiteral("orders")));
    QVERIFY(exists(form, QStringLiteral("t")));
    const QString message = texts(presenter).last();
    QVERIFY(message.contains(QStringLiteral("tst_objcmds.orders : ")));
    QVERIFY(message.contains(QStringLiteral("tst_objcmds.t : 中断されたため実行されていません。")));
    QCOMPARE(rowOf(form, QStringLiteral("\"t\""), otTable), -1);
    QVERIFY(rowOf(form, QStringLiteral("t"), otTable) >= 0);
    // The objects that were not dropped stay selected.
    QVERIFY(kxtest::objectList(form)->IsSelected(rowOf(form, QStringLiteral("orders"), otTable)));
    QVERIFY(kxtest::objectList(form)->IsSelected(rowOf(form, QStringLiteral("t"), otTable)));
    // A failed run must not leave its transaction open, or the next command of the window would
    // run inside it.
    QVERIFY(!form->Session().Connection()->InTransaction());
}

void TestObjectCommands::quotedNameDropsOnlyItself()
{
    KX_REQUIRE_DB();
    TfrmObject *form = logon();
    showKind(form, QStringLiteral("TABLE"));
    TkxScriptedPresenter &presenter = m_fx->presenter;
    kxtest::AutoCloseDialogs closer(presenter);
    // Beside the table named "t" with its quotes stands a plain t. If the quotes were taken as
    // quoting and not as part of the name, the wrong table would go, which the two checks at the
    // end would show.
    QVERIFY(selectOnly(form, {{QStringLiteral("\"t\""), otTable},
                              {QStringLiteral("Mixed $%{}[]()&*^!@'\\\" x"), otTable}}));
    presenter.answer(IDYES, {false, false});
    form->actDeleteExecute();
    QVERIFY(kxtest::listRead(form)); // the list is read again without a local wait
    QCOMPARE(texts(presenter).last(), QStringLiteral("オブジェクトが削除されました。"));
    QVERIFY(exists(form, QStringLiteral("t")));
    QVERIFY(!exists(form, QStringLiteral("\"t\"")));
}

void TestObjectCommands::dropThroughThePreview()
{
    KX_REQUIRE_DB();
    TfrmObject *form = logon();
    showKind(form, QStringLiteral("TABLE"));
    AppOption.ShowDDL = true;
    TkxScriptedPresenter &presenter = m_fx->presenter;
    kxtest::AutoCloseDialogs closer(presenter);
    QStringList shownSql;
    QString title;
    QStringList edited; // empty: left as shown
    int answer = QDialog::Rejected;
    // The runner takes the place of the preview's modal run and sees the test's variables by
    // reference, so the steps below change edited and answer between two commands. The variables
    // are declared ahead of it and outlive it. The cast relies on the preview being the only
    // dialog shown this way in this test.
    TkxModalRunnerScope runner([&](QDialog &d) {
        auto &preview = static_cast<TfrmDDLPreview &>(d);
        title = preview.windowTitle();
        shownSql = preview.MemoLines();
        if (!edited.isEmpty())
            kxtest::child<TkxMemo>(preview, "txtLog")->SetLines(edited);
        // Only an accepted preview gets its OK button pressed, so that the edited text is taken
        // over by the dialog's own handling. For the cancel case the rejected answer alone is
        // enough.
        if (answer == QDialog::Accepted)
            kxtest::child<QPushButton>(preview, "btnOK")->click();
        return answer;
    });
    QVERIFY(selectOnly(form, {{QStringLiteral("\"t\""), otTable}, {QStringLiteral("t"), otTable}}));

    // Cancel in the preview drops nothing.
    presenter.answer(IDYES, {true, false});
    form->actDeleteExecute();
    QVERIFY(kxtest::listRead(form)); // the list is read again without a local wait
    // One statement and one terminator line per selected object, in the list's order. The first
    // two are for the name with quotes.
    QCOMPARE(shownSql, (QStringList{QStringLiteral("DROP TABLE tst_objcmds.\"\"\"t\"\"\""), QStringLiteral(";"),
                                    QStringLiteral("DROP TABLE tst_objcmds.t"), QStringLiteral(";")}));
    QVERIFY(title.contains(QStringLiteral("オブジェクトの削除")));
    QVERIFY(exists(form, QStringLiteral("t")));
    QCOMPARE(texts(presenter).size(), 1); // the question only

    // An edit that leaves one block: the list is read again from the server.
    edited = {QStringLiteral("DROP TABLE tst_objcmds.t")};
    answer = QDialog::Accepted;
    presenter.messages.clear();
    presenter.answer(IDYES, {true, false});
    form->actDeleteExecute();
    QVERIFY(kxtest::listRead(form)); // the list is read again without a local wait
    QVERIFY(!exists(form, QStringLiteral("t")));
    QVERIFY(exists(form, QStringLiteral("\"t\"")));
    QCOMPARE(rowOf(form, QStringLiteral("t"), otTable), -1);
    QVERIFY(rowOf(form, QStringLiteral("\"t\""), otTable) >= 0);
    QCOMPARE(texts(presenter).last(), QStringLiteral("オブジェクトが削除されました。"));
}

void TestObjectCommands::renameEveryKind()
{
    KX_REQUIRE_DB();
    TfrmObject *form = logon();
    TkxScriptedPresenter &presenter = m_fx->presenter;
    kxtest::AutoCloseDialogs closer(presenter);
    // The checks query the name in lower case, because renameEach folds the new names when its
    // last argument is true. The table's new name has a blank, so it needs quotes even after
    // folding.
    const RenameCase cases[] = {
        {"TABLE", "t", otTable, "t Renamed", "SELECT count(*) FROM pg_class WHERE relname = 't renamed' AND relnamespace = 'tst_objcmds'::regnamespace"},
        {"INDEX", "orders_note", otIndex, "ix2", "SELECT count(*) FROM pg_class WHERE relname = 'ix2' AND relnamespace = 'tst_objcmds'::regnamespace"},
        {"VIEW", "v_orders", otView, "v2", "SELECT count(*) FROM pg_class WHERE relname = 'v2' AND relnamespace = 'tst_objcmds'::regnamespace"},
        {"FUNCTION", "trgfn", otFunction, "trgfn2", "SELECT count(*) FROM pg_proc WHERE proname = 'trgfn2' AND pronamespace = 'tst_objcmds'::regnamespace"},
        {"TRIGGER", "trg_audit", otTrigger, "trg2", "SELECT count(*) FROM pg_trigger WHERE tgname = 'trg2' AND tgrelid IN (SELECT oid FROM pg_class WHERE relnamespace = 'tst_objcmds'::regnamespace)"},
        {"SEQUENCE", "seq1", otSequence, "seq2", "SELECT count(*) FROM pg_class WHERE relname = 'seq2' AND relnamespace = 'tst_objcmds'::regnamespace"},
        {"CONSTRAINT", "chk_id", otConstraint, "chk2", "SELECT count(*) FROM pg_constraint WHERE conname = 'chk2' AND connamespace = 'tst_objcmds'::regnamespace"},
    };
    renameEach(form, cases, true);
    // The checks inside renameEach return from that function only. Without this test the steps
    // below would run on a list in an unknown state and bury the first failure under others.
    if (QTest::currentTestFailed())
        return;

    // The edit itself: upper case folded, the caption unchanged until the
    // statement succeeded; a failing rename keeps the old caption.
    showKind(form, QStringLiteral("TABLE"));
    int row = rowOf(form, QStringLiteral("orders"), otTable);
    QString typed = QStringLiteral("Orders2");
    // typed goes in as what the user entered and comes back as what the list is to show. It
    // returns the old caption, so until the server has agreed the row still reads orders.
    form->lstObjectEdited(row, typed);
    QCOMPARE(typed, QStringLiteral("orders"));
    QTRY_VERIFY(rowOf(form, QStringLiteral("orders2"), otTable) >= 0);
    row = rowOf(form, QStringLiteral("orders2"), otTable);
    // The name includes its quotes and belongs to an existing table, so the server refuses the
    // rename. RenameObject takes it literally; read as quoting, it would mean t, which was renamed
    // above and no longer exists.
    form->RenameObject(row, QStringLiteral("\"t\"")); // exists already
    QVERIFY(kxtest::waitLoaded(form));
    QCOMPARE(kxtest::objectList(form)->Caption(row), QStringLiteral("orders2"));
    QVERIFY(exists(form, QStringLiteral("orders2")));
    QVERIFY(!form->Session().Connection()->InTransaction());
}

void TestObjectCommands::renameRoutinesTypesAndViews()
{
    KX_REQUIRE_DB();
    // The extra objects are created before the window logs on and under the test user's role,
    // since only the owner may rename them.
    kxtest::execAsSuper(QStringLiteral("SET ROLE %1;"
                                       "CREATE PROCEDURE tst_objcmds.\"p One\"(a integer) LANGUAGE sql AS 'SELECT 1';"
                                       "CREATE PROCEDURE tst_objcmds.\"p One\"(a text) LANGUAGE sql AS 'SELECT 1';"
                                       "CREATE TYPE tst_objcmds.\"Ty pe\" AS (a integer);"
                                       "CREATE MATERIALIZED VIEW tst_objcmds.\"mv X\" AS SELECT 1 AS a;"
                                       "CREATE AGGREGATE tst_objcmds.\"ag g\"(integer) (SFUNC = int4pl, STYPE = integer);"
                                       "RESET ROLE;")
                            .arg(kxtest::dbParams().user));
    TfrmObject *form = logon();
    TkxScriptedPresenter &presenter = m_fx->presenter;
    kxtest::AutoCloseDialogs closer(presenter);
    const RenameCase cases[] = {
        // One of two overloads: the argument types from the list pick it.
        {"PROCEDURE", "p One", otProcedure, "p \"Two\"",
         "SELECT count(*) FROM pg_proc WHERE proname = 'p \"Two\"' AND prokind = 'p'"},
        {"TYPE", "Ty pe", otType, "Ty \"pe\"", "SELECT count(*) FROM pg_type WHERE typname = 'Ty \"pe\"'"},
        {"MATERIALIZED VIEW", "mv X", otMaterializedView, "mv \"Y\"",
         "SELECT count(*) FROM pg_class WHERE relname = 'mv \"Y\"' AND relkind = 'm'"},
        {"AGGREGATE", "ag g", otAggregate, "ag \"G\"", "SELECT count(*) FROM pg_proc WHERE proname = 'ag \"G\"'"},
    };
    // With false the names keep capitals, blanks and quotes. Each of them needs quoting in the
    // statement, and the inner quotes need doubling.
    renameEach(form, cases, false);
    if (QTest::currentTestFailed())
        return;
    // The other overload kept its name.
    QCOMPARE(scalar(form, QStringLiteral("SELECT count(*) FROM pg_proc WHERE proname = 'p One'")), QStringLiteral("1"));
}

void TestObjectCommands::rebuildIndexes()
{
    KX_REQUIRE_DB();
    TfrmObject *form = logon();
    showKind(form, QString());
    TkxScriptedPresenter &presenter = m_fx->presenter;
    kxtest::AutoCloseDialogs closer(presenter);
    // The table in the selection has no index rebuild of its own and must not stop the run.
    // orders_pkey is asked for by the index code, because a constraint of that name is listed as
    // well.
    QVERIFY(selectOnly(form, {{QStringLiteral("orders"), otTable}, {QStringLiteral("orders_note"), otIndex},
                              {QStringLiteral("orders_pkey"), otIndex}}));
    presenter.answer(IDYES);
    form->actIndexFragmentExecute();
    QVERIFY(kxtest::listRead(form)); // the list is read again without a local wait
    QCOMPARE(texts(presenter).last(), QStringLiteral("再構築が完了しました。"));
    QCOMPARE(presenter.messages.first().checkCaptions, QStringList{QStringLiteral("エラーを無視する")});
}

// Drop, rename (also one that fails and rolls back) and index rebuild run in
// a transaction of their own: a statement another window sends meanwhile
// waits for its end.
void TestObjectCommands::otherWindowWaitsForTheRun()
{
    KX_REQUIRE_DB();
    TfrmObject *form = logon();
    TkxScriptedPresenter &presenter = m_fx->presenter;
    // Failures inside these lambdas return from the lambda alone. They still mark the test as
    // failed, and the loop below goes on to the next command.
    const auto rename = [&](const QString &from, const QString &to) {
        showKind(form, QStringLiteral("TABLE"));
        form->RenameObject(rowOf(form, from, otTable), to);
        QVERIFY(kxtest::waitLoaded(form));
    };
    // The command comes as a member pointer because drop and index rebuild have the same shape:
    // select, confirm with the box unticked, run, then wait until the list has been read again.
    const auto onSelection = [&](const QList<QPair<QString, int>> &items, void (TfrmObject::*command)()) {
        showKind(form, QString());
        QVERIFY(selectOnly(form, items));
        presenter.answer(IDYES, {false});
        (form->*command)();
        QVERIFY(kxtest::listRead(form));
    };
    // The order matters. The first case turns t into t2, the second tries to turn t2 into the
    // existing orders and has to fail, and the check after the loop finds t2 still there.
    const QList<QPair<const char *, std::function<void()>>> cases = {
        {"rename", [&] { rename(QStringLiteral("t"), QStringLiteral("t2")); }},
        {"failed rename", [&] { rename(QStringLiteral("t2"), QStringLiteral("orders")); }},
        {"drop", [&] { onSelection({{QStringLiteral("\"t\""), otTable}}, &TfrmObject::actDeleteExecute); }},
        {"index rebuild",
         [&] { onSelection({{QStringLiteral("orders_note"), otIndex}}, &TfrmObject::actIndexFragmentExecute); }},
    };
    for (const auto &[command, run] : cases) {
        // A fresh probe for each command. It is attached before the run starts, since its
        // statement has to be sent while the command's transaction is open.
        kxtest::StatementDuringRun other;
        kxtest::AutoCloseDialogs closer(presenter, other.prepare(*form->Session().Connection()));
        run();
        QTRY_VERIFY2_WITH_TIMEOUT(other.answered, command, 30000);
        QVERIFY2(other.error.isEmpty(), qPrintable(other.error));
        // The other statement must not have run inside the command's transaction. If it had, a
        // rollback such as that of the failed rename would have undone it as well.
        QVERIFY2(!other.inside, command);
    }
    QVERIFY(exists(form, QStringLiteral("t2")));
    QVERIFY(!exists(form, QStringLiteral("\"t\"")));
}

// Drop, rename and index rebuild begin their transaction behind another
// window's statement without holding input: Escape in the window while the
// BEGIN waits ends the command quietly with nothing run; else it runs once
// the session is free, with its message and the list following the change.
void TestObjectCommands::commandsRunBehindAnotherWindowsStatement()
{
    KX_REQUIRE_DB();
    TfrmObject *form = logon();
    TkxScriptedPresenter &presenter = m_fx->presenter;
    kxtest::AutoCloseDialogs closer(presenter);
    struct Case
    {
        const char *command;
        std::function<void()> start;
        std::function<void()> cancelled;
        std::function<void()> done;
    };
    // The list shows every kind; it is not read again while the session is held.
    showKind(form, QString());
    // The messages are cleared for each start, so the counts in the checks cover one pass only and
    // not the Escape pass before it.
    const auto select = [&](const QString &name, int code) {
        QVERIFY(selectOnly(form, {{name, code}}));
        presenter.messages.clear();
    };
    // The cases build on each other: drop removes t, rename makes orders into orders2, and the
    // rebuild then works on orders_note, which stays with the renamed table. Each start runs
    // twice, so the Escape pass must leave everything as it was for the second pass to succeed.
    const QList<Case> cases = {
        {"drop",
         [&] {
             select(QStringLiteral("t"), otTable);
             presenter.answer(IDYES, {false});
             form->actDeleteExecute();
         },
         [&] {
             // A message more would mean that the command reported a failure or a result, although
             // the user had ended it before anything ran.
             QCOMPARE(texts(presenter).size(), 1); // the question only
             QVERIFY(rowOf(form, QStringLiteral("t"), otTable) >= 0);
         },
         [&] {
             QCOMPARE(texts(presenter).last(), QStringLiteral("オブジェクトが削除されました。"));
             QVERIFY(!exists(form, QStringLiteral("t")));
             QCOMPARE(rowOf(form, QStringLiteral("t"), otTable), -1);
         }},
        {"rename",
         [&] {
             presenter.messages.clear();
             form->RenameObject(rowOf(form, QStringLiteral("orders"), otTable), QStringLiteral("orders2"));
         },
         [&] {
             QVERIFY(rowOf(form, QStringLiteral("orders"), otTable) >= 0);
             QCOMPARE(rowOf(form, QStringLiteral("orders2"), otTable), -1);
         },
         [&] {
             QCOMPARE(rowOf(form, QStringLiteral("orders"), otTable), -1);
             QVERIFY(rowOf(form, QStringLiteral("orders2"), otTable) >= 0);
             QVERIFY(exists(form, QStringLiteral("orders2")));
         }},
        {"index rebuild",
         [&] {
             select(QStringLiteral("orders_note"), otIndex);
             presenter.answer(IDYES);
             form->actIndexFragmentExecute();
         },
         [&] { QCOMPARE(texts(presenter).size(), 1); },
         [&] { QCOMPARE(texts(presenter).last(), QStringLiteral("再構築が完了しました。")); }},
    };
    for (const Case &c : cases) {
        checkBehindHeldSession(form, c.start, c.cancelled, c.done);
        QVERIFY2(!QTest::currentTestFailed(), c.command);
        // Neither an ended wait nor a finished run may leave a transaction behind, which the
        // following case would otherwise enter.
        QVERIFY(!form->Session().Connection()->InTransaction());
    }
}

void TestObjectCommands::copyAndPasteTable()
{
    KX_REQUIRE_DB();
    // A table script as a table window writes it (that window registers the
    // real builder).
    const auto unregister = tableScriptsBy([](IKxConnectionWindow &, const TkxScriptRequest &r) {
        return QStringList{QStringLiteral("CREATE TABLE %1.%2 (").arg(r.Schema, r.ObjectName),
                           QStringLiteral("  id integer NOT NULL,"), QStringLiteral("  code text,"),
                           QStringLiteral("  note text,"),
                           QStringLiteral("  CONSTRAINT orders_pkey PRIMARY KEY (id),"),
                           QStringLiteral("  CONSTRAINT orders_code_key UNIQUE (code)"), QStringLiteral(")"),
                           QStringLiteral(";"), QStringLiteral("CREATE INDEX orders_note"),
                           QStringLiteral("ON %1.%2 USING btree (note)").arg(r.Schema, r.ObjectName),
                           QStringLiteral(";")};
    });
    TfrmObject *form = logon();
    showKind(form, QString());
    TkxScriptedPresenter &presenter = m_fx->presenter;
    kxtest::AutoCloseDialogs closer(presenter);
    QVERIFY(selectOnly(form, {{QStringLiteral("orders"), otTable}, {QStringLiteral("orders_note"), otIndex},
                              {QStringLiteral("calc"), otFunction}}));
    form->actCopyExecute();
    // Three objects are selected and two are kept. An index cannot be pasted by itself and is
    // reported, yet its name is in the clipboard text.
    QCOMPARE(CopyObjectList.size(), 2);
    QCOMPARE(texts(presenter).size(), 1); // the warning for the index
    QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("orders_note")));
    QVERIFY(kxtest::action(form, "actPaste")->isEnabled());

    // Only the table is pasted below, so the function goes; it would bring a name prompt of its
    // own and upset the queue of answers.
    CopyObjectList.removeIf([](const TCopyObjectList &e) { return e.FObjectType != otTable; });
    // Two values that the paste needs otherwise. They are set to something recognisable so that
    // the later checks can tell whether the paste put them back.
    ScriptOption.Insert = true;
    ScriptOption.Owner = 2;
    presenter.messages.clear();
    // The ticks answer the two boxes of the name prompt: include the indexes, include the rows.
    // The first tick is what brings the three further prompts, one per index.
    presenter.answerInput({true, QStringLiteral("orders copy"), {true, true}});
    // pg_indexes in name order: the unique key, the plain index, the primary key.
    presenter.answerInput({true, QStringLiteral("oc_code_key"), {}});
    presenter.answerInput({true, QStringLiteral("oc_note"), {}});
    presenter.answerInput({true, QStringLiteral("oc_pkey"), {}});
    form->actPasteExecute();
    QVERIFY(kxtest::waitLoaded(form));
    // One prompt for the table and three for its indexes. Another count would mean that the queued
    // names had gone to the wrong questions, so the remaining checks would say little.
    QVERIFY2(presenter.inputs.size() == 4, qPrintable(QString::number(presenter.inputs.size()) + QStringLiteral(" ") + presenter.inputs.value(0).prompt));
    QCOMPARE(presenter.inputs.at(0).checkCaptions,
             (QStringList{QStringLiteral("インデックスも含める"), QStringLiteral("テーブルデータも含める")}));
    QCOMPARE(scalar(form, QStringLiteral("SELECT count(*) FROM tst_objcmds.\"orders copy\"")), QStringLiteral("2"));
    // The backslash makes the underscore a literal character; in LIKE it would otherwise match any
    // character.
    QCOMPARE(scalar(form, QStringLiteral("SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class "
                                         "WHERE relname LIKE 'oc\\_%'")),
             QStringLiteral("oc_code_key,oc_note,oc_pkey"));
    // Primary key and unique constraint share their names with their indexes, so the new names
    // have to show up here as well. The plain index has no constraint, hence two and not three.
    QCOMPARE(scalar(form, QStringLiteral("SELECT count(*) FROM pg_constraint WHERE conname IN ('oc_pkey', 'oc_code_key')")),
             QStringLiteral("2"));
    // The paste's own script options are gone again.
    QVERIFY(ScriptOption.Insert);
    QCOMPARE(ScriptOption.Owner, 2);
    QVERIFY(rowOf(form, QStringLiteral("orders copy"), otTable) >= 0);

    // Cancel in the name prompt ends the paste; the options come back too.
    presenter.answerInput({false, QString(), {}});
    form->actPasteExecute();
    QVERIFY(ScriptOption.Insert);
    // Pasting does not use up the copy list, so the same object can be pasted again, and a
    // cancelled paste leaves it alone too.
    QCOMPARE(CopyObjectList.size(), 1);

    // Without a script builder for the kind nothing is created, and the user
    // is told which object and why.
    RegisterScriptBuilder(otTable, {});
    presenter.messages.clear();
    presenter.answerInput({true, QStringLiteral("orders copy2"), {false, false}});
    form->actPasteExecute();
    QVERIFY(kxtest::waitLoaded(form));
    QCOMPARE(scalar(form, QStringLiteral("SELECT count(*) FROM pg_class WHERE relname = 'orders copy2'")),
             QStringLiteral("0"));
    QVERIFY(!texts(presenter).isEmpty());
    QVERIFY2(texts(presenter).last().contains(QStringLiteral("tst_objcmds.orders")), qPrintable(texts(presenter).last()));
}

// The paste reads the table's indexes without waiting for another window's
// statement; Escape ends the paste there without a message, before the index
// names are asked; else it goes on with them once they have come.
void TestObjectCommands::pasteReadsIndexesBehindAnotherStatement()
{
    KX_REQUIRE_DB();
    // The index definition is part of the script because the new name for it is checked in the
    // catalog at the end.
    const auto unregister = tableScriptsBy([](IKxConnectionWindow &, const TkxScriptRequest &r) {
        return QStringList{QStringLiteral("CREATE TABLE %1.%2 (id integer)").arg(r.Schema, r.ObjectName),
                           QStringLiteral(";"), QStringLiteral("CREATE INDEX orders_note"),
                           QStringLiteral("ON %1.%2 USING btree (id)").arg(r.Schema, r.ObjectName),
                           QStringLiteral(";")};
    });
    TfrmObject *form = logon();
    showKind(form, QString());
    TkxScriptedPresenter &presenter = m_fx->presenter;
    kxtest::AutoCloseDialogs closer(presenter);
    QVERIFY(selectOnly(form, {{QStringLiteral("orders"), otTable}}));
    form->actCopyExecute();
    // The pass that Escape ends never reaches the index prompts. Three names queued for it would
    // be left over and answer the wrong questions of the second pass, so they are added from the
    // second start on.
    bool escapePass = true;
    checkBehindHeldSession(
        form,
        [&] {
            presenter.inputs.clear();
            presenter.messages.clear();
            presenter.answerInput({true, QStringLiteral("orders copy"), {true, false}});
            if (!escapePass)
                for (const QString &name : {QStringLiteral("oc_code_key"), QStringLiteral("oc_note"), QStringLiteral("oc_pkey")})
                    presenter.answerInput({true, name, {}});
            escapePass = false;
            form->actPasteExecute();
        },
        [&] {
            // Just the prompt for the table's name had been asked when the read of the indexes was
            // ended.
            QCOMPARE(presenter.inputs.size(), 1);
            QCOMPARE(presenter.messages.size(), 0);
        },
        [&] {
            QCOMPARE(presenter.inputs.size(), 4);
            QCOMPARE(presenter.inputs.at(3).prompt, QStringLiteral("新規インデックス名"));
            QVERIFY(exists(form, QStringLiteral("orders copy")));
            QVERIFY(exists(form, QStringLiteral("oc_note")));
        });
}

// The paste goes on from the execution dialog's close, not from a wait of
// its own inside the script's answer: no event loop is nested in the paste
// while the dialog stays open.
void TestObjectCommands::pasteGoesOnFromTheDialogsClose()
{
    KX_REQUIRE_DB();
    const auto unregister = tableScriptsBy(oneLineTableScript);
    TfrmObject *form = logon();
    showKind(form, QString());
    TkxScriptedPresenter &presenter = m_fx->presenter;
    QVERIFY(selectOnly(form, {{QStringLiteral("orders"), otTable}}));
    form->actCopyExecute();
    // Keeps the execution dialog open after its run, so the test can look at the paste while it
    // waits for the close. For the same reason no AutoCloseDialogs is set up here.
    AppOption.CloseDDL = false;
    const auto openDialog = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<TfrmDDLExec *>(w); d && d->isVisible())
                return d;
        return static_cast<TfrmDDLExec *>(nullptr);
    };
    // The dialog's run ends inside the wait that shows it, which returns once
    // the event loop's pass that ended the run is over: the level is taken
    // at the poll after the one that first saw the dialog idle, a later pass.
    int nested = -1;
    bool idleBefore = false;
    // The nesting depth of event loops before the command. A QEventLoop::exec still running inside
    // the paste would make the depth in the poll below greater than this.
    const int base = QThread::currentThread()->loopLevel();
    const auto closer = kxtest::whenTrue(
        [&] {
            const bool idle = openDialog() && !openDialog()->Running();
            // std::exchange stores the new value and gives the previous one, so the condition
            // holds only when two polls in a row found the dialog idle. For busy, idle, idle it
            // gives false, false, true.
            return std::exchange(idleBefore, idle) && idle;
        },
        [&] {
            nested = QThread::currentThread()->loopLevel() - base;
            openDialog()->close();
        });
    presenter.answerInput({true, QStringLiteral("orders pasted"), {false, false}});
    form->actPasteExecute();
    // nested leaves -1 when the poll has found the dialog, taken the depth and closed it, so the
    // wait also bounds the case that the dialog does not appear.
    QTRY_VERIFY_WITH_TIMEOUT(nested >= 0, 30000);
    QCOMPARE(nested, 0);
    QVERIFY(kxtest::waitLoaded(form));
    QTRY_COMPARE_WITH_TIMEOUT(TfrmDDLExec::OpenCount(), 0, 30000);
    QVERIFY(exists(form, QStringLiteral("orders pasted")));
}

void TestObjectCommands::scriptFilesStayInside()
{
    KX_REQUIRE_DB();
    const auto unregister = tableScriptsBy(oneLineTableScript);
    TfrmObject *form = logon();
    createNameTable(QStringLiteral("../evil.sql"));
    // Gives orders a privilege to write out, so that its grant file has contents to check.
    kxtest::execAsSuper(QStringLiteral("GRANT SELECT ON tst_objcmds.orders TO PUBLIC;"));
    showKind(form, QString());
    QTemporaryDir dir;
    // The output folder lies one level below the temporary one. A path that climbed out of it
    // would still land inside the temporary folder, where the checks below can see it and where it
    // is removed afterwards.
    const QString out = dir.path() + QStringLiteral("/out/");
    TkxScriptedPresenter &presenter = m_fx->presenter;
    scriptPerObject(true);
    // With 1 the privileges go to files of their own in the GRANT folder;
    // scriptOutputReadsBehindAnotherStatement uses 0, which puts them into the script's file.
    ScriptOption.GrantMode = 1;
    TkxModalRunnerScope runner(scriptOptions(out, QStringLiteral("tst_objcmds.names")));
    QVERIFY(selectOnly(form, {{QStringLiteral("orders"), otTable}, {QStringLiteral("t"), otTable},
                              {QStringLiteral("orders_pkey"), otIndex}}));
    form->actScriptExecute();
    QVERIFY(kxtest::waitLoaded(form));
    QCOMPARE(texts(presenter).last(), QStringLiteral("スクリプトが出力されました。"));
    // The name table has no row for orders, so its file is named after the object. Table t does
    // have one and appears below as evil.sql.
    QFile script(out + QStringLiteral("tst_objcmds/TABLE/orders.SQL"));
    QVERIFY(script.open(QIODevice::ReadOnly));
    QVERIFY(script.readAll().contains("CREATE TABLE tst_objcmds.orders"));
    QFile grant(out + QStringLiteral("tst_objcmds/GRANT/orders.SQL"));
    QVERIFY(grant.open(QIODevice::ReadOnly));
    QVERIFY(grant.readAll().contains("GRANT"));
    // The script name "../evil.sql" stays inside the output folder.
    QVERIFY(QFile::exists(out + QStringLiteral("tst_objcmds/TABLE/evil.sql")));
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/out/tst_objcmds/evil.sql")));
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/evil.sql")));
    // The index of the primary key goes with its table.
    QVERIFY(!QFile::exists(out + QStringLiteral("tst_objcmds/INDEX/orders_pkey.SQL")));
    QCOMPARE(kxtest::objectList(form)->SelCount(), 0);
}

// Overloads share a file name: with overwriting on, the run replaces a file
// it finds, but what it wrote itself for one overload stays when the next
// comes, in the script and in the grant folder alike.
void TestObjectCommands::scriptOfOverloadsKeepsEach()
{
    KX_REQUIRE_DB();
    // The script consists of the OID, so the file shows afterwards which overloads it holds.
    const auto registered =
        kxtest::RegisteredFor(RegisterScriptBuilder, otFunction, [](IKxConnectionWindow &, const TkxScriptRequest &r) {
            return QStringList{QStringLiteral("-- function %1").arg(r.OID), QStringLiteral(";")};
        });
    TfrmObject *form = logon();
    showKind(form, QString());
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/out/");
    const QString script = out + QStringLiteral("tst_objcmds/FUNCTION/calc.SQL");
    const QString grant = out + QStringLiteral("tst_objcmds/GRANT/calc.SQL");
    // Files from an earlier run have to exist beforehand, one in the script folder and one in the
    // grant folder. Only then can the test tell replacing an old file from appending to the one
    // written in this run.
    for (const QString &stale : {script, grant}) {
        QVERIFY(QDir().mkpath(QFileInfo(stale).absolutePath()));
        QFile file(stale);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("-- stale\r\n");
    }
    scriptPerObject(true);
    ScriptOption.GrantMode = 1;
    TkxModalRunnerScope runner(scriptOptions(out));
    kxtest::objectList(form)->clearSelection();
    QStringList oids;
    // selectOnly finds rows by caption and kind and would take the same first row twice, so both
    // overloads are picked by walking the list.
    for (int row = 0; row < kxtest::objectList(form)->ItemCount(); ++row)
        if (kxtest::objectList(form)->Caption(row) == QLatin1String("calc")
            && kxtest::objectList(form)->ImageIndex(row) == otFunction) {
            kxtest::objectList(form)->setItemSelected(row, true);
            oids << kxtest::objectList(form)->SubItem(row, 8); // the routine's OID
        }
    QCOMPARE(oids.size(), 2);
    form->actScriptExecute();
    QVERIFY(kxtest::waitLoaded(form));
    QCOMPARE(texts(m_fx->presenter).last(), QStringLiteral("スクリプトが出力されました。"));
    QFile scriptFile(script);
    QVERIFY(scriptFile.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(scriptFile.readAll());
    // The old contents are gone and, as the loop after this shows, both overloads are there.
    // Replacing the file for each object would leave only the last one.
    QVERIFY2(!written.contains(QLatin1String("stale")), qPrintable(written));
    for (const QString &oid : std::as_const(oids))
        QVERIFY2(written.contains(QStringLiteral("-- function ") + oid), qPrintable(written));
    QFile grantFile(grant);
    QVERIFY(grantFile.open(QIODevice::ReadOnly));
    const QString grants = QString::fromUtf8(grantFile.readAll());
    QVERIFY2(!grants.contains(QLatin1String("stale")), qPrintable(grants));
    QCOMPARE(grants.count(QLatin1String("GRANT EXECUTE ON FUNCTION")), 4); // PUBLIC and the owner, each
}

// The names the script output reads before its walk wait for no statement of
// another window; Escape ends the read without a message and writes nothing;
// an object selected meanwhile is not part of the run and stays selected.
void TestObjectCommands::scriptNamesReadBehindAnotherStatement()
{
    KX_REQUIRE_DB();
    const auto unregister = tableScriptsBy(oneLineTableScript);
    TfrmObject *form = logon();
    createNameTable(QStringLiteral("named.sql"));
    showKind(form, QString());
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/out/");
    TkxScriptedPresenter &presenter = m_fx->presenter;
    scriptPerObject(false);
    // The name table is given after the options dialog has closed: its own
    // check of the table is the modal dialog's read, not the command's.
    TkxModalRunnerScope runner(scriptOptions(out, QStringLiteral("tst_objcmds.names"), true));
    const QString named = out + QStringLiteral("tst_objcmds/TABLE/named.sql");
    // The file that must not appear: orders is selected only after the command has started.
    const QString later = out + QStringLiteral("tst_objcmds/TABLE/orders.SQL");
    checkBehindHeldSession(
        form,
        [&] {
            presenter.messages.clear();
            QVERIFY(selectOnly(form, {{QStringLiteral("t"), otTable}, {QStringLiteral("orders_pkey"), otIndex}}));
            form->actScriptExecute();
            // actScriptExecute has returned by now with its read still waiting, so this changes
            // the selection in the middle of the run. The run has to work from the objects it took
            // at the start.
            kxtest::objectList(form)->setItemSelected(rowOf(form, QStringLiteral("orders"), otTable), true);
        },
        [&] {
            QVERIFY(!QFile::exists(named));
            QCOMPARE(presenter.messages.size(), 0);
            // The table t, the key's index and orders: an ended run gives up none of the
            // selection. After a full run only orders is left, because the two taken at the start
            // are deselected.
            QCOMPARE(kxtest::objectList(form)->SelCount(), 3);
        },
        [&] {
            QCOMPARE(texts(presenter), QStringList{QStringLiteral("スクリプトが出力されました。")});
            QVERIFY(QFile::exists(named));
            QVERIFY(!QFile::exists(out + QStringLiteral("tst_objcmds/INDEX/orders_pkey.SQL")));
            QVERIFY(!QFile::exists(later));
            QCOMPARE(kxtest::objectList(form)->SelCount(), 1);
            QVERIFY(kxtest::objectList(form)->IsSelected(rowOf(form, QStringLiteral("orders"), otTable)));
        });
}

// Each object's script and privileges are read without a local wait:
// another window's statement holds no input of this one or of any other;
// Escape ends the output before the privileges are written.
void TestObjectCommands::scriptOutputReadsBehindAnotherStatement()
{
    KX_REQUIRE_DB();
    const auto unregister = tableScriptsBy(oneLineTableScript);
    TfrmObject *form = logon();
    // Without a privilege on the table there would be no GRANT line, and the check for its absence
    // after Escape would prove nothing.
    kxtest::execAsSuper(QStringLiteral("GRANT SELECT ON tst_objcmds.orders TO PUBLIC;"));
    showKind(form, QString());
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/out/");
    TkxScriptedPresenter &presenter = m_fx->presenter;
    scriptPerObject(true);
    ScriptOption.GrantMode = 0;
    TkxModalRunnerScope runner(scriptOptions(out));
    // A file that cannot be opened gives an empty text. The check after Escape therefore holds
    // whether the script's file was created or not.
    const auto written = [&] {
        QFile file(out + QStringLiteral("tst_objcmds/TABLE/orders.SQL"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    checkBehindHeldSession(
        form,
        [&] {
            presenter.messages.clear();
            QVERIFY(selectOnly(form, {{QStringLiteral("orders"), otTable}}));
            form->actScriptExecute();
        },
        [&] {
            QVERIFY(!written().contains(QStringLiteral("GRANT")));
            // Once the output itself is under way, Escape ends it with the closing message, while
            // an Escape during the earlier read of the names gives no message at all.
            QCOMPARE(texts(presenter), QStringList{QStringLiteral("スクリプトが出力されました。")});
        },
        [&] {
            QVERIFY(written().startsWith(QStringLiteral("CREATE TABLE tst_objcmds.orders (id integer)")));
            QVERIFY(written().contains(QStringLiteral("GRANT SELECT ON ")));
            QCOMPARE(texts(presenter), QStringList{QStringLiteral("スクリプトが出力されました。")});
            QCOMPARE(kxtest::objectList(form)->SelCount(), 0);
        });
}

// The paste reads the object's script without waiting for another window's
// statement; Escape ends the paste there and creates nothing.
void TestObjectCommands::pasteReadsTheScriptBehindAnotherStatement()
{
    KX_REQUIRE_DB();
    const auto unregister = tableScriptsBy([](IKxConnectionWindow &owner, const TkxScriptRequest &r) {
        // A builder reads the catalog, as every builder does.
        const CatalogRead read(owner.Session().Connection(), QStringLiteral("SELECT 1"), {}, {});
        return oneLineTableScript(owner, r);
    });
    TfrmObject *form = logon();
    showKind(form, QString());
    TkxScriptedPresenter &presenter = m_fx->presenter;
    kxtest::AutoCloseDialogs closer(presenter);
    QVERIFY(selectOnly(form, {{QStringLiteral("orders"), otTable}}));
    form->actCopyExecute();
    // Asks as the superuser and not through the window, so the answer does not depend on the
    // window's session. The name is spelled out here and must match the one typed into the prompt
    // below.
    const auto pasted = [] {
        return kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                                  "c.relnamespace WHERE n.nspname = 'tst_objcmds' "
                                                  "AND c.relname = 'orders copy3'"));
    };
    checkBehindHeldSession(
        form,
        [&] {
            presenter.answerInput({true, QStringLiteral("orders copy3"), {false, false}});
            form->actPasteExecute();
        },
        [&] { QCOMPARE(pasted(), QStringLiteral("0")); },
        [&] { QCOMPARE(pasted(), QStringLiteral("1")); });
}

void TestObjectCommands::workspaceKeepsOneEntryPerObject()
{
    KX_REQUIRE_DB();
    TfrmObject *form = logon();
    // The list is global and may hold entries of earlier work, while the checks below count from
    // zero.
    WorkSpaceList.clear();
    showKind(form, QStringLiteral("FUNCTION"));
    QVERIFY(selectOnly(form, {{QStringLiteral("calc"), otFunction}}));
    // Both overloads of calc: two entries; adding them again adds nothing.
    for (int row = 0; row < kxtest::objectList(form)->ItemCount(); ++row)
        if (kxtest::objectList(form)->Caption(row) == QLatin1String("calc"))
            kxtest::objectList(form)->setItemSelected(row, true);
    // The command returns how many entries are new. Both overloads count because their OIDs
    // differ, though schema, name and kind are the same.
    QCOMPARE(form->actAddWorkSpaceExecute(), 2);
    QCOMPARE(form->actAddWorkSpaceExecute(), 0);
    showKind(form, QStringLiteral("TRIGGER"));
    QVERIFY(selectOnly(form, {{QStringLiteral("trg_audit"), otTrigger}}));
    QCOMPARE(form->actAddWorkSpaceExecute(), 1);
    QCOMPARE(form->actAddWorkSpaceExecute(), 0);
    QCOMPARE(WorkSpaceList.size(), 3);
    QCOMPARE(WorkSpaceList.last().Title, QStringLiteral("trg_audit (tst_objcmds.orders)"));
    QCOMPARE(WorkSpaceList.last().TableName, QStringLiteral("orders"));
    QVERIFY(WorkSpaceList.first().oid != WorkSpaceList.at(1).oid);

    // Each overload's title names its own arguments, added from the kind's
    // list or from the schema's list of every kind.
    for (const QString &kind : {QStringLiteral("FUNCTION"), QString()}) {
        WorkSpaceList.clear();
        showKind(form, kind);
        kxtest::objectList(form)->clearSelection();
        for (int row = 0; row < kxtest::objectList(form)->ItemCount(); ++row)
            if (kxtest::objectList(form)->Caption(row) == QLatin1String("calc"))
                kxtest::objectList(form)->setItemSelected(row, true);
        QCOMPARE(form->actAddWorkSpaceExecute(), 2);
        QStringList titles;
        for (const TkxWorkSpace &entry : std::as_const(WorkSpaceList))
            titles << entry.Title;
        // The order of the two overloads in the list is not part of what is tested, so the titles
        // are sorted first.
        titles.sort();
        QCOMPARE(titles, (QStringList{QStringLiteral("calc(int4) (tst_objcmds)"),
                                      QStringLiteral("calc(text) (tst_objcmds)")}));
    }
}

void TestObjectCommands::searchFollowsTheCaseBox()
{
    KX_REQUIRE_DB();
    // Exactly one of the fixture's four tables, orders, has the word in lower case and the others
    // have it in upper case. A search for select therefore finds four without the case box and one
    // with it.
    const auto unregister = tableScriptsBy([](IKxConnectionWindow &, const TkxScriptRequest &r) {
        return QStringList{r.ObjectName == QLatin1String("orders") ? QStringLiteral("-- select") : QStringLiteral("-- SELECT")};
    });
    TfrmObject *form = logon();
    TkxScriptedPresenter &presenter = m_fx->presenter;
    // The search uses script options of its own; a recognisable value here shows afterwards
    // whether the user's setting came back.
    ScriptOption.Insert = true;
    // The count the status line's default text gives when it is last asked for.
    int counted = -1;
    m_fx->main.onDefMessage = [&] { counted = form->ListCounts().Items; };
    // The callback refers to local variables. The guard is declared after them and runs before
    // they are gone, so the main window cannot call into a finished test.
    const auto quiet = qScopeGuard([this] { m_fx->main.onDefMessage = {}; });
    for (bool charCase : {false, true}) {
        // The previous pass has left only its hits in the list, so the full list is read again;
        // the second search would otherwise look only at what the first one found.
        showKind(form, QStringLiteral("TABLE"));
        TkxModalRunnerScope runner(searchListedFor(QStringLiteral("select"), charCase));
        form->actGrepExecute();
        QVERIFY(kxtest::waitLoaded(form));
        QStringList found;
        for (int row = 0; row < kxtest::objectList(form)->ItemCount(); ++row)
            found << kxtest::objectList(form)->Caption(row);
        if (charCase)
            QCOMPARE(found, QStringList{QStringLiteral("orders")});
        else
            QCOMPARE(found.size(), 4);
        QCOMPARE(texts(presenter).last(), QStringLiteral("検索を完了しました。"));
        QVERIFY(ScriptOption.Insert);
        // The status line counts the objects found, not those searched.
        QCOMPARE(counted, int(found.size()));
    }
}

void TestObjectCommands::searchReadsEveryKind()
{
    KX_REQUIRE_DB();
    // Every kind holds the word once (in its text or its name) and once not;
    // the table has no script in this library and is listed as skipped.
    const QString grep = QStringLiteral("tst_objcmds grep");
    kxtest::execAsSuper(
        QStringLiteral(
            "SET client_min_messages = warning; DROP SCHEMA IF EXISTS \"%2\" CASCADE;"
            "CREATE SCHEMA \"%2\" AUTHORIZATION %1; SET ROLE %1; SET search_path = \"%2\";"
            "CREATE VIEW \"V in\" AS SELECT 'Needle'::text AS c; CREATE VIEW v_out AS SELECT 1 AS c;"
            "CREATE MATERIALIZED VIEW mv_in AS SELECT 'needle'::text AS c;"
            "CREATE MATERIALIZED VIEW mv_out AS SELECT 1 AS c;"
            "CREATE FUNCTION \"F in\"() RETURNS text LANGUAGE sql AS 'SELECT ''needle''';"
            "CREATE FUNCTION f_out() RETURNS int LANGUAGE sql AS 'SELECT 1';"
            "CREATE PROCEDURE p_in() LANGUAGE sql AS 'SELECT ''needle''';"
            "CREATE PROCEDURE p_out() LANGUAGE sql AS 'SELECT 1';"
            "CREATE AGGREGATE agg_in(text) (SFUNC = textcat, STYPE = text, INITCOND = 'needle');"
            "CREATE AGGREGATE agg_out(text) (SFUNC = textcat, STYPE = text);"
            "CREATE TYPE e_in AS ENUM ('needle'); CREATE TYPE c_out AS (a int);"
            "CREATE SEQUENCE needle_seq; CREATE SEQUENCE s_out;"
            "CREATE TABLE t (a int);"
            "CREATE RULE r_in AS ON INSERT TO t DO ALSO NOTIFY needle;"
            "CREATE RULE r_out AS ON UPDATE TO t DO ALSO NOTIFY other;"
            "RESET ROLE;")
            .arg(kxtest::dbParams().user, grep));
    // Runs on every way out of the test, a failed check included. init() knows nothing of this
    // schema, so nobody else would remove it.
    const auto dropGrep = qScopeGuard([&] {
        m_fx.reset(); // the connection window goes before its schema
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS \"%1\" CASCADE;").arg(grep));
    });
    TfrmObject *form = logon();
    TkxScriptedPresenter &presenter = m_fx->presenter;
    showKind(form, QString(), grep);
    // Case is ignored, so the view with Needle in capitals is expected among the hits.
    TkxModalRunnerScope runner(searchListedFor(QStringLiteral("needle"), false));
    form->actGrepExecute();
    QVERIFY(kxtest::waitLoaded(form));
    QStringList found;
    for (int row = 0; row < kxtest::objectList(form)->ItemCount(); ++row)
        found << GetObjectTypeName(kxtest::objectList(form)->ImageIndex(row)) + QLatin1Char(' ')
                     + kxtest::objectList(form)->Caption(row);
    found.sort();
    // One hit for each of the eight kinds. The sequence is found by its name alone, since it has
    // no text that could hold the word, and table t is missing because it could not be read.
    QCOMPARE(found, (QStringList{"AGGREGATE agg_in", "FUNCTION F in", "MATERIALIZED VIEW mv_in", "PROCEDURE p_in",
                                 "RULE r_in", "SEQUENCE needle_seq", "TYPE e_in", "VIEW V in"}));
    // An object without a script does not break off the search. It is counted in the closing
    // message and named with its reason, so that a user does not take it for searched.
    QCOMPARE(texts(presenter).last(),
             QStringLiteral("検索を完了しました。\r\n読み込めなかったため検索していないオブジェクト: 1 件\r\n"
                            "TABLE %1.t: t のスクリプトはまだ出力できません。（TABLE）")
                 .arg(grep));
}

namespace {
// The table with a hostile name of the fixture.
const QString MixedName = QStringLiteral("Mixed $%{}[]()&*^!@'\\\" x");

// Records what each tool window was opened with, for as long as it lives.
struct ToolWindowSpy
{
    // Puts a recording opener in place for each window given. The openers hold the address of this
    // object, so it must stay where it was built until the destructor has removed them.
    explicit ToolWindowSpy(std::initializer_list<TToolWindow> windows) : m_windows(windows)
    {
        for (TToolWindow window : m_windows)
            kxtest::SetToolWindowOpener(window, [this, window](IKxConnectionWindow *, const TToolWindowArgs &args) -> QWidget * {
                // Noted before the refusal, so a refused attempt counts as well; that is how a
                // test sees where the walk stopped.
                opened << qMakePair(window, args);
                if (refuse)
                    Abort(); // open already: brought to the front
                return nullptr;
            });
    }
    ~ToolWindowSpy()
    {
        // Without this the global table would keep openers that point to a destroyed object.
        for (TToolWindow window : m_windows)
            kxtest::SetToolWindowOpener(window, {});
    }
    QList<TToolWindowArgs> of(TToolWindow window) const
    {
        QList<TToolWindowArgs> list;
        for (const auto &entry : opened)
            if (entry.first == window)
                list << entry.second;
        return list;
    }
    QList<QPair<TToolWindow, TToolWindowArgs>> opened;
    // When set, the opener aborts after recording, which ends the caller's walk over the selection
    // at that item.
    bool refuse = false;

private:
    QList<TToolWindow> m_windows;
};

// Finds the node only and leaves selecting to the caller, who does it with the tree's signals on.
// Like showKind it expects the schemas directly below the database, and it gives a null pointer
// when the schema is not there.
QTreeWidgetItem *schemaNode(TfrmObject *form)
{
    QTreeWidgetItem *root = kxtest::objectTree(form)->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->text(0) == Schema)
            return root->child(i);
    return nullptr;
}
} // namespace

void TestObjectCommands::runCrossAndSynonymReachTheirWindows()
{
    KX_REQUIRE_DB();
    ToolWindowSpy spy{TToolWindow::ExecProc, TToolWindow::Synonym};
    QList<TObjectWindowArgs> opened;
    const kxtest::OpenRecorder recorder(opened, {TObjectWindowKind::Table, TObjectWindowKind::Trigger});
    TfrmObject *form = logon();
    showKind(form, QString());

    // Run: of a table and a function only the function opens a window.
    QVERIFY(selectOnly(form, {{QStringLiteral("orders"), otTable}, {QStringLiteral("trgfn"), otFunction}}));
    form->actExecExecute();
    // The table is passed over without a window and without a message, yet it is deselected like
    // the function.
    QCOMPARE(spy.of(TToolWindow::ExecProc).size(), 1);
    const TToolWindowArgs run = spy.of(TToolWindow::ExecProc).first();
    QCOMPARE(run.ObjectType, int(otFunction));
    QCOMPARE(run.Schema, Schema);
    QCOMPARE(run.ObjectName, QStringLiteral("trgfn"));
    QCOMPARE(run.OID, scalar(form, QStringLiteral("SELECT 'tst_objcmds.trgfn'::regproc::oid")).toLongLong());
    QCOMPARE(kxtest::objectList(form)->SelCount(), 0);

    // A run window that is open already ends the walk: the rest stays selected.
    kxtest::objectList(form)->clearSelection();
    for (int row = 0; row < kxtest::objectList(form)->ItemCount(); ++row)
        if (kxtest::objectList(form)->Caption(row) == QLatin1String("calc"))
            kxtest::objectList(form)->setItemSelected(row, true);
    spy.refuse = true;
    // The menu's click refreshes the enabled states. This has to come before trigger(), which does
    // nothing on a disabled action.
    form->mnuObjectClick();
    QVERIFY(kxtest::action(form, "actExec")->isEnabled());
    kxtest::action(form, "actExec")->trigger();
    // One call from before and one refused now. The second overload was not tried, and since the
    // abort came before any deselecting, both rows are still selected.
    QCOMPARE(spy.of(TToolWindow::ExecProc).size(), 2);
    QCOMPARE(kxtest::objectList(form)->SelCount(), 2);
    spy.refuse = false;

    // Cross-reference: every kind with such a page opens on it; the index is skipped.
    QVERIFY(selectOnly(form, {{MixedName, otTable}, {QStringLiteral("trg_audit"), otTrigger},
                              {QStringLiteral("orders_note"), otIndex}}));
    form->actCrossExecute();
    QCOMPARE(opened.size(), 2);
    for (const TObjectWindowArgs &args : opened)
        QCOMPARE(args.OpenMode, int(omCross));
    // The order in which the two windows open is left open here, so each is picked by its kind.
    const TObjectWindowArgs table = opened.at(0).ObjectType == otTable ? opened.at(0) : opened.at(1);
    const TObjectWindowArgs trigger = opened.at(0).ObjectType == otTable ? opened.at(1) : opened.at(0);
    QCOMPARE(table.ObjectName, MixedName);
    QCOMPARE(table.DefTopRecord, 0);
    QCOMPARE(trigger.ObjectName, QStringLiteral("trg_audit"));
    QCOMPARE(trigger.TableName, QStringLiteral("orders"));
    QCOMPARE(kxtest::objectList(form)->SelCount(), 0);

    // Synonym: only on Advanced Server, a new synonym pointing at the object.
    QVERIFY(selectOnly(form, {{MixedName, otTable}, {QStringLiteral("orders_note"), otIndex}}));
    // The command checks the server itself. Hiding the menu entry is not enough, because the
    // command can be started without the menu.
    form->actSynonymExecute();
    QVERIFY(spy.of(TToolWindow::Synonym).isEmpty());
    form->mnuObjectClick();
    QVERIFY(!kxtest::action(form, "actSynonym")->isVisible());
    // Only the flag in the session changes, not the server. It is taken back after the command so
    // that the last part runs as an ordinary session.
    form->Session().SetAdvancedServer(true);
    form->mnuObjectClick();
    QVERIFY(kxtest::action(form, "actSynonym")->isVisible());
    form->actSynonymExecute();
    form->Session().SetAdvancedServer(false);
    QCOMPARE(spy.of(TToolWindow::Synonym).size(), 1);
    const TToolWindowArgs synonym = spy.of(TToolWindow::Synonym).first();
    QCOMPARE(synonym.Schema, Schema);
    QCOMPARE(synonym.ObjectName, QString());
    QCOMPARE(synonym.TableSchema, Schema);
    QCOMPARE(synonym.TableName, MixedName);
    QCOMPARE(synonym.ObjectTypeName, QStringLiteral("TABLE"));

    // Without a run window in the program the command says so and walks nothing.
    kxtest::SetToolWindowOpener(TToolWindow::ExecProc, {});
    QVERIFY(selectOnly(form, {{QStringLiteral("trgfn"), otFunction}}));
    form->actExecExecute();
    QVERIFY2(m_fx->main.statusText.contains(QStringLiteral("まだありません")), qPrintable(m_fx->main.statusText));
    QCOMPARE(kxtest::objectList(form)->SelCount(), 1);
}

// A row registered again stays where it stood (the menus keep their order
// when a library registers twice); an opener alone leaves the rest of its row.
void TestObjectCommands::toolWindowRowsKeepTheirPlace()
{
    const auto commands = [] {
        QStringList list;
        // The table is global and also holds the rows of initTestCase; the prefix picks out those
        // of this test.
        for (const TToolWindowRow &row : ToolWindows())
            if (row.Command.startsWith(QLatin1String("actTestTool")))
                list << row.Command + QLatin1Char(' ') + row.Caption;
        return list;
    };
    // A row with a kind can be opened by that kind. One without is known by its command alone, so
    // registering it again has to be recognised through the command.
    const auto row = [](std::optional<TToolWindow> kind, const char *command, const char *caption) {
        return TToolWindowRow{.Kind = kind, .Name = QLatin1String(caption), .Place = TToolPlace::Tools,
                              .Command = QLatin1String(command), .Caption = QLatin1String(caption)};
    };
    RegisterToolWindow(row(TToolWindow::IndexAdviser, "actTestTool1", "one"));
    RegisterToolWindow(row(std::nullopt, "actTestTool2", "two"));
    RegisterToolWindow(row(TToolWindow::SQLCRUD, "actTestTool3", "three"));
    // The rows are repeated in another order than at first. The places 1, 2, 3 stay as they were
    // and only the captions change, while the third row, which is not repeated, keeps its own.
    RegisterToolWindow(row(std::nullopt, "actTestTool2", "two again"));
    RegisterToolWindow(row(TToolWindow::IndexAdviser, "actTestTool1", "one again"));
    QCOMPARE(commands(), QStringList({"actTestTool1 one again", "actTestTool2 two again", "actTestTool3 three"}));

    int opened = 0;
    // Gives the third row an opener without registering the row again. Its caption must survive,
    // as the lookup by command shows right after.
    kxtest::SetToolWindowOpener(TToolWindow::SQLCRUD, [&opened](IKxConnectionWindow *, const TToolWindowArgs &) -> QWidget * {
        ++opened;
        return nullptr;
    });
    QVERIFY(HasToolWindow(TToolWindow::SQLCRUD));
    QCOMPARE(ToolWindowRowOfCommand(QStringLiteral("actTestTool3")).Caption, QStringLiteral("three"));
    OpenToolWindow(nullptr, ToolWindowRowOfCommand(QStringLiteral("actTestTool3")), {});
    QCOMPARE(opened, 1);
    kxtest::SetToolWindowOpener(TToolWindow::SQLCRUD, {});
    QVERIFY(!HasToolWindow(TToolWindow::SQLCRUD));
    // With the opener gone the call opens nothing, so the counter stays at 1, and the status line
    // names the window by the name in its row.
    OpenToolWindow(nullptr, TToolWindow::SQLCRUD, {});
    QCOMPARE(opened, 1);
    QCOMPARE(m_fx->main.statusText, QStringLiteral("three のウィンドウはまだありません。"));
    QCOMPARE(commands().size(), 3);
}

void TestObjectCommands::treePopupOpensItsWindows()
{
    KX_REQUIRE_DB();
    // The session window is left out on purpose: its row from initTestCase has no opener, which
    // the last part of the administration checks needs.
    ToolWindowSpy spy{TToolWindow::Logon, TToolWindow::Export, TToolWindow::UserList};
    TfrmObject *form = logon();
    auto visible = [form](QAction *action) { return action->isVisible(); };

    // Nothing remembered: logon and backup do nothing.
    form->actLogonExecute();
    form->actDBExportExecute();
    QVERIFY(spy.opened.isEmpty());

    // A schema node: logon to it and its backup; no administration windows.
    kxtest::objectTree(form)->setCurrentItem(schemaNode(form));
    form->popTreePopup();
    QVERIFY(visible(kxtest::action(form, "actLogon")) && visible(kxtest::action(form, "mnuTB1"))
            && visible(kxtest::action(form, "actDBExport")));
    QVERIFY(visible(kxtest::action(form, "actNew")));
    QVERIFY(!visible(kxtest::action(form, "actUser")) && !visible(kxtest::action(form, "actDBLink")));
    // The administration commands follow the logon separator in their order.
    QStringList commands;
    const QList<QAction *> tree = form->findChild<QMenu *>(QStringLiteral("popTree"))->actions();
    // A menu's action list includes the hidden entries, so the order can be checked here although
    // the administration commands are not visible on a schema node.
    for (QAction *a : tree.mid(tree.indexOf(kxtest::action(form, "mnuTB1")) + 1))
        commands << a->objectName() + QLatin1Char(' ') + a->text() + (a->icon().isNull() ? "" : " icon");
    QCOMPARE(commands, QStringList({"actUser ユーザー情報(&U) icon", "actSession セッション情報(&S) icon",
                                    "actDBLink データベースリンク情報(&I) icon", "actEventList 待機イベント情報(&W)",
                                    "actDBExport バックアップ(&P) icon"}));
    kxtest::action(form, "actLogon")->trigger();
    QCOMPARE(spy.of(TToolWindow::Logon).size(), 1);
    const TToolWindowArgs logonArgs = spy.of(TToolWindow::Logon).first();
    const kxtest::DbParams p = kxtest::dbParams();
    // The logon window is to be filled in with the session's own connection and the clicked
    // schema. The port travels as text.
    QCOMPARE(logonArgs.Schema, Schema);
    QCOMPARE(logonArgs.Server, p.host);
    QCOMPARE(logonArgs.Port, QString::number(p.port));
    QCOMPARE(logonArgs.Database, p.database);
    QCOMPARE(logonArgs.User, p.user);
    kxtest::action(form, "actDBExport")->trigger();
    QCOMPARE(spy.of(TToolWindow::Export).last().Mode, 1);
    QCOMPARE(spy.of(TToolWindow::Export).last().SchemaText, Schema);

    // The database node: the administration windows and the whole backup;
    // database links and wait events only on Advanced Server.
    kxtest::objectTree(form)->setCurrentItem(kxtest::objectTree(form)->topLevelItem(0));
    form->popTreePopup();
    QVERIFY(!visible(kxtest::action(form, "actLogon")) && !visible(kxtest::action(form, "mnuTB1"))
            && !visible(kxtest::action(form, "actNew")));
    for (const char *name : {"actUser", "actSession", "actDBExport"})
        QVERIFY2(visible(kxtest::action(form, name)), name);
    QVERIFY(!visible(kxtest::action(form, "actDBLink")) && !visible(kxtest::action(form, "actEventList")));
    kxtest::action(form, "actDBExport")->trigger();
    QCOMPARE(spy.of(TToolWindow::Export).last().Mode, 0);
    QCOMPARE(spy.of(TToolWindow::Export).last().SchemaText, QString());
    kxtest::action(form, "actUser")->trigger();
    QCOMPARE(spy.of(TToolWindow::UserList).size(), 1);
    // A window not in the program yet says so.
    kxtest::action(form, "actSession")->trigger();
    QVERIFY2(m_fx->main.statusText.contains(QStringLiteral("セッション情報")), qPrintable(m_fx->main.statusText));

    // A rebuilt tree forgets the remembered node.
    form->ShowTree();
    QVERIFY(kxtest::waitLoaded(form));
    const int before = int(spy.opened.size());
    form->actDBExportExecute();
    QCOMPARE(int(spy.opened.size()), before);
}

void TestObjectCommands::launchersNeedTheirSelection()
{
    KX_REQUIRE_DB();
    ToolWindowSpy spy{TToolWindow::Matrix, TToolWindow::Grant, TToolWindow::Comment, TToolWindow::Analyze,
                      TToolWindow::Export, TToolWindow::Loader};
    TfrmObject *form = logon();
    showKind(form, QString());
    kxtest::objectList(form)->clearSelection();
    // The actions are called directly, past their disabled menu entries, because each has to guard
    // itself against an empty selection.
    form->actMatrixExecute();
    form->actGrantExecute();
    form->actCommentExecute();
    form->actAnalyzeExecute();
    form->actExportExecute();
    form->actLoadExecute();
    QVERIFY(spy.opened.isEmpty());
    form->mnuObjectClick();
    for (const char *name : {"actMatrix", "actGrant", "actAnalyze", "actExport", "actLoad", "actPrint", "actExec", "actCross",
                             "actComment"})
        QVERIFY2(!kxtest::action(form, name)->isEnabled(), name);

    QVERIFY(selectOnly(form, {{MixedName, otTable}, {QStringLiteral("orders"), otTable}}));
    form->actAnalyzeExecute();
    // The window does open with two objects selected, but with default arguments. Only a single
    // object is passed on, as the last part of the test shows.
    QCOMPARE(spy.of(TToolWindow::Analyze).last(), TToolWindowArgs()); // two: no object
    form->actExportExecute();
    form->actLoadExecute();
    const TToolWindowArgs backup = spy.of(TToolWindow::Export).last();
    // The backup of a selection has its own mode, beside 0 for the database and 1 for a schema.
    // The schema is repeated on one line per object, so that line n of both texts belongs
    // together.
    QCOMPARE(backup.Mode, 2);
    QCOMPARE(backup.SchemaText, Schema + QStringLiteral("\r\n") + Schema + QStringLiteral("\r\n"));
    QCOMPARE(backup.NameText.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size(), 2);
    QVERIFY(backup.NameText.contains(MixedName + QStringLiteral("\r\n")));
    // Backup and load share the way the texts are made, so the same selection must give the same
    // names to both.
    QCOMPARE(spy.of(TToolWindow::Loader).last().NameText, backup.NameText);
    form->actMatrixExecute();
    form->actGrantExecute();
    QCOMPARE(spy.of(TToolWindow::Matrix).size(), 1);
    QCOMPARE(spy.of(TToolWindow::Grant).size(), 1);
    QCOMPARE(kxtest::objectList(form)->SelCount(), 2); // launchers leave the selection alone

    QVERIFY(selectOnly(form, {{QStringLiteral("orders"), otTable}}));
    form->actAnalyzeExecute();
    QCOMPARE(spy.of(TToolWindow::Analyze).last().ObjectName, QStringLiteral("orders"));
    QCOMPARE(spy.of(TToolWindow::Analyze).last().Schema, Schema);
}

namespace {
// The texts drawn on a recorded page, in drawing order.
class PageTexts : public QPaintDevice
{
public:
    // Replays the recorded page into a device whose engine keeps the texts and throws the rest
    // away. The painter is ended before the texts are read, so everything it still held has
    // reached the engine.
    static QStringList of(const QPicture &page)
    {
        PageTexts device;
        QPainter painter(&device);
        painter.drawPicture(0, 0, page);
        painter.end();
        return device.m_engine.texts;
    }

protected:
    // Qt asks for the engine through a const function but wants to change it, which is why the
    // member is mutable.
    QPaintEngine *paintEngine() const override { return &m_engine; }
    // A device has to answer these before a painter can work on it. The large default also serves
    // for width and height, so the page has room and no text is lost at an edge; the picture is
    // examined for its texts, not for their positions.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 600;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 10000;
        }
    }

private:
    struct Engine : QPaintEngine
    {
        QStringList texts;
        // With false the painter would not become active and nothing would be replayed.
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        // Without this override Qt would turn the text into outlines and its wording would be
        // lost. Pixmaps and state changes carry no text and are left empty above.
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts.append(item.text()); }
        Type type() const override { return User; }
    };
    mutable Engine m_engine;
};
} // namespace

void TestObjectCommands::printSkipsKeyIndexes()
{
    KX_REQUIRE_DB();
    m_fx->main.show();
    m_fx->main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_fx->main));
    TkxScriptedPresenter &presenter = m_fx->presenter;
    QStringList built;
    bool escapeAfterFirst = false;
    // Declared before the builder, which refers to it, and filled by logon() afterwards. The
    // builder runs only when something is printed, and by then the window exists.
    TfrmObject *form = nullptr;
    QString failOn;
    const auto builder = [&](IKxConnectionWindow &, const TkxScriptRequest &r) {
        // The failure comes before the name is noted, so built holds only objects whose script was
        // really made.
        if (r.ObjectName == failOn)
            throw Exception(QStringLiteral("no script for ") + r.ObjectName);
        built << r.ObjectName;
        // Posted and not sent: the key is delivered when the event loop runs again, after this
        // script has been returned. So the first object is complete and the stop comes before the
        // second.
        if (escapeAfterFirst)
            QCoreApplication::postEvent(form, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        return QStringList{QStringLiteral("CREATE ... %1").arg(r.ObjectName), QStringLiteral(";")};
    };
    const auto tables = kxtest::RegisteredFor(RegisterScriptBuilder, otTable, builder);
    const auto indexes = kxtest::RegisteredFor(RegisterScriptBuilder, otIndex, builder);
    form = logon();
    showKind(form, QString());
    // A partition as the list of a server with partition kinds shows it.
    TkxListItem partition = kxtest::objectList(form)->Item(rowOf(form, QStringLiteral("orders"), otTable));
    partition.Caption = QStringLiteral("orders_p1");
    partition.ImageIndex = otTablePartition;
    kxtest::objectList(form)->AddItem(partition);
    QVERIFY(selectOnly(form, {{MixedName, otTable}, {QStringLiteral("orders_note"), otIndex},
                              {QStringLiteral("orders_pkey"), otIndex}, {QStringLiteral("orders_p1"), otTablePartition}}));
    // Copies of the rows in the list's order. The read takes this list, so the later calls print
    // the same objects whatever happens to the selection.
    QList<TkxListItem> items;
    for (int row : kxtest::objectList(form)->SelectedRows())
        items << kxtest::objectList(form)->Item(row);
    // The scripts are read without a local wait, then printed: 1 when
    // printed, 0 when nothing followed the read, -1 when it did not end.
    const auto print = [&] {
        bool printed = false;
        form->ReadPrintSources(items, [&](const QList<TfrmObject::TPrintSource> &sources) {
            TfrmObject::PrintSelectedObjects(sources);
            printed = true;
        });
        if (!kxtest::WaitWhile([&] { return kxtest::ConnectionWindowBusy(*form); }))
            return -1;
        return printed ? 1 : 0;
    };
    QCOMPARE(print(), 1);
    // Two of four selected objects: the key's index goes with its table, and the partition has no
    // builder.
    QCOMPARE(built, (QStringList{MixedName, QStringLiteral("orders_note")}));
    // Each object on its own page, titled schema.name and numbered from 1.
    QCOMPARE(PrintData().PageCount(), 2);
    const QStringList first = PageTexts::of(PrintData().Pages(0));
    const QStringList second = PageTexts::of(PrintData().Pages(1));
    QVERIFY2(first.contains(Schema + QLatin1Char('.') + MixedName), qPrintable(first.join(QLatin1Char('|'))));
    QVERIFY2(second.contains(Schema + QStringLiteral(".orders_note")), qPrintable(second.join(QLatin1Char('|'))));
    QVERIFY(first.contains(QStringLiteral("1")));
    QVERIFY(second.contains(QStringLiteral("1")));
    // Printing twice (preview, then print) prints the same objects again;
    // nothing is deselected.
    QCOMPARE(print(), 1);
    QCOMPARE(built.size(), 4);
    QCOMPARE(kxtest::objectList(form)->SelCount(), 4);

    // Escape in the window while the first object is read stops before the
    // next; the objects read so far are printed.
    built.clear();
    escapeAfterFirst = true;
    // An early stop still counts as printed. One object had been read, and it makes a document of
    // one page.
    QCOMPARE(print(), 1);
    escapeAfterFirst = false;
    QCOMPARE(built, QStringList{MixedName});
    QCOMPARE(PrintData().PageCount(), 1);
    QCOMPARE(presenter.messages.size(), 0);

    // A script that cannot be built is shown, and nothing is printed.
    failOn = QStringLiteral("orders_note");
    // The error replaces the document as a whole. The table had already been read by then, yet it
    // is not printed alone.
    QCOMPARE(print(), 0);
    QCOMPARE(presenter.messages.size(), 1);
    QVERIFY(presenter.messages.first().text.contains(QStringLiteral("no script for orders_note")));
    QVERIFY(!PrintData().Printing());
    failOn.clear();
    // A failure must not block the next attempt, which again gives both pages.
    QCOMPARE(print(), 1);
    QCOMPARE(PrintData().PageCount(), 2);

    // The read waits for no other window's statement: behind a held session
    // it returns at once and other windows take typing; Escape in the window
    // stops it with the objects read so far.
    bool printed = false;
    // Both passes print, unlike the other commands: after Escape the callback still comes, with
    // one object instead of two. start clears built and printed, since it runs for each pass.
    checkBehindHeldSession(
        form,
        [&] {
            built.clear();
            printed = false;
            form->ReadPrintSources(items, [&](const QList<TfrmObject::TPrintSource> &sources) {
                TfrmObject::PrintSelectedObjects(sources);
                printed = true;
            });
        },
        [&] {
            QVERIFY(printed);
            QCOMPARE(built, QStringList{MixedName});
            QCOMPARE(PrintData().PageCount(), 1);
        },
        [&] {
            QVERIFY(printed);
            QCOMPARE(built, (QStringList{MixedName, QStringLiteral("orders_note")}));
            QCOMPARE(PrintData().PageCount(), 2);
        });
    // Still the single message of the failed script; the Escape passes and the held session have
    // added none.
    QCOMPARE(presenter.messages.size(), 1);
}

void TestObjectCommands::reportAndCommandMenus()
{
    KX_REQUIRE_DB();
    TfrmObject *form = logon();
    showKind(form, QStringLiteral("TABLE"));
    kxtest::objectList(form)->clearSelection();
    form->mnuObjectClick();
    QVERIFY(!kxtest::part<QMenu>(form, "mnuReport")->menuAction()->isEnabled());
    QVERIFY(!kxtest::part<QMenu>(form, "mnuCommand")->menuAction()->isEnabled());

    QList<int> clicked;
    // Each entry has a caption, a shortcut, a tag and a function that receives the tag. The tags 1
    // and 7 differ so that the final comparison shows which entry called, and in which order.
    form->SetReportList({{QStringLiteral("定義書"), QKeySequence(), 1, [&clicked](int tag) { clicked << tag; }}});
    form->SetCommandList({{QStringLiteral("vacuum"), QKeySequence(Qt::CTRL | Qt::Key_F9), 7,
                           [&clicked](int tag) { clicked << tag; }}});
    // A report needs a selection, a user command does not.
    QVERIFY(!kxtest::part<QMenu>(form, "mnuReport")->menuAction()->isEnabled());
    QVERIFY(kxtest::part<QMenu>(form, "mnuCommand")->menuAction()->isEnabled());
    QVERIFY(selectOnly(form, {{QStringLiteral("orders"), otTable}}));
    // Selecting a row does not by itself enable the report menu; the menu's click works out the
    // states again.
    form->mnuObjectClick();
    QVERIFY(kxtest::part<QMenu>(form, "mnuReport")->menuAction()->isEnabled());
    QCOMPARE(kxtest::part<QMenu>(form, "mnuCommand")->actions().first()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F9));
    kxtest::part<QMenu>(form, "mnuReport")->actions().first()->trigger();
    kxtest::part<QMenu>(form, "mnuCommand")->actions().first()->trigger();
    QCOMPARE(clicked, (QList<int>{1, 7}));
    // A new list replaces the old one.
    form->SetCommandList({});
    QVERIFY(kxtest::part<QMenu>(form, "mnuCommand")->actions().isEmpty());
    QVERIFY(!kxtest::part<QMenu>(form, "mnuCommand")->menuAction()->isEnabled());
}

// Supplies main() with a GUI application. The class is declared in a .cpp file, so the output of
// moc has to be included at the end for Q_OBJECT to link.
QTEST_MAIN(TestObjectCommands)
#include "tst_objectcommands.moc"
