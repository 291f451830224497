/*
 * Reads from pg_depend what a database object refers to and what refers to it, as two trees cut at
 * a requested depth, and can print a tree as indented text. The root's OID comes first, and both
 * trees grow from it. For each node one statement fetches its dependency rows, a second turns
 * those bare OIDs into names and kinds, and the rows that pass the filters become children, which
 * are followed in turn. The same steps serve a waited read and one driven by server answers; in
 * the latter a counter of open statements tells when the trees are complete.
 */
#include "frames/crossreference.h"

#include "core/asyncload.h"
#include "core/catalogread.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/framesupport.h"
#include "platform/db/kxconnection.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>

namespace kxcross {

namespace {

using Rows = QList<QVariantList>;

// The type categories that are not listed as types of their own.
const char *const crossTypeFilter = "(c.relkind = 'c' OR x.typtype IN ('e','r','p') OR (x.typtype = 'b' AND "
                                    "x.typcategory NOT IN ('A','B','C','D','E','G','I','N','P','R','S','T','V','X')))";

// The argument type names of pg_proc row x, in order (OUT arguments too when
// the routine declares them), as a JSON array.
const char *const crossArgNames =
    "(SELECT array_to_json(array_agg(t.typname ORDER BY a.i)) FROM ("
    "SELECT s.i, (coalesce(x.proallargtypes, x.proargtypes::oid[]))[s.i] AS typ "
    "FROM generate_subscripts(coalesce(x.proallargtypes, x.proargtypes::oid[]), 1) s(i)) a "
    "JOIN pg_type t ON t.oid = a.typ)::text";

// Routines can share a name, so findObjectOid sends these kinds through FindFunctionOid, which
// also compares the argument types.
bool crossIsRoutineKind(int kind)
{
    return ObjectKindSql(kind).ByOid;
}

// Builds a PostgreSQL array literal to bind as one text value: 16400 and 16410 give {16400,16410},
// an empty list gives {}. The elements are plain numbers, so they need no quoting inside the
// braces.
QString crossOidArray(const QList<qint64> &oids)
{
    QStringList parts;
    for (qint64 oid : oids)
        parts.append(QString::number(oid));
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// The sub-query of one catalog over the bound OID array :<param>; every
// branch returns catalog, oid, nspname, objname, objtype, objsubtype,
// add_info, add_oid, args.
QString crossResolveBranch(const QString &catalog, const QString &param, int version, bool edb)
{
    // The condition tests x.oid, so each branch has to give the catalog being resolved the alias
    // x. With param OIDS0 the marker becomes :OIDS0.
    const QString oids = QStringLiteral("x.oid = ANY(CAST(:%1 AS oid[]))").arg(param);
    // The catalog name is returned with each row because applyResolution matches on it. The
    // branches are joined by UNION ALL and read by position, so a new branch must keep the nine
    // columns in the same order with the same types.
    const QString head = QStringLiteral("SELECT '%1'::text AS catalog, x.oid::int8 AS oid, ").arg(catalog);
    // relkind 't' is a TOAST table, an internal store of another table, and is left out; its
    // dependency row then stays unresolved and addChildren drops it.
    if (catalog == QLatin1String("pg_class"))
        return head
               + QStringLiteral("n.nspname::text, x.relname::text AS objname, 'CLASS'::text AS objtype, "
                                "x.relkind::text AS objsubtype, ''::text AS add_info, 0::int8 AS add_oid, "
                                "NULL::text AS args FROM pg_class x LEFT JOIN pg_namespace n ON n.oid = x.relnamespace "
                                "WHERE ")
               + oids + QStringLiteral(" AND x.relkind <> 't'");
    // A column default has no name of its own, so the row carries the table's name and relkind,
    // with the table's OID in add_oid; applyResolution then puts that OID in place of the
    // default's.
    if (catalog == QLatin1String("pg_attrdef"))
        return head
               + QStringLiteral("n.nspname::text, c.relname::text, 'CLASS'::text, c.relkind::text, ''::text, "
                                "c.oid::int8, NULL::text FROM pg_attrdef x JOIN pg_class c ON c.oid = x.adrelid "
                                "LEFT JOIN pg_namespace n ON n.oid = c.relnamespace WHERE ")
               + oids + QStringLiteral(" AND c.relkind <> 't'");
    // add_info holds the name of the trigger's table, which becomes the node's Parent.
    if (catalog == QLatin1String("pg_trigger"))
        return head
               + QStringLiteral("n.nspname::text, x.tgname::text, 'TRIGGER'::text, ''::text, c.relname::text, "
                                "0::int8, NULL::text FROM pg_trigger x JOIN pg_class c ON c.oid = x.tgrelid "
                                "LEFT JOIN pg_namespace n ON n.oid = c.relnamespace WHERE ")
               + oids;
    // The join to pg_class is there for crossTypeFilter, which tests c.relkind. It is a LEFT JOIN
    // because base, enum and range types have no pg_class row and would otherwise be lost.
    if (catalog == QLatin1String("pg_type"))
        return head
               + QStringLiteral("n.nspname::text, x.typname::text, 'TYPE'::text, ''::text, ''::text, 0::int8, "
                                "NULL::text FROM pg_type x LEFT JOIN pg_namespace n ON n.oid = x.typnamespace "
                                "LEFT JOIN pg_class c ON c.oid = x.typrelid WHERE ")
               + QLatin1String(crossTypeFilter) + QStringLiteral(" AND ") + oids;
    // Packages are rows of pg_namespace with a parent schema, so x is the package and nsp the
    // schema shown for it. Without edb this catalog reaches the end of the function and counts as
    // one that cannot be resolved.
    if (catalog == QLatin1String("pg_namespace") && edb)
        return head
               + QStringLiteral("nsp.nspname::text, x.nspname::text, 'PACKAGE'::text, ''::text, ''::text, 0::int8, "
                                "NULL::text FROM pg_namespace x JOIN pg_namespace nsp ON nsp.oid = x.nspparent "
                                "WHERE x.nspparent <> 0")
               + (version >= 90200 ? QStringLiteral(" AND x.nspobjecttype = 0") : QString()) + QStringLiteral(" AND ")
               + oids;
    if (catalog == QLatin1String("pg_rewrite"))
        // A view's _RETURN rule stands for the view: its OID is the rule's,
        // add_oid the view's own.
        return head
               + QStringLiteral("n.nspname::text, CASE WHEN x.rulename = '_RETURN' THEN c.relname ELSE x.rulename END::text, "
                                "CASE WHEN x.rulename = '_RETURN' THEN CASE c.relkind WHEN 'v' THEN 'VIEW' "
                                "WHEN 'm' THEN 'MATERIALIZED VIEW' ELSE 'RULE' END ELSE 'RULE' END::text, ''::text, "
                                "c.relname::text, CASE WHEN x.rulename = '_RETURN' AND c.relkind IN ('v','m') "
                                "THEN c.oid::int8 ELSE 0::int8 END, NULL::text "
                                "FROM pg_rewrite x JOIN pg_class c ON c.oid = x.ev_class "
                                "LEFT JOIN pg_namespace n ON n.oid = c.relnamespace WHERE ")
               + oids;
    if (catalog == QLatin1String("pg_proc")) {
        const QString args = QLatin1String(crossArgNames);
        if (edb) {
            // The test for a routine that sits in a package: its namespace has a parent. When it
            // holds, the schema shown is the parent's name (psp), not the package's.
            const QString member = version >= 90200 ? QStringLiteral("(nsp.nspparent <> 0 AND nsp.nspobjecttype = 0)")
                                                    : QStringLiteral("(nsp.nspparent <> 0)");
            // The kind expression below names agg.aggfnoid from 90400 on, so the join to
            // pg_aggregate has to switch at the same version; one without the other would make the
            // statement fail or join for nothing.
            const bool aggregates = version >= 90400;
            const QString kind =
                version >= 90400
                    ? QStringLiteral("CASE WHEN %1 THEN 'PACKAGE BODY' WHEN agg.aggfnoid IS NOT NULL THEN 'AGGREGATE' "
                                     "WHEN x.protype = '1' THEN 'PROCEDURE' ELSE 'FUNCTION' END")
                          .arg(member)
                    : QStringLiteral("CASE WHEN x.protype = '1' THEN 'PROCEDURE' ELSE 'FUNCTION' END");
            const QString addInfo = version >= 90400 ? QStringLiteral("CASE WHEN %1 THEN nsp.nspname ELSE '' END").arg(member)
                                                     : QStringLiteral("''");
            // The four-argument form of arg() replaces the markers in one pass, so text inserted
            // for one marker is not searched for another. The member test was already put into
            // kind and addInfo above.
            return head
                   + QStringLiteral("CASE WHEN %1 THEN psp.nspname ELSE nsp.nspname END::text, x.proname::text, "
                                    "(%2)::text, ''::text, (%3)::text, 0::int8, %4 "
                                    "FROM pg_proc x LEFT JOIN pg_namespace nsp ON nsp.oid = x.pronamespace "
                                    "LEFT JOIN pg_namespace psp ON psp.oid = nsp.nspparent ")
                         .arg(member, kind, addInfo, args)
                   + (aggregates ? QStringLiteral("LEFT JOIN pg_aggregate agg ON agg.aggfnoid = x.oid ") : QString())
                   + QStringLiteral("WHERE ") + oids;
        }
        // Below 90400 pg_aggregate is not joined, so an aggregate is reported as FUNCTION here.
        if (version < 90400)
            return head
                   + QStringLiteral("nsp.nspname::text, x.proname::text, 'FUNCTION'::text, ''::text, ''::text, "
                                    "0::int8, %1 FROM pg_proc x LEFT JOIN pg_namespace nsp ON nsp.oid = x.pronamespace "
                                    "WHERE ")
                         .arg(args)
                   + oids;
        // The LEFT JOIN keeps plain functions; aggfnoid is non-null just for the rows that have an
        // entry in pg_aggregate, and that decides the kind.
        return head
               + QStringLiteral("nsp.nspname::text, x.proname::text, CASE WHEN agg.aggfnoid IS NOT NULL THEN "
                                "'AGGREGATE' ELSE 'FUNCTION' END::text, ''::text, ''::text, 0::int8, %1 "
                                "FROM pg_proc x LEFT JOIN pg_namespace nsp ON nsp.oid = x.pronamespace "
                                "LEFT JOIN pg_aggregate agg ON agg.aggfnoid = x.oid WHERE ")
                     .arg(args)
               + oids;
    }
    // An empty text means the catalog has no branch. ResolveRefObjs and ResolveSQL both rely on
    // this to leave such catalogs out.
    return QString();
}

// One row of pg_depend: its catalog, and the kind and node it resolves to
// (the node's Kind is set from the kind when it is added to a tree).
struct TRefObj
{
    // The catalog's relname, such as pg_class; together with the OID it identifies the object.
    QString Catalog;
    // The kind's name as GetObjectTypeCode takes it. It stays empty until applyResolution finds an
    // answer for the row, and addChildren drops rows where it is still empty.
    QString Type;
    TkxCrossNode Node;
};
using TAryRefObj = QList<TRefObj>;

// The argument type list of one pg_proc row from the type names the
// statements read of it (a JSON array); empty for none.
QString GetFuncArgTypes(const QVariant &typeNames)
{
    // The text must have the same form as the Arguments of the requested object, since
    // FindFunctionOid compares the two as whole strings.
    return CrossArgumentList(kxframes::JsonTextArray(typeNames.toString()));
}

// Serves both RefQuerySQL and DepQuerySQL, which put the catalog name in column 1 and the object's
// OID in column 2. The kind and name are still unknown at this point.
TAryRefObj dependencyRows(const Rows &rows)
{
    TAryRefObj out;
    for (const QVariantList &row : rows) {
        TRefObj ref;
        ref.Catalog = row.value(1).toString();
        ref.Node.Oid = row.value(2).toLongLong();
        out.append(ref);
    }
    return out;
}

// Fills the rows of pg_depend with what the resolution statement read of them.
void applyResolution(TAryRefObj &rows, const Rows &resolved)
{
    // Answers are matched to rows by catalog and OID, so their order does not matter and the rows
    // keep the order of the dependency query. A row without an answer is left as it was.
    for (const QVariantList &q : resolved) {
        const QString catalog = q.value(0).toString();
        const qint64 oid = q.value(1).toLongLong();
        const QString nspname = q.value(2).toString();
        const QString objname = q.value(3).toString();
        const QString objtype = q.value(4).toString();
        const QString subtype = q.value(5).toString();
        const QString addInfo = q.value(6).toString();
        const qint64 addOid = q.value(7).isNull() ? 0 : q.value(7).toLongLong();
        const QString args = GetFuncArgTypes(q.value(8));
        for (TRefObj &row : rows) {
            // The catalog as well as the OID: OIDs of different catalogs may be equal.
            if (row.Node.Oid != oid || row.Catalog != catalog)
                continue;
            if (objtype == QLatin1String("CLASS")) {
                if (addOid > 0)
                    row.Node.Oid = addOid; // a column default stands for its table
                static const QHash<QString, QString> kinds{{"r", "TABLE"}, {"i", "INDEX"}, {"S", "SEQUENCE"},
                                                           {"v", "VIEW"},  {"c", "TYPE"},  {"t", "TABLE"},
                                                           {"f", "TABLE"}, {"m", "MATERIALIZED VIEW"}};
                // A relkind that is not in the table gives an empty Type, which keeps the row out
                // of the tree.
                row.Type = kinds.value(subtype);
            } else {
                row.Type = objtype;
            }
            row.Node.Name = objname;
            row.Node.Schema = nspname;
            if (objtype == QLatin1String("TRIGGER") || objtype == QLatin1String("RULE"))
                row.Node.Parent = addInfo;
            if (objtype == QLatin1String("FUNCTION") || objtype == QLatin1String("AGGREGATE")
                || objtype == QLatin1String("PROCEDURE"))
                row.Node.Arguments = args;
            if (objtype == QLatin1String("PACKAGE BODY")) {
                row.Node.Parent = addInfo;
                row.Node.Arguments = args;
            }
            // A view needs both OIDs to be followed further: its references are recorded for the
            // _RETURN rule, while its dependents point at the view itself. So RuleOid takes the
            // rule's OID for ShowRefTree and Oid the view's for ShowDepTree.
            if ((objtype == QLatin1String("VIEW") || objtype == QLatin1String("MATERIALIZED VIEW")) && addOid > 0) {
                row.Node.RuleOid = oid;
                row.Node.Oid = addOid;
            }
        }
    }
}

// One read of both trees. Waited, each statement runs through CatalogRead
// and its answer is taken at once; else it is sent on the session's queue
// and the read goes on from its answer.
class Reader : public std::enable_shared_from_this<Reader>
{
public:
    Reader(TkxConnection *connection, int version, bool edb, const kxcross::TCrossRequest &request)
        : m_connection(connection), m_version(version), m_edb(edb), m_request(request)
    {
    }

    // Waited.
    kxcross::TCrossTrees read()
    {
        // In this mode send() runs its continuation before it returns, so both trees are complete
        // when start() comes back and can be moved out.
        start();
        return std::move(m_trees);
    }

    // Without a local wait.
    void readAsync(QObject *context, std::function<bool()> wanted,
                   std::function<void(kxcross::TCrossTrees &, std::exception_ptr)> done)
    {
        m_context = context;
        // Must be set before start(), because send() picks its mode from it.
        m_async = true;
        m_wanted = std::move(wanted);
        m_done = std::move(done);
        // One extra count is held while start() runs. If it is the last one left afterwards, no
        // statement went out (for instance for a kind the server does not have), so no answer
        // would ever end the read.
        ++m_pending;
        try {
            start();
        } catch (...) {
            // A failure before anything was sent still ends from the event loop.
            m_pending = 0;
            endLater(std::current_exception());
            return;
        }
        if (--m_pending == 0)
            endLater(nullptr); // nothing was sent
    }

private:
    using Then = std::function<void(const Rows &)>;

    void send(const QString &sql, const QStringList &names, const QStringList &values, int columns, Then then)
    {
        // Reported in both modes, before the statement goes to the server, so a failing statement
        // has been reported too.
        if (m_request.OnStatement)
            m_request.OnStatement(sql, names, values);
        if (!m_async) {
            // The rows are collected and the CatalogRead is closed before the continuation runs,
            // because that usually sends the next statement on the same connection.
            Rows rows;
            for (CatalogRead r(m_connection, sql, names, values); !r.Eof(); r.Next()) {
                QVariantList row;
                // A NULL is kept as an empty QVariant rather than an empty text, so that isNull()
                // can still tell them apart later.
                for (int f = 0; f < columns; ++f)
                    row << (r.IsNull(f) ? QVariant() : QVariant(r.Text(f)));
                rows << row;
            }
            then(rows);
            return;
        }
        ++m_pending;
        // The captured self keeps the Reader alive until the answer comes; the continuations hold
        // just a bare `this` and depend on it.
        m_connection->sendAsync(sql, KxValuesByName(sql, names, values), m_context,
                                [self = shared_from_this(), then = std::move(then)](const TkxAsyncResult &r) {
                                    self->answered(r, then);
                                });
    }

    void answered(const TkxAsyncResult &r, const Then &then)
    {
        // Statements of other branches may still be under way when the read ends, for example
        // after an error; their answers are ignored.
        if (m_ended)
            return;
        // A read that is no longer wanted ends silently: m_done is not called.
        if (m_wanted && !m_wanted()) {
            m_ended = true;
            return;
        }
        if (r.error) {
            end(r.error);
            return;
        }
        try {
            then(r.rows);
        } catch (...) {
            end(std::current_exception());
            return;
        }
        // The count drops after the continuation has run, so the statements it sent are already
        // included. When the root's OID arrives the count is 1; the first statement of each tree
        // raises it to 3, and this step leaves 2. Counting down first would end the read at 0 with
        // empty trees.
        if (--m_pending == 0)
            end(nullptr);
    }

    // The single place that calls m_done, guarded so that it runs at most once. On an error the
    // trees are passed as far as they were filled.
    void end(std::exception_ptr error)
    {
        if (m_ended)
            return;
        m_ended = true;
        m_done(m_trees, error);
    }

    // Queued, so that the caller of readAsync does not get its result before that call has
    // returned. With the context object gone nothing is reported, and m_wanted is asked again
    // because things may have changed by the time the event runs.
    void endLater(std::exception_ptr error)
    {
        if (!m_context)
            return;
        QMetaObject::invokeMethod(
            m_context.data(),
            [self = shared_from_this(), error] {
                if (!self->m_wanted || self->m_wanted())
                    self->end(error);
            },
            Qt::QueuedConnection);
    }

    void start()
    {
        // Both trees start from the same root node. Their addresses are handed to the
        // continuations, which works because m_trees stays in place for the Reader's lifetime.
        TkxCrossNode root = m_request.Object;
        root.Kind = ShownKind(root.Kind); // a package body is shown as its package
        findObjectOid(root, [this, root](qint64 oid) mutable {
            root.Oid = oid;
            m_trees.References.Node = root;
            m_trees.ReferencedBy.Node = root;
            ShowRefTree(&m_trees.References, 0);
            ShowDepTree(&m_trees.ReferencedBy, 0);
        });
    }

    // The OID of the routine with that name and argument type list (the
    // only one of the name when there is one); 0 when none. `then` gets it
    // once the server has answered.
    void FindFunctionOid(const QString &schema, const QString &name, const QString &args,
                         std::function<void(qint64)> then)
    {
        send(kxcross::FunctionOidSQL(), {QStringLiteral("SCHEMA"), QStringLiteral("NAME")}, {schema, name}, 2,
             [then, args](const Rows &rows) {
                 // A name that occurs once is taken without looking at the arguments. With several
                 // overloads the argument text has to match exactly, otherwise the result is 0.
                 if (rows.size() == 1) {
                     then(rows.first().value(0).toLongLong());
                     return;
                 }
                 for (const QVariantList &row : rows)
                     if (GetFuncArgTypes(row.value(1)) == args) {
                         then(row.value(0).toLongLong());
                         return;
                     }
                 then(0);
             });
    }

    void findObjectOid(const TkxCrossNode &object, std::function<void(qint64)> then)
    {
        if (crossIsRoutineKind(object.Kind)) {
            FindFunctionOid(object.Schema, object.Name, object.Arguments, std::move(then));
            return;
        }
        // For a kind the server does not have no statement is sent. The -1 stops both trees at
        // their root, as do the 0 of an unknown routine and the -1 of an object not found.
        if (!KindOnServer(object.Kind, m_version, m_edb)) {
            then(-1);
            return;
        }
        QStringList names;
        QStringList values;
        const TObjectKindSql &row = ObjectKindSql(object.Kind);
        // The names must be the markers of the statement ObjectOidSQL returns for the kind: the
        // kind's own statement uses schema and objname, with table added for objects on a table,
        // and the general pg_class one uses nspname and relname.
        if (row.OidByName && row.Address == TKindAddress::OnTable) {
            names = QStringList{QStringLiteral("schema"), QStringLiteral("table"), QStringLiteral("objname")};
            values = QStringList{object.Schema, object.Parent, object.Name};
        } else if (row.OidByName) {
            names = QStringList{QStringLiteral("schema"), QStringLiteral("objname")};
            values = QStringList{object.Schema, object.Name};
        } else {
            names = QStringList{QStringLiteral("nspname"), QStringLiteral("relname")};
            values = QStringList{object.Schema, object.Name};
        }
        send(kxcross::ObjectOidSQL(object.Kind, m_version), names, values, 1,
             [then](const Rows &rows) { then(rows.isEmpty() ? -1 : rows.first().value(0).toLongLong()); });
    }

    // Reads what the node's object refers to into its children, and theirs
    // down to the depth; the children are in once their answers have come.
    // level: the node's, the root's being 0.
    void ShowRefTree(kxcross::TCrossTree *node, int level)
    {
        const TkxCrossNode &data = node->Node;
        // Reached for a view whose rule OID is not known yet, such as the root. A view that was
        // found through its pg_rewrite row already has RuleOid and saves this statement. When no
        // rule is found the view's own OID is used.
        if (ObjectKindSql(data.Kind).ReturnRule && data.RuleOid <= 0 && data.Oid > 0) {
            // A view's references hang on its _RETURN rule.
            send(QStringLiteral("SELECT r.oid::int8 FROM pg_rewrite r LEFT JOIN pg_class c ON c.oid = "
                                "r.ev_class WHERE r.rulename = '_RETURN' AND r.ev_class = "
                                "CAST(:view_oid AS oid)"),
                 {QStringLiteral("view_oid")}, {QString::number(data.Oid)}, 1, [this, node, level](const Rows &rows) {
                     referencesOf(node, level, rows.isEmpty() ? node->Node.Oid : rows.first().value(0).toLongLong());
                 });
            return;
        }
        referencesOf(node, level, ObjectKindSql(data.Kind).ReturnRule && data.RuleOid > 0 ? data.RuleOid : data.Oid);
    }

    // The references of the node, which the object oid carries.
    void referencesOf(kxcross::TCrossTree *node, int level, qint64 oid)
    {
        // Covers 0 and -1, the two results for an object that was not found.
        if (oid <= 0)
            return;
        send(kxcross::RefQuerySQL(), {QStringLiteral("objid")}, {QString::number(oid)}, 3,
             [this, node, level](const Rows &rows) { addChildren(node, level, dependencyRows(rows), true); });
    }

    // The same for what refers to the node's object.
    void ShowDepTree(kxcross::TCrossTree *node, int level)
    {
        // Uses the node's own OID for views as well, since dependents refer to the view and not to
        // its rule.
        if (node->Node.Oid <= 0)
            return;
        send(kxcross::DepQuerySQL(), {QStringLiteral("refobjid")}, {QString::number(node->Node.Oid)}, 3,
             [this, node, level](const Rows &rows) { addChildren(node, level, dependencyRows(rows), false); });
    }

    bool shown(const QString &type) const
    {
        // An empty type becomes -1, which is not in ListedKinds, so it is refused. The request's
        // own filter is optional and gets to see listed kinds only.
        const int kind = type.isEmpty() ? -1 : GetObjectTypeCode(type);
        if (!kxcross::ListedKinds().contains(kind))
            return false;
        return !m_request.Shown || m_request.Shown(kind);
    }

    // The node's children from its rows of pg_depend, each followed further
    // while above the depth. All are added before any is followed, so that
    // no node moves while its own answers are awaited.
    void addChildren(kxcross::TCrossTree *node, int level, const TAryRefObj &found, bool refs)
    {
        if (found.isEmpty())
            return;
        ResolveRefObjs(found, [this, node, level, refs](const TAryRefObj &rows) {
            for (const TRefObj &row : rows) {
                // Drops rows that were not resolved: those of a catalog without a branch and those
                // the statement returned nothing for.
                if (row.Type.isEmpty() || row.Node.Name.isEmpty() || row.Node.Schema.isEmpty())
                    continue;
                if (!shown(row.Type) || row.Type == QLatin1String("SYNONYM"))
                    continue;
                // An object often depends on itself through its parts: a table's column default
                // resolves to the table, a view's _RETURN rule to the view. Only the direct parent
                // is compared, so a longer cycle such as A, B, A is ended by the depth alone.
                if (row.Node.Name == node->Node.Name && row.Node.Schema == node->Node.Schema)
                    continue; // never under itself
                TkxCrossNode child = row.Node;
                child.Kind = GetObjectTypeCode(row.Type);
                node->Children.push_back({child, {}});
            }
            // The root is level 0. With Depth 2 the root's children are followed (0 + 1 is below
            // 2), but theirs are not (1 + 1 reaches it). A Depth of 1 or less gives the direct
            // children.
            if (level + 1 >= m_request.Depth)
                return;
            for (kxcross::TCrossTree &child : node->Children) {
                if (refs)
                    ShowRefTree(&child, level + 1);
                else
                    ShowDepTree(&child, level + 1);
            }
        });
    }

    // Fills the rows with what they stand for: one bound OID array per
    // catalog, one statement for all of them; `then` gets them once the
    // server has answered (at once when no catalog needs a statement).
    void ResolveRefObjs(const TAryRefObj &found, std::function<void(const TAryRefObj &)> then)
    {
        QStringList catalogs;
        QHash<QString, QList<qint64>> oids;
        for (const TRefObj &row : found) {
            // The parameter name is a dummy here; the call just tests whether the catalog has a
            // branch.
            if (crossResolveBranch(row.Catalog, QStringLiteral("X"), m_version, m_edb).isEmpty())
                continue;
            // The list keeps the order in which catalogs are first seen, because a QHash has none
            // and the position becomes the number in the marker name.
            if (!oids.contains(row.Catalog))
                catalogs.append(row.Catalog);
            if (!oids[row.Catalog].contains(row.Node.Oid))
                oids[row.Catalog].append(row.Node.Oid);
        }
        // Nothing can be resolved, and a statement without branches would be empty. The rows go on
        // with no Type, so addChildren adds none of them.
        if (catalogs.isEmpty()) {
            then(found);
            return;
        }
        QStringList names;
        QStringList values;
        // The numbering has to agree with ResolveSQL, which names its markers by the same index.
        // With pg_class holding 16400 and 16410 and pg_proc holding 16500, OIDS0 is {16400,16410}
        // and OIDS1 is {16500}.
        for (int i = 0; i < catalogs.size(); ++i) {
            names.append(QStringLiteral("OIDS%1").arg(i));
            values.append(crossOidArray(oids.value(catalogs.at(i))));
        }
        send(kxcross::ResolveSQL(catalogs, m_version, m_edb), names, values, 9,
             [found, then](const Rows &resolved) {
                 // The captured list is const inside the lambda, so a copy is filled.
                 TAryRefObj rows = found;
                 applyResolution(rows, resolved);
                 then(rows);
             });
    }

    // Used but not owned; it has to outlive the read.
    TkxConnection *m_connection;
    int m_version;
    bool m_edb;
    kxcross::TCrossRequest m_request;
    kxcross::TCrossTrees m_trees;
    // Without a local wait:
    bool m_async = false;
    // Turns null when the object is destroyed, which endLater checks before it queues anything.
    QPointer<QObject> m_context;
    std::function<bool()> m_wanted;
    std::function<void(kxcross::TCrossTrees &, std::exception_ptr)> m_done;
    int m_pending = 0; // statements sent and not yet answered
    // Set when the result was delivered or the read was given up; from then on answers are
    // ignored.
    bool m_ended = false;
};

// Depth first, each node directly above its own children. The root's children (level 0) have no
// indent, the next level has two ideographic spaces (U+3000), the one after it four.
void appendDescendants(const kxcross::TCrossTree &node, int level, QStringList &lines)
{
    for (const kxcross::TCrossTree &child : node.Children) {
        lines << QString(2 * level, QChar(0x3000)) + CrossNodeText(child.Node.Kind, child.Node.Schema, child.Node.Name,
                                                                   child.Node.Parent, child.Node.Arguments);
        appendDescendants(child, level + 1, lines);
    }
}

} // namespace

const QList<int> &ListedKinds()
{
    static const QList<int> kinds{otTable,    otIndex,    otView,      otFunction,  otType,
                                  otTrigger,  otSequence, otMaterializedView, otRule, otAggregate,
                                  otProcedure, otPackage, otPackageBody};
    return kinds;
}

// The second condition adds what the table's column defaults refer to, such as the sequence of a
// nextval default, since those rows carry the default's OID and not the table's. DISTINCT folds
// the separate rows pg_depend keeps for single columns into one per object. Sorting by catalog
// name also sets the order of the children.
QString RefQuerySQL()
{
    return QStringLiteral("SELECT DISTINCT d.refclassid::int8, c.relname::text, d.refobjid::int8 FROM pg_depend d "
                          "LEFT JOIN pg_class c ON c.oid = d.refclassid "
                          "WHERE d.objid = CAST(:objid AS oid) OR d.objid IN (SELECT ad.oid FROM pg_attrdef ad "
                          "WHERE ad.adrelid = CAST(:objid AS oid)) ORDER BY 2");
}

// The mirror of RefQuerySQL with the same column layout: it matches on the referenced side and
// returns the dependent object's catalog and OID.
QString DepQuerySQL()
{
    return QStringLiteral("SELECT DISTINCT d.classid::int8, c.relname::text, d.objid::int8 FROM pg_depend d "
                          "LEFT JOIN pg_class c ON c.oid = d.classid "
                          "WHERE d.refobjid = CAST(:refobjid AS oid) OR d.refobjid IN (SELECT ad.oid FROM pg_attrdef ad "
                          "WHERE ad.adrelid = CAST(:refobjid AS oid)) ORDER BY 2");
}

// The marker number is the catalog's position in the list, even when an earlier catalog has no
// branch, so the caller's array names still fit.
QString ResolveSQL(const QStringList &catalogs, int serverVersion, bool advancedServer)
{
    QStringList branches;
    for (int i = 0; i < catalogs.size(); ++i) {
        const QString branch =
            crossResolveBranch(catalogs.at(i), QStringLiteral("OIDS%1").arg(i), serverVersion, advancedServer);
        if (!branch.isEmpty())
            branches.append(branch);
    }
    return branches.join(QStringLiteral(" UNION ALL "));
}

// Returns the OID and the argument type names of every overload. The order by OID makes the choice
// repeatable if more than one row were to match.
QString FunctionOidSQL()
{
    return QStringLiteral("SELECT x.oid::int8, %1 FROM pg_proc x LEFT JOIN pg_namespace n ON n.oid = x.pronamespace "
                          "WHERE n.nspname = :SCHEMA AND x.proname = :NAME ORDER BY x.oid")
        .arg(QLatin1String(crossArgNames));
}

QString ObjectOidSQL(int kind, int serverVersion)
{
    const TObjectKindSql &row = ObjectKindSql(kind);
    if (row.OidByName)
        return row.OidByName(serverVersion);
    return QStringLiteral("SELECT c.oid::int8 AS oid FROM pg_class c LEFT JOIN pg_namespace n ON n.oid = c.relnamespace "
                          "WHERE n.nspname = :nspname AND c.relname = :relname");
}

TCrossTrees ReadCrossTrees(TkxConnection *connection, int serverVersion, bool advancedServer,
                           const TCrossRequest &request)
{
    // The Reader lives on the stack here, which is fine because the waited path never calls
    // shared_from_this(); that needs an object held by a shared_ptr.
    return Reader(connection, serverVersion, advancedServer, request).read();
}

// The Reader has to be made by make_shared: after this call returns, only the callbacks still
// waiting keep it alive. `done` comes later from the event loop, and not at all when `wanted` says
// no or the context is gone before an end without statements is reported.
void ReadCrossTreesAsync(TkxConnection *connection, int serverVersion, bool advancedServer,
                         const TCrossRequest &request, QObject *context, std::function<bool()> wanted,
                         std::function<void(TCrossTrees &trees, std::exception_ptr error)> done)
{
    std::make_shared<Reader>(connection, serverVersion, advancedServer, request)
        ->readAsync(context, std::move(wanted), std::move(done));
}

// The root is not printed, so a tree without children gives an empty text. There is no newline
// after the last line.
QString CrossTreeText(const TCrossTree &root)
{
    QStringList lines;
    appendDescendants(root, 0, lines);
    return lines.join(QLatin1Char('\n'));
}

} // namespace kxcross

// The comma has no space after it. Both sides of FindFunctionOid's comparison depend on this form,
// so a change here must also reach stored or passed-in Arguments.
QString CrossArgumentList(const QStringList &typeNames)
{
    QStringList quoted;
    for (const QString &name : typeNames)
        quoted.append(QuoteIdentifier(name));
    return quoted.join(QLatin1Char(','));
}

// Gives schema.name, with the parent between them for kinds addressed on a table or in a package:
// schema public, parent orders and name t give public.orders.t. A kind with arguments gets its
// parentheses even when the list is empty, as in public.f().
QString CrossNodeText(int kind, const QString &schema, const QString &name, const QString &parent,
                      const QString &arguments)
{
    const TObjectKindSql &sql = ObjectKindSql(kind);
    QString text = schema + QLatin1Char('.');
    if (sql.Address == TKindAddress::OnTable || sql.Address == TKindAddress::InPackage)
        text += parent + QLatin1Char('.');
    text += name;
    if (sql.Arguments != TKindArguments::None)
        text += QLatin1Char('(') + arguments + QLatin1Char(')');
    return text;
}
