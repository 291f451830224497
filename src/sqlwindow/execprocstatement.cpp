/*
 * Turns a stored program and the argument values typed for it into a call, runs the call and
 * formats what came back. The LoadArguments functions read the catalog, for plain programs and for
 * package members, and both end in buildArguments, which gives one list of TProcArg. The caller
 * fills in the values, BuildStatement makes the SQL text and its parameters, and RunCall binds,
 * executes and reads. OutputLines then matches the result with the same argument list. Parameters
 * refer to arguments by index, so the list must not change between building and output.
 */
#include "sqlwindow/execprocstatement.h"

#include "core/catalogquery.h"
#include "core/catalogread.h"
#include "core/catalogvalue.h"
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

// For an array the name is that of the element type, while format_type keeps the array itself:
// integer[] gives int4 and the cast type integer[]. The last column is 1 only for a free-standing
// composite type in the program's own schema; the row type of a table has another relkind and
// gives 0.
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

// Positive attnum leaves out the system columns, and dropped columns stay in pg_attribute, so they
// are filtered too. The order by attnum matters, because BuildStatement puts the members into
// ROW(...) by position.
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
    // The plain type name selects the conversion in ValueToSend; the cast type is the spelling
    // written after "::" in the statement.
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
    const QStringList names = {QStringLiteral("SCHEMA"), QStringLiteral("OID")};
    TypeInfo info;
    {
        // The block ends this reader before the member query opens on the same connection. An
        // unknown oid returns an info with empty names and both flags false.
        CatalogRead r(&connection, QString::fromLatin1(TypeSql), names, {schema, QString::number(oid)});
        if (r.Eof())
            return info;
        info.typeName = r.Text(0);
        info.isArray = isTrue(r.Text(1));
        info.castType = r.Text(2);
        info.memberWise = isTrue(r.Text(3));
    }
    // The caller passes no list for a return type, whose members are not needed.
    if (info.memberWise && members) {
        for (CatalogRead r(&connection, QString::fromLatin1(MembersSql), {QStringLiteral("OID")}, {QString::number(oid)});
             !r.Eof(); r.Next()) {
            TArgMember m;
            m.name = r.Text(0);
            m.typeName = r.Text(1);
            m.isArray = isTrue(r.Text(2));
            m.castType = r.Text(3);
            members->append(m);
        }
        // A composite type without any live column is treated as a single value, since there is
        // nothing to fill in member by member.
        info.memberWise = !members->isEmpty();
    }
    return info;
}

} // namespace

QString EvaluateOnServer(TkxConnection &connection, const QString &text)
{
    // The text is evaluated as an expression, so 1 + 1 comes back as 2. A failure returns the text
    // unchanged, which dateToSend uses to recognise it; an abort is passed on so that it still
    // stops the whole operation.
    try {
        return CatalogScalar(&connection, QStringLiteral("select ") + text).toString();
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &) {
        return text;
    }
}

namespace {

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
    // A bare date fits all three types: 2024/03/05 becomes 2024-03-05.
    const QDate date = QDate::fromString(text, fs.ShortDateFormat);
    if (date.isValid())
        return date.toString(Qt::ISODate);
    // A date with a time is not cut down here for a date argument. The empty answer leaves the
    // decision to the server in dateToSend.
    if (typeName == QLatin1String("date"))
        return {};
    // Both time formats are tried in turn, and either way the result is written with seconds.
    for (const QString &time : {fs.LongTimeFormat, fs.ShortTimeFormat}) {
        const QDateTime dt = QDateTime::fromString(text, fs.ShortDateFormat + QLatin1Char(' ') + time);
        if (dt.isValid())
            return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return {};
}

QString dateToSend(TkxConnection &connection, const QString &value, const QString &typeName)
{
    // Three steps, from cheap to costly: the program's own formats without the server, then the
    // server's reading of the text, then the text as an expression. The first success decides what
    // is sent.
    const QString own = fromProgramFormat(value, typeName);
    if (!own.isEmpty())
        return own;
    // The server's input conversion of the text as a bound value.
    try {
        // Only success counts here, and the result is dropped. The value goes out as typed,
        // because the server has just shown that it can read it.
        CatalogScalar(&connection, QStringLiteral("SELECT CAST(:V AS %1)").arg(typeName), {value});
        return value;
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &) {
    }
    // An expression such as now() or current_date, evaluated as one statement
    // (a text the server cannot evaluate comes back as it is, and the server
    // has refused that one already).
    const QString evaluated = EvaluateOnServer(connection, value);
    // An expression such as current_date + 1 fails the first cast and arrives here evaluated. Its
    // result is cast as well, so that an expression of an unfitting type is refused before the
    // call.
    if (evaluated != value) {
        try {
            CatalogScalar(&connection, QStringLiteral("SELECT CAST(:V AS %1)").arg(typeName), {evaluated});
            return evaluated;
        } catch (const EAbort &) {
            throw;
        } catch (const Exception &) {
        }
    }
    throw EArgTypeMismatch();
}

// Asks for a turn every 1024 rows of a long loop.
class TRowTurns
{
public:
    // Only a reference to the turn is kept, so the turn must outlive this object.
    explicit TRowTurns(const TTurn &turn) : m_turn(turn) {}
    void operator()()
    {
        // The mask is zero at 1024, 2048 and so on. An empty turn is tested first and costs no
        // counting.
        if (m_turn && (++m_count & 1023) == 0)
            m_turn();
    }

private:
    const TTurn &m_turn;
    unsigned m_count = 0;
};

bool hasRole(const TProgram &p, TArgRole role)
{
    for (const TProcArg &a : p.args)
        if (a.role == role)
            return true;
    return false;
}

// OUT arguments that are not passed: a function's always, a procedure's
// before version 14, whose CALL did not take them; a package procedure's are
// passed on every version.
bool skipsOut(const TProgram &p, int serverVersion)
{
    // With server version 130011 a plain procedure's OUT arguments are left out; with 140002 they
    // are passed.
    return p.callKind() == otFunction || (p.objType == otProcedure && serverVersion < 140000);
}

} // namespace

bool DebuggerInstalled(TkxConnection &connection)
{
    // The view lists extensions that could be installed as well; installed_version is filled only
    // for one created in the connected database.
    CatalogRead r(&connection,
                  QStringLiteral("SELECT count(*) FROM pg_available_extensions"
                                 " WHERE name = 'pldbgapi' AND installed_version is not null"),
                  {}, {});
    return !r.Eof() && r.Int(0) > 0;
}

QString ArgTypeList(TkxConnection &connection, qint64 oid)
{
    // proallargtypes is null when a program has only input arguments, so proargtypes stands in.
    // The ordinality keeps the declared order, giving for example "int4,text".
    CatalogRead r(&connection,
                  QStringLiteral("SELECT string_agg(t.typname, ',' ORDER BY a.n)"
                                 "  FROM pg_proc p,"
                                 "       unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) WITH ORDINALITY AS a(typ, n)"
                                 "  JOIN pg_type t ON t.oid = a.typ"
                                 " WHERE p.oid = :OID"),
                  {QStringLiteral("OID")}, {QString::number(oid)});
    return r.Eof() ? QString() : r.Text(0);
}

namespace {

struct ArgRow
{
    qint64 type;
    QString mode, name;
};

QList<TProcArg> buildArguments(TkxConnection &connection, const QString &schema, qint64 returnType,
                               const QList<ArgRow> &rows)
{
    QList<TProcArg> args;
    // Any return type from 0 up puts a RESULT entry at the front, and -1 means none.
    // BuildStatement relies on that place when it looks at the first argument only.
    if (returnType >= 0) {
        TProcArg r;
        r.role = TArgRole::Result;
        r.name = QStringLiteral("RESULT");
        const TypeInfo info = typeInfo(connection, schema, returnType, nullptr);
        r.typeName = info.typeName;
        r.castType = info.castType;
        r.isArray = info.isArray;
        args.append(r);
    }
    for (const ArgRow &row : rows) {
        TProcArg a;
        a.name = row.name;
        // The modes i, v and t all become In; v and t are kept apart by the two flags below. A
        // table column therefore has the role In but is not passed, and its value is read from the
        // result.
        a.role = row.mode == QLatin1String("o")   ? TArgRole::Out
                 : row.mode == QLatin1String("b") ? TArgRole::InOut
                                                  : TArgRole::In;
        a.variadic = row.mode == QLatin1String("v");
        a.tableColumn = row.mode == QLatin1String("t");
        const TypeInfo info = typeInfo(connection, schema, row.type, &a.members);
        a.typeName = info.typeName;
        a.castType = info.castType;
        a.isArray = info.isArray;
        // An array is entered as one value, so the members found for it are cleared again below.
        a.memberWise = info.memberWise && !info.isArray;
        if (!a.memberWise)
            a.members.clear();
        args.append(a);
    }
    return args;
}

QStringList splitLines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    // Splitting an empty text would give one empty line. The empty list lets ArgumentsFromLines
    // tell a missing array from a filled one.
    return text.isEmpty() ? QStringList() : text.split(lineBreak);
}

} // namespace

QList<TProcArg> LoadArguments(TkxConnection &connection, const QString &schema, int objType, qint64 oid)
{
    const QStringList oidName = {QStringLiteral("OID")};
    const QStringList oidValue = {QString::number(oid)};
    qint64 returnType = -1;
    // Only functions get a return type here. A function whose oid is no longer in the catalog
    // gives an empty list, without even a RESULT entry.
    if (objType == otFunction) {
        CatalogRead r(&connection, QStringLiteral("SELECT prorettype FROM pg_proc WHERE oid = :OID"), oidName, oidValue);
        if (r.Eof() || r.IsNull(0))
            return {};
        returnType = r.Text(0).toLongLong();
    }
    QList<ArgRow> rows;
    // Ordinality counts from 1, which matches the subscripts of the mode and name arrays in the
    // query.
    for (CatalogRead r(&connection, QString::fromLatin1(ArgumentsSql), oidName, oidValue); !r.Eof(); r.Next())
        rows.append({r.Text(0).toLongLong(), r.Text(1), r.Text(2)});
    return buildArguments(connection, schema, returnType, rows);
}

QList<TProcArg> ArgumentsFromLines(TkxConnection &connection, const QString &schema, qint64 returnType,
                                   const QString &typeLines, const QString &modeLines, const QString &nameLines)
{
    const QStringList types = splitLines(typeLines);
    const QStringList modes = splitLines(modeLines);
    const QStringList names = splitLines(nameLines);
    QList<ArgRow> rows;
    // The catalog has no mode array when all arguments are input, and no name array when none is
    // named. The defaults are then "i" and "$1", "$2" and so on. A list that is merely too short
    // gives an empty mode, which counts as In.
    for (int i = 0; i < types.size(); ++i)
        rows.append({types[i].trimmed().toLongLong(), modes.isEmpty() ? QStringLiteral("i") : modes.value(i),
                     names.isEmpty() ? QStringLiteral("$%1").arg(i + 1) : names.value(i)});
    return buildArguments(connection, schema, returnType, rows);
}

namespace package {

QString SubProgramsSql(int serverVersion)
{
    // The literals put no blanks around the helper texts, so those texts must bring their own
    // separators. Overloads share a name; the two type columns tell them apart.
    return QStringLiteral("SELECT eltname, eltdatatype::VARCHAR, argtypes::VARCHAR FROM")
           + GetEdbPackageItemSQL() + QStringLiteral("ele")
           + QStringLiteral(" LEFT JOIN") + GetEdbPackageSQL(serverVersion)
           + QStringLiteral("pkg ON ele.packageoid = pkg.oid"
                            " LEFT JOIN pg_namespace nsp ON pkg.pkgnamespace = nsp.oid"
                            " WHERE 0 = 0"
                            " AND eltclass <> 'V'"
                            " AND pkgname = :PKG_NAME"
                            " AND nsp.nspname = :SCHEMA_NAME"
                            " ORDER BY 1");
}

// LoadArguments reads this result by column number, so the order inside the sub-select is fixed:
// after the schema and package names, eltclass is column 6 and argnames column 13. The key
// compares the return type and input types as text, for example "23,25 1043".
QString ArgumentsSql(int serverVersion)
{
    // The type, mode and name arrays as lines, as the plain programs' are.
    return QStringLiteral(
               "SELECT nsp.nspname, pkg.pkgname, edb_pkg_prc.*"
               "  FROM (SELECT oid AS eltoid, pronamespace AS packageoid, proname AS eltname,"
               "               proaccess AS visibility, DECODE(protype,'0','F','1','P' ) AS eltclass,"
               "               prorettype AS eltdatatype, pronargs AS nargs, pronargdefaults AS argdefnum,"
               "               proargtypes AS org_argtypes,"
               "               array_to_string(coalesce(proallargtypes, proargtypes::oid[]), E'\\r\\n') AS argtypes,"
               "               array_to_string(proargmodes, E'\\r\\n') AS argmodes,"
               "               array_to_string(proargnames, E'\\r\\n') AS argnames"
               "          FROM pg_proc"
               "         WHERE pg_proc.pronamespace IN (SELECT oid FROM pg_namespace WHERE nspparent != 0)"
               "       ) AS edb_pkg_prc"
               "  JOIN")
           + GetEdbPackageSQL(serverVersion)
           + QStringLiteral("pkg ON edb_pkg_prc.packageoid = pkg.oid"
                            "  JOIN pg_namespace nsp ON pkg.pkgnamespace = nsp.oid"
                            " WHERE nsp.nspname = :SCHEMA_NAME"
                            "   AND pkg.pkgname = :PACKAGE_NAME"
                            "   AND eltname = :SUB_PROGRAM_NAME"
                            "   AND eltdatatype::text || ',' || org_argtypes::text = :SUB_PROGRAM_KEY");
}

QString OidSql(int serverVersion)
{
    return QStringLiteral(" SELECT pac.oid FROM") + GetEdbPackageSQL(serverVersion)
           + QStringLiteral(" pac"
                            " LEFT JOIN pg_namespace nsp ON pac.pkgnamespace = nsp.oid"
                            " WHERE nsp.nspname = :schema AND pac.pkgname = :name");
}

QString SubProgramOidSql()
{
    // A package acts as the namespace of its subprograms, hence the package oid in pronamespace.
    // The argument types are compared in their text form, oids with a blank between, which tells
    // overloads apart.
    return QStringLiteral("SELECT oid FROM pg_proc WHERE pronamespace = :pkgoid and proname = :proname"
                          " and proargtypes::VARCHAR = :proargtypes");
}

QList<TSubProgram> SubPrograms(TkxConnection &connection, const QString &schema, const QString &packageName)
{
    QList<TSubProgram> items;
    // Each item is the name and a key of return type, comma and argument types. ArgumentsSql
    // matches the whole key, and TargetOid the part behind the comma.
    for (CatalogRead r(&connection, SubProgramsSql(connection.ServerVersionNo()),
                       {QStringLiteral("PKG_NAME"), QStringLiteral("SCHEMA_NAME")}, {packageName, schema});
         !r.Eof(); r.Next())
        items.append({r.Text(0), r.Text(1) + QLatin1Char(',') + r.Text(2)});
    return items;
}

void LoadArguments(TkxConnection &connection, TProgram &program)
{
    // Cleared before the read, so a subprogram that is not found leaves kind -1 and no arguments
    // rather than those of the one before.
    program.subObjType = -1;
    program.args.clear();
    // The columns of ArgumentsSql: the sub-select's eltclass, eltdatatype,
    // argtypes, argmodes and argnames.
    enum { colClass = 6, colReturnType = 7, colTypes = 11, colModes = 12, colNames = 13 };
    bool function = false;
    qint64 returnType = -1;
    QString types, modes, names;
    {
        CatalogRead r(&connection, ArgumentsSql(connection.ServerVersionNo()),
                      {QStringLiteral("SCHEMA_NAME"), QStringLiteral("PACKAGE_NAME"), QStringLiteral("SUB_PROGRAM_NAME"),
                       QStringLiteral("SUB_PROGRAM_KEY")},
                      {program.schema, program.name, program.subProgram, program.subKey});
        if (r.Eof())
            return;
        function = r.Text(colClass) == QLatin1String("F");
        returnType = r.Text(colReturnType).toLongLong();
        types = r.Text(colTypes);
        modes = r.Text(colModes);
        names = r.Text(colNames);
    }
    program.subObjType = function ? otFunction : otProcedure;
    // A procedure passes -1 whatever the return type column holds, so it gets no RESULT entry.
    program.args = ArgumentsFromLines(connection, program.schema, function ? returnType : -1, types, modes, names);
}

qint64 SubProgramOid(TkxConnection &connection, qint64 pkgOid, const QString &name, const QString &argTypes)
{
    CatalogRead r(&connection, SubProgramOidSql(),
                  {QStringLiteral("pkgoid"), QStringLiteral("proname"), QStringLiteral("proargtypes")},
                  {QString::number(pkgOid), name, argTypes});
    // -1 stands for not found, as in TargetOid, since real oids are never negative.
    return r.Eof() || r.IsNull(0) ? -1 : r.Text(0).toLongLong();
}

qint64 TargetOid(TkxConnection &connection, TProgram &program)
{
    // program.oid holds the oid of the package, not of the subprogram. It is looked up once and
    // then kept in the program for later calls.
    if (program.oid < 0) {
        CatalogRead r(&connection, OidSql(connection.ServerVersionNo()), {QStringLiteral("schema"), QStringLiteral("name")},
                      {program.schema, program.name});
        if (r.Eof() || r.IsNull(0))
            return -1;
        program.oid = r.Text(0).toLongLong();
    }
    // From the key "23,25 1043" this takes "25 1043". A subprogram without arguments has the key
    // "23," and leaves an empty text, which is also how the catalog shows an empty type list.
    const int comma = int(program.subKey.indexOf(QLatin1Char(',')));
    return SubProgramOid(connection, program.oid, program.subProgram, program.subKey.mid(comma + 1));
}

} // namespace package

QString ValueToSend(TkxConnection &connection, const QString &value, const QString &typeName)
{
    // Only the form is tested, not the range: 99999 passes for int2 and is left to the server. The
    // text must not be empty, which is why callers turn an empty value into NULL first.
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    // Accepts 1., .5 and 1e-3, but no lone sign or point, and no words such as NaN.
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
        // Any other number decides by being zero or not: 0 gives false, 2 gives true. Words such
        // as yes count as conversion errors.
        const double n = t.toDouble(&ok);
        if (!ok)
            RaiseConversionError(value, QStringLiteral("ブール値"));
        return n != 0 ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (isDateType(typeName))
        return dateToSend(connection, value, typeName);
    // Other types go out untouched, with their blanks, because in a text argument the blanks may
    // matter.
    return value;
}

void SetParamValue(TkxConnection &connection, TStatement::Param &param, const QString &value, const QString &typeName)
{
    // An empty value becomes NULL for every type, so an empty string cannot be passed to a text
    // argument this way.
    param.value = value.isEmpty() ? QVariant() : QVariant(ValueToSend(connection, value, typeName));
}

QString FormatArgLiteral(TkxConnection &connection, const QString &value, const QString &typeName,
                         const QString &castType)
{
    // The value must not be empty; BuildStatement writes NULL itself in that case. The number 5
    // for an integer argument becomes a quoted 5 followed by ::integer.
    return QuoteLiteral(ValueToSend(connection, value, typeName)) + QStringLiteral("::") + castType;
}

QString GetNodePath(const TProcArg &arg, const TArgMember *member)
{
    const auto text = [](const QString &name) { return name.isEmpty() ? QStringLiteral("(i)") : name; };
    if (!member)
        return text(arg.name);
    // A member without a name reads "a(i)".
    QString path = text(arg.name) + QLatin1Char('.') + text(member->name);
    // An argument emp with a member name reads "emp.name", with an unnamed member "emp(i)". An
    // unnamed argument alone reads "(i)".
    return path.replace(QStringLiteral(".(i)"), QStringLiteral("(i)"));
}

TStatement BuildStatement(TkxConnection &connection, const TProgram &program)
{
    TStatement s;
    const int version = connection.ServerVersionNo();
    // Anything that hands a value back makes the call use bound parameters. A procedure with input
    // arguments only gets its values as literals in the text.
    s.useParams = hasRole(program, TArgRole::Result) || hasRole(program, TArgRole::Out)
                  || hasRole(program, TArgRole::InOut);
    const bool hasOut = hasRole(program, TArgRole::Out);
    QString target = QuoteRawName(program.schema) + QLatin1Char('.') + QuoteRawName(program.name);
    if (program.isPackage())
        target += QLatin1Char('.') + QuoteRawName(program.subProgram);
    // An array result is joined on the server to one comma-separated text.
    if (!program.args.isEmpty() && program.args.first().role == TArgRole::Result && program.args.first().isArray) {
        // The result column carries the called program's name.
        s.lines << QStringLiteral("SELECT array_to_string(") + QuoteRawName(program.callName())
                       + QStringLiteral(",  ',')")
                << QStringLiteral("  FROM ") + target;
    } else if (program.callKind() == otProcedure && !(hasOut && version < 140000)) {
        // Procedures are called with CALL, except one with OUT arguments before version 14:
        // skipsOut drops those for a plain procedure, and it is run through the SELECT form
        // instead.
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
        // Table columns exist only in the result, so they are never passed.
        if ((a.role == TArgRole::Out && skipsOut(program, version)) || a.tableColumn)
            continue;
        QString item;
        if (a.memberWise) {
            // Member values enter the text as SQL, so 1 and an empty value give ROW(1, NULL) with
            // the cast to the composite type.
            QStringList values;
            for (const TArgMember &m : a.members)
                values << (m.value.isEmpty() ? QStringLiteral("NULL") : m.value);
            // ROW(...) also for one member, where bare parentheses make no row.
            item = cast(QStringLiteral("ROW(") + values.join(QStringLiteral(", ")) + QLatin1Char(')'), a.castType);
        } else if (a.isArray) {
            // The elements are typed as SQL too: 1, 2 becomes ARRAY[1, 2]::integer[]. An empty
            // value gives an array holding one NULL, not a NULL array.
            item = cast(a.value.isEmpty() ? QStringLiteral("'{ NULL }'")
                                          : QStringLiteral("ARRAY[") + a.value + QLatin1Char(']'),
                        a.castType);
        } else if (s.useParams) {
            TStatement::Param p;
            // Markers count the parameters, not the arguments. With RESULT at 0, an array at 1 and
            // an integer at 2, the integer gets P1 and the index 2.
            p.marker = QStringLiteral("P%1").arg(s.params.size() + 1);
            p.arg = i;
            // An OUT argument that has to be passed only fills its place, so it goes as NULL
            // whatever value it holds.
            SetParamValue(connection, p, a.role == TArgRole::Out ? QString() : a.value, a.typeName);
            s.params.append(p);
            item = cast(QLatin1Char(':') + p.marker, a.castType);
        } else {
            item = a.value.isEmpty() ? cast(QStringLiteral("NULL"), a.castType)
                                     : FormatArgLiteral(connection, a.value, a.typeName, a.castType);
        }
        // The declared type of a variadic argument is an array; the keyword passes that array
        // whole instead of as one element.
        items << (a.variadic ? QStringLiteral("VARIADIC ") + item : item);
    }
    // In each form above the target ends the last line, so the argument list can follow it
    // directly.
    s.lines.last() += QLatin1Char('(') + items.join(QStringLiteral(", ")) + QStringLiteral(");");
    return s;
}

QStringList TStatement::markers() const
{
    // Built in the same order as values(), because BindCall pairs the two lists by index.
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

void BindCall(TkxQuery &query, const QString &sql, const QStringList &markers, const QVariantList &values)
{
    // Set before the SQL text, since the markers are looked up by name right after it.
    query.ResourceOptions().ParamCreate = true;
    query.setSQL(sql);
    for (int i = 0; i < markers.size(); ++i) {
        TkxParam &param = query.ParamByName(markers[i]);
        // A missing entry counts as null too. The type is set even for NULL, so a parameter has
        // the same type filled or empty; the casts in the statement turn the text into the
        // argument's type.
        if (values.value(i).isNull()) {
            param.setDataType(ftWideString);
            param.Clear();
        } else {
            param.setAsWideString(values[i].toString());
        }
    }
}

TCallResult ReadCallRows(TkxQuery &query, const TTurn &turn)
{
    TCallResult result;
    result.columns = query.FieldNames();
    // Every row first (the reading waits with events running), then their
    // texts by index: no record cursor walks a million rows.
    // A statement that another part of the program runs on the session
    // during a turn first reads the rest of this result for it.
    query.FetchOptions().AutoFetchAll = afAll;
    query.FetchAll([&](int) {
        if (turn)
            turn();
        // Returning true lets the fetch go on to the last row.
        return true;
    });
    TRowTurns turns(turn);
    const int fields = query.FieldCount();
    const int records = query.RecordCount();
    result.rows.reserve(records);
    for (int r = 0; r < records; ++r) {
        turns();
        QStringList row;
        row.reserve(fields);
        for (int c = 0; c < fields; ++c)
            row << query.TextAt(r, c);
        result.rows.append(row);
    }
    // Closed only after all texts are copied, so the result no longer depends on the query.
    query.Close();
    return result;
}

TCallResult RunCall(TkxQuery &query, const QString &sql, const QStringList &markers, const QVariantList &values,
                    bool canOpen, const TTurn &turn)
{
    BindCall(query, sql, markers, values);
    // Without rows to open the result stays empty, and OutputLines then shows empty texts for the
    // output arguments.
    if (!canOpen) {
        query.ExecSQL();
        return {};
    }
    query.Open();
    return ReadCallRows(query, turn);
}

QStringList OutputLines(const TProgram &program, const TStatement &statement, const TCallResult &result,
                        const TTurn &turn)
{
    TRowTurns turns(turn);
    QStringList out{QStringLiteral("【 実行後パラメータ値 】")};
    // Output arguments are found by column name in the first row only. A missing column or an
    // empty result gives an empty text.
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
            // All rows of the result go into one line with tabs between: the rows (1, a) and (2,
            // b) read 1, a, 2, b.
            QString all;
            for (const QStringList &row : result.rows) {
                turns();
                for (const QString &value : row)
                    all += (all.isEmpty() ? QString() : QStringLiteral("\t")) + value;
            }
            line(GetNodePath(a), all);
            continue;
        }
        const bool fromResult = a.role == TArgRole::Out || a.role == TArgRole::InOut || a.tableColumn;
        if (a.memberWise) {
            // A composite output is looked up under its own name and again member by member, as
            // either may be a column of the result. The names that are not columns show empty.
            if (fromResult)
                line(GetNodePath(a), field(a.name));
            for (const TArgMember &m : a.members)
                line(GetNodePath(a, &m), fromResult ? field(m.name) : m.value);
            continue;
        }
        if (fromResult) {
            line(GetNodePath(a), field(a.name));
            continue;
        }
        // An argument sent as a parameter shows its converted value: a date typed as 2024/03/05
        // reads 2024-03-05, and NULL reads empty. Arrays and literals have no parameter and show
        // the text as typed.
        QString value = a.value;
        for (const TStatement::Param &p : statement.params)
            if (p.arg == i)
                value = p.value.toString();
        line(GetNodePath(a), value);
    }
    return out;
}

} // namespace execproc
