// Group role, login user and schema statements built without a window: the texts as
// tables of cases, and on the test cluster roles and schemas with names that
// need quoting created, read back, changed and re-created.
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "core/kxsession.h"
#include "core/quoting.h"
#include "objects/rolestatements.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "support/logonwindow.h"
#include "support/kxtestsupport.h"
#include "support/sessionsql.h"
#include "support/tplatprobe.h"

#include <QScopeGuard>
#include <QtTest>

namespace {

// Blank, double quotes, upper case and Japanese letters in one name: it needs QuoteRawName where a
// statement wants an identifier and QuoteLiteral where a catalog query compares it as text.
const QString Schema = QStringLiteral("tst_role \"S\" 日本");
const QString Group = QStringLiteral("tst_role Group");  // a group role
const QString Other = QStringLiteral("tst_role a\"b");    // a second group role
const QString Member = QStringLiteral("tst_role select"); // a group role with a member
const QString Substring = QStringLiteral("tst_role a\"bc");   // its name holds Other's
// Not created in initTestCase but in recreationKeepsMembersSettingsAndComment, the one test that
// needs a login role as member. dropRoles still lists it, so the role goes with the others.
const QString LoginMember = QStringLiteral("tst_role member");

// Upper case is folded away without quotes, a double quote must be doubled inside them, and select
// is a reserved word. newUserLogsOnWithTheVerifier takes the entry at index 1, so a change of
// order changes the name that test uses.
const QStringList HostileNames{QStringLiteral("tst_role MiXed"), QStringLiteral("tst_role a\"b 日本"),
                               QStringLiteral("select")};

// Runs the statement lines in one transaction on the connection of the window. When executeSQL
// throws, EndTransaction is not reached and the transaction stays open; schemaRoundTrip provokes
// this and calls Rollback itself.
void runInTransaction(TfrmObject *conn, const QStringList &lines)
{
    TkxConnection &connection = *conn->Session().Connection();
    connection.StartTransaction();
    kxtest::executeSQL(conn->Session(), lines, false);
    kxtest::EndTransaction(connection, true);
}

// Base definition for the text tests, with nothing marked yet. createTexts and alterTexts reach
// the items by index, so the order matters: role 0 is g1, role 1 is the name that needs quoting,
// schema item 0 is CREATE and item 1 is USAGE on the same schema.
TkxRoleDefinition newRole(const QString &name)
{
    TkxRoleDefinition def;
    def.Name = name;
    def.Roles = {TkxRoleMark{QStringLiteral("g1")}, TkxRoleMark{QStringLiteral("G 2")}};
    def.Schemas = {TkxRoleMark{QStringLiteral("s") + SchemaCreateSuffix}, TkxRoleMark{QStringLiteral("s") + SchemaUsageSuffix}};
    return def;
}

// The statement builders return a list of lines in which the semicolon is an entry of its own.
// Joining with a bar keeps the line borders visible, so an expected text ends in "|;" and not in
// ";".
QString joined(const QStringList &lines)
{
    return lines.join(QLatin1Char('|'));
}

// Runs after the scratch schema is gone, which held every grant of these roles.
QString dropRoles()
{
    QString sql;
    // IF EXISTS lets the same text serve before the first run, when none of the roles exist, and
    // after tests that have already dropped theirs.
    for (const QString &name : HostileNames + QStringList{Group, Other, Member, Substring, LoginMember})
        sql += QStringLiteral("DROP ROLE IF EXISTS %1;").arg(QuoteRawName(name));
    return sql;
}

} // namespace

// Qt Test runs the slots in the order of declaration, between initTestCase and cleanupTestCase,
// and calls a test once for each row of its _data function. The text tests compare strings only;
// tests that begin with KX_REQUIRE_DB share the scratch schema and the group roles on the cluster.
class TestRoleStatements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void createTexts_data();
    void createTexts();
    void alterTexts_data();
    void alterTexts();
    void userValidation_data();
    void userValidation();
    void expiryFromCatalog_data();
    void expiryFromCatalog();
    void schemaMarks();

    void rolesRoundTrip_data();
    void rolesRoundTrip();
    void recreationKeepsMembersSettingsAndComment();
    void objectPrivilegesAndRevoke();
    void logonRightsFollowTheCurrentUser();

    void passwordClauses_data();
    void passwordClauses();
    void newUserLogsOnWithTheVerifier();

    void schemaRoundTrip();
};

void TestRoleStatements::initTestCase()
{
    // A plain return instead of a skip: skipping in initTestCase would skip every test of the
    // class, also the text tests, which need no database.
    if (!kxtest::haveDatabase())
        return;
    // Roles belong to the cluster and not to the schema, so they outlast a run that was broken
    // off. dropRoles therefore stands in front of CREATE ROLE, which fails on a name that is
    // already taken.
    kxtest::makeScratchSchema(Schema, QString(),
                              dropRoles()
                                  + QStringLiteral(
                                        "CREATE ROLE %1 NOLOGIN; CREATE ROLE %2 NOLOGIN; CREATE ROLE %3 NOLOGIN;"
                                        "CREATE ROLE %4 NOLOGIN;")
                                        .arg(QuoteRawName(Group), QuoteRawName(Other), QuoteRawName(Member),
                                             QuoteRawName(Substring)));
}

void TestRoleStatements::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema, dropRoles());
}

// The columns version and edb go into the options of RoleCreateStatements, login and super into
// the definition. Everything else that createTexts sets is the same for each row, so differences
// between the expected texts come from these four values.
void TestRoleStatements::createTexts_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("edb");
    QTest::addColumn<bool>("login");
    QTest::addColumn<bool>("super");
    QTest::addColumn<QString>("expected");

    // Password and expiry are set in the definition here too, but a role without login gets
    // neither clause. The unmarked items, g1 and CREATE on s, give no GRANT at all.
    QTest::newRow("role on 15") << 150000 << false << false << false
                                << "CREATE ROLE \"Ro'le\"|NOSUPERUSER|NOCREATEDB|NOCREATEROLE|INHERIT|NOREPLICATION|;"
                                   "|GRANT \"G 2\" TO \"Ro'le\" WITH ADMIN OPTION|;"
                                   "|GRANT USAGE ON SCHEMA \"s\" TO \"Ro'le\"|;";
    // The password is already a verifier and goes into the literal unchanged. createTexts sets no
    // ConnLimit, which is written as -1, the PostgreSQL value for no limit.
    QTest::newRow("user on 15") << 150000 << false << true << false
                                << "CREATE USER \"Ro'le\"|NOSUPERUSER|NOCREATEDB|NOCREATEROLE|INHERIT|NOREPLICATION"
                                   "|PASSWORD 'SCRAM-SHA-256$x'|VALID UNTIL '2030-01-02 03:04:05'|CONNECTION LIMIT -1|;"
                                   "|GRANT \"G 2\" TO \"Ro'le\" WITH ADMIN OPTION|;"
                                   "|GRANT USAGE ON SCHEMA \"s\" TO \"Ro'le\"|;";
    // PostgreSQL knows REPLICATION from 9.1 on, so the word is absent at 90000. The same name
    // appears quoted in two ways: as an identifier the apostrophe stays single, in the comparison
    // with rolname it is doubled.
    QTest::newRow("superuser below 9.1 without catalog update")
        << 90000 << false << false << true
        << "CREATE ROLE \"Ro'le\"|SUPERUSER|NOCREATEDB|NOCREATEROLE|INHERIT|;"
           "|UPDATE pg_authid SET rolcatupdate = FALSE WHERE rolname = 'Ro''le'|;"
           "|GRANT \"G 2\" TO \"Ro'le\" WITH ADMIN OPTION|;|GRANT USAGE ON SCHEMA \"s\" TO \"Ro'le\"|;";
    // CreatePublicDbLink is set for each row but shows only with edb. Then a statement is written
    // for each of the three link rights, GRANT for the marked one and REVOKE for the other two.
    QTest::newRow("edb writes all three link statements")
        << 150000 << true << false << false
        << "CREATE ROLE \"Ro'le\"|NOSUPERUSER|NOCREATEDB|NOCREATEROLE|INHERIT|NOREPLICATION|;"
           "|REVOKE CREATE DATABASE LINK FROM \"Ro'le\"|;|GRANT CREATE PUBLIC DATABASE LINK TO \"Ro'le\"|;"
           "|REVOKE DROP PUBLIC DATABASE LINK FROM \"Ro'le\"|;"
           "|GRANT \"G 2\" TO \"Ro'le\" WITH ADMIN OPTION|;|GRANT USAGE ON SCHEMA \"s\" TO \"Ro'le\"|;";
}

void TestRoleStatements::createTexts()
{
    QFETCH(int, version);
    QFETCH(bool, edb);
    QFETCH(bool, login);
    QFETCH(bool, super);
    QFETCH(QString, expected);
    TkxRoleDefinition def = newRole(QStringLiteral("Ro'le"));
    def.Login = login;
    def.Attributes.Super = super;
    def.Attributes.CreatePublicDbLink = true;
    // The second role is granted with its option, the second schema item below without one, so the
    // expected texts hold one GRANT with WITH ADMIN OPTION and one plain GRANT.
    def.Roles[1].Granted = def.Roles[1].Option = true;
    def.Schemas[1].Granted = true;
    def.Password = QStringLiteral("SCRAM-SHA-256$x");
    def.HasExpiry = true;
    def.Expiry = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5));
    QCOMPARE(joined(RoleCreateStatements(def, {version, edb})), expected);
}

// The first column is a keyword, not a statement: alterTexts turns it into one difference between
// the loaded and the edited definition.
void TestRoleStatements::alterTexts_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");

    // Equal definitions give an empty list, which joins to an empty text, so saving without a
    // change sends nothing.
    QTest::newRow("unchanged") << "" << "";
    // Taking away only the option is written as REVOKE of the whole membership followed by a plain
    // GRANT. The order matters: the other way round the role would end up without the membership.
    QTest::newRow("admin option removed") << "role-option-off"
                                          << "REVOKE \"g1\" FROM \"u\"|;|GRANT \"g1\" TO \"u\"|;";
    // Adding the option needs no REVOKE, since a GRANT with the option on an existing membership
    // raises it.
    QTest::newRow("admin option added") << "role-option-on" << "GRANT \"g1\" TO \"u\" WITH ADMIN OPTION|;";
    QTest::newRow("membership only") << "role-off" << "REVOKE \"g1\" FROM \"u\"|;";
    QTest::newRow("grant option removed")
        << "schema-option-off" << "REVOKE CREATE ON SCHEMA \"s\" FROM \"u\"|;|GRANT CREATE ON SCHEMA \"s\" TO \"u\"|;";
    QTest::newRow("usage revoked") << "usage-off" << "REVOKE USAGE ON SCHEMA \"s\" FROM \"u\"|;";
    // ALTER leaves out what it does not change, so a cleared expiry has to be written as
    // 'infinity'; without the clause the old date would stay in force.
    QTest::newRow("expiry box cleared") << "expiry-off" << "ALTER USER \"u\"|VALID UNTIL 'infinity'|;";
    QTest::newRow("expiry time moved") << "expiry-time" << "ALTER USER \"u\"|VALID UNTIL '2030-01-02 23:00:00'|;";
    // The edited limit is a single blank where 5 was loaded. Blank counts as no limit and becomes
    // -1.
    QTest::newRow("connection limit emptied") << "limit-empty" << "ALTER USER \"u\"|CONNECTION LIMIT -1|;";
    // Only the attribute that changed is written, CREATEDB, not the whole list as in CREATE. The
    // apostrophe in the password text is doubled for the literal.
    QTest::newRow("password and attribute")
        << "password" << "ALTER USER \"u\"|CREATEDB|PASSWORD 'SCRAM-SHA-256$p''w'|;";
}

// Starts from a login user with everything but the second role marked, copies it, and changes one
// detail according to the keyword. What RoleAlterStatements returns is then the effect of that
// detail alone.
void TestRoleStatements::alterTexts()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);
    TkxRoleDefinition loaded = newRole(QStringLiteral("u"));
    loaded.Login = true;
    loaded.Roles[0] = {QStringLiteral("g1"), true, true};
    loaded.Schemas[0] = {QStringLiteral("s") + SchemaCreateSuffix, true, true};
    loaded.Schemas[1].Granted = true;
    loaded.HasExpiry = true;
    loaded.Expiry = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5));
    loaded.ConnLimit = QStringLiteral("5");
    TkxRoleDefinition edited = loaded;
    // For role-option-on the loaded side is changed, because the base already holds the option and
    // the edited copy must be the one that has it. A keyword that matches no branch leaves both
    // sides equal, as the empty one of the first row does.
    if (change == QLatin1String("role-option-off"))
        edited.Roles[0].Option = false;
    else if (change == QLatin1String("role-option-on"))
        loaded.Roles[0].Option = false;
    else if (change == QLatin1String("role-off"))
        edited.Roles[0] = {QStringLiteral("g1")};
    else if (change == QLatin1String("schema-option-off"))
        edited.Schemas[0].Option = false;
    else if (change == QLatin1String("usage-off"))
        edited.Schemas[1].Granted = false;
    else if (change == QLatin1String("expiry-off"))
        edited.HasExpiry = false;
    else if (change == QLatin1String("expiry-time"))
        edited.Expiry.setTime(QTime(23, 0));
    else if (change == QLatin1String("limit-empty"))
        edited.ConnLimit = QStringLiteral(" ");
    else if (change == QLatin1String("password")) {
        // An apostrophe inside the text shows that the literal is quoted and not just pasted
        // between two quotes.
        edited.Password = QStringLiteral("SCRAM-SHA-256$p'w");
        edited.Attributes.CreateDB = true;
    }
    QCOMPARE(joined(RoleAlterStatements(loaded, edited, {})), expected);
}

// The password columns hold the text of each field and whether it was changed. limitAfter exists
// because ValidateUserInput may rewrite the limit it is given as well as return a message; an
// empty message means that the input is accepted.
void TestRoleStatements::userValidation_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("password1");
    QTest::addColumn<bool>("changed1");
    QTest::addColumn<QString>("password2");
    QTest::addColumn<bool>("changed2");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("limitAfter");

    // Ten blanks fill both password fields of an existing user whose password is not being
    // changed. With the changed flags false they are accepted and not taken for a password.
    const QString marker(10, QLatin1Char(' '));
    QTest::newRow("new without password") << true << "" << false << "" << false << "-1" << "パスワードを入力して下さい。" << "-1";
    QTest::newRow("existing keeps the marker") << false << marker << false << marker << false << "-1" << "" << "-1";
    // Emptying a field counts as input once its changed flag is set, so an existing user gets the
    // same message as a new one without a password.
    QTest::newRow("first field cleared") << false << "" << true << marker << false << "3" << "パスワードを入力して下さい。" << "3";
    // The two texts differ only in a trailing blank, so passwords must be compared as typed,
    // without trimming.
    QTest::newRow("texts differ") << true << "p'w" << true << "p'w " << true << "-1" << "パスワードが一致しません。" << "-1";
    // A minus with blanks around it is not an error: the limit is rewritten to -1, which is what
    // the last column checks.
    QTest::newRow("minus alone") << false << marker << false << marker << false << " - " << "" << "-1";
    // A refused limit stays as it was typed.
    QTest::newRow("fraction") << false << marker << false << marker << false << "1.5" << "接続制限数は整数を入力して下さい。"
                              << "1.5";
}

void TestRoleStatements::userValidation()
{
    QFETCH(bool, isNew);
    QFETCH(QString, password1);
    QFETCH(bool, changed1);
    QFETCH(QString, password2);
    QFETCH(bool, changed2);
    QFETCH(QString, limit);
    QFETCH(QString, message);
    QFETCH(QString, limitAfter);
    // This call has to come before the comparison of limit below, since it is the call that may
    // change the variable.
    QCOMPARE(ValidateUserInput(isNew, password1, changed1, password2, changed2, limit), message);
    QCOMPARE(limit, limitAfter);
}

void TestRoleStatements::expiryFromCatalog_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("literal"); // empty: no expiry

    QTest::newRow("infinity reads as null") << QString() << QString() << QString();
    // The last second of the year 9999 is read as no expiry, the same as the null that infinity
    // gives.
    QTest::newRow("end of 9999") << "9999/12/31" << "23:59:59" << QString();
    // The date arrives with slashes and leaves as a literal with dashes, so reading does not
    // depend on the format in which the literal is written.
    QTest::newRow("a date, whatever the date option") << "2030/01/02" << "03:04:05" << "'2030-01-02 03:04:05'";
}

void TestRoleStatements::expiryFromCatalog()
{
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QString, literal);
    const QDateTime read = ExpiryFromCatalog(date, time);
    // An invalid QDateTime is how ExpiryFromCatalog reports no expiry. It is turned into an empty
    // text here, because ExpiryLiteral is only wanted for a real date.
    QCOMPARE(read.isValid() ? ExpiryLiteral(read) : QString(), literal);
}

void TestRoleStatements::schemaMarks()
{
    // The double quote in the name forces the quoted form inside ACL items, where a"b is written
    // as "a""b".
    const QString role = QStringLiteral("a\"b");
    QList<TkxRoleMark> items;
    for (const QString &s : {QStringLiteral("own"), QStringLiteral("granted"), QStringLiteral("other")})
        items << TkxRoleMark{s + SchemaCreateSuffix} << TkxRoleMark{s + SchemaUsageSuffix};
    // The first schema has no ACL items, but the role owns it and so gets both marks without an
    // option. In the second, U*C gives USAGE with its option and CREATE without one, and the slash
    // inside the quoted grantor must not be taken for the separator. In the third, the item with
    // an empty grantee belongs to PUBLIC and gives the role no mark.
    const QList<TkxSchemaAcl> acls{
        {QStringLiteral("own"), role, {}, true},
        // A later item of the grantee replaces the earlier one; a role whose
        // name contains the role's name is someone else.
        {QStringLiteral("granted"), QStringLiteral("x"),
         {QStringLiteral("\"a\"\"b\"=UC/x"), QStringLiteral("\"a\"\"b\"=U*C/\"y/z\""), QStringLiteral("\"a\"\"bc\"=C/x")},
         false},
        {QStringLiteral("other"), QStringLiteral("x"), {QStringLiteral("=U/x"), QStringLiteral("\"xa\"\"b\"=UC/x")}, false},
    };
    ApplySchemaAcls(acls, role, items);
    // The USAGE texts end in a blank that belongs to SchemaUsageSuffix; without it these items
    // would not compare equal.
    QList<TkxRoleMark> expected{
        {QStringLiteral("own [CREATE]"), true, false},     {QStringLiteral("own [USAGE] "), true, false},
        {QStringLiteral("granted [CREATE]"), true, false}, {QStringLiteral("granted [USAGE] "), true, true},
        {QStringLiteral("other [CREATE]"), false, false},  {QStringLiteral("other [USAGE] "), false, false},
    };
    QCOMPARE(items, expected);
    // Item 3 is the USAGE item of the second schema, so the suffix must come off together with its
    // trailing blank.
    QCOMPARE(SchemaOfItem(items.at(3).Text), QStringLiteral("granted"));
}

// Two rows for each name, one as a group role and one as a login user, because expiry, limit and
// the kind of statement depend on login.
void TestRoleStatements::rolesRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("login");
    for (const QString &name : HostileNames) {
        QTest::newRow(qPrintable(QStringLiteral("role ") + name)) << name << false;
        QTest::newRow(qPrintable(QStringLiteral("user ") + name)) << name << true;
    }
}

// Takes one role through its whole life: created with a membership and a schema privilege, both
// with their options, read back, reduced to plain grants, stripped of them and dropped. The same
// catalog query is compared after each change.
void TestRoleStatements::rolesRoundTrip()
{
    KX_REQUIRE_DB();
    QFETCH(QString, name);
    QFETCH(bool, login);
    TfrmObject *conn = kxtest::superLogon();
    TkxSession &session = conn->Session();
    // QVERIFY and QCOMPARE leave the function when they fail, so the role has to be removed by a
    // guard. The count comes first because DROP OWNED BY fails for a role that does not exist,
    // which is the case after a full run; it also takes away grants that would keep DROP ROLE from
    // working.
    const auto dropLeftOver = qScopeGuard([&] {
        if (kxtest::superScalar(
                QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = %1").arg(QuoteLiteral(name)))
            != "0")
            kxtest::execAsSuper(QStringLiteral("DROP OWNED BY %1; DROP ROLE %1;").arg(QuoteRawName(name)));
    });

    TkxRoleDefinition def;
    def.Name = name;
    def.Login = login;
    def.Attributes.CreateDB = true;
    def.Attributes.Inherit = false;
    def.HasExpiry = true;
    def.Expiry = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5));
    def.ConnLimit = QStringLiteral("7");
    // Only the shared group role is marked, with its admin option; the other roles found on the
    // cluster are offered as items but stay unmarked.
    for (const QString &role : ReadGroupRoles(session, name))
        def.Roles << TkxRoleMark{role, role == Group, role == Group};
    def.Schemas = ReadSchemaItems(session);
    // indexOf compares whole items and not just their text, so this finds the item only while it
    // carries no mark. The USAGE item is expected directly after the CREATE item of the same
    // schema, which is why create + 1 is used from here on.
    const qsizetype create = def.Schemas.indexOf(TkxRoleMark{Schema + SchemaCreateSuffix}); // no marks yet
    QVERIFY(create >= 0);
    def.Schemas[create + 1] = {Schema + SchemaUsageSuffix, true, true};
    runInTransaction(conn, RoleCreateStatements(def, {session.DBVer(), false}));

    // concat_ws leaves out nulls together with their separator, so a role without expiry or
    // membership has fewer fields, not empty ones. Plain booleans come out as t or f, but
    // admin_option is joined to a text with || and reads true or false.
    const QString row =
        QStringLiteral("SELECT concat_ws(' | ', rolcanlogin, rolcreatedb, rolinherit, rolconnlimit, "
                       " to_char(rolvaliduntil, 'YYYY-MM-DD HH24:MI:SS'),"
                       " (SELECT string_agg(G.rolname || ':' || M.admin_option, ',') FROM pg_auth_members M"
                       "  JOIN pg_roles G ON G.oid = M.roleid WHERE M.member = R.oid),"
                       " has_schema_privilege(R.oid, %2, 'USAGE'), has_schema_privilege(R.oid, %2, 'USAGE WITH GRANT OPTION'),"
                       " has_schema_privilege(R.oid, %2, 'CREATE'))"
                       " FROM pg_roles R WHERE rolname = %1")
            .arg(QuoteLiteral(name), QuoteLiteral(Schema));
    // Expiry and connection limit belong to login users.
    const QString created = login ? QStringLiteral("t | t | f | 7 | 2030-01-02 03:04:05 | %1:true | ").arg(Group)
                                  : QStringLiteral("f | t | f | -1 | %1:true | ").arg(Group);
    // The last three fields are USAGE, its grant option and CREATE: the schema privilege was given
    // with its option, and CREATE was not given.
    QCOMPARE(kxtest::superScalar(row), created + QStringLiteral("t | t | f"));

    // Read back as the window loads it, then take away the admin option and
    // the grant option.
    TkxRoleDefinition loaded;
    loaded.Roles = def.Roles;
    loaded.Schemas = def.Schemas;
    // The third argument says which kind of role is wanted. Asking for the wrong kind must find
    // nothing, so that a user is not opened as a group role or the other way round.
    QVERIFY(!ReadRoleAttributes(session, name, !login, loaded));
    QVERIFY(ReadRoleAttributes(session, name, login, loaded));
    ReadMemberships(session, name, loaded.Roles);
    ApplySchemaAcls(ReadSchemaAcls(session), name, loaded.Schemas);
    // The definitions are compared through the statements they produce. Fields that do not apply
    // therefore do not count: for a group role def holds an expiry and a limit of 7, which are not
    // written in either text.
    QCOMPARE(joined(RoleCreateStatements(loaded, {session.DBVer(), false})),
             joined(RoleCreateStatements(def, {session.DBVer(), false})));

    TkxRoleDefinition edited = loaded;
    for (TkxRoleMark &m : edited.Roles)
        m.Option = false;
    edited.Schemas[create + 1].Option = false;
    runInTransaction(conn, RoleAlterStatements(loaded, edited, {session.DBVer(), false}));
    // Membership and USAGE remain, only their options are gone: ":true" becomes ":false" and "t |
    // t | f" becomes "t | f | f".
    QCOMPARE(kxtest::superScalar(row), QString(created).replace(QLatin1String(":true"), QLatin1String(":false"))
                                                + QStringLiteral("t | f | f"));

    // Revoked memberships and schema privileges leave nothing that keeps
    // DROP from running.
    TkxRoleDefinition revoked = edited;
    // The options were already cleared in edited, so clearing Granted is enough for the roles. The
    // schema items get both flags cleared because only one of them was touched before.
    for (TkxRoleMark &m : revoked.Roles)
        m.Granted = false;
    for (TkxRoleMark &m : revoked.Schemas)
        m.Granted = m.Option = false;
    runInTransaction(conn, RoleAlterStatements(edited, revoked, {session.DBVer(), false}));
    // Without a membership string_agg is null and its field disappears. The text in created ends
    // with a separator, so its last section is empty and the one before is the membership; section
    // 0 to -3 drops both. For the group role "f | t | f | -1 | tst_role Group:true | " becomes "f
    // | t | f | -1".
    QCOMPARE(kxtest::superScalar(row), created.section(QStringLiteral(" | "), 0, -3) + QStringLiteral(" | f | f | f"));
    runInTransaction(conn, RoleDropStatement(name, login));
    QCOMPARE(kxtest::superScalar(
                 QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = %1").arg(QuoteLiteral(name))),
             QStringLiteral("0"));
    conn->close();
}

// Re-creating a role loses its members, its settings and its comment unless they are written
// again. One text describing all three is taken from the catalog before and after, and must not
// change.
void TestRoleStatements::recreationKeepsMembersSettingsAndComment()
{
    KX_REQUIRE_DB();
    const QString database = kxtest::dbParams().database;
    // One setting is tied to the database and one holds everywhere, since they are stored as
    // separate rows. search_path is a list whose elements need different quoting, so writing it
    // back as a single string would change it.
    kxtest::execAsSuper(QStringLiteral("CREATE ROLE %3 LOGIN;"
                                       "GRANT %1 TO %3 WITH ADMIN OPTION;"
                                       "ALTER ROLE %1 IN DATABASE %2 SET work_mem TO '5MB';"
                                       "ALTER ROLE %1 SET search_path TO 'it''s', \"A b\", public;"
                                       "COMMENT ON ROLE %1 IS 'Ko''mment 日本';")
                            .arg(QuoteRawName(Member), QuoteRawName(database), QuoteRawName(LoginMember)));
    // A setting for all databases has no matching row in pg_database; the LEFT JOIN keeps it and
    // coalesce shows it as "-". ORDER BY fixes the order of the settings, as the rows are written
    // anew in between.
    const QString state = QStringLiteral(
        "SELECT concat_ws(' | ',"
        " (SELECT string_agg(M.rolname || ':' || A.admin_option, ',') FROM pg_auth_members A"
        "  JOIN pg_roles M ON M.oid = A.member WHERE A.roleid = R.oid),"
        " (SELECT string_agg(coalesce(D.datname, '-') || ':' || array_to_string(S.setconfig, ';'), ',' ORDER BY D.datname)"
        "  FROM pg_db_role_setting S LEFT JOIN pg_database D ON D.oid = S.setdatabase WHERE S.setrole = R.oid),"
        " shobj_description(R.oid, 'pg_authid')) FROM pg_roles R WHERE rolname = %1")
                              .arg(QuoteLiteral(Member));
    const QString before = kxtest::superScalar(state);
    // Makes sure that the preparation took effect; otherwise two equally empty states would
    // compare as equal below.
    QVERIFY(before.startsWith(LoginMember + QStringLiteral(":true | ")));

    TfrmObject *conn = kxtest::superLogon();
    TkxSession &session = conn->Session();
    TkxRoleDefinition def;
    QVERIFY(ReadRoleAttributes(session, Member, false, def));
    // The whole list is built before runInTransaction is entered, so RoleKeepStatements reads
    // members, settings and comment while the old role still exists. Its lines must run last,
    // since they refer to the role that the middle part creates.
    runInTransaction(conn, RoleDropStatement(Member, false) + RoleCreateStatements(def, {session.DBVer(), false})
                               + RoleKeepStatements(session, Member));
    QCOMPARE(kxtest::superScalar(state), before);
    conn->close();
}

void TestRoleStatements::objectPrivilegesAndRevoke()
{
    KX_REQUIRE_DB();
    // The table, sequence and functions are created under SET ROLE as this user, which makes it
    // their owner and not the superuser. The grants follow in a fixed order: Group needs USAGE on
    // the schema before it can pass on SELECT on the table to Other.
    const QString user = QuoteRawName(kxtest::dbParams().user);
    const QString s = QuoteRawName(Schema);
    // Grants by the owner and by a non-owner holding the grant option; a
    // role whose name contains Other's (a substring match in the statement)
    // must not lend it its privileges.
    kxtest::execAsSuper(
        QStringLiteral("SET ROLE %1;"
                       "CREATE TABLE %2.\"T a\"\"b\" (i int); CREATE SEQUENCE %2.\"Seq\";"
                       "CREATE FUNCTION %2.\"F\"(int, VARIADIC text[]) RETURNS int AS 'SELECT 1' LANGUAGE sql;"
                       "CREATE AGGREGATE %2.\"Pct\"(float8 ORDER BY float8) (sfunc = array_append,"
                       " stype = float8[], finalfunc = array_append);"
                       "GRANT SELECT ON %2.\"T a\"\"b\" TO %3 WITH GRANT OPTION;"
                       "GRANT UPDATE ON %2.\"T a\"\"b\" TO %4;"
                       "GRANT EXECUTE ON FUNCTION %2.\"F\"(int, text[]) TO %3;"
                       "GRANT EXECUTE ON FUNCTION %2.\"Pct\"(float8, float8) TO %3;"
                       "GRANT USAGE ON SCHEMA %2 TO %3;"
                       "RESET ROLE; SET ROLE %3; GRANT SELECT ON %2.\"T a\"\"b\" TO %5; RESET ROLE;"
                       "ALTER SEQUENCE %2.\"Seq\" OWNER TO %5;")
            .arg(user, s, QuoteRawName(Group), QuoteRawName(Substring), QuoteRawName(Other)));

    TfrmObject *conn = kxtest::superLogon();
    TkxSession &session = conn->Session();
    // Reads the catalog again on each call, so it can be used before and after the REVOKE. A
    // trailing " *" marks a privilege held with its grant option.
    const auto privileges = [&](const QString &role) {
        QStringList texts;
        for (const TkxObjectAcl &object : ReadObjectAcls(session, {session.DBVer(), false}, role))
            for (const TkxObjectPrivilege &p : ObjectPrivileges(object, role))
                texts << p.Text + (p.GrantOption ? QStringLiteral(" *") : QString());
        return texts;
    };
    const QString t = s + QStringLiteral(".\"T a\"\"b\"");
    // The UPDATE given to the role with the longer name must not appear here. Functions are listed
    // with the catalog names of their argument types, int4 and _text, and the ordered-set
    // aggregate with its direct and its ordered argument.
    QCOMPARE(
        privileges(Group),
        (QStringList{
            QStringLiteral("EXECUTE ON FUNCTION %1.\"F\"(%2,%3)").arg(s, QuoteRawName("int4"), QuoteRawName("_text")),
            QStringLiteral("EXECUTE ON FUNCTION %1.\"Pct\"(%2,%2)").arg(s, QuoteRawName("float8")),
            QStringLiteral("SELECT ON TABLE %1 *").arg(t),
        }));
    // Other holds SELECT from Group, and owns the sequence without an ACL.
    QCOMPARE(privileges(Other), (QStringList{
                                    QStringLiteral("SELECT ON SEQUENCE %1.\"Seq\"").arg(s),
                                    QStringLiteral("UPDATE ON SEQUENCE %1.\"Seq\"").arg(s),
                                    QStringLiteral("USAGE ON SEQUENCE %1.\"Seq\"").arg(s),
                                    QStringLiteral("SELECT ON TABLE %1").arg(t),
                                }));

    // Every line names its object so that REVOKE runs; CASCADE takes the
    // grant Group made with its option.
    QStringList revokes;
    // The " *" is added by the lambda and is not part of the privilege, so these two characters
    // are cut off before the text goes into REVOKE. The last argument asks for CASCADE, without
    // which PostgreSQL refuses to revoke a grant option that others depend on.
    for (const QString &text : privileges(Group))
        revokes << RevokeObjectPrivilegeStatement(text.chopped(text.endsWith(QLatin1String(" *")) ? 2 : 0), Group, true)
                << QStringLiteral(";");
    runInTransaction(conn, revokes);
    QVERIFY(privileges(Group).isEmpty());
    // Of the four lines before, the SELECT on the table came from Group and went with the cascade.
    // The three on the sequence stay, because they rest on ownership.
    QCOMPARE(privileges(Other).size(), 3);
    conn->close();
}

// The rights must come from the current role and not from the user who logged on. SET ROLE changes
// the first and leaves the second, so the same session has to give two different answers.
void TestRoleStatements::logonRightsFollowTheCurrentUser()
{
    KX_REQUIRE_DB();
    TfrmObject *conn = kxtest::superLogon();
    TkxLogonRights rights;
    QVERIFY(ReadLogonRights(conn->Session(), rights));
    QVERIFY(rights.Super);
    kxtest::executeSQL(conn->Session(), QStringLiteral("SET ROLE %1").arg(QuoteRawName(kxtest::dbParams().user)));
    // The same variable is passed again, so the read must also clear rights that were set by the
    // first one.
    QVERIFY(ReadLogonRights(conn->Session(), rights));
    QVERIFY(!rights.Super && !rights.CreateRole);
    kxtest::executeSQL(conn->Session(), QStringLiteral("RESET ROLE"));
    conn->close();
}

// Each row gives a statement text, whether it holds a password clause, and the text after
// encryption. Where there is no clause the last column repeats the first, since such a text must
// come back unchanged.
void TestRoleStatements::passwordClauses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasClause");
    QTest::addColumn<QString>("encrypted"); // with the clear text in brackets

    const QString verifier = QStringLiteral("SCRAM-SHA-256$4096:abc=$def=:ghi=");
    // VALID UNTIL alone is no password clause, and in the next row neither is the keyword without
    // a value.
    QTest::newRow("none") << "CREATE USER u\nVALID UNTIL 'infinity'\n;" << false << "CREATE USER u\nVALID UNTIL 'infinity'\n;";
    QTest::newRow("keyword alone") << "CREATE USER u\nPASSWORD\n;" << false << "CREATE USER u\nPASSWORD\n;";
    QTest::newRow("in a comment or a string")
        << "CREATE USER u -- PASSWORD 'x'\nVALID UNTIL 'infinity'; SELECT 'PASSWORD ''y''';" << false
        << "CREATE USER u -- PASSWORD 'x'\nVALID UNTIL 'infinity'; SELECT 'PASSWORD ''y''';";
    // PASSWORD NULL counts as a clause but holds no clear text, so there is nothing to replace.
    QTest::newRow("null") << "CREATE USER u password null;" << true << "CREATE USER u password null;";
    // Line break and comment between the keyword and its literal are allowed by SQL and must
    // survive. Only the literal changes: p'w is read, [p'w] is written.
    QTest::newRow("quote doubled, next line")
        << "CREATE USER u\nPASSWORD /* c */\n'p''w'\n;" << true << "CREATE USER u\nPASSWORD /* c */\n'[p''w]'\n;";
    // The backslash pair and the escaped quote are first decoded to a\b'c. On writing, the
    // backslash is doubled again and the quote becomes two quotes.
    QTest::newRow("escape string") << "ALTER USER u PASSWORD E'a\\\\b\\'c';" << true << "ALTER USER u PASSWORD E'[a\\\\b''c]';";
    // Every form of the literal is read whole, and replaced whole.
    const auto replaced = [](const QString &clear) {
        return QuoteLiteral(QLatin1Char('[') + clear + QLatin1Char(']'));
    };
    // SQL joins string literals that are separated by a line break, so the password is "secret".
    // Replacing only the first part would leave "ret" behind in clear text.
    QTest::newRow("continued on the next line")
        << "CREATE USER u\nPASSWORD 'sec'\n'ret'\n;" << true << "CREATE USER u\nPASSWORD " + replaced("secret") + "\n;";
    QTest::newRow("escape string continued past a line comment")
        << "ALTER USER u PASSWORD E'a\\n\\x41\\101\\u00e9' -- note\n  'b\\'c';" << true
        << "ALTER USER u PASSWORD " + replaced("a\nAAéb'c") + ";";
    QTest::newRow("escape string with a surrogate pair") << "ALTER USER u PASSWORD e'\\uD83D\\uDE00\\U0001F600';"
                                                         << true << "ALTER USER u PASSWORD " + replaced("😀😀") + ";";
    QTest::newRow("dollar quoted") << "CREATE USER u PASSWORD $$x$$;" << true << "CREATE USER u PASSWORD " + replaced("x") + ";";
    // With a tag, only the same tag ends the literal, so the quote and the $$ inside are part of
    // the password.
    QTest::newRow("dollar quoted with a tag") << "CREATE USER u PASSWORD $pw$it's $$ x$pw$;" << true
                                              << "CREATE USER u PASSWORD " + replaced("it's $$ x") + ";";
    // UESCAPE comes after the literal but decides how it is read: !0061 is a, !! is a single !,
    // and !+01F600 is the character beyond 16 bits, which gives dat!😀.
    QTest::newRow("Unicode escapes, continued, own escape character")
        << "ALTER USER u PASSWORD U&'d!0061t!!'\n'!+01F600' UESCAPE '!';" << true
        << "ALTER USER u PASSWORD " + replaced("dat!😀") + ";";
    // Without UESCAPE the backslash is the escape character: \0041 is A and the doubled backslash
    // stands for itself.
    QTest::newRow("Unicode escapes") << "ALTER USER u PASSWORD u&'\\0041\\\\';" << true
                                     << "ALTER USER u PASSWORD " + replaced("A\\") + ";";
    // What the server takes for no password, or refuses, is no clause: the
    // text is refused before its clear text goes anywhere.
    const struct
    {
        const char *tag;
        const char *literal;
    } unread[] = {{"bit string", "B'01'"},
                  {"national string", "N'x'"},
                  {"unclosed literal", "'x"},
                  {"unclosed dollar quote", "$$x"},
                  {"byte escape beyond ASCII", "E'\\xe9'"},
                  {"zero byte", "E'\\0'"},
                  {"lone surrogate", "U&'\\D800'"},
                  {"bad Unicode escape", "U&'\\12'"},
                  {"bad escape character", "U&'x' UESCAPE 'a'"}};
    // Each of these must be reported as no clause and come back exactly as it was, which is why
    // text is used for both columns.
    for (const auto &u : unread) {
        const QString text = QStringLiteral("ALTER USER u PASSWORD ") + QString::fromUtf8(u.literal);
        QTest::newRow(u.tag) << text << false << text;
    }
    // PostgreSQL stores a ready verifier as it is, so encrypting it once more would make the
    // verifier itself the password. No brackets are expected.
    QTest::newRow("already a verifier") << "ALTER USER u PASSWORD '" + verifier + "';" << true
                                        << "ALTER USER u PASSWORD '" + verifier + "';";
}

void TestRoleStatements::passwordClauses()
{
    QFETCH(QString, text);
    QFETCH(bool, hasClause);
    QFETCH(QString, encrypted);
    QCOMPARE(HasPasswordClause(text), hasClause);
    // The lambda takes the place of the real encryption. Its brackets show in the result which
    // clear text was handed over, after decoding and joining of the literal.
    QCOMPARE(EncryptPasswordClauses(text, [](const QString &clear) { return QLatin1Char('[') + clear + QLatin1Char(']'); }),
             encrypted);
}

// Creates a user with a verifier computed beforehand instead of its password, looks at what the
// server stored, and then logs on as that user with the clear password.
void TestRoleStatements::newUserLogsOnWithTheVerifier()
{
    KX_REQUIRE_DB();
    const QString name = HostileNames.at(1);
    const QString password = QStringLiteral("p'w");
    TfrmObject *conn = kxtest::superLogon();
    TkxSession &session = conn->Session();
    TkxRoleDefinition def;
    def.Name = name;
    def.Login = true;
    def.Password = PasswordVerifier(session, password, name);
    const QStringList sql = RoleCreateStatements(def, {session.DBVer(), false});
    QVERIFY(!sql.join(QLatin1Char('\n')).contains(password));
    runInTransaction(conn, sql);
    // Set only after the role exists, because DROP ROLE is written here without IF EXISTS. It runs
    // at the end of the function, after the user's own window was closed.
    const auto dropUser =
        qScopeGuard([&] { kxtest::execAsSuper(QStringLiteral("DROP ROLE %1;").arg(QuoteRawName(name))); });
    // The value is read from pg_authid as superuser, since the view pg_roles shows only asterisks
    // in place of the password.
    QVERIFY(kxtest::superScalar(
                QStringLiteral("SELECT rolpassword FROM pg_authid WHERE rolname = %1").arg(QuoteLiteral(name)))
                .startsWith(QLatin1String("SCRAM-SHA-256$")));
    conn->close();

    const kxtest::DbParams p = kxtest::dbParams();
    TfrmObject *user = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, QStringLiteral("public"), name,
                                         password, clYellow);
    QVERIFY(user);
    // The name must come back with its quote, blank and Japanese letters intact, having passed
    // through the connection parameters and not through SQL quoting.
    QCOMPARE(kxtest::openSQL(user->Session(), QStringLiteral("SELECT current_user"))->Fields(0).AsString(), name);
    user->close();
}

// The schema counterpart of rolesRoundTrip: create with grants, compare with the catalog, read
// back, change the owner and the grants, and try to drop it while it holds a table.
void TestRoleStatements::schemaRoundTrip()
{
    KX_REQUIRE_DB();
    const QString name = QStringLiteral("tst_role Sch \"x\" select");
    TfrmObject *conn = kxtest::superLogon();
    TkxSession &session = conn->Session();
    // Set before the schema is created, so IF EXISTS covers an early exit, and CASCADE covers the
    // table made at the end. The schema ends up owned by Other, which could not be dropped in
    // cleanupTestCase while it remained.
    const auto dropSchema = qScopeGuard(
        [&] { kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(QuoteRawName(name))); });
    const QString user = kxtest::dbParams().user;

    TkxSchemaDefinition def;
    def.Name = name;
    def.Owner = CurrentRoleName(session);
    def.PublicUsage = true;
    def.Roles = ReadSchemaGrantees(session, false);
    def.Users = ReadSchemaGrantees(session, true);
    // Returns a reference into the list, so assigning to the result changes the definition itself.
    // A missing item throws instead of handing out the end of the list.
    const auto item = [](QList<TkxRoleMark> &list, const QString &text) -> TkxRoleMark & {
        const auto found = std::find_if(list.begin(), list.end(), [&](const TkxRoleMark &m) { return m.Text == text; });
        if (found == list.end())
            throw std::runtime_error("no item " + text.toStdString());
        return *found;
    };
    item(def.Roles, Group + SchemaCreateSuffix) = {Group + SchemaCreateSuffix, true, true};
    item(def.Users, user + SchemaUsageSuffix).Granted = true;
    runInTransaction(conn, SchemaCreateStatements(def));

    const QString state = QStringLiteral(
        "SELECT concat_ws(' | ', pg_get_userbyid(nspowner),"
        " has_schema_privilege('public', oid, 'USAGE'), has_schema_privilege('public', oid, 'CREATE'),"
        " has_schema_privilege(%2, oid, 'CREATE WITH GRANT OPTION'), has_schema_privilege(%2, oid, 'CREATE'),"
        " has_schema_privilege(%3, oid, 'USAGE')) FROM pg_namespace WHERE nspname = %1")
                              .arg(QuoteLiteral(name), QuoteLiteral(Group), QuoteLiteral(user));
    // In order: the owner, PUBLIC with USAGE but without CREATE, Group with CREATE and its grant
    // option, and the test user with USAGE.
    QCOMPARE(kxtest::superScalar(state), kxtest::dbParams().superUser + QStringLiteral(" | t | f | t | t | t"));

    TkxSchemaDefinition loaded;
    loaded.Roles = ReadSchemaGrantees(session, false);
    loaded.Users = ReadSchemaGrantees(session, true);
    // The two lists are filled with unmarked items beforehand; the read then supplies the marks
    // that the comparison of the statements depends on.
    QVERIFY(ReadSchemaDefinition(session, name, loaded));
    // The owner holds both privileges once the schema has an ACL.
    item(def.Users, def.Owner + SchemaCreateSuffix).Granted = true;
    item(def.Users, def.Owner + SchemaUsageSuffix).Granted = true;
    QCOMPARE(joined(SchemaCreateStatements(loaded)), joined(SchemaCreateStatements(def)));

    // A new owner, PUBLIC's USAGE taken, the grant option taken away.
    TkxSchemaDefinition edited = loaded;
    edited.Owner = Other;
    edited.PublicUsage = false;
    item(edited.Roles, Group + SchemaCreateSuffix).Option = false;
    runInTransaction(conn, SchemaAlterStatements(loaded, edited));
    // Owner and the first four privileges show the edits: PUBLIC has lost USAGE and Group only its
    // grant option. The plain CREATE of Group and the USAGE of the test user outlast the change of
    // owner.
    QCOMPARE(kxtest::superScalar(state), Other + QStringLiteral(" | f | f | f | t | t"));
    QVERIFY(SchemaAlterStatements(edited, edited).isEmpty());

    // A schema holding a table is not dropped: the statement never cascades.
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE %1.t (i int);").arg(QuoteRawName(name)));
    QVERIFY_THROWS_EXCEPTION(std::exception, runInTransaction(conn, SchemaDropStatement(name)));
    // The failed DROP left the transaction of runInTransaction open and aborted, and PostgreSQL
    // accepts nothing but its end in that state.
    session.Connection()->Rollback();
    QCOMPARE(kxtest::superScalar(
                 QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = %1").arg(QuoteLiteral(name))),
             QStringLiteral("1"));
    conn->close();
}

// The class with Q_OBJECT is declared in this .cpp and not in a header, so its moc output has to
// be included here, below the declaration.
QTEST_MAIN(TestRoleStatements)
#include "tst_rolestatements.moc"
