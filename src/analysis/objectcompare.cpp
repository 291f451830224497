/*
 * Compares the objects of two databases by pairing them and comparing their scripts.
 * ReadCompareObjects lists one side with the statement SetObjectSQL joins from the branches of the
 * kinds; TCompareRun takes both lists, pairs them by key and hands out batches of one kind. The
 * scripts of a batch, as ConnectionScripts builds them, go to Compare, which reports rows, and
 * AddUnpaired reports the objects left over. TCompareRowSort orders rows by key. Pairing,
 * AddUnpaired and the sort can break off at a pause and go on at the next call, since their
 * positions are kept between calls.
 */
#include "analysis/objectcompare.h"

#include "browser/objectscript.h"
#include "core/catalogloadturns.h"
#include "core/catalogquery.h"
#include "core/catalogread.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/tooloptions.h"
#include "platform/db/kxdberror.h"
#include "platform/db/kxquery.h"
#include "platform/sql/kxsqllexer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>

namespace kxanalysis {

namespace {

// A kind's branch of the list statement: its items and the column its
// schema condition reads.
struct TCompareKindSql
{
    int Code;
    const char *Kind;
    const char *Name;
    const char *Schema;
    // First sort key of the joined list, which keeps the rows of a kind together; NextBatch fills
    // its batches from such runs.
    int Order;
    bool Routine;
    const char *OID;
    const char *Table;
};

// The list query's expression for the argument type names of a routine in
// argument order, joined by ",": the input arguments, or all of them when
// the routine has output arguments.
QLatin1String GetArgTypeNames()
{
    // proallargtypes is null when every argument is an input, hence the fallback to proargtypes. A
    // routine f(integer, text) gives int4,text, as typname is the internal name; one without
    // arguments gives an empty text through the outer COALESCE.
    return QLatin1String(
        "COALESCE((SELECT string_agg(COALESCE(ArgTyp.typname::text, ''), ',' ORDER BY ArgLst.ArgNo)"
        " FROM unnest(COALESCE(Prc.proallargtypes, Prc.proargtypes::oid[])) WITH ORDINALITY AS ArgLst(ArgOid, ArgNo)"
        " LEFT JOIN pg_type AS ArgTyp ON ArgTyp.oid = ArgLst.ArgOid), '')");
}

// The aliases in the expressions (TblInf, Nms, Prc and so on) must be those of the FROM text
// BuildObjectListQuery returns for the kind, and Kind must be a name GetObjectTypeCode knows, as
// the code is found again from it.
const TCompareKindSql kKindSql[] = {
    {otTable, "TABLE", "TblInf.relname", "TblNsp.nspname", 1, false, nullptr, nullptr},
    {otIndex, "INDEX", "C.relname", "N.nspname", 2, false, nullptr, nullptr},
    {otView, "VIEW", "TblInf.relname", "TblNsp.nspname", 3, false, nullptr, nullptr},
    {otFunction, "FUNCTION", "Prc.proname", "Nms.nspname", 4, true, "Prc.oid", nullptr},
    {otType, "TYPE", "T.typname", "N.nspname", 5, false, nullptr, nullptr},
    // A trigger's schema and table are those of the relation it is on.
    {otTrigger, "TRIGGER", "TrgInf.tgname", "Nms.nspname", 6, false, nullptr, "TblInf.relname"},
    {otSequence, "SEQUENCE", "C.relname", "N.nspname", 7, false, nullptr, nullptr},
    {otRule, "RULE", "r.rulename", "ns.nspname", 8, false, nullptr, "c.relname"},
    {otMaterializedView, "MATERIALIZED VIEW", "TblInf.relname", "TblNsp.nspname", 9, false, nullptr, nullptr},
    {otAggregate, "AGGREGATE", "Prc.proname", "Nms.nspname", 10, true, "Prc.oid", nullptr},
    {otProcedure, "PROCEDURE", "Prc.proname", "Nms.nspname", 11, true, "Prc.oid", nullptr},
    {otPackage, "PACKAGE", "pac.pkgname", "Nms.nspname", 12, false, "pac.oid", nullptr},
    {otSynonym, "SYNONYM", "Syn.synname", "Nms.nspname", 14, false, nullptr, nullptr},
};

bool isOnTable(int objectType)
{
    return KindOnTable(objectType);
}

// What pairs an object: equal keys are the same object.
QString pairKey(const TCompareObject &o, bool bothSpecific)
{
    const int code = GetObjectTypeCode(o.Kind);
    // Parts that do not apply stay empty, so each part keeps its place. Overloads f(int4) and
    // f(text) differ by Param, and triggers of one name by their table. With bothSpecific the
    // schema is left out, so a table t in public pairs with t in test.
    QStringList key{o.Kind, o.Name};
    key << (isOnTable(code) ? o.Table : QString());
    key << (IsCompareRoutine(code) ? o.Param : QString());
    key << (bothSpecific ? QString() : o.Schema);
    // A separator no catalog name can hold keeps "a" + "b c" apart from "a b" + "c".
    return key.join(QChar(0));
}

// The name token's value as the server reads it.
QString nameValue(QStringView text, const TkxSQLToken &t)
{
    // An empty result means not comparable; it matches no schema, as RemoveSchemaQualifier returns
    // early for an empty one.
    if (t.kind == TkxSQLTokenKind::QuotedName) {
        // U&"..." names carry escapes this comparison does not decode.
        if (text.at(t.start) != QLatin1Char('"') || t.closeLength == 0)
            return QString();
        return text.mid(t.start + 1, t.length - 2).toString().replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    // The server folds ASCII letters of an unquoted name; other letters stay.
    QString name = text.mid(t.start, t.length).toString();
    for (QChar &c : name)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return name;
}

// The result text of a pair whose script could not be read; empty when both were.
QString scriptErrorText(const TCompareScript &script1, const TCompareScript &script2)
{
    QStringList reasons;
    const auto reason = [](const QString &error) { return error.simplified(); };
    if (!script1.Error.isEmpty())
        reasons << QStringLiteral("比較先１: ") + reason(script1.Error);
    if (!script2.Error.isEmpty())
        reasons << QStringLiteral("比較先２: ") + reason(script2.Error);
    return reasons.isEmpty() ? QString() : kCompareScriptError + QStringLiteral(" (") + reasons.join(QStringLiteral(" / ")) + QLatin1Char(')');
}

} // namespace

bool IsCompareRoutine(int objectType)
{
    return ObjectKindSql(objectType).ByOid;
}

const QList<int> &CompareKinds()
{
    static const QList<int> kinds = [] {
        QList<int> list;
        for (const TCompareKindSql &k : kKindSql)
            list << k.Code;
        return list;
    }();
    return kinds;
}

bool CompareKindAvailable(int objectType, int serverVersion, bool advancedServer)
{
    return CompareKinds().contains(objectType) && KindOnServer(objectType, serverVersion, advancedServer);
}

QString SetObjectSQL(const QList<int> &kindsAsked, bool allSchemas, int serverVersion, bool advancedServer)
{
    bool anyAsked = false;
    // When none of the asked kinds is available on this server, or none was asked, all available
    // kinds are listed. Asking only for packages on a server without them thus lists everything
    // else.
    for (int code : kindsAsked)
        anyAsked = anyAsked || CompareKindAvailable(code, serverVersion, advancedServer);
    QString sql;
    for (const TCompareKindSql &k : kKindSql) {
        if (!CompareKindAvailable(k.Code, serverVersion, advancedServer) || (anyAsked && !kindsAsked.contains(k.Code)))
            continue;
        if (!sql.isEmpty())
            sql += QStringLiteral("\nUNION ALL\n");
        QString from;
        QString where;
        BuildObjectListQuery(k.Code, from, where, serverVersion, advancedServer);
        // The arg calls fill the lowest numbers left: %1 to %3, then %4, then %5 to %8.
        // ReadCompareObjects reads the columns by these positions. UNION ALL needs the branches to
        // agree in number and type of columns, hence the casts and the fillers for kinds without a
        // value.
        sql += QStringLiteral(" SELECT '%1'::text AS ObjTyp, %2::text AS ObjNm, %3::text AS SchemaNm, %4 AS OrdNo,"
                              " %5::text AS Param, %6::text AS Rtn, %7::int8 AS OIDNo, %8::text AS TblNm")
                   .arg(QLatin1String(k.Kind), QLatin1String(k.Name), QLatin1String(k.Schema))
                   .arg(k.Order)
                   .arg(k.Routine ? GetArgTypeNames() : QLatin1String("''"),
                        k.Routine ? QLatin1String("Typ.typname") : QLatin1String("''"),
                        k.OID ? QLatin1String(k.OID) : QLatin1String("-1"),
                        k.Table ? QLatin1String(k.Table) : QLatin1String("''"));
        sql += QLatin1Char(' ') + from.trimmed() + QLatin1Char(' ') + where.trimmed();
        // The kind's own condition may be empty, which decides between WHERE and AND.
        if (!allSchemas)
            sql += (where.trimmed().isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND   "))
                 + QLatin1String(k.Schema) + QStringLiteral(" = :SCHEMA");
    }
    // Sorts the whole union by kind order, name and schema. An empty statement stays empty, which
    // ReadCompareObjects takes as nothing to read.
    if (!sql.isEmpty())
        sql += QStringLiteral("\nORDER BY 4, 2, 3");
    return sql;
}

// Returns an empty list when stopped, not the part read so far, whose missing objects would look
// as if only the other side had them. The caller tells a stop from an empty result by its own
// condition.
QList<TCompareObject> ReadCompareObjects(TkxConnection *connection, int serverVersion, bool advancedServer,
                                         const QList<int> &kindsAsked, const QString &schema,
                                         const std::function<bool()> &stopped)
{
    const bool all = schema == kCompareAllSchemas;
    const QString sql = SetObjectSQL(kindsAsked, all, serverVersion, advancedServer);
    if (sql.isEmpty())
        return {};
    QList<TCompareObject> objects;
    for (CatalogRead r(connection, sql, all ? QStringList() : QStringList{QStringLiteral("SCHEMA")},
                       all ? QStringList() : QStringList{schema});
         !r.Eof(); r.Next()) {
        if (stopped && stopped())
            return {};
        // Many thousand rows would hold the events in one piece.
        CatalogLoadBreathe();
        TCompareObject o;
        o.Kind = r.Text(0);
        o.Name = r.Text(1);
        o.Schema = r.Text(2);
        o.Param = r.Text(4);
        o.Result = r.Text(5);
        o.OID = r.Text(6).toLongLong();
        o.Table = r.Text(7);
        objects.append(std::move(o));
    }
    return objects;
}

bool CompareSchemaExists(TkxConnection *connection, const QString &schema)
{
    const CatalogRead r(connection, QStringLiteral("SELECT nspname FROM pg_namespace WHERE nspname = :SCHEMA"),
                        {QStringLiteral("SCHEMA")}, {schema});
    return !r.Eof();
}

// Searches from the end, so of several equal objects the last is found, as in Pair. Nothing is
// marked as used: a second call finds the same one again.
int FindMatchObject(const TCompareObject &object, const QList<TCompareObject> &others, bool bothSpecific)
{
    const QString key = pairKey(object, bothSpecific);
    for (qsizetype i = others.size() - 1; i >= 0; --i)
        if (pairKey(others.at(i), bothSpecific) == key)
            return int(i);
    return -1;
}

// Drops the schema name and its dot by tokens rather than by text search. In FROM public.t the
// name starts at 5 and the dot ends at 12, so the first five characters are copied and copying
// goes on with t.
QString RemoveSchemaQualifier(const QString &text, const QString &schema)
{
    if (schema.isEmpty())
        return text;
    const QList<TkxSQLToken> tokens = KxSQLTokens(text);
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        const TkxSQLToken &t = tokens.at(i);
        if (t.kind != TkxSQLTokenKind::Word && t.kind != TkxSQLTokenKind::QuotedName)
            continue;
        const TkxSQLToken &dot = tokens.at(i + 1);
        if (dot.kind != TkxSQLTokenKind::Symbol || dot.length != 1 || text.at(dot.start) != QLatin1Char('.'))
            continue;
        // The middle part of a.b.c names no schema here.
        if (i > 0 && tokens.at(i - 1).kind == TkxSQLTokenKind::Symbol && text.at(tokens.at(i - 1).start) == QLatin1Char('.'))
            continue;
        // The name is compared as the server reads it, so for the schema public both PUBLIC.t and
        // "public".t lose the qualifier, while "PUBLIC".t keeps it.
        if (nameValue(text, t) != schema)
            continue;
        out += QStringView(text).mid(copied, t.start - copied);
        copied = dot.end();
        ++i;
    }
    out += QStringView(text).mid(copied);
    return out;
}

// A missing script equals nothing, not even another missing one. Index scripts are compared as
// they stand, schema names included; for the others each side loses its own schema, so CREATE
// TABLE public.t and CREATE TABLE test.t count as equal.
bool CompareScriptsEqual(int objectType, const QString &script1, const QString &script2, const QString &schema1,
                         const QString &schema2)
{
    if (script1.isEmpty() || script2.isEmpty())
        return false;
    if (objectType == otIndex)
        return script1 == script2;
    return RemoveSchemaQualifier(script1, schema1) == RemoveSchemaQualifier(script2, schema2);
}

QString TCompareRow::Extra1() const
{
    if (IsCompareRoutine(ObjectType))
        return Object.Param;
    return isOnTable(ObjectType) ? Object.Table : QString();
}

QString TCompareRow::Extra2() const
{
    return IsCompareRoutine(ObjectType) ? Object.Result : QString();
}

// Inside a catalog load the options hold only while the builders run, not
// while they wait for the server: another window's script output meanwhile
// sees the user's own.
TCompareScriptOptions::TCompareScriptOptions(bool bothSpecific)
    : m_scope(
          [this, bothSpecific] {
              // Taken anew on each entry, so a change the user makes between two entries is kept
              // when the scope puts the values back.
              m_owner = ScriptOption.Owner;
              m_index = ScriptOption.Index;
              m_insert = ScriptOption.Insert;
              if (bothSpecific)
                  ScriptOption.Owner = 2;
              // Indexes are compared as a kind of their own. ConnectionScripts copies this flag
              // into its requests, so it must be set before they are made.
              ScriptOption.Index = false;
              ScriptOption.Insert = false;
          },
          [this] {
              ScriptOption.Owner = m_owner;
              ScriptOption.Index = m_index;
              ScriptOption.Insert = m_insert;
          })
{
}

TCompareScriptOptions::~TCompareScriptOptions() = default;

struct TCompareRun::TState
{
    // Positions in side1 and side2, which must therefore not change once pairing has begun.
    struct Pair
    {
        int side1;
        int side2;
    };
    QList<TCompareObject> side1;
    QList<TCompareObject> side2;
    TCompareChoice choice;
    QList<Pair> pairs;
    QList<bool> paired1;
    QList<bool> paired2;
    qsizetype nextPair = 0;
    // Where Pair goes on: side 2's objects by key (the last of equal ones on
    // top) are taken up to `keyedAt`, then side 1's are paired from its end
    // down to `pairingAt`.
    QHash<QString, QList<int>> side2ByKey;
    qsizetype keyedAt = 0;
    qsizetype pairingAt = -1;
    // Where AddUnpaired goes on: side 1 then side 2, each from its end.
    int unpairedSide = 1;
    qsizetype unpairedAt = -1;
};

TCompareRun::TCompareRun(QList<TCompareObject> side1, QList<TCompareObject> side2, const TCompareChoice &choice)
    : d(std::make_unique<TState>())
{
    d->side1 = std::move(side1);
    d->side2 = std::move(side2);
    d->choice = choice;
    d->paired1 = QList<bool>(d->side1.size(), false);
    d->paired2 = QList<bool>(d->side2.size(), false);
    d->pairingAt = d->side1.size() - 1;
    d->unpairedAt = d->side1.size() - 1;
}

TCompareRun::~TCompareRun() = default;

// Returns false when pause asks for a break; the next call goes on at the same element, as the
// question comes before the work. Once done it returns true at once, so NextBatch and AddUnpaired
// call it without a pause to finish whatever is left.
bool TCompareRun::Pair(const std::function<bool()> &pause)
{
    for (; d->keyedAt < d->side2.size(); ++d->keyedAt) {
        if (pause && pause())
            return false;
        d->side2ByKey[pairKey(d->side2.at(d->keyedAt), d->choice.BothSpecific)].append(int(d->keyedAt));
    }
    for (; d->pairingAt >= 0; --d->pairingAt) {
        if (pause && pause())
            return false;
        const qsizetype i = d->pairingAt;
        auto found = d->side2ByKey.find(pairKey(d->side1.at(i), d->choice.BothSpecific));
        if (found == d->side2ByKey.end() || found->isEmpty())
            continue;
        // Each object of side 2 is used at most once. If a key has positions 1 and 4 on side 1 and
        // only 3 on side 2, 4 pairs with 3 and 1 is left unpaired.
        const int j = found->takeLast();
        d->paired1[i] = true;
        d->paired2[j] = true;
        d->pairs.append({int(i), j});
    }
    // The keys go a share at a time as well: many thousand at once would
    // hold the events.
    for (auto it = d->side2ByKey.begin(); it != d->side2ByKey.end();) {
        if (pause && pause())
            return false;
        it = d->side2ByKey.erase(it);
    }
    return true;
}

// Returns false when no pairs are left, leaving batch as it was. Batches follow the pair order,
// from the end of side 1, so the kinds come in reverse list order, and a kind with more than
// kCompareBatch pairs takes several batches.
bool TCompareRun::NextBatch(TBatch &batch)
{
    Pair({});
    const qsizetype from = d->nextPair;
    if (from >= d->pairs.size())
        return false;
    // A batch holds pairs of one kind.
    const auto kindAt = [this](qsizetype at) -> const QString & { return d->side1.at(d->pairs.at(at).side1).Kind; };
    const QString kind = kindAt(from);
    batch = TBatch();
    batch.ObjectType = GetObjectTypeCode(kind);
    qsizetype to = from;
    while (to < d->pairs.size() && to - from < kCompareBatch && kindAt(to) == kind) {
        batch.Objects1.append(d->side1.at(d->pairs.at(to).side1));
        batch.Objects2.append(d->side2.at(d->pairs.at(to).side2));
        ++to;
    }
    d->nextPair = to;
    return true;
}

// The scripts belong to the batch's objects by position. A stop returns false; rows already added
// stay, and NextBatch does not hand the batch out again.
bool TCompareRun::Compare(const TBatch &batch, const QList<TCompareScript> &scripts1,
                          const QList<TCompareScript> &scripts2, const std::function<void(const TCompareRow &)> &add,
                          const std::function<bool()> &stopped)
{
    const int code = batch.ObjectType;
    for (qsizetype k = 0; k < batch.Objects1.size(); ++k) {
        // Escape pressed while the scripts were built ends the run before their rows.
        if (stopped && stopped())
            return false;
        const TCompareObject &object1 = batch.Objects1.at(k);
        const TCompareObject &object2 = batch.Objects2.at(k);
        // value gives an empty script when the list is shorter, and the pair then counts as
        // different.
        const TCompareScript script1 = scripts1.value(k);
        const TCompareScript script2 = scripts2.value(k);
        const QString error = scriptErrorText(script1, script2);
        if (!error.isEmpty()) {
            // A script error is listed whatever the choice, since the pair could not be judged.
            add({object1, error, object1.OID, object2.OID, code});
            continue;
        }
        const bool equal = CompareScriptsEqual(code, script1.Text, script2.Text, object1.Schema, object2.Schema);
        if (equal ? d->choice.Equal : d->choice.Different)
            add({object1, equal ? kCompareEqual : kCompareDifferent, object1.OID, object2.OID, code});
    }
    return true;
}

bool TCompareRun::AddUnpaired(const std::function<void(const TCompareRow &)> &add, const std::function<bool()> &pause)
{
    Pair({});
    // The step to side 2 also resets the position to its last object. A break returns before that
    // step, so side and position still point at the object to go on with.
    for (; d->unpairedSide <= 2; d->unpairedSide++, d->unpairedAt = d->side2.size() - 1) {
        const bool first = d->unpairedSide == 1;
        if (!(first ? d->choice.Only1 : d->choice.Only2))
            continue;
        const QList<TCompareObject> &objects = first ? d->side1 : d->side2;
        const QList<bool> &paired = first ? d->paired1 : d->paired2;
        for (; d->unpairedAt >= 0; --d->unpairedAt) {
            if (pause && pause())
                return false;
            if (paired.at(d->unpairedAt))
                continue;
            const TCompareObject &o = objects.at(d->unpairedAt);
            // The side without the object gets -1 as its OID.
            add({o, first ? kCompareOnly1 : kCompareOnly2, first ? o.OID : -1, first ? -1 : o.OID,
                 GetObjectTypeCode(o.Kind)});
        }
    }
    return true;
}

namespace {
constexpr size_t kSortRun = 256;
} // namespace

// Strict in both directions: equal keys give false, so descending order also keeps equal rows in
// their first order instead of reversing them.
bool TCompareRowSort::before(const TKeyed &a, const TKeyed &b) const
{
    const int c = a.Key.compare(b.Key);
    return m_descending ? c > 0 : c < 0;
}

// A bottom-up merge sort cut into slices. With 1000 rows, runs start at 0, 256, 512 and 768; width
// 256 merges them to [0,512) and [512,1000), width 512 to the whole, and 1024 ends the loop. After
// false, Rows may hold moved-out elements, so it is usable only once Step has returned true. pause
// must be set, as it is called without a test.
bool TCompareRowSort::Step(const std::function<bool()> &pause)
{
    const size_t n = Rows.size();
    const auto ordered = [this](const TKeyed &a, const TKeyed &b) { return before(a, b); };
    for (; m_runsSorted < n; m_runsSorted = std::min(n, m_runsSorted + kSortRun)) {
        if (pause())
            return false;
        std::stable_sort(Rows.begin() + qsizetype(m_runsSorted),
                         Rows.begin() + qsizetype(std::min(n, m_runsSorted + kSortRun)), ordered);
    }
    if (m_width == 0)
        m_width = kSortRun;
    if (m_width < n && m_merged.size() != n)
        m_merged.resize(n);
    // Each pass moves the rows into m_merged and the swap brings them back, so Rows is the source
    // of the next pass again.
    for (; m_width < n; m_width *= 2, m_lo = 0, Rows.swap(m_merged)) {
        for (; m_lo < n; m_lo = m_hi, m_merging = false) {
            if (!m_merging) {
                m_merging = true;
                // A last run without a partner has m_mid equal to m_hi and is only moved across.
                m_mid = std::min(n, m_lo + m_width);
                m_hi = std::min(n, m_lo + 2 * m_width);
                m_i = m_lo;
                m_j = m_mid;
                m_k = m_lo;
            }
            for (size_t done = 0; m_k < m_hi; ++done) {
                // done starts at 0 on each entry, so the question comes at the start of a merge,
                // after a resume and then every 1024 rows.
                if (done % 1024 == 0 && pause())
                    return false;
                // Of equal keys the left run's row comes first.
                if (m_j >= m_hi || (m_i < m_mid && !before(Rows[m_j], Rows[m_i])))
                    m_merged[m_k++] = std::move(Rows[m_i++]);
                else
                    m_merged[m_k++] = std::move(Rows[m_j++]);
            }
        }
    }
    m_merged = {};
    return true;
}

// 57014 is PostgreSQL's query_canceled; like a lost connection it concerns the whole run, not one
// object.
bool RunEndingError(const EkxDBError &error)
{
    return error.isConnectionLost() || error.sqlState() == QStringLiteral("57014");
}

// Must not return an empty text, because an empty error stands for success in ConnectionScripts
// and Compare.
QString ScriptFailureText(const std::exception &error)
{
    const QString reason = QString::fromUtf8(error.what());
    return reason.isEmpty() ? QStringLiteral("不明なエラー") : reason;
}

// Returns exactly one entry per object, in the same order, so Compare can match them by position.
// An error that ends the run leaves by exception, with no list at all.
QList<TCompareScript> ConnectionScripts(IKxConnectionWindow &owner, int objectType, const QList<TCompareObject> &objects)
{
    const auto request = [objectType](const TCompareObject &o) {
        TkxScriptRequest r;
        r.ObjectType = objectType;
        r.Schema = o.Schema;
        r.ObjectName = o.Name;
        r.OID = o.OID;
        r.TableName = o.Table;
        r.WithIndexes = ScriptOption.Index;
        return r;
    };
    // Every line ends with CR LF, the last included. No lines give an empty text, which
    // CompareScriptsEqual treats as not equal.
    const auto text = [](const QStringList &lines) {
        return lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    };
    // Runs build and returns its failure's text, empty when it succeeded. A
    // failure that ends the run (see RunEndingError) goes on; any other is the
    // object's own: it is listed with its reason.
    const auto failureOf = [](const std::function<void()> &build) {
        try {
            build();
        } catch (const EkxDBError &e) {
            if (RunEndingError(e))
                throw;
            return ScriptFailureText(e);
        } catch (const std::exception &e) {
            return ScriptFailureText(e);
        }
        return QString();
    };
    QList<TCompareScript> scripts;
    if (HasBulkScriptBuilder(objectType)) {
        QList<TkxScriptRequest> requests;
        for (const TCompareObject &o : objects)
            requests.append(request(o));
        QList<TkxBuiltScript> built;
        // One build serves all the objects, so a failure thrown here becomes the error of each of
        // them; failures of single objects come back in their own entry.
        const QString error = failureOf([&] { built = BuildScripts(owner, objectType, requests); });
        for (qsizetype i = 0; i < objects.size(); ++i) {
            if (!error.isEmpty())
                scripts.append({QString(), error});
            else if (i >= built.size())
                scripts.append({QString(), QStringLiteral("スクリプトが作成されませんでした。")});
            else if (!built.at(i).Error.isEmpty())
                scripts.append({QString(), built.at(i).Error});
            else
                scripts.append({text(built.at(i).Lines), QString()});
        }
        return scripts;
    }
    for (const TCompareObject &o : objects) {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        // Built one by one, so a failure stays with its object and the next is still tried.
        const QString error = failureOf(
            [&] { OutputScript(owner, objectType, o.Schema, o.Name, buffer, QString(), QString(), o.OID, o.Table); });
        const QByteArray bytes = buffer.data();
        // The buffer is read as UTF-16, two bytes to a unit, so 10 bytes give 5. What was written
        // before a failure is dropped.
        scripts.append({error.isEmpty()
                            ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
                            : QString(),
                        error});
    }
    return scripts;
}

} // namespace kxanalysis
