// The rules every object script follows whoever builds it (a definition
// window in script mode or a statement module without a window), and the
// JSON parameter through which one catalog statement reads many objects.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CatalogRead;
class TkxConnection;

// The schema prefix of a scripted name ("schema." or empty) by the script
// option Owner: always, only outside the connection's default schema, never.
QString ScriptSchemaPrefix(const QString &schema, const QString &defaultSchema);

// Whether an index or key script writes its TABLESPACE clause: by the script
// option Storage, or, while the table window compiles, by the option that
// shows storage clauses in the source page.
bool ScriptStorageClauses();

// The lines as an editor holds them: a line with line breaks (CR LF, LF or
// CR) in it becomes several.
QStringList EditorLines(const QStringList &lines);

// The rows K(x, n) of the JSON array bound as :KEYS: x->>0, x->>1 … are the
// parts of one object's key, n its position from 1.
QString BulkKeyRows();
// The :KEYS value: one array of texts per object.
QString BulkKeysParameter(const QList<QStringList> &keys);
// Runs a statement over the rows of :KEYS that selects K.n: `take` gets each
// row that answers a key, with the key's place (from 0).
void ForEachKeyedRow(TkxConnection *connection, const QString &sql, const QList<QStringList> &keys,
                     const std::function<void(const CatalogRead &row, qsizetype at)> &take);
// The objects such a statement reads, one place a key: what `decode` makes of
// the row that answers it, none where no row does.
template <class T, class Decode>
QList<std::optional<T>> ReadByKeys(TkxConnection *connection, const QString &sql, const QList<QStringList> &keys,
                                   Decode decode)
{
    QList<std::optional<T>> found(keys.size());
    if (!keys.isEmpty())
        ForEachKeyedRow(connection, sql, keys, [&](const CatalogRead &row, qsizetype at) { found[at] = decode(row); });
    return found;
}

// One object's script as a read of many gives it: its lines, or why it has
// none (no lines and no Failure: the object was not found).
struct TkxScriptOutcome
{
    std::optional<QStringList> Lines;
    QString Failure;
};
