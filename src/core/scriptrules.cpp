/*
 * Holds the naming, storage and line rules of scripts, and binds many object keys as one JSON
 * parameter whose rows lead back to their keys by position.
 */
#include "core/scriptrules.h"

#include "core/catalogread.h"
#include "core/kxoption.h"
#include "core/quoting.h"
#include "core/tooloptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

QString ScriptSchemaPrefix(const QString &schema, const QString &defaultSchema)
{
    // With Owner 1 and the default schema public, public gets no prefix and sales does.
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
    // CR LF stands first, so the pair counts as one break and not two. Empty parts are kept.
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

// Two keys give [["public","a"],["public","b"]].
QString BulkKeysParameter(const QList<QStringList> &keys)
{
    QJsonArray array;
    for (const QStringList &key : keys)
        array.append(QJsonArray::fromStringList(key));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void ForEachKeyedRow(TkxConnection *connection, const QString &sql, const QList<QStringList> &keys,
                     const std::function<void(const CatalogRead &row, qsizetype at)> &take)
{
    CatalogRead row(connection, sql, {QStringLiteral("KEYS")}, {BulkKeysParameter(keys)});
    const int number = row.Field(QStringLiteral("n"));
    for (; !row.Eof(); row.Next()) {
        // n counts from 1, so n 1 is keys[0]. Rows may come in any order, and a key without a row
        // gets no call.
        const qsizetype at = qsizetype(row.Int(number)) - 1;
        if (at >= 0 && at < keys.size())
            take(row, at);
    }
}
