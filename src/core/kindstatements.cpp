/*
 * Builds the DROP and RENAME text for one object from its kind's row in the kind table. The row's
 * Address picks the shape: named on its table, altered within its table, or schema-qualified with
 * argument types where KindTakesArguments says so. The functions only return text and keep no
 * state; names pass through QuoteRawName, while the argument list goes in as given. An empty
 * result means the row has no word for that statement.
 */
#include "core/kindstatements.h"

#include "core/quoting.h"

namespace {

// The parts are quoted separately, since a dot inside the quotes would become part of a name.
QString qualified(const QString &schema, const QString &name)
{
    return QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(name);
}

} // namespace

bool KindTakesArguments(ObjectTypeCode code, int serverVersion, bool advancedServer)
{
    switch (ObjectKindSql(code).Arguments) {
    case TKindArguments::None: return false;
    case TKindArguments::Always: return true;
    // Versions are numbers such as 110000 for 11, so 100005 answers false unless advancedServer is
    // set.
    case TKindArguments::Since11: return advancedServer || serverVersion >= 110000;
    }
    return false;
}

QString KindDropStatement(const TKindObject &object, bool cascade, int serverVersion)
{
    const TObjectKindSql &kind = ObjectKindSql(object.Code);
    if (!kind.DropWord)
        return QString();
    const QString word = QLatin1String(kind.DropWord);
    const QString name = QuoteRawName(object.Name);
    switch (kind.Address) {
    case TKindAddress::OnTable:
        return QStringLiteral("DROP ") + word + QLatin1Char(' ') + name + QStringLiteral(" ON ")
               + qualified(object.Schema, object.Table);
    case TKindAddress::InTable:
        return QStringLiteral("ALTER TABLE ") + qualified(object.Schema, object.Table) + QStringLiteral(" DROP ") + word
               + QLatin1Char(' ') + name;
    case TKindAddress::Schema:
    case TKindAddress::InPackage:
        break;
    }
    // Public synonyms show under schema "public" but belong to no schema.
    if (object.Code == otSynonym && object.Schema == QLatin1String("public"))
        return QStringLiteral("DROP PUBLIC SYNONYM ") + name;
    // Arguments and CASCADE are added only from here on; the table-bound forms above have already
    // returned.
    QString sql = QStringLiteral("DROP ") + word + QLatin1Char(' ') + qualified(object.Schema, object.Name);
    if (KindTakesArguments(object.Code, serverVersion))
        sql += QLatin1Char('(') + object.Arguments + QLatin1Char(')');
    if (cascade && kind.DropCascade)
        sql += QStringLiteral(" CASCADE");
    return sql;
}

bool KindCanRename(ObjectTypeCode code, int serverVersion)
{
    const TObjectKindSql &kind = ObjectKindSql(code);
    return kind.AlterWord && serverVersion >= kind.RenameSince;
}

QString KindRenameStatement(const TKindObject &object, const QString &newName, int serverVersion)
{
    const TObjectKindSql &kind = ObjectKindSql(object.Code);
    // Only the word is checked here; whether the server's version allows the rename is
    // KindCanRename's answer.
    if (!kind.AlterWord)
        return QString();
    const QString word = QLatin1String(kind.AlterWord);
    const QString name = QuoteRawName(object.Name);
    const QString to = QStringLiteral(" RENAME TO ") + QuoteRawName(newName);
    switch (kind.Address) {
    // The table is qualified: a trigger's table in another schema than the
    // search path's is found all the same.
    case TKindAddress::OnTable:
        return QStringLiteral("ALTER ") + word + QLatin1Char(' ') + name + QStringLiteral(" ON ")
               + qualified(object.Schema, object.Table) + to;
    case TKindAddress::InTable:
        // The kind's word follows RENAME here, as in RENAME CONSTRAINT a TO b, so the tail built
        // above, which starts with RENAME TO, does not fit.
        return QStringLiteral("ALTER TABLE ") + qualified(object.Schema, object.Table) + QStringLiteral(" RENAME ")
               + word + QLatin1Char(' ') + name + QStringLiteral(" TO ") + QuoteRawName(newName);
    case TKindAddress::Schema:
    case TKindAddress::InPackage:
        break;
    }
    QString sql = QStringLiteral("ALTER ") + word + QLatin1Char(' ') + qualified(object.Schema, object.Name);
    if (KindTakesArguments(object.Code, serverVersion))
        sql += QStringLiteral(" (") + object.Arguments + QStringLiteral(") ");
    return sql + to;
}
