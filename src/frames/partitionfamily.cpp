#include "frames/partitionfamily.h"

#include "core/kindstatements.h"
#include "core/objecttypes.h"
#include "core/quoting.h"

#include <QSet>
#include <algorithm>

namespace {

// Indexes of the table x.indrelid that back none of its own primary key,
// unique or exclusion constraints (a foreign key of another table names the
// index it references, which does not make it this table's constraint).
const char *const partitionPlainIndex =
    "c_i.relkind IN ('i','I') AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = x.indexrelid "
    "AND k.conrelid = x.indrelid AND k.contype IN ('p','u','x'))";

void addSubtree(QList<TPartitionTreeNode> &nodes, int index, const QHash<quint32, QList<quint32>> &children)
{
    // Depth first without recursion: a chain of any length costs no stack.
    struct Pending
    {
        int node;
        int next;
    };
    QList<Pending> stack{{index, 0}};
    while (!stack.isEmpty()) {
        Pending &top = stack.last();
        const TPartitionTreeNode current = nodes.at(top.node);
        const QList<quint32> kids = children.value(current.Oid);
        if (current.Level >= PartitionMaxLevel || top.next >= kids.size()) {
            stack.removeLast();
            continue;
        }
        const quint32 child = kids.at(top.next++);
        nodes.append({child, top.node, current.Level + 1});
        stack.append({int(nodes.size() - 1), 0});
    }
}

} // namespace

QList<TPartitionTreeNode> BuildPartitionTree(quint32 start, const QList<TPartitionEdge> &edges)
{
    QList<TPartitionEdge> byParent = edges;
    std::sort(byParent.begin(), byParent.end(), [](const TPartitionEdge &a, const TPartitionEdge &b) {
        return a.Parent != b.Parent ? a.Parent < b.Parent : a.Child < b.Child;
    });
    QHash<quint32, QList<quint32>> children;
    for (const TPartitionEdge &edge : byParent)
        children[edge.Parent].append(edge.Child);
    QList<TPartitionEdge> byChild = edges;
    std::sort(byChild.begin(), byChild.end(), [](const TPartitionEdge &a, const TPartitionEdge &b) {
        return a.Child != b.Child ? a.Child < b.Child : a.SeqNo < b.SeqNo;
    });
    QHash<quint32, QList<quint32>> parents;
    for (const TPartitionEdge &edge : byChild)
        parents[edge.Child].append(edge.Parent);

    QList<TPartitionTreeNode> nodes;
    QSet<quint32> shown;
    QSet<quint32> roots;
    for (int tree = 0; tree < PartitionMaxTrees; ++tree) {
        quint32 root = start;
        for (int step = 0; step < PartitionMaxTrees; ++step) {
            const QList<quint32> up = parents.value(root);
            if (up.isEmpty())
                break;
            root = up.first();
        }
        if (roots.contains(root))
            break; // the same tree again would add nothing
        roots.insert(root);
        const int first = int(nodes.size());
        nodes.append({root, -1, 0});
        addSubtree(nodes, first, children);
        for (int i = first; i < nodes.size(); ++i)
            shown.insert(nodes.at(i).Oid);

        bool found = false;
        for (const TPartitionTreeNode &node : std::as_const(nodes)) {
            for (quint32 parent : parents.value(node.Oid)) {
                if (!shown.contains(parent)) {
                    start = parent;
                    found = true;
                    break;
                }
            }
            if (found)
                break;
        }
        if (!found)
            break;
    }
    return nodes;
}

QString PartitionTableText(const QString &schema, const QString &name)
{
    return QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(name);
}

QStringList PartitionTableSubItems(const TPartitionTableInfo &info)
{
    return {QString::number(info.Oid),
            info.HasPrimaryKey ? QStringLiteral("○") : QStringLiteral("－"),
            QString::number(info.ConstraintCount),
            QString::number(info.IndexCount),
            QString::number(info.TriggerCount),
            info.TableSpace};
}

namespace partitionsql {

QString TableOid()
{
    return QStringLiteral("SELECT c.oid::int8 AS oid FROM pg_class c LEFT OUTER JOIN pg_namespace ns "
                          "ON ns.oid = c.relnamespace WHERE c.relkind IN ('r','p') "
                          "AND ns.nspname = :nspname AND c.relname = :relname");
}

QString FamilyEdges()
{
    // UNION (not UNION ALL) keeps each table once, so the walk ends.
    return QStringLiteral(
        "WITH RECURSIVE fam(oid) AS (SELECT CAST(:MY_OID AS oid) "
        "UNION SELECT CASE WHEN i.inhrelid = f.oid THEN i.inhparent ELSE i.inhrelid END "
        "FROM fam f JOIN pg_inherits i ON i.inhrelid = f.oid OR i.inhparent = f.oid) "
        "SELECT i.inhrelid::int8 AS child, i.inhparent::int8 AS parent, i.inhseqno AS seqno "
        "FROM pg_inherits i WHERE i.inhrelid IN (SELECT oid FROM fam)");
}

QString TableDetails()
{
    return QStringLiteral(
               "SELECT c.oid::int8 AS oid, c.relname::text AS relname, ns.nspname::text AS nspname, "
               "(SELECT count(*) FROM pg_index x JOIN pg_class c_i ON c_i.oid = x.indexrelid "
               "WHERE x.indrelid = c.oid AND ")
           + QLatin1String(partitionPlainIndex)
           + QStringLiteral(
               ") AS hasindex, "
               "EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conrelid = c.oid AND k.contype = 'p') AS haspkey, "
               "(SELECT count(*) FROM pg_constraint k WHERE k.conrelid = c.oid) AS hascons, "
               "(SELECT count(*) FROM pg_trigger t WHERE t.tgrelid = c.oid AND NOT t.tgisinternal) AS hastrigger, "
               "coalesce(ts.spcname, (SELECT dts.spcname FROM pg_database d JOIN pg_tablespace dts "
               "ON dts.oid = d.dattablespace WHERE d.datname = current_database()))::text AS tbs_name "
               "FROM pg_class c LEFT JOIN pg_namespace ns ON ns.oid = c.relnamespace "
               "LEFT JOIN pg_tablespace ts ON ts.oid = c.reltablespace "
               "WHERE c.oid = ANY(CAST(:OIDS AS oid[]))");
}

QString Constraints()
{
    return QStringLiteral(
        "SELECT c.conname::text AS conname, c.contype::text AS contype, c.oid::int8 AS oid, "
        "CASE c.contype WHEN 'p' THEN substring(pg_get_constraintdef(c.oid), 13) "
        "WHEN 'f' THEN substring(pg_get_constraintdef(c.oid), 13) "
        "WHEN 'u' THEN substring(pg_get_constraintdef(c.oid), 8) "
        "WHEN 'c' THEN pg_get_expr(c.conbin, c.conrelid) "
        "WHEN 'x' THEN substring(pg_get_constraintdef(c.oid) FROM strpos(pg_get_constraintdef(c.oid), ' USING ') + 7) "
        "END AS constraintdef "
        "FROM pg_constraint c WHERE c.conrelid = CAST(:TABLE_OID AS oid) "
        "ORDER BY c.contype <> 'p', c.conname");
}

QString Indexes()
{
    const QString keys = QStringLiteral(
        "FROM unnest(x.indkey::int2[]) WITH ORDINALITY k(att, n) "
        "LEFT JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = k.att AND k.att <> 0 "
        "WHERE k.n <= x.indnkeyatts");
    return QStringLiteral("SELECT c_i.relname::text AS relname, x.indexrelid::int8 AS indexrelid, x.indisunique, "
                          "(SELECT array_to_json(array_agg(coalesce(a.attname::text, '') ORDER BY k.n)) ")
           + keys
           + QStringLiteral(")::text AS keynames, "
                            "(SELECT array_to_json(array_agg(CASE WHEN k.att = 0 "
                            "THEN pg_get_indexdef(x.indexrelid, k.n::int, true) ELSE '' END ORDER BY k.n)) ")
           + keys
           + QStringLiteral(")::text AS keyexprs "
                            "FROM pg_index x JOIN pg_class c_i ON c_i.oid = x.indexrelid "
                            "WHERE x.indrelid = CAST(:TABLE_OID AS oid) AND ")
           + QLatin1String(partitionPlainIndex) + QStringLiteral(" ORDER BY c_i.relname");
}

QString Triggers()
{
    return QStringLiteral("SELECT t.tgname::text AS tgname, t.oid::int8 AS oid, p.proname::text AS proname, "
                          "p.oid::int8 AS procoid, pn.nspname::text AS pronsp "
                          "FROM pg_trigger t LEFT JOIN pg_proc p ON p.oid = t.tgfoid "
                          "LEFT JOIN pg_namespace pn ON pn.oid = p.pronamespace "
                          "WHERE t.tgrelid = CAST(:TABLE_OID AS oid) AND NOT t.tgisinternal ORDER BY t.tgname");
}

QString FunctionIdentityArguments()
{
    // proargtypes holds exactly the arguments that identify the routine.
    return QStringLiteral("SELECT coalesce((SELECT string_agg(format_type(a.t, NULL), ', ' ORDER BY a.n) "
                          "FROM unnest(p.proargtypes::oid[]) WITH ORDINALITY a(t, n)), '') AS args "
                          "FROM pg_proc p WHERE p.oid = CAST(:OID AS oid)");
}

QString SchemaList()
{
    return QStringLiteral("SELECT ns.nspname::text AS nspname FROM pg_namespace ns "
                          "LEFT JOIN pg_roles r ON r.oid = ns.nspowner "
                          "WHERE ns.nspname NOT LIKE 'pg#_%' ESCAPE '#' OR ns.nspname = 'pg_catalog' "
                          "ORDER BY ns.nspname");
}

} // namespace partitionsql

QString PartitionDropSQL(const TkxPartitionNode &node, bool cascade, const QString &functionArguments)
{
    // The family shows these kinds only; the statements are those of the
    // object list.
    static const int familyKinds[] = {otTable, otIndex, otFunction, otTrigger, otConstraint};
    if (std::find(std::begin(familyKinds), std::end(familyKinds), node.Kind) == std::end(familyKinds))
        return QString();
    QString sql = KindDropStatement({node.Kind, node.Schema, node.Name, node.Table, functionArguments}, false, 0);
    if (cascade)
        sql += QStringLiteral(" CASCADE");
    return sql;
}

QString PartitionInheritSQL(const QString &newSchema, const QString &newName, const QString &schema,
                            const QString &table)
{
    const QString source = PartitionTableText(schema, table);
    return QStringLiteral("CREATE TABLE ") + PartitionTableText(newSchema, newName) + QStringLiteral(" (LIKE ") + source
           + QStringLiteral(" INCLUDING ALL) INHERITS (") + source + QLatin1Char(')');
}
