// Privileges page: ACL items decoded per grantee (grantors other than the
// owner, quoted names, PUBLIC), null and empty ACLs, the check-list rules for
// one and several selected rows, and the GRANT and REVOKE statements, which
// are run and read back.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/kxforms.h"
#include "controls/kxchecklistbox.h"
#include "controls/kxlistview.h"
#include "core/catalogquery.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/fragrant.h"
#include "frames/framehost.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/savedoptions.h"
#include "support/sessionsql.h"
#include "support/windowscalar.h"

#include <QRadioButton>
#include <QtTest>

namespace {

// Tests the privileges frame in two layers. ACL decoding and query text are plain function calls
// that need no server, while the other tests drive a real frame through a host window and a
// session. The schema and roles created in initTestCase are shared, and each test that needs
// tables or other objects creates its own inside that schema. Such a test follows a fixed path:
// ShowData starts a load, grantsLoaded waits for it, cells are read by grantee, edits go through
// the check list and its click handler, and GetSource turns the difference into statements.
// Reading cells before the wait has ended would see an unfinished list.
const QString schemaName = QStringLiteral("tst_gf \"S\".x");
const QString roleA = QStringLiteral("tst_gf \"A\" b"); // can log in
// Needs no quoting, so the expected statements below append it bare while the other quoted roles
// go through QuoteName.
const QString roleB = QStringLiteral("tst_gf_b");
const QString roleQuoted = QStringLiteral("\"tst_gf_x\""); // a name holding quotes
// The same letters as roleQuoted without its quotes. If a step stripped or forgot the quotes,
// privileges of one role would show up on the other.
const QString rolePlain = QStringLiteral("tst_gf_x");

// Gives the quoted form for SQL text. ShowData is given the raw schema and object names instead,
// so the two must not be swapped.
QString qualified(const QString &name)
{
    return kxtest::qualifiedName(schemaName, name);
}

// The tests' session: private settings, the presenter, and the frame's
// options put back afterwards.
struct GrantSession : kxtest::WindowSession, kxtest::SavedOptions
{
    // With this option off, names that need no quotes are written bare, which the expected texts
    // rely on, as in "TO r" or "FROM tst_gf_b".
    GrantSession() { AppOption.UseLowerName = false; }
};

// The frame's list is filled once the server has answered.
[[nodiscard]] bool grantsLoaded(TfraGrant *frame)
{
    // The result has to be checked by the caller. A load that does not end must stop the test
    // before cells of a half-filled list are compared.
    return kxtest::WaitWhile([frame] { return frame->Loading(); });
}

// Adds to the hosted frame the three things the tests do again and again: select grantees, read a
// row, and collect the pending statements.
struct GrantHost : kxtest::FrameHost<TfraGrant>
{
    using FrameHost::FrameHost;
    // Selecting rows from code is followed by a direct call of the click handler, after which the
    // tests read the check list for the new selection. Each grantee must already have a row,
    // because the result of RowOf is not checked here.
    void select(const QStringList &grantees)
    {
        kxtest::child<TkxListView>(frame, "lstGrant")->clearSelection();
        for (const QString &grantee : grantees)
            kxtest::child<TkxListView>(frame, "lstGrant")->setItemSelected(frame->RowOf(grantee), true);
        frame->lstGrantClick();
    }
    // Joins one grantee's privilege cells with "|". For a table the places seen in these tests are
    // 0 DELETE, 1 INSERT, 3 SELECT, 5 TRUNCATE and 6 UPDATE, so "|||*|||" is SELECT alone. "*" is
    // the privilege, "G" the privilege with grant option.
    QString cells(const QString &grantee) const
    {
        const int row = frame->RowOf(grantee);
        QStringList out;
        // Counting starts at 1 because column 0 holds the grantee. A grantee without a row yields
        // "-" in each place, which keeps "not listed" apart from "listed with no privilege"
        // ("||||||").
        for (int k = 1; k <= frame->PrivilegeCount(); ++k)
            out << (row < 0 ? QStringLiteral("-") : frame->EditedCell(row, k));
        return out.join(QLatin1Char('|'));
    }
    // Starts from a new list on each call, so an empty result means that no cell differs from what
    // was loaded.
    QStringList source() const
    {
        QStringList s;
        frame->GetSource(s);
        return s;
    }
};

} // namespace

// Qt Test runs the slots in the order declared here and pairs each _data slot with its test by
// name. The roles and the schema therefore exist before the first test and go after the last one.
class TestGrantFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aclItems_data();
    void aclItems();
    void queryTexts();
    void statementRules_data();
    void statementRules();
    void tableRoundTrip();
    void defaultsAndEmptyAcl();
    void routinesReregist();
    void loadQueuedBehindAnotherStatement();
};

void TestGrantFrame::initTestCase()
{
    // Returning quietly, rather than failing, lets the tests that need no server still run.
    if (!kxtest::haveDatabase())
        return;
    const QString user = kxtest::dbParams().user;
    // The drops come first so that leftovers of an interrupted run do not make CREATE fail. The
    // schema goes before the roles because PostgreSQL refuses to drop a role that still owns
    // objects or appears in an ACL. Since the superuser creates the schema, the test user needs
    // the final GRANT to work in it.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS %1 CASCADE;"
        "DROP ROLE IF EXISTS %2; DROP ROLE IF EXISTS %3; DROP ROLE IF EXISTS %4; DROP ROLE IF EXISTS %5;"
        "CREATE ROLE %2 LOGIN; CREATE ROLE %3; CREATE ROLE %4; CREATE ROLE %5;"
        "CREATE SCHEMA %1; GRANT ALL ON SCHEMA %1 TO %6;")
                            .arg(QuoteName(schemaName), QuoteName(roleA), QuoteName(roleB), QuoteName(roleQuoted),
                                 QuoteName(rolePlain), user));
}

void TestGrantFrame::cleanupTestCase()
{
    if (!kxtest::haveDatabase())
        return;
    // Same order as at the start: CASCADE removes the tables and their ACLs, and only then can the
    // roles that were named in them be dropped.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;"
                                       "DROP ROLE IF EXISTS %2; DROP ROLE IF EXISTS %3; DROP ROLE IF EXISTS %4;"
                                       "DROP ROLE IF EXISTS %5;")
                            .arg(QuoteName(schemaName), QuoteName(roleA), QuoteName(roleB), QuoteName(roleQuoted),
                                 QuoteName(rolePlain)));
}

// An item reads grantee=letters/grantor, where "*" after a letter marks the grant option. The last
// column is the expected cells in the list's column order, not in the order of the letters.
void TestGrantFrame::aclItems_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("grantee");
    QTest::addColumn<QString>("cells");
    // Held as int because QTest requires a streamed value to have exactly the type its column was
    // declared with.
    const int table = otTable, seq = otSequence, fn = otFunction;
    QTest::newRow("grantor is not the owner") << table << "r1=r/r2" << "r1" << "|||*|||";
    QTest::newRow("all seven, d and D apart") << table << "\"a b\"=arwdDxt/\"own er\"" << "a b" << "*|*|*|*|*|*|*";
    // With the next row this pins the case of the letter: "d" fills the first cell (DELETE) and
    // "D" the sixth (TRUNCATE).
    QTest::newRow("delete only") << table << "r1=d/o" << "r1" << "*||||||";
    QTest::newRow("truncate only") << table << "r1=D/o" << "r1" << "|||||*|";
    // A sequence has three cells. "r*" makes the first one "G", "w" makes the second one "*", and
    // the third stays empty.
    QTest::newRow("sequence with grant option") << seq << "r1=r*w/o" << "r1" << "G|*|";
    // Nothing before "=" means PUBLIC, which the decoder is asked for under the name "public".
    QTest::newRow("public") << fn << "=X/o" << "public" << "*";
    // Inside a quoted name two quotes stand for one, so "x""y" is the role x"y.
    QTest::newRow("quoted quotes") << table << "\"x\"\"y\"=r*/o" << "x\"y" << "|||G|||";
    // The item belongs to a role whose name includes the quotes, so the role x must get nothing
    // from it. The next row asks for the same item under the right name.
    QTest::newRow("not the quoted name") << table << "\"\"\"x\"\"\"=r/o" << "x" << "||||||";
    QTest::newRow("quoted quotes are the name") << table << "\"\"\"x\"\"\"=r/o" << "\"x\"" << "|||*|||";
    // Splitting at the last "=" or the last "/" would cut into the quoted grantor. The row after
    // it has the "=" inside the quoted grantee, where splitting at the first one would be wrong.
    QTest::newRow("grantor with = and /") << table << "r1=w/\"a=b/c\"" << "r1" << "||||||*";
    QTest::newRow("grantee with =") << table << "\"r=1\"=w/o" << "r=1" << "||||||*";
}

void TestGrantFrame::aclItems()
{
    QFETCH(int, kind);
    QFETCH(QString, item);
    QFETCH(QString, grantee);
    QFETCH(QString, cells);
    const TkxGrantPrivileges privileges = GrantPrivilegesOf(kind);
    bool holds = false;
    // The first item gives all seven letters to another role, o. They must not appear in the cells
    // of the grantee asked for, nor count for holds.
    const QStringList decoded = DecodeAclCells({QStringLiteral("o=arwdDxt/o"), item}, QStringLiteral("r3"), grantee,
                                               privileges.Letters, &holds);
    QCOMPARE(decoded.join(QLatin1Char('|')), cells);
    // holds has to be true exactly when at least one cell carries a mark. The row expecting
    // "||||||" covers the false case.
    QCOMPARE(holds, cells.contains(QLatin1Char('*')) || cells.contains(QLatin1Char('G')));
}

void TestGrantFrame::queryTexts()
{
    // Tables of every kind, values bound, empty and null ACLs told apart.
    const QString table = TfraGrant::GrantSQL(otTable, 150000);
    QVERIFY(table.contains(QLatin1String("cl.relkind IN ('r','v','m','p','f')")));
    QVERIFY(table.contains(QLatin1String("ns.nspname = :SCHEMA AND cl.relname = :NAME")));
    // A null ACL means the built-in defaults and an empty one means no privileges at all, so the
    // query has to report the null separately. defaultsAndEmptyAcl checks the effect on the list.
    QVERIFY(table.contains(QLatin1String("(cl.relacl IS NULL) AS nullacl")));
    QVERIFY(TfraGrant::GrantSQL(otSequence, 150000).contains(QLatin1String("cl.relkind IN ('S')")));
    // Functions are read by oid, since overloaded ones share a schema and a name.
    QVERIFY(TfraGrant::GrantSQL(otFunction, 150000).contains(QLatin1String("pr.oid = CAST(:FUNCTION AS oid)")));
    // The package source depends on the server version, so its text has to be embedded for each
    // one. It also binds other parameter names than the table query does.
    for (int version : {90100, 90200, 150000}) {
        const QString package = TfraGrant::GrantSQL(otPackage, version);
        QVERIFY(package.contains(GetEdbPackageSQL(version)));
        QVERIFY(package.contains(QLatin1String("ns.nspname = :SCHEMA_NAME AND pkg.pkgname = :OBJECT_NAME")));
    }
    QVERIFY(TfraGrant::GrantSQL(otType, 150000).contains(QLatin1String("ty.typtype")));
    // An index has no ACL of its own; the empty text says that there is nothing to read.
    QVERIFY(TfraGrant::GrantSQL(otIndex, 150000).isEmpty());
}

void TestGrantFrame::statementRules_data()
{
    // One grantee's edited and loaded cell of SELECT, and what GetSource and
    // GetSourceReregist write for it (statements joined by "|", ";" left out).
    QTest::addColumn<QString>("grantee");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("reregist");
    const QString g = QStringLiteral("GRANT SELECT ON TABLE s.t TO r");
    const QString r = QStringLiteral("REVOKE SELECT ON TABLE s.t FROM r");
    QTest::newRow("G new") << "r" << "G" << "" << g + " WITH GRANT OPTION" << g + " WITH GRANT OPTION";
    // An unchanged cell gives GetSource nothing to write, while GetSourceReregist still writes it,
    // because it states the whole set of privileges again and not the difference.
    QTest::newRow("G kept") << "r" << "G" << "G" << "" << g + " WITH GRANT OPTION";
    // Taking away only the grant option is written as a REVOKE of the whole privilege followed by
    // a plain GRANT. In the other order the privilege itself would be lost.
    QTest::newRow("* from G") << "r" << "*" << "G" << r + "|" + g << r + "|" + g;
    QTest::newRow("* new") << "r" << "*" << "" << g << g;
    QTest::newRow("* kept") << "r" << "*" << "*" << "" << g;
    QTest::newRow("revoked") << "r" << "" << "*" << r << r;
    // A privilege neither held nor wanted is still revoked by GetSourceReregist, so that running
    // its statements leaves exactly the listed state.
    QTest::newRow("none") << "r" << "" << "" << "" << r;
    // PUBLIC cannot hold a grant option in PostgreSQL, so "G" is written for it as a plain GRANT.
    QTest::newRow("public G new") << "public" << "G" << "" << "GRANT SELECT ON TABLE s.t TO public"
                                  << "GRANT SELECT ON TABLE s.t TO public";
    // For PUBLIC "G" and "*" mean the same, so moving from "*" to "G" is no change and GetSource
    // stays empty.
    QTest::newRow("public G held") << "public" << "G" << "*" << "" << "GRANT SELECT ON TABLE s.t TO public";
    // The quotes are part of the role name, so each is doubled and the whole is quoted again: "x"
    // becomes """x""".
    QTest::newRow("quoted role") << "\"x\"" << "*" << "" << "GRANT SELECT ON TABLE s.t TO \"\"\"x\"\"\""
                                 << "GRANT SELECT ON TABLE s.t TO \"\"\"x\"\"\"";
}

void TestGrantFrame::statementRules()
{
    KX_REQUIRE_DB();
    QFETCH(QString, grantee);
    QFETCH(QString, edited);
    QFETCH(QString, loaded);
    kxtest::WindowFixture<GrantSession> fixture(kxtest::MainWindow::Hidden);
    GrantHost host(fixture.logon(), otTable);
    host.frame->ShowData(QStringLiteral("s"), QStringLiteral("t")); // no such table: an empty list
    QVERIFY(grantsLoaded(host.frame));
    QCOMPARE(kxtest::child<TkxListView>(host.frame, "lstGrant")->ItemCount(), 0);
    // A row carries the seven edited cells followed by the seven loaded ones. Index 3 is SELECT in
    // the first half and 7 + 3 is its loaded counterpart; all others stay empty on both sides and
    // so count as unchanged.
    QStringList cells(14);
    cells[3] = edited;
    cells[7 + 3] = loaded;
    kxtest::child<TkxListView>(host.frame, "lstGrant")->AddItem(grantee, cells);
    // Each statement is followed by a ";" entry of its own. Leaving those out lets the expected
    // column hold statements only.
    auto text = [](const QStringList &lines) {
        QStringList out;
        for (const QString &line : lines)
            if (line != QLatin1String(";"))
                out << line;
        return out.join(QLatin1Char('|'));
    };
    QStringList s;
    host.frame->GetSource(s);
    QTEST(text(s), "source");
    // One ";" per statement: for "* from G" the list has four entries, two of them ";".
    QCOMPARE(s.count(QStringLiteral(";")), s.size() / 2);
    s.clear();
    host.frame->GetSourceReregist(s);
    // GetSourceReregist writes other privileges as well, so only the statements naming SELECT are
    // compared.
    QTEST(text(s).split('|').filter(QStringLiteral(" SELECT ")).join('|'), "reregist");
}

void TestGrantFrame::tableRoundTrip()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<GrantSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    const QString me = kxtest::dbParams().user;
    const QString t = qualified(QStringLiteral("Tab \"1\".y"));
    // roleB first gets SELECT with grant option and USAGE on the schema; without either it could
    // not grant on this table. Under SET ROLE it then grants SELECT to roleA, which gives an item
    // whose grantor is not the owner. RESET ROLE must come before the DELETE grant, because roleB
    // holds no grant option for DELETE.
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE %1 (a int); ALTER TABLE %1 OWNER TO %2;"
                                       "GRANT SELECT, INSERT ON %1 TO %3 WITH GRANT OPTION;"
                                       "GRANT USAGE ON SCHEMA %6 TO %3; SET ROLE %3; GRANT SELECT ON %1 TO %4; RESET ROLE;"
                                       "GRANT DELETE ON %1 TO %5;")
                            .arg(t, me, QuoteName(roleB), QuoteName(roleA), QuoteName(roleQuoted),
                                 QuoteName(schemaName)));

    GrantHost host(conn, otTable);
    TfraGrant *f = host.frame;
    f->ShowData(schemaName, QStringLiteral("Tab \"1\".y"));
    QVERIFY(grantsLoaded(f));
    // Shown: only the roles holding a privilege, in the list's order.
    QStringList shown;
    for (int row = 0; row < kxtest::child<TkxListView>(f, "lstGrant")->ItemCount(); ++row)
        shown << kxtest::child<TkxListView>(f, "lstGrant")->Caption(row);
    QVERIFY2(shown.contains(roleA) && shown.contains(roleB) && shown.contains(roleQuoted) && shown.contains(me),
             qPrintable(shown.join(',')));
    // rolePlain differs from roleQuoted only by the quotes. Seeing it here would mean that the
    // DELETE item had been credited to the wrong role.
    QVERIFY(!shown.contains(rolePlain));
    QVERIFY(!shown.contains(QStringLiteral("public")));
    // Column 4 is cell index 3 in the joined text, as column 0 is the grantee.
    QCOMPARE(kxtest::child<TkxListView>(f, "lstGrant")->ColumnCaption(4), QStringLiteral("SELECT"));
    QCOMPARE(host.cells(roleA), QStringLiteral("|||*|||"));
    QCOMPARE(host.cells(roleB), QStringLiteral("|G||G|||"));
    QCOMPARE(host.cells(roleQuoted), QStringLiteral("*||||||"));
    // The owner was never granted anything by name. The first GRANT on a table makes PostgreSQL
    // write the owner's default privileges into the ACL, and they are read from there.
    QCOMPARE(host.cells(me), QStringLiteral("*|*|*|*|*|*|*"));
    QCOMPARE(kxtest::child<TkxListView>(f, "lstGrant")->ImageIndex(f->RowOf(me)), 3);
    // roleA was created with LOGIN and roleB without, which decides between the user and the role
    // image.
    QCOMPARE(kxtest::child<TkxListView>(f, "lstGrant")->ImageIndex(f->RowOf(roleA)), int(otUser));
    QCOMPARE(kxtest::child<TkxListView>(f, "lstGrant")->ImageIndex(f->RowOf(roleB)), int(otRole));

    // Two rows, one holding SELECT: the item is grayed; checking it gives both "*".
    host.select({roleA, roleQuoted});
    QVERIFY(kxtest::child<TkxCheckListBox>(f, "chkGrant")->isEnabled());
    // SELECT is held by roleA only and DELETE by roleQuoted only, so both items are grayed.
    // Neither role holds INSERT, so that one is plainly unchecked.
    QCOMPARE(kxtest::child<TkxCheckListBox>(f, "chkGrant")->StateL(3), cbGrayed);
    QCOMPARE(kxtest::child<TkxCheckListBox>(f, "chkGrant")->StateL(0), cbGrayed);
    QCOMPARE(kxtest::child<TkxCheckListBox>(f, "chkGrant")->StateL(1), cbUnchecked);
    kxtest::child<TkxCheckListBox>(f, "chkGrant")->setStateL(3, cbChecked);
    // The handler is called by hand after the states are set, as in select.
    f->chkGrantClick();
    QVERIFY(host.form.Modified());
    QCOMPARE(host.cells(roleA), QStringLiteral("|||*|||"));
    // DELETE was still grayed when the click was handled, and a grayed item leaves each row as it
    // was: roleQuoted keeps its "*" and roleA stays empty there.
    QCOMPARE(host.cells(roleQuoted), QStringLiteral("*|||*|||"));
    // The grant option of INSERT taken away; UPDATE with grant option added.
    host.select({roleB});
    // StateL is the privilege and StateR its grant option. Clearing only the right one turns
    // INSERT from "G" into "*"; setting both for UPDATE turns an empty cell into "G".
    QCOMPARE(kxtest::child<TkxCheckListBox>(f, "chkGrant")->StateR(1), cbChecked);
    kxtest::child<TkxCheckListBox>(f, "chkGrant")->setStateR(1, cbUnchecked);
    kxtest::child<TkxCheckListBox>(f, "chkGrant")->setStateL(6, cbChecked);
    kxtest::child<TkxCheckListBox>(f, "chkGrant")->setStateR(6, cbChecked);
    f->chkGrantClick();
    QCOMPARE(host.cells(roleB), QStringLiteral("|*||G|||G"));

    // Every role: PUBLIC alone has no grant-option marks; with another row they
    // stay, and PUBLIC gets the privilege without it.
    kxtest::child<QRadioButton>(f, "rdoShowMode1")->setChecked(true);
    QStringList kept;
    // The statements have to be taken now, because the next ShowData loads the list from the
    // server again and the edits made so far have not been run.
    f->GetSource(kept);
    f->ShowData(schemaName, QStringLiteral("Tab \"1\".y"));
    QVERIFY(grantsLoaded(f));
    QVERIFY(f->RowOf(rolePlain) >= 0);
    QVERIFY(f->RowOf(QStringLiteral("public")) >= 0);
    host.select({QStringLiteral("public")});
    QVERIFY(!kxtest::child<TkxCheckListBox>(f, "chkGrant")->ItemEnabledR(5));
    host.select({QStringLiteral("public"), rolePlain});
    QVERIFY(kxtest::child<TkxCheckListBox>(f, "chkGrant")->ItemEnabledR(5));
    kxtest::child<TkxCheckListBox>(f, "chkGrant")->setStateL(5, cbChecked);
    kxtest::child<TkxCheckListBox>(f, "chkGrant")->setStateR(5, cbChecked);
    f->chkGrantClick();
    QCOMPARE(host.cells(QStringLiteral("public")), QStringLiteral("|||||*|"));
    QCOMPARE(host.cells(rolePlain), QStringLiteral("|||||G|"));
    QStringList more;
    f->GetSource(more);

    const QString object = QStringLiteral("TABLE ") + t;
    const QStringList all = kept + more;
    auto at = [&](const QString &line) { return all.indexOf(line); };
    QVERIFY(at("GRANT SELECT ON " + object + " TO " + QuoteName(roleQuoted)) >= 0);
    QVERIFY(at("REVOKE INSERT ON " + object + " FROM " + roleB) >= 0);
    // Two entries further on, since the ";" that ends the REVOKE lies between them. This also pins
    // the order, REVOKE before GRANT.
    QCOMPARE(at("GRANT INSERT ON " + object + " TO " + roleB), at("REVOKE INSERT ON " + object + " FROM " + roleB) + 2);
    QVERIFY(at("GRANT UPDATE ON " + object + " TO " + roleB + " WITH GRANT OPTION") >= 0);
    QVERIFY(at("GRANT TRUNCATE ON " + object + " TO public") >= 0);
    QVERIFY(at("GRANT TRUNCATE ON " + object + " TO " + rolePlain + " WITH GRANT OPTION") >= 0);
    // Six statements, each with its ";": one for roleQuoted, three for roleB, and one each for
    // PUBLIC and rolePlain.
    QCOMPARE(all.size(), 12);

    // Run, reload: the change is there and nothing is left to write.
    kxtest::executeSQL(conn->Session(), all, false);
    f->ShowData(schemaName, QStringLiteral("Tab \"1\".y"));
    QVERIFY(grantsLoaded(f));
    QCOMPARE(host.cells(roleA), QStringLiteral("|||*|||"));
    QCOMPARE(host.cells(roleQuoted), QStringLiteral("*|||*|||"));
    QCOMPARE(host.cells(roleB), QStringLiteral("|*||G|||G"));
    QCOMPARE(host.cells(QStringLiteral("public")), QStringLiteral("|||||*|"));
    QCOMPARE(host.cells(rolePlain), QStringLiteral("|||||G|"));
    QVERIFY(host.source().isEmpty());
}

void TestGrantFrame::defaultsAndEmptyAcl()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<GrantSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    const QString me = kxtest::dbParams().user;
    // Three states of an ACL: "fresh" has none, "revoked" has an empty one since even the owner's
    // privileges were taken away, and "parted" has a grant on a partitioned table.
    kxtest::execAsSuper(
        QStringLiteral("CREATE TABLE %1 (a int); ALTER TABLE %1 OWNER TO %4;"
                       "CREATE TABLE %2 (a int); ALTER TABLE %2 OWNER TO %4; REVOKE ALL ON %2 FROM %4;"
                       "CREATE TABLE %3 (a int) PARTITION BY RANGE (a); ALTER TABLE %3 OWNER TO %4;"
                       "GRANT SELECT ON %3 TO %5;")
            .arg(qualified("fresh"), qualified("revoked"), qualified("parted"), me, QuoteName(roleB)));
    GrantHost host(conn, otTable);
    TfraGrant *f = host.frame;
    // All roles must be listed here. In the other mode, roles that hold nothing have no row, and
    // cells would return dashes instead of empty cells.
    kxtest::child<QRadioButton>(f, "rdoShowMode1")->setChecked(true);
    // Never granted: the owner's built-in privileges, nobody else's.
    f->ShowData(schemaName, QStringLiteral("fresh"));
    QVERIFY(grantsLoaded(f));
    QCOMPARE(host.cells(me), QStringLiteral("*|*|*|*|*|*|*"));
    QCOMPARE(host.cells(QStringLiteral("public")), QStringLiteral("||||||"));
    QCOMPARE(host.cells(roleB), QStringLiteral("||||||"));
    // All revoked: an empty ACL holds nothing.
    f->ShowData(schemaName, QStringLiteral("revoked"));
    QVERIFY(grantsLoaded(f));
    // The owner still owns the table but holds no privilege in the ACL. Treating the empty ACL
    // like a null one would show seven "*" here.
    QCOMPARE(host.cells(me), QStringLiteral("||||||"));
    // Back to listing only holders: with an empty ACL nobody qualifies, so the list itself must be
    // empty.
    kxtest::child<QRadioButton>(f, "rdoShowMode0")->setChecked(true);
    f->ShowData(schemaName, QStringLiteral("revoked"));
    QVERIFY(grantsLoaded(f));
    QCOMPARE(kxtest::child<TkxListView>(f, "lstGrant")->ItemCount(), 0);
    // A partitioned table is read like a table.
    f->ShowData(schemaName, QStringLiteral("parted"));
    QVERIFY(grantsLoaded(f));
    QCOMPARE(host.cells(roleB), QStringLiteral("|||*|||"));
}

void TestGrantFrame::routinesReregist()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<GrantSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    const QString me = kxtest::dbParams().user;
    kxtest::execAsSuper(QStringLiteral("CREATE FUNCTION %1(integer, text) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
                                       "ALTER FUNCTION %1(integer, text) OWNER TO %2;"
                                       "CREATE TYPE %3 AS ENUM ('a'); ALTER TYPE %3 OWNER TO %2;"
                                       "CREATE SEQUENCE %4; ALTER SEQUENCE %4 OWNER TO %2;"
                                       "GRANT SELECT ON %4 TO %5 WITH GRANT OPTION; GRANT UPDATE ON %4 TO %5;")
                            .arg(qualified("Fn"), me, qualified("En um"), qualified("seq"), QuoteName(roleB)));
    // The frame reads a function's privileges by oid, so the oid is looked up first and passed to
    // ShowData.
    const qint64 oid = kxtest::wholeNumber(conn,
                                           QStringLiteral("SELECT p.oid FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                                                          "p.pronamespace WHERE n.nspname = :S AND p.proname = 'Fn'"),
                                           {schemaName});

    // A function never granted: the owner and PUBLIC execute it.
    GrantHost fn(conn, otFunction);
    fn.frame->ShowData(schemaName, QStringLiteral("Fn"), oid, QStringLiteral("integer,text"));
    QVERIFY(grantsLoaded(fn.frame));
    QCOMPARE(fn.cells(me), QStringLiteral("*"));
    // PostgreSQL lets PUBLIC execute a new function by default, so a null ACL has to give two
    // holders here, unlike a table, where only the owner has any.
    QCOMPARE(fn.cells(QStringLiteral("public")), QStringLiteral("*"));
    QStringList s;
    fn.frame->GetSourceReregist(s);
    // The argument list appears as it was passed to ShowData, without a blank after the comma.
    QCOMPARE(s.first(), "GRANT EXECUTE ON FUNCTION " + qualified("Fn") + "(integer,text) TO " + me);

    GrantHost type(conn, otType);
    // A type needs no oid or arguments, hence -1 and an empty string. The last argument is the
    // typtype code of pg_type, "e" for an enum.
    type.frame->ShowData(schemaName, QStringLiteral("En um"), -1, QString(), QStringLiteral("e"));
    QVERIFY(grantsLoaded(type.frame));
    QCOMPARE(type.cells(QStringLiteral("public")), QStringLiteral("*"));
    type.frame->GetSourceReregist(s);

    GrantHost seq(conn, otSequence);
    seq.frame->ShowData(schemaName, QStringLiteral("seq"));
    QVERIFY(grantsLoaded(seq.frame));
    QCOMPARE(seq.cells(roleB), QStringLiteral("G|*|"));
    seq.frame->GetSourceReregist(s);
    QVERIFY(s.contains("GRANT SELECT ON SEQUENCE " + QuoteName(schemaName) + ".seq TO " + roleB
                       + " WITH GRANT OPTION"));
    // Every statement runs.
    kxtest::executeSQL(conn->Session(), s, false);

    // A pseudo-type never enables the check list.
    type.frame->ShowData(schemaName, QStringLiteral("En um"), -1, QString(), QStringLiteral("p"));
    QVERIFY(grantsLoaded(type.frame));
    type.select({QStringLiteral("public")});
    QVERIFY(!kxtest::child<TkxCheckListBox>(type.frame, "chkGrant")->isEnabled());
}

// The page's load waits for its turn behind another window's statement on
// the same session without holding any input: ShowData returns at once, the
// owner window and a third window take their typing meanwhile, Escape on the
// page drops only its own load, and the load ends once the session is free.
void TestGrantFrame::loadQueuedBehindAnotherStatement()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<GrantSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    TkxConnection *db = conn->Session().Connection();
    const QString me = kxtest::dbParams().user;
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE %1 (a int); ALTER TABLE %1 OWNER TO %2;").arg(qualified("queued"), me));
    GrantHost host(conn, otTable);
    // The callbacks are, in order, the start of the load, the check while the session is held (the
    // list is empty) and the check after the load (the owner's seven defaults).
    host.checkLoadBehindHeldSession(
        *db, [&] { host.frame->ShowData(schemaName, QStringLiteral("queued")); },
        kxtest::child<TkxListView>(host.frame, "lstGrant"),
        [&] { QCOMPARE(kxtest::child<TkxListView>(host.frame, "lstGrant")->ItemCount(), 0); },
        [&] { QCOMPARE(host.cells(me), QStringLiteral("*|*|*|*|*|*|*")); });
    // A failing QCOMPARE inside a lambda or helper returns only from there, so the failure has to
    // be looked up before going on.
    if (QTest::currentTestFailed())
        return;
    // Neither the waiting nor the dropped load may have shown the user a message.
    QVERIFY(fixture.presenter.messages.isEmpty());
}

QTEST_MAIN(TestGrantFrame)
#include "tst_grantframe.moc"
