// A stand-in for the server variant's database-link catalog, so that the
// link windows, statements and scripts run on a plain server: the table
// edb_dblink in a schema first on the search path, one row a link. Header
// only: the tests that use it link the core library.
#pragma once

#include "core/quoting.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kxtest {

struct StandInLink
{
    int oid = 0;
    QString name;
    bool isPublic = false;
    int kind = 0; // 0 OCI, 1 libpq
    QString user;
    QString connectText;
    QString owner; // empty: the current user
};

// The statements that make the catalog in `schema` with `links`.
inline QString StandInLinkCatalogSQL(const QString &schema, const QList<StandInLink> &links)
{
    QStringList rows;
    for (const StandInLink &link : links)
        rows << QStringLiteral("(%1::oid, %2::name, (SELECT oid FROM pg_roles WHERE rolname = %3), %4, %5::smallint, %6, %7)")
                    .arg(QString::number(link.oid), QuoteLiteral(link.name),
                         link.owner.isEmpty() ? QStringLiteral("current_user") : QuoteLiteral(link.owner),
                         link.isPublic ? QStringLiteral("true") : QStringLiteral("false"), QString::number(link.kind),
                         QuoteLiteral(link.user), QuoteLiteral(link.connectText));
    return QStringLiteral("CREATE TABLE %1.edb_dblink (oid oid, lnkname name, lnkowner oid, lnkispublic boolean,"
                          " lnktype smallint, lnkuser text, lnkconnstr text);"
                          "INSERT INTO %1.edb_dblink VALUES %2;")
        .arg(QuoteName(schema), rows.join(QStringLiteral(", ")));
}

} // namespace kxtest
