/*
 * Reads a sequence's definition and owning column from the catalog and turns definitions into
 * CREATE, ALTER, DROP and setval statements. ReadSequence fills a TkxSequenceDefinition; the
 * create and alter builders take such definitions back, and SequenceRecreateStatements chains the
 * builders for a drop and re-creation. A statement is a list of clause lines closed by ";" as an
 * entry of its own, so lists can be joined end to end to make a script. Reads go through
 * CatalogRead on the caller's connection, while the builders only work on texts.
 */
#include "objects/sequencestatements.h"

#include "core/catalogread.h"
#include "core/kxsession.h"
#include "objects/keptobject.h"
#include "core/quoting.h"
#include "platform/db/kxquery.h"

#include <limits>

namespace sequencestatements {

const QString End = QStringLiteral(";");

// Text that is not a 64-bit integer gives 0, the same as a real 0. The limit checks can live with
// that, because 0 is not a default limit in either direction.
qint64 toInt64(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// Gives 0 for text that is not an integer or does not fit 32 bits: "3000000000" becomes 0, which
// the limit checks read as no direction at all.
int toInt32(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Both statements must give the same eight columns in the same order, since ReadSequence takes
// them by position. last_value is NULL in both for a sequence not yet used: the pg_sequences view
// does this itself, the older form does it by testing is_called.
QString readSQL(int serverVersion, const QString &schema, const QString &name)
{
    if (serverVersion >= 100000)
        return QStringLiteral(
            "SELECT S.last_value, S.min_value, S.max_value, S.increment_by, S.cycle, S.cache_size,\n"
            "       S.data_type::text AS data_type, S.start_value\n"
            "FROM   pg_sequences S\n"
            "WHERE  S.schemaname = :SCHEMA AND S.sequencename = :NAME");
    // Before version 10 the values are read from the relation itself.
    return QStringLiteral("SELECT CASE WHEN is_called THEN last_value END AS last_value, min_value, max_value,\n"
                          "       increment_by, is_cycled, cache_value, '' AS data_type, start_value\n"
                          "FROM   %1")
        .arg(SequenceQualifiedName(schema, name));
}

// The column a sequence belongs to: OWNED BY (deptype 'a') or an identity
// column ('i'), on an ordinary or partitioned table.
const QString OwnerSQL = QStringLiteral(
    "SELECT T.relname, A.attname\n"
    "FROM   pg_class S\n"
    "JOIN   pg_namespace N ON N.oid = S.relnamespace\n"
    "JOIN   pg_depend D ON D.classid = 'pg_class'::regclass AND D.objid = S.oid\n"
    "                  AND D.refclassid = 'pg_class'::regclass AND D.deptype IN ('a', 'i')\n"
    "JOIN   pg_class T ON T.oid = D.refobjid AND T.relkind IN ('r', 'p')\n"
    "JOIN   pg_attribute A ON A.attrelid = T.oid AND A.attnum = D.refobjsubid\n"
    "WHERE  S.relkind = 'S' AND N.nspname = :SCHEMA AND S.relname = :NAME");

// Runs a one-list query and collects column 0 with blanks trimmed at both ends; no rows give an
// empty list.
QStringList firstColumn(TkxConnection *connection, const QString &sql, const QStringList &names,
                        const QStringList &values)
{
    QStringList column;
    CatalogRead query(connection, sql, names, values);
    for (; !query.Eof(); query.Next())
        column << query.Text(0).trimmed();
    return column;
}

// Table is qualified with the sequence's own schema. That is enough because the server wants a
// sequence and its owning table in one schema.
QString ownedBy(const TkxSequenceDefinition &def)
{
    return QStringLiteral("OWNED BY ") + SequenceQualifiedName(def.Schema, def.Table) + QLatin1Char('.')
           + QuoteRawName(def.Column);
}

} // namespace sequencestatements


// The default minimum is 1 going up and the 64-bit lower end going down. With increment -1, both
// -9223372036854775807 and -9223372036854775808 count as the default, hence the <= comparison.
bool SequenceNoMin(const QString &min, const QString &inc)
{
    const int step = sequencestatements::toInt32(inc);
    return (step > 0 && min.trimmed() == QLatin1String("1"))
           || (step < 0 && sequencestatements::toInt64(min) <= -std::numeric_limits<qint64>::max());
}

// Mirror of SequenceNoMin: 9223372036854775807 is the default going up, -1 going down. With
// increment 1, a maximum of 32767 is not taken as a default and is later written out as MAXVALUE.
bool SequenceNoMax(const QString &max, const QString &inc)
{
    const int step = sequencestatements::toInt32(inc);
    return (step > 0 && sequencestatements::toInt64(max) == std::numeric_limits<qint64>::max())
           || (step < 0 && max.trimmed() == QLatin1String("-1"));
}

// Copies into def only after a successful read, so def keeps its old content when the sequence is
// not found.
bool ReadSequence(TkxSession &session, const QString &schema, const QString &name, TkxSequenceDefinition &def)
{
    std::optional<TkxSequenceDefinition> read = ReadSequence(session.Connection(), session.DBVer(), schema, name);
    if (!read)
        return false;
    def = *read;
    return true;
}

// Reads in two steps: the values, then the owning column. A missing row in the first step returns
// nullopt and the owner is not asked for.
std::optional<TkxSequenceDefinition> ReadSequence(TkxConnection *connection, int serverVersion, const QString &schema,
                                                  const QString &name)
{
    const QString sql = sequencestatements::readSQL(serverVersion, schema, name);
    // Before version 10 the statement names the sequence in its text.
    const QStringList names = serverVersion >= 100000 ? QStringList{QStringLiteral("SCHEMA"), QStringLiteral("NAME")}
                                                      : QStringList();
    std::optional<TkxSequenceDefinition> read;
    {
        // The braces end this read before the owner read opens on the same connection.
        CatalogRead query(connection, sql, names, {schema, name});
        if (query.Eof())
            return read;
        TkxSequenceDefinition &def = read.emplace();
        def.Schema = schema;
        def.Name = name;
        def.LastNo = query.Text(0).trimmed();
        def.Min = query.Text(1).trimmed();
        def.Max = query.Text(2).trimmed();
        def.Inc = query.Text(3).trimmed();
        def.Cycle = query.Bool(4);
        def.Cache = query.Text(5).trimmed();
        // A cache size of 0 becomes an empty text, for which SequenceCreateStatement writes no
        // CACHE clause.
        if (def.Cache == QLatin1String("0"))
            def.Cache.clear();
        def.DataType = query.Text(6).trimmed();
        def.StartValue = query.Text(7).trimmed();
        // Min, Max and Inc must be filled by now, as both flags are worked out from them.
        def.NoMin = SequenceNoMin(def.Min, def.Inc);
        def.NoMax = SequenceNoMax(def.Max, def.Inc);
    }
    TkxSequenceDefinition &def = *read;
    def.NoOwner = true;
    CatalogRead owner(connection, sequencestatements::OwnerSQL, {QStringLiteral("SCHEMA"), QStringLiteral("NAME")},
                      {schema, name});
    if (!owner.Eof()) {
        def.Table = owner.Text(0);
        def.Column = owner.Text(1);
        def.NoOwner = false;
    }
    return read;
}

QStringList SequenceTables(TkxConnection *connection, const QString &schema)
{
    return sequencestatements::firstColumn(connection,
                       QStringLiteral("SELECT C.relname FROM pg_class C JOIN pg_namespace N ON N.oid = C.relnamespace\n"
                                      "WHERE  C.relkind IN ('r', 'p') AND N.nspname = :SCHEMA ORDER BY 1"),
                       {QStringLiteral("SCHEMA")}, {schema});
}

// Positive attnum leaves out system columns, and attisdropped leaves out columns that were dropped
// but still have a catalog row.
QStringList SequenceColumns(TkxConnection *connection, const QString &schema, const QString &table)
{
    return sequencestatements::firstColumn(connection,
                       QStringLiteral("SELECT A.attname FROM pg_class C\n"
                                      "JOIN   pg_namespace N ON N.oid = C.relnamespace\n"
                                      "JOIN   pg_attribute A ON A.attrelid = C.oid\n"
                                      "WHERE  C.relkind IN ('r', 'p') AND N.nspname = :SCHEMA AND C.relname = :TABLE\n"
                                      "AND    A.attnum > 0 AND NOT A.attisdropped ORDER BY A.attnum"),
                       {QStringLiteral("SCHEMA"), QStringLiteral("TABLE")}, {schema, table});
}

QString SequenceQualifiedName(const QString &schema, const QString &name)
{
    return QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(name);
}

QStringList SequenceCreateStatement(const TkxSequenceDefinition &def, const QString &schemaPrefix, bool existing)
{
    QStringList lines{QStringLiteral("CREATE SEQUENCE ") + schemaPrefix + QuoteRawName(def.Name)};
    // bigint is the server's default type, so AS appears only for a narrower one such as integer.
    if (!def.DataType.isEmpty() && def.DataType != QLatin1String("bigint"))
        lines << QStringLiteral("AS ") + def.DataType;
    if (!def.Inc.trimmed().isEmpty())
        lines << QStringLiteral("INCREMENT ") + def.Inc.trimmed();
    // An existing sequence keeps its START; its position comes back by setval.
    const QString start = existing && !def.StartValue.isEmpty() ? def.StartValue : def.LastNo.trimmed();
    // LastNo also stands in for an existing sequence whose StartValue is empty. With both empty
    // there is no START clause and the server picks its own.
    if (!start.isEmpty())
        lines << QStringLiteral("START ") + start;
    // The flag wins over the text: with NoMax set, whatever Max holds is ignored. NoMin and Min
    // work the same way below.
    if (def.NoMax)
        lines << QStringLiteral("NO MAXVALUE");
    else if (!def.Max.trimmed().isEmpty())
        lines << QStringLiteral("MAXVALUE ") + def.Max.trimmed();
    if (def.NoMin)
        lines << QStringLiteral("NO MINVALUE");
    else if (!def.Min.trimmed().isEmpty())
        lines << QStringLiteral("MINVALUE ") + def.Min.trimmed();
    lines << (def.Cycle ? QStringLiteral("CYCLE ") : QStringLiteral("NO CYCLE "));
    if (!def.Cache.trimmed().isEmpty())
        lines << QStringLiteral("CACHE ") + def.Cache.trimmed();
    lines << (def.NoOwner ? QStringLiteral("OWNED BY NONE") : sequencestatements::ownedBy(def));
    lines << sequencestatements::End;
    return lines;
}

// Compares field by field and writes only what changed. The statement names the sequence by
// edited.Schema and edited.Name, so these must be the names it has on the server. LastNo,
// StartValue and DataType are not compared; the position is set through SequenceSetvalStatement.
QStringList SequenceAlterStatement(const TkxSequenceDefinition &loaded, const TkxSequenceDefinition &edited)
{
    QStringList clauses;
    if (edited.Inc != loaded.Inc && !edited.Inc.trimmed().isEmpty())
        clauses << QStringLiteral("INCREMENT ") + edited.Inc.trimmed();
    if (edited.NoMax) {
        if (!loaded.NoMax)
            clauses << QStringLiteral("NO MAXVALUE");
    } else if (edited.Max != loaded.Max && !edited.Max.trimmed().isEmpty()) {
        clauses << QStringLiteral("MAXVALUE ") + edited.Max.trimmed();
    }
    if (edited.NoMin) {
        if (!loaded.NoMin)
            clauses << QStringLiteral("NO MINVALUE");
    } else if (edited.Min != loaded.Min && !edited.Min.trimmed().isEmpty()) {
        clauses << QStringLiteral("MINVALUE ") + edited.Min.trimmed();
    }
    if (edited.Cycle != loaded.Cycle)
        clauses << (edited.Cycle ? QStringLiteral("CYCLE ") : QStringLiteral("NO CYCLE "));
    // Leaving the clause out would keep the old cache size, so an emptied field is written as
    // CACHE 1.
    if (edited.Cache != loaded.Cache)
        clauses << (edited.Cache.trimmed().isEmpty() ? QStringLiteral("CACHE 1")
                                                     : QStringLiteral("CACHE ") + edited.Cache.trimmed());
    // An owner is written when there was none before or when its table or column changed; removing
    // it needs an explicit OWNED BY NONE.
    if (edited.NoOwner) {
        if (!loaded.NoOwner)
            clauses << QStringLiteral("OWNED BY NONE");
    } else if (loaded.NoOwner || edited.Table != loaded.Table || edited.Column != loaded.Column) {
        clauses << sequencestatements::ownedBy(edited);
    }
    // Without this an unchanged definition would give a bare ALTER SEQUENCE, which the server
    // rejects.
    if (clauses.isEmpty())
        return {};
    return QStringList{QStringLiteral("ALTER SEQUENCE ") + SequenceQualifiedName(edited.Schema, edited.Name)}
           + clauses + QStringList{sequencestatements::End};
}

QStringList SequenceDropStatement(const QString &schema, const QString &name)
{
    return {QStringLiteral("DROP SEQUENCE ") + SequenceQualifiedName(schema, name), sequencestatements::End};
}

QStringList SequenceKeepStatements(const QString &schema, const QString &name, const TkxKeptObject &keep)
{
    const QString target = QStringLiteral("SEQUENCE ") + SequenceQualifiedName(schema, name);
    return KeptObjectStatements(target, target, keep);
}

// The third setval argument, true, marks the value as already issued: after setval to 41 with
// increment 1, nextval gives 42. The text is parsed and written again as a number, so " 41 "
// becomes 41.
QStringList SequenceSetvalStatement(const QString &schema, const QString &name, const QString &lastNo)
{
    bool ok = false;
    const qint64 value = lastNo.trimmed().toLongLong(&ok);
    if (!ok)
        return {};
    // The name is quoted twice, as identifiers and then as the literal cast to regclass. Both
    // texts go into one arg call, so a "%2" inside a name is not taken for a place marker.
    return {QStringLiteral("SELECT setval(CAST(%1 AS regclass), %2, true)")
                .arg(QuoteLiteral(SequenceQualifiedName(schema, name)), QString::number(value)),
            sequencestatements::End};
}

// currval raises an error in a session that has not yet called nextval on the sequence.
QString SequenceCurrvalSQL()
{
    return QStringLiteral("SELECT currval(CAST(:SEQ AS regclass))");
}

// Running this uses up a value: the sequence moves on, and a rollback does not take it back.
QString SequenceNextvalSQL()
{
    return QStringLiteral("SELECT nextval(CAST(:SEQ AS regclass))");
}

// The order matters: DROP loses owner, comment, privileges and position, so these can only follow
// the CREATE. They name the sequence as loaded, so createText has to create it under the same
// schema and name.
QStringList SequenceRecreateStatements(const TkxSequenceDefinition &loaded, const QStringList &createText,
                                       const TkxKeptObject &keep)
{
    return SequenceDropStatement(loaded.Schema, loaded.Name) + createText
           + SequenceKeepStatements(loaded.Schema, loaded.Name, keep)
           + SequenceSetvalStatement(loaded.Schema, loaded.Name, loaded.LastNo);
}
