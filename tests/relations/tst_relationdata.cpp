// Data page of the relation windows: the SELECT built from the condition
// rows (pieces and their order, BETWEEN, the cut "AND", the free condition,
// sort numbers renumbered), the record-count check, the rebuild after a
// definition load (conditions follow a column by name, auto-quoting of string
// columns, chosen columns pruned), the WHERE history, and the page against
// the test cluster: rows read with a LIMIT, a refused record count, the
// statement copied to the clipboard, and other windows free while rows are
// read.
#include "browser/browsertestwindow.h"

#include "browser/frmobject.h"
#include "browser/kxforms.h"
#include "controls/kxcombobox.h"
#include "controls/kxnumedit.h"
#include "controls/kxstringgrid.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/wherehistory.h"
#include "frames/rdata.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/kxexception.h"
#include "relations/relationdatapage.h"
#include "relations/relationdatasql.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/savedoptions.h"
#include "support/windowfixture.h"

#include <QApplication>
#include <QToolButton>
#include <QClipboard>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(QList<TWhereRow>)

namespace {

// Both names hold a space and capitals, so a statement that uses them unquoted fails on the
// server. The expected texts below rely on this too, such as "tst_rd S"."Da ta" in the copied
// statement.
const QString schemaName = QStringLiteral("tst_rd S");
const QString tableName = QStringLiteral("Da ta");

// A row from "name|=|<>|<=|>=|like|sort".
TWhereRow row(const QString &cells)
{
    // Cells are taken by position, and value() gives an empty string past the end, so trailing
    // cells may be left out: "a" is a row without conditions, while "a|||1|5||" sets Lower to 1
    // and Upper to 5. A condition text cannot itself contain "|".
    const QStringList p = cells.split(QLatin1Char('|'));
    TWhereRow r;
    r.Name = p.value(0);
    r.Equal = p.value(1);
    r.NotEqual = p.value(2);
    r.Lower = p.value(3);
    r.Upper = p.value(4);
    r.Like = p.value(5);
    r.Sort = p.value(6);
    return r;
}

// BuildDataSQL rewrites the Sort cells of the list it is given, so this collects them afterwards,
// one entry per row in list order and empty where a row does not sort.
QStringList sorts(const QList<TWhereRow> &rows)
{
    QStringList out;
    for (const TWhereRow &r : rows)
        out << r.Sort;
    return out;
}

// Fixes the global options the expected texts depend on, so that they do not vary with the
// defaults. The temporary folder is a member and so exists before the constructor body reads its
// path; it is deleted with the scope, so the scope must outlive whatever uses TempDir.
struct OptionScope : kxtest::SavedOptions
{
    QTemporaryDir temp;
    OptionScope()
    {
        AppOption.UseLowerName = false;
        AppOption.WhereAutoQuote = true;
        AppOption.ShowWhereGrid = true;
        AppOption.TempDir = temp.path() + QLatin1Char('/');
    }
};

struct PageSession : kxtest::WindowSession
{
    // As a member it is built after the WindowSession base and destroyed before it, so these
    // option values are set once the base session has been constructed.
    OptionScope options;
};

// A table window's data page over a connection window of the test user.
struct ClusterPage
{
    // Declared before the form because members are destroyed in reverse order: the form is built
    // on the fixture's logon and has to go first. The page is a bare pointer that this struct does
    // not delete.
    kxtest::WindowFixture<PageSession> fixture{kxtest::MainWindow::Hidden};
    std::unique_ptr<TkxForm> form;
    TkxRelationDataPage *page = nullptr;
    ClusterPage()
    {
        form = std::make_unique<TkxForm>(fixture.logon());
        form->SetObjType(otTable);
        page = new TkxRelationDataPage(form.get(), dokTable);
    }
};

} // namespace

// Qt Test runs the slots in the order declared here and feeds dataSQL and recordCount from the
// _data slot of the same name. The tests up to history work on plain lists and strings; the two
// page tests need the table made in initTestCase and are skipped without a database.
class TestRelationData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void dataSQL_data();
    void dataSQL();
    void recordCount_data();
    void recordCount();
    void rebuild();
    void history();
    void pageReadsRows();
    void pageCommandsWaitWhileReading();
};

void TestRelationData::initTestCase()
{
    // Returns instead of skipping, because a skip here would also skip the tests that need no
    // database.
    if (!kxtest::haveDatabase())
        return;
    // Dropping first lets a run succeed after one that ended before its cleanup. Row i holds (i,
    // 'v' + i, i * 10), so row 19 is (19, 'v19', 190); the row checks in pageReadsRows are worked
    // out from this. A superuser creates the table, so the test user the page logs on as needs
    // both grants: USAGE on the schema and SELECT on the table.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1;"
                                       "CREATE TABLE %1.%2 (id int PRIMARY KEY, \"Na me\" varchar(20), n numeric);"
                                       "INSERT INTO %1.%2 SELECT i, 'v' || i, i * 10 FROM generate_series(1, 30) i;"
                                       "GRANT USAGE ON SCHEMA %1 TO %3; GRANT SELECT ON %1.%2 TO %3;")
                            .arg(QuoteName(schemaName), QuoteName(tableName), kxtest::dbParams().user));
}

void TestRelationData::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(QuoteName(schemaName)));
}

// The blanks in the expected texts count. Each grid condition ends with a blank and the free
// condition or ORDER BY brings its own in front, which gives the double blank in "a = 1  AND b >
// 2"; a free condition alone has no blank after it. sortsAfter needs one entry for each entry of
// rows.
void TestRelationData::dataSQL_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("free");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("sortsAfter");
    // The select list quotes even a plain name like "a", while WHERE and ORDER BY quote only names
    // that need it, such as "B b".
    const QString head = QStringLiteral("SELECT \"a\", \"B b\" FROM \"My S\".\"T\"");
    QTest::newRow("no conditions") << QStringList{"a", "B b"} << "" << head << QStringList{"", ""};
    QTest::newRow("=, <> and LIKE in that order")
        << QStringList{"a|1|2|||'x%'|"} << "" << head + " WHERE a = 1 AND a <> 2 AND a LIKE 'x%' "
        << QStringList{""};
    QTest::newRow("both bounds give BETWEEN") << QStringList{"a|||1|5||"} << ""
                                              << head + " WHERE a BETWEEN 1 AND 5 " << QStringList{""};
    QTest::newRow("lower bound alone, upper bound alone")
        << QStringList{"a|||1|||", "B b||||9||"} << "" << head + " WHERE a >= 1 AND \"B b\" <= 9 "
        << QStringList{"", ""};
    QTest::newRow("conditions and a free condition")
        << QStringList{"a|1|||||"} << "b > 2" << head + " WHERE a = 1  AND b > 2" << QStringList{""};
    QTest::newRow("free condition alone") << QStringList{"a"} << "b > 2" << head + " WHERE b > 2" << QStringList{""};
    QTest::newRow("sort only") << QStringList{"a||||||2", "B b||||||1"} << ""
                               << head + " ORDER BY \"B b\",a" << QStringList{"2", "1"};
    // A sort cell without a usable number, here "x", drops out of ORDER BY and is emptied. The
    // others are written back in normal form, so "1 desc" becomes "1 DESC".
    QTest::newRow("2, 1 desc and x") << QStringList{"a||||||2", "B b||||||1 desc", "c||||||x"} << ""
                                     << head + " ORDER BY \"B b\" DESC,a" << QStringList{"2", "1 DESC", ""};
    // A direction without a number goes ahead of every numbered row. Renumbering then turns "desc"
    // into "1 DESC" and pushes the old 1 to 2.
    QTest::newRow("desc alone sorts first") << QStringList{"a||||||1", "B b||||||desc"} << ""
                                            << head + " ORDER BY \"B b\" DESC,a" << QStringList{"2", "1 DESC"};
    // Compared as plain text "10" would come before "9". The cells are then renumbered without
    // gaps, 9 to 1 and 10 to 2.
    QTest::newRow("9 before 10") << QStringList{"a||||||10", "B b||||||9"} << ""
                                 << head + " ORDER BY \"B b\",a" << QStringList{"2", "1"};
    // With six digits "100000" sorts before "99999" because its first character is lower, so the
    // larger number becomes 1 and the smaller 2.
    QTest::newRow("six digits compare as text") << QStringList{"a||||||99999", "B b||||||100000"} << ""
                                                << head + " ORDER BY \"B b\",a" << QStringList{"2", "1"};
    // The quotes are part of the column's name here, so each is doubled inside the outer pair: "x"
    // becomes """x""". Names in the rows are raw and must not arrive already quoted.
    QTest::newRow("column named like a quoted name")
        << QStringList{"\"x\"|1|||||1"} << ""
        << head + " WHERE \"\"\"x\"\"\" = 1  ORDER BY \"\"\"x\"\"\"" << QStringList{"1"};
}

void TestRelationData::dataSQL()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, free);
    QFETCH(QStringList, sortsAfter);
    OptionScope options;
    QList<TWhereRow> list;
    for (const QString &cells : rows)
        list.append(row(cells));
    // The shown columns are the same for every data row, which is why one head serves them all.
    // The call also renumbers the list in place, so the sort check has to come after it.
    QTEST(BuildDataSQL(QStringLiteral("My S"), QStringLiteral("T"), {QStringLiteral("a"), QStringLiteral("B b")}, list,
                       free),
          "expected");
    QCOMPARE(sorts(list), sortsAfter);
}

void TestRelationData::recordCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // An empty box is valid and differs from zero: pageReadsRows blanks it before copying the
    // statement, but gets a message for "0".
    QTest::newRow("empty") << "" << true;
    QTest::newRow("100") << "100" << true;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("fraction") << "1.5" << false;
    QTest::newRow("negative") << "-3" << false;
    QTest::newRow("text") << "abc" << false;
}

void TestRelationData::recordCount()
{
    QFETCH(QString, text);
    QTEST(RecordCountValid(text), "valid");
}

void TestRelationData::rebuild()
{
    // "gone" matches none of the columns below, and "ID" differs from "id" only in case. The text
    // conditions cover a bare value, one already quoted, and a LIKE pattern with its own wildcard.
    QList<TWhereRow> rows{row("ID|1||||x|"), row("name|abc||||ab|2"), row("code|'q'||||a_b|"), row("gone|5|||||1")};
    QStringList show{QStringLiteral("gone"), QStringLiteral("Name")};
    const QList<TWhereColumn> columns{{QStringLiteral("id"), QStringLiteral("key"), QStringLiteral("integer")},
                                      {QStringLiteral("name"), QString(), QStringLiteral("character varying")},
                                      {QStringLiteral("code"), QString(), QStringLiteral("text")},
                                      {QStringLiteral("new"), QString(), QStringLiteral("text")}};
    RebuildWhereRows(rows, columns, true, show);
    // One row per column remains, in column order, whatever rows there were before.
    QCOMPARE(rows.size(), 4);
    // Found by name whatever the case; integers never quoted.
    QCOMPARE(rows[0].Name, QStringLiteral("id"));
    QCOMPARE(rows[0].Comment, QStringLiteral("key"));
    QCOMPARE(rows[0].Equal, QStringLiteral("1"));
    QCOMPARE(rows[0].Like, QStringLiteral("x"));
    QCOMPARE(rows[1].Equal, QStringLiteral("'abc'"));
    // A LIKE text without a wildcard gets a % on both sides as well as quotes. "a_b" below already
    // holds the wildcard _, so it is only quoted.
    QCOMPARE(rows[1].Like, QStringLiteral("'%ab%'"));
    QCOMPARE(rows[1].Sort, QStringLiteral("2"));
    QCOMPARE(rows[2].Equal, QStringLiteral("'q'"));
    QCOMPARE(rows[2].Like, QStringLiteral("'a_b'"));
    // "gone" and "new" are both fourth in their lists, so a match by position instead of by name
    // would show up here as 5.
    QCOMPARE(rows[3].Equal, QString()); // a new column starts empty; "gone" lost its conditions
    // "Name" is kept because it matches the column "name" regardless of case, and it keeps the
    // spelling it was chosen with.
    QCOMPARE(show, QStringList{QStringLiteral("Name")});
    // No chosen column left: all of them.
    show = QStringList{QStringLiteral("gone")};
    RebuildWhereRows(rows, columns, false, show);
    QCOMPARE(show, QStringList({"id", "name", "code", "new"}));
    QCOMPARE(rows[1].Equal, QStringLiteral("'abc'")); // quoted once only
}

void TestRelationData::history()
{
    QStringList items{QStringLiteral("a = 1"), QStringLiteral("b = 2")};
    // The entry equals "b = 2" but for case, so it replaces that one instead of being added, and
    // moves to the front in its new spelling.
    AddWhereHistory(items, QStringLiteral("B = 2"));
    QCOMPARE(items, QStringList({"B = 2", "a = 1"}));
}

// One long walk over a single page: each step uses the grid, boxes and messages left by the step
// before, so the steps cannot be reordered freely.
void TestRelationData::pageReadsRows()
{
    KX_REQUIRE_DB();
    ClusterPage cluster;
    TkxRelationDataPage *page = cluster.page;
    int refreshes = 0;
    // The handler only counts. The Return keys pressed further down therefore show that the page
    // asks its window for a refresh, without reading rows again.
    page->OnRefresh = [&] { ++refreshes; };
    page->Open(schemaName, tableName, 5);
    QCOMPARE(kxtest::child<TkxNumEdit>(page, "txtRecord")->text(), QStringLiteral("5"));
    // isVisibleTo(page) is asked because the main window is hidden, where isVisible() would be
    // false for a widget that is merely inside it.
    QVERIFY(kxtest::child<TkxStringGrid>(page, "grdWhere")->isVisibleTo(page));
    page->RebuildWhereGrid({{QStringLiteral("id"), QStringLiteral("key"), QStringLiteral("integer")},
                            {QStringLiteral("Na me"), QString(), QStringLiteral("character varying")},
                            {QStringLiteral("n"), QString(), QStringLiteral("numeric")}});
    // Three columns and the heading row. Cells are addressed as (column, row): 0 is the name, 1
    // the comment, 6 LIKE and 7 the sort, so (6, 2) is LIKE for "Na me".
    QCOMPARE(kxtest::child<TkxStringGrid>(page, "grdWhere")->RowCount(), 4);
    QCOMPARE(kxtest::child<TkxStringGrid>(page, "grdWhere")->Cells(1, 1), QStringLiteral("key"));

    // A string condition typed bare is quoted by the next rebuild.
    kxtest::child<TkxStringGrid>(page, "grdWhere")->setCells(6, 2, QStringLiteral("v1")); // LIKE on "Na me"
    kxtest::child<TkxStringGrid>(page, "grdWhere")->setCells(7, 1, QStringLiteral("desc"));
    page->RebuildWhereGrid({{QStringLiteral("id"), QStringLiteral("key"), QStringLiteral("integer")},
                            {QStringLiteral("Na me"), QString(), QStringLiteral("character varying")},
                            {QStringLiteral("n"), QString(), QStringLiteral("numeric")}});
    QCOMPARE(kxtest::child<TkxStringGrid>(page, "grdWhere")->Cells(6, 2), QStringLiteral("'%v1%'"));
    kxtest::child<TkxComboBox>(page, "cmbWhere")->setEditText(QStringLiteral("n < 200"));
    page->RefreshData({QStringLiteral("id")});
    // RefreshData returns before the rows are there, so the query may be looked at only once the
    // frame is no longer busy.
    QTRY_VERIFY_WITH_TIMEOUT(!kxtest::child<TfraData>(page, "fraData")->Busy(), 30000);
    TkxQuery &q = *kxtest::child<TfraData>(page, "fraData")->Query();
    // v1, v10 .. v19 below 200 descending by id, five of them.
    QStringList ids;
    // LIKE '%v1%' matches ids 1 and 10 to 19. Id 19 has n = 190, still below 200, so it leads the
    // descending order, and the limit of 5 given to Open ends the list at 15.
    for (q.First(); !q.Eof(); q.Next())
        ids << q.FieldByName(QStringLiteral("id")).AsString();
    QCOMPARE(ids, QStringList({"19", "18", "17", "16", "15"}));
    // The refresh writes the renumbered sort back into the grid, so the bare "desc" typed above
    // now reads "1 DESC".
    QCOMPARE(kxtest::child<TkxStringGrid>(page, "grdWhere")->Cells(7, 1), QStringLiteral("1 DESC"));
    QCOMPARE(kxtest::child<TfraData>(page, "fraData")->TableName(), schemaName + QLatin1Char('.') + tableName);
    QCOMPARE(kxtest::child<TfraData>(page, "fraData")->Primary(), QStringList{QStringLiteral("id")});
    // The free condition went to the history file.
    QStringList saved;
    LoadWhereHistory(schemaName, tableName, saved);
    QCOMPARE(saved, QStringList{QStringLiteral("n < 200")});

    // A record count below 1: the message, no new statement.
    TkxScriptedPresenter presenter;
    // Installed before the refused refresh so that its message lands in this presenter. The scope
    // lasts to the end of the method and also serves the copy message and the question asked
    // before clearing.
    TkxPresenterScope scope(&presenter);
    const QString before = kxtest::child<TfraData>(page, "fraData")->SQL();
    kxtest::child<TkxNumEdit>(page, "txtRecord")->setText(QStringLiteral("0"));
    // The refusal shows its message and then throws EAbort, which leaves RefreshData before a new
    // statement reaches the frame; the comparison with the text saved above proves that.
    QVERIFY_THROWS_EXCEPTION(EAbort, page->RefreshData());
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages[0].text, QStringLiteral("表示件数には1以上の整数を入力して下さい。"));
    QCOMPARE(presenter.messages[0].flags, int(MB_ICONWARNING));
    QCOMPARE(kxtest::child<TfraData>(page, "fraData")->SQL(), before);

    // Copy: the statement without a LIMIT.
    kxtest::child<TkxNumEdit>(page, "txtRecord")->setText(QString());
    page->btnExecSQLClick();
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("SELECT \"id\", \"Na me\", \"n\" FROM \"tst_rd S\".\"Da ta\" WHERE \"Na me\" LIKE '%v1%'  "
                            "AND n < 200 ORDER BY id DESC"));
    // Takes the last message because the refusal from the earlier step is still in the list.
    QCOMPARE(presenter.messages.last().text, QStringLiteral("指定した条件のSELECT文を、\r\nクリップボードに出力しました。"));

    // Enter in the record box runs the window's page change, and so does Enter
    // in the condition box, which takes the keys of its line edit.
    QTest::keyClick(kxtest::child<TkxNumEdit>(page, "txtRecord"), Qt::Key_Return);
    QCOMPARE(refreshes, 1);
    QTest::keyClick(kxtest::child<TkxComboBox>(page, "cmbWhere"), Qt::Key_Return);
    QCOMPARE(refreshes, 2);

    // Names and comments are read-only, conditions editable.
    kxtest::child<TkxStringGrid>(page, "grdWhere")->FocusCell(1, 2);
    QVERIFY(!(kxtest::child<TkxStringGrid>(page, "grdWhere")->Options() & goEditing));
    kxtest::child<TkxStringGrid>(page, "grdWhere")->FocusCell(3, 2);
    QVERIFY(kxtest::child<TkxStringGrid>(page, "grdWhere")->Options() & goEditing);
    // The condition grid and its two buttons hide with the toggle.
    kxtest::child<QToolButton>(page, "btnWhere")->click();
    QVERIFY(!kxtest::child<TkxStringGrid>(page, "grdWhere")->isVisibleTo(page));
    QVERIFY(!kxtest::child<QToolButton>(page, "btnExecSQL")->isVisibleTo(page));
    kxtest::child<QToolButton>(page, "btnWhere")->click();
    QVERIFY(kxtest::child<TkxStringGrid>(page, "grdWhere")->isVisibleTo(page));

    // Clearing empties conditions and sort, names and comments stay.
    presenter.answer(IDYES);
    page->btnGrdWhereClearClick();
    QCOMPARE(kxtest::child<TkxStringGrid>(page, "grdWhere")->Cells(6, 2), QString());
    QCOMPARE(kxtest::child<TkxStringGrid>(page, "grdWhere")->Cells(7, 1), QString());
    QCOMPARE(kxtest::child<TkxStringGrid>(page, "grdWhere")->Cells(0, 2), QStringLiteral("Na me"));
}

// While the page's rows are read its own commands wait, and keys typed into
// another window arrive at once; the rows show once the statement has ended.
void TestRelationData::pageCommandsWaitWhileReading()
{
    KX_REQUIRE_DB();
    ClusterPage cluster;
    TkxRelationDataPage *page = cluster.page;
    page->Open(schemaName, tableName, 5);
    page->RebuildWhereGrid({{QStringLiteral("id"), QString(), QStringLiteral("integer")}});
    // The gate's condition becomes the free condition of the page's own SELECT, which holds the
    // statement on the server until gate.open(), so the checks do not depend on how fast the rows
    // are read.
    kxtest::ServerGate gate;
    kxtest::child<TkxComboBox>(page, "cmbWhere")->setEditText(gate.condition());
    QLineEdit other;
    other.show();
    // The callback only records what it sees. A failing QVERIFY inside it would return from the
    // lambda before gate.open() and leave the statement waiting.
    bool probed = false;
    bool commandsWaited = false;
    bool typedAtOnce = false;
    // Set up before the refresh so that the wait is not missed. The callback holds the flags and
    // the line edit by reference, so those are declared earlier and outlive poll.
    const auto poll = kxtest::whenWaitedAt(gate, [&] {
        probed = true;
        commandsWaited = !kxtest::child<QToolButton>(page, "btnExec")->isEnabled() && !kxtest::child<QToolButton>(page, "btnField")->isEnabled();
        QTest::keyClicks(&other, QStringLiteral("abc"));
        typedAtOnce = other.text() == QStringLiteral("abc");
        // Opened last: the buttons and the typed text have to be sampled while the statement is
        // still held.
        gate.open();
    });
    page->RefreshData({QStringLiteral("id")});
    // Both parts are needed: probed shows that the statement really waited at the gate, and the
    // end of Busy() that its rows have arrived.
    QTRY_VERIFY_WITH_TIMEOUT(probed && !kxtest::child<TfraData>(page, "fraData")->Busy(), 60000);
    QVERIFY(commandsWaited);
    QVERIFY(typedAtOnce);
    QVERIFY(kxtest::child<QToolButton>(page, "btnExec")->isEnabled());
    QVERIFY(kxtest::child<TfraData>(page, "fraData")->Query()->Active());
    // The table has 30 rows, so the five come from the record count given to Open.
    QCOMPARE(kxtest::child<TfraData>(page, "fraData")->Query()->RecordCount(), 5);
}

// Creates the QApplication that the widgets, key events and clipboard in these tests need.
QTEST_MAIN(TestRelationData)
#include "tst_relationdata.moc"
