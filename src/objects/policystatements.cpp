/*
 * Turns policy values into SQL text and reads stored policies from the catalogs back into those
 * values. ReadStoredPolicy and ReadPolicyRoles fetch one policy and its roles;
 * StoredPolicyStatement joins them into a TkxPolicyStatement, which the create, alter, drop and
 * comment builders write out as lines closed by a ';' line. PolicyScripts takes the same path for
 * many keys, but reads the policies and the roles in bulk. No state is kept between calls; the
 * policy must be read before its roles, because its role OIDs decide which roles are checked.
 */
#include "objects/policystatements.h"

#include "controls/kxdataentry.h"
#include "core/catalogread.h"
#include "core/kxsession.h"
#include "core/quoting.h"


namespace policystatements {

// Schema and table are quoted one by one, because quoting the joined text would make the dot part
// of a single name.
QString target(const TkxPolicyStatement &s)
{
    return QuoteRawName(s.Schema) + QLatin1Char('.') + QuoteRawName(s.Table);
}

QString roleList(const QStringList &roles)
{
    QStringList quoted;
    for (const QString &role : roles)
        quoted << QuoteRawName(role);
    return quoted.join(QStringLiteral(", "));
}

// Adds one parenthesised block, or nothing when the expression does not apply or is blank. The
// closing parenthesis has a line of its own, so a "--" comment at the end of the expression cannot
// swallow it.
void addExpression(QStringList &lines, const QString &opening, bool applies, const QStringList &text)
{
    if (!applies || PolicyExpressionBlank(text))
        return;
    lines << opening;
    lines << text;
    lines << QStringLiteral(")");
}

void addExpressions(QStringList &lines, const TkxPolicyStatement &s)
{
    addExpression(lines, QStringLiteral("USING ("), s.UsingApplies, s.Using);
    addExpression(lines, QStringLiteral("WITH CHECK ("), s.WithCheckApplies, s.WithCheck);
}

} // namespace policystatements

using namespace policystatements;

// The whole text is compared and case counts, so an empty text or "R" ends as None.
TkxPolicyCommand PolicyCommandOfLetter(const QString &letter)
{
    if (letter == QLatin1String("*"))
        return TkxPolicyCommand::All;
    if (letter == QLatin1String("r"))
        return TkxPolicyCommand::Select;
    if (letter == QLatin1String("a"))
        return TkxPolicyCommand::Insert;
    if (letter == QLatin1String("w"))
        return TkxPolicyCommand::Update;
    if (letter == QLatin1String("d"))
        return TkxPolicyCommand::Delete;
    return TkxPolicyCommand::None;
}

// PolicyCreateStatement needs a command other than None, since its FOR line takes the keyword from
// here.
QString PolicyCommandKeyword(TkxPolicyCommand command)
{
    switch (command) {
    case TkxPolicyCommand::All: return QStringLiteral("ALL");
    case TkxPolicyCommand::Select: return QStringLiteral("SELECT");
    case TkxPolicyCommand::Insert: return QStringLiteral("INSERT");
    case TkxPolicyCommand::Update: return QStringLiteral("UPDATE");
    case TkxPolicyCommand::Delete: return QStringLiteral("DELETE");
    case TkxPolicyCommand::None: break;
    }
    return QString();
}

// INSERT has no existing row that USING could test. None counts as having the expression.
bool PolicyCommandHasUsing(TkxPolicyCommand command)
{
    return command != TkxPolicyCommand::Insert;
}

// WITH CHECK tests rows about to be written, so SELECT and DELETE go without it. None has both
// expressions, so a stored policy with an unknown command letter still shows what it holds.
bool PolicyCommandHasWithCheck(TkxPolicyCommand command)
{
    return command == TkxPolicyCommand::All || command == TkxPolicyCommand::Insert
           || command == TkxPolicyCommand::Update || command == TkxPolicyCommand::None;
}

// The lines are joined first, so that blanks spread over several lines count as one blank text.
bool PolicyExpressionBlank(const QStringList &lines)
{
    return kxdataentry::IsBlankText(lines.join(QLatin1Char('\n')));
}

QStringList PolicyCreateStatement(const TkxPolicyStatement &s)
{
    QStringList lines;
    lines << QStringLiteral("CREATE POLICY ") + QuoteRawName(s.Name) + QStringLiteral(" ON ") + target(s);
    // Permissive is the server's default and gets no line. That also keeps AS out of the text of a
    // policy read from a server before 10, which reads as permissive.
    if (s.Restrictive)
        lines << QStringLiteral("AS RESTRICTIVE");
    lines << QStringLiteral("FOR ") + PolicyCommandKeyword(s.Command);
    // Without a TO line the server applies a new policy to PUBLIC, so an empty role list needs no
    // line.
    if (!s.Roles.isEmpty())
        lines << QStringLiteral("TO ") + roleList(s.Roles);
    addExpressions(lines, s);
    lines << QStringLiteral(";");
    return lines;
}

// ALTER POLICY can change neither the command nor the permissive kind, so Command and Restrictive
// are not written here.
QStringList PolicyAlterStatement(const TkxPolicyStatement &s)
{
    QStringList lines;
    lines << QStringLiteral("ALTER POLICY ") + QuoteRawName(s.Name) + QStringLiteral(" ON ") + target(s);
    // An ALTER without TO keeps the stored roles. If the stored policy named a and b and both are
    // now unchecked, Roles is empty and RolesWereSet is true, and just the explicit TO PUBLIC
    // removes them.
    if (!s.Roles.isEmpty())
        lines << QStringLiteral("TO ") + roleList(s.Roles);
    else if (s.RolesWereSet)
        lines << QStringLiteral("TO PUBLIC");
    addExpressions(lines, s);
    lines << QStringLiteral(";");
    return lines;
}

QStringList PolicyDropStatement(const TkxPolicyStatement &s)
{
    return {QStringLiteral("DROP POLICY ") + QuoteRawName(s.Name), QStringLiteral("ON ") + target(s),
            QStringLiteral(";")};
}

// The comment is a string value and goes through QuoteLiteral, while the names are identifiers and
// go through QuoteRawName.
QStringList PolicyCommentStatement(const TkxPolicyStatement &s, const QString &comment)
{
    return {QStringLiteral("COMMENT ON POLICY ") + QuoteRawName(s.Name) + QStringLiteral(" ON ") + target(s)
                + QStringLiteral(" IS ") + QuoteLiteral(comment),
            QStringLiteral(";")};
}

QString PolicyDeleteStatement(const QString &name, const QString &schema, const QString &table)
{
    return QStringLiteral("DROP POLICY ") + QuoteRawName(name) + QStringLiteral(" ON ") + QuoteRawName(schema)
           + QLatin1Char('.') + QuoteRawName(table);
}

// ---- The stored policy --------------------------------------------------------

QString PolicySQL(int serverVersion)
{
    // Permissive or restrictive from version 10 on; before, every policy is permissive.
    const QString permissive = serverVersion >= 100000 ? QStringLiteral("P.polpermissive")
                                                       : QStringLiteral("true");
    // The test on P.polname drops the rows that the LEFT JOINs leave without a policy, so a
    // missing policy gives no row. The roles arrive as one text of OIDs, such as 16384,16390, or 0
    // for PUBLIC.
    return QStringLiteral("SELECT P.polname, P.polcmd, array_to_string(P.polroles, ',') AS RoleOID,\n"
                          "       pg_get_expr(P.polqual, P.polrelid) AS Qual,\n"
                          "       pg_get_expr(P.polwithcheck, P.polrelid) AS WithCheck,\n"
                          "       %1 AS permissive,\n"
                          "       obj_description(P.oid, 'pg_policy') AS comment\n"
                          "FROM   pg_class C\n"
                          "LEFT JOIN pg_namespace N ON N.oid = C.relnamespace\n"
                          "LEFT JOIN pg_policy P ON P.polrelid = C.oid\n"
                          "WHERE  N.nspname = :OWNER AND C.relname = :TBLNM AND P.polname = :POLNM")
        .arg(permissive);
}

QString PolicyRoleListSQL()
{
    // The role OIDs arrive as one bound array.
    return QStringLiteral("SELECT rolname, oid = ANY(CAST(:ROLES AS oid[])) AS checked,\n"
                          "       CASE WHEN rolcanlogin THEN 'USER' ELSE 'ROLE' END AS kind\n"
                          "FROM   pg_roles\n"
                          "ORDER BY rolname");
}

std::optional<TkxStoredPolicy> ReadStoredPolicy(TkxConnection *connection, int serverVersion, const QString &schema,
                                                const QString &table, const QString &name)
{
    CatalogRead query(connection, PolicySQL(serverVersion),
                      {QStringLiteral("OWNER"), QStringLiteral("TBLNM"), QStringLiteral("POLNM")}, {schema, table, name});
    if (query.Eof())
        return std::nullopt;
    // The columns in the order PolicySQL selects them.
    TkxStoredPolicy policy;
    policy.Command = PolicyCommandOfLetter(query.Text(1));
    // Splitting an empty text would otherwise give a list with one empty OID.
    policy.RoleOids = query.Text(2).split(QLatin1Char(','), Qt::SkipEmptyParts);
    policy.Using = query.Text(3);
    policy.WithCheck = query.Text(4);
    // The column says permissive and the field says restrictive, hence the negation.
    policy.Restrictive = !query.Bool(5);
    policy.Comment = query.Text(6);
    return policy;
}

QList<TkxPolicyRole> ReadPolicyRoles(TkxConnection *connection, const QStringList &roleOids)
{
    QList<TkxPolicyRole> roles;
    // Two OIDs make the array text {16384,16390}. An empty list makes {}, a valid array that
    // matches no role.
    CatalogRead query(connection, PolicyRoleListSQL(), {QStringLiteral("ROLES")},
                      {QLatin1Char('{') + roleOids.join(QLatin1Char(',')) + QLatin1Char('}')});
    for (; !query.Eof(); query.Next())
        roles.append({query.Text(0), query.Bool(1), query.Text(2) == QLatin1String("USER")});
    return roles;
}

TkxPolicyStatement StoredPolicyStatement(const QString &schema, const QString &table, const QString &name,
                                         const TkxStoredPolicy &policy, const QList<TkxPolicyRole> &roles)
{
    TkxPolicyStatement s;
    s.Name = name;
    s.Schema = schema;
    s.Table = table;
    s.Restrictive = policy.Restrictive;
    s.Command = policy.Command;
    // Two passes over the same list put the users first and keep the given order within each
    // group: role a, user b, role c, all checked, give b, a, c.
    for (bool login : {true, false})
        for (const TkxPolicyRole &role : roles)
            if (role.Login == login && role.Checked)
                s.Roles << role.Name;
    // PUBLIC (OID 0) stands alone and matches no role.
    s.RolesWereSet = !policy.RoleOids.isEmpty() && !policy.RoleOids.contains(QStringLiteral("0"));
    s.UsingApplies = PolicyCommandHasUsing(policy.Command);
    // A missing expression stays an empty list, as splitting an empty text would give one empty
    // line.
    if (!policy.Using.isEmpty())
        s.Using = policy.Using.split(QLatin1Char('\n'));
    s.WithCheckApplies = PolicyCommandHasWithCheck(policy.Command);
    if (!policy.WithCheck.isEmpty())
        s.WithCheck = policy.WithCheck.split(QLatin1Char('\n'));
    return s;
}

// The inner joins give no row for a key whose policy does not exist, and K.n tells which key a row
// belongs to. The policy comment is not selected, because the scripts do not write it.
QString StoredPoliciesSQL(int serverVersion)
{
    const QString permissive = serverVersion >= 100000 ? QStringLiteral("P.polpermissive") : QStringLiteral("true");
    return QStringLiteral("SELECT K.n, P.polcmd, array_to_string(P.polroles, ',') AS RoleOID,\n"
                          "       pg_get_expr(P.polqual, P.polrelid) AS Qual,\n"
                          "       pg_get_expr(P.polwithcheck, P.polrelid) AS WithCheck,\n"
                          "       %1 AS permissive\n"
                          "FROM   %2\n"
                          "JOIN   pg_namespace N ON N.nspname = K.x->>0\n"
                          "JOIN   pg_class C ON C.relnamespace = N.oid AND C.relname = K.x->>1\n"
                          "JOIN   pg_policy P ON P.polrelid = C.oid AND P.polname = K.x->>2")
        .arg(permissive, BulkKeyRows());
}

QList<TkxScriptOutcome> PolicyScripts(TkxSession &session, const QList<QStringList> &keys)
{
    // One entry per key from the start: a policy that is not found leaves its entry as built, and
    // the positions still match the keys.
    QList<TkxScriptOutcome> scripts(keys.size());
    if (keys.isEmpty())
        return scripts;
    const QList<std::optional<TkxStoredPolicy>> policies = ReadByKeys<TkxStoredPolicy>(
        session.Connection(), StoredPoliciesSQL(session.DBVer()), keys, [](const CatalogRead &query) {
            // Columns are found by name here, so this reader depends on the aliases in
            // StoredPoliciesSQL and not on their order.
            const auto text = [&query](const char *column) { return query.Text(query.Field(QLatin1String(column))); };
            TkxStoredPolicy policy;
            policy.Command = PolicyCommandOfLetter(text("polcmd"));
            policy.RoleOids = text("RoleOID").split(QLatin1Char(','), Qt::SkipEmptyParts);
            policy.Using = text("Qual");
            policy.WithCheck = text("WithCheck");
            policy.Restrictive = !query.Bool(query.Field(QStringLiteral("permissive")));
            return policy;
        });
    // Every role once; each policy checks its own.
    struct Role
    {
        QString Oid;
        TkxPolicyRole Row;
    };
    QList<Role> roles;
    {
        // The OIDs are read as text, to be compared with the texts split out of polroles.
        CatalogRead query(session.Connection(),
                          QStringLiteral("SELECT oid::text, rolname, rolcanlogin FROM pg_roles ORDER BY rolname"), {}, {});
        for (; !query.Eof(); query.Next())
            roles.append({query.Text(0), {query.Text(1), false, query.Bool(2)}});
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (!policies.at(i))
            continue;
        // Built anew for each policy, because the checked roles differ between them. The order by
        // name carries over into the TO line, within users and within roles.
        QList<TkxPolicyRole> checked;
        for (const Role &role : std::as_const(roles))
            checked.append({role.Row.Name, policies.at(i)->RoleOids.contains(role.Oid), role.Row.Login});
        // value() below gives an empty text for a key with fewer than three parts.
        const QStringList &key = keys.at(i);
        scripts[i].Lines = PolicyCreateStatement(
            StoredPolicyStatement(key.value(0), key.value(1), key.value(2), *policies.at(i), checked));
    }
    return scripts;
}
