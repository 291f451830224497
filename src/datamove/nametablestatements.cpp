/*
 * Builds the SQL that finds, reads, creates and fills a table with the columns owner, object_name,
 * object_type and script_name, and converts its "schema.table" text. For the catalog queries
 * BuildObjectListQuery supplies FROM and WHERE for a kind's code; the functions here put a select
 * list before them and add conditions after them. The column aliases written here must therefore
 * match those in its FROM. EntryText and SplitEntry are a pair: what one quotes, the other takes
 * apart.
 */
#include "datamove/nametablestatements.h"

#include "core/catalogquery.h"
#include "core/quoting.h"

#include <QStringList>

namespace kxnametable {

namespace {

// The names become part of the statement text, since SQL cannot bind a table name as a value.
QString target(const QString &schema, const QString &table)
{
    return QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(table);
}

// One half of the check. It starts with a blank because the halves are joined directly. The kind
// is put between quotes unescaped, so it must be a plain word.
QString existsPart(const QString &kind, int code, qint32 serverVersion)
{
    QString from;
    QString where;
    BuildObjectListQuery(code, from, where, serverVersion, false);
    // The conditions open with WHERE or AND, depending on whether the object list query brought a
    // condition of its own.
    return QStringLiteral(" SELECT '") + kind + QStringLiteral("'") + QStringLiteral(",")
           + QStringLiteral("       TblNsp.nspname") + QStringLiteral(",") + QStringLiteral("       TblInf.relname")
           + QStringLiteral(" ") + from + QStringLiteral(" ") + where
           + (where.trimmed().isEmpty() ? QStringLiteral(" WHERE   TblNsp.nspname    =   :SCHEMA")
                                        : QStringLiteral(" AND     TblNsp.nspname    =   :SCHEMA"))
           + QStringLiteral(" AND     TblInf.relname    =   :TBLNM");
}

// One object kind of the initial data: the object_type text, the code for BuildObjectListQuery and
// the columns that hold schema and name.
struct Kind
{
    const char *name;
    int code;
    // Null when no single column holds the schema, as for triggers; the schema is then taken from
    // the table or the view.
    const char *schemaColumn;
    const char *nameColumn;
};

} // namespace

// The codes 45 and 47 are those of TABLE and VIEW in the list of InitialDataSql and must stay in
// step with it.
QString ExistsSql(qint32 serverVersion)
{
    return existsPart(QStringLiteral("TABLE"), 45, serverVersion) + QStringLiteral(" UNION ALL")
           + existsPart(QStringLiteral("VIEW"), 47, serverVersion);
}

QString SelectSql(const QString &schema, const QString &table)
{
    return QStringLiteral(" SELECT owner,       object_name,       object_type,       script_name FROM ")
           + target(schema, table);
}

QString CreateSql(const QString &schema, const QString &table)
{
    return QStringLiteral("CREATE TABLE ") + target(schema, table)
           + QStringLiteral("(  owner       VARCHAR(255),  object_name VARCHAR(255),  object_type VARCHAR(255),"
                            "  script_name VARCHAR(255))");
}

// Makes one SELECT per kind and joins them into a single INSERT. Some kinds, TABLE among them, are
// not skipped for any server, so there is at least one SELECT.
QString InitialDataSql(const QString &schema, const QString &table, bool ownSchemaOnly, qint32 serverVersion,
                       bool advancedServer)
{
    static const Kind kinds[] = {
        {"TABLE", 45, "TblNsp.nspname", "TblInf.relname"},   {"INDEX", 46, "N.nspname", "C.relname"},
        {"VIEW", 47, "TblNsp.nspname", "TblInf.relname"},    {"PROCEDURE", 51, "Nms.nspname", "Prc.proname"},
        {"FUNCTION", 52, "Nms.nspname", "Prc.proname"},      {"PACKAGE", 53, "Nms.nspname", "pac.pkgname"},
        {"PACKAGE BODY", 54, "Nms.nspname", "pac.pkgname"},  {"TYPE", 55, "N.nspname", "T.typname"},
        {"TRIGGER", 57, nullptr, "TrgInf.tgname"},           {"SEQUENCE", 58, "N.nspname", "C.relname"},
        {"SYNONYM", 60, "Nms.nspname", "syn.synname"},       {"CONSTRAINT", 66, "ConNsp.nspname", "ConInf.conname"},
        {"RULE", 127, "ns.nspname", "r.rulename"},           {"MATERIALIZED VIEW", 61, "TblNsp.nspname", "TblInf.relname"},
        {"AGGREGATE", 128, "Nms.nspname", "Prc.proname"}};
    QStringList parts;
    for (const Kind &k : kinds) {
        // PROCEDURE, PACKAGE, PACKAGE BODY and SYNONYM are listed only for an advanced server.
        const bool edbOnly = k.code == 51 || k.code == 53 || k.code == 54 || k.code == 60;
        // Materialized views came with 9.3, so an older server has none to list.
        if ((edbOnly && !advancedServer) || (k.code == 61 && serverVersion < 90300)
            || (k.code == 128 && serverVersion < 90400))
            continue;
        QString from;
        QString where;
        BuildObjectListQuery(k.code, from, where, serverVersion, advancedServer);
        const QString name = QStringLiteral("         ") + QLatin1String(k.nameColumn);
        QString head;
        // A trigger sits on a table or a view; when the table side of the join is NULL, the view
        // side gives the schema.
        if (k.schemaColumn)
            head = QStringLiteral(" SELECT  ") + QLatin1String(k.schemaColumn);
        else
            head = QStringLiteral(" SELECT  CASE"
                                  "            WHEN TblShe.schemaname IS NULL THEN VieShe.schemaname"
                                  "            ELSE TblShe.schemaname"
                                  "          END                 AS schemaname");
        // The name is used twice, as object_name and as the start of script_name: table emp in
        // schema hr gives hr, emp, TABLE, emp.SQL. The order must match the column list of the
        // INSERT.
        QString part = head + QStringLiteral(",") + name + QStringLiteral(",") + QStringLiteral("         '")
                       + QLatin1String(k.name) + QStringLiteral("'") + QStringLiteral(",") + name
                       + QStringLiteral(" || '.SQL'") + QStringLiteral(" ") + from + QStringLiteral(" ") + where;
        if (ownSchemaOnly) {
            const QString join = where.trimmed().isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND   ");
            // The parentheses around the trigger condition matter: AND binds tighter than OR, so
            // without them a matching view schema would bypass the rest of the WHERE.
            if (k.schemaColumn)
                part += join + QLatin1String(k.schemaColumn) + QStringLiteral(" = :SCHEMA");
            else
                part += join + QStringLiteral("(             TblShe.schemaname = :SCHEMA"
                                              "          OR  VieShe.schemaname = :SCHEMA        )");
        }
        parts << part;
    }
    return QStringLiteral(" INSERT INTO ") + target(schema, table)
           + QStringLiteral(" (owner, object_name, object_type, script_name)") + parts.join(QStringLiteral(" UNION ALL"));
}

// Schema "a.b" with table "t" gives "a.b".t with the quotes kept, so that SplitEntry finds the
// right dot.
QString EntryText(const QString &schema, const QString &table)
{
    const auto part = [](const QString &name) {
        if (!name.contains(QLatin1Char('.')) && !name.contains(QLatin1Char('"')))
            return name;
        return QuoteName(name);
    };
    return part(schema) + QLatin1Char('.') + part(table);
}

// Splits at the first dot outside quotes: x.y.z gives schema x and table y.z. Both results are
// overwritten, the schema with an empty text when there is no such dot. entry must not be the same
// object as schema, which is written before the table part is read.
void SplitEntry(const QString &entry, QString &schema, QString &table)
{
    bool quoted = false;
    int dot = -1;
    for (int i = 0; i < entry.size(); ++i) {
        // A doubled quote inside a quoted part flips the state twice and so leaves it unchanged.
        if (entry.at(i) == QLatin1Char('"'))
            quoted = !quoted;
        else if (entry.at(i) == QLatin1Char('.') && !quoted) {
            dot = i;
            break;
        }
    }
    // Only a fully quoted part is dequoted; other text is kept as it is.
    const auto unquote = [](const QString &part) {
        return IsQuotedIdentifier(part) ? DequoteName(part) : part;
    };
    schema = dot < 0 ? QString() : unquote(entry.left(dot));
    table = unquote(dot < 0 ? entry : entry.mid(dot + 1));
}

} // namespace kxnametable
