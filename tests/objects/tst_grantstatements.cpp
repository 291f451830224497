// The privilege window's rules without a widget: enabled marks, ACL rows and
// marks, the statements of a change as tables of cases, and on the test
// cluster the ACLs of objects with hostile names read in one statement per
// kind, changes granted and revoked in one transaction.
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "objects/grantstatements.h"
#include "objects/onetransaction.h"
#include "platform/db/cancelerror.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdberror.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"

#include <QLineEdit>
#include <QtTest>

#include <optional>

// Needed by the data tables below: QTest stores each column in a QVariant, so
// addColumn<QList<TGrantObject>> and the matching QFETCH compile only when the element type is
// known to the metatype system. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(TGrantObject)

namespace {

// The place of a privilege among the window's privileges.
int GrantPrivilegeIndex(const QString &keyword)
{
    // Gives the position that serves both as bit number in the enabled masks and as index into the
    // Left and Right marks. Blanks around the keyword are trimmed before comparing; case is not
    // changed.
    const auto &privileges = GrantWindowPrivileges();
    for (int i = 0; i < GrantPrivilegeCount; ++i)
        if (privileges[i].Keyword == keyword.trimmed())
            return i;
    // Callers use the result unchecked as a shift count or an array index, so a keyword passed in
    // has to be one of the window's.
    return -1;
}

// The schema name holds a blank and a dot: without quotes the server would read it as several
// words, and the dot as a separator between schema and object.
const QString Schema = QStringLiteral("tst_grant a.b");
const QString Grantee = QStringLiteral("tst_grant G\"r");
const QString Other = QStringLiteral("tst_grant select");
const QString Table = QStringLiteral("Mixed Case");
// The quotes are part of this name. As an identifier it is written """q""", each inner quote
// doubled, so code that only wraps a name in quotes would address a different table.
const QString Table2 = QStringLiteral("\"q\"");
const QString View = QStringLiteral("表 view");
// A reserved word: a statement that names the function without quotes is a syntax error.
const QString Function = QStringLiteral("select");

QString qualified(const QString &name)
{
    return kxtest::qualifiedName(Schema, name);
}

// The defaults give the object "s"."t" that the expected statements of changeStatements_data spell
// out. Oid is not filled in here; hostileSelection sets it for its function.
TGrantObject object(int code, const QString &name = QStringLiteral("t"), const QString &typeKind = QString())
{
    TGrantObject o;
    o.Code = code;
    o.Schema = QStringLiteral("s");
    o.Name = name;
    o.TypeKind = typeKind;
    return o;
}

// Bits of privileges by keyword.
unsigned bits(const QStringList &keywords)
{
    // Builds the mask by OR, so a repeated keyword changes nothing and an empty list gives 0, no
    // mark enabled. Keywords at places 0 and 3 would give 1 | 8 = 9.
    unsigned b = 0;
    for (const QString &k : keywords)
        b |= 1u << GrantPrivilegeIndex(k);
    return b;
}

// Turns a row into one comparable text such as "own DELETE NO"; the last word tells whether the
// grant option is held.
QString rowText(const TGrantRow &row)
{
    return row.Grantee + QLatin1Char(' ') + GrantWindowPrivileges()[row.Privilege].Keyword
           + (row.Option ? QStringLiteral(" YES") : QStringLiteral(" NO"));
}

bool superTrue(const QString &sql)
{
    // PostgreSQL writes a true boolean as "t" in text form. Any other answer counts as false here.
    return kxtest::superScalar(sql) == QLatin1String("t");
}

QString tableOid(const QString &name)
{
    // The name is quoted twice on purpose: first as identifiers, then the whole as a string
    // literal, because the cast to regclass parses the text inside the literal as an SQL name.
    return kxtest::superScalar(QStringLiteral("SELECT %1::regclass::oid").arg(QuoteLiteral(qualified(name))));
}

// The order is part of the contract: the tests take the function as element 3, the two tables as
// mid(0, 2) and the second table alone as mid(1, 1).
QList<TGrantObject> hostileSelection()
{
    TGrantObject table = object(otTable, Table);
    TGrantObject table2 = object(otTable, Table2);
    TGrantObject view = object(otView, View);
    TGrantObject function = object(otFunction, Function);
    // object() has put every one of them in schema "s"; this moves all four to the scratch schema
    // before anything reads them.
    for (TGrantObject *o : {&table, &table2, &view, &function})
        o->Schema = Schema;
    // The catalog columns hold bare names, so schema and function are compared as string literals
    // without identifier quotes. The lookup goes by name alone, which is enough because the schema
    // has one function of that name.
    function.Oid = kxtest::superScalar(QStringLiteral("SELECT p.oid FROM pg_proc p JOIN pg_namespace n ON "
                                                      "n.oid = p.pronamespace WHERE n.nspname = %1 AND p.proname = %2")
                                           .arg(QuoteLiteral(Schema), QuoteLiteral(Function)))
                       .toLongLong();
    return {table, table2, view, function};
}

// Sends a window's statements as the privilege window does (one
// transaction, without a local wait) and gives their answer.
TkxAsyncResult sendGrants(TkxSession &session, const QStringList &statements)
{
    // The callback writes into the local answer, so this frame must outlive the run. That holds
    // because the function returns only once the answer is there, and a timeout ends the whole
    // process through qFatal.
    QObject context;
    std::optional<TkxAsyncResult> answer;
    SendInOneTransaction(*session.Connection(), &context, statements, [&](const TkxAsyncResult &r) { answer = r; });
    // qWaitFor keeps the event loop turning while it polls; a plain blocking wait would keep the
    // asynchronous answer from being delivered.
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 30000))
        qFatal("the privilege statements were never answered");
    return *answer;
}

// The same, true when all of them ran.
bool granted(TkxSession &session, const QStringList &statements)
{
    // rethrow() raises the error carried by the answer. It is turned into false so that callers
    // can use QVERIFY, and the text goes to the log first, since QVERIFY alone would not tell what
    // the server objected to.
    try {
        sendGrants(session, statements).rethrow();
        return true;
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
        return false;
    }
}

} // namespace

// The first three tests are tables of cases that need no server; the others skip themselves
// without one. QtTest runs the slots in the order declared here, and the database tests share the
// schema and both roles, so what one leaves granted is seen by the next. Each opens its own
// connection and closes it at its end.
class TestGrantStatements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void enabledMarks_data();
    void enabledMarks();
    void aclRows_data();
    void aclRows();
    void changeStatements_data();
    void changeStatements();

    // Has to stay the first of the database tests: it expects null ACLs, and once a privilege has
    // been granted or revoked on an object PostgreSQL stores an explicit ACL, even if the change
    // is taken back later.
    void hostileNamesReadAndGrant();
    void grayedMarkForSomeObjects();
    void failingGrantLeavesEverythingAsBefore();
    void stoppedRunRollsBack();
    void clearingGrantOptionKeepsPrivilege();
    void oneTransactionInsideAndOutsideABlock();
    void oneTransactionInABlockWithoutALocalWait_data();
    void oneTransactionInABlockWithoutALocalWait();
};

void TestGrantStatements::initTestCase()
{
    // Returns instead of skipping: QSKIP in initTestCase would skip every test, the ones that need
    // no server included.
    if (!kxtest::haveDatabase())
        return;
    // Dropping first makes the script repeatable after a run that ended before its cleanup. The
    // roles are NOLOGIN because they are only granted to and asked about; no test connects as one
    // of them.
    const QString roles = QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2;"
                                         "CREATE ROLE %1 NOLOGIN; CREATE ROLE %2 NOLOGIN;")
                              .arg(QuoteName(Grantee), QuoteName(Other));
    // The argument is declared numeric(10,2) although PostgreSQL drops the precision of function
    // arguments: hostileNamesReadAndGrant expects to read back "x numeric".
    kxtest::makeScratchSchema(
        Schema,
        QStringLiteral("CREATE TABLE %1 (a int); CREATE TABLE %2 (a int); CREATE VIEW %3 AS SELECT 1 AS a;"
                       "CREATE FUNCTION %4(x numeric(10,2)) RETURNS int LANGUAGE sql AS 'SELECT 1';"
                       "CREATE INDEX ON %1 (a);")
            .arg(qualified(Table), qualified(Table2), qualified(View), qualified(Function)),
        roles);
}

void TestGrantStatements::cleanupTestCase()
{
    // PostgreSQL refuses to drop a role that an ACL still names, so the roles are handed over
    // together with the schema whose objects carry their grants.
    kxtest::dropScratchSchema(Schema, QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2;")
                                          .arg(QuoteName(Grantee), QuoteName(Other)));
}

void TestGrantStatements::enabledMarks_data()
{
    QTest::addColumn<QList<TGrantObject>>("objects");
    QTest::addColumn<int>("serverVersion");
    QTest::addColumn<QStringList>("enabled");

    // The seven privileges of tables and views, shared by the rows below that expect them whole.
    const QStringList relation{"DELETE", "INSERT", "REFERENCES", "SELECT", "TRIGGER", "TRUNCATE", "UPDATE"};
    // The expected marks are the union over the selection: a privilege is enabled as soon as one
    // selected object can carry it, so the function adds EXECUTE to the seven of the relations.
    QTest::newRow("table, view and function") << QList<TGrantObject>{object(otTable), object(otView),
                                                                      object(otFunction)}
                                              << 150000 << relation + QStringList{"EXECUTE"};
    QTest::newRow("sequence") << QList<TGrantObject>{object(otSequence)} << 150000
                              << QStringList{"SELECT", "UPDATE", "USAGE"};
    // The third argument is the type kind, here as in pg_type.typtype: "c" for a composite type,
    // "p" for a pseudo-type. Only the first offers USAGE.
    QTest::newRow("composite type") << QList<TGrantObject>{object(otType, "t", "c")} << 150000 << QStringList{"USAGE"};
    QTest::newRow("pseudo-type") << QList<TGrantObject>{object(otType, "t", "p")} << 150000 << QStringList{};
    // The same composite type as two rows above, with only the version changed: 90100 stands for
    // 9.1, and privileges on types exist from 9.2 on.
    QTest::newRow("type before 9.2") << QList<TGrantObject>{object(otType, "t", "c")} << 90100 << QStringList{};
    QTest::newRow("index alone") << QList<TGrantObject>{object(otIndex)} << 150000 << QStringList{};
    // None of these kinds has an ACL of its own, so even three of them together enable nothing.
    QTest::newRow("trigger, constraint, rule")
        << QList<TGrantObject>{object(otTrigger), object(otConstraint), object(otRule)} << 150000 << QStringList{};
    QTest::newRow("synonym offers no EXECUTE") << QList<TGrantObject>{object(otSynonym)} << 150000
                                               << relation + QStringList{"USAGE"};
    QTest::newRow("aggregate") << QList<TGrantObject>{object(otAggregate)} << 150000 << QStringList{"EXECUTE"};
}

void TestGrantStatements::enabledMarks()
{
    QFETCH(QList<TGrantObject>, objects);
    QFETCH(int, serverVersion);
    QFETCH(QStringList, enabled);
    // Compares whole masks, so a mark enabled too many fails the case just as a missing one does.
    QCOMPARE(GrantEnabled(objects, serverVersion), bits(enabled));
}

void TestGrantStatements::aclRows_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("nullAcl");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("rows");

    // A null ACL means the built-in defaults, not the absence of privileges, so the rows have to
    // be derived: everything that applies to the kind, held by the owner. The order of the rows is
    // checked too.
    QTest::newRow("null table ACL") << otTable << true << QStringList{}
                                    << QStringList{"own DELETE NO", "own INSERT NO", "own REFERENCES NO",
                                                   "own SELECT NO", "own TRIGGER NO", "own TRUNCATE NO",
                                                   "own UPDATE NO"};
    // For functions the built-in default also gives EXECUTE to PUBLIC, hence a second row that no
    // ACL item spells out.
    QTest::newRow("null function ACL") << otFunction << true << QStringList{}
                                       << QStringList{"own EXECUTE NO", "public EXECUTE NO"};
    // An ACL item reads grantee=letters/grantor. Nothing before the equals sign means PUBLIC,
    // which the window lists as "public"; r is SELECT.
    QTest::newRow("public select") << otTable << false << QStringList{"=r/own"} << QStringList{"public SELECT NO"};
    // The star belongs to the letter before it: r* is SELECT with grant option, the w after it
    // UPDATE without. The quotes around a b are ACL syntax and must not show up in the row.
    QTest::newRow("grant option on one letter")
        << otTable << false << QStringList{"\"a b\"=r*w/own"} << QStringList{"a b SELECT YES", "a b UPDATE NO"};
    // D is TRUNCATE and d is DELETE, so a comparison that ignores case would list the wrong
    // privilege.
    QTest::newRow("delete and truncate differ by case")
        << otTable << false << QStringList{"x=D/own"} << QStringList{"x TRUNCATE NO"};
    // Unlike a null ACL, an empty one says that everything was revoked, from the owner as well;
    // falling back to the defaults here would show seven rows too many.
    QTest::newRow("empty ACL lists nothing") << otTable << false << QStringList{} << QStringList{};
}

void TestGrantStatements::aclRows()
{
    QFETCH(int, code);
    QFETCH(bool, nullAcl);
    QFETCH(QStringList, items);
    QFETCH(QStringList, rows);
    TGrantAcl acl;
    acl.Found = true;
    acl.Owner = QStringLiteral("own");
    acl.NullAcl = nullAcl;
    acl.Items = items;
    // Without a cache, then twice with one: the second time every item comes from it.
    TkxAclCache cache;
    // The cast gives the braced list a single element type; a bare nullptr beside two TkxAclCache
    // pointers would not deduce one.
    for (TkxAclCache *used : {static_cast<TkxAclCache *>(nullptr), &cache, &cache}) {
        QStringList got;
        for (const TGrantRow &row : GrantRowsOf(object(code), acl, 150000, used))
            got << rowText(row);
        // Checked inside the loop, so rows served from the cache have to equal the freshly parsed
        // ones in content and order.
        QCOMPARE(got, rows);
    }
}

void TestGrantStatements::changeStatements_data()
{
    // Left is the mark of the privilege itself, Right the mark of its grant option. The marks
    // travel as int and are turned back into TGrantMark in the test.
    QTest::addColumn<int>("loadedLeft");
    QTest::addColumn<int>("loadedRight");
    QTest::addColumn<int>("editedLeft");
    QTest::addColumn<int>("editedRight");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("aclItem"); // the object's ACL item for g, when it has one

    const int U = int(TGrantMark::Unchecked), C = int(TGrantMark::Checked), G = int(TGrantMark::Grayed);
    const QString on = QStringLiteral(" SELECT ON TABLE \"s\".\"t\" ");
    // The REVOKE ahead of the GRANT matters: in PostgreSQL a GRANT without option leaves an option
    // already held in place, so only revoking first makes the result match the two marks.
    QTest::newRow("ticked") << U << U << C << U
                            << QStringList{"REVOKE" + on + "FROM \"g\"", "GRANT" + on + "TO \"g\""} << QString();
    QTest::newRow("ticked with grant option") << U << U << C << C
                                              << QStringList{"REVOKE" + on + "FROM \"g\"",
                                                             "GRANT" + on + "TO \"g\" WITH GRANT OPTION"} << QString();
    // One REVOKE is enough here, since revoking a privilege takes its grant option along.
    QTest::newRow("cleared") << C << U << U << U << QStringList{"REVOKE" + on + "FROM \"g\""} << QString();
    // Only the right mark changed, so the privilege must survive: GRANT OPTION FOR takes the
    // option and leaves SELECT itself, where a plain REVOKE would take both.
    QTest::newRow("grant option cleared, privilege checked")
        << C << C << C << U << QStringList{"REVOKE GRANT OPTION FOR" + on + "FROM \"g\""} << QString();
    // Grayed on the left means that some of the selected objects have the privilege and some do
    // not. Revoking only the option keeps that mixture as it is.
    QTest::newRow("grant option cleared, privilege grayed")
        << G << C << G << U << QStringList{"REVOKE GRANT OPTION FOR" + on + "FROM \"g\""} << QString();
    // An untouched gray mark must issue nothing; any statement would level out the differences
    // between the objects.
    QTest::newRow("grayed untouched") << G << U << G << U << QStringList{} << QString();
    QTest::newRow("grayed clicked") << G << U << C << U
                                    << QStringList{"REVOKE" + on + "FROM \"g\"", "GRANT" + on + "TO \"g\""} << QString();
    // A grant option held on some of the objects, its mark untouched: an
    // object that held it keeps it, one that did not does not get it.
    QTest::newRow("grayed clicked, grant option kept where held")
        << G << G << C << G << QStringList{"REVOKE" + on + "FROM \"g\"", "GRANT" + on + "TO \"g\" WITH GRANT OPTION"}
        << QStringLiteral("g=r*/o");
    // The four marks equal those of the case before, only the ACL item is missing. The marks alone
    // therefore cannot decide about WITH GRANT OPTION; the object's own ACL does.
    QTest::newRow("grayed clicked, grant option not held here")
        << G << G << C << G << QStringList{"REVOKE" + on + "FROM \"g\"", "GRANT" + on + "TO \"g\""} << QString();
}

void TestGrantStatements::changeStatements()
{
    QFETCH(int, loadedLeft);
    QFETCH(int, loadedRight);
    QFETCH(int, editedLeft);
    QFETCH(int, editedRight);
    QFETCH(QStringList, statements);
    QFETCH(QString, aclItem);
    // Only the SELECT entries are set. All others have the same default in loaded and edited, so
    // they count as unchanged and add no statement.
    const int select = GrantPrivilegeIndex(QStringLiteral("SELECT"));
    TGrantMarks loaded, edited;
    loaded.Left[select] = TGrantMark(loadedLeft);
    loaded.Right[select] = TGrantMark(loadedRight);
    edited.Left[select] = TGrantMark(editedLeft);
    edited.Right[select] = TGrantMark(editedRight);
    TGrantAcl acl;
    acl.Found = true;
    acl.Owner = QStringLiteral("o");
    if (!aclItem.isEmpty())
        acl.Items << aclItem;
    // Sets the lowest GrantPrivilegeCount bits, every mark enabled; a count of 3 would give 8 - 1
    // = 7, binary 111.
    const unsigned all = (1u << GrantPrivilegeCount) - 1;
    QCOMPARE(GrantChangeStatements(object(otTable), acl, QStringLiteral("g"), loaded, edited, all, 150000), statements);
    // A kind without the privilege, or a disabled mark, issues nothing.
    QCOMPARE(GrantChangeStatements(object(otFunction), acl, QStringLiteral("g"), loaded, edited, all, 150000),
             QStringList{});
    QCOMPARE(GrantChangeStatements(object(otTable), acl, QStringLiteral("g"), loaded, edited, 0, 150000),
             QStringList{});
}

void TestGrantStatements::hostileNamesReadAndGrant()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    TfrmObject *conn = kxtest::logon();
    QVERIFY(conn);
    TkxSession &session = conn->Session();
    const QList<TGrantObject> objects = hostileSelection();
    // The answer is matched to the selection by position: acls[i] belongs to objects[i] all
    // through this test.
    const QList<TGrantAcl> acls = ReadGrantAcls(session, objects);
    QCOMPARE(acls.size(), objects.size());
    for (const TGrantAcl &acl : acls) {
        QVERIFY(acl.Found);
        QCOMPARE(acl.Owner, kxtest::dbParams().user);
        // Holds only while nothing has been granted on the four objects yet, so this has to run
        // before any test that changes them.
        QVERIFY(acl.NullAcl);
    }
    QCOMPARE(acls[3].Arguments, QStringLiteral("x numeric"));
    // The owner holds everything on all four objects that applies.
    const TGrantMarks owner = GrantMarksFor(objects, acls, kxtest::dbParams().user, session.DBVer());
    QCOMPARE(owner.Left[GrantPrivilegeIndex("SELECT")], TGrantMark::Grayed); // not on the function
    // None of the four kinds knows USAGE, so there is nothing to be partly held: the mark is
    // unchecked, not gray.
    QCOMPARE(owner.Left[GrantPrivilegeIndex("USAGE")], TGrantMark::Unchecked);

    // EXECUTE given to the grantee and taken from PUBLIC; SELECT on all.
    const unsigned enabled = GrantEnabled(objects, session.DBVer());
    TGrantMarks loaded = GrantMarksFor(objects, acls, Grantee, session.DBVer());
    // Starting from a copy of the loaded marks keeps every entry not set below equal, and equal
    // entries issue no statement.
    TGrantMarks edited = loaded;
    edited.Left[GrantPrivilegeIndex("EXECUTE")] = TGrantMark::Checked;
    edited.Left[GrantPrivilegeIndex("SELECT")] = TGrantMark::Checked;
    const TGrantMarks publicLoaded = GrantMarksFor(objects, acls, QStringLiteral("public"), session.DBVer());
    TGrantMarks publicEdited = publicLoaded;
    publicEdited.Left[GrantPrivilegeIndex("EXECUTE")] = TGrantMark::Unchecked;
    QStringList statements;
    // The mask and the marks are those of the whole selection, while the statements are made per
    // object and leave out what its kind lacks: the function gets no SELECT, the relations no
    // EXECUTE.
    for (int i = 0; i < objects.size(); ++i) {
        statements << GrantChangeStatements(objects[i], acls[i], Grantee, loaded, edited, enabled, session.DBVer());
        statements << GrantChangeStatements(objects[i], acls[i], QStringLiteral("public"), publicLoaded,
                                            publicEdited, enabled, session.DBVer());
    }
    QVERIFY(granted(session, statements));

    const QString fn = QString::number(objects[3].Oid);
    QVERIFY(superTrue(QStringLiteral("SELECT has_function_privilege(%1, %2, 'EXECUTE')").arg(QuoteLiteral(Grantee), fn)));
    // The other role was given nothing on the function and could run it only through PUBLIC, so
    // this shows that the revoke from PUBLIC took effect.
    QVERIFY(!superTrue(QStringLiteral("SELECT has_function_privilege(%1, %2, 'EXECUTE')").arg(QuoteLiteral(Other), fn)));
    for (const QString &name : {Table, Table2, View})
        QVERIFY2(superTrue(QStringLiteral("SELECT has_table_privilege(%1, %2, 'SELECT')")
                               .arg(QuoteLiteral(Grantee), tableOid(name))),
                 qPrintable(name));
    // Read back: the grantee's marks are what was ticked.
    const QList<TGrantAcl> after = ReadGrantAcls(session, objects);
    const TGrantMarks now = GrantMarksFor(objects, after, Grantee, session.DBVer());
    QCOMPARE(now.Left[GrantPrivilegeIndex("SELECT")], TGrantMark::Grayed); // three of four objects
    QCOMPARE(now.Left[GrantPrivilegeIndex("EXECUTE")], TGrantMark::Grayed);
    QStringList rows;
    // The function's ACL is explicit by now, so these rows come from its items and no longer from
    // the defaults that gave PUBLIC its row.
    for (const TGrantRow &row : GrantRowsOf(objects[3], after[3], session.DBVer()))
        rows << rowText(row);
    QVERIFY(rows.contains(Grantee + " EXECUTE NO"));
    QVERIFY(!rows.contains("public EXECUTE NO"));

    // A listed row revoked alone.
    QVERIFY(granted(session, {GrantRevokeStatement(objects[0], after[0], QStringLiteral("SELECT "), Grantee, true)}));
    QVERIFY(!superTrue(QStringLiteral("SELECT has_table_privilege(%1, %2, 'SELECT')")
                           .arg(QuoteLiteral(Grantee), tableOid(Table))));
    conn->close();
}

void TestGrantStatements::grayedMarkForSomeObjects()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    // INSERT goes to the first table only, so that of the two selected below one has it and the
    // other does not, which makes the mark gray.
    kxtest::execAsSuper(QStringLiteral("GRANT INSERT ON %1 TO %2").arg(qualified(Table), QuoteName(Other)));
    TfrmObject *conn = kxtest::logon();
    QVERIFY(conn);
    TkxSession &session = conn->Session();
    QList<TGrantObject> objects = hostileSelection().mid(0, 2);
    const QList<TGrantAcl> acls = ReadGrantAcls(session, objects);
    // The same marks are used below as loaded and as edited state. With ~0u every privilege is
    // enabled, so the empty result comes from the marks being equal and not from the mask.
    const TGrantMarks marks = GrantMarksFor(objects, acls, Other, session.DBVer());
    QCOMPARE(marks.Left[GrantPrivilegeIndex("INSERT")], TGrantMark::Grayed);
    // Left untouched, nothing is issued for it.
    for (int i = 0; i < objects.size(); ++i)
        QCOMPARE(GrantChangeStatements(objects[i], acls[i], Other, marks, marks, ~0u, session.DBVer()), QStringList{});
    kxtest::execAsSuper(QStringLiteral("REVOKE INSERT ON %1 FROM %2").arg(qualified(Table), QuoteName(Other)));
    conn->close();
}

void TestGrantStatements::failingGrantLeavesEverythingAsBefore()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    TfrmObject *conn = kxtest::logon();
    QVERIFY(conn);
    TkxSession &session = conn->Session();
    // The order is the point: the first grant succeeds on the server, the second names a missing
    // table, and the failure has to take the first one back.
    const QStringList statements{
        QStringLiteral("GRANT UPDATE ON TABLE %1 TO %2").arg(qualified(Table), QuoteName(Other)),
        QStringLiteral("GRANT UPDATE ON TABLE %1 TO %2").arg(qualified("no such table"), QuoteName(Other)),
    };
    QVERIFY_THROWS_EXCEPTION(EkxDBError, sendGrants(session, statements).rethrow());
    // The session must be out of the failed transaction, or every later statement on it would be
    // refused.
    QVERIFY(!session.Connection()->InTransaction());
    QVERIFY(!superTrue(QStringLiteral("SELECT has_table_privilege(%1, %2, 'UPDATE')")
                           .arg(QuoteLiteral(Other), tableOid(Table))));
    conn->close();
}

void TestGrantStatements::stoppedRunRollsBack()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    TfrmObject *conn = kxtest::logon();
    QVERIFY(conn);
    TkxConnection &c = *conn->Session().Connection();
    // The window's Escape cancels its run while the server holds it between
    // the two grants: the first one is undone with it.
    kxtest::ServerGate gate;
    QObject window;
    std::optional<TkxAsyncResult> answer;
    // Runs when the server has reached the gate, which proves that the first grant was executed
    // and the second not yet. Cancel takes the same context object as the run, so it is this run
    // that is meant.
    const auto stop = kxtest::whenWaitedAt(gate, [&] { c.Cancel(&window); });
    SendInOneTransaction(c, &window,
                         {QStringLiteral("GRANT DELETE ON TABLE %1 TO %2").arg(qualified(Table), QuoteName(Other)),
                          QStringLiteral("SELECT 1 WHERE ") + gate.condition(),
                          QStringLiteral("GRANT DELETE ON TABLE %1 TO %2").arg(qualified(Table2), QuoteName(Other))},
                         [&](const TkxAsyncResult &r) { answer = r; });
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
    QVERIFY(answer->error);
    // The caller has to be able to tell a cancel from a server error, so having some error is not
    // enough.
    QVERIFY(kxdb::IsCancel(answer->error));
    // Opened only after the answer has come, so the run cannot have ended because the gate let it
    // through.
    gate.open();
    QVERIFY(!superTrue(QStringLiteral("SELECT has_table_privilege(%1, %2, 'DELETE')")
                           .arg(QuoteLiteral(Other), tableOid(Table))));
    conn->close();
}

void TestGrantStatements::clearingGrantOptionKeepsPrivilege()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    kxtest::execAsSuper(
        QStringLiteral("GRANT SELECT ON %1 TO %2 WITH GRANT OPTION").arg(qualified(Table2), QuoteName(Other)));
    TfrmObject *conn = kxtest::logon();
    QVERIFY(conn);
    TkxSession &session = conn->Session();
    // The second table alone: with a single object the loaded marks are checked or unchecked,
    // never gray.
    const QList<TGrantObject> objects = hostileSelection().mid(1, 1);
    const QList<TGrantAcl> acls = ReadGrantAcls(session, objects);
    const TGrantMarks loaded = GrantMarksFor(objects, acls, Other, session.DBVer());
    const int select = GrantPrivilegeIndex("SELECT");
    QCOMPARE(loaded.Left[select], TGrantMark::Checked);
    QCOMPARE(loaded.Right[select], TGrantMark::Checked);
    TGrantMarks edited = loaded;
    edited.Right[select] = TGrantMark::Unchecked;
    QVERIFY(granted(session,
                    GrantChangeStatements(objects[0], acls[0], Other, loaded, edited, ~0u, session.DBVer())));
    const QString oid = tableOid(Table2);
    // The two questions differ only in WITH GRANT OPTION: the first must still be true and the
    // second no longer. The remaining SELECT stays with the role until cleanupTestCase.
    QVERIFY(superTrue(QStringLiteral("SELECT has_table_privilege(%1, %2, 'SELECT')").arg(QuoteLiteral(Other), oid)));
    QVERIFY(!superTrue(QStringLiteral("SELECT has_table_privilege(%1, %2, 'SELECT WITH GRANT OPTION')")
                           .arg(QuoteLiteral(Other), oid)));
    conn->close();
}

// A window's statements sent as one transaction: all or none outside a
// transaction block; inside one the user keeps open (manual commit) a
// failure undoes only them, and the user's own work and block survive.
void TestGrantStatements::oneTransactionInsideAndOutsideABlock()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    TfrmObject *conn = kxtest::logon();
    QVERIFY(conn);
    TkxConnection &c = *conn->Session().Connection();
    // A temporary table belongs to its session, so all statements and counts on it have to go
    // through the same connection.
    const QString table = QStringLiteral("pg_temp.") + QuoteName(QStringLiteral("one tx"));
    c.ExecSQL(QStringLiteral("CREATE TABLE %1 (a int)").arg(table));
    const auto send = [&](const QStringList &statements) {
        QObject context;
        std::optional<TkxAsyncResult> answer;
        SendInOneTransaction(c, &context, statements, [&](const TkxAsyncResult &r) { answer = r; });
        // QTRY_VERIFY_WITH_TIMEOUT leaves its function with a bare return on failure, which does
        // not compile in a lambda that returns a value; the inner lambda returns nothing and takes
        // it.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000); }();
        return answer.value_or(TkxAsyncResult());
    };
    // Counts on the same connection because rows of an open transaction are visible nowhere else.
    const auto count = [&] { return c.ExecSQLScalar(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt(); };
    const QString insert = QStringLiteral("INSERT INTO %1 VALUES (1)").arg(table);
    const QString failing = QStringLiteral("SELECT 1 / 0");

    // The insert runs before the division by zero fails, so a count of 0 means that it was undone.
    QVERIFY(send({insert, failing}).error);
    QCOMPARE(count(), 0);
    QVERIFY(!c.InTransaction());
    QVERIFY(!send({insert, insert}).error);
    QCOMPARE(count(), 2);

    // From here on the two committed rows are the base: the user's insert makes 3, the failed run
    // adds none, the good run makes 4.
    c.ExecSQL(QStringLiteral("BEGIN"));
    c.ExecSQL(insert);  // the user's own uncommitted work
    QVERIFY(send({insert, failing}).error);
    QVERIFY(c.InTransaction());
    QCOMPARE(count(), 3);  // the block is usable and holds the user's row
    QVERIFY(!send({insert}).error);
    QCOMPARE(count(), 4);
    c.ExecSQL(QStringLiteral("ROLLBACK"));
    // The ROLLBACK takes the user's row and that of the successful run, 4 back to 2. A run that
    // had committed the user's block would leave 4.
    QCOMPARE(count(), 2);

    c.ExecSQL(QStringLiteral("DROP TABLE %1").arg(table));
    conn->close();
}

void TestGrantStatements::oneTransactionInABlockWithoutALocalWait_data()
{
    QTest::addColumn<bool>("lastFails");
    QTest::addColumn<QString>("atGate"); // "open", "cancel" (Escape), "close" (the window goes)
    QTest::addColumn<QString>("marks");  // the block's rows once the user's block is ended
    QTest::addColumn<bool>("answered");
    // The marks are joined in alphabetical order, not in the order of insertion: "other", then the
    // two "run" rows, then "user".
    QTest::newRow("all run") << false << "open" << "other,run,run,user" << true;
    QTest::newRow("the last fails") << true << "open" << "other,user" << true;
    QTest::newRow("cancelled") << false << "cancel" << "other,user" << true;
    // The run is undone here as well, but its callback is not called, because the object it was to
    // report to is gone.
    QTest::newRow("the window goes") << false << "close" << "other,user" << false;
}

// Inside the user's open block the statements run under a savepoint without
// a local wait: another window takes typing meanwhile, and its statement sent
// then runs after them, outside what they undo. Whatever ends them, the
// user's block stays open with the user's own row.
void TestGrantStatements::oneTransactionInABlockWithoutALocalWait()
{
    QFETCH(bool, lastFails);
    QFETCH(QString, atGate);
    QFETCH(QString, marks);
    QFETCH(bool, answered);
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    TfrmObject *conn = kxtest::logon();
    QVERIFY(conn);
    TkxConnection &c = *conn->Session().Connection();
    const QString table = QStringLiteral("pg_temp.") + QuoteName(QStringLiteral("one tx marks"));
    c.ExecSQL(QStringLiteral("CREATE TABLE %1 (v text)").arg(table));
    // The mark is put between the quotes as it is, so only plain words may be passed.
    const auto insert = [&](const QString &mark) { return QStringLiteral("INSERT INTO %1 VALUES ('%2')").arg(table, mark); };
    c.ExecSQL(QStringLiteral("BEGIN"));
    c.ExecSQL(insert(QStringLiteral("user")));

    QLineEdit edit;
    edit.show();
    kxtest::ServerGate gate;
    // On the heap because the "close" case deletes it in the middle of the run, as a closing
    // window would.
    auto *context = new QObject;
    QObject otherWindow;
    bool otherDone = false;
    bool freeAtGate = false;
    const auto poll = kxtest::whenWaitedAt(gate, [&] {
        // Taken while the server still holds the run: true only if the connection is not waiting
        // locally and a line edit in another window receives typing.
        freeAtGate = !c.Waiting() && kxtest::TypingArrives(&edit);
        // Sent while the run is still at the gate, and under its own context, so that cancelling
        // or deleting the run's context leaves it alone. Its row is expected in all four cases.
        c.sendAsync(insert(QStringLiteral("other")), {}, &otherWindow, [&](const TkxAsyncResult &) { otherDone = true; });
        // A cancelled statement ends without the gate.
        if (atGate == QLatin1String("cancel")) {
            c.Cancel(context);
            return;
        }
        // Deleted before the gate opens, so the rest of the run and its end happen without a
        // receiver.
        if (atGate == QLatin1String("close"))
            delete context;
        gate.open();
    });
    std::optional<TkxAsyncResult> answer;
    SendInOneTransaction(c, context,
                         {insert(QStringLiteral("run")), QStringLiteral("SELECT 1 WHERE ") + gate.condition(),
                          lastFails ? QStringLiteral("SELECT 1 / 0") : insert(QStringLiteral("run"))},
                         [&](const TkxAsyncResult &r) { answer = r; });
    // This statement runs after the run, so its end shows that the run is over; in the "close"
    // case there is no answer that could tell.
    QTRY_VERIFY_WITH_TIMEOUT(otherDone, 30000);
    if (answered)
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
    else
        QVERIFY(!answer);
    QVERIFY(freeAtGate);
    // An error is expected when the last statement fails or the run was cancelled. In the "close"
    // case there is no answer and the check is passed over.
    if (answer)
        QCOMPARE(bool(answer->error), lastFails || atGate != QLatin1String("open"));
    // Still in a transaction, yet at depth 0: the block begun by the user's BEGIN is open, and the
    // run has left no level of its own behind.
    QVERIFY(c.InTransaction());
    QCOMPARE(c.TransactionDepth(), 0);
    QCOMPARE(c.ExecSQLScalar(QStringLiteral("SELECT string_agg(v, ',' ORDER BY v) FROM %1").arg(table)).toString(), marks);
    // The table was created before BEGIN, so it survives this and has to be dropped by itself
    // below.
    c.ExecSQL(QStringLiteral("ROLLBACK"));
    if (atGate != QLatin1String("close"))
        delete context;
    c.ExecSQL(QStringLiteral("DROP TABLE %1").arg(table));
    conn->close();
}

QTEST_MAIN(TestGrantStatements)
#include "tst_grantstatements.moc"
