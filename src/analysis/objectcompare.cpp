#include "analysis/objectcompare.h"

#include "browser/objectscript.h"
#include "core/catalogquery.h"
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
    int Order;
    bool Routine;
    const char *OID;
    const char *Table;
};

// The argument type names of a routine in argument order: the input
// arguments, or all of them when the routine has output arguments.
constexpr const char *kArgumentNames =
    "COALESCE((SELECT string_agg(COALESCE(ArgTyp.typname::text, ''), ',' ORDER BY ArgLst.ArgNo)"
    " FROM unnest(COALESCE(Prc.proallargtypes, Prc.proargtypes::oid[])) WITH ORDINALITY AS ArgLst(ArgOid, ArgNo)"
    " LEFT JOIN pg_type AS ArgTyp ON ArgTyp.oid = ArgLst.ArgOid), '')";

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
    QStringList key{o.Kind, o.Name};
    key << (isOnTable(code) ? o.Table : QString());
    key << (IsCompareRoutine(code) ? o.Param : QString());
    key << (bothSpecific ? QString() : o.Schema);
    // A separator no catalog name can hold keeps "a" + "b c" apart from "a b" + "c".
    return key.join(QChar(0));
}

// The script options a run changes, put back when it ends however it ends.
class TScriptOptionScope
{
public:
    TScriptOptionScope() : m_owner(ScriptOption.Owner), m_index(ScriptOption.Index), m_insert(ScriptOption.Insert) {}
    ~TScriptOptionScope()
    {
        ScriptOption.Owner = m_owner;
        ScriptOption.Index = m_index;
        ScriptOption.Insert = m_insert;
    }
    TScriptOptionScope(const TScriptOptionScope &) = delete;
    TScriptOptionScope &operator=(const TScriptOptionScope &) = delete;

private:
    int m_owner;
    bool m_index;
    bool m_insert;
};

// The name token's value as the server reads it.
QString nameValue(QStringView text, const TkxSQLToken &t)
{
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

// Pairs left to compare, by kind, in batches whose build takes a short while,
// so a window's events run between them.
class TBatchSize
{
public:
    int next() const { return m_size; }
    void took(qint64 ms)
    {
        if (ms < 20)
            m_size = std::min(m_size * 2, 2000);
        else if (ms > 40)
            m_size = std::max(m_size / 2, 1);
    }
    // Another kind costs differently: start small again.
    void restart() { m_size = 8; }

private:
    int m_size = 8;
};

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

QString CompareListSql(const QList<int> &kindsAsked, bool allSchemas, int serverVersion, bool advancedServer)
{
    bool anyAsked = false;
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
        sql += QStringLiteral(" SELECT '%1'::text AS ObjTyp, %2::text AS ObjNm, %3::text AS SchemaNm, %4 AS OrdNo,"
                              " %5::text AS Param, %6::text AS Rtn, %7::int8 AS OIDNo, %8::text AS TblNm")
                   .arg(QLatin1String(k.Kind), QLatin1String(k.Name), QLatin1String(k.Schema))
                   .arg(k.Order)
                   .arg(k.Routine ? QLatin1String(kArgumentNames) : QLatin1String("''"),
                        k.Routine ? QLatin1String("Typ.typname") : QLatin1String("''"),
                        k.OID ? QLatin1String(k.OID) : QLatin1String("-1"),
                        k.Table ? QLatin1String(k.Table) : QLatin1String("''"));
        sql += QLatin1Char(' ') + from.trimmed() + QLatin1Char(' ') + where.trimmed();
        if (!allSchemas)
            sql += (where.trimmed().isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND   "))
                 + QLatin1String(k.Schema) + QStringLiteral(" = :SCHEMA");
    }
    if (!sql.isEmpty())
        sql += QStringLiteral("\nORDER BY 4, 2, 3");
    return sql;
}

QList<TCompareObject> ReadCompareObjects(TkxSession &session, const QList<int> &kindsAsked, const QString &schema,
                                         const std::function<bool()> &stopped)
{
    const bool all = schema == kCompareAllSchemas;
    const QString sql = CompareListSql(kindsAsked, all, session.DBVer, session.g_bPostgresPlus);
    if (sql.isEmpty())
        return {};
    std::unique_ptr<TkxQuery> query = all ? session.OpenSQL(sql) : session.OpenSQL(sql, {schema});
    QList<TCompareObject> objects;
    for (; !query->Eof(); query->Next()) {
        if (stopped && stopped())
            return {};
        TCompareObject o;
        o.Kind = query->Fields(0).AsString();
        o.Name = query->Fields(1).AsString();
        o.Schema = query->Fields(2).AsString();
        o.Param = query->Fields(4).AsString();
        o.Result = query->Fields(5).AsString();
        o.OID = query->Fields(6).AsString().toLongLong();
        o.Table = query->Fields(7).AsString();
        objects.append(std::move(o));
    }
    return objects;
}

bool CompareSchemaExists(TkxSession &session, const QString &schema)
{
    return !session.OpenSQL(QStringLiteral("SELECT nspname FROM pg_namespace WHERE nspname = :SCHEMA"), {schema})->Eof();
}

bool SameCompareObject(const TCompareObject &a, const TCompareObject &b, bool bothSpecific)
{
    return pairKey(a, bothSpecific) == pairKey(b, bothSpecific);
}

int FindMatchObject(const TCompareObject &object, const QList<TCompareObject> &others, bool bothSpecific)
{
    for (qsizetype i = others.size() - 1; i >= 0; --i)
        if (SameCompareObject(object, others.at(i), bothSpecific))
            return int(i);
    return -1;
}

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
        if (nameValue(text, t) != schema)
            continue;
        out += QStringView(text).mid(copied, t.start - copied);
        copied = dot.end();
        ++i;
    }
    out += QStringView(text).mid(copied);
    return out;
}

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

bool CompareObjects(const TCompareSide &side1, const TCompareSide &side2, const TCompareChoice &choice,
                    const std::function<void(const TCompareRow &)> &add, const std::function<bool()> &stopped)
{
    const TScriptOptionScope keep;
    if (choice.BothSpecific)
        ScriptOption.Owner = 2;
    ScriptOption.Index = false;
    ScriptOption.Insert = false;
    const auto stop = [&stopped] { return stopped && stopped(); };

    // Side 2's objects by key, the last of equal ones on top.
    QHash<QString, QList<int>> side2ByKey;
    for (int j = 0; j < side2.Objects.size(); ++j)
        side2ByKey[pairKey(side2.Objects.at(j), choice.BothSpecific)].append(j);
    QList<bool> paired1(side1.Objects.size(), false);
    QList<bool> paired2(side2.Objects.size(), false);
    struct Pair
    {
        int side1;
        int side2;
    };
    QList<Pair> pairs;
    for (qsizetype i = side1.Objects.size() - 1; i >= 0; --i) {
        auto found = side2ByKey.find(pairKey(side1.Objects.at(i), choice.BothSpecific));
        if (found == side2ByKey.end() || found->isEmpty())
            continue;
        const int j = found->takeLast();
        paired1[i] = true;
        paired2[j] = true;
        pairs.append({int(i), j});
    }

    TBatchSize batch;
    for (qsizetype from = 0; from < pairs.size();) {
        if (stop())
            return false;
        // A batch holds pairs of one kind.
        const QString kind = side1.Objects.at(pairs.at(from).side1).Kind;
        const int code = GetObjectTypeCode(kind);
        if (from > 0 && side1.Objects.at(pairs.at(from - 1).side1).Kind != kind)
            batch.restart();
        qsizetype to = from;
        QList<TCompareObject> objects1, objects2;
        while (to < pairs.size() && to - from < batch.next() && side1.Objects.at(pairs.at(to).side1).Kind == kind) {
            objects1.append(side1.Objects.at(pairs.at(to).side1));
            objects2.append(side2.Objects.at(pairs.at(to).side2));
            ++to;
        }
        QElapsedTimer clock;
        clock.start();
        const QList<TCompareScript> scripts2 = side2.Scripts(code, objects2);
        const QList<TCompareScript> scripts1 = side1.Scripts(code, objects1);
        batch.took(clock.elapsed());
        for (qsizetype k = 0; k < objects1.size(); ++k) {
            // Escape pressed while the scripts were built ends the run before their rows.
            if (stop())
                return false;
            const TCompareScript script1 = scripts1.value(k);
            const TCompareScript script2 = scripts2.value(k);
            const QString error = scriptErrorText(script1, script2);
            if (!error.isEmpty()) {
                add({objects1.at(k), error, objects1.at(k).OID, objects2.at(k).OID, code});
                continue;
            }
            const bool equal = CompareScriptsEqual(code, script1.Text, script2.Text, objects1.at(k).Schema,
                                                   objects2.at(k).Schema);
            if (equal ? choice.Equal : choice.Different)
                add({objects1.at(k), equal ? kCompareEqual : kCompareDifferent, objects1.at(k).OID,
                     objects2.at(k).OID, code});
        }
        from = to;
    }

    const auto sidePass = [&](const QList<TCompareObject> &objects, const QList<bool> &paired, bool first) {
        for (qsizetype i = objects.size() - 1; i >= 0; --i) {
            if (stop())
                return false;
            if (paired.at(i))
                continue;
            const TCompareObject &o = objects.at(i);
            add({o, first ? kCompareOnly1 : kCompareOnly2, first ? o.OID : -1, first ? -1 : o.OID,
                 GetObjectTypeCode(o.Kind)});
        }
        return true;
    };
    if (choice.Only1 && !sidePass(side1.Objects, paired1, true))
        return false;
    if (choice.Only2 && !sidePass(side2.Objects, paired2, false))
        return false;
    return true;
}

bool RunEndingError(const EkxDBError &error)
{
    return error.isConnectionLost() || error.sqlState() == QStringLiteral("57014");
}

QList<TCompareScript> ConnectionScripts(TfrmObject &owner, int objectType, const QList<TCompareObject> &objects)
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
    const auto text = [](const QStringList &lines) {
        return lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    };
    // Any other failure is the object's own: it is listed with its reason.
    const auto failure = [](const std::exception &e) {
        const QString reason = QString::fromUtf8(e.what());
        return reason.isEmpty() ? QStringLiteral("不明なエラー") : reason;
    };
    QList<TCompareScript> scripts;
    if (HasBulkScriptBuilder(objectType)) {
        QList<TkxScriptRequest> requests;
        for (const TCompareObject &o : objects)
            requests.append(request(o));
        QList<TkxBuiltScript> built;
        QString error;
        try {
            built = BuildScripts(owner, objectType, requests);
        } catch (const EkxDBError &e) {
            if (RunEndingError(e))
                throw;
            error = failure(e);
        } catch (const std::exception &e) {
            error = failure(e);
        }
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
        QString error;
        try {
            OutputScript(owner, objectType, o.Schema, o.Name, buffer, QString(), QString(), o.OID, o.Table);
        } catch (const EkxDBError &e) {
            if (RunEndingError(e))
                throw;
            error = failure(e);
        } catch (const std::exception &e) {
            error = failure(e);
        }
        const QByteArray bytes = buffer.data();
        scripts.append({error.isEmpty()
                            ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
                            : QString(),
                        error});
    }
    return scripts;
}

} // namespace kxanalysis
