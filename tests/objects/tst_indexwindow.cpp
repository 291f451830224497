// Index window: the printed definition cut into the pieces the window keeps,
// the statements it writes, its control rules, and round trips on the test
// cluster (every kind of stored index is opened, recompiled from the source
// page and reads back the same), with names that need quoting everywhere.
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/objectscript.h"
#include "controls/frmddlexec.h"
#include "controls/frmddlpreview.h"
#include "controls/kxcheckbox.h"
#include "controls/kxcombobox.h"
#include "controls/kxlistbox.h"
#include "controls/kxmemo.h"
#include "controls/kxradiobutton.h"
#include "controls/kxstredit.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/objecttypes.h"
#include "core/tooloptions.h"
#include "core/quoting.h"
#include "frames/framemo.h"
#include "frames/frastorage.h"
#include "objects/frmindex.h"
#include "objects/objectswindows.h"
#include "objects/indexstatements.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "support/child.h"
#include "support/compilewait.h"
#include "support/kxtestsupport.h"
#include "support/runasuser.h"
#include "support/savedoptions.h"
#include "support/sessionsql.h"
#include "support/windowscalar.h"
#include "support/tctlprobe.h"

#include <QBuffer>
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

namespace {

// Exercises the statement functions directly from tables of rows, then drives real TfrmIndex
// windows through their child widgets. One scratch schema serves the whole run, and the slots
// share it by giving their indexes different names. A database slot typically creates an index by
// SQL, builds the fixture, opens a window, waits with loaded(), acts on the controls, calls
// Compile(), waits with waitCompiled() and loaded(), and then compares the recorded previews and
// the result of indexDef(). Both waits matter, because widgets and catalog may be read only after
// the run and the reread that follows it.
const QString Schema = QStringLiteral("tst_ix \"S\".x");
// The names hold quotes, spaces and, in the schema, a dot, so a name pasted into SQL unquoted, or
// split at its dot, breaks at once. Quoted, this one is written "Tab ""1""".
const QString Table = QStringLiteral("Tab \"1\"");
const QString PartTable = QStringLiteral("Part t");

// Gives the quoted schema and name for use in SQL text. The tests also compare it with what the
// window writes, so both sides have to quote in the same way.
QString qt(const QString &name)
{
    return kxtest::qualifiedName(Schema, name);
}

// The definition and tablespace of an index as the server reads them; empty
// when there is no such index.
QString indexDef(TfrmObject *conn, const QString &name)
{
    // The three parts are joined into one string so that a single comparison covers them. An index
    // in the database's default tablespace ends in "@0", and the last number counts its child
    // indexes: 0 for an ordinary index, 1 for the one on the partitioned table, which has one
    // partition.
    return kxtest::scalar(conn,
                          QStringLiteral("SELECT pg_get_indexdef(C.oid) || ' @' || C.reltablespace::text || ' ' || "
                                         "(SELECT count(*) FROM pg_inherits WHERE inhparent = C.oid)::text "
                                         "FROM pg_class C JOIN pg_namespace N ON N.oid = C.relnamespace "
                                         "WHERE N.nspname = :S AND C.relname = :N"),
                          {Schema, name});
}

// The shared run with the storage clause shown and no call from a table window.
struct Session : kxtest::DefinitionSession
{
    // AppOption is shared by the whole program, so these values have to be in place before a
    // window reads them. That is why the slots build the fixture ahead of their first window.
    Session()
    {
        AppOption.ShowStorageSource = true;
        AppOption.flgCallFromTbl = false;
    }
};

// The window once its definition has been read; null when it closed meanwhile.
TfrmIndex *loaded(TfrmIndex *w)
{
    // Reading is asynchronous, so the wait is repeated after a page change, a compile or a leave
    // handler, as each of them may start another read. Callers check the result for null before
    // they touch the window again.
    return kxtest::waitWhile(w, &TfrmIndex::DefineLoading);
}

// Selects by exact item text and deselects everything else. A name that is not in the list is
// passed over silently, so the button click after it would then do nothing. The order of names has
// no effect on the selection.
void selectColumns(TkxListBox *list, const QStringList &names)
{
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(names.contains(list->item(i)->text()));
}

// Keeps the display order, so comparing the result checks the order of the key columns and not
// only which ones are there.
QStringList items(const TkxListBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Keeps an execution dialog's log as the dialog closes.
class LogAtClose : public QObject
{
public:
    // Overwritten at each close the filter sees, so it holds the log of the dialog that closed
    // last.
    QStringList lines;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The log is read while the dialog and its memo still exist. The cast is unchecked, so the
        // filter may be installed on TfrmDDLExec dialogs only.
        if (event->type() == QEvent::Close)
            lines = kxtest::memoLines(static_cast<TfrmDDLExec *>(watched), QStringLiteral("txtLog"));
        // Returning false lets the event travel on, so the dialog still closes.
        return false;
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared here, with initTestCase first and
// cleanupTestCase last. A slot whose name ends in _data fills the table for the slot of the same
// name without the ending, which then runs once per row. The column names and types there must
// match the QFETCH and QTEST calls.
class TestIndexWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void parseDefinition_data();
    void parseDefinition();
    void keyDecoration_data();
    void keyDecoration();
    void expressionList_data();
    void expressionList();
    void createStatement_data();
    void createStatement();
    void methodRule_data();
    void methodRule();
    void queryTexts();

    void roundTrip_data();
    void roundTrip();
    void keptPiecesOnDefinitionPage_data();
    void keptPiecesOnDefinitionPage();
    void newIndexOnTable();
    void hashWithTwoColumnsRefused();
    void unchangedIndexReportsNoChange();
    void tablespaceOnlyAlters();
    void failedSourceKeepsTheIndex();
    void controlRules_data();
    void controlRules();
    void columnPickersAndSchemaBox();
    void actionStates();
    void toastIndexIsReadOnly();
    void scriptOutput();
    void deleteCommand();
};

void TestIndexWindow::initTestCase()
{
    RegisterObjectsWindows();
    // Without a database the setup ends here without failing, so the tests that only build or
    // parse text still run. The others begin with their own KX_REQUIRE_DB.
    if (!kxtest::haveDatabase())
        return;
    // The column types are chosen for the access methods tested later: int arrays for gin, a point
    // for gist, a date for brin. The partitioned table gets a partition, so that an index on it
    // has a child index to lose. Passing the three names in one arg() call replaces all the
    // markers in one pass.
    kxtest::makeScratchSchema(
        Schema, QStringLiteral("CREATE TABLE %1 (a int, \"B col\" text, c int, arr int[], arr2 int[], p point, d date, big text);"
                               "CREATE TABLE %2 (a int, b text) PARTITION BY RANGE (a);"
                               "CREATE TABLE %3 PARTITION OF %2 FOR VALUES FROM (0) TO (100);")
                    .arg(qt(Table), qt(PartTable), qt(QStringLiteral("part one"))));
}

void TestIndexWindow::cleanupTestCase()
{
    // Indexes that the slots leave behind go with the schema.
    kxtest::dropScratchSchema(Schema);
}

// ---- statements without a server ----------------------------------------------

void TestIndexWindow::parseDefinition_data()
{
    // The expected pieces are verbatim text. Keys are the entries of the key list with their order
    // and class words, extras is whatever stands between the closing parenthesis of that list and
    // the predicate, and the predicate includes the word WHERE. A missing piece is an empty
    // string.
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("extras");
    QTest::addColumn<QString>("predicate");
    QTest::newRow("plain") << "CREATE INDEX i ON s.t USING btree (a)" << "btree" << QStringList{"a"} << "" << "";
    QTest::newRow("order per key")
        << "CREATE INDEX i ON s.t USING btree (a DESC NULLS LAST, \"B col\" NULLS FIRST, c)" << "btree"
        << QStringList{"a DESC NULLS LAST", "\"B col\" NULLS FIRST", "c"} << "" << "";
    QTest::newRow("include, storage, predicate")
        << "CREATE UNIQUE INDEX i ON s.t USING btree (a) INCLUDE (c) NULLS NOT DISTINCT WITH (fillfactor='70') "
           "WHERE (a > 0)"
        << "btree" << QStringList{"a"} << "INCLUDE (c) NULLS NOT DISTINCT WITH (fillfactor='70')" << "WHERE (a > 0)";
    // The key list holds five commas and only one of them separates keys. The others stand inside
    // the function calls, one of them within a literal, and a literal also holds a closing
    // parenthesis that must not end the list.
    QTest::newRow("expressions with commas and literals")
        << "CREATE INDEX i ON s.t USING gin (to_tsvector('simple'::regconfig, b), coalesce(c, ')', ','))"
        << "gin" << QStringList{"to_tsvector('simple'::regconfig, b)", "coalesce(c, ')', ',')"} << "" << "";
    // Searching for the plain words would go wrong four times here: the index name contains "USING
    // hash (", the schema is called WHERE, the table name has a parenthesised part, and the key
    // has WHERE and a comma in it. Quoted names and literals have to be stepped over as units.
    QTest::newRow("names that look like the grammar")
        << "CREATE INDEX \"x USING hash (\" ON \"WHERE\".\"t (a)\" USING hash (\"WHERE, b\") WHERE (\"WHERE, b\" <> 'WHERE ')"
        << "hash" << QStringList{"\"WHERE, b\""} << "" << "WHERE (\"WHERE, b\" <> 'WHERE ')";
    // After C++ unescaping the literal reads E'\\'')'. The two backslashes are one escaped
    // backslash, the two quotes are one quote, and the parenthesis is still text. Taking the
    // second backslash as an escape for the quote would end the literal too early and upset the
    // parenthesis count.
    QTest::newRow("escape string") << "CREATE INDEX i ON s.t USING btree (a) WHERE (b <> E'\\\\'')')"
                                   << "btree" << QStringList{"a"} << "" << "WHERE (b <> E'\\\\'')')";
    // The server prints ONLY in the definition of an index on a partitioned table, so the parser
    // has to get past it to reach the method.
    QTest::newRow("partitioned") << "CREATE INDEX i ON ONLY s.p USING btree (b)" << "btree" << QStringList{"b"}
                                 << "" << "";
}

void TestIndexWindow::parseDefinition()
{
    QFETCH(QString, definition);
    TkxIndexDefinition parts;
    QVERIFY(ParseIndexDefinition(definition, parts));
    QTEST(parts.Method, "method");
    QTEST(parts.Keys, "keys");
    QTEST(parts.Extras, "extras");
    QTEST(parts.Predicate, "predicate");
    // Two texts that must be refused: one has no USING part, the other never closes its key list.
    // They reuse the same parts object and so come after the comparisons, which would otherwise
    // look at whatever a refused parse left there.
    QVERIFY(!ParseIndexDefinition(QStringLiteral("CREATE INDEX i ON t (a)"), parts));
    QVERIFY(!ParseIndexDefinition(QStringLiteral("CREATE INDEX i ON t USING btree (a"), parts));
}

void TestIndexWindow::keyDecoration_data()
{
    // The decoration keeps its leading blank, so column plus decoration gives the item back: "a"
    // and " DESC NULLS LAST" make "a DESC NULLS LAST". The column is given as it is printed in the
    // definition, with its quotes where it has them.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("decoration");
    QTest::newRow("bare") << "a" << "a" << "";
    QTest::newRow("order") << "a DESC NULLS LAST" << "a" << " DESC NULLS LAST";
    QTest::newRow("collation and class") << "\"B col\" COLLATE \"C\" text_pattern_ops" << "\"B col\""
                                         << " COLLATE \"C\" text_pattern_ops";
    // The item begins with the letter "a" but names another column. A bare prefix test would
    // answer "b DESC", so the match has to stop at the end of the name.
    QTest::newRow("longer name") << "ab DESC" << "a" << "";
    QTest::newRow("other column") << "b DESC" << "a" << "";
}

void TestIndexWindow::keyDecoration()
{
    QFETCH(QString, item);
    QFETCH(QString, column);
    QTEST(KeyDecoration(item, column), "decoration");
}

void TestIndexWindow::expressionList_data()
{
    // Each line is trimmed, blank ones are dropped, and the rest are joined with a comma and a
    // blank unless the line already ends in a comma. So "lower(a)," and "b" give "lower(a),b",
    // while "lower(a)" and "b" give "lower(a), b". Without the second rule a list typed one
    // expression per line would not be valid SQL.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("list");
    QTest::newRow("comma kept") << QStringList{"lower(a),", "b"} << "lower(a),b";
    QTest::newRow("comma added") << QStringList{"lower(a)", "b"} << "lower(a), b";
    QTest::newRow("blank lines and tabs") << QStringList{"", "\tlower(a) ", "  ", "b\r"} << "lower(a), b";
    QTest::newRow("empty") << QStringList{"", " "} << "";
}

void TestIndexWindow::expressionList()
{
    QFETCH(QStringList, lines);
    QTEST(IndexExpressionList(lines), "list");
}

void TestIndexWindow::createStatement_data()
{
    // A statement is a list of lines with the closing semicolon on a line of its own. Empty pieces
    // leave no blank line behind: the first row has neither extras nor a predicate and ends right
    // after its tablespace clause.
    QTest::addColumn<bool>("unique");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("extras");
    QTest::addColumn<QStringList>("storage");
    QTest::addColumn<QString>("predicate");
    QTest::addColumn<QStringList>("lines");
    // The expected spelling of the raw name ix "q": the inner quotes are doubled and the whole is
    // quoted once more.
    const QString name = QStringLiteral("\"ix \"\"q\"\"\"");
    QTest::newRow("table index with tablespace")
        << true << "btree" << "" << QStringList{"TABLESPACE \"fast\""} << ""
        << QStringList{"CREATE UNIQUE INDEX " + name, "ON \"s\".\"T\"", "USING btree", "(\"a\", \"b\" DESC)",
                       "TABLESPACE \"fast\"", ";"};
    // The tablespace clause stands between the storage parameters and the predicate.
    QTest::newRow("kept pieces in grammar order")
        << false << "gin" << "INCLUDE (c) WITH (fastupdate='off')" << QStringList{"TABLESPACE \"fast\""}
        << "WHERE (a > 0)"
        << QStringList{"CREATE INDEX " + name, "ON \"s\".\"T\"", "USING gin", "(\"a\", \"b\" DESC)",
                       "INCLUDE (c) WITH (fastupdate='off')", "TABLESPACE \"fast\"", "WHERE (a > 0)", ";"};
    // Shows that a method name is quoted only when it has to be, as btree and gin above are
    // written bare.
    QTest::newRow("method name that needs quotes") << false << "My AM" << "" << QStringList() << ""
        << QStringList{"CREATE INDEX " + name, "ON \"s\".\"T\"", "USING \"My AM\"", "(\"a\", \"b\" DESC)", ";"};
}

void TestIndexWindow::createStatement()
{
    // Held for the whole slot, because the next statement changes an option that the rest of the
    // program shares.
    const kxtest::SavedOptions saved;
    AppOption.UseLowerName = true;
    TkxIndexStatement s;
    QFETCH(bool, unique);
    QFETCH(QString, method);
    QFETCH(QString, extras);
    QFETCH(QStringList, storage);
    QFETCH(QString, predicate);
    s.Unique = unique;
    s.Name = QStringLiteral("ix \"q\"");
    // The fields differ in what they expect. The prefix comes in quoted and with its dot, and the
    // key items are finished SQL, whereas Name, Table and Method are raw and get quoted while the
    // statement is built. So "s". and T become "s"."T"; a raw prefix or a quoted table name would
    // come out wrong.
    s.TablePrefix = QStringLiteral("\"s\".");
    s.Table = QStringLiteral("T");
    s.Method = method;
    s.KeyItems = QStringList{QStringLiteral("\"a\""), QStringLiteral("\"b\" DESC")};
    s.Extras = extras;
    s.StorageLines = storage;
    s.Predicate = predicate;
    QTEST(IndexCreateStatement(s), "lines");
    // These two checks do not depend on the row. The ALTER builder takes a finished prefix, just
    // like the field above.
    QCOMPARE(IndexAlterTablespace(QStringLiteral("\"s\"."), QStringLiteral("ix \"q\""), QStringLiteral("t s")),
             QStringList({"ALTER INDEX \"s\"." + QStringLiteral("\"ix \"\"q\"\"\"") + " SET TABLESPACE \"t s\"", ";"}));
    // Here the schema is a raw name and not a prefix. The dot in a.b must stay inside one pair of
    // quotes, and a name that itself contains quotes, "x", ends up as """x""".
    QCOMPARE(IndexDropStatement(QStringLiteral("a.b"), QStringLiteral("\"x\"")),
             QStringList({"DROP INDEX \"a.b\".\"\"\"x\"\"\"", ";"}));
}

void TestIndexWindow::methodRule_data()
{
    // The order of choice is the checked button, then the method of the stored index, then btree.
    // The middle step matters for gin, gist and spgist, which have no button: with nothing
    // checked, a rewrite would otherwise turn a gin index into a b-tree.
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("written");
    QTest::newRow("new index, nothing checked") << "" << "" << "btree";
    QTest::newRow("new index, hash") << "hash" << "" << "hash";
    QTest::newRow("gin keeps its method") << "" << "gin" << "gin";
    QTest::newRow("spgist keeps its method") << "" << "spgist" << "spgist";
    QTest::newRow("user's choice wins") << "btree" << "gist" << "btree";
}

void TestIndexWindow::methodRule()
{
    QFETCH(QString, checked);
    QFETCH(QString, stored);
    QTEST(IndexMethod(checked, stored), "written");
}

void TestIndexWindow::queryTexts()
{
    // Partitioned indexes and tables load from version 11 and 10 on; values are bound.
    QVERIFY(StoredIndexSQL(110000).contains(QLatin1String("('i', 'I')")));
    QVERIFY(StoredIndexSQL(100000).contains(QLatin1String("('i')")));
    // Kind p is the partitioned table and m the materialized view. The old server is asked for
    // ordinary and TOAST tables alone.
    QVERIFY(IndexTableColumnSQL(150000).contains(QLatin1String("'r', 't', 'm', 'p'")));
    QVERIFY(IndexTableColumnSQL(90200).contains(QLatin1String("('r', 't')")));
    // INCLUDE columns came with version 11, and indnkeyatts with them, which counts the key
    // columns only. On version 10 that column does not exist, and indnatts gives the same number
    // because each column is a key.
    QVERIFY(StoredIndexSQL(150000).contains(QLatin1String("indnkeyatts")));
    QVERIFY(StoredIndexSQL(100000).contains(QLatin1String("indnatts")));
    for (const QString &sql : {StoredIndexSQL(150000), IndexTableColumnSQL(150000)})
        QVERIFY(sql.contains(QLatin1Char(':')));
}

// ---- on the test cluster -------------------------------------------------------

void TestIndexWindow::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("create");
    // With 0 the keys are compared with the items of the column list, with 1 with the lines of the
    // expression box. An expression index therefore has a single string in the keys column,
    // holding the whole list.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shownMethod"); // the checked button, empty for none
    QTest::addColumn<QStringList>("keys");    // the key list, or the expression box
    const QString t = qt(Table);
    // NULLS FIRST is the default for a descending key and not for an ascending one, so the server
    // prints it back for the second key only. The list shows plain column names, and the order
    // words have to survive without being visible in it.
    QTest::newRow("order per key") << "ix \"multi\"" << "(a DESC NULLS FIRST, \"B col\" NULLS FIRST, c)" << 0 << "btree"
                                   << QStringList{"a", "B col", "c"};
    // The INCLUDE columns c and big are stored in the index but are not keys, so the list must
    // show a alone.
    QTest::newRow("unique with include") << "ix_uniq" << "(a) INCLUDE (c, big) WITH (fillfactor = 70)" << 0
                                         << "btree" << QStringList{"a"};
    QTest::newRow("unique nulls not distinct") << "ix_nnd" << "(c) NULLS NOT DISTINCT" << 0 << "btree"
                                               << QStringList{"c"};
    QTest::newRow("partial") << "Ix Partial" << "(\"B col\") WHERE a > 0 AND \"B col\" <> 'x'" << 0 << "btree"
                             << QStringList{"B col"};
    QTest::newRow("expression with predicate") << "ix_expr" << "(lower(\"B col\"), c DESC) WHERE c IS NOT NULL" << 1
                                               << "btree" << QStringList{"lower(\"B col\"), c DESC"};
    // For gin, gist and spgist no method button may be checked. The expected empty string makes
    // all three button comparisons in the test ask for false.
    QTest::newRow("gin") << "ix_gin" << "USING gin (arr, arr2)" << 0 << "" << QStringList{"arr", "arr2"};
    QTest::newRow("gist") << "ix_gist" << "USING gist (p)" << 0 << "" << QStringList{"p"};
    QTest::newRow("spgist") << "ix_spgist" << "USING spgist (\"B col\")" << 0 << "" << QStringList{"B col"};
    QTest::newRow("hash") << "ix_hash" << "USING hash (c)" << 0 << "hash" << QStringList{"c"};
    QTest::newRow("brin with storage") << "ix_brin" << "USING brin (d) WITH (pages_per_range = 16)" << 0 << "brin"
                                       << QStringList{"d"};
    QTest::newRow("collation and operator class") << "ix_coll" << "(\"B col\" COLLATE \"C\" text_pattern_ops DESC)"
                                                  << 0 << "btree" << QStringList{"B col"};
    // An empty create text sends the test to the partitioned table, where the index is made on
    // column b.
    QTest::newRow("partitioned table") << "ix_part" << "" << 0 << "btree" << QStringList{"b"};
}

void TestIndexWindow::roundTrip()
{
    KX_REQUIRE_DB();
    QFETCH(QString, name);
    QFETCH(QString, create);
    QFETCH(int, kind);
    QFETCH(QString, shownMethod);
    QFETCH(QStringList, keys);
    const QString target = create.isEmpty() ? qt(PartTable) + QStringLiteral(" (b)") : qt(Table) + QLatin1Char(' ')
                                                                                      + create;
    // UNIQUE is decided by the index name, so a new unique row needs a name that begins with
    // ix_uniq or has to be added to this condition. The index is created under the test user's own
    // login, which makes that user its owner and lets the window drop it later.
    kxtest::runAsUser(QStringLiteral("CREATE %1INDEX %2 ON %3")
                          .arg(name.startsWith(QLatin1String("ix_uniq")) || name == QLatin1String("ix_nnd")
                                   ? QStringLiteral("UNIQUE ")
                                   : QString(),
                               QuoteName(name), target));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    const QString before = indexDef(conn, name);
    // Without this check a CREATE that made nothing would leave two empty strings to compare at
    // the end, and they would be equal.
    QVERIFY(!before.isEmpty());

    // The definition page shows the stored index.
    auto *w = new TfrmIndex(conn, Schema, name, omDefine);
    QVERIFY(loaded(w));
    QCOMPARE(w->GetIndexKind(), kind);
    QCOMPARE(kxtest::child<TkxRadioButton>(w, "rdoBtree")->isChecked(), shownMethod == QLatin1String("btree"));
    QCOMPARE(kxtest::child<TkxRadioButton>(w, "rdoHash")->isChecked(), shownMethod == QLatin1String("hash"));
    QCOMPARE(kxtest::child<TkxRadioButton>(w, "rdoBrin")->isChecked(), shownMethod == QLatin1String("brin"));
    QCOMPARE(kind == 0 ? items(kxtest::child<TkxListBox>(w, "lstIdxCol")) : kxtest::child<TkxMemo>(w, "txtFunc")->Lines()->ToStringList(), keys);
    // Filling the controls during the load must not count as an edit.
    QVERIFY(!w->Modified());
    QVERIFY(!w->IsNew());

    // The source page, compiled as it stands: DROP, then the CREATE shown.
    auto *tabSource = kxtest::child<QWidget>(w, "tabSource");
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    pagObject->setCurrentWidget(tabSource);
    // Changing the page starts a load of its own, and the memo can be read only after that. The
    // next check makes sure that the window did not go back to the first page.
    QVERIFY(loaded(w));
    QCOMPARE(pagObject->currentWidget(), tabSource);
    const QStringList source = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
    QVERIFY2(source.first().startsWith(QLatin1String("CREATE ")), qPrintable(source.join('\n')));
    // The server prints ONLY for the partitioned index. Run in that form, the CREATE would make
    // the parent index without one for each partition, so the source page has to leave the word
    // out.
    QVERIFY(!source.join('\n').contains(QLatin1String(" ONLY ")));
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(loaded(w));
    // DROP and CREATE go out as one run with one preview. Its first two entries are the DROP and
    // its semicolon, and everything from the third on must be the source page line by line.
    QCOMPARE(fixture.previews.size(), 1);
    QCOMPARE(fixture.previews.first().mid(0, 2),
             QStringList({QStringLiteral("DROP INDEX ") + kxtest::qualifiedName(Schema, name),
                          QStringLiteral(";")}));
    QCOMPARE(fixture.previews.first().mid(2), source);
    // Covers the definition, the tablespace and the number of child indexes, so an index rebuilt
    // without its partition's child would be noticed here.
    QCOMPARE(indexDef(conn, name), before);
    QVERIFY(!w->Modified());
    QCOMPARE(fixture.messages(), QStringList());

    // The script output writes the same statement.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OutputScript(*conn, otIndex, Schema, name, buffer);
    // The script is written as UTF-16, two bytes for each code unit, hence half the byte count.
    // Each line ends in CR LF, the last one too.
    const QString script = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data().constData()),
                                              buffer.data().size() / 2);
    QCOMPARE(script, source.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    kxtest::closeWindow(w);
}

void TestIndexWindow::keptPiecesOnDefinitionPage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("create");
    // The expected text is the server's own spelling: fillfactor = 60 comes back as '60' in
    // quotes, and the condition a > 1 comes back in parentheses.
    QTest::addColumn<QString>("expected"); // the definition after the change, from USING on
    // Removing a key keeps the order of the others, re-adding one puts it last.
    QTest::newRow("order kept on the other keys")
        << "ix_k1" << "(a DESC NULLS LAST, \"B col\" COLLATE \"C\" text_pattern_ops, c)"
        << "USING btree (a DESC NULLS LAST, \"B col\" COLLATE \"C\" text_pattern_ops)";
    QTest::newRow("include, storage and predicate kept")
        << "ix_k2" << "(a, c) INCLUDE (big) WITH (fillfactor = 60) WHERE a > 1"
        << "USING btree (a) INCLUDE (big) WITH (fillfactor='60') WHERE (a > 1)";
    QTest::newRow("gin keeps its method") << "ix_k3" << "USING gin (arr, arr2)" << "USING gin (arr2)";
}

void TestIndexWindow::keptPiecesOnDefinitionPage()
{
    KX_REQUIRE_DB();
    QFETCH(QString, name);
    QFETCH(QString, create);
    QFETCH(QString, expected);
    kxtest::runAsUser(QStringLiteral("CREATE INDEX %1 ON %2 %3").arg(QuoteName(name), qt(Table), create));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmIndex(conn, Schema, name, omDefine);
    QVERIFY(loaded(w));
    // The first key column of the list goes (the last one for the others).
    const QString last = items(kxtest::child<TkxListBox>(w, "lstIdxCol")).constLast();
    selectColumns(kxtest::child<TkxListBox>(w, "lstIdxCol"), {name == QLatin1String("ix_k3") ? QStringLiteral("arr") : last});
    w->btnDelClick();
    QVERIFY(w->Modified());
    // The key columns of an index cannot be altered in place, so after this edit the compile has
    // to drop and create. The pieces that no control shows must then come from the definition read
    // earlier.
    QVERIFY(w->IsCreateMode());
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(loaded(w));
    const QString after = indexDef(conn, name);
    // Compared with contains, because the full text also has the index and table names in front
    // and the tablespace and child count behind.
    QVERIFY2(after.contains(expected), qPrintable(after));
    kxtest::closeWindow(w);
}

void TestIndexWindow::newIndexOnTable()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // Opened as the table window opens it: through the connection window, with the table.
    QWidget *opened = conn->OpenObject(otIndex, Schema, QString(), omDefine, false, 0, -1, Table);
    auto *w = qobject_cast<TfrmIndex *>(opened);
    QVERIFY(w);
    QVERIFY(loaded(w));
    QVERIFY(w->IsNew());
    QCOMPARE(w->windowTitle(), QStringLiteral("INDEX - 新規"));
    auto *tabSource = kxtest::child<QWidget>(w, "tabSource");
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    // There is no stored index yet, so there is no source or storage to show. Both pages are
    // hidden, and the source page comes back after the compile.
    QVERIFY(!pagObject->isTabVisible(pagObject->indexOf(tabSource)));
    QVERIFY(!pagObject->isTabVisible(pagObject->indexOf(kxtest::child<QWidget>(w, "tabStorage"))));
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbTableName")->currentText(), Table);
    QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstTabCol")),
             QStringList({"a", "B col", "c", "arr", "arr2", "p", "d", "big"}));
    kxtest::child<TkxStrEdit>(w, "txtName")->setText(QStringLiteral("New \"ix\""));
    // The names are given here as c, B col, and the key list must still come out as B col, c: the
    // columns are added in the order they have in the table list, whatever order they were picked
    // in.
    selectColumns(kxtest::child<TkxListBox>(w, "lstTabCol"), {QStringLiteral("c"), QStringLiteral("B col")});
    w->btnInsClick();
    QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstIdxCol")), QStringList({"B col", "c"})); // table order
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(loaded(w));
    QCOMPARE(fixture.previews.size(), 1);
    // The window quotes both columns, while the server prints back only the one that needs it. The
    // check on indexDef() below therefore has c without quotes.
    QCOMPARE(fixture.previews.first(),
             QStringList({"CREATE INDEX \"New \"\"ix\"\"\"", "ON " + qt(Table), "USING btree", "(\"B col\", \"c\")",
                          ";"}));
    QVERIFY(indexDef(conn, QStringLiteral("New \"ix\"")).contains(QLatin1String("USING btree (\"B col\", c)")));
    // The window now shows the stored index.
    QVERIFY(!w->IsNew());
    // The title is built from the name that was entered, so the window has moved from a new index
    // to the stored one without being opened again.
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("INDEX - ") + Schema + QStringLiteral(".New \"ix\" @ ")));
    QVERIFY(pagObject->isTabVisible(pagObject->indexOf(tabSource)));
    kxtest::closeWindow(w);
}

void TestIndexWindow::hashWithTwoColumnsRefused()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmIndex(conn, Schema, QString(), omDefine, Table);
    QVERIFY(loaded(w));
    kxtest::child<TkxStrEdit>(w, "txtName")->setText(QStringLiteral("ix_h2"));
    selectColumns(kxtest::child<TkxListBox>(w, "lstTabCol"), {QStringLiteral("a"), QStringLiteral("c")});
    w->btnInsClick();
    kxtest::child<TkxRadioButton>(w, "rdoHash")->click();
    // A PostgreSQL hash index takes one column. The window refuses two by itself: the message
    // appears once, EAbort ends the compile, and no preview is made, so nothing has reached the
    // server. The window stays open with its entries, which lets the slot go on.
    QVERIFY_THROWS_EXCEPTION(EAbort, w->Compile());
    QCOMPARE(fixture.messages(), QStringList({"ハッシュ使用時は1項目のみ指定して下さい。"}));
    QVERIFY(fixture.previews.isEmpty());
    // With one column the third line is USING hash.
    selectColumns(kxtest::child<TkxListBox>(w, "lstIdxCol"), {QStringLiteral("c")});
    w->btnDelClick();
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(loaded(w));
    // The refused attempt added no preview, so the first one belongs to this compile. Its entries
    // 0 and 1 are the CREATE INDEX and ON lines.
    QCOMPARE(fixture.previews.first().at(2), QStringLiteral("USING hash"));
    QVERIFY(indexDef(conn, QStringLiteral("ix_h2")).contains(QLatin1String("USING hash (a)")));
    kxtest::closeWindow(w);
}

void TestIndexWindow::unchangedIndexReportsNoChange()
{
    KX_REQUIRE_DB();
    kxtest::runAsUser(QStringLiteral("CREATE INDEX ix_same ON %1 (a)").arg(qt(Table)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmIndex(conn, Schema, QStringLiteral("ix_same"), omDefine);
    QVERIFY(loaded(w));
    // A change taken back leaves nothing to do.
    selectColumns(kxtest::child<TkxListBox>(w, "lstIdxCol"), {QStringLiteral("a")});
    w->btnDelClick();
    selectColumns(kxtest::child<TkxListBox>(w, "lstTabCol"), {QStringLiteral("a")});
    w->btnInsClick();
    // Taking the change back does not clear the flag, so the compile does start. It has to find
    // out from the contents that nothing differs, says so in its message, and only then clears the
    // flag.
    QVERIFY(w->Modified());
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(loaded(w));
    QCOMPARE(fixture.messages(), QStringList({"変更箇所が見つかりませんでした。"}));
    QVERIFY(fixture.previews.isEmpty());
    QVERIFY(!w->Modified());
    kxtest::closeWindow(w);
}

void TestIndexWindow::tablespaceOnlyAlters()
{
    KX_REQUIRE_DB();
    const QString space = QStringLiteral("tst_ix space");
    try {
        // A tablespace inside the cluster's own folder: the server user need
        // not own a folder of the test's.
        const QByteArray options = qgetenv("PGOPTIONS");
        // libpq reads PGOPTIONS when it connects, so the setting has to be in the environment
        // before the statements below open their sessions. The guard puts the old value back when
        // the try block is left, also through an exception, and later sessions are not affected.
        qputenv("PGOPTIONS", options + " -c allow_in_place_tablespaces=on");
        const auto restore = qScopeGuard([&] { qputenv("PGOPTIONS", options); });
        // Clears away a tablespace that an interrupted earlier run may have left under this name.
        kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(QuoteName(space)));
        kxtest::execAsSuper(QStringLiteral("CREATE TABLESPACE %1 LOCATION ''").arg(QuoteName(space)));
        kxtest::execAsSuper(
            QStringLiteral("GRANT CREATE ON TABLESPACE %1 TO %2").arg(QuoteName(space), kxtest::dbParams().user));
    } catch (const std::exception &e) {
        // A server that does not know the setting, or gives no superuser access, makes the test
        // skip and not fail.
        QSKIP(qPrintable(QStringLiteral("the server cannot make a tablespace here: ") + QString::fromUtf8(e.what())));
    }
    // Declared ahead of the fixture and therefore run after it has been torn down. The index has
    // to go first, because a tablespace that still holds an object cannot be dropped. The
    // exception is caught inside, since one that escaped from a scope guard's destructor would end
    // the program.
    const auto dropSpace = qScopeGuard([&] {
        try {
            kxtest::execAsSuper(QStringLiteral("DROP INDEX IF EXISTS %1").arg(qt(QStringLiteral("ix_space"))));
            kxtest::execAsSuper(QStringLiteral("DROP TABLESPACE IF EXISTS %1").arg(QuoteName(space)));
        } catch (const std::exception &e) {
            qWarning("tablespace left behind: %s", e.what());
        }
    });
    kxtest::runAsUser(QStringLiteral("CREATE INDEX ix_space ON %1 (a, c)").arg(qt(Table)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmIndex(conn, Schema, QStringLiteral("ix_space"), omDefine);
    QVERIFY(loaded(w));
    auto *pagObject = kxtest::child<QTabWidget>(w, "pagObject");
    pagObject->setCurrentWidget(kxtest::child<QWidget>(w, "tabStorage"));
    QVERIFY(loaded(w));
    auto *fraStorage = kxtest::child<TfraStorage>(w, "fraStorage");
    // The catalog stores 0 for an index in the database's default tablespace, but the box shows a
    // real name.
    QCOMPARE(kxtest::child<TkxComboBox>(fraStorage, "cmbTBS")->currentText(), QStringLiteral("pg_default"));
    kxtest::child<TkxComboBox>(fraStorage, "cmbTBS")->setText(space);
    // Set by hand, so that the compile does not depend on whether a text set from code counts as
    // an edit.
    w->SetModified(true);
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(loaded(w));
    QCOMPARE(fixture.previews.size(), 1);
    // A change of tablespace alone is done by a single ALTER. Dropping and creating would rebuild
    // the index for nothing.
    QCOMPARE(fixture.previews.first(),
             QStringList(
                 {"ALTER INDEX " + qt(QStringLiteral("ix_space")) + " SET TABLESPACE " + QuoteName(space), ";"}));
    QCOMPARE(kxtest::child<TkxComboBox>(kxtest::child<TfraStorage>(w, "fraStorage"), "cmbTBS")->currentText(), space);
    // The source page now names the tablespace, and a recompile keeps it.
    pagObject->setCurrentWidget(kxtest::child<QWidget>(w, "tabSource"));
    QVERIFY(loaded(w));
    // Taken after the move, so the text holds the number of the new tablespace. A recompile that
    // lost the TABLESPACE line would put the index back into the default one and change the ending
    // to "@0".
    const QString before = indexDef(conn, QStringLiteral("ix_space"));
    QVERIFY(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList().contains("TABLESPACE " + QuoteName(space)));
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(loaded(w));
    QCOMPARE(indexDef(conn, QStringLiteral("ix_space")), before);
    kxtest::closeWindow(w);
}

void TestIndexWindow::failedSourceKeepsTheIndex()
{
    KX_REQUIRE_DB();
    kxtest::runAsUser(QStringLiteral("CREATE INDEX ix_keep ON %1 (c DESC)").arg(qt(Table)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    const QString before = indexDef(conn, QStringLiteral("ix_keep"));
    auto *w = new TfrmIndex(conn, Schema, QStringLiteral("ix_keep"), omSource);
    QVERIFY(loaded(w));
    QCOMPARE(kxtest::child<QTabWidget>(w, "pagObject")->currentWidget(), kxtest::child<QWidget>(w, "tabSource"));
    // The text is valid SQL but names a table that is missing. The DROP in front of it therefore
    // succeeds and the failure comes afterwards, which is the case that could lose the index.
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines({QStringLiteral("CREATE INDEX ix_keep ON no_such_table (c)"), QStringLiteral(";")});
    w->SetModified(true); // as the user's edit does
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(loaded(w));
    // The DROP ran, the CREATE failed: the transaction is rolled back.
    QCOMPARE(indexDef(conn, QStringLiteral("ix_keep")), before);
    // The flag stays set, as the text in the memo still differs from the stored index and can be
    // corrected and compiled again.
    QVERIFY(w->Modified());
    // The same with the execution going on past errors: nothing is
    // committed, not even the block after the failed one, and the log ends
    // saying so instead of reporting the run complete.
    LogAtClose log;
    // For as long as this object lives, the callback gets the execution dialogs. It unticks the
    // box for stopping at an error and installs the filter. The log object is declared first and
    // so outlives it.
    const kxtest::AutoCloseDialogs goingOn(fixture.presenter, [&log](TfrmDDLExec &d) {
        kxtest::child<QCheckBox>(d, "chkErrorStop")->setChecked(false);
        d.installEventFilter(&log);
    });
    // The last CREATE would succeed on its own, as its table exists. If ix_after showed up in the
    // catalog, the run would have committed something after the failed block.
    kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->SetLines({QStringLiteral("CREATE INDEX ix_keep ON no_such_table (c)"), QStringLiteral(";"),
                                  QStringLiteral("CREATE INDEX ix_after ON ") + qt(Table) + QStringLiteral(" (c)")});
    w->Compile();
    QVERIFY(kxtest::waitCompiled(w));
    QVERIFY(loaded(w));
    QCOMPARE(indexDef(conn, QStringLiteral("ix_keep")), before);
    QCOMPARE(indexDef(conn, QStringLiteral("ix_after")), QString());
    QVERIFY(w->Modified());
    // The log is filled in only when the dialog closes, which can be later than the end of the
    // compile. Reading it earlier could find it empty.
    QTRY_COMPARE_WITH_TIMEOUT(TfrmDDLExec::OpenCount(), 0, 30000);
    // The message expected says that the blocks executed so far are rolled back. The one that must
    // be absent reports the script as complete.
    QVERIFY2(log.lines.contains(QStringLiteral("これまでに実行したブロックはロールバックされます。")),
             qPrintable(log.lines.join(QLatin1Char('\n'))));
    QVERIFY(!log.lines.contains(QStringLiteral("スクリプト実行が完了しました。")));
    kxtest::closeWindow(w);
}

void TestIndexWindow::controlRules_data()
{
    // Of the three methods with a button only b-tree can be unique, so the controls keep each
    // other in step: checking unique moves hash or brin to b-tree, and choosing hash or brin
    // clears unique.
    QTest::addColumn<QString>("start");   // the checked method before
    QTest::addColumn<bool>("uniqueBefore");
    QTest::addColumn<QString>("click");   // unique, btree, hash, brin
    QTest::addColumn<QString>("method");  // checked after
    QTest::addColumn<bool>("unique");
    QTest::newRow("unique while hash switches to b-tree") << "hash" << false << "unique" << "btree" << true;
    QTest::newRow("unique while brin switches to b-tree") << "brin" << false << "unique" << "btree" << true;
    QTest::newRow("brin clears unique") << "btree" << true << "brin" << "brin" << false;
    QTest::newRow("hash clears unique") << "btree" << true << "hash" << "hash" << false;
    QTest::newRow("b-tree keeps unique") << "btree" << true << "btree" << "btree" << true;
    QTest::newRow("unchecking unique keeps the method") << "btree" << true << "unique" << "btree" << false;
}

void TestIndexWindow::controlRules()
{
    KX_REQUIRE_DB();
    QFETCH(QString, start);
    QFETCH(bool, uniqueBefore);
    QFETCH(QString, click);
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmIndex(conn, Schema, QString(), omDefine, Table);
    QVERIFY(loaded(w));
    const QHash<QString, TkxRadioButton *> radios{
        {QStringLiteral("btree"), kxtest::child<TkxRadioButton>(w, "rdoBtree")}, {QStringLiteral("hash"), kxtest::child<TkxRadioButton>(w, "rdoHash")}, {QStringLiteral("brin"), kxtest::child<TkxRadioButton>(w, "rdoBrin")}};
    // The starting state is set in code, the method first and the unique box after it, and the
    // flag is cleared last. What is found at the end then comes from the one click below.
    radios.value(start)->setChecked(true);
    kxtest::child<TkxCheckBox>(w, "chkUnique")->setChecked(uniqueBefore);
    w->SetModified(false);
    if (click == QLatin1String("unique"))
        kxtest::child<TkxCheckBox>(w, "chkUnique")->click();
    else
        radios.value(click)->click();
    QFETCH(QString, method);
    QVERIFY(radios.value(method)->isChecked());
    QTEST(kxtest::child<TkxCheckBox>(w, "chkUnique")->isChecked(), "unique");
    // Holds for the row that clicks the method already checked too: no control changes there, and
    // the window still counts as modified.
    QVERIFY(w->Modified());
    kxtest::closeWindow(w);
}

void TestIndexWindow::columnPickersAndSchemaBox()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    auto *w = new TfrmIndex(conn, Schema, QString(), omDefine, Table);
    QVERIFY(loaded(w));
    selectColumns(kxtest::child<TkxListBox>(w, "lstTabCol"), {QStringLiteral("a")});
    w->btnInsClick();
    // Clearing the flag here lets the next check tell an insert that did nothing from the one
    // before it.
    w->SetModified(false);
    // A column that is already a key column adds nothing and changes nothing.
    w->btnInsClick();
    QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstIdxCol")), QStringList({"a"}));
    QVERIFY(!w->Modified());
    // Enter in the table columns adds, Delete in the key columns removes.
    selectColumns(kxtest::child<TkxListBox>(w, "lstTabCol"), {QStringLiteral("d")});
    QTest::keyClick(kxtest::child<TkxListBox>(w, "lstTabCol"), Qt::Key_Return);
    QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstIdxCol")), QStringList({"a", "d"}));
    selectColumns(kxtest::child<TkxListBox>(w, "lstIdxCol"), {QStringLiteral("a"), QStringLiteral("d")});
    QTest::keyClick(kxtest::child<TkxListBox>(w, "lstIdxCol"), Qt::Key_Delete);
    QVERIFY(items(kxtest::child<TkxListBox>(w, "lstIdxCol")).isEmpty());

    // Leaving the schema box with another schema while a table is entered keeps the lists.
    selectColumns(kxtest::child<TkxListBox>(w, "lstTabCol"), {QStringLiteral("a")});
    w->btnInsClick();
    auto *cmbSchema = kxtest::child<TkxComboBox>(w, "cmbSchema");
    cmbSchema->setText(QStringLiteral("public"));
    // Called directly, as setting the text moves no focus. The table's schema box follows the
    // schema entered, while the key columns already picked have to stay.
    w->cmbSchemaExit();
    QVERIFY(loaded(w));
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbTableOwner")->currentText(), QStringLiteral("public"));
    QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstIdxCol")), QStringList({"a"}));
    QVERIFY(kxtest::child<TkxListBox>(w, "lstTabCol")->count() > 0);
    // With an empty table box they are read again: empty for a schema without that table.
    kxtest::child<TkxComboBox>(w, "cmbTableName")->setText(QString());
    cmbSchema->setText(QStringLiteral("pg_catalog"));
    w->cmbSchemaExit();
    QVERIFY(loaded(w));
    QVERIFY(items(kxtest::child<TkxListBox>(w, "lstIdxCol")).isEmpty());
    QCOMPARE(kxtest::child<TkxListBox>(w, "lstTabCol")->count(), 0);
    // Leaving the table box with a table reloads its columns; the partitioned table's columns are offered.
    cmbSchema->setText(Schema);
    // The schema is put back first because the table's schema box follows it. The partitioned
    // table is then looked up in the scratch schema and not in pg_catalog.
    w->cmbSchemaExit();
    QVERIFY(loaded(w));
    kxtest::child<TkxComboBox>(w, "cmbTableName")->setText(PartTable);
    w->cmbTableNameExit();
    QVERIFY(loaded(w));
    QCOMPARE(items(kxtest::child<TkxListBox>(w, "lstTabCol")), QStringList({"a", "b"}));
    kxtest::closeWindow(w);
}

void TestIndexWindow::actionStates()
{
    KX_REQUIRE_DB();
    kxtest::runAsUser(QStringLiteral("CREATE INDEX ix_states ON %1 (a)").arg(qt(Table)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // One expected value, output, serves three actions: output, print and save. They are enabled
    // and disabled together.
    struct Case
    {
        const char *what;
        QString name;
        bool modify;
        bool compile, output, remove;
    };
    // Compile follows the modified flag, output needs a stored index with no pending edits, and
    // delete needs only a stored index. So an existing index that has been edited can be compiled
    // or deleted but not output.
    const QList<Case> cases{{"new", QString(), false, false, false, false},
                            {"new, modified", QString(), true, true, false, false},
                            {"existing", QStringLiteral("ix_states"), false, false, true, true},
                            {"existing, modified", QStringLiteral("ix_states"), true, true, false, true}};
    for (const Case &c : cases) {
        auto *w = new TfrmIndex(conn, Schema, c.name, omDefine, Table);
        QVERIFY(loaded(w));
        if (c.modify)
            kxtest::child<TkxStrEdit>(w, "txtName")->textEdited(QStringLiteral("x"));
        QVERIFY2(kxtest::child<QAction>(w, "actCompile")->isEnabled() == c.compile, c.what);
        QVERIFY2(kxtest::child<QAction>(w, "actOutput")->isEnabled() == c.output, c.what);
        QVERIFY2(kxtest::child<QAction>(w, "actPrint")->isEnabled() == c.output, c.what);
        QVERIFY2(kxtest::child<QAction>(w, "actSave")->isEnabled() == c.output, c.what);
        QVERIFY2(kxtest::child<QAction>(w, "actDelete")->isEnabled() == c.remove, c.what);
        QVERIFY(kxtest::child<QAction>(w, "actRefresh")->isEnabled());
        // Each window is closed before the next is made, since two rows open the same index and a
        // second window on it is refused.
        kxtest::closeWindow(w);
    }
    // The source page always offers compile.
    auto *w = new TfrmIndex(conn, Schema, QStringLiteral("ix_states"), omSource);
    QVERIFY(loaded(w));
    QVERIFY(kxtest::child<QAction>(w, "actCompile")->isEnabled());
    // A second window on the same index only brings the first to the front.
    QVERIFY_THROWS_EXCEPTION(EAbort, new TfrmIndex(conn, Schema, QStringLiteral("ix_states"), omDefine));
    kxtest::closeWindow(w);
    // An index that is gone: the message, and the window closes once its read has found nothing.
    QPointer<TfrmIndex> gone = new TfrmIndex(conn, Schema, QStringLiteral("no such index"), omDefine);
    QTRY_VERIFY_WITH_TIMEOUT(!gone, 30000);
    QCOMPARE(fixture.messages(), QStringList({"定義情報を読み込めませんでした。"}));
}

void TestIndexWindow::toastIndexIsReadOnly()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // Goes from the table to its TOAST table and on to that table's index. The name contains a
    // number given by the server, so it cannot be written into the test. The table has a TOAST
    // table because of its text columns.
    std::unique_ptr<TkxQuery> query = kxtest::openSQL(conn->Session(),
        QStringLiteral("SELECT X.relname FROM pg_class C JOIN pg_namespace N ON N.oid = C.relnamespace "
                       "JOIN pg_index I ON I.indrelid = C.reltoastrelid JOIN pg_class X ON X.oid = I.indexrelid "
                       "WHERE N.nspname = :S AND C.relname = :T"),
        {Schema, Table});
    QVERIFY(!query->Eof());
    const QString toastIndex = query->Fields(0).AsString();
    query->Close();
    auto *w = new TfrmIndex(conn, QStringLiteral("pg_toast"), toastIndex, omDefine);
    QVERIFY(loaded(w));
    QVERIFY(w->IsToastObject());
    // The same signal enables compile for an ordinary index, as the states test shows, so a
    // disabled action here is due to the index being a TOAST one.
    kxtest::child<TkxStrEdit>(w, "txtName")->textEdited(QStringLiteral("x"));
    QVERIFY(!kxtest::child<QAction>(w, "actCompile")->isEnabled());
    QVERIFY(!kxtest::child<QAction>(w, "actDelete")->isEnabled());
    kxtest::closeWindow(w);
}

void TestIndexWindow::scriptOutput()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    kxtest::runAsUser(QStringLiteral("CREATE INDEX ix_script ON %1 (a) WHERE a < 5").arg(qt(Table)));
    // The script option Owner 2 leaves the schema out.
    const TScriptOption saved = ScriptOption;
    // The option belongs to the whole program, so the earlier value is copied and put back
    // straight after the script is built.
    ScriptOption.Owner = 2;
    const QStringList lines = BuildObjectScript(*conn, {otIndex, Schema, QStringLiteral("ix_script")});
    ScriptOption = saved;
    QCOMPARE(lines, kxtest::goldenRecord(QStringLiteral("indexscripts.txt"), QStringLiteral("ix_script, owner 2"), lines));
    // Neither the index nor the table has a schema in front, and the names are quoted even where
    // they need not be.
    QCOMPARE(lines.mid(0, 4), QStringList({"CREATE INDEX \"ix_script\"", "ON \"Tab \"\"1\"\"\"", "USING btree", "(\"a\")"}));
    QVERIFY(lines.contains(QStringLiteral("WHERE (a < 5)")));
    // A missing index writes nothing and shows nothing; the output names it.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY_THROWS_EXCEPTION(Exception, OutputScript(*conn, otIndex, Schema, QStringLiteral("no such index"), buffer));
    QVERIFY(buffer.data().isEmpty());
    QVERIFY(fixture.messages().isEmpty());
}

void TestIndexWindow::deleteCommand()
{
    KX_REQUIRE_DB();
    kxtest::runAsUser(QStringLiteral("CREATE INDEX \"ix del\" ON %1 (a)").arg(qt(Table)));
    kxtest::WindowFixture<Session> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    // The window deletes itself after the delete, so a plain pointer would be left dangling and
    // could not show that it has gone.
    QPointer<TfrmIndex> w = new TfrmIndex(conn, Schema, QStringLiteral("ix del"), omDefine);
    QVERIFY(loaded(w));
    // The answer is given before the command, which asks its question while it runs. With No the
    // index must still be in the catalog.
    fixture.presenter.answer(IDNO);
    w->actDeleteExecute();
    QVERIFY(!indexDef(conn, QStringLiteral("ix del")).isEmpty());
    fixture.presenter.answer(IDYES);
    w->actDeleteExecute();
    // The window closes once its statement has run.
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 30000);
    QVERIFY(indexDef(conn, QStringLiteral("ix del")).isEmpty());
    // The confirmation appears twice, once for No and once for Yes, and the report that the object
    // was deleted comes once, after the second.
    QCOMPARE(fixture.messages(), QStringList({"オブジェクトを削除しますか？", "オブジェクトを削除しますか？",
                                              "オブジェクトが削除されました。"}));
}

// Supplies main() with an application object. The moc output is included below because the class
// with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestIndexWindow)
#include "tst_indexwindow.moc"
