/*
 * Reads the texts of one object kind in a single statement, with the wanted objects bound as JSON,
 * and collects them by key. ObjectKindSql supplies what differs between kinds: the statement and
 * the key form. TargetKey, KeysParameter and the statement must agree on that form, or a text is
 * not found under its object's key.
 */
#include "browser/grepsources.h"

#include "core/catalogread.h"
#include "core/objecttypes.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace grepsources {

namespace {

// Without it, schema ab with name c and schema a with name bc would both give the key abc.
const QChar keySeparator(0x1f);

TGrepKey keyOf(int code)
{
    return ObjectKindSql(code).GrepKey;
}

} // namespace

bool ReadsInBulk(int code)
{
    return ObjectKindSql(code).GrepSource != nullptr;
}

QString SourceSQL(int code, int serverVersion)
{
    const TObjectKindSql &kind = ObjectKindSql(code);
    return kind.GrepSource ? kind.GrepSource(serverVersion) : QString();
}

QString TargetKey(const TGrepTarget &target)
{
    const TGrepKey form = keyOf(target.Code);
    if (form == TGrepKey::Oid)
        return QString::number(target.Oid);
    QString key = target.Schema + keySeparator + target.Name;
    if (form == TGrepKey::NameAndTable)
        key += keySeparator + target.Table;
    return key;
}

QString KeysParameter(const QList<TGrepTarget> &targets)
{
    QJsonArray keys;
    for (const TGrepTarget &t : targets) {
        const TGrepKey form = keyOf(t.Code);
        // The number goes as text, in the same digits TargetKey gives.
        if (form == TGrepKey::Oid)
            keys.append(QJsonArray{QString::number(t.Oid)});
        else if (form == TGrepKey::NameAndTable)
            keys.append(QJsonArray{t.Schema, t.Name, t.Table});
        else
            keys.append(QJsonArray{t.Schema, t.Name});
    }
    return QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact));
}

QHash<QString, QString> ReadSources(TkxConnection *connection, int serverVersion, int code,
                                    const QList<TGrepTarget> &targets)
{
    QHash<QString, QString> texts;
    const QString sql = SourceSQL(code, serverVersion);
    if (sql.isEmpty() || targets.isEmpty())
        return texts;
    // Column 0 is the key, column 1 the text; a repeated key keeps the last text.
    for (CatalogRead query(connection, sql, {QStringLiteral("KEYS")}, {KeysParameter(targets)}); !query.Eof();
         query.Next())
        texts.insert(query.Text(0), query.Text(1));
    return texts;
}

} // namespace grepsources
