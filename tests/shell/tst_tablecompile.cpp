// Table window Compile against the test cluster, checked as a round trip: a
// fixture table of many type families with defaults, identity, generated and
// serial columns, constraints of each kind, an index, a trigger, a policy,
// privileges, another owner, storage options, comments, a foreign key from
// another schema and rows is edited in the window and compiled; the catalog
// (columns, constraints, dependents, ACL, owner, options, rows) must then
// read as that of a twin built directly with the expected definition. Names
// need quoting throughout. Also: a re-creation a view blocks leaves all as
// it was, BackupData off asks first and No sends nothing, a partition is
// re-created and attached again, a partitioned table is never re-created,
// and an inheriting table keeps its parent.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/objectscript.h"
#include "controls/frmddlexec.h"
#include "controls/frmddlpreview.h"
#include "controls/kxstredit.h"
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "controls/kxstringgrid.h"
#include "frames/framemo.h"
#include "frames/frastorage.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/modaldialog.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "objects/objectswindows.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "relations/frmtable.h"
#include "relations/relationswindows.h"
#include "support/kxtestsupport.h"

#include <libpq-fe.h>

#include <QBuffer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

namespace {

// Blanks, double quotes and a non-ASCII character make these names invalid unless quoted: schemaA
// must be written "tst_tc A ""q""" in SQL. The A pair holds the table edited in the window, the B
// pair the twin built directly. The table name is the same in both, so only the schema names have
// to be masked before comparing.
const QString schemaA = QStringLiteral("tst_tc A \"q\"");
const QString schemaB = QStringLiteral("tst_tc B \"q\"");
const QString otherA = QStringLiteral("tst_tc A other");
const QString otherB = QStringLiteral("tst_tc B other");
const QString tableName = QStringLiteral("Orders \"1\" 表");
// Roles belong to the whole cluster, not to a schema, so dropSchemas does not remove them;
// initTestCase and cleanupTestCase do. The first owns the fixture tables, the second receives the
// grants and the policy.
const QString ownerRole = QStringLiteral("tst_tc owner");
const QString userRole = QStringLiteral("tst_tc u 1");

QString q(const QString &name)
{
    return QuoteName(name);
}

// The columns of the fixture table, in order, as CREATE TABLE lines; a
// variant may move, insert, drop or rename some.
QStringList baseColumns()
{
    // fixtureSQL takes the text before the first blank of a line as the column's name, and
    // variantColumns finds lines by their full text. If one of these lines changes, its copy there
    // must change too: a failed indexOf gives -1, and the + 1 after it would then quietly insert
    // "mid" at the front.
    return {QStringLiteral("id integer NOT NULL"),
            QStringLiteral("code varchar(20) COLLATE \"C\" DEFAULT 'c'"),
            QStringLiteral("\"Label\" text"),
            QStringLiteral("qty smallint DEFAULT 0"),
            QStringLiteral("amount numeric(10,2)"),
            QStringLiteral("price real"),
            QStringLiteral("ratio double precision"),
            QStringLiteral("big bigint"),
            QStringLiteral("flag boolean DEFAULT true"),
            QStringLiteral("d date"),
            QStringLiteral("ts timestamp(3) without time zone"),
            QStringLiteral("tstz timestamp with time zone"),
            QStringLiteral("iv interval"),
            QStringLiteral("raw bytea"),
            QStringLiteral("uid uuid"),
            QStringLiteral("js jsonb"),
            QStringLiteral("tags varchar(10)[]"),
            QStringLiteral("nums integer[]"),
            QStringLiteral("addr inet"),
            QStringLiteral("ch char(3)"),
            QStringLiteral("area box"),
            QStringLiteral("sid serial"),
            QStringLiteral("ident integer GENERATED ALWAYS AS IDENTITY"),
            QStringLiteral("gen integer GENERATED ALWAYS AS (id * 2) STORED"),
            QStringLiteral("note text"),
            QStringLiteral("ref_id integer")};
}

// The fixture in schema s (the referencing table in schema o): the table of
// the given columns with its constraints, dependents, privileges, owner and
// rows. Rows name their columns, so a removed column is left out of them.
QString fixtureSQL(const QString &s, const QString &o, const QStringList &columns)
{
    const QString t = q(s) + QLatin1Char('.') + q(tableName);
    // Parallel to each of the three value lists below: the entry at index c names the value at
    // index c, 22 in all. "Label" is left out and stays null, while sid, ident and gen are left
    // out because the server fills them.
    QStringList rowColumns = {"id", "code", "qty", "amount", "price", "ratio", "big", "flag", "d", "ts", "tstz",
                              "iv", "raw", "uid", "js", "tags", "nums", "addr", "ch", "area", "note", "ref_id"};
    // The values cover what a copy could easily damage: a quote inside text, Japanese text, a
    // bigint beyond 32 bits, an empty bytea and an empty array next to nulls. The boxes must not
    // overlap, or the exclusion constraint would refuse the insert; (0,0),(1,1) and (2,2),(3,3)
    // are apart.
    QStringList rows[3] = {
        {"1", "'a'", "1", "10.50", "1.5", "2.25", "9000000000", "true", "'2026-03-15'", "'2026-03-15 14:25:30.123'",
         "'2026-03-15 14:25:30+09'", "'1 day 02:00'", "'\\x0102'", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'",
         "'{\"k\": [1, 2]}'", "'{x,\"y z\"}'", "'{1,2}'", "'10.0.0.1'", "'ab'", "'((0,0),(1,1))'", "'n1'", "1"},
        {"2", "'b'", "2", "20", "NULL", "NULL", "NULL", "false", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL",
         "NULL", "NULL", "NULL", "NULL", "NULL", "'((2,2),(3,3))'", "'it''s'", "NULL"},
        {"3", "'日本'", "3", "0.01", "-0", "1e300", "-1", "NULL", "NULL", "NULL", "NULL", "NULL", "''", "NULL",
         "'[]'", "'{}'", "NULL", "NULL", "NULL", "NULL", "NULL", "2"}};
    QStringList present;
    for (const QString &line : columns)
        present << line.section(QLatin1Char(' '), 0, 0);
    QStringList insertColumns;
    QStringList values[3];
    for (int c = 0; c < rowColumns.size(); ++c) {
        // The name and its three values are skipped together, which keeps the lists aligned. With
        // variantColumns, price is missing and 21 names remain, each row with 21 values.
        if (!present.contains(rowColumns.at(c)))
            continue;
        insertColumns << rowColumns.at(c);
        for (int r = 0; r < 3; ++r)
            values[r] << rows[r].at(c);
    }
    // The several strings given to arg() are put in with one pass: %1 the schema, %2 the
    // referencing schema, %3 the owner, %4 the grantee, %5 the table and %6 its columns. The order
    // of the statements matters: ref and its rows come before the table that points to them, and
    // the trigger's function before the trigger. The exclusion constraint is on a box because GiST
    // supports && for that type without an extension.
    QString sql = QStringLiteral(
                      "CREATE SCHEMA %1; CREATE SCHEMA %2;"
                      "GRANT USAGE, CREATE ON SCHEMA %1, %2 TO %3, %4;"
                      "CREATE TABLE %1.ref (id integer PRIMARY KEY); INSERT INTO %1.ref VALUES (1), (2);"
                      "CREATE TABLE %5 (%6,"
                      " CONSTRAINT \"PK o\" PRIMARY KEY (id), CONSTRAINT uq_code UNIQUE (code),"
                      " CONSTRAINT \"ck amount\" CHECK (amount > 0),"
                      " CONSTRAINT fk_ref FOREIGN KEY (ref_id) REFERENCES %1.ref (id) ON DELETE SET NULL,"
                      " CONSTRAINT ex_area EXCLUDE USING gist (area WITH &&))"
                      " WITH (autovacuum_enabled = false, fillfactor = 70, toast.vacuum_truncate = false);"
                      "COMMENT ON TABLE %5 IS 'orders ''q''';"
                      "COMMENT ON COLUMN %5.code IS 'コード';"
                      "CREATE INDEX \"Idx lower\" ON %5 (lower(code::text));"
                      "CREATE FUNCTION %1.trg() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
                      "CREATE TRIGGER \"T 1\" BEFORE INSERT ON %5 FOR EACH ROW EXECUTE FUNCTION %1.trg();"
                      "ALTER TABLE %5 ENABLE ROW LEVEL SECURITY;"
                      "CREATE POLICY \"p 1\" ON %5 TO %4 USING (qty > 0);"
                      "GRANT SELECT, UPDATE ON %5 TO %4; GRANT INSERT ON %5 TO %4 WITH GRANT OPTION;"
                      "CREATE TABLE %2.refs (o_id integer CONSTRAINT \"fk other\" REFERENCES %5 (id));")
                      .arg(q(s), q(o), q(ownerRole), q(userRole), t, columns.join(QStringLiteral(", ")));
    for (int r = 0; r < 3; ++r)
        sql += QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
                   .arg(t, insertColumns.join(QStringLiteral(", ")), values[r].join(QStringLiteral(", ")));
    // These rows reference keys 1 and 3, so they can be inserted only after the three rows above.
    // They also make the foreign key from the other schema matter when the table is dropped and
    // rebuilt.
    sql += QStringLiteral("INSERT INTO %1.refs VALUES (1), (3);").arg(q(o));
    // The superuser creates everything, so ownership is handed over at the end. The window's user
    // is a member of the owner role and gets from it the right to alter and drop these tables.
    sql += QStringLiteral("ALTER TABLE %1 OWNER TO %2; ALTER TABLE %3.refs OWNER TO %2; ALTER TABLE %4.ref OWNER TO %2;")
               .arg(t, q(ownerRole), q(o), q(s));
    return sql;
}

// Also called when nothing exists, hence IF EXISTS. CASCADE is needed because the schemas depend
// on each other: refs in the second one has a foreign key to the table in the first.
void dropSchemas()
{
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; DROP SCHEMA IF EXISTS %2 CASCADE;"
                                       "DROP SCHEMA IF EXISTS %3 CASCADE; DROP SCHEMA IF EXISTS %4 CASCADE;")
                            .arg(q(schemaA), q(schemaB), q(otherA), q(otherB)));
}

// The shared run (upper-case names allowed: the name fields keep their case)
// with backups of the data, storage clauses shown and no automatic quoting,
// a main window and a connection window.
struct Workbench : kxtest::DefinitionSession
{
    BrowserTestWindow main;
    // Set at the end of the constructor, after the options, so that the connection window is made
    // with them already in force. A test that wants another value, such as BackupData off, has to
    // set it after building the Workbench.
    TfrmObject *conn = nullptr;

    Workbench()
    {
        AppOption.BackupData = true;
        AppOption.ShowStorageSource = true;
        AppOption.DefaultAutoQuote = false;
        conn = kxtest::logon();
    }

    TfrmTable *open(const QString &schema, const QString &name)
    {
        // The cast gives null when no window opened or when it is of another class, so callers
        // check the result and print the collected messages. An empty name opens the window for a
        // new table.
        return qobject_cast<TfrmTable *>(conn->OpenObject(otTable, schema, name, omDefine));
    }
    // Compile as the action runs it: a silent abort ends it quietly.
    void compile(TfrmTable *w)
    {
        // Marks the window as changed even if the test edited nothing. The mark alone is not taken
        // as a change: otherPages compiles an untouched window this way and gets the message that
        // no change was found.
        w->SetModified(true);
        try {
            w->Compile();
        } catch (const EAbort &) {
        }
    }
};


// The grid row whose name cell reads name.
int rowOf(TfrmTable *w, const QString &name)
{
    // Row 0 is skipped as the heading, and column 1 holds the name. The search reads the cells as
    // they are now, so a renamed column is found only under its new name, and row numbers taken
    // before an insert, delete or move may be out of date. A name that is not there gives -1.
    for (int r = 1; r < w->grdColumn->RowCount(); ++r)
        if (w->grdColumn->Cells(1, r) == name)
            return r;
    return -1;
}

// What the catalog says of schema.table, with the schema names replaced so
// that two schemas compare: columns in order, constraints, the foreign keys
// that reference it, indexes, triggers, policies, the table's kind, options,
// row security, ACL items, owner, comment and partition bound, and its rows.
QStringList snapshot(const QString &schema, const QString &other, const QString &table)
{
    // Each branch of the UNION returns lines of text with their own prefix, and the final ORDER BY
    // sorts them, so the order of creation does not matter. Columns are numbered by row_number()
    // instead of attnum: attnums 1, 2 and 4 after a drop become 1, 2 and 3. Options and ACL items
    // are sorted inside their arrays for the same reason. Internal triggers are left out because
    // their generated names contain OIDs and would differ between two equal tables.
    const QString sql = QStringLiteral(
        "WITH T AS (SELECT C.oid FROM pg_class C JOIN pg_namespace N ON N.oid = C.relnamespace "
        "  WHERE N.nspname = %1 AND C.relname = %2) "
        "SELECT 'col ' || row_number() OVER (ORDER BY A.attnum) || ' ' || A.attname || ' ' "
        "  || format_type(A.atttypid, A.atttypmod) || ' nn=' || A.attnotnull::text || ' def=' "
        "  || coalesce(pg_get_expr(D.adbin, D.adrelid), '') || ' id=' || A.attidentity::text || ' gen=' || A.attgenerated::text "
        "  || ' coll=' || coalesce(CO.collname, '') || ' comment=' || coalesce(col_description(A.attrelid, A.attnum), '') "
        "FROM pg_attribute A JOIN T ON A.attrelid = T.oid LEFT JOIN pg_attrdef D ON D.adrelid = A.attrelid "
        "  AND D.adnum = A.attnum LEFT JOIN pg_collation CO ON CO.oid = A.attcollation "
        "WHERE A.attnum > 0 AND NOT A.attisdropped "
        "UNION ALL SELECT 'con ' || CN.conname || ' ' || pg_get_constraintdef(CN.oid) FROM pg_constraint CN JOIN T ON CN.conrelid = T.oid "
        "UNION ALL SELECT 'ref ' || CL.relname || ' ' || CN.conname || ' ' || pg_get_constraintdef(CN.oid) "
        "  FROM pg_constraint CN JOIN T ON CN.confrelid = T.oid JOIN pg_class CL ON CL.oid = CN.conrelid "
        "  WHERE CN.conrelid <> T.oid "
        "UNION ALL SELECT 'idx ' || pg_get_indexdef(I.indexrelid) FROM pg_index I JOIN T ON I.indrelid = T.oid "
        "UNION ALL SELECT 'trg ' || pg_get_triggerdef(TG.oid) FROM pg_trigger TG JOIN T ON TG.tgrelid = T.oid "
        "  WHERE NOT TG.tgisinternal "
        "UNION ALL SELECT 'pol ' || P.polname || ' ' || P.polcmd::text || ' ' || P.polpermissive::text || ' ' "
        "  || CAST(P.polroles::regrole[] AS text) || ' ' || coalesce(pg_get_expr(P.polqual, P.polrelid), '') "
        "  || ' ' || coalesce(pg_get_expr(P.polwithcheck, P.polrelid), '') FROM pg_policy P JOIN T ON P.polrelid = T.oid "
        "UNION ALL SELECT 'tbl ' || C.relkind::text || ' ' || C.relpersistence::text || ' ' "
        "  || coalesce(CAST(ARRAY(SELECT x FROM unnest(C.reloptions) x ORDER BY 1) AS text), '') "
        "  || ' toast=' || coalesce((SELECT CAST(ARRAY(SELECT x FROM unnest(TC.reloptions) x ORDER BY 1) AS text) "
        "  FROM pg_class TC WHERE TC.oid = C.reltoastrelid), '') "
        "  || ' rls=' || C.relrowsecurity::text || ' acl=' || coalesce(CAST(ARRAY(SELECT x::text FROM unnest(C.relacl) x "
        "  ORDER BY 1) AS text), 'null') || ' owner=' || pg_get_userbyid(C.relowner) || ' comment=' "
        "  || coalesce(obj_description(C.oid, 'pg_class'), '') || ' bound=' || coalesce(pg_get_expr(C.relpartbound, C.oid), '') "
        "  || ' parents=' || coalesce((SELECT string_agg(P.relname, ',' ORDER BY P.relname) FROM pg_inherits H "
        "  JOIN pg_class P ON P.oid = H.inhparent WHERE H.inhrelid = C.oid), '') "
        "  FROM pg_class C JOIN T ON C.oid = T.oid "
        "UNION ALL SELECT 'seq ' || A.attname || ' ' || coalesce(pg_sequence_last_value(S.seq)::text, 'null') "
        "  FROM pg_attribute A JOIN T ON A.attrelid = T.oid JOIN pg_class C ON C.oid = T.oid "
        "  JOIN pg_namespace N ON N.oid = C.relnamespace, LATERAL (SELECT CAST(pg_get_serial_sequence("
        "  quote_ident(N.nspname) || '.' || quote_ident(C.relname), A.attname) AS regclass) AS seq) S "
        "  WHERE A.attnum > 0 AND NOT A.attisdropped AND S.seq IS NOT NULL "
        "UNION ALL SELECT 'row ' || row_to_json(R)::text FROM %3.%4 R "
        "ORDER BY 1")
                            .arg(QuoteLiteral(schema), QuoteLiteral(table), q(schema), q(table));
    // Read as the superuser, so that row security hides no row.
    std::unique_ptr<PGconn, void (*)(PGconn *)> db(
        PQconnectdb(kxtest::dbParams().superConnInfo().toUtf8().constData()), PQfinish);
    // Declared after the connection, so the result is cleared before the connection is closed. If
    // the connection failed, PQexec returns null, which PQresultStatus reports as a fatal error,
    // and the branch below returns the reason.
    std::unique_ptr<PGresult, void (*)(PGresult *)> r(PQexec(db.get(), sql.toUtf8().constData()), PQclear);
    // A failure comes back as a line starting with "error", which COMPARE_CATALOGS refuses on its
    // left side. Without that, two reads failing in the same way would pass as equal.
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        return {QStringLiteral("error: ") + QString::fromUtf8(PQerrorMessage(db.get()))};
    QStringList lines;
    if (PQntuples(r.get()) == 0)
        return {QStringLiteral("error: no table ") + table};
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        QString line = QString::fromUtf8(PQgetvalue(r.get(), i, 0));
        // The quoted form has to be replaced separately, since its inner quotes are doubled and
        // the bare name does not occur in it. After both steps a reference to "tst_tc A ""q""".ref
        // and one to "tst_tc B ""q""".ref both read <S>.ref. The bare form covers places where the
        // catalog gives a name unquoted.
        for (const auto &[name, token] : {std::pair{schema, QStringLiteral("<S>")}, {other, QStringLiteral("<O>")}}) {
            line.replace(q(name), token);
            line.replace(name, token);
        }
        lines << line;
    }
    return lines;
}

// Base columns with a variant's changes: a column inserted after another,
// one removed, one renamed, one moved before another.
QStringList variantColumns()
{
    // The result is again 26 lines: "mid" is added and "price" removed, "Label" is renamed in
    // place, and ref_id moves from the end to just before note. recreateWithData makes these same
    // edits in the grid, so the two must be changed together.
    QStringList columns = baseColumns();
    columns.insert(columns.indexOf(QStringLiteral("code varchar(20) COLLATE \"C\" DEFAULT 'c'")) + 1,
                   QStringLiteral("mid integer DEFAULT 7"));
    columns.removeAll(QStringLiteral("price real"));
    columns.replace(columns.indexOf(QStringLiteral("\"Label\" text")), QStringLiteral("\"Label 2\" text"));
    // Removed before it is inserted at its new place. In the opposite order removeAll would delete
    // both copies.
    columns.removeAll(QStringLiteral("ref_id integer"));
    columns.insert(columns.indexOf(QStringLiteral("note text")), QStringLiteral("ref_id integer"));
    return columns;
}

// The cells are separated by "|" in grid order: key position, name, type, length, NOT NULL,
// default, comment. Empty parts are kept, so "|extra|text|||'e'|" writes seven cells, with the
// default in cell 5. A value that itself contains "|" cannot be given this way.
void setRow(TfrmTable *w, int row, const QString &cells)
{
    const QStringList values = cells.split(QLatin1Char('|'));
    for (int c = 0; c < values.size(); ++c)
        w->grdColumn->setCells(c, row, values.at(c));
}

// Types the cells into the entry row and gives the grid a new entry row.
void appendColumn(TfrmTable *w, const QString &cells)
{
    // The last row is the blank entry row. In a new table it is row 1, so the first call fills row
    // 1 and adds row 2, which the next call fills.
    TkxStringGrid *g = w->grdColumn;
    setRow(w, g->RowCount() - 1, cells);
    g->setRowCount(g->RowCount() + 1);
}

// Shows whether a backup table was left behind, since a backup's name begins with the table's own
// name. starts_with is used because LIKE would treat an underscore or percent sign in the prefix
// as a wildcard. If the query fails the list is empty, which no caller expects, so the test fails.
QStringList tablesLike(const QString &schema, const QString &prefix)
{
    std::unique_ptr<PGconn, void (*)(PGconn *)> db(
        PQconnectdb(kxtest::dbParams().superConnInfo().toUtf8().constData()), PQfinish);
    // The byte arrays must be named variables: values holds only pointers into them, and they have
    // to live until PQexecParams returns.
    const QByteArray s = schema.toUtf8();
    const QByteArray p = prefix.toUtf8();
    const char *values[] = {s.constData(), p.constData()};
    std::unique_ptr<PGresult, void (*)(PGresult *)> r(
        PQexecParams(db.get(),
                     "SELECT C.relname FROM pg_class C JOIN pg_namespace N ON N.oid = C.relnamespace "
                     "WHERE N.nspname = $1 AND C.relkind IN ('r', 'p') AND starts_with(C.relname, $2) ORDER BY 1",
                     2, nullptr, values, nullptr, nullptr, 0),
        PQclear);
    QStringList names;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        names << QString::fromUtf8(PQgetvalue(r.get(), i, 0));
    return names;
}

} // namespace

// Both catalogs read, and alike.
#define COMPARE_CATALOGS(a, b)                                                                 \
    do {                                                                                       \
        const QStringList left = (a);                                                          \
        QVERIFY2(!left.isEmpty() && !left.first().startsWith(QLatin1String("error")),          \
                 qPrintable(left.join(QLatin1Char('\n'))));                                    \
        QCOMPARE(left, (b));                                                                   \
    } while (0)

// Most tests follow one pattern: build a table in schema A and its expected result in schema B, or
// take a snapshot beforehand, then edit A in the window, compile, and compare what the catalogs
// say. Roles are made once for the whole run, while schemas are dropped before every test and
// every data row. Previews and messages collected by the Workbench show what would be sent and
// what was asked.
class TestTableCompile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void alterInPlace();
    void recreateWithData();
    void recreateBlockedByView();
    void recreateWithoutBackupAsksFirst();
    void partitions();
    void inheritingTable();
    void scriptBuilder();
    void validation_data();
    void validation();
    void newTable();
    void newTemporaryTable();
    void otherPages();
    void sourcePageKeepsBackup();
};

void TestTableCompile::initTestCase()
{
    // Done even without a database, before any test opens a window by its object type.
    RegisterRelationsWindows();
    RegisterObjectsWindows();
    if (!kxtest::haveDatabase())
        return;
    const QString user = kxtest::dbParams().user;
    // The schemas go before the roles, because PostgreSQL refuses to drop a role that still owns
    // objects or holds privileges. This clears what an interrupted run left behind. The grant then
    // makes the connecting user a member of the owner role.
    dropSchemas();
    kxtest::execAsSuper(QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2;"
                                       "CREATE ROLE %1; CREATE ROLE %2; GRANT %1 TO %3;")
                            .arg(q(ownerRole), q(userRole), q(user)));
}

void TestTableCompile::cleanupTestCase()
{
    if (!kxtest::haveDatabase())
        return;
    dropSchemas();
    kxtest::execAsSuper(QStringLiteral("DROP TABLE IF EXISTS public.tst_tc_snapshot; DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2;")
                            .arg(q(ownerRole), q(userRole)));
}

void TestTableCompile::init()
{
    // Runs before each data row as well, so validation can create its schema anew for each row.
    // What a failed test leaves is removed here before the next one starts.
    if (kxtest::haveDatabase())
        dropSchemas();
}

// Changes that ALTER TABLE can make are applied to both tables, to A through the grid and to B by
// the statements below. The rows are compared too: ADD COLUMN with a default fills the existing
// rows, so "extra" must read 'e' in all three.
void TestTableCompile::alterInPlace()
{
    KX_REQUIRE_DB();
    const QString b = q(schemaB) + QLatin1Char('.') + q(tableName);
    kxtest::execAsSuper(fixtureSQL(schemaA, otherA, baseColumns()));
    kxtest::execAsSuper(fixtureSQL(schemaB, otherB, baseColumns())
                        + QStringLiteral("ALTER TABLE %1 ALTER COLUMN code TYPE varchar(40) COLLATE \"C\";"
                                         "ALTER TABLE %1 ALTER COLUMN qty SET NOT NULL;"
                                         "ALTER TABLE %1 ALTER COLUMN qty SET DEFAULT 5;"
                                         "ALTER TABLE %1 ADD COLUMN extra text DEFAULT 'e';"
                                         "ALTER TABLE %1 RENAME COLUMN \"Label\" TO \"Label 2\";"
                                         "COMMENT ON TABLE %1 IS 'changed';"
                                         "COMMENT ON COLUMN %1.amount IS '金額';")
                              .arg(b));

    Workbench wb;
    TfrmTable *w = wb.open(schemaA, tableName);
    QVERIFY2(w, qPrintable(wb.messages().join(QLatin1Char('|'))));
    // Cell 3 is the length, 4 the NOT NULL mark, 5 the default and 6 the comment. Each row is
    // looked up by name just before its edit, and "Label" is looked up before the same line
    // renames it.
    w->grdColumn->setCells(3, rowOf(w, "code"), QStringLiteral("40"));
    w->grdColumn->setCells(4, rowOf(w, "qty"), QStringLiteral("1"));
    w->grdColumn->setCells(5, rowOf(w, "qty"), QStringLiteral("5"));
    w->grdColumn->setCells(1, rowOf(w, "Label"), QStringLiteral("Label 2"));
    w->grdColumn->setCells(6, rowOf(w, "amount"), QStringLiteral("金額"));
    w->txtComment->setText(QStringLiteral("changed"));
    appendColumn(w, QStringLiteral("|extra|text|||'e'|"));
    // Widening, renaming and appending at the end must not lead to a re-creation. Checked before
    // the compile, so that a wrong choice is reported here and not as a difference between
    // catalogs.
    QVERIFY(!w->IsRecreate());
    wb.compile(w);

    QCOMPARE(wb.previews.size(), 1);
    QVERIFY(!wb.previews.first().join('\n').contains(QStringLiteral("DROP TABLE")));
    COMPARE_CATALOGS(snapshot(schemaA, otherA, tableName), snapshot(schemaB, otherB, tableName));
    QVERIFY(!w->Modified());
    kxtest::closeWindow(w);
}

// B is created with the final column order, so its rows get the default 7 in "mid". The rebuilt A
// must therefore leave "mid" out when it copies the rows back, and must carry the renamed column,
// the sequences, the dependents and the privileges across the drop.
void TestTableCompile::recreateWithData()
{
    KX_REQUIRE_DB();
    kxtest::execAsSuper(fixtureSQL(schemaA, otherA, baseColumns()));
    kxtest::execAsSuper(fixtureSQL(schemaB, otherB, variantColumns()));

    Workbench wb;
    // A fixed time in place of the real one, as the time goes into the name of the backup table.
    TfrmTable::Clock = [] { return QDateTime(QDate(2026, 3, 15), QTime(14, 25, 30)); };
    TfrmTable *w = wb.open(schemaA, tableName);
    QVERIFY2(w, qPrintable(wb.messages().join(QLatin1Char('|'))));
    TkxStringGrid *g = w->grdColumn;
    // "code" is row 2, so the new row goes in at 3 and everything below moves down by one. The
    // later edits look their rows up again for that reason.
    const int mid = rowOf(w, "code") + 1;
    g->InsertRow(mid);
    setRow(w, mid, QStringLiteral("|mid|integer|||7|"));
    g->DeleteRow(rowOf(w, "price"));
    g->setCells(1, rowOf(w, "Label"), QStringLiteral("Label 2"));
    // After the insert and the delete, note is row 25 and ref_id row 26. Moving 26 to 25 puts
    // ref_id just before note, as in variantColumns.
    g->MoveRow(rowOf(w, "ref_id"), rowOf(w, "note"));
    QVERIFY(w->IsRecreate());
    wb.compile(w);

    QCOMPARE(wb.previews.size(), 1);
    const QString preview = wb.previews.first().join('\n');
    // The script must save the rows by CREATE TABLE AS. It must not contain CASCADE, which would
    // silently remove objects the script does not rebuild, nor COMMIT, after which a later failure
    // could no longer be rolled back to the starting state.
    QVERIFY2(preview.contains(QStringLiteral("AS SELECT * FROM")), qPrintable(preview));
    QVERIFY(!preview.contains(QStringLiteral("CASCADE")));
    QVERIFY(!preview.contains(QStringLiteral("COMMIT")));
    COMPARE_CATALOGS(snapshot(schemaA, otherA, tableName), snapshot(schemaB, otherB, tableName));
    // The backup went after the error-free run.
    QCOMPARE(tablesLike(schemaA, QStringLiteral("Orders")), QStringList{tableName});
    QVERIFY(!w->Modified());
    kxtest::closeWindow(w);
}

// PostgreSQL refuses to drop a table that a view depends on unless CASCADE is given. The view
// reads only id while the edit removes price, so it is the drop of the table that is blocked, not
// the removal of the column.
void TestTableCompile::recreateBlockedByView()
{
    KX_REQUIRE_DB();
    kxtest::execAsSuper(fixtureSQL(schemaA, otherA, baseColumns())
                        + QStringLiteral("CREATE VIEW %1.v AS SELECT id FROM %1.%2;").arg(q(schemaA), q(tableName)));
    const QStringList before = snapshot(schemaA, otherA, tableName);

    Workbench wb;
    TfrmTable *w = wb.open(schemaA, tableName);
    QVERIFY2(w, qPrintable(wb.messages().join(QLatin1Char('|'))));
    w->grdColumn->DeleteRow(rowOf(w, "price"));
    wb.compile(w);

    QCOMPARE(wb.previews.size(), 1);
    COMPARE_CATALOGS(snapshot(schemaA, otherA, tableName), before);
    // The backup made earlier in the same run must be gone as well, leaving the original as the
    // only table with this prefix.
    QCOMPARE(tablesLike(schemaA, QStringLiteral("Orders")), QStringList{tableName});
    // The user's edit survives the failure: the window still counts as modified and the deleted
    // row has not come back.
    QVERIFY(w->Modified());
    QCOMPARE(rowOf(w, "price"), -1);
    kxtest::closeWindow(w);
}

void TestTableCompile::recreateWithoutBackupAsksFirst()
{
    KX_REQUIRE_DB();
    kxtest::execAsSuper(fixtureSQL(schemaA, otherA, baseColumns()));
    const QStringList before = snapshot(schemaA, otherA, tableName);

    Workbench wb;
    // Must follow the Workbench, whose constructor turns the option on.
    AppOption.BackupData = false;
    TfrmTable *w = wb.open(schemaA, tableName);
    QVERIFY2(w, qPrintable(wb.messages().join(QLatin1Char('|'))));
    w->grdColumn->DeleteRow(rowOf(w, "price"));
    // Queued before the compile, because the question is asked in the middle of it.
    wb.presenter.answer(IDNO);
    wb.compile(w);

    QCOMPARE(wb.messages(),
             QStringList{QStringLiteral("テーブルを再作成する為、既存のデータは全て失われます。\r\n"
                                        "また、テーブルの作成に失敗しても、テーブルは削除されますのでご注意ください。\r\n"
                                        "処理を続行しますか？")});
    QVERIFY(wb.previews.isEmpty());
    COMPARE_CATALOGS(snapshot(schemaA, otherA, tableName), before);
    kxtest::closeWindow(w);
}

// Both halves use one Workbench. The first re-creates a single partition, the second tries the
// partitioned table itself.
void TestTableCompile::partitions()
{
    KX_REQUIRE_DB();
    // A template with the schema as %1 and the owner as %2, filled in once for each twin. Keys 1
    // and 2 fall into "Part 1" and 15 into "Part 2", so the second partition shows whether a
    // neighbour is disturbed.
    const QString parts = QStringLiteral(
        "CREATE SCHEMA %1; GRANT USAGE, CREATE ON SCHEMA %1 TO %2;"
        "CREATE TABLE %1.\"Parted\" (k integer NOT NULL, v text, w integer) PARTITION BY RANGE (k);"
        "CREATE INDEX parted_v ON %1.\"Parted\" (v);"
        "CREATE TABLE %1.\"Part 1\" PARTITION OF %1.\"Parted\" FOR VALUES FROM (0) TO (10);"
        "CREATE TABLE %1.\"Part 2\" PARTITION OF %1.\"Parted\" FOR VALUES FROM (10) TO (20);"
        "INSERT INTO %1.\"Parted\" VALUES (1, 'a', 1), (2, NULL, 2), (15, 'c', 3);"
        "ALTER TABLE %1.\"Parted\" OWNER TO %2; ALTER TABLE %1.\"Part 1\" OWNER TO %2;"
        "ALTER TABLE %1.\"Part 2\" OWNER TO %2;");
    kxtest::execAsSuper(parts.arg(q(schemaA), q(ownerRole)) + parts.arg(q(schemaB), q(ownerRole)));
    // The twin's partition has its columns in the order the window gives them.
    kxtest::execAsSuper(QStringLiteral("ALTER TABLE %1.\"Parted\" DETACH PARTITION %1.\"Part 1\";"
                                       "CREATE TABLE %1.p1 (v text, k integer NOT NULL, w integer);"
                                       "INSERT INTO %1.p1 SELECT v, k, w FROM %1.\"Part 1\"; DROP TABLE %1.\"Part 1\";"
                                       "ALTER TABLE %1.p1 RENAME TO \"Part 1\"; ALTER TABLE %1.\"Part 1\" OWNER TO %2;"
                                       "ALTER TABLE %1.\"Parted\" ATTACH PARTITION %1.\"Part 1\" FOR VALUES FROM (0) TO (10);")
                            .arg(q(schemaB), q(ownerRole)));

    Workbench wb;
    TfrmTable *w = wb.open(schemaA, QStringLiteral("Part 1"));
    QVERIFY2(w, qPrintable(wb.messages().join(QLatin1Char('|'))));
    // Gives the order v, k, w, the same as p1 above. A partition may order its columns differently
    // from its parent, so it can be attached again with the order changed.
    w->grdColumn->MoveRow(rowOf(w, "v"), rowOf(w, "k"));
    wb.compile(w);
    QCOMPARE(wb.previews.size(), 1);
    QVERIFY(wb.previews.first().join('\n').contains(QStringLiteral("ATTACH PARTITION")));
    // The bound and the parent's name are part of the "tbl" line, so a partition rebuilt but left
    // detached would differ. Attaching also gives it an index on v to match the parent's, which
    // appears among the "idx" lines.
    COMPARE_CATALOGS(snapshot(schemaA, otherA, QStringLiteral("Part 1")), snapshot(schemaB, otherB, QStringLiteral("Part 1")));
    // The parent is read through its partitions, so its rows are complete only if "Part 1" is
    // attached again and "Part 2" was left alone.
    COMPARE_CATALOGS(snapshot(schemaA, otherA, QStringLiteral("Parted")), snapshot(schemaB, otherB, QStringLiteral("Parted")));
    kxtest::closeWindow(w);

    // A partitioned table is never re-created: its partitions would go.
    const QStringList before = snapshot(schemaA, otherA, QStringLiteral("Parted"));
    // Cleared because the counts below are for the second compile only.
    wb.previews.clear();
    wb.presenter.messages.clear();
    w = wb.open(schemaA, QStringLiteral("Parted"));
    QVERIFY2(w, qPrintable(wb.messages().join(QLatin1Char('|'))));
    // Removing a column calls for a re-creation, as in the tests above. Here it must end in one
    // message, before any preview.
    w->grdColumn->DeleteRow(rowOf(w, "w"));
    wb.compile(w);
    QVERIFY(wb.previews.isEmpty());
    QCOMPARE(wb.messages().size(), 1);
    QVERIFY(wb.messages().first().startsWith(QStringLiteral("パーティションテーブルは再作成できません。")));
    COMPARE_CATALOGS(snapshot(schemaA, otherA, QStringLiteral("Parted")), before);
    kxtest::closeWindow(w);
}

void TestTableCompile::inheritingTable()
{
    KX_REQUIRE_DB();
    // %3 stands directly after the default so that the twin can get more columns: filled with ", d
    // text, e integer DEFAULT 5" the text becomes "DEFAULT 3, d text, e integer DEFAULT 5", and
    // with an empty string just "DEFAULT 3".
    const QString family = QStringLiteral(
        "CREATE SCHEMA %1; GRANT USAGE, CREATE ON SCHEMA %1 TO %2;"
        "CREATE TABLE %1.base (a integer, b text CONSTRAINT b_len CHECK (length(b) < 9));"
        "CREATE TABLE %1.\"Kid\" (c integer DEFAULT 3%3) INHERITS (%1.base);"
        "INSERT INTO %1.\"Kid\" (a, b, c) VALUES (1, 'x', 10), (2, NULL, NULL);"
        "ALTER TABLE %1.base OWNER TO %2; ALTER TABLE %1.\"Kid\" OWNER TO %2;");
    kxtest::execAsSuper(family.arg(q(schemaA), q(ownerRole), QString()));
    kxtest::execAsSuper(family.arg(q(schemaB), q(ownerRole), QStringLiteral(", d text, e integer DEFAULT 5")));

    Workbench wb;
    TfrmTable *w = wb.open(schemaA, QStringLiteral("Kid"));
    QVERIFY2(w, qPrintable(wb.messages().join(QLatin1Char('|'))));
    appendColumn(w, QStringLiteral("|d|text||||"));
    appendColumn(w, QStringLiteral("|e|integer|||5|"));
    // Appending columns re-creates the table here, unlike in alterInPlace. The new table must
    // again inherit from base, or its "parents=" entry would be empty. In both rows d must be null
    // and e must be 5, as the twin's insert names neither.
    QVERIFY(w->IsRecreate());
    wb.compile(w);
    QCOMPARE(wb.previews.size(), 1);
    COMPARE_CATALOGS(snapshot(schemaA, otherA, QStringLiteral("Kid")), snapshot(schemaB, otherB, QStringLiteral("Kid")));
    kxtest::closeWindow(w);
}

// Runs OutputScript without opening a table window, first under the table's own name and then
// under a new schema and name.
void TestTableCompile::scriptBuilder()
{
    KX_REQUIRE_DB();
    kxtest::execAsSuper(fixtureSQL(schemaA, otherA, baseColumns()));
    Workbench wb;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OutputScript(*wb.conn, otTable, schemaA, tableName, buffer);
    const QByteArray bytes = buffer.data();
    // fromUtf16 counts code units, not bytes, so the size is halved: 40 bytes are 20 units.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    QVERIFY2(text.startsWith(QStringLiteral("CREATE TABLE ") + q(schemaA) + QLatin1Char('.') + q(tableName)),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("CONSTRAINT \"PK o\" PRIMARY KEY (\"id\")")));
    QVERIFY(text.contains(QStringLiteral("COMMENT ON COLUMN ")));

    // Written under another name: only the key and the unique constraint.
    buffer.close();
    // QBuffer ignores setData while it is open, which is why the close comes first. Otherwise the
    // second script would be written over the first, and the checks for absent text could find the
    // remains of the old one.
    buffer.setData(QByteArray());
    buffer.open(QIODevice::WriteOnly);
    OutputScript(*wb.conn, otTable, schemaA, tableName, buffer, schemaB, QStringLiteral("copy"));
    const QByteArray copyBytes = buffer.data();
    const QString copy =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(copyBytes.constData()), copyBytes.size() / 2);
    QVERIFY2(copy.startsWith(QStringLiteral("CREATE TABLE ") + q(schemaB) + QStringLiteral(".\"copy\"")), qPrintable(copy));
    // The fixture has both a foreign key and checks, so their absence shows that the copy leaves
    // them out.
    QVERIFY(!copy.contains(QStringLiteral("FOREIGN KEY")));
    QVERIFY(!copy.contains(QStringLiteral("CHECK")));
    QVERIFY2(copy.contains(QStringLiteral(" UNIQUE (code)")), qPrintable(copy));
}

// The rows use the cell order of setRow. A focusRow of -1 means that the grid's current row is not
// checked. In "values without a name" the second entry has only a default, 0 in cell 5, which is
// enough to require a name, and grid row 2 gets the focus.
void TestTableCompile::validation_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focusRow");
    QTest::newRow("no name") << schemaA << "" << QStringList{"|a|integer||||"} << "名前を入力して下さい。" << -1;
    QTest::newRow("no schema") << "" << "t" << QStringList{"|a|integer||||"} << "スキーマ名を入力して下さい。" << -1;
    QTest::newRow("values without a name")
        << schemaA << "t" << QStringList{"|a|integer||||", "|||||0|"} << "列の名前を指定して下さい。" << 2;
    // A comment alone does not count as a value.
    QTest::newRow("a name without a type")
        << schemaA << "t" << QStringList{"||||||note", "|b|||||"} << "列の型を指定して下さい。" << 2;
    QTest::newRow("no column") << schemaA << "t" << QStringList{"||||||"} << "項目列を１つ以上指定して下さい。" << -1;
}

void TestTableCompile::validation()
{
    KX_REQUIRE_DB();
    QFETCH(QString, schema);
    QFETCH(QString, name);
    QFETCH(QStringList, rows);
    QFETCH(QString, message);
    QFETCH(int, focusRow);
    kxtest::execAsSuper(QStringLiteral("CREATE SCHEMA %1; GRANT ALL ON SCHEMA %1 TO %2;")
                            .arg(q(schemaA), q(kxtest::dbParams().user)));
    Workbench wb;
    TfrmTable *w = wb.open(schemaA, QString());
    QVERIFY2(w, qPrintable(wb.messages().join(QLatin1Char('|'))));
    QVERIFY(w->IsNew());
    // Set after the window has opened, so that the "no schema" row can replace the schema with an
    // empty text.
    w->cmbSchema->setEditText(schema);
    w->txtName->setText(name);
    for (const QString &row : rows)
        appendColumn(w, row);
    wb.compile(w);
    QCOMPARE(wb.messages(), QStringList{message});
    // Each refusal must come before any SQL is shown, with one message only, and the window must
    // remain a new table.
    QVERIFY(wb.previews.isEmpty());
    if (focusRow > 0)
        QCOMPARE(w->grdColumn->Row(), focusRow);
    QVERIFY(w->IsNew());
    kxtest::closeWindow(w);
}

// The expected table is written out by hand and then given to the connecting user, because a table
// made through the window belongs to that user while execAsSuper creates it as the superuser.
void TestTableCompile::newTable()
{
    KX_REQUIRE_DB();
    const QString user = kxtest::dbParams().user;
    const QString create = QStringLiteral("CREATE SCHEMA %1; GRANT ALL ON SCHEMA %1 TO %2;");
    kxtest::execAsSuper(create.arg(q(schemaA), q(user)) + create.arg(q(schemaB), q(user))
                        + QStringLiteral("CREATE TABLE %1.\"New T\" (id integer NOT NULL, \"名前\" varchar(10) DEFAULT 'x',"
                                         " CONSTRAINT \"PK_New T\" PRIMARY KEY (id));"
                                         "COMMENT ON TABLE %1.\"New T\" IS 'new'; COMMENT ON COLUMN %1.\"New T\".\"名前\" IS '名';"
                                         "ALTER TABLE %1.\"New T\" OWNER TO %2;")
                              .arg(q(schemaB), q(user)));
    Workbench wb;
    TfrmTable *w = wb.open(schemaA, QString());
    QVERIFY2(w, qPrintable(wb.messages().join(QLatin1Char('|'))));
    w->cmbSchema->setEditText(schemaA);
    w->txtName->setText(QStringLiteral("New T"));
    w->txtComment->setText(QStringLiteral("new"));
    // The 1 in the first cell makes id the primary key. Its constraint has to be named "PK_New T",
    // from the table's name, since the twin carries that name and constraint names are compared.
    appendColumn(w, QStringLiteral("1|id|integer||1||"));
    // The default is typed as an SQL expression, so the quotes around x belong to the cell's text.
    appendColumn(w, QStringLiteral("|名前|varchar|10||'x'|名"));
    wb.compile(w);
    QCOMPARE(wb.previews.size(), 1);
    // After the compile the same window shows the existing table: it no longer counts as new, and
    // its title has lost the word for new.
    QVERIFY(!w->IsNew());
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("TABLE - ")));
    QVERIFY(!w->windowTitle().contains(QStringLiteral("新規")));
    COMPARE_CATALOGS(snapshot(schemaA, otherA, QStringLiteral("New T")), snapshot(schemaB, otherB, QStringLiteral("New T")));
    kxtest::closeWindow(w);
}

void TestTableCompile::newTemporaryTable()
{
    KX_REQUIRE_DB();
    Workbench wb;
    TfrmTable *w = wb.open(QStringLiteral("public"), QString());
    QVERIFY2(w, qPrintable(wb.messages().join(QLatin1Char('|'))));
    w->cmbSchema->setEditText(QStringLiteral("public"));
    w->txtName->setText(QStringLiteral("tst_tc_temp"));
    w->fraStorage->cmbStorageType->setCurrentText(StorageTypeName(ptTemp));
    // Called directly after the text is set, so that the change handler has run before the
    // compile.
    w->fraStorage->cmbStorageTypeChange();
    appendColumn(w, QStringLiteral("|a|integer||||"));
    // The window may destroy itself after the compile. QPointer then becomes null, where a plain
    // pointer would be left dangling.
    QPointer<QWidget> frame = w->FrameWidget();
    wb.compile(w);
    QCOMPARE(wb.previews.size(), 1);
    // The schema name is missing although "public" was entered, because PostgreSQL does not allow
    // a temporary table in an ordinary schema.
    QVERIFY2(wb.previews.first().first().startsWith(QStringLiteral("CREATE TEMPORARY TABLE \"tst_tc_temp\"")),
             qPrintable(wb.previews.first().join('\n')));
    QCOMPARE(wb.messages(), QStringList{QStringLiteral("一時表は「pg_temp」スキーマから\r\n画面を呼び出してご確認ください。")});
    // The window goes away through the event loop, so the test waits until it is deleted or at
    // least hidden. If it is only hidden, the lines below delete it.
    QTRY_VERIFY(frame.isNull() || !frame->isVisible());
    if (frame)
        delete frame;
}

void TestTableCompile::otherPages()
{
    KX_REQUIRE_DB();
    kxtest::execAsSuper(fixtureSQL(schemaA, otherA, baseColumns()));
    Workbench wb;
    TfrmTable *w = wb.open(schemaA, tableName);
    QVERIFY2(w, qPrintable(wb.messages().join(QLatin1Char('|'))));

    // Nothing changed: said so, nothing sent.
    wb.compile(w);
    QCOMPARE(wb.messages(), QStringList{QStringLiteral("変更箇所が見つかりませんでした。")});
    QVERIFY(wb.previews.isEmpty());

    // The policy page: only the row-security statement.
    w->pagObject->setCurrentWidget(w->tabPolicy);
    // The fixture enables row security, so the box must start out checked; otherwise clearing it
    // would not be a change.
    QVERIFY(w->chkPolicyEnable->isChecked());
    w->chkPolicyEnable->setChecked(false);
    wb.compile(w);
    QCOMPARE(wb.previews.size(), 1);
    // The whole preview is compared, the statement and its ";" as separate lines, so any
    // additional statement fails the test.
    QCOMPARE(wb.previews.first(), QStringList({QStringLiteral("ALTER TABLE ") + q(schemaA) + QLatin1Char('.') + q(tableName)
                                                   + QStringLiteral(" DISABLE ROW LEVEL SECURITY"),
                                               QStringLiteral(";")}));
    QVERIFY(snapshot(schemaA, otherA, tableName).join('\n').contains(QStringLiteral(" rls=false ")));
    QVERIFY(!w->chkPolicyEnable->isChecked());
    kxtest::closeWindow(w);
}

void TestTableCompile::sourcePageKeepsBackup()
{
    KX_REQUIRE_DB();
    // No row of another table may point at the rows that stay behind.
    kxtest::execAsSuper(fixtureSQL(schemaA, otherA, baseColumns())
                        + QStringLiteral("DELETE FROM %1.refs;").arg(q(otherA)));
    Workbench wb;
    // March 15 at 14:25:30 becomes the suffix _0315142530 of the backup's name, which is checked
    // at the end.
    TfrmTable::Clock = [] { return QDateTime(QDate(2026, 3, 15), QTime(14, 25, 30)); };
    TfrmTable *w = wb.open(schemaA, tableName);
    QVERIFY2(w, qPrintable(wb.messages().join(QLatin1Char('|'))));
    // The current page decides what is compiled. On this one the source text is run even though it
    // was not edited, whereas an unedited column page reports that nothing changed.
    w->pagObject->setCurrentWidget(w->tabSource);
    const QString source = w->fraMemo->txtSQL->Lines()->ToStringList().join('\n');
    QVERIFY2(source.startsWith(QStringLiteral("CREATE TABLE ")), qPrintable(source));
    // The question about moving the rows away comes during the compile, so its answer must be
    // waiting.
    wb.presenter.answer(IDYES);
    wb.compile(w);
    QCOMPARE(wb.messages(),
             QStringList{QStringLiteral("ソース修正時には、既存のデータは別テーブルに退避され、再作成後のテーブルは空になります。\r\n"
                                        "処理を続行しますか？")});
    QCOMPARE(wb.previews.size(), 1);
    // The table is back, empty, with its dependents; the rows stay in the backup.
    const QStringList catalog = snapshot(schemaA, otherA, tableName);
    // The joined lines are sorted and the "col" lines come before the "row" lines, so a row line
    // would always follow a line break. Searching for the break as well avoids matching "row "
    // inside another line.
    QVERIFY(!catalog.join('\n').contains(QStringLiteral("\nrow ")));
    QVERIFY(catalog.join('\n').contains(QStringLiteral("idx CREATE INDEX \"Idx lower\"")));
    // The foreign key of the other schema had to be dropped with the table and added again. It can
    // point to the now empty table only because refs was emptied first.
    QVERIFY(catalog.join('\n').contains(QStringLiteral("ref refs fk other")));
    // Sorted by name, the table comes before its backup, as its name is the beginning of the
    // other. Here the backup is kept, while recreateWithData expects it to be dropped once the
    // rows are back.
    QCOMPARE(tablesLike(schemaA, QStringLiteral("Orders")),
             QStringList({tableName, QStringLiteral("Orders \"1\" 表_0315142530")}));
    kxtest::closeWindow(w);
}

QTEST_MAIN(TestTableCompile)
#include "tst_tablecompile.moc"
