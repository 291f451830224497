/*
 * Turns the catalog's description of a table into generator columns and decides which value rule
 * each may take. LoadGenTable reads the columns and keys into a TGenTable; SetDefaultRules then
 * gives a first rule per column, and ApplyMode repairs the rules after a change of mode by asking
 * AllowedRules. These steps need the keys and the DataType, Default and ServerFilled fields
 * already loaded, since each choice is made from them. The type tests are exact lookups in
 * constant name lists, so they depend on the spelling format_type gives without a modifier. No
 * state is kept between calls: the results live in the table passed in or returned.
 */
#include "datamove/datagenmodel.h"

#include "core/catalogread.h"
#include "core/filehelpers.h"
#include "core/kxsession.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"

#include <QDir>
#include <algorithm>
#include <array>

namespace {

// Indexed by the TSetType ordinal, so the order must follow the enumeration: stIn is 10 and
// element 10 is 選択値. A missing last name would still compile and leave a null pointer in its
// place.
const std::array<const char *, SetTypeCount> SetTypeNames = {
    "未指定", "連番", "連番(日付)", "連番(時間)", "連番(日時)", "乱数値(数値)", "乱数値(文字)", "乱数値(日付)",
    "乱数値(時間)", "乱数値(日時)", "選択値", "固定値", "テンプレート", "リンクテーブル値", "親テーブル値"};

// A type absent from this list, such as boolean, an array or a type with time zone, gets stNone as
// its only rule, because SetDefaultRules and AllowedRules test it before anything else.
const QStringList GenTypeNames = {
    QStringLiteral("smallint"), QStringLiteral("integer"), QStringLiteral("bigint"), QStringLiteral("real"),
    QStringLiteral("double precision"), QStringLiteral("numeric"), QStringLiteral("decimal"),
    QStringLiteral("character"), QStringLiteral("char"), QStringLiteral("character varying"),
    QStringLiteral("varchar"), QStringLiteral("national character"), QStringLiteral("nchar"),
    QStringLiteral("national character varying"), QStringLiteral("nvarchar"), QStringLiteral("text"),
    QStringLiteral("date"), QStringLiteral("time without time zone"), QStringLiteral("timestamp without time zone")};

const QStringList CharTypeNames = {
    QStringLiteral("character"), QStringLiteral("char"), QStringLiteral("character varying"),
    QStringLiteral("varchar"), QStringLiteral("text"), QStringLiteral("national character"),
    QStringLiteral("nchar"), QStringLiteral("national character varying"), QStringLiteral("nvarchar")};

// Wider than GenTypeNames: the array and serial names count as numbers here, but being in this
// list alone does not let a column take a rule.
const QStringList NumberTypeNames = {
    QStringLiteral("bigint"), QStringLiteral("bigserial"), QStringLiteral("double precision"),
    QStringLiteral("integer"), QStringLiteral("numeric"), QStringLiteral("real"), QStringLiteral("smallint"),
    QStringLiteral("serial"), QStringLiteral("bigint[]"), QStringLiteral("bigserial[]"),
    QStringLiteral("double precision[]"), QStringLiteral("integer[]"), QStringLiteral("numeric[]"),
    QStringLiteral("real[]"), QStringLiteral("smallint[]"), QStringLiteral("serial[]")};

const QStringList NumericTypeNames = {QStringLiteral("numeric"), QStringLiteral("numeric[]")};

// Decides in LoadGenTable whether the numbers in the type text are taken as length and scale. The
// character types stand here too but are caught by the earlier IsCharType test.
const QStringList TypeModNames = {
    QStringLiteral("character"), QStringLiteral("char"), QStringLiteral("character varying"),
    QStringLiteral("varchar"), QStringLiteral("bit"), QStringLiteral("bit varying"), QStringLiteral("numeric"),
    QStringLiteral("character[]"), QStringLiteral("char[]"), QStringLiteral("character varying[]"),
    QStringLiteral("varchar[]"), QStringLiteral("bit[]"), QStringLiteral("bit varying[]"),
    QStringLiteral("numeric[]"), QStringLiteral("interval"), QStringLiteral("interval[]"),
    QStringLiteral("interval SECOND"), QStringLiteral("interval SECOND[]"),
    QStringLiteral("interval DAY TO SECOND"), QStringLiteral("interval DAY TO SECOND[]"),
    QStringLiteral("interval HOUR TO SECOND"), QStringLiteral("interval HOUR TO SECOND[]"),
    QStringLiteral("interval MINUTE TO SECOND"), QStringLiteral("interval MINUTE TO SECOND[]")};

// One row per key column of every primary, unique and foreign key, in
// constraint-name order; a foreign key's row carries its referenced table and
// column, wherever that table lies.
const QString KeysSQL = QStringLiteral(
    "SELECT CO.conname, CO.contype, OA.attname, RN.nspname, RC.relname, RA.attname, array_length(CO.conkey, 1)\n"
    "FROM   pg_constraint CO\n"
    "JOIN   pg_class CL ON CL.oid = CO.conrelid\n"
    "JOIN   pg_namespace NS ON NS.oid = CL.relnamespace\n"
    "CROSS JOIN LATERAL unnest(CO.conkey, CO.confkey) WITH ORDINALITY AS K(own, ref, n)\n"
    "JOIN   pg_attribute OA ON OA.attrelid = CO.conrelid AND OA.attnum = K.own\n"
    "LEFT JOIN pg_class RC ON RC.oid = CO.confrelid\n"
    "LEFT JOIN pg_namespace RN ON RN.oid = RC.relnamespace\n"
    "LEFT JOIN pg_attribute RA ON RA.attrelid = CO.confrelid AND RA.attnum = K.ref\n"
    "WHERE  CO.contype IN ('p', 'u', 'f') AND NS.nspname = :SCHEMA AND CL.relname = :TBLNAME\n"
    "ORDER BY CO.conname, K.n");

struct TGenQueries
{
    QString Columns;
    QString Keys;
};

// The texts of the column and key reads for the server's version.
// Columns in attribute order; the modifier's numbers are cut from the type
// text with its modifier below. The last field is true for a column the
// server fills itself and takes no value for: an identity column GENERATED
// ALWAYS (from version 10) or a generated column (from version 12).
TGenQueries PrepareQueries(int serverVersion)
{
    // Naming a catalog column the server does not have would fail the whole read, so the test is
    // chosen by version: 110000 gets the identity test alone, and 90600 gets the constant false,
    // which leaves the field empty on each row.
    const QString filled = serverVersion >= 120000  ? QStringLiteral("A.attidentity = 'a' OR A.attgenerated <> ''")
                           : serverVersion >= 100000 ? QStringLiteral("A.attidentity = 'a'")
                                                     : QStringLiteral("false");
    // format_type is read twice: without the modifier for the exact lookups in the type lists,
    // with it for display and for the numbers. A varchar(20) column gives "character varying" and
    // "character varying(20)". The outer join to pg_attrdef keeps the columns that have no
    // default.
    const QString columns = QStringLiteral(
        "SELECT A.attname, format_type(A.atttypid, NULL), format_type(A.atttypid, A.atttypmod),\n"
        "       CASE WHEN A.attnotnull THEN '1' ELSE '' END, pg_get_expr(D.adbin, D.adrelid), A.atttypmod,\n"
        "       CASE WHEN %1 THEN '1' ELSE '' END\n"
        "FROM   pg_attribute A\n"
        "JOIN   pg_class C ON C.oid = A.attrelid\n"
        "JOIN   pg_namespace N ON N.oid = C.relnamespace\n"
        "LEFT JOIN pg_attrdef D ON D.adrelid = A.attrelid AND D.adnum = A.attnum\n"
        "WHERE  A.attnum > 0 AND NOT A.attisdropped AND N.nspname = :SCHEMA AND C.relname = :TBLNAME\n"
        "ORDER BY A.attnum")
        .arg(filled);
    return TGenQueries{columns, KeysSQL};
}

const QString ColumnNamesSQL = QStringLiteral(
    "SELECT A.attname FROM pg_attribute A\n"
    "JOIN   pg_class C ON C.oid = A.attrelid\n"
    "JOIN   pg_namespace N ON N.oid = C.relnamespace\n"
    "WHERE  A.attnum > 0 AND NOT A.attisdropped AND N.nspname = :SCHEMA AND C.relname = :TBLNAME\n"
    "ORDER BY A.attnum");

// The numbers inside the first parentheses of a type text: "(10,2)" gives
// 10 and 2, "(3)" gives 3 and nothing.
void ModifierNumbers(const QString &typeText, QString &first, QString &second)
{
    first.clear();
    second.clear();
    const qsizetype open = typeText.indexOf(QLatin1Char('('));
    // Both results were cleared first, so a text without a complete pair of parentheses gives two
    // empty strings, not the values of an earlier call.
    if (open < 0)
        return;
    const qsizetype close = typeText.indexOf(QLatin1Char(')'), open);
    if (close < 0)
        return;
    const QString inner = typeText.mid(open + 1, close - open - 1);
    const qsizetype comma = inner.indexOf(QLatin1Char(','));
    if (comma < 0) {
        first = inner.trimmed();
    } else {
        first = inner.left(comma).trimmed();
        second = inner.mid(comma + 1).trimmed();
    }
}

// Whatever is neither a date nor a timestamp is taken for a time, so the caller must have checked
// IsDateTimeType before.
TSetType RandomDateRule(const QString &dataType)
{
    if (dataType == QLatin1String("date"))
        return stRandDate;
    if (dataType.startsWith(QLatin1String("timestamp")))
        return stRandDtTm;
    return stRandTime;
}

TSetType SequenceDateRule(const QString &dataType)
{
    if (dataType == QLatin1String("date"))
        return stSeqDate;
    if (dataType.startsWith(QLatin1String("timestamp")))
        return stSeqDtTm;
    return stSeqTime;
}

} // namespace

QString SetTypeName(TSetType type)
{
    const int i = static_cast<int>(type);
    return i >= 0 && i < SetTypeCount ? QString::fromUtf8(SetTypeNames[static_cast<std::size_t>(i)]) : QString();
}

// The range check must come before the cast, as the number may come from a settings file and is
// later used as an index and in switches.
TSetType SetTypeFromOrdinal(int ordinal)
{
    return ordinal >= 0 && ordinal < SetTypeCount ? static_cast<TSetType>(ordinal) : stNone;
}

namespace datagen {

bool IsGenType(const QString &dataType) { return GenTypeNames.contains(dataType); }
bool IsCharType(const QString &dataType) { return CharTypeNames.contains(dataType); }
bool IsNumberType(const QString &dataType) { return NumberTypeNames.contains(dataType); }
bool IsTypeModType(const QString &dataType) { return TypeModNames.contains(dataType); }
bool IsNumericType(const QString &dataType) { return NumericTypeNames.contains(dataType); }
// The prefix "time" covers both the time and the timestamp types, with or without a time zone;
// GenTypeNames is what narrows them to those without one.
bool IsDateTimeType(const QString &dataType)
{
    return dataType == QLatin1String("date") || dataType.startsWith(QLatin1String("time"));
}

// Reads the clock at each call. CheckRules takes the value once and uses it for both ends, so a
// range left blank at both ends has equal bounds and passes the From and To comparison.
QDateTime BlankDateBound()
{
    return QDateTime(QDate::currentDate(), QTime(0, 0));
}

bool DateBoundStorable(const QString &dataType, const QDateTime &bound)
{
    // A time column ignores the date part, so only the time must be valid. Timestamps share the
    // prefix and have to be excluded here to reach the year check.
    if (dataType.startsWith(QLatin1String("time")) && !dataType.startsWith(QLatin1String("timestamp")))
        return bound.time().isValid();
    if (!bound.isValid())
        return false;
    const int year = bound.date().year();
    // The upper limit depends on the type: a bound in the year 300000 is accepted for a date
    // column but refused for a timestamp, whose last year is 294276.
    return year >= 1 && year <= (dataType == QLatin1String("date") ? 5874897 : 294276);
}

TGenTable LoadGenTable(TkxConnection *connection, const QString &schema, const QString &table)
{
    TGenTable result;
    result.Schema = schema;
    result.Table = table;
    const QStringList names{QStringLiteral("SCHEMA"), QStringLiteral("TBLNAME")};
    const QStringList values{schema, table};

    // Without a connection the version counts as 0, which picks the text that names none of the
    // newer catalog columns.
    const TGenQueries queries = PrepareQueries(connection ? connection->ServerVersionNo() : 0);
    for (CatalogRead row(connection, queries.Columns, names, values); !row.Eof(); row.Next()) {
        TColParams c;
        c.ColumnName = row.Text(0);
        c.DataType = row.Text(1);
        c.TypeText = row.Text(2);
        QString length;
        QString scale;
        ModifierNumbers(c.TypeText, length, scale);
        // An undeclared length is an empty string, which toInt turns into 0, the mark for no
        // limit. So varchar(20) gives Length 20 and text gives 0.
        if (IsCharType(c.DataType)) {
            c.Length = length.toInt();
            c.CharUsed = true;
        } else if (IsTypeModType(c.DataType)) {
            // numeric(10,2) gives Length 10 and Scale 2; a plain numeric has no numbers and keeps
            // 0 for both, which makes CheckRules skip its size limits.
            if (!length.isEmpty()) {
                c.Length = length.toInt();
                c.Scale = scale.toInt();
            }
        } else {
            c.Length = length.toInt();
        }
        c.NotNull = row.Text(3) == QLatin1String("1");
        c.Default = row.Text(4);
        c.ServerFilled = row.Text(6) == QLatin1String("1");
        result.ColParams.append(c);
    }

    QString lastUnique;
    for (CatalogRead row(connection, queries.Keys, names, values); !row.Eof(); row.Next()) {
        const QString name = row.Text(0);
        const QString type = row.Text(1);
        const QString column = row.Text(2);
        if (type == QLatin1String("p")) {
            result.Primary.append(column);
        } else if (type == QLatin1String("u")) {
            // The rows come in constraint-name order, so a new name starts the list again and the
            // last constraint remains. With uq_a on x and uq_b on y and z, Unique ends as y, z;
            // without the clearing it would mix the columns of both, and IsKey would hold for x
            // too.
            if (name != lastUnique) {
                result.Unique.clear();
                lastUnique = name;
            }
            // Columns of one constraint arrive in key order and are collected until the name
            // changes.
            result.Unique.append(column);
        } else if (type == QLatin1String("f") && !result.HasParent() && row.Int(6) == 1) {
            // Setting ParentTable makes HasParent true, which shuts out every later foreign key.
            // Field 6 is the number of columns in the constraint, so a foreign key over two
            // columns is passed over and a later one over a single column can still be taken.
            result.ParentSchema = row.Text(3);
            result.ParentTable = row.Text(4);
            result.Foreign1 = QStringList{column};
            result.Foreign2 = QStringList{row.Text(5)};
        }
    }
    return result;
}

QStringList TableColumnNames(TkxConnection *connection, const QString &schema, const QString &table)
{
    QStringList names;
    for (CatalogRead row(connection, ColumnNamesSQL, {QStringLiteral("SCHEMA"), QStringLiteral("TBLNAME")},
                         {schema, table});
         !row.Eof(); row.Next())
        names.append(row.Text(0));
    return names;
}

// The first matching case wins: a parent value, then the column's own default, then a random rule
// for a column outside the keys, and a sequence for a key column.
void SetDefaultRules(TGenTable &table, bool parentMode, const QStringList &parentColumns, const QDateTime &now)
{
    for (TColParams &c : table.ColParams) {
        // Only the rule is reset. Other settings, such as NullPar, keep their values unless the
        // case chosen below writes them.
        c.SetType = stNone;
        // ServerFilled must be tested before the default: the expression of a generated column is
        // also stored in pg_attrdef and would otherwise be taken as a fixed value.
        if (!IsGenType(c.DataType) || c.ServerFilled)
            continue;
        if (parentMode) {
            // Foreign1 and Foreign2 run in parallel, so the position of the own column gives the
            // referenced one. This goes before the match by name, because a foreign key column may
            // be called differently from its parent column.
            const qsizetype fk = table.Foreign1.indexOf(c.ColumnName);
            if (fk >= 0 && fk < table.Foreign2.size()) {
                c.SetType = stMaster;
                c.LinkColumn = table.Foreign2.at(fk);
                continue;
            }
            if (parentColumns.contains(c.ColumnName)) {
                c.SetType = stMaster;
                c.LinkColumn = c.ColumnName;
                continue;
            }
        }
        // The default is kept as an expression, not a value, so a key column with a nextval
        // default goes on drawing from its sequence and does not get the generator's numbering
        // from 1.
        if (!TrimBlanks(c.Default).isEmpty()) {
            c.SetType = stVar;
            c.Variable = c.Default.split(QLatin1Char('\n'));
            continue;
        }
        if (!table.IsKey(c.ColumnName)) {
            // A nullable column outside the keys is left without a rule unless it is a character
            // column; a NOT NULL one must get a value, so a random rule is picked by its type.
            if (!c.NotNull)
                c.SetType = IsCharType(c.DataType) ? stRandStr : stNone;
            else if (IsNumberType(c.DataType))
                c.SetType = stRandNum;
            else if (IsDateTimeType(c.DataType))
                c.SetType = RandomDateRule(c.DataType);
            else
                c.SetType = stRandStr;
            continue;
        }
        if (!IsDateTimeType(c.DataType)) {
            c.SetType = stSeqNum;
            // Start and step are both written because the step is 0 in a new TColParams, and
            // CheckRules refuses a numeric sequence with step 0.
            c.NumFrom = 1;
            c.Marume = 1;
            c.StrFull = !IsNumberType(c.DataType);
        } else {
            c.SetType = stSeqDate;
            c.DateFrom = now;
        }
    }
}

// Rules are added by the column's type, key membership and mode. In the normal mode a NOT NULL
// integer key gets stSeqNum, stVar and stLink; a nullable varchar outside the keys gets stNone,
// stSeqNum, stRandStr, stIn, stVar, stTemplate and stLink.
QVector<TSetType> AllowedRules(const TGenTable &table, const TColParams &column, bool parentMode, bool updateMode)
{
    QVector<TSetType> rules;
    if (!IsGenType(column.DataType) || column.ServerFilled)
        return {stNone};
    // In the update mode the primary key values are read from the table to find the rows to
    // change, so the key columns themselves take no rule.
    if (updateMode && table.Primary.contains(column.ColumnName))
        return {stNone};
    // In the update mode even a NOT NULL column may go without a rule, as its row already holds a
    // value.
    if (!column.NotNull || updateMode)
        rules.append(stNone);
    if (IsDateTimeType(column.DataType))
        rules.append(SequenceDateRule(column.DataType));
    else
        rules.append(stSeqNum);
    const bool key = table.IsKey(column.ColumnName);
    if (!key) {
        if (IsNumberType(column.DataType))
            rules.append(stRandNum);
        else if (IsDateTimeType(column.DataType))
            rules.append(RandomDateRule(column.DataType));
        else
            rules.append(stRandStr);
        rules.append(stIn);
    }
    rules.append(stVar);
    if (!key)
        rules.append(stTemplate);
    rules.append(stLink);
    if (parentMode)
        rules.append(stMaster);
    // ApplyMode takes the first element as the replacement rule, so the order of this list decides
    // more than the display.
    std::sort(rules.begin(), rules.end());
    return rules;
}

void ApplyMode(TGenTable &table, TGenMode mode)
{
    for (TColParams &c : table.ColParams) {
        const bool updateKey = mode == gmUpdate && table.Primary.contains(c.ColumnName);
        // A rule already chosen survives the switch, except the parent-value rule outside the
        // parent mode and any rule on a primary key column in the update mode.
        if (!updateKey && c.SetType != stNone && (mode == gmMaster || c.SetType != stMaster))
            continue;
        const QVector<TSetType> offered = AllowedRules(table, c, mode == gmMaster, mode == gmUpdate);
        // On leaving the parent mode for the normal one, a NOT NULL integer column with stMaster
        // becomes stSeqNum and a nullable one stNone. In the update mode the first rule offered is
        // stNone for every column. The settings of the new rule are not filled in here.
        c.SetType = updateKey || offered.isEmpty() ? stNone : offered.first();
        if (c.SetType == stNone)
            c.NullPar = 0;
    }
}

// "-5" becomes "5". Text that is not a whole number, or is too large for 64 bits, comes back as
// typed, so the caller still has to check it.
QString AbsoluteCount(const QString &text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    return ok && v < 0 ? QString::number(-v) : text;
}

bool IsSJISEncoding(const QString &encodingName)
{
    return encodingName.indexOf(QLatin1String("SJIS")) > 0;
}

QStringList TemplateNames(const QString &folder)
{
    QStringList names;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden, QDir::Name);
    // Only the last suffix is cut, so "a.b.txt" is listed as "a.b", and LoadTemplates gets the
    // file name back by adding ".txt". A folder that does not exist gives an empty list.
    for (const QFileInfo &f : files)
        names.append(f.completeBaseName());
    return names;
}

} // namespace datagen
