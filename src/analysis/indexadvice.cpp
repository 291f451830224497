/*
 * Proposes indexes for a statement from the columns in its conditions, and can try one out.
 * AnalyseForIndexes parses the statement, refuses unsuitable ones, runs the rest under EXPLAIN
 * ANALYZE, looks up tables and existing indexes, and rotates the condition columns into proposals.
 * RunIndexTest takes one proposal and collects the plans before and after creating its index in a
 * transaction that is never committed; ReadPlanTime and the text functions turn these plans into a
 * comparison. EXPLAIN ANALYZE really executes the statement, so the transaction around it matters.
 */
#include "analysis/indexadvice.h"
#include "analysis/queryrows.h"

#include "core/kxparselist.h"
#include "core/quoting.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxdberror.h"
#include "platform/db/kxfieldtype.h"
#include "platform/db/kxquery.h"
#include "platform/sql/kxsqllexer.h"

#include <QRegularExpression>
#include <QSet>

namespace kxanalysis {

const QString kAdviserLimitMessage = QStringLiteral("作成するインデックス列の上限数は1以上の整数で入力して下さい。");
const QString kAdviserParseMessage = QStringLiteral("この SQL を解析することは出来ません。");
const QString kAdviserRefusedMessage = QStringLiteral("この SQL を解析することが出来ません。");
const QString kAdviserNoTableMessage = QStringLiteral("対象のテーブルが見つかりません。");
const QString kAdviserNoIndexRow = QStringLiteral("(インデックスがありません)");

namespace {

// Reads the double-quoted name at the start of `s` (doubled quotes made
// single); `end` receives the position after the closing quote.
QString readQuoted(const QString &s, qsizetype *end = nullptr)
{
    QString out;
    // Starts behind the opening quote, which the caller must have checked. For "a""b".c the result
    // is a"b and `end` becomes 6, the position of the dot. A name without a closing quote runs to
    // the end of the text.
    qsizetype i = 1;
    for (; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('"')) {
            if (i + 1 < s.size() && s.at(i + 1) == QLatin1Char('"')) {
                out += QLatin1Char('"');
                ++i;
                continue;
            }
            ++i;
            break;
        }
        out += s.at(i);
    }
    if (end)
        *end = i;
    return out;
}

// Relation kind 'r' leaves out views, foreign tables and partitioned tables. The names are
// compared exactly as the catalog stores them, so the caller passes them through EraseStr first.
bool ordinaryTableExists(TkxConnection &conn, const QString &schema, const QString &table)
{
    TkxQuery q;
    q.setConnection(&conn);
    q.setSQL(QStringLiteral(" SELECT c.relname \"tbl_name\" FROM pg_class c LEFT JOIN pg_namespace ns ON "
                            "c.relnamespace = ns.oid WHERE 0 = 0 AND c.relkind = 'r' AND ns.nspname = :SCHEMA AND "
                            "c.relname = :TBLNAME"));
    q.ParamByName(QStringLiteral("SCHEMA")).setAsString(schema);
    q.ParamByName(QStringLiteral("TBLNAME")).setAsString(table);
    return !ReadFirstColumn(q).isEmpty();
}

// The schema of the ordinary table an unqualified name reaches through the
// connection's search path, as the server resolves it; empty when the name
// reaches no relation or one of another kind.
QString searchPathSchema(TkxConnection &conn, const QString &table)
{
    TkxQuery q;
    q.setConnection(&conn);
    // quote_ident keeps to_regclass from folding capitals or splitting the name at a dot.
    // to_regclass gives null for an unknown name instead of raising an error, so no row comes back
    // and value(0) below is empty.
    q.setSQL(QStringLiteral("SELECT ns.nspname FROM pg_class c JOIN pg_namespace ns ON ns.oid = c.relnamespace"
                            " WHERE c.oid = to_regclass(quote_ident(:TBLNAME)) AND c.relkind = 'r'"));
    q.ParamByName(QStringLiteral("TBLNAME")).setAsString(table);
    return ReadFirstColumn(q).value(0);
}

QStringList tableColumns(TkxConnection &conn, const QString &schema, const QString &table)
{
    TkxQuery q;
    q.setConnection(&conn);
    // Positive attribute numbers leave out system columns such as ctid, and attisdropped leaves
    // out columns that were removed but still have a catalog row.
    q.setSQL(QStringLiteral("SELECT a.attname FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid JOIN "
                            "pg_namespace ns ON ns.oid = c.relnamespace WHERE c.relkind = 'r' AND a.attnum > 0 AND "
                            "NOT a.attisdropped AND ns.nspname = :SCHEMA_NAME AND c.relname = :TABLE_NAME ORDER BY "
                            "a.attnum"));
    q.ParamByName(QStringLiteral("SCHEMA_NAME")).setAsString(schema);
    q.ParamByName(QStringLiteral("TABLE_NAME")).setAsString(table);
    return ReadFirstColumn(q);
}

QList<AdviserIndex> tableIndexes(TkxConnection &conn, const QString &schema, const QString &table,
                                 const QStringList &used)
{
    TkxQuery q;
    q.setConnection(&conn);
    q.setSQL(QStringLiteral(
        " SELECT N.nspname AS \"schema_name\", C.relname AS \"table_name\", I.indisunique, CASE WHEN I.indexprs IS "
        "null THEN ''  ELSE 'FUNCTION'  END AS \"isfunc\", pg_get_indexdef(I.indexrelid) as \"indexdef\" FROM "
        "pg_class C  LEFT JOIN pg_namespace N ON C.relnamespace = N.oid LEFT JOIN pg_index I ON C.oid = "
        "I.indexrelid  LEFT JOIN pg_class C2 ON I.indrelid = C2.oid WHERE 0 = 0 AND C.relkind = 'i' AND N.nspname "
        "= :SCHEMA AND C2.relname = :TBLNAME ORDER BY C.relname"));
    q.ParamByName(QStringLiteral("SCHEMA")).setAsString(schema);
    q.ParamByName(QStringLiteral("TBLNAME")).setAsString(table);
    QList<AdviserIndex> out;
    // The index list is read to its end and closed before the loop below runs a further query for
    // each plain index on the same connection.
    QList<std::pair<AdviserIndex, QString>> rows; // the index and its definition when it has expressions
    q.Open();
    while (!q.Eof()) {
        AdviserIndex ix;
        ix.schema = q.Fields(0).AsString();
        ix.name = q.Fields(1).AsString();
        ix.type = q.Fields(2).AsBoolean() ? QStringLiteral("UNIQUE INDEX") : QStringLiteral("NONUNIQUE INDEX");
        // EXPLAIN without VERBOSE prints index names without their schema, so the bare name is
        // compared.
        ix.used = used.contains(ix.name);
        rows.append({ix, q.Fields(3).AsString().isEmpty() ? QString() : q.Fields(4).AsString()});
        q.Next();
    }
    q.Close();
    for (auto &[ix, def] : rows) {
        // An empty definition marks an index on plain columns. Its names come from the index
        // relation's own attributes in index order, joined with ", ", the same form in which
        // AnalyseForIndexes compares a proposal's columns.
        if (def.isEmpty()) {
            TkxQuery a;
            a.setConnection(&conn);
            a.setSQL(QStringLiteral("SELECT A.attname FROM pg_class C LEFT JOIN pg_namespace N ON C.relnamespace = "
                                    "N.oid LEFT JOIN pg_attribute A ON C.oid = A.attrelid WHERE C.relkind = 'i' AND "
                                    "A.attnum > 0 AND A.attisdropped = False AND N.nspname = :SCHEMA AND C.relname = "
                                    ":IDXNAME ORDER BY A.attnum"));
            a.ParamByName(QStringLiteral("SCHEMA")).setAsString(ix.schema);
            a.ParamByName(QStringLiteral("IDXNAME")).setAsString(ix.name);
            ix.parameters = ReadFirstColumn(a).join(QStringLiteral(", "));
        } else {
            // An expression index shows its definition from the column list on.
            static const QString btree = QStringLiteral("USING btree (");
            const qsizetype at = def.indexOf(btree);
            // Other access methods keep their name in the text: " USING " is 7 characters long, so
            // "... USING gin (tags)" is shown as "gin (tags)". A definition with neither form is
            // shown whole.
            const qsizetype other = def.indexOf(QStringLiteral(" USING "));
            ix.parameters = at >= 0 ? def.mid(at + btree.size()) : other >= 0 ? def.mid(other + 7) : def;
        }
        out.append(ix);
    }
    return out;
}

} // namespace

QString ExtractDQuote(const QString &s)
{
    if (!s.startsWith(QLatin1Char('"')))
        return s;
    return readQuoted(s);
}

// Brings a typed name to the form the catalog stores, as PostgreSQL folds unquoted names to lower
// case: Orders; becomes orders, while "Orders" keeps its capital and loses only the quotes. One
// trailing semicolon is dropped first.
QString EraseStr(const QString &s)
{
    QString t = s;
    if (t.endsWith(QLatin1Char(';')))
        t.chop(1);
    return t.startsWith(QLatin1Char('"')) ? ExtractDQuote(t) : t.toLower();
}

// Splits at the first dot outside quotes and leaves the quotes on both parts, because EraseStr
// needs them to decide about case. "a.b".c gives "a.b" and c. A doubled quote inside a name flips
// the flag twice and so changes nothing. Without such a dot the first part is empty.
std::pair<QString, QString> SplitQualified(const QString &name)
{
    bool quoted = false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char('.') && !quoted)
            return {name.left(i), name.mid(i + 1)};
    }
    return {QString(), name};
}

bool ContainsKeyword(const QString &keyword, const QString &text)
{
    QString t = QLatin1Char(' ') + text + QLatin1Char(' ');
    for (const char *blank : {"\r", "\n", "\t", "/*", "*/"})
        t.replace(QLatin1String(blank), QStringLiteral(" "));
    t.replace(QLatin1Char('*'), QStringLiteral(" * "));
    return t.toUpper().contains(QLatin1Char(' ') + keyword.toUpper() + QLatin1Char(' '));
}

// Takes the index name from one plan line, or nothing if the line is no index scan. "Index Scan
// using orders_pkey on orders" gives orders_pkey, cut at " on ". In "Bitmap Index Scan on idx_a
// (cost=..." the name follows " on ", so it is cut at "(cost" and trimmed to idx_a.
std::optional<TkxIndexList> PlanIndexName(const QString &line)
{
    static const QRegularExpression scan(QStringLiteral("Index (?:Only )?Scan (?:Backward )?using "));
    static const QString bitmap = QStringLiteral("Bitmap Index Scan on ");
    QString rest;
    QString stop;
    const QRegularExpressionMatch m = scan.match(line);
    if (m.hasMatch()) {
        rest = line.mid(m.capturedEnd());
        stop = QStringLiteral(" on ");
    } else if (const qsizetype at = line.indexOf(bitmap); at >= 0) {
        rest = line.mid(at + bitmap.size());
        stop = QStringLiteral("(cost");
    } else {
        return std::nullopt;
    }
    // A quoted name may itself hold " on " or "(cost".
    if (rest.startsWith(QLatin1Char('"')))
        return readQuoted(rest);
    const qsizetype end = rest.indexOf(stop);
    return (end >= 0 ? rest.left(end) : rest).trimmed();
}

// Numbers the condition words by OR group: the words a, OR, b give a the group 0 and b the group
// 1, with an orGroupCount of 1. The count is that of the ORs, so there is one group more. The word
// OR itself stays in the result as the first entry of its new group.
std::vector<TkxNewIndexList> AdviserWords(const QStringList &conditions, int *orGroupCount)
{
    std::vector<TkxNewIndexList> out;
    int group = 0;
    for (const QString &word : conditions) {
        if (word.compare(QLatin1String("OR"), Qt::CaseInsensitive) == 0)
            ++group;
        TkxNewIndexList w;
        const auto [qualifier, column] = SplitQualified(word);
        if (!qualifier.isEmpty())
            w.qualifier = EraseStr(qualifier);
        w.column = EraseStr(column);
        w.group = group;
        out.push_back(w);
    }
    if (orGroupCount)
        *orGroupCount = group;
    return out;
}

// Gives each candidate one turn as the leading column, since a btree index serves best the
// conditions on its first columns. For a, b, c and a limit of 2 the lists are a b, b c and c a. A
// limit below 1 counts as 1, one above the number of candidates is cut to it, and no candidates
// give no lists.
QList<QStringList> RotatedColumns(const QStringList &candidates, int limit)
{
    QList<QStringList> out;
    const qsizetype n = candidates.size();
    const qsizetype take = std::min<qsizetype>(std::max(limit, 1), n);
    for (qsizetype s = 0; s < n; ++s) {
        QStringList cols;
        for (qsizetype k = 0; k < take; ++k)
            cols.append(candidates.at((s + k) % n));
        out.append(cols);
    }
    return out;
}

namespace {

// Statement statistics record constants as positional markers ($1, $2 …);
// they become named markers (:"$1") so that the bind grid asks for them and
// their values go as parameters of the same names.
QString NamedMarkers(const QString &statement)
{
    QString out;
    qsizetype at = 0;
    for (const TkxSQLToken &t : KxSQLTokens(statement)) {
        if (t.kind != TkxSQLTokenKind::Positional)
            continue;
        out += QStringView(statement).mid(at, t.start - at);
        out += QStringLiteral(":\"") + statement.mid(t.start, t.length) + QLatin1Char('"');
        at = t.end();
    }
    // The end of a marker is always above 0, so 0 means that none was found and the text goes back
    // unchanged.
    if (at == 0)
        return statement;
    out += QStringView(statement).mid(at);
    return out;
}

} // namespace

// Builds the same text as ExplainAnalyzeLines, so the names returned here are the ones that
// FindParam looks up there. The query has no connection; it only serves to list the parameters.
QStringList AdviserParameterNames(const QString &statement)
{
    TkxQuery q;
    q.setSQL(QStringLiteral("EXPLAIN ANALYZE ") + NamedMarkers(statement));
    QStringList names;
    for (int i = 0; i < q.ParamCount(); ++i)
        names.append(q.Params()[i].Name());
    return names;
}

// Each name here has an entry in AdviserBindType's map. A name added only here would be bound as a
// wide string.
QStringList AdviserBindTypeNames()
{
    return {QStringLiteral("smallint"), QStringLiteral("integer"), QStringLiteral("bigint"), QStringLiteral("numeric"),
            QStringLiteral("real"), QStringLiteral("double precision"), QStringLiteral("text"),
            QStringLiteral("character varying"), QStringLiteral("date"), QStringLiteral("time(6) without time zone"),
            QStringLiteral("timestamp(6) without time zone"), QStringLiteral("boolean")};
}

// An array type is looked up by its element type: "integer[]" becomes "integer". The match is
// exact, including case. An unknown name returns false but still sets ftWideString, so a caller
// may ignore the result, as ExplainAnalyzeLines does. `fieldType` may be null.
bool AdviserBindType(const QString &typeName, int *fieldType)
{
    QString name = typeName;
    if (name.contains(QLatin1String("[]")))
        name.chop(2);
    static const QList<std::pair<QStringList, TFieldType>> map = {
        {{QStringLiteral("smallint")}, ftSmallint},
        {{QStringLiteral("integer")}, ftInteger},
        {{QStringLiteral("bigint")}, ftLargeint},
        {{QStringLiteral("numeric"), QStringLiteral("real"), QStringLiteral("double precision")}, ftFloat},
        {{QStringLiteral("smallserial"), QStringLiteral("serial"), QStringLiteral("bigserial")}, ftLongWord},
        {{QStringLiteral("char"), QStringLiteral("varchar"), QStringLiteral("character"),
          QStringLiteral("character varying"), QStringLiteral("text")},
         ftWideString},
        {{QStringLiteral("time(6) without time zone")}, ftTime},
        {{QStringLiteral("timestamp(6) without time zone")}, ftTimeStamp},
        {{QStringLiteral("date")}, ftDate},
        {{QStringLiteral("boolean")}, ftBoolean},
    };
    for (const auto &[names, type] : map)
        if (names.contains(name)) {
            if (fieldType)
                *fieldType = type;
            return true;
        }
    if (fieldType)
        *fieldType = ftWideString;
    return false;
}

QStringList ExplainAnalyzeLines(TkxConnection &conn, const QString &statement, const QList<AdviserBind> &binds)
{
    TkxQuery q;
    q.setConnection(&conn);
    // An editable query is one statement of the extended protocol: a
    // "; COMMIT" behind the statement is refused instead of run.
    q.UpdateOptions().ReadOnly = false;
    q.setSQL(QStringLiteral("EXPLAIN ANALYZE ") + NamedMarkers(statement));
    for (const AdviserBind &b : binds) {
        TkxParam *p = q.FindParam(b.name);
        // A value whose name does not occur in the statement is skipped, so leftover entries do no
        // harm.
        if (!p)
            continue;
        int type = ftWideString;
        AdviserBindType(b.typeName, &type);
        p->setValue(b.value);
        p->setDataType(TFieldType(type));
    }
    try {
        // ANALYZE carries out an UPDATE or DELETE in full, so the statement has to run inside this
        // scope for its changes to be undone.
        TkxTransaction scope(conn);
        return ReadFirstColumn(q); // the scope rolls back whatever the statement did
    } catch (const EkxDBError &e) {
        // PostgreSQL reports 25P02 when a command arrives in a transaction that has already
        // failed. It gives an empty plan here, from which ReadPlanTime later reads no time; other
        // errors go on to the caller.
        if (e.sqlState() == QLatin1String("25P02"))
            return {};
        throw;
    }
}

void UseSessionSearchPath(TkxConnection &conn, const QString &defaultSchema)
{
    if (defaultSchema.isEmpty())
        return;
    TkxQuery q;
    q.setConnection(&conn);
    // The whole search path is replaced by this one schema, and `false` makes the setting last for
    // the session and not just for the current transaction. quote_ident keeps a name with capitals
    // or a comma as a single entry. With an empty schema the path is left alone.
    q.setSQL(QStringLiteral("SELECT set_config('search_path', quote_ident(:SCHEMA), false)"));
    q.ParamByName(QStringLiteral("SCHEMA")).setAsString(defaultSchema);
    ReadFirstColumn(q);
}

AdviserStatement ParseAdviserStatement(const QString &statement)
{
    AdviserStatement out;
    QStringList lines = statement.split(QLatin1Char('\n'));
    // Splitting at the line feed leaves the carriage return of Windows line ends on each line; it
    // is removed before comments and names are read.
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    StripSQLComments(lines, true);
    if (lines.isEmpty())
        return out;
    out.text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    TkxParseList columns, tables, orders;
    QStringList groups, havings;
    QString viewName;
    // The names as typed: a plain schema.table stays two names to look up.
    out.kind = ParseSQLStatement(out.text, columns, tables, orders, out.conditions, groups, havings,
                                 kAdviserParseMessage, viewName, TkxParsedText::AsTyped);
    for (int i = 0; i < tables.Count(); ++i)
        out.tables.append({tables.ObjectName(i), tables.Alias(i)});
    return out;
}

// The kind alone does not decide: a SELECT with INTO creates a table, and a WITH clause can
// contain an INSERT. The words are searched in the text that ParseAdviserStatement has already
// passed through comment removal.
bool AdviserAccepts(const AdviserStatement &parsed)
{
    if (parsed.kind != sqltSelect && parsed.kind != sqltUpdate && parsed.kind != sqltDelete)
        return false;
    for (const char *kw : {"CREATE", "DROP", "INSERT"})
        if (ContainsKeyword(QLatin1String(kw), parsed.text))
            return false;
    return !(ContainsKeyword(QStringLiteral("SELECT"), parsed.text)
             && ContainsKeyword(QStringLiteral("INTO"), parsed.text));
}

AdviserAnalysis AnalyseForIndexes(TkxConnection &conn, const QString &statement, const QString &defaultSchema,
                                  int columnLimit, const QList<AdviserBind> &binds)
{
    AdviserAnalysis out;
    const AdviserStatement parsed = ParseAdviserStatement(statement);
    // Refused before anything runs: an INSERT's sequence steps would survive
    // the rollback.
    if (!AdviserAccepts(parsed)) {
        out.outcome = AdviserOutcome::Refused;
        return out;
    }
    out.planLines = ExplainAnalyzeLines(conn, statement, binds);
    for (const QString &line : std::as_const(out.planLines))
        if (const std::optional<TkxIndexList> name = PlanIndexName(line))
            out.PlanIndexes.append(*name);

    // One table of the statement as it was found: `text` is the name to show, with a schema only
    // if one was typed, and `alias` is what a qualified condition column is compared with.
    struct Resolved
    {
        QString text, schema, table, alias;
    };
    QList<Resolved> resolved;
    for (const auto &[name, alias] : parsed.tables) {
        const auto [qualifier, bare] = SplitQualified(name);
        Resolved r{QString(), qualifier.isEmpty() ? defaultSchema : EraseStr(qualifier), EraseStr(bare),
                   EraseStr(alias)};
        r.text = qualifier.isEmpty() ? r.table : r.schema + QLatin1Char('.') + r.table;
        if (!ordinaryTableExists(conn, r.schema, r.table)) {
            // Not in the default schema: where the statement itself finds it.
            if (!qualifier.isEmpty())
                continue;
            r.schema = searchPathSchema(conn, r.table);
            if (r.schema.isEmpty())
                continue;
        }
        // `resolved` and `out.tables` grow together, so the same position names the same table in
        // both; the proposal loop depends on this. Tables that are not found are left out of both.
        resolved.append(r);
        out.tables.append({r.text, r.schema, r.table, tableIndexes(conn, r.schema, r.table, out.PlanIndexes)});
    }
    if (out.tables.isEmpty()) {
        out.outcome = AdviserOutcome::NoTable;
        return out;
    }

    int orGroupCount = 0;
    std::vector<TkxNewIndexList> words = AdviserWords(parsed.conditions, &orGroupCount);
    // Holds the names of the indexes on all tables found, and below also those already given to
    // proposals, so that each new name is free among them.
    QSet<QString> takenNames;
    for (const AdviserTable &t : std::as_const(out.tables))
        for (const AdviserIndex &ix : t.indexes)
            takenNames.insert(ix.name);

    for (qsizetype ti = 0; ti < resolved.size(); ++ti) {
        const Resolved &r = resolved.at(ti);
        const AdviserTable &existing = out.tables.at(ti);
        const QStringList columns = tableColumns(conn, r.schema, r.table);
        // Runs up to and including orGroupCount because there is one group more than there are
        // ORs. Columns from different groups never share a proposal, since one index order cannot
        // narrow both sides of an OR.
        for (int g = 0; g <= orGroupCount; ++g) {
            QStringList candidates;
            for (TkxNewIndexList &w : words) {
                // A word belongs to the first table that claims it. An unqualified column that
                // exists in two tables therefore counts for the one named first in the statement.
                if (w.found || w.group != g || w.column.trimmed().isEmpty())
                    continue;
                if (!w.qualifier.isEmpty())
                    w.found = w.qualifier == (r.alias.isEmpty() ? r.table : r.alias);
                else
                    w.found = columns.contains(w.column);
                // A column used twice in a group is listed once, but both of its words are marked
                // as found.
                if (w.found && !candidates.contains(w.column, Qt::CaseInsensitive))
                    candidates.append(w.column);
            }
            for (const QStringList &cols : RotatedColumns(candidates, columnLimit)) {
                // The names themselves, not the shown list cut at ", ": a
                // column's name may hold a comma and a blank.
                const QString list = cols.join(QStringLiteral(", "));
                AdviserProposal p;
                p.tableText = r.text;
                p.schema = r.schema;
                p.table = r.table;
                p.columns = cols;
                p.type = QStringLiteral("NONUNIQUE INDEX");
                QString name = QStringLiteral("IDX_") + r.table;
                // Counts from 2 until the name is free: with IDX_orders taken the next is
                // IDX_orders2, then IDX_orders3.
                for (int k = 2; takenNames.contains(name); ++k)
                    name = QStringLiteral("IDX_") + r.table + QString::number(k);
                p.name = name;
                // An existing index with the same columns in the same order takes the place of the
                // new one and is marked as created. The same columns in another order still count
                // as a new proposal.
                for (const AdviserIndex &ix : existing.indexes)
                    if (ix.parameters == list) {
                        p.name = ix.name;
                        p.type = ix.type;
                        p.created = true;
                        break;
                    }
                // Reserved only now, so a numbered name that gave way to an existing index stays
                // free for the next proposal.
                takenNames.insert(p.name);
                out.proposals.append(p);
            }
        }
    }
    return out;
}

const QString kAdviserTestQuestion =
    QStringLiteral("作成前と作成後でコストを比較します。\n(インデックスを作成し、比較後にインデックスを削除します。)\nよろしいですか？");
const QString kAdviserTestFailedMessage = QStringLiteral("テスト結果の取得に失敗しました。");
const QString kAdviserReportSavedMessage = QStringLiteral("詳細情報の保存が完了しました。");

IndexTestRun RunIndexTest(TkxConnection &conn, const QString &statement, const AdviserProposal &proposal,
                          const QString &name, const QList<AdviserBind> &binds)
{
    IndexTestRun run;
    // Refreshes the planner's statistics, so both plans are made from current figures. It runs
    // before the transaction below opens, so its effect is not rolled back with the index.
    conn.ExecSQL(QStringLiteral("ANALYZE ") + QuoteRawName(proposal.schema) + QLatin1Char('.')
                 + QuoteRawName(proposal.table));
    // Must come before the index is created, or both plans could use it.
    run.before = ExplainAnalyzeLines(conn, statement, binds);
    TkxTransaction scope(conn); // never committed: the index goes with it
    // Runs in the open scope, so the second plan can see the index. CREATE INDEX holds a lock that
    // keeps others from writing to the table until the transaction ends, which here includes the
    // whole second run.
    conn.ExecSingleSQL(CreateIndexStatement(proposal, name));
    run.after = ExplainAnalyzeLines(conn, statement, binds);
    return run;
}

// Searches from the last line upwards, since the total stands at the end of a plan, and compares
// in capitals because servers differ in how they write the label. Servers before 9.4 (90400) call
// it total runtime. A plan without the label, such as an empty one, gives nothing.
std::optional<PlanTime> ReadPlanTime(const QStringList &lines, int serverVersion)
{
    const QString label = serverVersion < 90400 ? QStringLiteral("TOTAL RUNTIME: ") : QStringLiteral("EXECUTION TIME: ");
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const qsizetype at = lines.at(i).toUpper().indexOf(label);
        if (at < 0)
            continue;
        const QString value = lines.at(i).mid(at + label.size());
        const qsizetype blank = value.indexOf(QLatin1Char(' '));
        PlanTime t;
        // Both parts keep the blank between them: "12.345 ms" gives the number text "12.345 " and
        // the unit text " ms". The number is trimmed before it is converted, and one that cannot
        // be read ends the search without a result.
        t.numberText = blank >= 0 ? value.left(blank + 1) : value;
        t.unitText = blank >= 0 ? value.mid(blank) : QString();
        bool ok = false;
        t.value = t.numberText.trimmed().toDouble(&ok); // the server writes C-locale numbers
        if (!ok)
            return std::nullopt;
        return t;
    }
    return std::nullopt;
}

// The sign shows how the time changed: 10 before and 4 after give "-6", 4 before and 10 after give
// "+6". Up to 15 significant digits are written.
QString TimeDifferenceText(double before, double after)
{
    if (before > after)
        return QLatin1Char('-') + QString::number(before - after, 'g', 15);
    if (before < after)
        return QLatin1Char('+') + QString::number(after - before, 'g', 15);
    return QStringLiteral(" ±0");
}

std::optional<QString> IndexTestResultText(const IndexTestRun &run, int serverVersion)
{
    const std::optional<PlanTime> b = ReadPlanTime(run.before, serverVersion);
    const std::optional<PlanTime> a = ReadPlanTime(run.after, serverVersion);
    // Without both times there is nothing to compare, so the caller gets no text and has to handle
    // that case.
    if (!a || !b)
        return std::nullopt;
    const QString blanks(15, QLatin1Char(' '));
    return blanks + QStringLiteral("【テスト結果】") + blanks + QStringLiteral("\n\n") + QStringLiteral("[インデックス作成前]　　")
        + b->numberText + b->unitText + QLatin1Char('\n') + QStringLiteral("[インデックス作成後]　　") + a->numberText
        + a->unitText + QLatin1Char('\n') + QString(43, QLatin1Char('-')) + QLatin1Char('\n')
        + QStringLiteral("[　　　結果　　　]　　　") + TimeDifferenceText(b->value, a->value) + b->unitText;
}

// Unlike IndexTestResultText, this gives a report even if a time could not be read; both plans are
// still listed and only the difference in the last line stays empty. The index line uses the names
// as shown to the user, not the quoted statement that was run.
QStringList IndexTestReport(const QString &editorText, const AdviserProposal &proposal, const QString &name,
                            const IndexTestRun &run, int serverVersion)
{
    const std::optional<PlanTime> b = ReadPlanTime(run.before, serverVersion);
    const std::optional<PlanTime> a = ReadPlanTime(run.after, serverVersion);
    const QString rule(80, QLatin1Char('-'));
    QStringList out{QStringLiteral("[ SQL ]")};
    out << editorText.split(QLatin1Char('\n')) << rule << QStringLiteral("[ インデックス ]")
        << QStringLiteral("CREATE INDEX ") + QuoteRawName(name) + QStringLiteral(" ON ") + proposal.tableText
            + QLatin1Char('(') + proposal.ColumnText() + QLatin1Char(')')
        << rule << QStringLiteral("[ インデックス作成前 ]") << run.before << rule
        << QStringLiteral("[ インデックス作成後 ]") << run.after << rule << QStringLiteral("[ 結果 ]")
        << QStringLiteral("Total runtime: ") + (a && b ? TimeDifferenceText(b->value, a->value) : QString())
            + QLatin1Char(' ') + (b ? b->unitText : QString());
    return out;
}

// The index name carries no schema, because PostgreSQL puts an index in the schema of its table.
// `lineBreak` is all that separates the name from ON, so it must be white space. Columns keep the
// order of the proposal, which decides what the index can serve.
QString CreateIndexStatement(const AdviserProposal &proposal, const QString &name, const QString &lineBreak)
{
    QStringList cols;
    for (const QString &c : proposal.columns)
        cols.append(QuoteRawName(c));
    return QStringLiteral("CREATE INDEX ") + QuoteRawName(name) + lineBreak + QStringLiteral("ON ")
        + QuoteRawName(proposal.schema) + QLatin1Char('.') + QuoteRawName(proposal.table) + QLatin1Char('(')
        + cols.join(QLatin1Char(',')) + QLatin1Char(')');
}

// The form for an editor, on several lines and closed by a semicolon; RunIndexTest uses the bare
// statement instead.
QString CreateIndexScript(const AdviserProposal &proposal, const QString &name)
{
    return CreateIndexStatement(proposal, name, QStringLiteral("\n")) + QStringLiteral("\n;");
}

// Here the schema is given, since DROP INDEX would otherwise look for the name along the search
// path.
QString DropIndexStatement(const QString &schema, const QString &name)
{
    return QStringLiteral("DROP INDEX ") + QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(name);
}

} // namespace kxanalysis
