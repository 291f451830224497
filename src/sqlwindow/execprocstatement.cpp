#include "sqlwindow/execprocstatement.h"

#include "core/objecttypes.h"
#include "core/quoting.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/datetime.h"
#include "sqlwindow/sqlstatements.h"

#include <QDateTime>
#include <QRegularExpression>

namespace execproc {

namespace {

// One row per argument, in order, with its type read the way the tree shows
// it. Arrays are told by their category: typelem alone also marks fixed-size
// types such as name and point.
const char *const ArgumentsSql =
    "SELECT a.typ, coalesce(p.proargmodes[a.n]::text, 'i'),"
    "       CASE WHEN p.proargnames IS NULL THEN '$' || a.n ELSE coalesce(p.proargnames[a.n], '') END"
    "  FROM pg_proc p,"
    "       unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) WITH ORDINALITY AS a(typ, n)"
    " WHERE p.oid = :OID"
    " ORDER BY a.n";

const char *const TypeSql =
    "SELECT CASE WHEN t.typcategory = 'A' THEN e.typname ELSE t.typname END,"
    "       (t.typcategory = 'A')::int,"
    "       pg_catalog.format_type(t.oid, NULL),"
    "       (t.typtype = 'c' AND coalesce(c.relkind = 'c', false) AND n.nspname = :SCHEMA)::int"
    "  FROM pg_type t"
    "  LEFT JOIN pg_type e ON e.oid = t.typelem"
    "  LEFT JOIN pg_class c ON c.oid = t.typrelid"
    "  JOIN pg_namespace n ON n.oid = t.typnamespace"
    " WHERE t.oid = :OID";

const char *const MembersSql =
    "SELECT a.attname, CASE WHEN t.typcategory = 'A' THEN e.typname ELSE t.typname END,"
    "       (t.typcategory = 'A')::int, pg_catalog.format_type(a.atttypid, NULL)"
    "  FROM pg_type ct"
    "  JOIN pg_attribute a ON a.attrelid = ct.typrelid AND a.attnum > 0 AND NOT a.attisdropped"
    "  JOIN pg_type t ON t.oid = a.atttypid"
    "  LEFT JOIN pg_type e ON e.oid = t.typelem"
    " WHERE ct.oid = :OID"
    " ORDER BY a.attnum";

struct TypeInfo
{
    QString typeName;
    QString castType;
    bool isArray = false;
    bool memberWise = false;
};

bool isTrue(const QString &text)
{
    return text == QLatin1String("1");
}

TypeInfo typeInfo(TkxConnection &connection, const QString &schema, qint64 oid, QList<TArgMember> *members)
{
    TkxQuery q;
    q.setConnection(&connection);
    q.setSQL(QString::fromLatin1(TypeSql));
    q.ParamByName(QStringLiteral("SCHEMA")).setAsWideString(schema);
    q.ParamByName(QStringLiteral("OID")).setAsLargeInt(oid);
    q.Open();
    TypeInfo info;
    if (q.Eof())
        return info;
    info.typeName = q.Fields(0).AsString();
    info.isArray = isTrue(q.Fields(1).AsString());
    info.castType = q.Fields(2).AsString();
    info.memberWise = isTrue(q.Fields(3).AsString());
    q.Close();
    if (info.memberWise && members) {
        q.setSQL(QString::fromLatin1(MembersSql));
        q.ParamByName(QStringLiteral("OID")).setAsLargeInt(oid);
        q.Open();
        for (; !q.Eof(); q.Next()) {
            TArgMember m;
            m.name = q.Fields(0).AsString();
            m.typeName = q.Fields(1).AsString();
            m.isArray = isTrue(q.Fields(2).AsString());
            m.castType = q.Fields(3).AsString();
            members->append(m);
        }
        q.Close();
        info.memberWise = !members->isEmpty();
    }
    return info;
}

bool isDateType(const QString &typeName)
{
    return typeName == QLatin1String("date") || typeName == QLatin1String("timestamp")
           || typeName == QLatin1String("timestamptz");
}

// The program's own date formats (yyyy/MM/dd with an optional time); ISO text
// for the server, or empty when the text is not in them.
QString fromProgramFormat(const QString &value, const QString &typeName)
{
    const TFormatSettings &fs = FormatSettings();
    const QString text = value.trimmed();
    const QDate date = QDate::fromString(text, fs.ShortDateFormat);
    if (date.isValid())
        return date.toString(Qt::ISODate);
    if (typeName == QLatin1String("date"))
        return {};
    for (const QString &time : {fs.LongTimeFormat, fs.ShortTimeFormat}) {
        const QDateTime dt = QDateTime::fromString(text, fs.ShortDateFormat + QLatin1Char(' ') + time);
        if (dt.isValid())
            return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return {};
}

QString dateToSend(TkxConnection &connection, const QString &value, const QString &typeName)
{
    const QString own = fromProgramFormat(value, typeName);
    if (!own.isEmpty())
        return own;
    // The server's input conversion of the text as a bound value.
    try {
        connection.ExecSQLScalar(QStringLiteral("SELECT CAST(:V AS %1)").arg(typeName), {value});
        return value;
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &) {
    }
    // An expression such as now() or current_date, evaluated as one statement.
    try {
        const QString evaluated = connection.ExecSQLScalar(QStringLiteral("select ") + value).toString();
        connection.ExecSQLScalar(QStringLiteral("SELECT CAST(:V AS %1)").arg(typeName), {evaluated});
        return evaluated;
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &) {
    }
    throw EArgTypeMismatch();
}

bool hasRole(const TProgram &p, TArgRole role)
{
    for (const TProcArg &a : p.args)
        if (a.role == role)
            return true;
    return false;
}

// OUT arguments that are not passed: a function's always, a procedure's
// before version 14, whose CALL did not take them.
bool skipsOut(const TProgram &p, int serverVersion)
{
    return p.objType == otFunction || (p.objType == otProcedure && serverVersion < 140000);
}

} // namespace

QString ArgTypeList(TkxConnection &connection, qint64 oid)
{
    TkxQuery q;
    q.setConnection(&connection);
    q.setSQL(QStringLiteral(
        "SELECT string_agg(t.typname, ',' ORDER BY a.n)"
        "  FROM pg_proc p,"
        "       unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) WITH ORDINALITY AS a(typ, n)"
        "  JOIN pg_type t ON t.oid = a.typ"
        " WHERE p.oid = :OID"));
    q.ParamByName(QStringLiteral("OID")).setAsLargeInt(oid);
    q.Open();
    const QString list = q.Eof() ? QString() : q.Fields(0).AsString();
    q.Close();
    return list;
}

QList<TProcArg> LoadArguments(TkxConnection &connection, const QString &schema, int objType, qint64 oid)
{
    QList<TProcArg> args;
    if (objType == otFunction) {
        const QVariant ret = connection.ExecSQLScalar(QStringLiteral("SELECT prorettype FROM pg_proc WHERE oid = :OID"),
                                                      {oid});
        if (ret.isNull())
            return args;
        TProcArg r;
        r.role = TArgRole::Result;
        r.name = QStringLiteral("RESULT");
        const TypeInfo info = typeInfo(connection, schema, ret.toLongLong(), nullptr);
        r.typeName = info.typeName;
        r.castType = info.castType;
        r.isArray = info.isArray;
        args.append(r);
    }
    struct Row
    {
        qint64 type;
        QString mode, name;
    };
    QList<Row> rows;
    {
        TkxQuery q;
        q.setConnection(&connection);
        q.setSQL(QString::fromLatin1(ArgumentsSql));
        q.ParamByName(QStringLiteral("OID")).setAsLargeInt(oid);
        q.Open();
        for (; !q.Eof(); q.Next())
            rows.append({q.Fields(0).AsString().toLongLong(), q.Fields(1).AsString(), q.Fields(2).AsString()});
        q.Close();
    }
    for (const Row &row : rows) {
        TProcArg a;
        a.name = row.name;
        a.role = row.mode == QLatin1String("o")   ? TArgRole::Out
                 : row.mode == QLatin1String("b") ? TArgRole::InOut
                                                  : TArgRole::In;
        const TypeInfo info = typeInfo(connection, schema, row.type, &a.members);
        a.typeName = info.typeName;
        a.castType = info.castType;
        a.isArray = info.isArray;
        a.memberWise = info.memberWise && !info.isArray;
        if (!a.memberWise)
            a.members.clear();
        args.append(a);
    }
    return args;
}

QString ValueToSend(TkxConnection &connection, const QString &value, const QString &typeName)
{
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    static const QRegularExpression decimal(
        QStringLiteral("^\\s*[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    if (typeName == QLatin1String("int2") || typeName == QLatin1String("int4") || typeName == QLatin1String("int8")) {
        if (!integer.match(value).hasMatch())
            RaiseConversionError(value, QStringLiteral("整数値"));
        return value.trimmed();
    }
    if (typeName == QLatin1String("numeric") || typeName == QLatin1String("float4")
        || typeName == QLatin1String("float8")) {
        if (!decimal.match(value).hasMatch())
            RaiseConversionError(value, QStringLiteral("浮動小数点数"));
        return value.trimmed(); // as typed: no digit is lost
    }
    if (typeName == QLatin1String("bool")) {
        const QString t = value.trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("true");
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("false");
        bool ok = false;
        const double n = t.toDouble(&ok);
        if (!ok)
            RaiseConversionError(value, QStringLiteral("ブール値"));
        return n != 0 ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (isDateType(typeName))
        return dateToSend(connection, value, typeName);
    return value;
}

TStatement BuildStatement(TkxConnection &connection, const TProgram &program)
{
    TStatement s;
    const int version = connection.ServerVersionNo();
    s.useParams = hasRole(program, TArgRole::Result) || hasRole(program, TArgRole::Out)
                  || hasRole(program, TArgRole::InOut);
    const bool hasOut = hasRole(program, TArgRole::Out);
    const QString target = QuoteRawName(program.schema) + QLatin1Char('.') + QuoteRawName(program.name);
    if (!program.args.isEmpty() && program.args.first().role == TArgRole::Result && program.args.first().isArray) {
        s.lines << QStringLiteral("SELECT array_to_string(") + QuoteRawName(program.name)
                       + QStringLiteral(",  ',')")
                << QStringLiteral("  FROM ") + target;
    } else if (program.objType == otProcedure && !(hasOut && version < 140000)) {
        s.lines << QStringLiteral("CALL ") + target;
    } else {
        s.lines << QStringLiteral("SELECT * ") << QStringLiteral("  FROM ") + target;
    }

    const auto cast = [](const QString &text, const QString &type) { return text + QStringLiteral("::") + type; };
    QStringList items;
    for (int i = 0; i < program.args.size(); ++i) {
        const TProcArg &a = program.args[i];
        if (a.role == TArgRole::Result)
            continue;
        if (a.role == TArgRole::Out && skipsOut(program, version))
            continue;
        if (a.memberWise) {
            QStringList values;
            for (const TArgMember &m : a.members)
                values << (m.value.isEmpty() ? QStringLiteral("NULL") : m.value);
            // ROW(...) also for one member, where bare parentheses make no row.
            items << cast(QStringLiteral("ROW(") + values.join(QStringLiteral(", ")) + QLatin1Char(')'), a.castType);
        } else if (a.isArray) {
            items << cast(a.value.isEmpty() ? QStringLiteral("'{ NULL }'") : QStringLiteral("ARRAY[") + a.value
                                                                                  + QLatin1Char(']'),
                          a.castType);
        } else if (s.useParams) {
            TStatement::Param p;
            p.marker = QStringLiteral("P%1").arg(s.params.size() + 1);
            p.arg = i;
            if (a.role != TArgRole::Out && !a.value.isEmpty())
                p.value = ValueToSend(connection, a.value, a.typeName);
            s.params.append(p);
            items << cast(QLatin1Char(':') + p.marker, a.castType);
        } else {
            items << cast(a.value.isEmpty() ? QStringLiteral("NULL")
                                            : QuoteLiteral(ValueToSend(connection, a.value, a.typeName)),
                          a.castType);
        }
    }
    s.lines.last() += QLatin1Char('(') + items.join(QStringLiteral(", ")) + QStringLiteral(");");
    return s;
}

QStringList TStatement::markers() const
{
    QStringList out;
    for (const Param &p : params)
        out << p.marker;
    return out;
}

QVariantList TStatement::values() const
{
    QVariantList out;
    for (const Param &p : params)
        out << p.value;
    return out;
}

TCallResult RunCall(TkxQuery &query, const QString &sql, const QStringList &markers, const QVariantList &values,
                    bool canOpen)
{
    TCallResult result;
    query.ResourceOptions().ParamCreate = true;
    query.setSQL(sql);
    for (int i = 0; i < markers.size(); ++i) {
        TkxParam &param = query.ParamByName(markers[i]);
        if (values.value(i).isNull()) {
            param.setDataType(ftWideString);
            param.Clear();
        } else {
            param.setAsWideString(values[i].toString());
        }
    }
    if (!canOpen) {
        query.ExecSQL();
        return result;
    }
    query.Open();
    result.columns = query.FieldNames();
    // Every row first (the reading waits with events running), then their
    // texts by index: no record cursor walks a million rows.
    query.FetchAll();
    const int fields = query.FieldCount();
    const int records = query.RecordCount();
    result.rows.reserve(records);
    for (int r = 0; r < records; ++r) {
        QStringList row;
        row.reserve(fields);
        for (int c = 0; c < fields; ++c)
            row << query.TextAt(r, c);
        result.rows.append(row);
    }
    query.Close();
    return result;
}

QStringList OutputLines(const TProgram &program, const TStatement &statement, const TCallResult &result)
{
    QStringList out{QStringLiteral("【 実行後パラメータ値 】")};
    const auto field = [&](const QString &name) {
        const int column = int(result.columns.indexOf(name));
        if (column < 0 || result.rows.isEmpty())
            return QString();
        return result.rows.first().value(column);
    };
    const auto line = [&](const QString &path, const QString &value) { out << path + QStringLiteral(" : ") + value; };
    for (int i = 0; i < program.args.size(); ++i) {
        const TProcArg &a = program.args[i];
        if (a.role == TArgRole::Result) {
            QString all;
            for (const QStringList &row : result.rows)
                for (const QString &value : row)
                    all += (all.isEmpty() ? QString() : QStringLiteral("\t")) + value;
            line(a.name, all);
            continue;
        }
        const bool fromResult = a.role == TArgRole::Out || a.role == TArgRole::InOut;
        if (a.memberWise) {
            if (fromResult)
                line(a.name, field(a.name));
            for (const TArgMember &m : a.members)
                line(a.name + QLatin1Char('.') + m.name, fromResult ? field(m.name) : m.value);
            continue;
        }
        if (fromResult) {
            line(a.name, field(a.name));
            continue;
        }
        QString value = a.value;
        for (const TStatement::Param &p : statement.params)
            if (p.arg == i)
                value = p.value.toString();
        line(a.name, value);
    }
    return out;
}

} // namespace execproc
