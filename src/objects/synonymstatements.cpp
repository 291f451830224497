/*
 * Reads a stored synonym, finds the objects its target's schema and name match, and writes its
 * CREATE and DROP texts. The window read chains the first two: the target names from the synonym
 * row are bound into a UNION query built from the KindLines table. Statement lists hold the text
 * and the closing ";" as separate entries.
 */
#include "objects/synonymstatements.h"

#include "core/catalogquery.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "objects/sessionread.h"

namespace synonymstatements {

const QString End = QStringLiteral(";");
const QString PublicSchema = QStringLiteral("public");

// One select of the target-kind query. The code chooses the FROM and WHERE text of
// BuildObjectListQuery, while oid and condition use the table aliases of that text, so a changed
// alias there has to be followed here.
struct KindLine
{
    const char *kind;
    int code;
    const char *oid;
    // Appended to the WHERE text that BuildObjectListQuery returns. The SYNONYM entry opens the
    // clause itself instead of continuing it with AND, so it relies on that text being without a
    // WHERE.
    const char *condition;
};

// In the order the query lists them, which is not the kind list's order.
const KindLine KindLines[] = {
    {"TABLE", otTable, "TblInf.oid", "AND TblNsp.nspname = :SCHEMA AND TblInf.relname = :TBLNAME "},
    {"VIEW", otView, "TblInf.oid", "AND TblNsp.nspname = :SCHEMA AND TblInf.relname = :TBLNAME "},
    {"SEQUENCE", otSequence, "C.oid", "AND N.nspname = :SCHEMA AND C.relname = :TBLNAME "},
    {"PROCEDURE", otProcedure, "Prc.oid", "AND Nms.nspname = :SCHEMA AND Prc.proname = :TBLNAME "},
    {"FUNCTION", otFunction, "Prc.oid", "AND Nms.nspname = :SCHEMA AND Prc.proname = :TBLNAME "},
    {"TYPE", otType, "T.oid", "AND N.nspname = :SCHEMA AND T.typname = :TBLNAME "},
    {"SYNONYM", otSynonym, "Syn.oid", "WHERE Nms.nspname = :SCHEMA AND Syn.synname = :TBLNAME "},
};

} // namespace synonymstatements

QString SynonymReadSQL()
{
    return QStringLiteral("SELECT Syn.synobjschema, Syn.synobjname, Syn.synlink FROM pg_catalog.pg_synonym AS Syn "
                          "LEFT JOIN pg_namespace AS Nms ON  Syn.synnamespace =  Nms.oid "
                          "WHERE Nms.nspname = :AOWNER AND Syn.synname = :ANAME");
}

bool ReadSynonym(TkxSession &session, const QString &schema, const QString &name, TkxSynonymDefinition &def)
{
    // The values carry no names, so their order has to follow the placeholders: :AOWNER, then
    // :ANAME.
    TkxSessionRead read(session, SynonymReadSQL(), {schema, name});
    if (read.Eof())
        return false;
    // Reset only once a row is there: a synonym that is not found leaves the caller's definition
    // untouched.
    def = TkxSynonymDefinition();
    def.Schema = schema;
    def.Name = name;
    def.Public = schema == synonymstatements::PublicSchema;
    def.TargetSchema = read.Text(0);
    def.TargetName = read.Text(1);
    def.Link = read.Text(2);
    return true;
}

TkxSynonymWindowRead ReadSynonymWindow(TkxSession &session, const QString &schema, const QString &name)
{
    TkxSynonymWindowRead read;
    read.Found = ReadSynonym(session, schema, name, read.Definition);
    // Without a synonym there are no target names to bind, so Targets stays empty.
    if (read.Found)
        read.Targets = ReadSynonymTargets(session, SynonymKindSQL(session.DBVer(), session.IsAdvancedServer()),
                                          read.Definition.TargetSchema, read.Definition.TargetName);
    return read;
}

QStringList SynonymTargetKinds()
{
    return {QStringLiteral("TABLE"),    QStringLiteral("VIEW"), QStringLiteral("PROCEDURE"),
            QStringLiteral("FUNCTION"), QStringLiteral("TYPE"), QStringLiteral("SEQUENCE"),
            QStringLiteral("SYNONYM")};
}

QStringList SynonymKindSelects(int serverVersion, bool advancedServer)
{
    QStringList lines;
    for (const synonymstatements::KindLine &k : synonymstatements::KindLines) {
        QString from;
        QString where;
        BuildObjectListQuery(k.code, from, where, serverVersion, k.code == otFunction && advancedServer);
        // Only the head goes through arg; the FROM and WHERE text is appended afterwards, so a
        // percent sign in it is not taken for a placeholder.
        lines << QStringLiteral("SELECT '%1' AS \"OBJECT_TYPE\", %2 AS \"OBJECT_OID\" ")
                         .arg(QLatin1String(k.kind), QLatin1String(k.oid))
                     + from + QLatin1Char(' ') + where + QLatin1Char(' ') + QLatin1String(k.condition);
    }
    // The last select gets no UNION, and i + 1 keeps an empty list out of the loop. A caller that
    // joins only some of these lines has to see that its last one does not end in UNION.
    for (int i = 0; i + 1 < lines.size(); ++i)
        lines[i] += QStringLiteral("UNION ");
    return lines;
}

QString SynonymKindSQL(int serverVersion, bool advancedServer)
{
    return SynonymKindSelects(serverVersion, advancedServer).join(QLatin1Char('\n'));
}

QList<TkxSynonymTarget> ReadSynonymTargets(TkxSession &session, const QString &kindSQL, const QString &schema,
                                           const QString &name)
{
    QList<TkxSynonymTarget> targets;
    for (TkxSessionRead read(session, kindSQL, {schema, name}); !read.Eof(); read.Next())
        targets << TkxSynonymTarget{read.Text(0), read.Text(1)};
    return targets;
}

QString SynonymKindText(const QList<TkxSynonymTarget> &targets)
{
    if (targets.isEmpty())
        return QString();
    // The number of rows decides, not the number of different kinds: two matches that are both
    // FUNCTION, as with overloads, still give the note for several targets.
    if (targets.size() == 1)
        return targets.first().Kind;
    return QStringLiteral("(複数の参照先があります)");
}

// The target's schema is written from targetPrefix alone; def.TargetSchema is not used. Quoting
// aside, name a with prefix s., target b with prefix t. and link k gives CREATE SYNONYM s.a, a
// line break, then FOR t.b@k. A public synonym ignores schemaPrefix.
QStringList SynonymCreateStatement(const TkxSynonymDefinition &def, const QString &schemaPrefix,
                                   const QString &targetPrefix)
{
    QString target = targetPrefix + QuoteRawName(def.TargetName);
    if (!def.Link.isEmpty())
        target += QLatin1Char('@') + QuoteRawName(def.Link);
    const QString head = def.Public ? QStringLiteral("CREATE PUBLIC SYNONYM ") + QuoteRawName(def.Name)
                                    : QStringLiteral("CREATE SYNONYM ") + schemaPrefix + QuoteRawName(def.Name);
    return {head + QStringLiteral("\r\n FOR ") + target, synonymstatements::End};
}

QString SynonymDropText(const QString &schema, const QString &name)
{
    // The same exact comparison by which ReadSynonym sets Public, so a synonym loaded as public is
    // also dropped as public.
    if (schema == synonymstatements::PublicSchema)
        return QStringLiteral("DROP PUBLIC SYNONYM ") + QuoteRawName(name);
    return QStringLiteral("DROP SYNONYM ") + QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(name);
}

QStringList SynonymDropStatement(const QString &schema, const QString &name)
{
    return {SynonymDropText(schema, name), synonymstatements::End};
}
