// Table statements without a window: the CREATE TABLE text (column lines and
// their padding, arrays with a length, identity and generated clauses, the
// key line of a new and of a loaded key, constraint lines, copy mode,
// temporary tables, partitions), the ALTER statements of an in-place edit
// (order of type, NOT NULL, default, renames, the key, logging actions,
// comments), the re-creation test, the backup table's name, columns renamed
// in a re-creation, and identity columns' sequence options.
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "relations/tablerebuild.h"
#include "relations/tablestatements.h"

#include <QtTest>

#include <limits>

// Checks the SQL text built from a table editor's state, with no server or window. The helpers
// make a TTableEditState from short strings, the data functions change it step by step and store
// copies as test rows, and the test functions pass these to tablesql, tablerebuild or tabledef and
// compare the complete text, blanks included. A row's Cells hold what the grid shows and Saved
// what was loaded; an in-place edit is the difference between them. The declaration here lets a
// state serve as a data column.
Q_DECLARE_METATYPE(TTableEditState)

namespace {

// A grid row from "pk|name|type|length|notnull|default|comment".
TTableEditRow gridRow(const QString &cells, int slot, const QString &saved = QString())
{
    // The cells are split at the bar, so no cell may contain one. Missing cells at the end are
    // filled up to seven, the number the builders' rows have here.
    TTableEditRow row;
    row.Cells = cells.split(QLatin1Char('|'));
    while (row.Cells.size() < 7)
        row.Cells.append(QString());
    row.Slot = slot;
    // Slot 0 marks a row that was not loaded, and such a row has no saved cells. A loaded row
    // starts with Saved equal to Cells, so it counts as unchanged until edit() replaces the cells.
    if (slot > 0)
        row.Saved = (saved.isNull() ? cells : saved).split(QLatin1Char('|'));
    return row;
}

TConstraintItem constraint(const QString &name, const QString &type, const QString &parameter)
{
    TConstraintItem item;
    item.Kind = otConstraint;
    item.Name = name;
    item.Type = type;
    item.Parameter = parameter;
    return item;
}

// A loaded table: each row is its own saved copy; the entry row follows.
TTableEditState loadedTable(const QStringList &rows)
{
    TTableEditState s;
    s.Schema = QStringLiteral("app");
    s.Name = QStringLiteral("orders");
    s.Prefix = QStringLiteral("app.");
    // Slots count from 1 while Loaded counts from 0: the row with slot 2 belongs to Loaded[1]. The
    // slot stays with the row when a test moves it, which is how its loaded column is still found.
    int slot = 0;
    for (const QString &r : rows) {
        s.Rows.append(gridRow(r, ++slot));
        TTableColumn c;
        const QStringList cells = r.split(QLatin1Char('|'));
        c.Name = cells.value(1);
        c.TypeText = cells.value(2);
        c.LengthText = cells.value(3);
        s.Loaded.append(c);
    }
    // Two more than the loaded rows, and so one more than Rows holds once the entry row is in.
    // Three loaded columns give 5.
    s.SavedRowCount = int(rows.size()) + 2;
    // The empty line at the end of the grid. Cells and Saved are alike, so it is no change, and
    // the builders write no column for it.
    TTableEditRow entry;
    entry.Cells = QStringList(7, QString());
    entry.Saved = entry.Cells;
    s.Rows.append(entry);
    return s;
}

// Appends a new row before the entry row.
void appendNew(TTableEditState &s, const QString &cells)
{
    // The entry row has to stay last, so the new one goes in just before it.
    s.Rows.insert(s.Rows.size() - 1, gridRow(cells, 0));
    // After the insertion the last row is still the entry row, and it is this one that loses its
    // saved cells. The new row has none from the start, having slot 0.
    s.Rows.last().Saved.clear();
    s.GridChanged = true;
}

void edit(TTableEditState &s, int index, const QString &cells)
{
    // Replaces the cells alone and leaves Slot and Saved, so the builders can compare old with
    // new. The cells are not filled up here: pass all seven. The index counts rows of the grid
    // from 0.
    s.Rows[index].Cells = cells.split(QLatin1Char('|'));
    s.GridChanged = true;
}

QString createText(const TTableEditState &s, QString *pkCol = nullptr)
{
    QStringList sql;
    QString key;
    // The builder appends to a list, with the closing semicolon as an entry of its own. Joined by
    // line feeds, that gives the layout of the expected texts.
    tablesql::BuildCreate(s, sql, pkCol ? *pkCol : key);
    return sql.join(QLatin1Char('\n'));
}

QString alterText(const TTableEditState &s)
{
    QStringList sql;
    QString key;
    tablesql::BuildAlter(s, sql, key);
    return sql.join(QLatin1Char('\n'));
}

// The name column of a CREATE or ADD COLUMN line. `id` gets 29 blanks to reach 31, while a name of
// 31 characters or more still gets one, or it would run into the type. This counts characters, not
// display cells, so the test of wide names writes its blank itself.
QString pad(const QString &name, int width = 31)
{
    return name + QString(qMax(1, width - int(name.size())), QLatin1Char(' '));
}

} // namespace

// The _data functions supply the rows for the test of the same name. No test depends on what
// another one did.
class TestTableStatements : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void createStatement_data();
    void createStatement();
    void alterStatements_data();
    void alterStatements();
    void recreateTest_data();
    void recreateTest();
    void hostileNames();
    void backupName_data();
    void backupName();
    void grantStatements();
    void dataCopy();
    void renamesInRecreation_data();
    void renamesInRecreation();
    void identityOptions_data();
    void identityOptions();
};

void TestTableStatements::init()
{
    // The option is global and bears on how names are written. Qt Test calls init before every
    // data row, so each starts from the same value.
    AppOption.UseLowerName = false;
}

void TestTableStatements::createStatement_data()
{
    QTest::addColumn<TTableEditState>("state");
    QTest::addColumn<QString>("expected");

    {
        // With no key or constraint line to follow, the last column line must end without a comma.
        // The first column also shows the order within a line: type, DEFAULT, NOT NULL.
        TTableEditState s = loadedTable({"|id|integer||1|0|", "|name|text|||'x'|"});
        s.DefinePage = false;
        QTest::newRow("no constraint: the last comma goes")
            << s
            << QStringLiteral("CREATE TABLE app.orders\n(\n    %1integer DEFAULT 0 NOT NULL,\n    %2text DEFAULT 'x'\n)\n;")
                   .arg(pad("id"), pad("name"));
    }
    {
        // The length belongs to the element type, so `character varying[]` with length 10 is
        // written `character varying(10)[]`, the brackets after the length.
        TTableEditState s = loadedTable({"1|id|integer||1||", "|tags|character varying[]|10|||"});
        s.IsNew = true;
        // The helper builds loaded rows. For a new table both sides of the link have to go, the
        // loaded columns and the slots that point to them.
        s.Loaded.clear();
        for (TTableEditRow &r : s.Rows)
            r.Slot = 0;
        s.Tablespace = QStringLiteral("fast space");
        QTest::newRow("new key with storage: its tablespace; array with a length")
            << s
            << QStringLiteral("CREATE TABLE app.orders\n(\n    %1integer NOT NULL,\n    %2character varying(10)[],\n"
                              "    CONSTRAINT pk_orders PRIMARY KEY (id) USING INDEX TABLESPACE \"fast space\"\n)\n;")
                   .arg(pad("id"), pad("tags"));
        // The state is used again for the next row. That is possible because `<<` stores a copy,
        // so later changes do not reach rows already added.
        s.Tablespace.clear();
        QTest::newRow("new key, empty tablespace box: pg_default")
            << s
            << QStringLiteral("CREATE TABLE app.orders\n(\n    %1integer NOT NULL,\n    %2character varying(10)[],\n"
                              "    CONSTRAINT pk_orders PRIMARY KEY (id) USING INDEX TABLESPACE \"pg_default\"\n)\n;")
                   .arg(pad("id"), pad("tags"));
        s.StorageClauses = false;
        QTest::newRow("new key without storage clauses")
            << s
            << QStringLiteral("CREATE TABLE app.orders\n(\n    %1integer NOT NULL,\n    %2character varying(10)[],\n"
                              "    CONSTRAINT pk_orders PRIMARY KEY (id)\n)\n;")
                   .arg(pad("id"), pad("tags"));
    }
    {
        // A loaded key keeps its clauses while its columns stay; the other
        // constraints follow in tree order.
        TTableEditState s = loadedTable({"1|id|integer||1||the id", "|price|numeric|10,2|||", "|ref|integer||||"});
        s.TextMode = true;
        s.Comment = QStringLiteral("it's");
        // The parameter is the text after the constraint's type, and the builder adds what the
        // type needs: another pair of parentheses around a CHECK, USING before the method of an
        // EXCLUDE. The key's INCLUDE and WITH stand in its parameter and come through whole. The
        // blanks around the CHECK are part of the expected text.
        s.Constraints = {constraint("Key", "PRIMARY KEY", "(id) INCLUDE (price) WITH (fillfactor='70')"),
                         constraint("ck", "CHECK", "(price > (0)::numeric)"),
                         constraint("ex", "EXCLUDE", "gist (ref WITH =)"),
                         constraint("fk", "FOREIGN KEY", "(ref) REFERENCES app.other(id) ON DELETE CASCADE"),
                         constraint("uq", "UNIQUE", "(price, ref)")};
        QTest::newRow("loaded key and constraints, comments")
            << s
            << QStringLiteral("CREATE TABLE app.orders\n(\n    %1integer NOT NULL,\n    %2numeric(10,2),\n    %3integer,\n"
                              "    CONSTRAINT \"Key\" PRIMARY KEY (id) INCLUDE (price) WITH (fillfactor='70'),\n"
                              "    CONSTRAINT ck CHECK ( (price > (0)::numeric) ) ,\n"
                              "    CONSTRAINT ex EXCLUDE USING gist (ref WITH =),\n"
                              "    CONSTRAINT fk FOREIGN KEY (ref) REFERENCES app.other(id) ON DELETE CASCADE,\n"
                              "    CONSTRAINT uq UNIQUE (price, ref)\n)\n;\n"
                              "COMMENT ON TABLE app.orders IS 'it''s'\n;\n"
                              "COMMENT ON COLUMN app.orders.id IS 'the id'\n;")
                   .arg(pad("id"), pad("price"), pad("ref"));
        // Copy mode: key and unique constraints under names of the copy,
        // checks under their own; no exclusion or foreign key.
        s.CopySchema = s.Schema;
        // The unique constraint is the fifth in the list and yet becomes uk_copy1, so the number
        // counts the unique constraints written and not the position. The key becomes pk_copy and
        // keeps its INCLUDE and WITH.
        s.CopyTable = QStringLiteral("copy");
        s.Name = s.CopyTable;
        s.Comment.clear();
        // Cleared in both places, so that the column has no comment and shows no change either.
        s.Rows[0].Cells[6].clear();
        s.Rows[0].Saved[6].clear();
        QTest::newRow("copy mode without the Index flag")
            << s
            << QStringLiteral("CREATE TABLE app.copy\n(\n    %1integer NOT NULL,\n    %2numeric(10,2),\n    %3integer,\n"
                              "    CONSTRAINT pk_copy PRIMARY KEY (id) INCLUDE (price) WITH (fillfactor='70'),\n"
                              "    CONSTRAINT ck CHECK ( (price > (0)::numeric) ) ,\n"
                              "    CONSTRAINT uk_copy1 UNIQUE (price, ref)\n)\n;")
                   .arg(pad("id"), pad("price"), pad("ref"));
    }
    {
        // A temporary table lives in the session's own schema, so CREATE and COMMENT both have to
        // leave out `app.`.
        TTableEditState s = loadedTable({"|a|integer||||note"});
        s.Temporary = true;
        s.TextMode = true;
        QTest::newRow("temporary: no schema") << s
                                              << QStringLiteral("CREATE TEMPORARY TABLE orders\n(\n    %1integer\n)\n;\n"
                                                                "COMMENT ON COLUMN orders.a IS 'note'\n;")
                                                     .arg(pad("a"));
        s.Temporary = false;
        s.Unlogged = true;
        // With the cell empty no COMMENT follows, although the saved cell still holds the old
        // text: a CREATE describes the table as the grid shows it.
        s.Rows[0].Cells[6].clear();
        QTest::newRow("unlogged") << s
                                  << QStringLiteral("CREATE UNLOGGED TABLE app.orders\n(\n    %1integer\n)\n;").arg(pad("a"));
    }
    {
        const QString longName = QStringLiteral("a_column_name_of_thirty_one_ch");  // 30 characters
        // Width is measured in display cells. Counted by characters this name would get 14 blanks,
        // 31 less 17; at 34 cells it is already past the column and gets one.
        const QString wide = QStringLiteral("列名の長い全角の名前です列名の長い"); // 17 characters, 34 cells
        TTableEditState s = loadedTable({"|" + longName + "x|integer||||", "|" + wide + "|text||||",
                                         "|ident|integer|||GENERATED ALWAYS AS IDENTITY|",
                                         "|gen|integer|||GENERATED ALWAYS AS ((ident * 2)) STORED|"});
        s.TextMode = true;
        // The grid has no cell for a collation, so it comes from the loaded column, here that of
        // the wide name. It is written with its schema, after the type.
        s.Loaded[1].CollationName = QStringLiteral("C");
        s.Loaded[1].CollationSchema = QStringLiteral("pg_catalog");
        // An identity or generated clause sits in the default cell but is written without the word
        // DEFAULT, which would make the statement invalid.
        QTest::newRow("wide names, collation, identity and generated in place of DEFAULT")
            << s
            << QStringLiteral("CREATE TABLE app.orders\n(\n    %1x integer,\n    %2 text COLLATE pg_catalog.\"C\",\n"
                              "    %3integer GENERATED ALWAYS AS IDENTITY,\n"
                              "    %4integer GENERATED ALWAYS AS ((ident * 2)) STORED\n)\n;")
                   .arg(longName, wide, pad("ident"), pad("gen"));
    }
    {
        TTableEditState s = loadedTable({"|k|integer||1||"});
        s.TextMode = true;
        s.Table.RelKind = QStringLiteral("r");
        s.Table.IsPartition = true;
        s.Table.ParentSchema = QStringLiteral("app");
        s.Table.ParentName = QStringLiteral("Parted");
        s.Table.PartitionBound = QStringLiteral("FOR VALUES FROM (0) TO (10)");
        // The storage lines name the parent as INHERITS, but for a partition that line must not be
        // written: ATTACH PARTITION makes the link, and the server refuses to attach a table that
        // is already a child. The TABLESPACE line stays.
        s.StorageCreate = {QStringLiteral("INHERITS (app.\"Parted\")"), QStringLiteral("TABLESPACE pg_default")};
        QTest::newRow("partition: created plain, then attached")
            << s
            << QStringLiteral("CREATE TABLE app.orders\n(\n    %1integer NOT NULL\n)\nTABLESPACE pg_default\n;\n"
                              "ALTER TABLE app.\"Parted\" ATTACH PARTITION app.orders FOR VALUES FROM (0) TO (10)\n;")
                   .arg(pad("k"));
        s.Table = TTableRecord();
        s.Table.RelKind = QStringLiteral("p");
        s.Table.PartitionKey = QStringLiteral("RANGE (k)");
        s.StorageCreate.clear();
        // Copied before its table record is cleared. `s` keeps the partitioned record for the last
        // row of this block, while `options` stands for an ordinary table.
        TTableEditState options = s;
        options.Table = TTableRecord();
        // A statement can have just one WITH. The kept options go in first, then the lines of the
        // storage page, with commas set between them.
        options.KeptOptions = {QStringLiteral("fillfactor=70"), QStringLiteral("toast.vacuum_truncate=false")};
        options.StorageCreate = {QStringLiteral("WITH ("), QStringLiteral("    AUTOVACUUM_ENABLED = FALSE"),
                                 QStringLiteral(")"), QStringLiteral("TABLESPACE pg_default")};
        QTest::newRow("options the storage page does not show join its WITH")
            << options
            << QStringLiteral("CREATE TABLE app.orders\n(\n    %1integer NOT NULL\n)\nWITH (\n    fillfactor=70,\n"
                              "    toast.vacuum_truncate=false,\n    AUTOVACUUM_ENABLED = FALSE\n)\nTABLESPACE pg_default\n;")
                   .arg(pad("k"));
        // Without a WITH to join, one is made, and its place is fixed by the grammar: after
        // INHERITS and before TABLESPACE.
        options.StorageCreate = {QStringLiteral("INHERITS (app.p)"), QStringLiteral("TABLESPACE pg_default")};
        QTest::newRow("... or make one after INHERITS")
            << options
            << QStringLiteral("CREATE TABLE app.orders\n(\n    %1integer NOT NULL\n)\nINHERITS (app.p)\nWITH (\n"
                              "    fillfactor=70,\n    toast.vacuum_truncate=false\n)\nTABLESPACE pg_default\n;")
                   .arg(pad("k"));
        // Kept options count as storage clauses, so they go as well and the CREATE ends at its
        // parenthesis.
        options.StorageClauses = false;
        options.StorageCreate.clear();
        QTest::newRow("... not without storage clauses")
            << options << QStringLiteral("CREATE TABLE app.orders\n(\n    %1integer NOT NULL\n)\n;").arg(pad("k"));
        QTest::newRow("partitioned: PARTITION BY")
            << s << QStringLiteral("CREATE TABLE app.orders\n(\n    %1integer NOT NULL\n)\nPARTITION BY RANGE (k)\n;").arg(pad("k"));
    }
}

void TestTableStatements::createStatement()
{
    QFETCH(TTableEditState, state);
    QFETCH(QString, expected);
    QCOMPARE(createText(state), expected);
}

void TestTableStatements::alterStatements_data()
{
    QTest::addColumn<TTableEditState>("state");
    QTest::addColumn<QString>("expected");

    // Shared by the rows below: a key column that is NOT NULL, a plain one, and one with a
    // default, so that each kind of change has something to change.
    const QStringList base = {"1|id|integer||1||", "|name|text||||", "|qty|integer|||0|"};
    {
        TTableEditState s = loadedTable(base);
        QTest::newRow("unchanged: nothing") << s << QString();
        appendNew(s, "|note|character varying[]|20||'-'|");
        QTest::newRow("one column at the end")
            << s
            << QStringLiteral("ALTER TABLE app.orders\nADD COLUMN %1character varying(20)[] DEFAULT '-'\n;").arg(pad("note"));
        // Column and storage actions are joined by commas into one ALTER TABLE, so the column line
        // now ends in a comma and the semicolon comes after the last action.
        s.StorageActions = {QStringLiteral("SET LOGGED")};
        QTest::newRow("new column and logging: one statement")
            << s
            << QStringLiteral("ALTER TABLE app.orders\nADD COLUMN %1character varying(20)[] DEFAULT '-',\nSET LOGGED\n;")
                   .arg(pad("note"));
    }
    {
        TTableEditState s = loadedTable(base);
        // Four cells change at once: name, type, length and NOT NULL. The rename comes last, so
        // the statements before it have to use the old name.
        edit(s, 1, "|title|character varying|40|1||");
        QTest::newRow("type, NOT NULL under the old name, then the rename")
            << s
            << QStringLiteral("ALTER TABLE app.orders\n    ALTER COLUMN %1 TYPE character varying(40)\n;\n"
                              "ALTER TABLE app.orders\n    ALTER COLUMN %1 SET NOT NULL\n;\n"
                              "ALTER TABLE app.orders RENAME COLUMN name TO title\n;")
                   .arg(QStringLiteral("name").leftJustified(31));
    }
    {
        TTableEditState s = loadedTable(base);
        // Compared with the saved cells, the mark for NOT NULL and the default 0 are gone, which
        // gives the two DROP actions. The blank after DROP DEFAULT is expected.
        edit(s, 0, "1|id|integer||||");
        edit(s, 2, "|qty|integer||||");
        s.Comment.clear();
        // The table's comment has no saved copy in the state, so this flag tells that it changed.
        // An empty comment is written as '', which makes the server remove it.
        s.CommentChanged = true;
        QTest::newRow("drop NOT NULL, clear default, clear comment")
            << s
            << QStringLiteral("ALTER TABLE app.orders\n    ALTER COLUMN %1 DROP NOT NULL\n;\n"
                              "ALTER TABLE app.orders\n    ALTER COLUMN %2 DROP DEFAULT \n;\n"
                              "COMMENT ON TABLE app.orders IS ''\n;")
                   .arg(QStringLiteral("id").leftJustified(31), QStringLiteral("qty").leftJustified(31));
        // Replaces the cells of the previous row's edit. The comparison is again with the saved
        // default 0, so it gives SET DEFAULT 1, not the change from an empty cell.
        edit(s, 2, "|qty|integer|||1|many");
        s.CommentChanged = false;
        QTest::newRow("set default, column comment")
            << s
            << QStringLiteral("ALTER TABLE app.orders\n    ALTER COLUMN %1 DROP NOT NULL\n;\n"
                              "ALTER TABLE app.orders\n    ALTER COLUMN %2 SET DEFAULT 1\n;\n"
                              "COMMENT ON COLUMN app.orders.qty IS 'many'\n;")
                   .arg(QStringLiteral("id").leftJustified(31), QStringLiteral("qty").leftJustified(31));
    }
    {
        TTableEditState s = loadedTable(base);
        // A primary key cannot be extended in place. The old one has to go first, since a table
        // can have just one, and the new column must exist before the new key can name it. The key
        // keeps the name it was loaded with, and its columns follow the grid: id, line.
        s.Constraints = {constraint("Key", "PRIMARY KEY", "(id)")};
        appendNew(s, "1|line|integer||1||");
        QTest::newRow("new key column: drop, add column, add key with the old name")
            << s
            << QStringLiteral("ALTER TABLE app.orders DROP CONSTRAINT \"Key\"\n;\n"
                              "ALTER TABLE app.orders\nADD COLUMN %1integer NOT NULL\n;\n"
                              "ALTER TABLE app.orders ADD CONSTRAINT \"Key\"\nPRIMARY KEY (id, line)\n;")
                   .arg(pad("line"));
        s = loadedTable(base);
        s.Constraints = {constraint("Key", "PRIMARY KEY", "(id)")};
        // Just the key mark is taken away while NOT NULL stays, so the DROP CONSTRAINT stands
        // alone.
        edit(s, 0, "|id|integer||1||");
        QTest::newRow("every key mark removed: the key is dropped")
            << s << QStringLiteral("ALTER TABLE app.orders DROP CONSTRAINT \"Key\"\n;");
    }
    {
        TTableEditState s = loadedTable({"|code|character varying|20|||", "|n|integer||||"});
        // ALTER COLUMN TYPE without COLLATE puts the column back to the type's default collation,
        // so a change from 20 to 40 characters would quietly alter how it sorts. The schema is
        // left empty here, and the name is written without one.
        s.Loaded[0].CollationName = QStringLiteral("C");
        edit(s, 0, "|code|character varying|40|||");
        QTest::newRow("a character type keeps its collation")
            << s
            << QStringLiteral("ALTER TABLE app.orders\n    ALTER COLUMN %1 TYPE character varying(40) COLLATE \"C\"\n;")
                   .arg(QStringLiteral("code").leftJustified(31));
        // An integer has no collation, and the server refuses a COLLATE clause on it.
        edit(s, 0, "|code|integer||||");
        QTest::newRow("another type takes none")
            << s
            << QStringLiteral("ALTER TABLE app.orders\n    ALTER COLUMN %1 TYPE integer\n;")
                   .arg(QStringLiteral("code").leftJustified(31));
    }
    {
        // Exactly 31 characters, so the padding has no room left and its minimum of one blank
        // applies.
        const QString longName = QStringLiteral("a_column_name_of_thirty_one_chx");
        TTableEditState s = loadedTable(base);
        appendNew(s, "|" + longName + "|integer||||");
        QTest::newRow("long new name: one blank before the type")
            << s << QStringLiteral("ALTER TABLE app.orders\nADD COLUMN %1 integer\n;").arg(longName);
    }
}

void TestTableStatements::alterStatements()
{
    QFETCH(TTableEditState, state);
    QFETCH(QString, expected);
    QCOMPARE(alterText(state), expected);
}

void TestTableStatements::recreateTest_data()
{
    QTest::addColumn<TTableEditState>("state");
    QTest::addColumn<bool>("recreate");

    // The third column is an identity, for the two rows that take an identity away or give one. An
    // in-place ALTER serves the other cell changes.
    const QStringList base = {"|a|integer||||", "|b|text||||", "|c|integer|||GENERATED BY DEFAULT AS IDENTITY|"};
    TTableEditState s = loadedTable(base);
    QTest::newRow("unchanged") << s << false;
    // Changes name, type, length, NOT NULL, default and comment together; ALTER statements can do
    // all of these, so the table stays.
    edit(s, 1, "|b2|varchar|10|1|'x'|note");
    QTest::newRow("cells of a loaded column") << s << false;

    s = loadedTable(base);
    appendNew(s, "|d|integer||||");
    QTest::newRow("one column appended") << s << false;
    // Adds to the state that already has one new column. The limit lies between one and two: a
    // second new column means a new table.
    appendNew(s, "|e|integer||||");
    QTest::newRow("two columns appended") << s << true;

    s = loadedTable(base);
    // A new column can only be added at the end of an existing table, so one further up asks for a
    // re-creation. The helper for new rows appends, hence the insertion and the flag by hand.
    s.Rows.insert(1, gridRow("|x|integer||||", 0));
    s.GridChanged = true;
    QTest::newRow("column inserted") << s << true;

    s = loadedTable(base);
    s.Rows.swapItemsAt(0, 1);
    s.GridChanged = true;
    QTest::newRow("column moved") << s << true;

    s = loadedTable(base);
    // Index 2 is the column c; the entry row behind it stays.
    s.Rows.removeAt(2);
    s.GridChanged = true;
    QTest::newRow("last column removed") << s << true;

    s = loadedTable(base);
    edit(s, 2, "|c|integer||||");
    QTest::newRow("identity removed") << s << true;
    s = loadedTable(base);
    edit(s, 0, "|a|integer|||GENERATED ALWAYS AS IDENTITY|");
    QTest::newRow("identity given") << s << true;

    s = loadedTable(base);
    // From here on no cell is changed. Each of the three flags is enough by itself.
    s.SourcePage = true;
    QTest::newRow("source page") << s << true;
    s = loadedTable(base);
    s.StorageRecreate = true;
    QTest::newRow("tablespace changed") << s << true;
    s = loadedTable(base);
    s.TextMode = true;
    QTest::newRow("script instance") << s << true;
}

void TestTableStatements::recreateTest()
{
    QFETCH(TTableEditState, state);
    QFETCH(bool, recreate);
    QCOMPARE(tablesql::NeedsRecreate(state), recreate);
}

void TestTableStatements::hostileNames()
{
    TTableEditState s = loadedTable({"1|Mixed \"q\"|integer||||", "|日本語 列|text||||"});
    // Schema and Name hold the bare names, Prefix the schema already quoted with its dot. The
    // builder uses the prefix as it is, so a test that changes one has to change the other to
    // match.
    s.Schema = QStringLiteral("tst \"S\".x");
    s.Name = QStringLiteral("Orders \"1\"; DROP");
    s.Prefix = QStringLiteral("\"tst \"\"S\"\".x\".");
    const QString table = QStringLiteral("\"tst \"\"S\"\".x\".\"Orders \"\"1\"\"; DROP\"");
    // The comment names the column by its new name, because it runs after the rename.
    edit(s, 1, "|日本語 列2|text||||x");
    QCOMPARE(alterText(s), QStringLiteral("ALTER TABLE %1 RENAME COLUMN \"日本語 列\" TO \"日本語 列2\"\n;\n"
                                          "COMMENT ON COLUMN %1.\"日本語 列2\" IS 'x'\n;")
                               .arg(table));
    QStringList drop;
    tablesql::BuildDrop(s, drop, false);
    QCOMPARE(drop, QStringList({QStringLiteral("DROP TABLE ") + table, QStringLiteral(";")}));
    // A new table gets a key name made from its own. The prefix pk_ goes in front before quoting,
    // so it ends up inside the quotes and the quotes in the name are doubled once.
    s.IsNew = true;
    QVERIFY(createText(s).contains(QStringLiteral("CONSTRAINT \"pk_Orders \"\"1\"\"; DROP\" PRIMARY KEY (\"Mixed \"\"q\"\"\")")));
}

void TestTableStatements::backupName_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("expected");
    // The suffix is an underscore and ten digits, month, day, hour, minute and second, so 15 March
    // at 14:25:30 gives _0315142530. The year is not in it.
    QTest::newRow("short") << "orders" << "orders_0315142530";
    // 19 characters and the suffix of 11 make 30.
    QTest::newRow("25 characters: 19 kept") << "abcdefghijklmnopqrstuvwxy" << "abcdefghijklmnopqrs_0315142530";
    // 19 characters of three bytes would pass 63 bytes with the suffix.
    QTest::newRow("Japanese: cut to 63 bytes") << QString(25, QChar(0x8868)) << QString(17, QChar(0x8868)) + "_0315142530";
    // The emoji takes two UTF-16 units, the 19th and the 20th. A cut after 19 units would leave
    // half of it, so the name keeps the whole pair and has 20 before the suffix.
    QTest::newRow("no pair cut") << QString(18, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") + "z"
                                 << QString(18, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") + "_0315142530";
}

void TestTableStatements::backupName()
{
    QFETCH(QString, table);
    QFETCH(QString, expected);
    const QString name = tablerebuild::BackupTableName(table, QDateTime(QDate(2026, 3, 15), QTime(14, 25, 30)));
    QCOMPARE(name, expected);
    // PostgreSQL cuts identifiers at 63 bytes. A longer name would lose the end of its time
    // suffix, and later statements would name a table other than the one meant.
    QVERIFY(name.toUtf8().size() <= 63);
}

void TestTableStatements::grantStatements()
{
    tablerebuild::TTableAcl acl;
    acl.Owner = QStringLiteral("Owner 1");
    acl.HasAcl = true;
    // In the server's notation an entry is grantee, privilege letters, then grantor. The star
    // belongs to the letter before it, so arw* gives plain grants of INSERT and SELECT, and UPDATE
    // alone with the grant option. An empty grantee, as in the third entry, is PUBLIC.
    acl.Items = {QStringLiteral("\"Owner 1\"=arwdDxt/\"Owner 1\""), QStringLiteral("u1=arw*/\"Owner 1\""),
                 QStringLiteral("=r/\"Owner 1\"")};
    const QStringList sql = tablerebuild::GrantStatements(QStringLiteral("s.t"), acl, false);
    const QString text = sql.join(QLatin1Char('\n'));
    QVERIFY(text.contains(QStringLiteral("GRANT INSERT ON s.t TO u1\n;\nGRANT SELECT ON s.t TO u1\n;\n"
                                         "GRANT UPDATE ON s.t TO u1 WITH GRANT OPTION\n;")));
    QVERIFY(text.contains(QStringLiteral("GRANT SELECT ON s.t TO PUBLIC\n;")));
    QVERIFY(text.contains(QStringLiteral("GRANT TRUNCATE ON s.t TO \"Owner 1\"\n;")));
    // The change of owner comes after the grants.
    QCOMPARE(sql.mid(sql.size() - 2), QStringList({QStringLiteral("ALTER TABLE s.t OWNER TO \"Owner 1\""), QStringLiteral(";")}));
    // The items are still filled in but no longer count: without an access list no GRANT is
    // written, and the owner statement is left.
    acl.HasAcl = false;
    QCOMPARE(tablerebuild::GrantStatements(QStringLiteral("s.t"), acl, false),
             QStringList({QStringLiteral("ALTER TABLE s.t OWNER TO \"Owner 1\""), QStringLiteral(";")}));
}

void TestTableStatements::dataCopy()
{
    // Loaded a, b (renamed B), gen (generated), id (identity), dropped: c.
    const QList<tablerebuild::TCopyColumn> columns = {
        {QStringLiteral("a"), 1, false}, {QStringLiteral("b"), 2, false}, {QStringLiteral("c"), 3, false},
        {QStringLiteral("gen"), 4, true}, {QStringLiteral("id"), 5, false}};
    // The number is the Position of the old column a new one takes its data from, 0 for none. The
    // last item, without a name, stands for the entry row and must not reach the statement.
    const QList<tablerebuild::TNewColumn> newColumns = {
        {0, QStringLiteral("new"), QString()},
        {2, QStringLiteral("B"), QString()},
        {1, QStringLiteral("a"), QString()},
        {4, QStringLiteral("gen"), QStringLiteral("GENERATED ALWAYS AS (a * 2) STORED")},
        {5, QStringLiteral("id"), QStringLiteral("GENERATED ALWAYS AS IDENTITY")},
        {0, QString(), QString()}};
    const QStringList sql =
        tablerebuild::DataCopyStatements(QStringLiteral("s"), QStringLiteral("T"), QStringLiteral("T_0315142530"),
                                         columns, newColumns, false);
    // The columns follow the old table's order, not the new one's. `c` has no successor and `gen`
    // is computed by the server, so both are left out. OVERRIDING SYSTEM VALUE lets the identity
    // column take its old numbers. As those do not move the sequence, setval follows; WHERE M IS
    // NOT NULL leaves the sequence alone for an empty table. The last statement makes deferred
    // constraints check at once.
    QCOMPARE(sql.join(QLatin1Char('\n')),
             QStringLiteral("INSERT INTO s.\"T\"\n  (a, \"B\", id)\n  OVERRIDING SYSTEM VALUE\n"
                            "  SELECT a, b, id FROM s.\"T_0315142530\"\n;\n"
                            "SELECT setval(pg_get_serial_sequence('s.\"T\"', 'id'), M) FROM (SELECT max(id) AS M FROM "
                            "s.\"T\") X WHERE M IS NOT NULL\n;\n"
                            "SET CONSTRAINTS ALL IMMEDIATE\n;"));
    // With no column in common there is nothing to copy, and the closing SET CONSTRAINTS is left
    // out too.
    QVERIFY(tablerebuild::DataCopyStatements(QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("b"), columns,
                                             {{0, QStringLiteral("x"), QString()}}, false)
                .isEmpty());

    // An identity column whose old sequence is known goes on where it stood
    // (not called yet: one step back counts as handed out), in its direction.
    tablerebuild::TCopyColumn up{QStringLiteral("id"), 1, false};
    // The old sequence stood at 120, already handed out. If the largest id is 120 or less it goes
    // on from there, so the next value is 125 even when the last rows had been deleted. A larger
    // id takes its place.
    up.HasSequence = true;
    up.LastValue = QStringLiteral("120");
    up.IsCalled = true;
    up.Increment = QStringLiteral("5");
    // Counts down, so the smallest value matters and the comparison turns round. Not called yet at
    // -10, the last value handed out counts as -10 - -2 = -8. A minimum of -8 or more keeps -10 as
    // the next value; a minimum of -10 means that it is taken, and the next is -12. The cast to
    // numeric keeps the step back from overflowing at the end of bigint.
    tablerebuild::TCopyColumn down = up;
    down.Name = QStringLiteral("dn");
    down.Position = 2;
    down.LastValue = QStringLiteral("-10");
    down.IsCalled = false;
    down.Increment = QStringLiteral("-2");
    // The second clause is in lower case and has options, and it still has to be recognised as an
    // identity.
    const QStringList carried = tablerebuild::DataCopyStatements(
        QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("b"), {up, down},
        {{1, QStringLiteral("id"), QStringLiteral("GENERATED BY DEFAULT AS IDENTITY")},
         {2, QStringLiteral("dn"), QStringLiteral("generated always as identity (increment by -2)")}},
        false);
    // Skips the five lines of the INSERT, its semicolon included, to compare just the sequence
    // statements.
    QCOMPARE(carried.mid(5).join(QLatin1Char('\n')),
             QStringLiteral("SELECT CASE WHEN M IS NULL OR M <= 120 THEN setval(pg_get_serial_sequence('s.t', 'id'), "
                            "120, true) ELSE setval(pg_get_serial_sequence('s.t', 'id'), M, true) END FROM "
                            "(SELECT max(id) AS M FROM s.t) X\n;\n"
                            "SELECT CASE WHEN M IS NULL OR M >= (CAST(-10 AS numeric) - -2) THEN "
                            "setval(pg_get_serial_sequence('s.t', 'dn'), -10, false) ELSE "
                            "setval(pg_get_serial_sequence('s.t', 'dn'), M, true) END FROM "
                            "(SELECT min(dn) AS M FROM s.t) X\n;\n"
                            "SET CONSTRAINTS ALL IMMEDIATE\n;"));
}

void TestTableStatements::renamesInRecreation_data()
{
    QTest::addColumn<TTableEditState>("state");
    QTest::addColumn<QStringList>("createNames");
    QTest::addColumn<QString>("renames");
    const QString alter = QStringLiteral("ALTER TABLE app.orders RENAME COLUMN ");
    TTableEditState base = loadedTable({"|a|integer||||", "|b|text||||", "|c|text||||"});
    base.StorageClauses = false;

    // One name is expected for each grid row, so the entry row gives an empty one at the end.
    QTest::newRow("unchanged") << base << QStringList{"a", "b", "c", ""} << QString();
    TTableEditState s = base;
    edit(s, 0, "|x|integer||||");
    // Puts c before b. The CREATE follows the new order but still says `a`; the rename to x comes
    // as a statement of its own afterwards.
    s.Rows.move(2, 1);
    QTest::newRow("renamed and moved: the loaded name until the end")
        << s << QStringList{"a", "c", "b", ""} << alter + "a TO x\n;";
    s = base;
    // Neither rename can go first, as its target is still in use. One column therefore steps aside
    // under a temporary name: a becomes a_kx1, b becomes a, and a_kx1 becomes b.
    edit(s, 0, "|b|integer||||");
    edit(s, 1, "|a|text||||");
    QTest::newRow("two names change places: one goes aside")
        << s << QStringList{"a", "b", "c", ""}
        << alter + "a TO a_kx1\n;\n" + alter + "b TO a\n;\n" + alter + "a_kx1 TO b\n;";
    s = base;
    // b wants the name of the removed c, which the new table does not have, and a wants that of b.
    // Renaming b first frees its name for a, so the order alone settles it and no temporary name
    // is needed.
    edit(s, 0, "|b|integer||||");
    edit(s, 1, "|c|text||||");
    s.Rows.removeAt(2);
    QTest::newRow("a chain into a removed column's name")
        << s << QStringList{"a", "b", ""} << alter + "b TO c\n;\n" + alter + "a TO b\n;";
    s = base;
    edit(s, 0, "|x|integer||||");
    // The new column cannot be created as `a`, because the loaded column still has that name at
    // this point. It is created as a_kx1 and gets its name once a has become x.
    s.Rows.insert(1, gridRow("|a|date||||", 0));
    s.Rows[1].Saved.clear();
    QTest::newRow("a new column under a renamed column's old name")
        << s << QStringList{"a", "a_kx1", "b", "c", ""} << alter + "a TO x\n;\n" + alter + "a_kx1 TO a\n;";
    // A new table has no loaded names to keep, so the same grid is created directly under its
    // final names and nothing is renamed.
    s.IsNew = true;
    QTest::newRow("new table: the grid's names") << s << QStringList{"x", "a", "b", "c", ""} << QString();
}

void TestTableStatements::renamesInRecreation()
{
    QFETCH(TTableEditState, state);
    QFETCH(QStringList, createNames);
    QFETCH(QString, renames);
    QCOMPARE(tablesql::CreateColumnNames(state), createNames);
    QCOMPARE(tablesql::RenamesAfterCreate(state).join(QLatin1Char('\n')), renames);
}

void TestTableStatements::identityOptions_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QList<qint64>>("values"); // start, increment, min, max, cache
    QTest::addColumn<bool>("cycle");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("text");
    const qint64 intMax = 2147483647;
    // These are the defaults of an ascending integer sequence; the maximum depends on the type.
    // Options equal to the defaults are not written, so the text stays empty.
    QTest::newRow("the server's own choice: nothing")
        << "integer" << QList<qint64>{1, 1, 1, intMax, 1} << false << "orders_id_seq" << QString();
    QTest::newRow("every option")
        << "integer" << QList<qint64>{100, 5, 50, 100000, 3} << true << "orders_id_seq"
        << "START WITH 100 INCREMENT BY 5 MINVALUE 50 MAXVALUE 100000 CACHE 3 CYCLE";
    // An ascending sequence starts at its minimum unless told otherwise. Start and minimum are
    // both 10, so MINVALUE says it all and START WITH is left out.
    QTest::newRow("a minimum alone starts there")
        << "bigint" << QList<qint64>{10, 1, 10, std::numeric_limits<qint64>::max(), 1} << false << "orders_id_seq"
        << "MINVALUE 10";
    // When counting down the defaults turn round: the start and the maximum are -1 and the minimum
    // is the lowest value of the type. Just the increment differs.
    QTest::newRow("descending with its own defaults")
        << "smallint" << QList<qint64>{-1, -1, -32768, -1, 1} << false << "orders_id_seq" << "INCREMENT BY -1";
    // The usual maximum when counting down is -1, so 0 has to be named. The start equals that
    // maximum and follows from it.
    QTest::newRow("descending from 0")
        << "integer" << QList<qint64>{0, -2, -2147483648LL, 0, 1} << false << "orders_id_seq"
        << "INCREMENT BY -2 MAXVALUE 0";
    // The server would choose orders_id_seq, from table and column. Another name has to be given,
    // with its schema and quoted.
    QTest::newRow("a name of its own")
        << "integer" << QList<qint64>{1, 1, 1, intMax, 1} << false << "Seq \"x\"" << "SEQUENCE NAME app.\"Seq \"\"x\"\"\"";
}

void TestTableStatements::identityOptions()
{
    QFETCH(QString, type);
    QFETCH(QList<qint64>, values);
    QFETCH(bool, cycle);
    QFETCH(QString, sequence);
    QFETCH(QString, text);
    TIdentitySequence s;
    s.Known = true;
    s.Schema = QStringLiteral("app");
    s.Name = sequence;
    s.Type = type;
    s.Start = values.at(0);
    s.Increment = values.at(1);
    s.Min = values.at(2);
    s.Max = values.at(3);
    s.Cache = values.at(4);
    s.Cycle = cycle;
    // The fifth argument decides whether the sequence's name may be written. It is true here and
    // false in the call for a copy below.
    QCOMPARE(tabledef::IdentityOptionsText(s, QStringLiteral("app"), QStringLiteral("orders"), QStringLiteral("id"),
                                           true, false),
             text);
    // A copy names no sequence: the server gives it one of its own.
    const QString unnamed = tabledef::IdentityOptionsText(s, QStringLiteral("app"), QStringLiteral("orders"),
                                                          QStringLiteral("id"), false, false);
    QVERIFY(!unnamed.contains(QStringLiteral("SEQUENCE NAME")));

    // The CREATE writes them after the identity clause of a loaded column
    // while its cell has no options of its own.
    TTableEditState state = loadedTable({QStringLiteral("|id|%1|||GENERATED BY DEFAULT AS IDENTITY|").arg(type)});
    state.Loaded[0].Sequence = s;
    // The third line of the text is the single column's, after the CREATE TABLE line and the
    // parenthesis. Being the last column, it ends without a comma.
    const QString line = createText(state).split(QLatin1Char('\n')).at(2);
    QCOMPARE(line, QStringLiteral("    ") + pad(QStringLiteral("id")) + type + " GENERATED BY DEFAULT AS IDENTITY"
                       + (text.isEmpty() ? QString() : " (" + text + ")"));
    // Both kinds of clause begin with GENERATED and have an AS. Options in parentheses must not
    // make an identity look like a generated expression, and lower case must not hide it.
    QVERIFY(tablesql::IsIdentityClause(QStringLiteral("GENERATED ALWAYS AS IDENTITY (START WITH 5)")));
    QVERIFY(!tablesql::IsGeneratedExpression(QStringLiteral("generated by default as identity (cache 2)")));
}

QTEST_GUILESS_MAIN(TestTableStatements)
#include "tst_tablestatements.moc"
