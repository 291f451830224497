/*
 * Builds the tablespace queries and the rename statement as text and turns a byte count into its
 * display form; nothing here runs SQL. The list query and StorageSizeText share one convention: a
 * size of -1 means unknown, which the query selects for ordinary users and the size text shows as
 * hidden.
 */
#include "admin/storagestatements.h"

#include "core/quoting.h"

QString StorageListSQL(int serverVersion, bool superUser, bool find)
{
    // From 9.2 the location comes from a function, as the spclocation column is gone. The one-row
    // join f binds :kensaku once though two conditions use it, and the left join keeps a
    // tablespace whose owner has no role row.
    QString sql = QStringLiteral("SELECT t.spcname, a.rolname, %1 AS spclocation, %2 AS use_size,\n"
                                 "       array_to_string(t.spcacl, ', ') AS role_grant,\n"
                                 "       array_to_string(t.spcoptions, ', ') AS tbs_option\n"
                                 "FROM   pg_tablespace t LEFT JOIN pg_roles a ON a.oid = t.spcowner\n%3")
                      .arg(serverVersion >= 90200 ? QStringLiteral("pg_tablespace_location(t.oid)")
                                                  : QStringLiteral("t.spclocation"),
                           superUser ? QStringLiteral("pg_tablespace_size(t.oid)") : QStringLiteral("-1"),
                           find ? QStringLiteral("CROSS JOIN (SELECT CAST(:kensaku AS text) AS k) f\n"
                                                 "WHERE  t.spcname LIKE f.k OR a.rolname LIKE f.k\n")
                                : QString());
    return sql + QStringLiteral("ORDER BY t.spcname");
}

QString StorageUserSQL()
{
    return QStringLiteral("SELECT current_user, rolsuper FROM pg_roles WHERE rolname = current_user");
}

QString StorageSizeText(qint64 bytes, const QString &unit)
{
    if (bytes < 0)
        return QStringLiteral("(非表示)");
    double divisor = 0;
    if (unit == QLatin1String("KB"))
        divisor = 1024.0;
    else if (unit == QLatin1String("MB"))
        divisor = 1048576.0;
    else if (unit == QLatin1String("GB"))
        divisor = 1073741824.0;
    else
        return QString::number(bytes);
    // In KB, 1536 bytes give "1.5" and 51 bytes, about 0.05, give the "less than 0.1" text; only a
    // true zero shows "0".
    const double value = double(bytes) / divisor;
    if (value >= 0.1)
        return QString::number(value, 'f', 1);
    return bytes == 0 ? QStringLiteral("0") : QStringLiteral("0.1未満");
}

bool StorageCanRename(const QString &owner, const QString &currentUser, bool superUser)
{
    // The comparison is case-sensitive, as role names are in the catalog.
    return superUser || owner == currentUser;
}

QString StorageRenameStatement(const QString &oldName, const QString &newName)
{
    return QStringLiteral("ALTER TABLESPACE ") + QuoteRawName(oldName) + QStringLiteral(" RENAME TO ")
           + QuoteRawName(newName);
}
