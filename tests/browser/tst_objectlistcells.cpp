/*
 * Checks the object list's cells by their position, first with rows written by hand and then with
 * rows read from a PostgreSQL server. The server tests share one path: list() builds the statement
 * for a kind and layout, runs it in the fixture schema and turns each row into an item, find()
 * picks an item by caption, and the test compares its sub-items by number. They depend on
 * initTestCase() having created the schemas and then loaded the type names into m_types. The
 * hand-written tests need neither, as they bring their own rows and, where types matter, their own
 * type catalog.
 */
#include "../core/catalogtestdb.h"
#include "browser/objectlistcells.h"
#include "browser/objectlistlayout.h"
#include "browser/objectlistquery.h"
#include "core/quoting.h"

#include <QtTest>

// Which statement field lands in which sub-item of the object list, and the
// cells computed on the client, for every layout; the newest branch runs on
// the test cluster.
class tst_objectlistcells : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase() runs before all tests, cleanupTestCase()
    // after them, and a slot ending in _data fills the table for the test of the same name.
    // Renaming one of a pair breaks the link.
    void initTestCase();
    void cleanupTestCase();

    void sizeText_data();
    void sizeText();
    void triggerTimingAndEvents_data();
    void triggerTimingAndEvents();
    void sequenceCellsKeepTheirColumns();
    void hiddenPositionsOfTheShortUnion();

    // From here on the tests read the fixture, so each starts with KX_REQUIRE_DB.
    void tableDetailOnServer();
    void routineCellsOnServer_data();
    void routineCellsOnServer();
    void sequenceDetailOnServer();
    void triggerAndRuleDetailOnServer();
    void placementOnServer_data();
    void placementOnServer();
    void unionHiddenPositionsOnServer_data();
    void unionHiddenPositionsOnServer();

private:
    // treeData chooses between the detail layout (true) and the short one (false). Only the
    // sequence detail test passes a reader.
    QList<TObjectListItem> list(const QString &kind, bool treeData,
                                TObjectListCells::SequenceReader reader = {});
    // With the default image of -1 any row of that caption matches. A value of 0 or more must
    // equal ImageIndex, which tells apart rows of different kinds that share a name.
    TObjectListItem find(const QList<TObjectListItem> &items, const QString &caption, int image = -1);
    // Maps a type's OID to its name and schema. It is filled once in initTestCase() and handed to
    // the cells by pointer, so it has to outlive each of them; as a member it does.
    TObjectListTypeCatalog m_types;
};

// The SQL of the fixture and of the cleanup spells this name out, as do some expected cells with
// the _x suffix, so a change here has to be made there too.
static const QString kSchema = QStringLiteral("tst_objectlistcells");

void tst_objectlistcells::initTestCase()
{
    // Without a database the fixture is left out and m_types stays empty, while the hand-written
    // tests still run.
    if (!kxtest::haveDatabase())
        return;
    // The leading drops clear what an aborted run left behind, since CREATE SCHEMA would fail on
    // it. Order matters: a type comes before the functions that use it, and f_trg before its
    // trigger. Some objects are there for what the server adds by itself: emp brings emp_pkey and
    // emp_name_check, the foreign key of emp_ref brings internal triggers, and emp_v brings a
    // _RETURN rule. The type written with three quotes on each side is really named "q", quotes
    // included.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_objectlistcells CASCADE;"
        "DROP SCHEMA IF EXISTS tst_objectlistcells_x CASCADE;"
        "CREATE SCHEMA tst_objectlistcells;"
        "CREATE SCHEMA tst_objectlistcells_x;"
        "CREATE TYPE tst_objectlistcells_x.\"My Type\" AS ENUM ('a');"
        "SET search_path = tst_objectlistcells;"
        "CREATE TABLE emp (id int PRIMARY KEY, name text CHECK (name <> ''));"
        "CREATE TABLE emp_child () INHERITS (emp);"
        "CREATE TABLE plain (x int);"
        "COMMENT ON TABLE emp IS 'employees';"
        "CREATE VIEW emp_v AS SELECT * FROM emp;"
        "CREATE MATERIALIZED VIEW emp_m AS SELECT 1 AS one;"
        "CREATE SEQUENCE emp_seq INCREMENT 5 MINVALUE 10 MAXVALUE 1000 CACHE 3 CYCLE;"
        "CREATE TYPE mood AS ENUM ('a', 'b');"
        "CREATE FUNCTION f_args(a integer, b text, OUT c integer) AS 'SELECT 1' LANGUAGE sql;"
        "CREATE FUNCTION f_none() RETURNS int AS 'SELECT 1' LANGUAGE sql;"
        "CREATE FUNCTION f_in(integer, text) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
        "CREATE FUNCTION f_tab(a int) RETURNS TABLE (x int, y text) AS 'SELECT 1, ''a''' LANGUAGE sql;"
        "CREATE FUNCTION f_other(v tst_objectlistcells_x.\"My Type\", w mood) RETURNS SETOF int "
        "  AS 'SELECT 1' LANGUAGE sql;"
        "CREATE TYPE tst_objectlistcells_x.\"\"\"q\"\"\" AS ENUM ('a');"
        "CREATE FUNCTION f_quoted(v tst_objectlistcells_x.\"\"\"q\"\"\") RETURNS int AS 'SELECT 1' LANGUAGE sql;"
        "CREATE TABLE emp_ref (emp_id int REFERENCES emp);"
        "CREATE FUNCTION f_trg() RETURNS trigger AS 'BEGIN RETURN NEW; END' LANGUAGE plpgsql;"
        "CREATE PROCEDURE p_one(x int) AS 'SELECT 1' LANGUAGE sql;"
        "CREATE AGGREGATE agg_sum(int) (sfunc = int4pl, stype = int);"
        "CREATE TRIGGER before_ins_upd BEFORE INSERT OR UPDATE ON emp FOR EACH ROW EXECUTE FUNCTION f_trg();"
        "CREATE RULE emp_r AS ON INSERT TO emp_child DO ALSO NOTIFY emp;"
        "RESET search_path;"));
    // The types are read only after the fixture exists; read earlier, the catalog would lack mood,
    // My Type and "q", and the argument cells of f_other and f_quoted could not be named from it.
    const catalogtest::Db &db = catalogtest::Db::shared();
    for (const auto &row : db.query(ObjectListTypeCatalogSQL()))
        m_types.Add(row[0], row[1], row[2]);
}

void tst_objectlistcells::cleanupTestCase()
{
    // CASCADE takes the contents along, including functions in one schema that depend on types in
    // the other.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_objectlistcells CASCADE;"
                                           "DROP SCHEMA IF EXISTS tst_objectlistcells_x CASCADE;"));
}

// Runs the real statement for one kind and returns an item per row, in the order the server sends
// them. No order is promised, so callers look items up with find() and not by index.
QList<TObjectListItem> tst_objectlistcells::list(const QString &kind, bool treeData,
                                                  TObjectListCells::SequenceReader reader)
{
    TObjectListRequest r;
    r.Kind = kind;
    r.TreeData = treeData;
    r.Schema = kSchema;
    // Fixed and not asked of the server: it selects the statement text for PostgreSQL 15, whatever
    // version the test cluster has.
    r.ServerVersion = 150000;
    const TObjectListStatement st = BuildObjectListStatement(r);
    const TObjectListCells cells(kind, treeData, kSchema, &m_types, std::move(reader));
    QList<TObjectListItem> items;
    for (const auto &row : catalogtest::Db::shared().query(st.SQL, st.Params))
        items << cells.Item(row);
    return items;
}

// Returns the first match. On a miss the result is a default item with an empty caption, so a test
// that expects a row should check the caption before it reads cells with at(). The image is needed
// in the "%" list, where for example emp_pkey can be an index or a constraint.
TObjectListItem tst_objectlistcells::find(const QList<TObjectListItem> &items, const QString &caption, int image)
{
    for (const auto &i : items)
        if (i.Caption == caption && (image < 0 || i.ImageIndex == image))
            return i;
    return {};
}

// Bytes become kilobytes with thousands separators, right-aligned to 12 characters. For 1536000
// that is 1536000 / 1024 = 1500, shown as "1,500" behind 7 spaces.
void tst_objectlistcells::sizeText_data()
{
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << "0" << "           0";
    QTest::newRow("three pages") << "24576" << "          24";
    QTest::newRow("thousands") << "1536000" << "       1,500";
    // 8589934592 is 2 to the power of 33, so this row fails if the bytes are held in 32 bits.
    QTest::newRow("millions") << "8589934592" << "   8,388,608";
    // Text that is no number, like the empty field below, counts as zero and keeps the full width,
    // so the column stays aligned.
    QTest::newRow("not a number") << "abc" << "           0";
    QTest::newRow("null") << "" << "           0";
}

void tst_objectlistcells::sizeText()
{
    QFETCH(QString, bytes);
    QFETCH(QString, text);
    QCOMPARE(ObjectListSizeText(bytes), text);
}

// Each row gives a trigger definition and the timing and events that must be read from it. Many of
// them place a keyword where it is not one, which a plain search for words would get wrong.
void tst_objectlistcells::triggerTimingAndEvents_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("timing");
    QTest::addColumn<QString>("events");
    QTest::newRow("before insert or update")
        << "CREATE TRIGGER t BEFORE INSERT OR UPDATE ON s.t FOR EACH ROW EXECUTE FUNCTION f()"
        << "BEFORE" << "INSERT, UPDATE";
    // The timing is the single word INSTEAD; the OF behind it is dropped.
    QTest::newRow("instead of on a view")
        << "CREATE TRIGGER t INSTEAD OF DELETE ON v FOR EACH ROW EXECUTE FUNCTION f()" << "INSTEAD" << "DELETE";
    QTest::newRow("truncate") << "CREATE TRIGGER t AFTER TRUNCATE ON t FOR EACH STATEMENT EXECUTE FUNCTION f()"
                              << "AFTER" << "TRUNCATE";
    // A word search would find UPDATE in the name before_update. The name has to be skipped before
    // timing and events are read.
    QTest::newRow("name says before") << "CREATE TRIGGER before_update AFTER DELETE ON t FOR EACH ROW "
                                         "EXECUTE FUNCTION f()"
                                      << "AFTER" << "DELETE";
    // The quoted name contains a timing, an event and even ON, so it must be skipped as one token
    // up to its closing quote.
    QTest::newRow("quoted name with keywords")
        << "CREATE TRIGGER \"BEFORE INSERT ON\" AFTER UPDATE ON t FOR EACH ROW EXECUTE FUNCTION f()" << "AFTER"
        << "UPDATE";
    // Reading events has to stop at ON: insert_log and delete_old() come after it and must not add
    // INSERT or DELETE.
    QTest::newRow("table and function named like events")
        << "CREATE TRIGGER t AFTER UPDATE ON insert_log FOR EACH ROW EXECUTE FUNCTION delete_old()" << "AFTER"
        << "UPDATE";
    // The column list after UPDATE OF belongs to UPDATE, so delete and "insert" are not events.
    // The OR ends that list, and TRUNCATE after it counts again.
    QTest::newRow("update of columns named like events")
        << "CREATE TRIGGER t BEFORE UPDATE OF delete, \"insert\" OR TRUNCATE ON t FOR EACH ROW EXECUTE FUNCTION f()"
        << "BEFORE" << "UPDATE, TRUNCATE";
    // Here CONSTRAINT stands between CREATE and TRIGGER, and DEFERRABLE follows the table; neither
    // may disturb the result.
    QTest::newRow("constraint trigger") << "CREATE CONSTRAINT TRIGGER c AFTER INSERT ON t DEFERRABLE FOR EACH ROW "
                                           "EXECUTE FUNCTION f()"
                                        << "AFTER" << "INSERT";
    // With no CREATE TRIGGER to start from, the words are searched without regard to case and
    // returned in capitals.
    QTest::newRow("unexpected text falls back to words") << "before insert" << "BEFORE" << "INSERT";
    QTest::newRow("empty") << "" << "" << "";
}

void tst_objectlistcells::triggerTimingAndEvents()
{
    QFETCH(QString, definition);
    QFETCH(QString, timing);
    QFETCH(QString, events);
    // The two functions read the same definition independently, so a row can fail for the events
    // although its timing is right.
    QCOMPARE(ObjectListTriggerTiming(definition), timing);
    QCOMPARE(ObjectListTriggerEvents(definition), events);
}

// The values of a sequence come from a reader and not from the list row, whose six placeholders
// only hold their places. In this layout sub-item n is field n + 2, because kind and name come
// first and the name is the caption: the placeholders, fields 5 to 10, become sub-items 3 to 8,
// and the owner, field 11, becomes sub-item 9.
void tst_objectlistcells::sequenceCellsKeepTheirColumns()
{
    // SEQUENCE detail fields: kind, name, schema, kind, oid, six placeholders, owner, comment
    const QStringList row{"SEQUENCE", "s", "sch", "SEQUENCE", "77", "", "", "", "", "", "", "own", "note"};
    const QList<QPair<const char *, QStringList>> answers{
        {"values", {"1", "10", "1000", "5", "YES", "3"}},
        {"error or no row", {}},
    };
    for (const auto &a : answers) {
        QString askedSchema, askedName;
        // No type catalog is passed, as sequence cells name no types. The reader records its
        // arguments, which proves that it is asked with the schema and name of the row.
        const TObjectListCells cells(QStringLiteral("SEQUENCE"), true, QStringLiteral("sch"), nullptr,
                                     [&](const QString &s, const QString &n) {
                                         askedSchema = s;
                                         askedName = n;
                                         return a.second;
                                     });
        const TObjectListItem item = cells.Item(row);
        QCOMPARE(askedSchema, QStringLiteral("sch"));
        QCOMPARE(askedName, QStringLiteral("s"));
        QCOMPARE(item.SubItems.size(), 11);
        // An empty answer must leave six empty cells. Dropping them would move the owner and
        // comment into the value columns.
        QCOMPARE(item.SubItems.mid(3, 6), a.second.isEmpty() ? QStringList(6, QString()) : a.second);
        QCOMPARE(item.SubItems.at(9), QStringLiteral("own"));
        QCOMPARE(item.SubItems.at(10), QStringLiteral("note"));
        // The layout counts one column more than there are sub-items because its first column is
        // the caption.
        QCOMPARE(ObjectListLayout(QStringLiteral("SEQUENCE"), true).Columns.size(), item.SubItems.size() + 1);
    }
    // The short layout reads no values.
    bool asked = false;
    const TObjectListCells shortCells(QStringLiteral("SEQUENCE"), false, QString(), nullptr,
                                      [&](const QString &, const QString &) {
                                          asked = true;
                                          return QStringList();
                                      });
    // The item is thrown away; the call matters only for whether it reaches the reader.
    shortCells.Item({"SEQUENCE", "s", "sch", "SEQUENCE", "own", "note"});
    QVERIFY(!asked);
}

// In the short union the OID, field 4, is not shown, so the visible fields after it move up:
// table, field 5, is sub-item 2, and arguments, field 6, sub-item 3. The hidden fields from number
// 10 on stay at field number minus 2 instead: OID at 8, table at 11, drop arguments at 12, type
// kind at 13. The server tests read these four at the same positions in both layouts.
void tst_objectlistcells::hiddenPositionsOfTheShortUnion()
{
    // The three types cover the naming cases: one in pg_catalog and one in the listed schema app,
    // both shown bare, and one in another schema, shown with that schema in front.
    TObjectListTypeCatalog types;
    types.Add(QStringLiteral("23"), QStringLiteral("int4"), QStringLiteral("pg_catalog"));
    types.Add(QStringLiteral("900"), QStringLiteral("My Type"), QStringLiteral("other"));
    types.Add(QStringLiteral("901"), QStringLiteral("mine"), QStringLiteral("app"));
    const TObjectListCells cells(QStringLiteral("%"), false, QStringLiteral("app"), &types);

    // fields: kind name schema kind oid table arg ret owner comment oid type_kind dummy arg_tbl del_arg type_kind
    const TObjectListItem fn = cells.Item({"FUNCTION", "f", "app", "FUNCTION", "500", "", "23\r\n900\r\n901\r\n23",
                                           "int4", "me", "c", "500", "", "", "", "i\r\ni\r\nb\r\no", ""});
    // The OIDs 23, 900, 901, 23 pair up with the modes i, i, b, o. The last one is an output and
    // falls away, while b is an input as well and stays, which leaves int4, other.My Type and
    // mine.
    QCOMPARE(fn.ImageIndex, 52);
    QCOMPARE(fn.SubItems.at(3), QStringLiteral("int4,other.My Type,mine")); // the out argument is a result
    QCOMPARE(fn.SubItems.at(8), QStringLiteral("500"));
    // The same arguments again with every part quoted on its own. The schema and the type are
    // quoted separately, so the dot between them stays outside the quotes.
    QCOMPARE(fn.SubItems.at(12), QuoteIdentifier(QStringLiteral("int4")) + QLatin1Char(',')
                                     + QuoteIdentifier(QStringLiteral("other")) + QLatin1Char('.')
                                     + QuoteIdentifier(QStringLiteral("My Type")) + QLatin1Char(',')
                                     + QuoteIdentifier(QStringLiteral("mine")));

    const TObjectListItem trg = cells.Item({"TRIGGER", "t", "app", "TRIGGER", "501", "emp", "", "", "me", "c", "0",
                                            "", "", "emp", "", ""});
    // The table of a trigger has to arrive twice, in the visible column and in the hidden
    // position, since the two come from different fields.
    QCOMPARE(trg.ImageIndex, 57);
    QCOMPARE(trg.SubItems.at(2), QStringLiteral("emp"));
    QCOMPARE(trg.SubItems.at(11), QStringLiteral("emp"));

    const TObjectListItem typ = cells.Item({"TYPE", "mood", "app", "TYPE", "502", "", "", "", "me", "c", "502", "e",
                                            "", "", "", "e"});
    // Sub-item 8 has to be filled from field 10, the second OID, because the short layout leaves
    // out the first one.
    QCOMPARE(typ.SubItems.at(8), QStringLiteral("502"));
    QCOMPARE(typ.SubItems.at(13), QStringLiteral("e"));
    QCOMPARE(typ.SubItems.at(5), QStringLiteral("me"));
}

void tst_objectlistcells::tableDetailOnServer()
{
    KX_REQUIRE_DB();
    const auto items = list(QStringLiteral("TABLE"), true);
    const TObjectListItem emp = find(items, QStringLiteral("emp"));
    QCOMPARE(emp.ImageIndex, 45);
    QCOMPARE(emp.SubItems.at(0), kSchema);
    QCOMPARE(emp.SubItems.at(1), QStringLiteral("TABLE"));
    QCOMPARE(emp.SubItems.at(3), QStringLiteral("pg_default")); // the database's default tablespace
    // Only the width of the size text is compared, as the number of bytes is up to the server.
    QCOMPARE(emp.SubItems.at(4).size(), 12);
    // Four yes/no marks. Those of emp_child below are the exact opposite, so the third cell cannot
    // trade places with one of the others unnoticed.
    QCOMPARE(emp.SubItems.mid(5, 4), (QStringList{"○", "○", "－", "○"}));
    QCOMPARE(emp.SubItems.at(10), QStringLiteral("employees"));
    QCOMPARE(emp.SubItems.size() + 1, ObjectListLayout(QStringLiteral("TABLE"), true).Columns.size());
    const TObjectListItem child = find(items, QStringLiteral("emp_child"));
    QCOMPARE(child.SubItems.mid(5, 4), (QStringList{"－", "－", "○", "－"}));
    // plain has one int column, no index and no rows, so it takes up no pages and shows zero once
    // the padding is trimmed.
    QCOMPARE(find(items, QStringLiteral("plain")).SubItems.at(4).trimmed(), QStringLiteral("0"));
}

// The argument column moves with the layout. Schema and kind are sub-items 0 and 1 in each; the
// detail layout then adds the OID, and the "%" list adds the table. That gives 2 with neither, 3
// with one of them and 4 with both.
void tst_objectlistcells::routineCellsOnServer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("treeData");
    QTest::addColumn<int>("argCell");
    QTest::newRow("function detail") << "FUNCTION" << true << 3;
    QTest::newRow("function short") << "FUNCTION" << false << 2;
    QTest::newRow("all kinds detail") << "%" << true << 4;
    QTest::newRow("all kinds short") << "%" << false << 3;
}

void tst_objectlistcells::routineCellsOnServer()
{
    KX_REQUIRE_DB();
    QFETCH(QString, kind);
    QFETCH(bool, treeData);
    QFETCH(int, argCell);
    const auto items = list(kind, treeData);
    const auto q = [](const char *n) { return QuoteIdentifier(QString::fromUtf8(n)); };
    struct Expect
    {
        const char *name;
        QString args;
        QString dropArgs;
    };
    // Each routine is a case of its own: an OUT argument that must vanish (f_args), unnamed
    // arguments (f_in), no arguments (f_none), result columns of RETURNS TABLE that are not
    // arguments (f_tab), a type name that contains quotes (f_quoted) and a type from another
    // schema beside one from the listed schema (f_other). For the quoted name the drop text is
    // written out: each inner quote is doubled and one more pair goes around it.
    const QList<Expect> expected{
        {"f_args", QStringLiteral("int4,text"), q("int4") + QLatin1Char(',') + q("text")},
        {"f_in", QStringLiteral("int4,text"), q("int4") + QLatin1Char(',') + q("text")},
        {"f_none", QString(), QString()},
        {"f_tab", QStringLiteral("int4"), q("int4")},
        {"f_quoted", QStringLiteral("tst_objectlistcells_x.\"q\""),
         QuoteRawName(QStringLiteral("tst_objectlistcells_x")) + QStringLiteral(".\"\"\"q\"\"\"")},
        {"f_other", QStringLiteral("tst_objectlistcells_x.My Type,mood"),
         q("tst_objectlistcells_x") + QLatin1Char('.') + q("My Type") + QLatin1Char(',') + q("mood")},
    };
    const catalogtest::Db &db = catalogtest::Db::shared();
    for (const Expect &e : expected) {
        const TObjectListItem item = find(items, QString::fromUtf8(e.name), 52);
        // Ends the test with the routine's name if it is not listed, before at() would reach into
        // an empty item.
        QVERIFY2(!item.Caption.isEmpty(), e.name);
        QCOMPARE(item.SubItems.at(argCell), e.args);
        QCOMPARE(item.SubItems.at(12), e.dropArgs);
        // Qualified by schema: tests running at the same time make routines of the same names.
        const QString oid = db.query(QStringLiteral("SELECT oid FROM pg_proc WHERE proname = :N AND "
                                                    "pronamespace = (SELECT oid FROM pg_namespace WHERE nspname = :S)"),
                                     {{QStringLiteral("N"), QString::fromUtf8(e.name)}, {QStringLiteral("S"), kSchema}})[0][0];
        // Position 8 holds the OID in all four layouts. Taking the first cell of the query relies
        // on the fixture giving each of these names to one routine only.
        QCOMPARE(item.SubItems.at(8), oid);
    }
    // A set-returning function returns its element type.
    if (treeData && kind != QLatin1String("%"))
        QCOMPARE(find(items, QStringLiteral("f_other")).SubItems.at(4), QStringLiteral("int4"));
    // Functions only: no procedures, no aggregates.
    if (kind != QLatin1String("%")) {
        // An empty caption is how find() reports a miss.
        QVERIFY(find(items, QStringLiteral("p_one")).Caption.isEmpty());
        QVERIFY(find(items, QStringLiteral("agg_sum")).Caption.isEmpty());
    } else {
        QCOMPARE(find(items, QStringLiteral("p_one")).ImageIndex, 51);
        QCOMPARE(find(items, QStringLiteral("agg_sum")).ImageIndex, 128);
    }
}

void tst_objectlistcells::sequenceDetailOnServer()
{
    KX_REQUIRE_DB();
    const catalogtest::Db &db = catalogtest::Db::shared();
    // Runs the real sequence statement and passes on its first row, or an empty list if there is
    // none, which the cells take as "no values".
    const auto reader = [&](const QString &schema, const QString &name) {
        const TObjectListStatement st = ObjectListSequenceStatement(150000, schema, name);
        const auto rows = db.query(st.SQL, st.Params);
        return rows.isEmpty() ? QStringList() : rows.first();
    };
    const TObjectListItem seq = find(list(QStringLiteral("SEQUENCE"), true, reader), QStringLiteral("emp_seq"));
    // Never called: no current value.
    QCOMPARE(seq.SubItems.mid(3, 6), (QStringList{"", "10", "1000", "5", "YES", "3"}));
    QCOMPARE(seq.SubItems.at(9), kxtest::dbParams().superUser);

    // A statement that returns no row (the sequence went away meanwhile).
    const auto gone = [&](const QString &schema, const QString &) { return reader(schema, QStringLiteral("gone")); };
    // The list still contains emp_seq, but the reader asks for a sequence that does not exist, so
    // the real statement runs and finds nothing.
    const TObjectListItem empty = find(list(QStringLiteral("SEQUENCE"), true, gone), QStringLiteral("emp_seq"));
    QCOMPARE(empty.SubItems.mid(3, 6), QStringList(6, QString()));
    // The owner comes from the list row and not from the reader, so it has to survive in its
    // place.
    QCOMPARE(empty.SubItems.at(9), kxtest::dbParams().superUser);
}

void tst_objectlistcells::triggerAndRuleDetailOnServer()
{
    KX_REQUIRE_DB();
    const TObjectListItem trg = find(list(QStringLiteral("TRIGGER"), true), QStringLiteral("before_ins_upd"));
    QCOMPARE(trg.ImageIndex, 57);
    QCOMPARE(trg.SubItems.at(2).isEmpty(), false); // OID
    // In order: the table and its schema, the timing, the events, then the schema and name of the
    // function. The trigger is named before_ins_upd, so the timing has to come from the definition
    // the server returns.
    QCOMPARE(trg.SubItems.mid(3, 6), (QStringList{"emp", kSchema, "BEFORE", "INSERT, UPDATE", kSchema, "f_trg"}));
    QCOMPARE(trg.SubItems.at(11), QStringLiteral("emp"));

    // The triggers of the foreign key and the rules behind views are the
    // server's own: never listed, in any layout.
    for (const QString &kind : {QStringLiteral("TRIGGER"), QStringLiteral("RULE"), QStringLiteral("%")})
        for (const bool treeData : {true, false})
            for (const TObjectListItem &item : list(kind, treeData))
                QVERIFY2(!item.Caption.startsWith(QLatin1String("RI_ConstraintTrigger"))
                             && item.Caption != QLatin1String("_RETURN"),
                         qPrintable(kind + QLatin1Char(' ') + item.Caption));
    const auto rules = list(QStringLiteral("RULE"), true);
    const TObjectListItem also = find(rules, QStringLiteral("emp_r"));
    // The event, ALSO from DO ALSO, and Origin, the state in which PostgreSQL creates a rule
    // unless told otherwise.
    QCOMPARE(also.SubItems.mid(5, 3), (QStringList{"INSERT", "ALSO", "Origin"}));
}

using Cells = QList<QPair<int, QString>>; // sub-item, text ("*": not empty, "$OWNER": the owner)

// Each row lists only the cells worth checking, by sub-item number. Texts that depend on the
// server use the marks: "*" for OIDs, "$OWNER" for the superuser that created the fixture.
void tst_objectlistcells::placementOnServer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("treeData");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<Cells>("cells");
    const QString s = kSchema;
    // The quoted form of int4, expected as the drop arguments at position 12 of the aggregate and
    // the procedure.
    const QString p = QuoteIdentifier(QStringLiteral("int4"));
    QTest::newRow("index detail") << "INDEX" << true << "emp_pkey"
                                  << Cells{{1, "INDEX"}, {2, "*"}, {3, "pg_default"}, {5, "emp"}, {6, s},
                                           {7, "$OWNER"}, {8, ""}};
    QTest::newRow("view detail") << "VIEW" << true << "emp_v" << Cells{{1, "VIEW"}, {2, "*"}, {3, "$OWNER"}, {4, ""}};
    QTest::newRow("materialized view detail")
        << "MATERIALIZED VIEW" << true << "emp_m" << Cells{{1, "MATERIALIZED VIEW"}, {2, "*"}, {3, "$OWNER"}};
    QTest::newRow("constraint detail") << "CONSTRAINT" << true << "emp_pkey"
                                       << Cells{{2, "*"}, {3, "P"}, {4, "emp"}, {5, s}, {6, "$OWNER"}, {11, "emp"}};
    // Without the OID column the type, table and owner each stand one place further left than in
    // the detail row above, while the hidden table name stays at 11.
    QTest::newRow("constraint short") << "CONSTRAINT" << false << "emp_name_check"
                                      << Cells{{2, "C"}, {3, "emp"}, {4, "$OWNER"}, {11, "emp"}};
    QTest::newRow("type detail") << "TYPE" << true << "mood"
                                 << Cells{{2, "*"}, {3, "e"}, {4, "$OWNER"}, {8, "*"}, {13, "e"}};
    // The short layout has no visible column for the type kind, so the "e" is found only at hidden
    // position 13.
    QTest::newRow("type short") << "TYPE" << false << "mood" << Cells{{2, "$OWNER"}, {8, "*"}, {13, "e"}};
    QTest::newRow("trigger short") << "TRIGGER" << false << "before_ins_upd"
                                   << Cells{{2, "emp"}, {3, "$OWNER"}, {11, "emp"}};
    QTest::newRow("rule short") << "RULE" << false << "emp_r" << Cells{{2, "emp_child"}, {11, "emp_child"}};
    QTest::newRow("table short") << "TABLE" << false << "emp" << Cells{{1, "TABLE"}, {2, "$OWNER"}, {3, "employees"}};
    QTest::newRow("sequence short") << "SEQUENCE" << false << "emp_seq" << Cells{{2, "$OWNER"}, {3, ""}};
    QTest::newRow("aggregate detail") << "AGGREGATE" << true << "agg_sum"
                                      << Cells{{1, "AGGREGATE"}, {3, "int4"}, {4, "int4"}, {8, "*"}, {12, p}};
    QTest::newRow("procedure short") << "PROCEDURE" << false << "p_one"
                                     << Cells{{1, "PROCEDURE"}, {2, "int4"}, {8, "*"}, {12, p}};
}

void tst_objectlistcells::placementOnServer()
{
    KX_REQUIRE_DB();
    QFETCH(QString, kind);
    QFETCH(bool, treeData);
    QFETCH(QString, caption);
    QFETCH(Cells, cells);
    const QList<TObjectListItem> items = list(kind, treeData);
    // This first match stands unless the expected cells name a table at position 11.
    TObjectListItem item = find(items, caption);
    // A check constraint is inherited under its name by the child table, and
    // rows of equal names come in no set order: the row of the table that
    // the cells name is the one compared.
    for (const auto &c : cells)
        if (c.first == 11)
            for (const TObjectListItem &i : items)
                if (i.Caption == caption && i.SubItems.value(11) == c.second) {
                    item = i;
                    break;
                }
    // A caption that was not found fails here, and QCOMPARE leaves the function, so at(0) below is
    // not reached with an empty item.
    QCOMPARE(item.Caption, caption);
    QCOMPARE(item.SubItems.at(0), kSchema);
    // Every column of the layout has its cell.
    QVERIFY(item.SubItems.size() + 1 >= ObjectListLayout(kind, treeData).Columns.size());
    for (const auto &c : cells) {
        // value() gives an empty string for a position past the last cell, so a missing "*" cell
        // fails with its number as the message.
        const QString actual = item.SubItems.value(c.first);
        if (c.second == QLatin1String("*"))
            QVERIFY2(!actual.isEmpty(), qPrintable(QString::number(c.first)));
        else if (c.second == QLatin1String("$OWNER"))
            QCOMPARE(actual, kxtest::dbParams().superUser);
        else
            QCOMPARE(actual, c.second);
    }
}

void tst_objectlistcells::unionHiddenPositionsOnServer_data()
{
    QTest::addColumn<bool>("treeData");
    QTest::newRow("short") << false;
    QTest::newRow("detail") << true;
}

// Runs the same checks on both layouts of the "%" list, where rows of all kinds share one set of
// columns. The image passed to find() makes sure that the row is of the intended kind.
void tst_objectlistcells::unionHiddenPositionsOnServer()
{
    KX_REQUIRE_DB();
    QFETCH(bool, treeData);
    const auto items = list(QStringLiteral("%"), treeData);
    const TObjectListItem typ = find(items, QStringLiteral("mood"), 55);
    QCOMPARE(typ.SubItems.at(13), QStringLiteral("e"));
    QVERIFY(!typ.SubItems.at(8).isEmpty());
    const TObjectListItem trg = find(items, QStringLiteral("before_ins_upd"), 57);
    QCOMPARE(trg.SubItems.at(11), QStringLiteral("emp"));
    const TObjectListItem rule = find(items, QStringLiteral("emp_r"), 127);
    QCOMPARE(rule.SubItems.at(11), QStringLiteral("emp_child"));
    // Image 66 selects the constraint; the index of the primary key has the same name.
    const TObjectListItem con = find(items, QStringLiteral("emp_pkey"), 66);
    QCOMPARE(con.SubItems.at(11), QStringLiteral("emp"));
    // The table-name column shows the table of table-bound rows.
    QCOMPARE(trg.SubItems.at(treeData ? 3 : 2), QStringLiteral("emp"));
    // The comment stands one place further right in the detail layout because of the OID column: 7
    // instead of 6.
    QCOMPARE(find(items, QStringLiteral("emp"), 45).SubItems.at(treeData ? 7 : 6), QStringLiteral("employees"));
    // find() already filters by the image, so comparing it again only tests that the row exists: a
    // miss returns a default item.
    QCOMPARE(find(items, QStringLiteral("emp_seq"), 58).ImageIndex, 58);
    QCOMPARE(find(items, QStringLiteral("emp_v"), 47).ImageIndex, 47);
    // Every row needs a positive image, so a kind that the statement returns but the cells do not
    // map to one shows up here.
    for (const auto &i : items)
        QVERIFY(i.ImageIndex > 0);
}

// Runs the tests without a GUI application, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_objectlistcells)
#include "tst_objectlistcells.moc"
