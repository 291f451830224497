/*
 * Builds the cross table of the dependency matrix, one selected object at a time. AddMatrixItem
 * goes by the builder's tab: the object tabs read dependency records and mark related objects, the
 * fields tab reads the columns of a relation or index. TMatrixBuilder keeps the selected objects
 * in m_fixed in the order added and what they share in the sorted map m_lines, whose marks refer
 * back to m_fixed by index. finish turns both into cells, with m_fixed as rows on the object tabs
 * and as columns on the fields tab.
 */
#include "analysis/matrixgrid.h"

#include "core/datatypes.h"
#include "core/objecttypes.h"
#include "platform/db/kxquery.h"

namespace kxanalysis {

namespace {

const QString kRelated = QStringLiteral("○");
const QString kKeyColumn = QStringLiteral("◎");
// Code given to the two placeholder headings finish writes when there are no data rows or no data
// columns.
constexpr int kNoneCode = 41;

bool isRoutine(int code)
{
    return ObjectKindSql(code).ByOid;
}

// Runs the bound query and closes it, so that AddMatrixItem can reuse the query object. Both
// column statements must keep the name in field 0, the type name without modifier in field 1 and
// atttypmod in field 4.
TAryColInfo readColumns(TkxQuery &q)
{
    TAryColInfo cols;
    q.Open();
    while (!q.Eof()) {
        cols.append({q.Fields(0).AsString(), GetTypeWithModText(q.Fields(1).AsString(), q.Fields(4).AsInteger())});
        q.Next();
    }
    q.Close();
    return cols;
}

} // namespace

QString MatrixTabCaption(TMatrixTab tab)
{
    switch (tab) {
    case TMatrixTab::ReferencedBy: return QStringLiteral("OBJECT＼被参照");
    case TMatrixTab::References: return QStringLiteral("OBJECT＼参照");
    case TMatrixTab::Fields: break;
    }
    return QStringLiteral("項目＼表");
}

// A routine without arguments still gets its parentheses, as in f(); a trigger trg on orders
// becomes orders.trg.
QString MatrixItemDisplayName(int code, const QString &name, const QString &param)
{
    if (isRoutine(code))
        return name + QLatin1Char('(') + param + QLatin1Char(')');
    if (KindOnTable(code))
        return param + QLatin1Char('.') + name;
    return name;
}

int TMatrixBuilder::addObjectRow(const QString &display, const QString &schema, int code)
{
    m_fixed.append({display, schema, code});
    return int(m_fixed.size()) - 1;
}

// The key is schema, tab and display name plus the code, so a related object found from several
// rows shares one line, while objects of different kinds with the same name stay apart. Marking
// the same pair again changes nothing.
void TMatrixBuilder::markRelated(int row, const TRefObj &obj)
{
    const QString display = RefObjDisplayName(obj);
    const int code = GetObjectTypeCode(obj.sType);
    TLine &line = m_lines[{obj.sSchema + QLatin1Char('\t') + display, code}];
    line.head = {obj.sSchema, display, code};
    line.marks[row] = kRelated;
}

// Lines are keyed by column name and type together. If two tables have id integer and a third has
// id bigint, the first two mark one line and the third starts another.
void TMatrixBuilder::addFieldColumn(const QString &name, const QString &schema, int code,
                                    const TAryColInfo &columns, const QStringList &primaryKey)
{
    const int col = int(m_fixed.size());
    m_fixed.append({name, schema, code});
    for (const TColInfo &c : columns) {
        TLine &line = m_lines[{c.sName + QLatin1Char('\t') + c.sType, -1}];
        line.head = {c.sName, c.sType, -1};
        line.marks[col] = primaryKey.contains(c.sName) ? kKeyColumn : kRelated;
    }
}

TMatrixTable TMatrixBuilder::finish() const
{
    const bool fields = m_tab == TMatrixTab::Fields;
    // Three selected objects without related ones give dataRows 3 and dataCols 0, hence 5 rows by
    // 3 columns: two headings each way and at least one data row and column, which leaves room for
    // the placeholders below.
    const int dataRows = int(fields ? m_lines.size() : m_fixed.size());
    const int dataCols = int(fields ? m_fixed.size() : m_lines.size());
    TMatrixTable t;
    t.rows.fill(QList<TMatrixCell>(2 + qMax(dataCols, 1)), 2 + qMax(dataRows, 1));
    const auto put = [&](int col, int row, const QString &text, int code = -1) {
        t.rows[row][col] = {text, code};
    };
    int i = 0;
    // The map runs in key order, so i is the line's sorted position however the objects were
    // added. The marks hold only the set cells; their index is shifted by the two headings.
    for (const auto &[key, line] : m_lines) {
        if (fields) {
            put(0, i + 2, line.head.top);
            put(1, i + 2, line.head.second);
            for (const auto &[col, mark] : line.marks)
                put(col + 2, i + 2, mark);
        } else {
            put(i + 2, 0, line.head.top);
            put(i + 2, 1, line.head.second, line.head.code);
            for (const auto &[row, mark] : line.marks)
                put(i + 2, row + 2, mark);
        }
        ++i;
    }
    // As a column heading the code goes with row 1, as a row heading with column 0.
    for (int f = 0; f < m_fixed.size(); ++f) {
        const THead &h = m_fixed.at(f);
        if (fields) {
            put(f + 2, 0, h.top);
            put(f + 2, 1, h.second, h.code);
        } else {
            put(0, f + 2, h.top, h.code);
            put(1, f + 2, h.second);
        }
    }
    // Both placeholders appear when nothing was added. On the fields tab a relation without
    // columns gives only this one, since it still counts as a data column.
    if (dataRows == 0)
        put(0, 2, QStringLiteral("(未選択)"), kNoneCode);
    if (dataCols == 0)
        put(2, 1, QStringLiteral("(該当なし)"), kNoneCode);
    return t;
}

// Takes the names from the attributes of the index behind the constraint (conindid). A relation
// without a primary key gives no rows and so no key marks.
QString MatrixPrimaryKeySql()
{
    return QStringLiteral(" SELECT att.attname FROM pg_constraint c LEFT JOIN pg_namespace ns ON c.connamespace = ns.oid "
                          "LEFT JOIN pg_class cl1    ON c.conindid = cl1.oid LEFT JOIN pg_attribute att ON cl1.oid = "
                          "att.attrelid LEFT JOIN pg_class cl2    ON c.conrelid = cl2.oid WHERE 0 = 0 AND c.contype = "
                          "'p' AND att.attnum > 0 AND ns.nspname = :SCHEMA AND cl2.relname = :TABLE ORDER BY "
                          "att.attnum");
}

// The version is a number such as 90300: from 9.3 on the relkind list gains 'm' for materialized
// views, which older servers do not have.
QString MatrixRelationColumnsSql(int serverVersion)
{
    // Partitioned tables list their columns like the tables; dropped columns never show.
    return QStringLiteral(
               " SELECT a.attname, format_type(t.oid, null) AS typname, CASE T.typname WHEN 'bit' THEN A.atttypmod "
               "WHEN 'varbit' THEN A.atttypmod WHEN 'char' THEN A.atttypmod-4 WHEN 'bpchar' THEN A.atttypmod-4 WHEN "
               "'varchar' THEN A.atttypmod-4 WHEN 'numeric' THEN A.atttypmod/65536 ELSE A.atttypmod END AS "
               "\"col_len\", CASE T.typname WHEN 'numeric' THEN (A.atttypmod-4)%65536 ELSE -1 END AS \"col_sublen\", "
               "A.atttypmod FROM pg_attribute a LEFT JOIN pg_type t ON t.oid = a.atttypid LEFT JOIN pg_class c ON "
               "c.oid = a.attrelid LEFT JOIN pg_namespace ns ON ns.oid = c.relnamespace WHERE c.relkind IN ('r', 'v', "
               "'p'")
        + (serverVersion > 90299 ? QStringLiteral(", 'm'") : QString())
        + QStringLiteral(") AND a.attnum > 0 AND a.atttypid > 0 AND NOT a.attisdropped AND ns.nspname = :SCHEMA AND "
                         "c.relname = :TABLE ORDER BY ns.nspname ASC, c.relname ASC, a.attnum ASC");
}

// Returns the same fields in the same order as MatrixRelationColumnsSql, as readColumns needs.
// Relkind 'I' is a partitioned index.
QString MatrixIndexColumnsSql()
{
    return QStringLiteral(
        " SELECT A.attname, format_type(typ.oid, null) AS typname, CASE typ.typname WHEN 'bit' THEN A.atttypmod WHEN "
        "'varbit' THEN A.atttypmod WHEN 'char' THEN A.atttypmod-4 WHEN 'bpchar' THEN A.atttypmod-4 WHEN 'varchar' "
        "THEN A.atttypmod-4 WHEN 'numeric' THEN A.atttypmod/65536 ELSE A.atttypmod END AS \"col_len\", CASE "
        "typ.typname WHEN 'numeric' THEN (A.atttypmod-4)%65536 ELSE -1 END AS \"col_sublen\" , A.atttypmod FROM "
        "pg_class C LEFT JOIN pg_namespace N ON C.relnamespace = N.oid LEFT JOIN pg_attribute A ON C.oid = "
        "A.attrelid LEFT JOIN pg_type typ ON typ.oid= a.atttypid WHERE 0 = 0 AND C.relkind IN ('i', 'I') AND "
        "A.attnum > 0 AND A.attisdropped = False AND N.nspname = :SCHEMA AND C.relname = :INDEX ORDER BY A.attnum");
}

namespace {

// One selected object's row, marking the objects related to it in the
// direction of the tab.
void addDependencyRow(TkxConnection &conn, const TServerFlavour &server, TMatrixBuilder &builder,
                      const TMatrixItem &item, bool references)
{
    const int code = ShownKind(item.code);
    // The row is added before the lookups, so an object that is not found, or has no dependencies,
    // still shows with its row unmarked.
    const int row = builder.addObjectRow(MatrixItemDisplayName(code, item.name, item.param), item.schema, code);
    const bool byTable = KindOnTable(code);
    // param is the table for a kind on a table and the argument text for a routine; it goes to the
    // parameter that fits, and the other stays empty.
    std::optional<quint32> oid = GetObjectOid(conn, server, code, item.schema, item.name,
                                              byTable ? item.param : QString(),
                                              isRoutine(code) ? item.param : QString(), item.routineOid);
    if (!oid)
        return;
    // PostgreSQL records what a view's query uses as dependencies of its _RETURN rule, not of the
    // view. When no rule is found the view's own oid stays in use.
    if (references && ObjectKindSql(code).ReturnRule) {
        if (const std::optional<quint32> rule = ViewReturnRuleOid(conn, *oid))
            oid = rule;
    }
    QList<TRefObj> records = ReadDependencies(
        conn, *oid, references ? TDependencyDirection::References : TDependencyDirection::ReferencedBy);
    if (records.isEmpty())
        return;
    ResolveRefObjects(conn, server, records);
    for (const TRefObj &r : records) {
        if (r.sType.isEmpty() || r.sName.isEmpty() || r.sSchema.isEmpty())
            continue;
        // Leaves out the object itself, for example the view that its own _RETURN rule depends on.
        // Only name and schema are compared.
        if (r.sName == item.name && r.sSchema == item.schema)
            continue;
        builder.markRelated(row, r);
    }
}

} // namespace

void AddMatrixItem(TkxConnection &conn, const TServerFlavour &server, TMatrixBuilder &builder,
                   const TMatrixItem &item)
{
    const int code = ShownKind(item.code);
    if (builder.tab() == TMatrixTab::Fields) {
        // A kind that has no columns and is not an index leaves the builder untouched, so on this
        // tab, unlike the object tabs, a selected object may get no place.
        if (!ObjectKindSql(code).Columns && code != otIndex)
            return;
        TkxQuery q;
        q.setConnection(&conn);
        // Stays empty for an index, so its columns all get the plain mark.
        QStringList primaryKey;
        TAryColInfo columns;
        if (code == otIndex) {
            q.setSQL(MatrixIndexColumnsSql());
            q.ParamByName(QStringLiteral("SCHEMA")).setAsString(item.schema);
            q.ParamByName(QStringLiteral("INDEX")).setAsString(item.name);
            columns = readColumns(q);
        } else {
            q.setSQL(MatrixPrimaryKeySql());
            q.ParamByName(QStringLiteral("SCHEMA")).setAsString(item.schema);
            q.ParamByName(QStringLiteral("TABLE")).setAsString(item.name);
            q.Open();
            while (!q.Eof()) {
                primaryKey.append(q.Fields(0).AsString());
                q.Next();
            }
            q.Close();
            q.setSQL(MatrixRelationColumnsSql(server.version));
            q.ParamByName(QStringLiteral("SCHEMA")).setAsString(item.schema);
            q.ParamByName(QStringLiteral("TABLE")).setAsString(item.name);
            columns = readColumns(q);
        }
        builder.addFieldColumn(item.name, item.schema, code, columns, primaryKey);
        return;
    }

    if (builder.tab() == TMatrixTab::References)
        AddReferencesRow(conn, server, builder, item);
    else
        AddReferencedByRow(conn, server, builder, item);
}

void AddReferencedByRow(TkxConnection &conn, const TServerFlavour &server, TMatrixBuilder &builder,
                        const TMatrixItem &item)
{
    addDependencyRow(conn, server, builder, item, false);
}

void AddReferencesRow(TkxConnection &conn, const TServerFlavour &server, TMatrixBuilder &builder,
                      const TMatrixItem &item)
{
    addDependencyRow(conn, server, builder, item, true);
}

} // namespace kxanalysis
