// The workspace list against the test cluster: which dropped rows become
// entries and with which titles, which entries are shown, renaming and
// deleting by all stored values, and opening (with the fallback for a routine
// whose OID changed).
#include "browsertestwindow.h"
#include "connectionwindowparts.h"

#include "browser/frmobject.h"
#include "browser/objectopener.h"
#include "browser/workspaceview.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "core/workspace.h"
#include "platform/db/kxquery.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/windowfixture.h"
#include "support/windowscalar.h"
#include "support/windowwait.h"

#include <QLineEdit>
#include <QMimeData>
#include <QtTest>

namespace {

// showRows, the expected titles and the SQL repeat this name as a literal, so they must be changed
// together with it.
const QString Schema = QStringLiteral("tst_ws");

using kxtest::scalar;

// A row of the object list as the list shows it: caption, schema (0),
// arguments (3), OID (8), table (11).
struct ListRow
{
    // One of the ot constants, passed on as the third argument of AddItem.
    int kind;
    QString name;
    QString arguments;
    // Kept as text, as the list holds it. An empty text becomes OID 0 in the entry.
    QString oid;
    QString table;
};

// Replaces the content of the window's object list with the given rows, so a test can offer
// objects and OIDs that need not exist in the database.
void showRows(TfrmObject *form, const QList<ListRow> &rows)
{
    TkxListView &list = *kxtest::objectList(form);
    list.Clear();
    for (const ListRow &r : rows) {
        // Twelve cells, so that index 11, the table, exists; the cells not set stay empty.
        QStringList sub(12);
        sub[0] = QStringLiteral("tst_ws");
        sub[3] = r.arguments;
        sub[8] = r.oid;
        sub[11] = r.table;
        const int row = list.AddItem(r.name, sub, r.kind);
        // AddObjects takes the selected rows, so every row is selected here.
        list.setItemSelected(row, true);
    }
}

// Reads the global list and not the view, so the order is that of the entries and not of the rows
// shown. Called after LoadWorkSpaceList it tells what was stored.
QStringList titles()
{
    QStringList result;
    for (const TkxWorkSpace &e : std::as_const(WorkSpaceList))
        result << e.Title;
    return result;
}

} // namespace

// The entries live in the global WorkSpaceList and in its stored copy; the view shows a part of
// them. The tests change them through the view and then often call LoadWorkSpaceList, to see what
// was stored and not just what is in memory.
class TestWorkSpace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void droppedRowsBecomeEntries();
    void listShowsOpenConnectionsOnly();
    void renameAndDeleteMatchTheWholeEntry();
    void openingFallsBackToTheName();
    void overloadedProceduresKeepTheirOwnEntries();
};

// The function f and the procedure p each get two overloads, because a name alone must not be
// enough to tell entries apart.
void TestWorkSpace::initTestCase()
{
    KX_REQUIRE_DB();
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_ws CASCADE; CREATE SCHEMA tst_ws; GRANT ALL ON SCHEMA tst_ws TO %1;"
        "CREATE TABLE tst_ws.t (id int);"
        "CREATE FUNCTION tst_ws.f(int) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
        "CREATE FUNCTION tst_ws.f(text) RETURNS int AS 'SELECT 2' LANGUAGE sql;"
        "CREATE PROCEDURE tst_ws.p(int) AS 'SELECT 1' LANGUAGE sql;"
        "CREATE PROCEDURE tst_ws.p(text) AS 'SELECT 2' LANGUAGE sql;")
                            .arg(kxtest::dbParams().user));
}

void TestWorkSpace::cleanupTestCase()
{
    // The clean-up also runs where no database was found, and then there is nothing to drop.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_ws CASCADE;"));
}

// The list is a global: entries left by the test before would be taken for duplicates and would
// shift the indexes the tests use.
void TestWorkSpace::init()
{
    WorkSpaceList.clear();
}

// AddObjects returns the number of new entries, so the counts show what makes a row a duplicate:
// for a table the name, for a routine the OID, for a trigger also its table.
void TestWorkSpace::droppedRowsBecomeEntries()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *form = fixture.logon(Schema);
    TkxWorkSpaceView view;

    showRows(form, {{otTable, "t", "", "", ""}, {otTable, "t", "", "", ""}});
    QCOMPARE(view.AddObjects(*form), 1);
    // Three rows give two entries: the second repeats OID 100, the third is the overload with OID
    // 101.
    showRows(form, {{otFunction, "f", "int4", "100", ""}, {otFunction, "f", "int4", "100", ""},
                    {otFunction, "f", "text", "101", ""}});
    QCOMPARE(view.AddObjects(*form), 2);
    showRows(form, {{otProcedure, "p", "int4", "200", ""}, {otProcedure, "p", "text", "201", ""}});
    QCOMPARE(view.AddObjects(*form), 2); // procedures by OID too, titled without arguments
    // A trigger name is unique only within its table, so the same name on t and on u makes two
    // entries.
    showRows(form, {{otTrigger, "trg", "", "", "t"}, {otTrigger, "trg", "", "", "u"}});
    QCOMPARE(view.AddObjects(*form), 2);

    // The titles follow the kind: arguments for functions, none for procedures, and the table
    // behind the schema for triggers. The two procedures therefore look alike and are told apart
    // by OID alone.
    QCOMPARE(titles(), (QStringList{"t (tst_ws)", "f(int4) (tst_ws)", "f(text) (tst_ws)", "p (tst_ws)", "p (tst_ws)",
                                    "trg (tst_ws.t)", "trg (tst_ws.u)"}));
    // Index 4 is the second procedure: one table, two functions and the first procedure come
    // before it.
    QCOMPARE(WorkSpaceList[4].oid, 201);
    QCOMPARE(WorkSpaceList[0].oid, 0);
    QCOMPARE(WorkSpaceList[6].TableName, QStringLiteral("u"));

    // Stored, and read back the same.
    LoadWorkSpaceList();
    // Nothing was saved here by hand, so the seven entries read back show that AddObjects stores
    // the list itself.
    QCOMPARE(WorkSpaceList.size(), 7);
    QCOMPARE(view.ItemCount(), 7);

    // A drag is taken only from the object list of an open connection window,
    // named by our own MIME type.
    const QModelIndex first = kxtest::objectList(form)->model()->index(0, 0);
    // mimeData() gives a new object to the caller, who has to delete it.
    std::unique_ptr<QMimeData> mime(kxtest::objectList(form)->model()->mimeData({first}));
    // The drag carries no rows, just the number of its window as text; the receiver can find the
    // window by it and read the selection there.
    QCOMPARE(mime->data(QLatin1String(ObjectListMimeType)), QByteArray::number(form->FormID()));
}

void TestWorkSpace::listShowsOpenConnectionsOnly()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *form = fixture.logon(Schema);
    TkxWorkSpaceView view;
    showRows(form, {{otTable, "t", "", "", ""}});
    view.AddObjects(*form);
    // An entry whose connection text matches no open window. It is appended past the view, so it
    // has to be saved here and the view filled again below.
    WorkSpaceList.append({otTable, QStringLiteral("gone (x)"), QStringLiteral("x"), QStringLiteral("gone"),
                          QStringLiteral("other connection"), 0, QString()});
    SaveWorkSpaceList();

    // No window is closing, so the entries of all open connections are shown.
    view.ShowWorkSpace(nullptr);
    QCOMPARE(view.ItemCount(), 1);
    QCOMPARE(view.Caption(0), QStringLiteral("t (tst_ws)"));
    // The third column holds the connection's text, the value by which an entry is matched to its
    // window.
    QCOMPARE(view.SubItem(0, 2), form->IdentityText());
    // A closing window's entries leave the view, not the store.
    view.ShowWorkSpace(form);
    QCOMPARE(view.ItemCount(), 0);
    LoadWorkSpaceList();
    // Both entries are still stored: the one of the closing window and the one that had no window
    // at all.
    QCOMPARE(WorkSpaceList.size(), 2);
}

void TestWorkSpace::renameAndDeleteMatchTheWholeEntry()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *form = fixture.logon(Schema);
    TkxWorkSpaceView view;
    showRows(form, {{otFunction, "f", "int4", "100", ""}, {otFunction, "f", "text", "101", ""}});
    view.AddObjects(*form);
    // The order of the rows in the view is not taken for granted, so the overload is looked up by
    // its title.
    const int second = view.Caption(0) == QLatin1String("f(text) (tst_ws)") ? 0 : 1;

    // Renaming the second overload renames its own entry only.
    QString text = QStringLiteral("by text");
    // Calls the handler that the list calls after a title was edited in place.
    view.OnEdited(&view, second, text);
    LoadWorkSpaceList();
    // Both entries have the same name, schema and connection; a match on these alone would have
    // renamed the first as well.
    QCOMPARE(titles(), (QStringList{"f(int4) (tst_ws)", "by text"}));

    // Deleting takes exactly the selected entry.
    view.ShowWorkSpace(nullptr);
    // Sets the state of every row, so a selection left from before cannot take a second entry
    // along.
    for (int row = 0; row < view.ItemCount(); ++row)
        view.setItemSelected(row, view.Caption(row) == QLatin1String("by text"));
    view.DeleteSelected();
    LoadWorkSpaceList();
    QCOMPARE(titles(), QStringList{"f(int4) (tst_ws)"});
    // The view has dropped the row too, without being filled again.
    QCOMPARE(view.ItemCount(), 1);
}

// Object windows are replaced by recorders, so the test sees what would be opened and with which
// arguments. Source and definition of a routine arrive at the Source recorder, data of a table at
// the Table recorder.
void TestWorkSpace::openingFallsBackToTheName()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *form = fixture.logon(Schema);
    QList<TObjectWindowArgs> opened;
    // The recorder refers to the local list above, so it has to be taken out again before the test
    // returns.
    RegisterObjectWindow(TObjectWindowKind::Source, [&](IKxConnectionWindow *, const TObjectWindowArgs &args) -> QWidget * {
        opened.append(args);
        return nullptr;
    });
    RegisterObjectWindow(TObjectWindowKind::Table, [&](IKxConnectionWindow *, const TObjectWindowArgs &args) -> QWidget * {
        opened.append(args);
        return nullptr;
    });
    // The cast to regprocedure picks the overload by its argument types, which gives the OID the
    // server really uses.
    const QString oid = scalar(form, QStringLiteral("SELECT 'tst_ws.f(int)'::regprocedure::oid"));
    TkxWorkSpaceView view;
    // Two entries for the same function, one with its real OID and one with OID 1, which does not
    // belong to it. Both are titled f(int4) (tst_ws).
    showRows(form, {{otFunction, "f", "int4", oid, ""}, {otFunction, "f", "int4", "1", ""}, {otTable, "t", "", "", ""}});
    view.AddObjects(*form);

    // The title alone would match both entries of f(int4), so the OID in column 3 decides.
    const auto selectOnly = [&](const QString &caption, const QString &oidText) {
        for (int row = 0; row < view.ItemCount(); ++row)
            view.setItemSelected(row, view.Caption(row) == caption && view.SubItem(row, 3) == oidText);
    };
    // Found by its OID: that one opens.
    selectOnly(QStringLiteral("f(int4) (tst_ws)"), oid);
    view.OpenWorkSpaceObject(false, false, omSource);
    // The routine is looked up in the background, so nothing has been opened when the call
    // returns.
    QVERIFY(kxtest::waitLoaded(&view));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0].OID, oid.toLongLong());
    QVERIFY(fixture.presenter.messages.isEmpty());

    // Its OID changed: every function of that name opens, and the user is told.
    opened.clear();
    selectOnly(QStringLiteral("f(int4) (tst_ws)"), QStringLiteral("1"));
    view.OpenWorkSpaceObject(false, false, omDefine);
    QVERIFY(kxtest::waitLoaded(&view));
    // Both f(int) and f(text) open: the fallback goes by the name and leaves the arguments aside.
    QCOMPARE(opened.size(), 2);
    QCOMPARE(fixture.presenter.messages.size(), 1);
    QVERIFY(fixture.presenter.messages[0].text.startsWith(QStringLiteral("OID番号が一致するオブジェクトが見つからなかった為、")));

    // Neither read waits for another window's statement on the session;
    // Escape in the list ends them, opening nothing and telling nothing.
    QLineEdit other;
    other.show();
    // The entry with OID 1 is still selected, so both reads take part: the one by OID, which finds
    // nothing, and the one by name.
    kxtest::CheckLoadBehindHeldSession(
        *form->Session().Connection(),
        [&] {
            // Cleared in the starting step, so that each start is judged by its own windows and
            // messages.
            opened.clear();
            fixture.presenter.messages.clear();
            view.OpenWorkSpaceObject(false, false, omDefine);
        },
        [&] { return view.Loading(); }, &view, {&other},
        [&] {
            QVERIFY(opened.isEmpty());
            QVERIFY(fixture.presenter.messages.isEmpty());
        },
        [&] {
            // A read that is not ended gives the same two windows and one message as before.
            QCOMPARE(opened.size(), 2);
            QCOMPARE(fixture.presenter.messages.size(), 1);
        });

    // Data with a count: the count is asked; Cancel ends it.
    opened.clear();
    selectOnly(QStringLiteral("t (tst_ws)"), QStringLiteral("0"));
    // The answer is an accepted box with the text 25, which must arrive as DefTopRecord.
    fixture.presenter.answerInput({true, QStringLiteral("25"), {false}});
    view.OpenWorkSpaceObject(false, true, omData);
    // No wait is needed here: a table is opened by its name, with no OID to look up first.
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0].DefTopRecord, 25);
    view.OpenWorkSpaceObject(false, true, omData); // no answer queued: Cancel
    QCOMPARE(opened.size(), 1);
    // An empty function takes the recorders out, as they refer to locals of this test.
    RegisterObjectWindow(TObjectWindowKind::Source, {});
    RegisterObjectWindow(TObjectWindowKind::Table, {});
}

// A procedure is known by its OID as a function is: each overload gets an
// entry of its own and opens alone, and a re-created one can be registered
// again, as the fallback's message asks.
void TestWorkSpace::overloadedProceduresKeepTheirOwnEntries()
{
    // The OIDs in this test are real ones, because opening has to find the procedures on the
    // server.
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *form = fixture.logon(Schema);
    QList<qint64> opened;
    RegisterObjectWindow(TObjectWindowKind::Source, [&](IKxConnectionWindow *, const TObjectWindowArgs &args) -> QWidget * {
        opened.append(args.OID);
        return nullptr;
    });
    const auto oidOf = [&](const char *signature) {
        return scalar(form, QStringLiteral("SELECT '%1'::regprocedure::oid").arg(QLatin1String(signature)));
    };
    TkxWorkSpaceView view;
    // Offers one row and returns 1 for a new entry and 0 for a known one.
    const auto add = [&](const char *arguments, const QString &oid) {
        showRows(form, {{otProcedure, "p", arguments, oid, ""}});
        return view.AddObjects(*form);
    };
    // Clears what was recorded, selects the entry by its OID, since both overloads have the same
    // title, and waits for the lookup. It returns false when the wait failed.
    const auto open = [&](const QString &oid) {
        opened.clear();
        fixture.presenter.messages.clear();
        for (int row = 0; row < view.ItemCount(); ++row)
            view.setItemSelected(row, view.SubItem(row, 3) == oid);
        view.OpenWorkSpaceObject(false, false, omSource);
        return kxtest::waitLoaded(&view) != nullptr;
    };

    const QString byInt = oidOf("tst_ws.p(int)");
    const QString byText = oidOf("tst_ws.p(text)");
    QCOMPARE(add("int4", byInt), 1);
    QCOMPARE(add("text", byText), 1);
    // The same OID again is a duplicate, while the other overload before it was not.
    QCOMPARE(add("text", byText), 0);
    QVERIFY(open(byText));
    QCOMPARE(opened, QList<qint64>{byText.toLongLong()});
    QVERIFY(fixture.presenter.messages.isEmpty());

    // Dropping and creating gives the procedure a new OID under the same signature, so the stored
    // entry no longer finds it.
    kxtest::execAsSuper(QStringLiteral("DROP PROCEDURE tst_ws.p(int);"
                                       "CREATE PROCEDURE tst_ws.p(int) AS 'SELECT 1' LANGUAGE sql;"));
    QVERIFY(open(byInt));
    // The old OID leads to the fallback by name, which opens both overloads of p and tells the
    // user once.
    QCOMPARE(opened.size(), 2);
    QCOMPARE(fixture.presenter.messages.size(), 1);
    const QString recreated = oidOf("tst_ws.p(int)");
    // The new OID makes this a new entry although name and arguments equal those of the stale one.
    // If these were compared instead, the procedure could not be registered again.
    QCOMPARE(add("int4", recreated), 1);
    QVERIFY(open(recreated));
    // The renewed entry opens its own procedure alone, with no fallback.
    QCOMPARE(opened, QList<qint64>{recreated.toLongLong()});
    QVERIFY(fixture.presenter.messages.isEmpty());
    // The recorder refers to this test's list and must not outlive it.
    RegisterObjectWindow(TObjectWindowKind::Source, {});
}

// The slots share the global list but not its content, which init clears before each of them.
QTEST_MAIN(TestWorkSpace)
#include "tst_workspace.moc"
