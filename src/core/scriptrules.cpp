#include "core/scriptrules.h"

#include "core/kxoption.h"
#include "core/quoting.h"
#include "core/tooloptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

QString ScriptSchemaPrefix(const QString &schema, const QString &defaultSchema)
{
    if (ScriptOption.Owner == 1) {
        if (schema.trimmed() == defaultSchema.trimmed())
            return QString();
    } else if (ScriptOption.Owner != 0) {
        return QString();
    }
    if (schema.trimmed().isEmpty())
        return QString();
    return QuoteRawName(schema) + QLatin1Char('.');
}

bool ScriptStorageClauses()
{
    return AppOption.flgCallFromTbl ? AppOption.ShowStorageSource : ScriptOption.Storage;
}

QStringList EditorLines(const QStringList &lines)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList split;
    for (const QString &line : lines)
        split << line.split(lineBreak);
    return split;
}

QString BulkKeyRows()
{
    return QStringLiteral("jsonb_array_elements(CAST(:KEYS AS jsonb)) WITH ORDINALITY AS K(x, n)");
}

QString BulkKeysParameter(const QList<QStringList> &keys)
{
    QJsonArray array;
    for (const QStringList &key : keys)
        array.append(QJsonArray::fromStringList(key));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}
