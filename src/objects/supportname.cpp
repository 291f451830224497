/*
 * Builds a scalar subquery that fetches a catalog object's schema and name as one tab-joined
 * value, and turns such a value back into a quoted name for a definition.
 */
#include "objects/supportname.h"

#include "core/quoting.h"

QString SupportNameSQL(const QString &catalog, const QString &nameColumn, const QString &schemaColumn,
                       const QString &oid)
{
    // The server receives E'\t' and makes the tab itself. An oid without a matching row makes the
    // whole subquery NULL.
    return QStringLiteral("(SELECT X.nspname || E'\\t' || Y.%2 FROM %1 Y JOIN pg_namespace X ON X.oid = Y.%3 "
                          "WHERE Y.oid = %4)")
        .arg(catalog, nameColumn, schemaColumn, oid);
}

QString SupportFunctionSQL(const QString &oid)
{
    return SupportNameSQL(QStringLiteral("pg_proc"), QStringLiteral("proname"), QStringLiteral("pronamespace"), oid);
}

QString SupportName(const QString &text)
{
    const int tab = text.indexOf(QLatin1Char('\t'));
    if (tab < 0)
        return QString();
    const QString schema = text.left(tab);
    const QString name = text.mid(tab + 1);
    return schema == QLatin1String("pg_catalog") ? QuoteRawName(name)
                                                 : QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(name);
}
