/*
 * Creates one PostgreSQL schema holding an object of each kind, then drives the tree and the list
 * against it through a live connection. A typical test fills the tree from schemas() and
 * treeContext(), selects a node, turns that selection into a list context with context(), and
 * passes it to show(), which runs the event loop until the refresh reports its end. The list gets
 * pointers to the filter box and two strings held by the test object, so what a refresh does to
 * them is read back from the members. Tests of interruptions queue a timer before calling show(),
 * or hold the session from another statement, to act while a refresh is under way. The schema
 * lasts for the whole run, while the connection, settings and options are renewed for each test.
 */
#include "browser/frmschemaselect.h"
#include "browser/objectlistview.h"
#include "browser/objecttreeview.h"
#include "core/kxoption.h"
#include "core/quoting.h"
#include "core/wherehistory.h"
#include "platform/db/kxconnection.h"
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/tctlprobe.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <optional>

// Sub-item number -> text.
using TCells = QMap<int, QString>;

// The connection window's object tree and object list controls, filled from
// the test cluster: every kind in both orders and all display modes, each
// kind's columns and values, the name filter and its history, the hidden
// sub-items, and the fill's Escape, re-entry and close rules.
class tst_objectview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void treeShowsEveryKindInBothOrders_data();
    void treeShowsEveryKindInBothOrders();
    void kindListShowsColumnsAndValues_data();
    void kindListShowsColumnsAndValues();
    void hiddenValuesSitAtFixedPlaces_data();
    void hiddenValuesSitAtFixedPlaces();
    void nameFilterAndHistory_data();
    void nameFilterAndHistory();
    void levelSwitchedOffShowsNoList();
    void escapeStopsFillKeepingRowsSorted();
    void refreshAskedWhileFillingRunsAfterIt();
    void closeDuringFillWaitsForIt();
    void listErrorKeepsColumns();
    void refreshWaitsBehindAnotherWindow();
    void laterRefreshSupersedesOneWaiting();

private:
    // Runs a refresh to its end: whether it completed; its error is thrown.
    static bool show(TObjectListView &list, TObjectListContext c, bool isGrep);
    static QStringList captions(const TObjectListView &list);
    // The tree showing the test schema's node of `kind`, selected.
    void selectKind(TObjectTreeView &tree, const TObjectTreeContext &tc, const QString &kind);
    // The tree's context for the test schema on the test connection.
    TObjectTreeContext treeContext(int disp = 1) const;
    // Reads the tree's selection at the moment of the call, so select the node first and build a
    // new context after every change of selection.
    TObjectListContext context(TObjectTreeView &tree, const TObjectTreeContext &tc);
    // Row of the first item with this caption, or -1 when there is none. A negative `image`
    // accepts any kind; otherwise the image must match too, which separates objects of different
    // kinds sharing a name.
    static int rowOf(const TkxListView &list, const QString &caption, int image = -1);
    QStringList schemas();

    std::unique_ptr<kxtest::TempSettings> m_settings;
    std::unique_ptr<TkxConnection> m_conn;
    // These three outlive each refresh because the list context carries their addresses. init()
    // empties them, so a value found after show() comes from the current test.
    QComboBox m_find;
    QString m_viewType;
    QString m_dispState;
};

// The SQL below spells this name out, so both must change together. It is lower case because
// PostgreSQL folds unquoted names to lower case, and the catalogue then returns exactly this text.
static const QString kSchema = QStringLiteral("tst_objectview");

// A drop-argument list: each type name as QuoteIdentifier writes it.
static QString dropArgs(const QStringList &types)
{
    // Quoting comes before joining, so a comma or capital letter inside a type name stays within
    // its own quotes.
    QStringList quoted;
    for (const QString &t : types)
        quoted << QuoteIdentifier(t);
    // No space follows the comma: the result is compared with the list's hidden sub-item character
    // for character.
    return quoted.join(QLatin1Char(','));
}

// Builds the fixture with superuser rights, while the tests read it over the ordinary user's
// connection, hence the grants at the end. The leading DROP clears a schema left by a run that was
// cut short. Expected values elsewhere depend on these statements: emp_pk yields both an index and
// a constraint of that name, dept gives the name filter something to exclude, and the single
// nextval call on a sequence starting at 10 leaves its last value at 10.
void tst_objectview::initTestCase()
{
    KX_REQUIRE_DB();
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_objectview CASCADE;"
        "CREATE SCHEMA tst_objectview;"
        "CREATE TABLE tst_objectview.emp (id int CONSTRAINT emp_pk PRIMARY KEY, name text);"
        "CREATE TABLE tst_objectview.dept (id int);"
        "CREATE INDEX emp_name_ix ON tst_objectview.emp (name);"
        "CREATE VIEW tst_objectview.emp_v AS SELECT id FROM tst_objectview.emp;"
        "CREATE MATERIALIZED VIEW tst_objectview.emp_mv AS SELECT id FROM tst_objectview.emp;"
        "CREATE FUNCTION tst_objectview.emp_fn(a integer, b text, OUT c integer) AS 'SELECT 1' LANGUAGE sql;"
        "CREATE PROCEDURE tst_objectview.emp_pr(a integer) LANGUAGE sql AS 'SELECT 1';"
        "CREATE AGGREGATE tst_objectview.emp_agg(integer) (SFUNC = int4pl, STYPE = integer);"
        "CREATE TYPE tst_objectview.emp_ty AS ENUM ('a');"
        "CREATE FUNCTION tst_objectview.emp_tf() RETURNS trigger AS 'BEGIN RETURN NEW; END' LANGUAGE plpgsql;"
        "CREATE TRIGGER emp_tr BEFORE INSERT OR UPDATE ON tst_objectview.emp "
        "  FOR EACH ROW EXECUTE FUNCTION tst_objectview.emp_tf();"
        "CREATE SEQUENCE tst_objectview.emp_seq INCREMENT 5 START 10;"
        "SELECT nextval('tst_objectview.emp_seq');"
        "CREATE RULE emp_ru AS ON DELETE TO tst_objectview.emp DO INSTEAD NOTHING;"
        "GRANT USAGE ON SCHEMA tst_objectview TO PUBLIC;"
        "GRANT SELECT ON ALL SEQUENCES IN SCHEMA tst_objectview TO PUBLIC;"));
}

// Nothing was created without a database, so the drop is tried only when there is one. The test
// connection is let go first, since an open transaction on it could hold locks that DROP SCHEMA
// would wait for.
void tst_objectview::cleanupTestCase()
{
    m_conn.reset();
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_objectview CASCADE"));
}

// Qt calls this before every test function and again before every data row, so each row starts
// with default options, an empty filter and its own settings.
void tst_objectview::init()
{
    m_settings = std::make_unique<kxtest::TempSettings>();
    // The options are global to the program and several tests change them, so they are set back to
    // their defaults before the values the tests count on are applied.
    AppOption = TkxOption();
    AppOption.TempDir = m_settings->root() + QLatin1Char('/');
    AppOption.ShowLevel0 = true;
    AppOption.ShowLevel1 = true;
    AppOption.TreeData = true;
    AppOption.Find = true;
    AppOption.FindAuto = true;
    AppOption.Progress = false;
    // A connection per test keeps session state from spreading: listErrorKeepsColumns, for
    // instance, leaves its transaction in a failed state.
    m_conn = kxtest::openUserConnection();
    m_find.clear();
    // The box must be editable before setEditText, which has no effect on a combo box without a
    // line edit.
    m_find.setEditable(true);
    m_find.setEditText(QString());
    m_viewType.clear();
    m_dispState.clear();
}

void tst_objectview::cleanup()
{
    m_conn.reset();
    m_settings.reset();
}

// Lists the schemas in name order as one comma-joined value, split again here. The underscore is a
// wildcard in LIKE, so it is escaped with '#': pg_toast is left out, but a schema called pgdata
// would stay. pg_catalog is added back by the second condition.
QStringList tst_objectview::schemas()
{
    QStringList list;
    const QString all = m_conn
                            ->ExecSQLScalar(QStringLiteral(
                                "SELECT string_agg(nspname, ',' ORDER BY nspname) FROM pg_namespace "
                                "WHERE nspname NOT LIKE 'pg#_%' ESCAPE '#' OR nspname = 'pg_catalog'"))
                            .toString();
    return all.split(QLatin1Char(','));
}

// Names the fixture schema as the login schema, whatever user the connection has. SchemaFirst
// keeps its default, and the tests that look for a kind below the schema node rely on that default
// being schema first.
TObjectTreeContext tst_objectview::treeContext(int disp) const
{
    TObjectTreeContext tc;
    tc.Database = m_conn->Params().Values(QStringLiteral("Database"));
    tc.LoginSchema = kSchema;
    tc.ServerVersion = m_conn->ServerVersionNo();
    tc.Disp = disp;
    return tc;
}

TObjectListContext tst_objectview::context(TObjectTreeView &tree, const TObjectTreeContext &tc)
{
    // Everything describing the place in the tree is copied from the tree's own context and
    // selection, so the list and the tree cannot disagree about database, display mode or order.
    TObjectListContext c;
    c.Connection = m_conn.get();
    c.Database = tc.Database;
    c.LoginSchema = tc.LoginSchema;
    c.ServerVersion = tc.ServerVersion;
    c.Disp = tc.Disp;
    c.SchemaFirst = tc.SchemaFirst;
    c.Level = tree.SelectedLevel();
    c.NodeText = tree.SelectedText();
    c.ParentText = tree.SelectedParentText();
    c.FindBox = &m_find;
    c.FViewType = &m_viewType;
    c.TreeDispState = &m_dispState;
    return c;
}

// Takes the context by value, so setting Ended here leaves the caller's copy alone. The callback
// only records the outcome; the error is rethrown afterwards on the test's own stack, where
// QVERIFY_THROWS_EXCEPTION can catch it. A false result means the refresh ended without an error
// but did not complete.
bool tst_objectview::show(TObjectListView &list, TObjectListContext c, bool isGrep)
{
    bool ended = false;
    bool completed = false;
    std::exception_ptr error;
    c.Ended = [&](bool done, std::exception_ptr e) {
        ended = true;
        completed = done;
        error = e;
    };
    list.ShowObject(c, isGrep);
    // Waiting here processes events, which lets timers queued by a test fire before the refresh
    // has ended. A refresh that never reports its end becomes an exception after 30 seconds
    // instead of a hang.
    if (!QTest::qWaitFor([&] { return ended; }, 30000))
        throw std::runtime_error("the refresh did not end");
    if (error)
        std::rethrow_exception(error);
    return completed;
}

QStringList tst_objectview::captions(const TObjectListView &list)
{
    QStringList names;
    for (int i = 0; i < list.ItemCount(); ++i)
        names << list.Caption(i);
    return names;
}

// Walks from the database node to the schema and then to the kind, so it works only with a
// schema-first context.
void tst_objectview::selectKind(TObjectTreeView &tree, const TObjectTreeContext &tc, const QString &kind)
{
    tree.ShowTree(tc, schemas());
    tree.setSelected(kxtest::childNamed(kxtest::childNamed(tree.TopItem(0), kSchema), kind));
}

int tst_objectview::rowOf(const TkxListView &list, const QString &caption, int image)
{
    for (int i = 0; i < list.ItemCount(); ++i)
        if (list.Caption(i) == caption && (image < 0 || list.ImageIndex(i) == image))
            return i;
    return -1;
}

void tst_objectview::treeShowsEveryKindInBothOrders_data()
{
    QTest::addColumn<bool>("schemaFirst");
    QTest::addColumn<int>("disp");
    // Two orders times three display modes give six rows.
    for (const bool schemaFirst : {true, false})
        for (const int disp : {0, 1, 2})
            QTest::addRow("%s, display mode %d", schemaFirst ? "schema first" : "kind first", disp)
                << schemaFirst << disp;
}

void tst_objectview::treeShowsEveryKindInBothOrders()
{
    QFETCH(bool, schemaFirst);
    QFETCH(int, disp);
    // The configured name differs in case from the schema and still picks it.
    WriteConfiguredSchemas(m_conn->Params().Values(QStringLiteral("Database")), {QStringLiteral("TST_OBJECTVIEW")});
    TObjectTreeContext tc = treeContext(disp);
    tc.SchemaFirst = schemaFirst;
    TObjectTreeView tree;
    // Attached before the tree is filled, so that a notification caused by the filling would be
    // counted.
    QSignalSpy changed(&tree, &TObjectTreeView::OnChange);
    const QStringList all = schemas();
    tree.ShowTree(tc, all);

    // Kind names with their image numbers, in the order the tree must show them: nodes are
    // compared by position, not looked up by name.
    const QList<QPair<QString, int>> kinds{
        {"TABLE", 45},     {"INDEX", 46},   {"VIEW", 47},     {"PROCEDURE", 51},         {"FUNCTION", 52},
        {"TYPE", 55},      {"TRIGGER", 57}, {"SEQUENCE", 58}, {"MATERIALIZED VIEW", 61}, {"CONSTRAINT", 66},
        {"RULE", 127},     {"AGGREGATE", 128}};
    QCOMPARE(tree.TopCount(), 1);
    TkxTreeNode *root = tree.TopItem(0);
    QCOMPARE(root->Text(), tc.Database);
    QCOMPARE(root->ImageIndex(), 1);
    // Mode 0 shows every schema that was passed in; the other two modes must come down to the
    // fixture schema alone.
    const qsizetype shownSchemas = disp == 0 ? all.size() : 1;

    // Every kind node with its image, and the fixture schema (login image) under or above it.
    QList<TkxTreeNode *> listNodes;
    // The two orders also differ in what is selected at first. With schemas on top there is one
    // login schema node, and it is selected and opened; with kinds on top that schema appears once
    // under each of the twelve kinds, and the database node is selected instead.
    if (schemaFirst) {
        QCOMPARE(root->Count(), int(shownSchemas));
        TkxTreeNode *own = kxtest::childNamed(root, kSchema);
        QVERIFY(own);
        QCOMPARE(own->ImageIndex(), 126);
        QVERIFY(own->Expanded());
        QCOMPARE(tree.Selected(), own);
        QCOMPARE(own->Count(), int(kinds.size()));
        for (int i = 0; i < kinds.size(); ++i) {
            QCOMPARE(own->Item(i)->Text(), kinds[i].first);
            QCOMPARE(own->Item(i)->ImageIndex(), kinds[i].second);
            listNodes << own->Item(i);
        }
    } else {
        QCOMPARE(tree.Selected(), root);
        QCOMPARE(root->Count(), int(kinds.size()));
        for (int i = 0; i < kinds.size(); ++i) {
            TkxTreeNode *kind = root->Item(i);
            QCOMPARE(kind->Text(), kinds[i].first);
            QCOMPARE(kind->ImageIndex(), kinds[i].second);
            QCOMPARE(kind->Count(), int(shownSchemas));
            TkxTreeNode *own = kxtest::childNamed(kind, kSchema);
            QVERIFY(own);
            QCOMPARE(own->ImageIndex(), 126);
            listNodes << own;
        }
    }
    // Building selects silently: a notification it started would have come.
    QVERIFY(kxtest::passTimer(tree.ChangeDelay()));
    QCOMPARE(changed.count(), 0);

    // Each kind node lists the fixture's objects of that kind, with the kind's image.
    TObjectListView list;
    for (TkxTreeNode *node : std::as_const(listNodes)) {
        // The image that tells the kind is on the kind node itself in schema-first order, but on
        // its parent in kind-first order. For tables in kind-first order the selected schema node
        // has image 126 and its parent has 45, and 45 is what the rows must carry.
        const int code = node->Level() == 2 && !schemaFirst ? node->Parent()->ImageIndex() : node->ImageIndex();
        tree.setSelected(node);
        // The notification comes after a delay, so it is waited for and then cleared; otherwise a
        // late one would be counted for the next node.
        QTRY_COMPARE(changed.count(), 1);
        changed.clear();
        QVERIFY(show(list, context(tree, tc), false));
        QVERIFY2(list.ItemCount() > 0, qPrintable(node->Text()));
        for (int r = 0; r < list.ItemCount(); ++r) {
            QCOMPARE(list.ImageIndex(r), code);
            QCOMPARE(list.SubItem(r, 0), kSchema);
        }
    }
    // The login schema node in schema-first order lists every kind.
    if (schemaFirst) {
        tree.setSelected(kxtest::childNamed(root, kSchema));
        QVERIFY(show(list, context(tree, tc), false));
        QCOMPARE(m_dispState, QStringLiteral("%"));
        QCOMPARE(m_viewType, QStringLiteral("SOURCE"));
        // With at least one fixture object for each kind, a full list has no fewer than twelve
        // rows.
        QVERIFY(list.ItemCount() >= kinds.size());
    }
}

// The column count includes the caption, which is not a sub-item. A function's 8 columns are
// therefore the caption and sub-items 0 to 6, and its sub-item 12 is a hidden value. Only the
// cells named in a row are checked.
void tst_objectview::kindListShowsColumnsAndValues_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("columns");
    // sub-item number -> text
    QTest::addColumn<TCells>("cells");
    QTest::newRow("table") << "TABLE" << "emp" << 12
                           << TCells{{1, "TABLE"}, {5, "○"}, {6, "○"}, {7, "○"}, {8, "－"}};
    QTest::newRow("index") << "INDEX" << "emp_name_ix" << 10
                           << TCells{{1, "INDEX"}, {5, "emp"}, {6, kSchema}};
    QTest::newRow("view") << "VIEW" << "emp_v" << 6 << TCells{{1, "VIEW"}};
    QTest::newRow("materialized view") << "MATERIALIZED VIEW" << "emp_mv" << 6
                                       << TCells{{1, "MATERIALIZED VIEW"}};
    // emp_fn also has an OUT argument, which must not appear: PostgreSQL identifies a function by
    // its input arguments, and DROP FUNCTION needs no more than those.
    QTest::newRow("function") << "FUNCTION" << "emp_fn" << 8
                              << TCells{{1, "FUNCTION"}, {3, "int4,text"}, {12, dropArgs({"int4", "text"})}};
    QTest::newRow("procedure") << "PROCEDURE" << "emp_pr" << 8
                               << TCells{{1, "PROCEDURE"}, {3, "int4"}, {12, dropArgs({"int4"})}};
    QTest::newRow("aggregate") << "AGGREGATE" << "emp_agg" << 8
                               << TCells{{1, "AGGREGATE"}, {3, "int4"}};
    // The letter e is the code pg_type uses for an enum type.
    QTest::newRow("type") << "TYPE" << "emp_ty" << 7 << TCells{{1, "TYPE"}, {3, "e"}, {13, "e"}};
    // The table name is expected twice, in visible sub-item 3 and in hidden sub-item 11, where the
    // rule and the constraint keep theirs as well.
    QTest::newRow("trigger") << "TRIGGER" << "emp_tr" << 12
                             << TCells{{3, "emp"}, {5, "BEFORE"}, {6, "INSERT, UPDATE"},
                                                   {8, "emp_tf"}, {11, "emp"}};
    // These follow from INCREMENT 5 START 10 and one nextval call; the limits 1 and
    // 9223372036854775807 are PostgreSQL's defaults for an ascending bigint sequence.
    QTest::newRow("sequence") << "SEQUENCE" << "emp_seq" << 12
                              << TCells{{3, "10"}, {4, "1"}, {5, "9223372036854775807"},
                                                    {6, "5"}, {7, "NO"}, {8, "1"}};
    QTest::newRow("constraint") << "CONSTRAINT" << "emp_pk" << 9
                                << TCells{{3, "P"}, {4, "emp"}, {11, "emp"}};
    QTest::newRow("rule") << "RULE" << "emp_ru" << 11
                          << TCells{{3, "emp"}, {5, "DELETE"}, {6, "INSTEAD"}, {11, "emp"}};
}

void tst_objectview::kindListShowsColumnsAndValues()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(int, columns);
    // The alias is needed here: the comma in QMap<int, QString> would split the macro's arguments.
    QFETCH(TCells, cells);
    TObjectTreeView tree;
    TObjectTreeContext tc = treeContext();
    tree.ShowTree(tc, schemas());
    tree.setSelected(kxtest::childNamed(kxtest::childNamed(tree.TopItem(0), kSchema), kind));
    TObjectListView list;
    QVERIFY(show(list, context(tree, tc), false));
    // A list of one kind reports that kind as its view type; a list of all kinds reports SOURCE.
    QCOMPARE(m_viewType, kind);
    QCOMPARE(list.ColumnCount(), columns);
    QCOMPARE(list.ColumnCaption(0), QStringLiteral("オブジェクト名"));
    const int row = rowOf(list, name);
    QVERIFY2(row >= 0, qPrintable(name));
    QCOMPARE(list.SubItem(row, 0), kSchema);
    QVERIFY(list.SubItem(row, 2).toLongLong() > 0); // the OID column
    for (auto it = cells.cbegin(); it != cells.cend(); ++it)
        QCOMPARE(list.SubItem(row, it.key()), it.value());
}

void tst_objectview::hiddenValuesSitAtFixedPlaces_data()
{
    QTest::addColumn<bool>("treeData");
    QTest::newRow("all kinds, detail") << true;
    QTest::newRow("all kinds, short") << false;
}

// Switching TreeData changes the visible columns of the all-kinds list, yet the hidden values must
// keep their numbers: 8 for the OID, 11 for the table an object belongs to, 12 for the drop
// arguments and 13 for the type code. Code that reads a row by these numbers then works in either
// layout.
void tst_objectview::hiddenValuesSitAtFixedPlaces()
{
    QFETCH(bool, treeData);
    AppOption.TreeData = treeData;
    TObjectTreeView tree;
    TObjectTreeContext tc = treeContext();
    tree.ShowTree(tc, schemas());
    TObjectListView list;
    QVERIFY(show(list, context(tree, tc), false)); // the login schema node: every kind
    QCOMPARE(m_viewType, QStringLiteral("SOURCE"));

    // The cast to regproc takes a bare name and fails if the name is overloaded, so the fixture
    // must keep a single emp_fn.
    const QString fnOid = m_conn->ExecSQLScalar(QStringLiteral("SELECT 'tst_objectview.emp_fn'::regproc::oid")).toString();
    const QString tyOid = m_conn->ExecSQLScalar(QStringLiteral("SELECT 'tst_objectview.emp_ty'::regtype::oid")).toString();
    const int fn = rowOf(list, QStringLiteral("emp_fn"));
    QVERIFY(fn >= 0);
    QCOMPARE(list.ImageIndex(fn), 52);
    QCOMPARE(list.SubItem(fn, 8), fnOid);
    QCOMPARE(list.SubItem(fn, 12), dropArgs({"int4", "text"}));
    // The visible argument list does move: sub-item 4 in the detailed layout and 3 in the short
    // one.
    QCOMPARE(list.SubItem(fn, treeData ? 4 : 3), QStringLiteral("int4,text")); // the out argument is a result
    const int ty = rowOf(list, QStringLiteral("emp_ty"));
    QCOMPARE(list.SubItem(ty, 8), tyOid);
    QCOMPARE(list.SubItem(ty, 13), QStringLiteral("e"));
    // The primary key's index has the constraint's name: rows are told apart by image.
    for (const auto &[bound, code] : {std::pair{"emp_tr", 57}, std::pair{"emp_ru", 127}, std::pair{"emp_pk", 66}})
        QCOMPARE(list.SubItem(rowOf(list, QString::fromLatin1(bound), code), 11), QStringLiteral("emp"));
    // Sorted by name once filled.
    QVERIFY(kxtest::sortedAsShown(list));
}

// With automatic wildcards "mP" is found inside emp but not in dept. "d%" already has a wildcard
// and matches dept from its start. "EMP" without added wildcards must equal the whole name, still
// ignoring case. Expected names are in sorted order.
void tst_objectview::nameFilterAndHistory_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("find");
    QTest::addColumn<bool>("findAuto");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("automatic wildcards, any case") << "mP" << true << true << QStringList{"emp"};
    QTest::newRow("typed pattern used as typed") << "d%" << true << true << QStringList{"dept"};
    QTest::newRow("without automatic wildcards") << "EMP" << true << false << QStringList{"emp"};
    QTest::newRow("no match") << "zz" << true << true << QStringList{};
    QTest::newRow("filter bar off ignores the text") << "zz" << false << true << QStringList{"dept", "emp"};
}

void tst_objectview::nameFilterAndHistory()
{
    QFETCH(QString, text);
    QFETCH(bool, find);
    QFETCH(bool, findAuto);
    QFETCH(QStringList, names);
    AppOption.Find = find;
    AppOption.FindAuto = findAuto;
    TObjectTreeView tree;
    TObjectTreeContext tc = treeContext();
    tree.ShowTree(tc, schemas());
    tree.setSelected(kxtest::childNamed(kxtest::childNamed(tree.TopItem(0), kSchema), QStringLiteral("TABLE")));
    TObjectListView list;
    // The used text starts below "older", so finding it at index 0 later proves that it was moved
    // and not merely left in place.
    m_find.addItems({QStringLiteral("older"), text});
    m_find.setEditText(text);
    QVERIFY(show(list, context(tree, tc), false));
    QStringList shown;
    for (int r = 0; r < list.ItemCount(); ++r)
        shown << list.Caption(r);
    QCOMPARE(shown, names);

    QStringList stored;
    // Read after the first refresh and before the second, so this shows that a single use is
    // enough to store the history.
    LoadWhereHistory(QStringLiteral("%"), QStringLiteral("%"), stored);
    if (find) {
        // Used twice: one entry, moved to the top, and stored.
        QVERIFY(show(list, context(tree, tc), false));
        QCOMPARE(m_find.count(), 2);
        QCOMPARE(m_find.itemText(0), text);
        QCOMPARE(stored, (QStringList{text, QStringLiteral("older")}));
    } else {
        QVERIFY(stored.isEmpty());
    }
    // The full-text search lists without the filter and leaves the history.
    QVERIFY(show(list, context(tree, tc), true));
    // Both tables are listed whatever the row's text is, even for "zz", which matches nothing as a
    // filter.
    QCOMPARE(list.ItemCount(), 2);
}

// Level 0 is the database node. With its list switched off, the refresh ends at once as not
// completed and without an error, empties the control and leaves the view type as it was. The
// column and row added beforehand prove that old content is really cleared.
void tst_objectview::levelSwitchedOffShowsNoList()
{
    AppOption.ShowLevel0 = false;
    TObjectTreeView tree;
    TObjectTreeContext tc = treeContext();
    tc.SchemaFirst = false; // the database node ends selected
    tree.ShowTree(tc, schemas());
    TObjectListView list;
    m_viewType = QStringLiteral("TABLE");
    list.AddColumn(QStringLiteral("x"), 10);
    list.AddItem(QStringLiteral("old"));
    QVERIFY(!show(list, context(tree, tc), false));
    QCOMPARE(list.ColumnCount(), 0);
    QCOMPARE(list.ItemCount(), 0);
    QCOMPARE(m_viewType, QStringLiteral("TABLE"));
}

void tst_objectview::escapeStopsFillKeepingRowsSorted()
{
    TObjectTreeView tree;
    TObjectTreeContext tc = treeContext();
    tree.ShowTree(tc, schemas());
    TObjectListView list;
    list.setBatchMilliseconds(0); // a turn of the event loop at every row
    AppOption.TreeData = false;
    // Stays at -1 if Escape is never sent, which the later check for at least 3 rows turns into a
    // failure.
    int rowsAtEscape = -1;
    int polls = 0;
    // Escape pressed once a few rows are in (the type catalogue comes first).
    std::function<void()> press = [&] {
        // Queues itself again until three turns have passed and three rows are in, so the key
        // arrives in the middle of the fill and not before the first row.
        if (++polls < 3 || list.ItemCount() < 3) {
            QTimer::singleShot(0, &list, press);
            return;
        }
        rowsAtEscape = list.ItemCount();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers the key directly and at once, so the test does not depend on the list
        // having keyboard focus.
        QCoreApplication::sendEvent(&list, &key);
    };
    QTimer::singleShot(0, &list, press);
    QVERIFY(!show(list, context(tree, tc), false));
    QVERIFY(rowsAtEscape >= 3);
    // One row may still be added after the key, if it was already being made when the fill noticed
    // the request to stop.
    QVERIFY(list.ItemCount() <= rowsAtEscape + 1);
    // The fixture has 14 differently named objects, so a shorter list shows that the fill was
    // really cut off. The model's row count must agree with the list's after the stop.
    QVERIFY(list.ItemCount() < 14);
    QCOMPARE(list.model()->rowCount(), list.ItemCount());
    QVERIFY(kxtest::sortedAsShown(list));
    // The session is free again, and Escape outside a fill is the list's own.
    QCOMPARE(m_conn->ExecSQLScalar(QStringLiteral("SELECT 1")).toInt(), 1);
    QVERIFY(show(list, context(tree, tc), false));
}

void tst_objectview::refreshAskedWhileFillingRunsAfterIt()
{
    // A refresh asked for while the rows are being made (the all-objects
    // search waits for its list so) runs once that one has ended, and its
    // caller learns that its own list was read to the end.
    TObjectTreeView tree;
    TObjectTreeContext tc = treeContext();
    tree.ShowTree(tc, schemas());
    TObjectListView list;
    list.setBatchMilliseconds(0);
    // Empty until the nested refresh ends, which keeps "not ended yet" apart from "ended without
    // completing".
    std::optional<bool> nestedResult;
    QTimer::singleShot(0, &list, [&] {
        TObjectListContext nested = context(tree, tc);
        nested.Ended = [&](bool completed, std::exception_ptr error) { nestedResult = completed && !error; };
        list.ShowObject(nested, true);
    });
    // The outer refresh gives way and ends as not completed; the nested one starts only then, so
    // its result has to be waited for separately.
    QVERIFY(!show(list, context(tree, tc), false));
    QTRY_VERIFY_WITH_TIMEOUT(nestedResult.has_value(), 30000);
    QVERIFY(*nestedResult);
    QVERIFY(!list.Filling());
    // The nested refresh uses the same selection, the login schema node, and so must bring the
    // full list of all kinds.
    QVERIFY(list.ItemCount() >= 14);
}

void tst_objectview::closeDuringFillWaitsForIt()
{
    TObjectTreeView tree;
    TObjectTreeContext tc = treeContext();
    tree.ShowTree(tc, schemas());
    QWidget window;
    auto *list = new TObjectListView(&window);
    list->setBatchMilliseconds(0);
    window.show();
    // Starts as true so that the test fails if the timer never gets to try the close.
    bool closedInside = true;
    QTimer::singleShot(0, &window, [&] { closedInside = window.close(); });
    // The close request makes the fill stop early. The window refuses that first close, is still
    // visible when the refresh has ended, and then closes without being asked again.
    QVERIFY(!show(*list, context(tree, tc), false));
    QVERIFY(!closedInside);
    QVERIFY(window.isVisible());
    QTRY_VERIFY(!window.isVisible());
}

// After an error inside a transaction PostgreSQL rejects every further statement until a rollback,
// so the list's own query is certain to fail. The tree must be filled before that, because
// schemas() uses the same connection.
void tst_objectview::listErrorKeepsColumns()
{
    TObjectTreeView tree;
    TObjectTreeContext tc = treeContext();
    tree.ShowTree(tc, schemas());
    tree.setSelected(kxtest::childNamed(kxtest::childNamed(tree.TopItem(0), kSchema), QStringLiteral("TABLE")));
    m_conn->ExecSQL(QStringLiteral("BEGIN"));
    try {
        m_conn->ExecSQL(QStringLiteral("SELECT 1/0")); // leaves the transaction failed
    } catch (const std::exception &) {
    }
    TObjectListView list;
    QVERIFY_THROWS_EXCEPTION(std::exception, show(list, context(tree, tc), false));
    // Twelve is the column count of a table list: the columns are set up before the query runs and
    // stay when it fails.
    QCOMPARE(list.ColumnCount(), 12);
    QVERIFY(!list.Filling());
}

void tst_objectview::refreshWaitsBehindAnotherWindow()
{
    // A refresh while another window's statement holds the session: it
    // returns at once with its columns and busy cursor, other windows take
    // typing, Escape ends only its own statements, and once the session is
    // free the list shows the kind's objects.
    TObjectTreeView tree;
    const TObjectTreeContext tc = treeContext();
    selectKind(tree, tc, QStringLiteral("TABLE"));
    TObjectListView list;
    QLineEdit other;
    other.show();
    bool ended = false;
    bool completed = false;
    QString said; // the status line's text at the end
    kxtest::CheckLoadBehindHeldSession(
        *m_conn,
        [&] {
            // Cleared at every start, so that each run is judged by its own ending and message.
            ended = false;
            said.clear();
            TObjectListContext c = context(tree, tc);
            c.Ended = [&](bool done, std::exception_ptr error) {
                ended = true;
                completed = done && !error;
            };
            c.DefMessage = [&] { said = QStringLiteral("count"); };
            c.InterruptedMessage = [&] { said = QStringLiteral("interrupted"); };
            list.ShowObject(c, false);
            // No rows can have arrived while the session is held, so columns and cursor must
            // already be set when ShowObject returns.
            QCOMPARE(list.ColumnCount(), 12);
            QCOMPARE(list.cursor().shape(), Qt::BusyCursor);
        },
        [&] { return list.Filling(); }, &list, {&other},
        [&] {
            QVERIFY(ended && !completed);
            QCOMPARE(list.ItemCount(), 0);
            QCOMPARE(said, QStringLiteral("interrupted")); // not a count of no objects
            QCOMPARE(list.cursor().shape(), Qt::ArrowCursor);
        },
        [&] {
            QVERIFY(ended && completed);
            QCOMPARE(said, QStringLiteral("count"));
            QCOMPARE(captions(list), (QStringList{QStringLiteral("dept"), QStringLiteral("emp")}));
        });
}

void tst_objectview::laterRefreshSupersedesOneWaiting()
{
    TObjectTreeView tree;
    const TObjectTreeContext tc = treeContext();
    tree.ShowTree(tc, schemas());
    TObjectListView list;
    // Keeps the session busy from here until the gate opens, so both refreshes below have to wait.
    kxtest::HeldSession held(*m_conn);
    QList<bool> ended; // completed, in the order the refreshes ended
    // Calls ShowObject directly and not show(), which would wait for an end that cannot come while
    // the session is held.
    const auto start = [&](const QString &kind) {
        tree.setSelected(kxtest::childNamed(kxtest::childNamed(tree.TopItem(0), kSchema), kind));
        TObjectListContext c = context(tree, tc);
        c.Ended = [&](bool done, std::exception_ptr error) { ended << (done && !error); };
        list.ShowObject(c, false);
    };
    start(QStringLiteral("TABLE"));
    start(QStringLiteral("VIEW"));
    // The first refresh ends as not completed as soon as the second is asked for. The gate is
    // still closed at this point, so neither call waited for the session.
    QCOMPARE(ended, QList<bool>{false});
    QVERIFY(held.gate.closed());
    held.gate.open();
    QVERIFY(kxtest::WaitWhile([&] { return list.Filling(); }));
    // Exactly one ending for each refresh, in the order they were started; the rows and the view
    // type belong to the second.
    QCOMPARE(ended, (QList<bool>{false, true}));
    QCOMPARE(captions(list), QStringList{QStringLiteral("emp_v")});
    QCOMPARE(m_viewType, QStringLiteral("VIEW"));
    // The other window's statement was left alone.
    QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
}

// QTEST_MAIN creates the application object before the test object, which matters because the test
// object has a QComboBox member and no widget may exist earlier. The moc output is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_objectview)
#include "tst_objectview.moc"
