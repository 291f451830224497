/*
 * Composes the picker's list query and answers the query design's questions about columns from the
 * session's connection. TableListSql only builds text, which the picker runs and narrows with
 * MatchesSearch. TSessionQueryCatalog runs its reads itself: RelationColumns tries the name as a
 * relation first and follows a synonym only when that finds nothing, while ResultColumns has a
 * sub-query described.
 */
#include "sqlwindow/querycatalog.h"

#include "core/catalogread.h"
#include "core/catalogvalue.h"
#include "core/filehelpers.h"
#include "core/kxsession.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"

namespace querycatalog {

// Key columns from pg_index: the information schema shows them only for
// tables the user owns.
const char *const ColumnsSql =
    "SELECT AT.attname, coalesce(AT.attnum = ANY (IX.indkey::int2[]), false) AS iskey\n"
    "FROM pg_catalog.pg_class CL\n"
    "JOIN pg_catalog.pg_namespace NS ON CL.relnamespace = NS.oid\n"
    "JOIN pg_catalog.pg_attribute AT ON AT.attrelid = CL.oid AND AT.attnum > 0 AND NOT AT.attisdropped\n"
    "LEFT JOIN pg_catalog.pg_index IX ON IX.indrelid = CL.oid AND IX.indisprimary\n"
    "WHERE CL.relkind IN ('r', 'p', 'f', 'v', 'm') AND NS.nspname = :SCHEMANM AND CL.relname = :NAME\n"
    "ORDER BY AT.attnum";

// RelationColumns reads the result by position: the target's name first, then its schema. The
// condition on nspname drops rows without a namespace, so the LEFT JOIN works as an inner one.
const char *const SynonymSql =
    "SELECT Syn.synobjname, Syn.synobjschema\n"
    "FROM pg_catalog.pg_synonym AS Syn\n"
    "LEFT JOIN pg_catalog.pg_namespace AS Nms ON Syn.synnamespace = Nms.oid\n"
    "WHERE Nms.nspname = :AOWNER AND Syn.synname = :ANAME";

QString TableListSql(const TTableKinds &kinds)
{
    QStringList relkinds;
    if (kinds.Tables)
        relkinds << QStringLiteral("'r'") << QStringLiteral("'p'") << QStringLiteral("'f'");
    if (kinds.Views)
        relkinds << QStringLiteral("'v'");
    if (kinds.MViews)
        relkinds << QStringLiteral("'m'");
    QString sql;
    // The ELSE branch stands for 'm' alone; a further relkind needs a WHEN of its own or it would
    // be listed as a materialized view. Views and materialized views together give IN ('v', 'm').
    if (!relkinds.isEmpty())
        sql = QStringLiteral("SELECT Cls.relname, CASE WHEN Cls.relkind IN ('r', 'p', 'f') THEN 'TABLE' "
                             "WHEN Cls.relkind = 'v' THEN 'VIEW' ELSE 'MATERIALIZED VIEW' END AS ObjType\n"
                             "FROM pg_catalog.pg_class AS Cls\n"
                             "LEFT JOIN pg_catalog.pg_namespace AS Nms ON Cls.relnamespace = Nms.oid\n"
                             "WHERE Cls.relkind IN (%1) AND Nms.nspname = :OWNER\n")
                  .arg(relkinds.join(QStringLiteral(", ")));
    // pg_synonym is named only on request, since a server without it would reject the whole
    // statement. Asked for alone, this SELECT stands without UNION and its second column has no
    // alias, so callers read by position.
    if (kinds.Synonyms) {
        if (!sql.isEmpty())
            sql += QStringLiteral("UNION\n");
        sql += QStringLiteral("SELECT Syn.synname, 'SYNONYM'\n"
                              "FROM pg_catalog.pg_synonym AS Syn\n"
                              "LEFT JOIN pg_catalog.pg_namespace AS Nms ON Syn.synnamespace = Nms.oid\n"
                              "WHERE Nms.nspname = :OWNER\n");
    }
    // Sorts the whole union by its first column. With no kind asked for, the text stays empty,
    // which ShowTableList takes as nothing to read.
    if (!sql.isEmpty())
        sql += QStringLiteral("ORDER BY 1");
    return sql;
}

bool MatchesSearch(const QString &name, const QString &search)
{
    // Blanks around the search text do not count: " emp " finds EMPLOYEE, and blanks alone take
    // every name.
    const QString s = TrimBlanks(search);
    return s.isEmpty() || name.toLower().contains(s.toLower());
}

} // namespace querycatalog

// Only a reference to the session is kept, so the session must outlive this object.
TSessionQueryCatalog::TSessionQueryCatalog(TkxSession &session) : Synonyms(session.IsAdvancedServer()), m_session(session)
{
}

TkxConnection *TSessionQueryCatalog::Connection() const
{
    return m_session.Connection();
}

QList<qdesign::TRelationColumn> TSessionQueryCatalog::columns(const QString &schema, const QString &name)
{
    QList<qdesign::TRelationColumn> list;
    // An unknown name gives no rows and so an empty list, which RelationColumns takes as the sign
    // to look for a synonym.
    for (CatalogRead r(m_session.Connection(), QString::fromLatin1(querycatalog::ColumnsSql),
                       {QStringLiteral("SCHEMANM"), QStringLiteral("NAME")}, {schema, name});
         !r.Eof(); r.Next())
        list.append({r.Text(0), r.Bool(1)});
    return list;
}

QList<qdesign::TRelationColumn> TSessionQueryCatalog::RelationColumns(const QString &schema, const QString &name)
{
    QList<qdesign::TRelationColumn> list = columns(schema, name);
    // A relation wins over a synonym of the same name. Without the server variant's synonyms the
    // empty list is the answer and pg_synonym is not touched.
    if (!list.isEmpty() || !Synonyms)
        return list;
    // A synonym of the schema, else a public one, leads to its target; the
    // box keeps the synonym's name.
    for (const QString &owner : {schema, QStringLiteral("public")}) {
        QString target;
        QString targetSchema;
        {
            // The inner block ends this read before columns() starts the next one on the same
            // connection.
            CatalogRead r(m_session.Connection(), QString::fromLatin1(querycatalog::SynonymSql),
                          {QStringLiteral("AOWNER"), QStringLiteral("ANAME")}, {owner, name});
            if (r.Eof())
                continue;
            target = r.Text(0);
            targetSchema = r.Text(1);
        }
        // The first synonym found decides, even if its target has no columns to show. One step is
        // followed: a target that is itself a synonym gives an empty list.
        return columns(targetSchema, target);
    }
    return list;
}

// Errors are not caught here: AddTable, which passes the text inside the box's parentheses,
// catches them and leaves the box with "*" alone.
QStringList TSessionQueryCatalog::ResultColumns(const QString &query)
{
    // Described without running it. In a design step run without a local
    // wait this is one of the step's reads, asked once however often the
    // step runs again; nothing may be kept here, or the reads after it would
    // take the wrong answers.
    return CatalogDescribe(m_session.Connection(), query);
}
