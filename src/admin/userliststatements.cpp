/*
 * Builds the list queries for users, roles and schemas and the statements that change a listed
 * entry, all as text for the caller to run. The page value steers both halves: it picks the
 * catalog query and, through kindWord, the keyword in ALTER and DROP. Names are quoted by
 * QuoteRawName before they enter a statement.
 */
#include "admin/userliststatements.h"

#include "core/quoting.h"

namespace kxadmin {

QString UserListSql(TUserListPage page, int serverVersion, bool advancedServer)
{
    if (page == TUserListPage::Schemas) {
        // The escape makes the underscore literal: "pg_toast" is hidden while "pgadmin" stays, and
        // pg_catalog is let back in by name.
        QString sql = QStringLiteral("SELECT NS.nspname, R.rolname FROM pg_namespace NS\n"
                                     "LEFT JOIN pg_roles R ON R.oid = NS.nspowner\n"
                                     "WHERE (NOT(NS.nspname LIKE 'pg#_%' escape '#') OR NS.nspname = 'pg_catalog')");
        // Before 9.2 each namespace with a parent is left out; from 9.2 only those whose
        // nspobjecttype is 0.
        if (advancedServer)
            sql += serverVersion < 90200 ? QStringLiteral(" AND ( NOT(nspparent != 0) )")
                                         : QStringLiteral(" AND ( NOT((nspparent != 0) AND (nspobjecttype = 0)) )");
        return sql + QStringLiteral("\nORDER BY NS.nspname");
    }
    const bool users = page == TUserListPage::Users;
    QString sql = QStringLiteral(" SELECT rolname, oid, rolsuper, rolcreatedb, rolcreaterole, rolinherit");
    // The rolcatupdate column is gone from 9.5 on; NULL holds its place as the seventh column, so
    // later columns do not shift.
    sql += serverVersion >= 90500 ? QStringLiteral(", NULL") : QStringLiteral(", rolcatupdate");
    // This column exists for users only, so rolreplication is the ninth column for users but the
    // eighth for roles. A user without an expiry gets NULL.
    if (users)
        sql += QStringLiteral(", TO_CHAR(rolvaliduntil, 'YYYY/MM/DD') || ' ' || TO_CHAR(rolvaliduntil, 'HH24:MI:SS') AS rolvaliduntil");
    if (serverVersion >= 90100)
        sql += QStringLiteral(", rolreplication");
    if (advancedServer)
        sql += QStringLiteral(" , rolcreatedblink , rolcreatepublicdblink , roldroppublicdblink");
    return sql + QStringLiteral(" FROM pg_roles WHERE rolcanlogin = %1 ORDER BY rolname")
                     .arg(users ? QStringLiteral("True") : QStringLiteral("False"));
}

QString OwnUserName(const QStringList &names, const QString &currentUser)
{
    if (names.contains(currentUser))
        return currentUser;
    if (names.contains(currentUser.toUpper()))
        return currentUser.toUpper();
    // With several names that differ only in case, the first in list order wins.
    for (const QString &name : names)
        if (name.compare(currentUser, Qt::CaseInsensitive) == 0)
            return name;
    return {};
}

namespace {

QString kindWord(TUserListPage page)
{
    switch (page) {
    case TUserListPage::Users: return QStringLiteral("USER");
    case TUserListPage::Roles: return QStringLiteral("ROLE");
    case TUserListPage::Schemas: break;
    }
    return QStringLiteral("SCHEMA");
}

} // namespace

QString RenameStatement(TUserListPage page, const QString &oldName, const QString &typed, bool keepUpperCase)
{
    // The case rule comes before the comparison, so a name that becomes equal to the old one
    // through it gives no statement. Callers must expect the empty result.
    const QString newName = ApplyNameCase(typed, keepUpperCase);
    if (newName == oldName)
        return {};
    // All three texts go in at once, so a "%3" inside a name is not taken for a placeholder.
    return QStringLiteral("ALTER %1 %2 RENAME TO %3").arg(kindWord(page), QuoteRawName(oldName), QuoteRawName(newName));
}

QString DropStatement(TUserListPage page, const QString &name, bool cascade)
{
    // PostgreSQL knows no CASCADE for DROP USER or DROP ROLE, so the flag is ignored there.
    return QStringLiteral("DROP %1 %2").arg(kindWord(page), QuoteRawName(name))
           + (cascade && page == TUserListPage::Schemas ? QStringLiteral(" CASCADE") : QString());
}

QString SchemaBackupList(const QStringList &schemas)
{
    QString text;
    // The last name gets its line break too, and an empty list gives an empty text.
    for (const QString &schema : schemas)
        text += schema + QStringLiteral("\r\n");
    return text;
}

} // namespace kxadmin
