#include "browser/grepsources.h"

#include "core/objecttypes.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

namespace grepsources {

namespace {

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
    TkxQuery query;
    query.setConnection(connection);
    query.ResourceOptions().ParamCreate = true;
    query.ResourceOptions().MacroCreate = false;
    query.ResourceOptions().MacroExpand = false;
    query.ResourceOptions().EscapeExpand = false;
    query.setSQL(sql);
    query.ParamByName(QStringLiteral("KEYS")).setAsWideString(KeysParameter(targets));
    query.Open();
    const auto close = qScopeGuard([&] { query.Close(); });
    for (; !query.Eof(); query.Next())
        texts.insert(query.Fields(0).AsString(), query.Fields(1).AsString());
    return texts;
}

} // namespace grepsources
