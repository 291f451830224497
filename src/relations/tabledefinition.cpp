/*
 * Reads what the server's catalogs hold about tables and turns it into records and into pieces of
 * CREATE TABLE text. Names are resolved to table OIDs first; those OIDs then go to the server as
 * one oid[] value, so columns, constraints, indexes and triggers of many tables come in a few
 * queries, and a table OID in each such row sorts it back to its table. The readers for a single
 * table wrap the bulk ones, while policies are read one table at a time. The SQL functions and the
 * readers are tied by column position: a column added, dropped or moved in a select list must be
 * matched in the reader's indexes. The text helpers at the end need no connection.
 */
#include "relations/tabledefinition.h"

#include "core/datatypes.h"
#include "core/quoting.h"
#include "core/scriptrules.h"
#include "core/objecttypes.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"
#include "core/catalogread.h"

#include <limits>

namespace {

// The unsigned overload keeps an OID above 2147483647 positive, as the server's oid type expects.
QString oidText(quint32 oid)
{
    return QString::number(oid);
}

// An oid[] value of the tables read together.
QString oidArray(const QList<quint32> &oids)
{
    // OIDs 16384 and 16390 give "{16384,16390}"; an empty list gives "{}", which = ANY matches
    // with no row. Digits need no quoting inside an array literal.
    QStringList texts;
    for (quint32 oid : oids)
        texts << oidText(oid);
    return QLatin1Char('{') + texts.join(QLatin1Char(',')) + QLatin1Char('}');
}

} // namespace

namespace tabledef {

// Each version branch must yield the same number of columns, since ReadTables reads by fixed
// position: persistence is one column and the partition part is five, 7 to 11. K.n comes last,
// after the columns the record is filled from.
QString TableSQL(int serverVersion)
{
    // Servers before 9.1 know just temporary or not, so the older branch gives 't' for a temporary
    // table, the same letter relpersistence uses, and an empty text otherwise.
    const QString persistence = serverVersion >= 90100
                                    ? QStringLiteral("C.relpersistence")
                                    : QStringLiteral("CASE WHEN C.relistemp THEN 't' ELSE '' END");
    // The test of relispartition inside the two parent subqueries matters: a table of plain
    // inheritance can have several parents, and a scalar subquery returning more than one row is
    // an error. A partition has a single parent.
    const QString partitions =
        serverVersion >= 100000
            ? QStringLiteral(
                  "CASE WHEN C.relkind = 'p' THEN pg_get_partkeydef(C.oid) END, C.relispartition, "
                  "CASE WHEN C.relispartition THEN pg_get_expr(C.relpartbound, C.oid) END, "
                  "(SELECT PN.nspname FROM pg_inherits I JOIN pg_class PC ON PC.oid = I.inhparent "
                  "JOIN pg_namespace PN ON PN.oid = PC.relnamespace WHERE I.inhrelid = C.oid AND C.relispartition), "
                  "(SELECT PC.relname FROM pg_inherits I JOIN pg_class PC ON PC.oid = I.inhparent "
                  "WHERE I.inhrelid = C.oid AND C.relispartition)")
            : QStringLiteral("NULL, false, NULL, NULL, NULL");
    // The left joins keep a table that has no comment or that lies in the database's default
    // tablespace (reltablespace 0); those columns are then null. The relkind filter lets through
    // ordinary, TOAST, foreign and partitioned tables, so the name of a view or an index finds
    // nothing.
    return QStringLiteral(
               "SELECT C.oid, D.description, TS.spcname, %1, C.relisshared, C.reltoastrelid, C.relkind, %2, "
               "array_to_string(C.reloptions, E'\\n'), "
               "(SELECT array_to_string(TC.reloptions, E'\\n') FROM pg_class TC WHERE TC.oid = C.reltoastrelid), K.n "
               "FROM %3 "
               "JOIN pg_namespace NS ON NS.nspname = K.x->>0 "
               "JOIN pg_class C ON C.relnamespace = NS.oid AND C.relname = K.x->>1 "
               "LEFT JOIN pg_description D ON D.objoid = C.oid AND D.classoid = 'pg_class'::regclass "
               "AND D.objsubid = 0 "
               "LEFT JOIN pg_tablespace TS ON TS.oid = C.reltablespace "
               "WHERE C.relkind IN ('r', 't', 'f', 'p')")
        .arg(persistence, partitions, BulkKeyRows());
}

// Older servers get constants in place of the catalog columns they lack, so the positions stay the
// same: identity is 9, generated is 10, the collation's schema and name are 11 and 12, and the
// table OID is 13.
QString ColumnSQL(int serverVersion)
{
    const QString identity = serverVersion >= 100000 ? QStringLiteral("A.attidentity") : QStringLiteral("''");
    const QString generated = serverVersion >= 120000 ? QStringLiteral("A.attgenerated") : QStringLiteral("''");
    const bool collations = serverVersion >= 90100;
    // The collation is joined just where it differs from the type's own, so a column with its
    // type's default collation reads as null and needs no COLLATE clause. The fields of pg_attrdef
    // serve both defaults and generation expressions; column 10 tells them apart. System columns
    // (attnum below 1) and dropped ones are left out.
    return QStringLiteral(
               "SELECT A.attname, format_type(A.atttypid, NULL), R.rolname, format_type(A.atttypid, A.atttypmod), "
               "A.attnotnull, pg_get_expr(AD.adbin, AD.adrelid), col_description(A.attrelid, A.attnum), "
               "A.atttypmod, A.attnum, %1, %2, %3, A.attrelid "
               "FROM pg_attribute A "
               "JOIN pg_type T ON T.oid = A.atttypid "
               "LEFT JOIN pg_roles R ON R.oid = T.typowner "
               "LEFT JOIN pg_attrdef AD ON AD.adrelid = A.attrelid AND AD.adnum = A.attnum "
               "%4"
               "WHERE A.attrelid = ANY(CAST(:TBLOIDS AS oid[])) AND A.attnum > 0 AND NOT A.attisdropped "
               "ORDER BY A.attrelid, A.attnum")
        .arg(identity, generated,
             collations ? QStringLiteral("CN.nspname, CO.collname") : QStringLiteral("NULL, NULL"),
             collations ? QStringLiteral("LEFT JOIN pg_collation CO ON CO.oid = A.attcollation "
                                         "AND A.attcollation <> T.typcollation "
                                         "LEFT JOIN pg_namespace CN ON CN.oid = CO.collnamespace ")
                        : QString());
}

QString PrimaryKeySQL()
{
    // conkey comes as attribute numbers joined by commas, such as "1,3", which ReadColumnsOf
    // compares with a column's AttNum.
    return QStringLiteral("SELECT CO.conindid, array_to_string(CO.conkey, ','), CO.conrelid FROM pg_constraint CO "
                          "WHERE CO.contype = 'p' AND CO.conrelid = ANY(CAST(:TBLOIDS AS oid[]))");
}

QString DefaultTablespaceSQL()
{
    return QStringLiteral("SELECT T.spcname FROM pg_database D LEFT JOIN pg_tablespace T ON D.dattablespace = T.oid "
                          "WHERE D.datname = current_database()");
}

QString ConstraintSQL()
{
    // Column 3 is the bare expression of a check and null for the other kinds, which are read from
    // the full definition in column 4. The order by name sets the order within a table's tree,
    // apart from the primary key, which ReadConstraintTrees moves to the front.
    return QStringLiteral("SELECT C.oid, C.conname, C.contype, pg_get_expr(C.conbin, C.conrelid), "
                          "pg_get_constraintdef(C.oid), C.conrelid, C.connoinherit "
                          "FROM pg_constraint C WHERE C.conrelid = ANY(CAST(:TBLOIDS AS oid[])) "
                          "ORDER BY C.conrelid, C.conname");
}

// The key's columns in key order (not the index's attribute names, which a
// column rename does not follow everywhere). The attributes are bounded by the
// tables asked for on their own too, so that no plan reads the whole of
// pg_attribute whatever the planner guesses of the keys' lengths (the cost
// then followed the database's column count, not the tables read).
QString PrimaryKeyColumnSQL()
{
    return QStringLiteral("SELECT A.attname, C.conrelid FROM pg_constraint C "
                          "CROSS JOIN LATERAL unnest(C.conkey) WITH ORDINALITY AS K(attnum, n) "
                          "JOIN pg_attribute A ON A.attrelid = C.conrelid AND A.attnum = K.attnum "
                          "WHERE C.contype = 'p' AND C.conrelid = ANY(CAST(:TBLOIDS AS oid[])) "
                          "AND A.attrelid = ANY(CAST(:TBLOIDS AS oid[])) ORDER BY C.conrelid, K.n");
}

QString IndexSQL()
{
    // Only the constraints of this table that an index implements hide it: a
    // foreign key of another table also names the index it relies on. A key
    // column shows its order as the index definition does (indoption bit 1
    // descending, bit 2 nulls first; included columns have no option).
    return QStringLiteral(
        "SELECT N.nspname, C.relname, I.indisunique, I.indexrelid, "
        "array_to_string(ARRAY(SELECT pg_get_indexdef(I.indexrelid, K, false) || "
        "CASE WHEN I.indoption[K - 1] & 1 = 1 "
        "THEN ' DESC' || CASE WHEN I.indoption[K - 1] & 2 = 0 THEN ' NULLS LAST' ELSE '' END "
        "WHEN I.indoption[K - 1] & 2 = 2 THEN ' NULLS FIRST' ELSE '' END "
        "FROM generate_series(1, I.indnatts) K ORDER BY K), ', '), I.indrelid "
        "FROM pg_index I "
        "JOIN pg_class C ON C.oid = I.indexrelid "
        "JOIN pg_namespace N ON N.oid = C.relnamespace "
        "WHERE I.indrelid = ANY(CAST(:TBLOIDS AS oid[])) AND C.relkind IN ('i', 'I') "
        "AND NOT EXISTS (SELECT 1 FROM pg_constraint CON WHERE CON.conindid = C.oid "
        "AND CON.conrelid = I.indrelid AND CON.contype IN ('p', 'u', 'x')) "
        "ORDER BY I.indrelid, C.relname");
}

QString TriggerSQL()
{
    // tgisinternal drops the triggers the server makes itself, such as those that enforce foreign
    // keys, which are already shown as constraints.
    return QStringLiteral("SELECT N.nspname, T.tgname, T.oid, T.tgrelid FROM pg_trigger T "
                          "JOIN pg_class C ON C.oid = T.tgrelid "
                          "JOIN pg_namespace N ON N.oid = C.relnamespace "
                          "WHERE T.tgrelid = ANY(CAST(:TBLOIDS AS oid[])) AND NOT T.tgisinternal "
                          "ORDER BY T.tgrelid, T.tgname");
}

QString PolicySQL()
{
    // The left join from pg_class returns a row even for a table without policies, so its row
    // security flag can still be read; the policy columns of that row are null. This query takes a
    // single OID as TBLOID, unlike the TBLOIDS of the others.
    return QStringLiteral("SELECT CLS.relrowsecurity, POL.polname, POL.polcmd, CAST(POL.polroles AS text), "
                          "pg_get_expr(POL.polqual, POL.polrelid), pg_get_expr(POL.polwithcheck, POL.polrelid) "
                          "FROM pg_class CLS LEFT JOIN pg_policy POL ON CLS.oid = POL.polrelid "
                          "WHERE CLS.oid = CAST(:TBLOID AS oid) ORDER BY POL.polname");
}

QString PolicyRoleSQL()
{
    return QStringLiteral("SELECT rolname FROM pg_roles WHERE oid = ANY(CAST(:ROLES AS oid[])) ORDER BY rolname");
}

QList<std::optional<TTableRecord>> ReadTables(TkxConnection *connection, int serverVersion,
                                              const QList<QPair<QString, QString>> &names)
{
    QList<QStringList> keys;
    for (const auto &[schema, name] : names)
        keys.append({schema, name});
    // The indexes follow the select list of TableSQL. The record is an optional in the result, so
    // a name that matches no table can be told from a table with empty fields.
    return ReadByKeys<TTableRecord>(connection, TableSQL(serverVersion), keys, [](const CatalogRead &r) {
        TTableRecord t;
        t.Oid = r.Oid(0);
        t.Comment = r.Text(1);
        t.Tablespace = r.Text(2);
        t.Persistence = r.Text(3);
        t.IsShared = r.Bool(4);
        t.ToastRelid = r.Oid(5);
        t.RelKind = r.Text(6);
        t.PartitionKey = r.Text(7);
        t.IsPartition = r.Bool(8);
        t.PartitionBound = r.Text(9);
        t.ParentSchema = r.Text(10);
        t.ParentName = r.Text(11);
        t.Options = r.Text(12).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The TOAST table's options get the prefix that the owning table's WITH clause uses for
        // them: "autovacuum_enabled=false" becomes "toast.autovacuum_enabled=false". Without it
        // they would read as options of the table itself.
        for (const QString &option : r.Text(13).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            t.Options.append(QStringLiteral("toast.") + option);
        return t;
    });
}

std::optional<TTableRecord> ReadTable(TkxConnection *connection, int serverVersion, const QString &schema,
                                      const QString &name)
{
    // value(0) gives an empty optional should the list be empty, where at(0) would assert or read
    // out of bounds.
    return ReadTables(connection, serverVersion, {{schema, name}}).value(0);
}

// Makes up to three passes over the same OIDs: the columns, then the identity sequences if some
// column has one, then the primary key marks. The later passes fill in columns the first one
// stored, so the first must come before them. A table without live columns may have no entry;
// callers should read the result with value().
QHash<quint32, QList<TTableColumn>> ReadColumnsOf(TkxConnection *connection, int serverVersion,
                                                  const QList<quint32> &tableOids)
{
    QHash<quint32, QList<TTableColumn>> tables;
    if (tableOids.isEmpty())
        return tables;
    const QString oids = oidArray(tableOids);
    bool identity = false;
    {
        CatalogRead r(connection, ColumnSQL(serverVersion), {QStringLiteral("TBLOIDS")}, {oids});
        for (; !r.Eof(); r.Next()) {
            TTableColumn c;
            c.Name = r.Text(0);
            // The order of these assignments counts: LengthText is worked out from TypeText, and
            // DefaultText from Identity and Generated.
            c.TypeText = ColumnTypeText(r.Text(1), r.Int(7));
            c.TypeOwner = r.Text(2);
            c.LengthText = ColumnLengthText(c.TypeText, r.Text(3));
            c.NotNull = r.Bool(4);
            c.Comment = r.Text(6);
            c.AttNum = r.Int(8);
            c.Identity = r.Text(9).trimmed();
            // Column 5 is a generation expression when attgenerated is 's' and a plain default
            // when it is empty. Copying it to Generated here makes ColumnDefaultText write the
            // GENERATED clause instead of a default.
            if (r.Text(10).trimmed() == QLatin1String("s"))
                c.Generated = r.Text(5);
            c.DefaultText = ColumnDefaultText(r.Text(5), c.Identity, c.Generated);
            c.CollationSchema = r.Text(11);
            c.CollationName = r.Text(12);
            identity = identity || !c.Identity.isEmpty();
            tables[r.Oid(13)].append(c);
        }
    }
    // Identity columns' sequences (internal dependency on the column).
    if (identity && serverVersion >= 100000) {
        CatalogRead r(connection,
                      QStringLiteral("SELECT A.attname, SN.nspname, S.relname, format_type(Q.seqtypid, NULL), "
                                     "Q.seqstart, Q.seqincrement, Q.seqmin, Q.seqmax, Q.seqcache, Q.seqcycle, "
                                     "A.attrelid "
                                     "FROM pg_attribute A JOIN pg_depend D ON D.refobjid = A.attrelid "
                                     "AND D.refobjsubid = A.attnum AND D.classid = 'pg_class'::regclass "
                                     "AND D.refclassid = 'pg_class'::regclass AND D.deptype = 'i' "
                                     "JOIN pg_class S ON S.oid = D.objid AND S.relkind = 'S' "
                                     "JOIN pg_namespace SN ON SN.oid = S.relnamespace "
                                     "JOIN pg_sequence Q ON Q.seqrelid = S.oid "
                                     "WHERE A.attrelid = ANY(CAST(:TBLOIDS AS oid[])) AND A.attidentity <> ''"),
                      {QStringLiteral("TBLOIDS")}, {oids});
        for (; !r.Eof(); r.Next()) {
            // The reference is needed, as the sequence is written into the column already stored
            // in the hash. Names are unique among a table's live columns, so a row fills one
            // column.
            for (TTableColumn &c : tables[r.Oid(10)]) {
                if (c.Name != r.Text(0))
                    continue;
                TIdentitySequence &s = c.Sequence;
                s.Known = true;
                s.Schema = r.Text(1);
                s.Name = r.Text(2);
                s.Type = r.Text(3);
                // Sequence bounds can need the full 64 bits, up to 9223372036854775807, so they
                // are parsed from text as qint64.
                s.Start = r.Text(4).toLongLong();
                s.Increment = r.Text(5).toLongLong();
                s.Min = r.Text(6).toLongLong();
                s.Max = r.Text(7).toLongLong();
                s.Cache = r.Text(8).toLongLong();
                s.Cycle = r.Bool(9);
            }
        }
    }
    // The key's marks go by attribute number, which dropped columns leave
    // behind the row number.
    for (CatalogRead key(connection, PrimaryKeySQL(), {QStringLiteral("TBLOIDS")}, {oids}); !key.Eof(); key.Next()) {
        // Splitting first makes the comparison one of whole numbers: in "11,3" a plain text search
        // would also find column 1.
        const QStringList numbers = key.Text(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (TTableColumn &c : tables[key.Oid(2)])
            c.Primary = numbers.contains(QString::number(c.AttNum));
    }
    return tables;
}

QList<TTableColumn> ReadColumns(TkxConnection *connection, int serverVersion, quint32 tableOid)
{
    return ReadColumnsOf(connection, serverVersion, {tableOid}).value(tableOid);
}

QString ReadDefaultTablespace(TkxConnection *connection)
{
    CatalogRead r(connection, DefaultTablespaceSQL(), {}, {});
    return r.Eof() ? QString() : r.Text(0);
}

// The rows are held in a list first, because the key columns come from a second query and a tree
// needs them when its primary key is added. Indexes and triggers follow in queries of their own.
QHash<quint32, TConstraintTree> ReadConstraintTrees(TkxConnection *connection,
                                                    const QList<QPair<quint32, QString>> &tables)
{
    QHash<quint32, TConstraintTree> trees;
    if (tables.isEmpty())
        return trees;
    QList<quint32> tableOids;
    QHash<quint32, QString> schemas;
    for (const auto &[oid, schema] : tables) {
        tableOids.append(oid);
        schemas.insert(oid, schema);
        // A tree is entered up front for each table asked for, so one without constraints, indexes
        // or triggers still has an empty tree in the result.
        trees.insert(oid, TConstraintTree());
    }
    const QString oids = oidArray(tableOids);
    struct Row
    {
        quint32 Table, Oid;
        QString Name, Type, Source, Definition;
        bool NoInherit;
    };
    QList<Row> rows;
    {
        CatalogRead r(connection, ConstraintSQL(), {QStringLiteral("TBLOIDS")}, {oids});
        // The braces fill Row in the order its members are declared, which is not the order of the
        // select list: the table OID is column 5 and comes first.
        for (; !r.Eof(); r.Next())
            rows.append({r.Oid(5), r.Oid(0), r.Text(1), r.Text(2), r.Text(3), r.Text(4), r.Bool(6)});
    }
    QHash<quint32, QStringList> keyColumns;
    // The key columns are read if at least one table has a primary key. One query covers the whole
    // set of tables, hence the break after the first match; keyColumns keeps the key order the
    // query sorts by.
    for (const Row &row : std::as_const(rows))
        if (row.Type == QLatin1String("p")) {
            for (CatalogRead cols(connection, PrimaryKeyColumnSQL(), {QStringLiteral("TBLOIDS")}, {oids});
                 !cols.Eof(); cols.Next())
                keyColumns[cols.Oid(1)].append(cols.Text(0));
            break;
        }
    // Constraint types without a branch here, such as 't' for constraint triggers, add nothing to
    // the tree.
    for (const Row &row : std::as_const(rows)) {
        TConstraintTree &tree = trees[row.Table];
        TConstraintItem item;
        item.Kind = otConstraint;
        item.Name = row.Name;
        item.Oid = row.Oid;
        if (row.Type == QLatin1String("c")) {
            // Kept whatever the expression says: the CREATE statement is
            // written from the tree, so a hidden check would be lost.
            item.Type = QStringLiteral("CHECK");
            item.Parameter = row.Source;
            item.NoInherit = row.NoInherit;
            tree.Constraints.append(item);
        } else if (row.Type == QLatin1String("p")) {
            tree.HasPrimaryKey = true;
            tree.Primary = keyColumns.value(row.Table);
            item.Type = QStringLiteral("PRIMARY KEY");
            item.Parameter = PrimaryKeyParameter(row.Definition);
            // Prepended so that the primary key leads the list, whatever its name; the rows arrive
            // sorted by name, and a check "a_check" would otherwise stand before "orders_pkey".
            tree.Constraints.prepend(item);
        } else if (row.Type == QLatin1String("u")) {
            item.Type = QStringLiteral("UNIQUE");
            item.Parameter = UniqueParameter(row.Definition);
            tree.Constraints.append(item);
        } else if (row.Type == QLatin1String("f")) {
            item.Type = QStringLiteral("FOREIGN KEY");
            item.Parameter = ForeignKeyParameter(row.Definition);
            item.Schema = schemas.value(row.Table);
            tree.Constraints.append(item);
        } else if (row.Type == QLatin1String("x")) {
            item.Type = QStringLiteral("EXCLUDE");
            item.Parameter = ExclusionParameter(row.Definition);
            item.Schema = schemas.value(row.Table);
            tree.Constraints.append(item);
        }
    }
    // Indexes that implement a primary key, unique or exclusion constraint are filtered out by the
    // query, so they do not show up a second time beside the constraint.
    for (CatalogRead r(connection, IndexSQL(), {QStringLiteral("TBLOIDS")}, {oids}); !r.Eof(); r.Next()) {
        TConstraintItem item;
        item.Kind = otIndex;
        item.Schema = r.Text(0);
        item.Name = r.Text(1);
        item.Type = r.Bool(2) ? QStringLiteral("UNIQUE INDEX") : QStringLiteral("NONUNIQUE INDEX");
        item.Oid = r.Oid(3);
        item.Parameter = r.Text(4);
        trees[r.Oid(5)].Indexes.append(item);
    }
    for (CatalogRead r(connection, TriggerSQL(), {QStringLiteral("TBLOIDS")}, {oids}); !r.Eof(); r.Next()) {
        TConstraintItem item;
        item.Kind = otTrigger;
        item.Schema = r.Text(0);
        item.Name = r.Text(1);
        item.Type = QStringLiteral("TRIGGER");
        item.Oid = r.Oid(2);
        trees[r.Oid(3)].Triggers.append(item);
    }
    return trees;
}

TConstraintTree ReadConstraintTree(TkxConnection *connection, quint32 tableOid, const QString &schema)
{
    return ReadConstraintTrees(connection, {{tableOid, schema}}).value(tableOid);
}

// Reads the policies first and their role names afterwards, with one more query per policy, once
// the first read has been closed at the end of its block.
TPolicyList ReadPolicies(TkxConnection *connection, quint32 tableOid)
{
    TPolicyList list;
    struct Row
    {
        TPolicyItem Item;
        QString RoleOids;
    };
    QList<Row> rows;
    {
        CatalogRead r(connection, PolicySQL(), {QStringLiteral("TBLOID")}, {oidText(tableOid)});
        for (; !r.Eof(); r.Next()) {
            // The flag is repeated on each row, so it is taken before the null check: for a table
            // without policies the one row carries the flag and no name.
            if (r.Bool(0))
                list.RowSecurity = true;
            if (r.IsNull(1))
                continue;
            Row row;
            row.Item.Name = r.Text(1);
            row.Item.Command = r.Text(2);
            row.RoleOids = r.Text(3);
            row.Item.RoleOids = row.RoleOids;
            row.Item.Using = r.Text(4);
            row.Item.WithCheck = r.Text(5);
            rows.append(row);
        }
    }
    for (Row &row : rows) {
        // The role OIDs go back to the server as an oid[] value; PUBLIC (OID
        // 0) has no row and so no name.
        CatalogRead r(connection, PolicyRoleSQL(), {QStringLiteral("ROLES")}, {row.RoleOids});
        for (; !r.Eof(); r.Next())
            row.Item.Roles.append(r.Text(0));
        list.Policies.append(row.Item);
    }
    return list;
}

// The table is read first because the later reads need its OID. If it is not found, the result
// comes back with Table empty and the rest unread, so callers must test Table before using other
// members.
TTableDefinition ReadTableDefinition(TkxConnection *connection, int serverVersion, const QString &schema,
                                     const QString &name, bool withPolicies)
{
    TTableDefinition d;
    d.Table = ReadTable(connection, serverVersion, schema, name);
    if (!d.Table)
        return d;
    // A partitioned table has no storage: the default tablespace is not its
    // own, and the server refuses it named on one.
    if (!d.Table->Tablespace.isEmpty())
        d.Tablespace = d.Table->Tablespace;
    else if (d.Table->RelKind != QLatin1String("p"))
        d.Tablespace = ReadDefaultTablespace(connection);
    d.Columns = ReadColumns(connection, serverVersion, d.Table->Oid);
    d.Tree = ReadConstraintTree(connection, d.Table->Oid, schema);
    if (withPolicies)
        d.Policies = ReadPolicies(connection, d.Table->Oid);
    d.Storage = ReadStorageDefinition(connection, serverVersion, otTable, schema, name, name);
    return d;
}

// Only the time types and interval get their modifier put into the type's name; another type is
// returned as it came, and its length is shown apart through ColumnLengthText. Array names are
// listed too, since the server writes them with "[]" at the end.
QString ColumnTypeText(const QString &typeName, int typMod)
{
    static const QStringList timeTypes = {
        QStringLiteral("time with time zone"),        QStringLiteral("time with time zone[]"),
        QStringLiteral("time without time zone"),     QStringLiteral("time without time zone[]"),
        QStringLiteral("timestamp with time zone"),   QStringLiteral("timestamp with time zone[]"),
        QStringLiteral("timestamp without time zone"), QStringLiteral("timestamp without time zone[]")};
    if (timeTypes.contains(typeName))
        return GetTypeWithModText(typeName, typMod);
    if (typeName == QLatin1String("interval") || typeName == QLatin1String("interval[]"))
        return GetIntervalTypeText(typeName, typMod);
    return typeName;
}

QString ColumnLengthText(const QString &typeText, const QString &fullType)
{
    // The modifier's text inside the parentheses of the full type: the first
    // number, and after a comma the second.
    QVariant first, second;
    // "numeric(10,2)" gives first "10" and second "2"; "character varying(20)" gives first "20"
    // and leaves second invalid; "text" leaves both invalid. The closing parenthesis is sought
    // after the opening one because text can follow it, as in "timestamp(3) without time zone".
    const qsizetype open = fullType.indexOf(QLatin1Char('('));
    if (open >= 0) {
        const qsizetype close = fullType.indexOf(QLatin1Char(')'), open);
        const QString inside = fullType.mid(open + 1, close < 0 ? -1 : close - open - 1);
        const qsizetype comma = inside.indexOf(QLatin1Char(','));
        if (comma >= 0) {
            first = inside.left(comma).trimmed();
            second = inside.mid(comma + 1).trimmed();
        } else {
            first = inside.trimmed();
        }
    }
    return GetColumnLengthText(typeText, first, first, second);
}

// The expression without one pair of parentheses that encloses all of it
// (the server writes a generation expression so); quoted text is skipped.
static QString withoutOuterParentheses(const QString &expr)
{
    const QString text = expr.trimmed();
    if (!text.startsWith(QLatin1Char('(')) || !text.endsWith(QLatin1Char(')')))
        return text;
    // Starting and ending with a parenthesis is not enough: in "(a) + (b)" the depth falls to 0 at
    // index 2, before the end, so the text is returned whole, while "(a + b)" reaches 0 at its
    // last character and loses the pair. A doubled quote inside a literal closes and reopens it at
    // once, so the state stays right.
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            quote = c;
        else if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && --depth == 0 && i != text.size() - 1)
            return text;
    }
    return depth == 0 ? text.mid(1, text.size() - 2) : text;
}

// Writes just the options that differ from what the server would choose, so a plain identity
// column gives an empty text. An integer sequence with start 100, increment 5, minimum 1, maximum
// 2147483647 and cache 1 gives "START WITH 100 INCREMENT BY 5". A sequence that was not read
// (Known false) also gives an empty text.
QString IdentityOptionsText(const TIdentitySequence &sequence, const QString &tableSchema, const QString &table,
                            const QString &column, bool withName, bool useLowerName)
{
    if (!sequence.Known)
        return QString();
    qint64 typeMin = std::numeric_limits<qint64>::min();
    qint64 typeMax = std::numeric_limits<qint64>::max();
    if (sequence.Type == QLatin1String("smallint")) {
        typeMin = std::numeric_limits<qint16>::min();
        typeMax = std::numeric_limits<qint16>::max();
    } else if (sequence.Type == QLatin1String("integer")) {
        typeMin = std::numeric_limits<qint32>::min();
        typeMax = std::numeric_limits<qint32>::max();
    }
    // The defaults depend on direction. Ascending runs from 1 to the type's maximum and starts at
    // the minimum; descending runs from the type's minimum to -1 and starts at the maximum. So an
    // integer sequence with increment -1, start -1, maximum -1 and minimum -2147483648 needs just
    // "INCREMENT BY -1".
    const bool ascending = sequence.Increment > 0;
    QStringList parts;
    // Always qualified: an unqualified SEQUENCE NAME goes into the first
    // schema of the search path, not the table's.
    if (withName && (sequence.Schema != tableSchema || sequence.Name != table + QLatin1Char('_') + column + QStringLiteral("_seq")))
        parts << QStringLiteral("SEQUENCE NAME ") + QuoteRawName(sequence.Schema, useLowerName) + QLatin1Char('.')
                     + QuoteRawName(sequence.Name, useLowerName);
    // Compared with the sequence's actual bound, not the type's: with MINVALUE 10 and start 10 no
    // START WITH is needed, as the server starts there by itself.
    if (sequence.Start != (ascending ? sequence.Min : sequence.Max))
        parts << QStringLiteral("START WITH ") + QString::number(sequence.Start);
    if (sequence.Increment != 1)
        parts << QStringLiteral("INCREMENT BY ") + QString::number(sequence.Increment);
    if (sequence.Min != (ascending ? 1 : typeMin))
        parts << QStringLiteral("MINVALUE ") + QString::number(sequence.Min);
    if (sequence.Max != (ascending ? typeMax : -1))
        parts << QStringLiteral("MAXVALUE ") + QString::number(sequence.Max);
    if (sequence.Cache != 1)
        parts << QStringLiteral("CACHE ") + QString::number(sequence.Cache);
    if (sequence.Cycle)
        parts << QStringLiteral("CYCLE");
    return parts.join(QLatin1Char(' '));
}

// Identity is tested before generation, and both before the plain default, so one clause results.
// The expression "(price * qty)" gives "GENERATED ALWAYS AS (price * qty) STORED", with the
// server's outer pair removed so that it is not doubled. A bare NULL default counts as none, but
// "NULL::text" is kept.
QString ColumnDefaultText(const QString &defaultExpr, const QString &identity, const QString &generated)
{
    if (identity == QLatin1String("a"))
        return QStringLiteral("GENERATED ALWAYS AS IDENTITY");
    if (identity == QLatin1String("d"))
        return QStringLiteral("GENERATED BY DEFAULT AS IDENTITY");
    if (!generated.isEmpty())
        return QStringLiteral("GENERATED ALWAYS AS (%1) STORED").arg(withoutOuterParentheses(generated));
    const QString text = defaultExpr.trimmed();
    return text == QLatin1String("NULL") ? QString() : text;
}

QString PrimaryKeyParameter(const QString &definition)
{
    // Skips the 12 characters of "PRIMARY KEY ", so "PRIMARY KEY (a, b)" gives "(a, b)"; what
    // follows the columns, such as DEFERRABLE, stays.
    return definition.mid(12);
}

QString UniqueParameter(const QString &definition)
{
    // Skips the 7 characters of "UNIQUE ", which keeps a NULLS NOT DISTINCT before the columns.
    return definition.mid(7);
}

QString ForeignKeyParameter(const QString &definition)
{
    // "FOREIGN KEY " is 12 characters too; the columns, REFERENCES and the actions remain.
    return definition.mid(12);
}

QString ExclusionParameter(const QString &definition)
{
    // "EXCLUDE USING gist (c WITH &&)" gives "gist (c WITH &&)": the match is at 7 and is itself 7
    // characters long. The first match is the right one, as later text may contain the word again.
    const qsizetype at = definition.indexOf(QLatin1String(" USING "));
    return at < 0 ? QString() : definition.mid(at + 7);
}

QStringList PolicyCommandMarks(const QString &command)
{
    QStringList marks;
    // The letters are those of polcmd for SELECT, INSERT, UPDATE and DELETE, and their order fixes
    // the order of the four marks. "w" gives an empty text, an empty text, "*" and an empty text;
    // "*" marks the four of them.
    for (const char letter : {'r', 'a', 'w', 'd'})
        marks.append(command == QLatin1String("*") || command == QLatin1String(QByteArray(1, letter))
                         ? QStringLiteral("*")
                         : QString());
    return marks;
}

} // namespace tabledef
