/*
 * Rebuilds CREATE INDEX statements from the catalogs and writes the ALTER and DROP statements for
 * indexes. IndexScripts shows the main path: ReadStoredIndexes fetches all indexes in bulk,
 * StoredIndexStatement merges the catalog columns with the parts ParseIndexDefinition cuts out of
 * the server's own definition text, and IndexCreateStatement lays out the lines. The text is
 * needed for sort orders, operator classes, options and the predicate, while names come raw from
 * the catalogs and are quoted here. The parser relies on quote and parenthesis scanning alone, so
 * it suits the regular form the server prints rather than hand-written SQL.
 */
#include "objects/indexstatements.h"

#include "core/catalogread.h"
#include "core/filehelpers.h"
#include "core/kxsession.h"
#include "core/quoting.h"
#include "core/scriptrules.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace indexstatements {

// The position after a quoted name or string literal that starts at pos.
// An escape string (E'...') skips the character after each backslash.
qsizetype skipQuoted(const QString &text, qsizetype pos)
{
    // The character at pos must be the opening quote, since it also decides which character closes
    // the text.
    const QChar quote = text.at(pos);
    // Only an E directly before the quote turns backslashes into escapes. In E'a\'b' the second
    // quote is skipped and the third closes the literal; without the E the second one would close
    // it.
    const bool escapes = quote == QLatin1Char('\'') && pos > 0
                         && (text.at(pos - 1) == QLatin1Char('E') || text.at(pos - 1) == QLatin1Char('e'));
    for (qsizetype i = pos + 1; i < text.size(); ++i) {
        if (escapes && text.at(i) == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (text.at(i) == quote) {
            // A doubled quote stands for one quote inside the text, so 'it''s' is a single literal
            // and the scan goes on past the pair.
            if (i + 1 < text.size() && text.at(i + 1) == quote) {
                ++i;
                continue;
            }
            return i + 1;
        }
    }
    // An unclosed quote runs to the end of the text, which lets the callers' loops finish instead
    // of scanning the same place again.
    return text.size();
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// The first position at or after from where word stands at parenthesis depth
// 0, outside quotes, preceded by a blank (or the start) and followed by a
// blank; -1 when there is none.
qsizetype findTopWord(const QString &text, const QString &word, qsizetype from)
{
    int depth = 0;
    // The step is left out of the loop header because a quoted part moves i by its whole length.
    // This is what keeps an index named "a USING b" from being taken for the keyword.
    for (qsizetype i = from; i < text.size();) {
        const QChar c = text.at(i);
        if (isQuote(c)) {
            i = skipQuoted(text, i);
            continue;
        }
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && (i == 0 || text.at(i - 1) == QLatin1Char(' '))
                 && text.mid(i, word.size() + 1) == word + QLatin1Char(' '))
            return i;
        ++i;
    }
    return -1;
}

} // namespace indexstatements

using namespace indexstatements;

bool ParseIndexDefinition(const QString &definition, TkxIndexDefinition &parts)
{
    // Clears what an earlier call left behind. On a false return parts may still be partly filled,
    // for example with the method but no complete key list.
    parts = TkxIndexDefinition();
    const QString text = definition.trimmed();
    const qsizetype using_ = findTopWord(text, QStringLiteral("USING"), 0);
    if (using_ < 0)
        return false;
    // Five letters and the blank that findTopWord guarantees after them, so pos stands on the
    // first character of the method name.
    qsizetype pos = using_ + 6;
    const qsizetype methodStart = pos;
    if (pos < text.size() && text.at(pos) == QLatin1Char('"'))
        pos = skipQuoted(text, pos);
    else
        while (pos < text.size() && text.at(pos) != QLatin1Char(' ') && text.at(pos) != QLatin1Char('('))
            ++pos;
    parts.Method = text.mid(methodStart, pos - methodStart);
    while (pos < text.size() && text.at(pos) == QLatin1Char(' '))
        ++pos;
    // Whatever follows the method must be the key list; a text that ends early or goes on
    // differently is refused before the key scan starts.
    if (parts.Method.isEmpty() || pos >= text.size() || text.at(pos) != QLatin1Char('('))
        return false;

    // The key list: items split at commas of depth 1, up to its closing parenthesis.
    int depth = 1;
    // Moves past the opening parenthesis, which depth = 1 already counts.
    qsizetype itemStart = ++pos;
    qsizetype close = -1;
    while (pos < text.size() && close < 0) {
        const QChar c = text.at(pos);
        // Commas and parentheses inside quotes must not count, as in a column named "a,b" or a
        // literal ')' within an expression.
        if (isQuote(c)) {
            pos = skipQuoted(text, pos);
            continue;
        }
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            if (--depth == 0)
                close = pos;
        } else if (c == QLatin1Char(',') && depth == 1) {
            // Only a comma at depth 1 separates keys. From (coalesce(a, b), c DESC) this gives
            // "coalesce(a, b)" and "c DESC"; the comma inside the call is seen at depth 2.
            parts.Keys.append(text.mid(itemStart, pos - itemStart).trimmed());
            itemStart = pos + 1;
        }
        ++pos;
    }
    if (close < 0)
        return false;
    // The last key has no comma after it, so it is added once the closing parenthesis is known.
    parts.Keys.append(text.mid(itemStart, close - itemStart).trimmed());

    // With a tail of INCLUDE (c) WITH (fillfactor='70') WHERE (x > 0), Extras takes the first two
    // clauses and Predicate takes WHERE (x > 0). Both keep their keywords, so they can be written
    // back unchanged.
    const QString tail = text.mid(close + 1).trimmed();
    const qsizetype where = findTopWord(tail, QStringLiteral("WHERE"), 0);
    if (where < 0) {
        parts.Extras = tail;
    } else {
        parts.Extras = tail.left(where).trimmed();
        parts.Predicate = tail.mid(where).trimmed();
    }
    return true;
}

QString KeyDecoration(const QString &item, const QString &printedColumn)
{
    // An empty column would match any item and return all of it as decoration, so it is turned
    // away along with items that do not begin with the column.
    if (printedColumn.isEmpty() || !item.startsWith(printedColumn))
        return QString();
    const QString rest = item.mid(printedColumn.size());
    if (!rest.isEmpty() && rest.at(0) != QLatin1Char(' '))
        return QString(); // a longer name that only begins like the column
    // The leading blank stays: "a DESC" with column "a" gives " DESC", ready to append to the
    // quoted name. An item equal to the column gives an empty string.
    return rest;
}

QString IndexExpressionList(const QStringList &lines)
{
    QString list;
    for (const QString &line : lines) {
        const QString piece = TrimBlanks(line);
        if (piece.isEmpty())
            continue;
        // A comma is added only where the text so far lacks one. The lines "lower(a)" and "b"
        // become "lower(a), b", while "a," and "b" become "a,b" without a second comma. Blank
        // lines add nothing.
        if (!list.isEmpty() && !list.endsWith(QLatin1Char(',')))
            list += QStringLiteral(", ");
        list += piece;
    }
    return list;
}

QString IndexMethod(const QString &checked, const QString &stored)
{
    // An explicit choice wins over the stored method; btree, PostgreSQL's own default, is used
    // when neither is given.
    if (!checked.isEmpty())
        return checked;
    if (!stored.isEmpty())
        return stored;
    return QStringLiteral("btree");
}

QStringList IndexCreateStatement(const TkxIndexStatement &s)
{
    QStringList lines;
    // The index name carries no schema because CREATE INDEX does not accept one: the index goes
    // into its table's schema. TablePrefix is written as it comes, so it must already be quoted
    // and end with its dot.
    lines << QStringLiteral("CREATE ") + (s.Unique ? QStringLiteral("UNIQUE ") : QString()) + QStringLiteral("INDEX ")
                 + QuoteRawName(s.Name);
    lines << QStringLiteral("ON ") + s.TablePrefix + QuoteRawName(s.Table);
    // A method name is bare when plain, as the server prints it.
    lines << QStringLiteral("USING ") + QuoteRawName(s.Method, false);
    lines << QLatin1Char('(') + s.KeyItems.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (!s.Extras.trimmed().isEmpty())
        lines << s.Extras.trimmed();
    // PostgreSQL's grammar fixes this order: INCLUDE and WITH first, then TABLESPACE, then WHERE.
    // That is why the predicate is kept apart from the extras, as the storage lines have to go
    // between them.
    lines << s.StorageLines;
    if (!s.Predicate.trimmed().isEmpty())
        lines << s.Predicate.trimmed();
    lines << QStringLiteral(";");
    return lines;
}

QStringList IndexAlterTablespace(const QString &schemaPrefix, const QString &name, const QString &tablespace)
{
    // The prefix is used as given while both names are quoted here, so passing a name that is
    // already quoted would quote it twice.
    return {QStringLiteral("ALTER INDEX ") + schemaPrefix + QuoteRawName(name) + QStringLiteral(" SET TABLESPACE ")
                + QuoteRawName(tablespace),
            QStringLiteral(";")};
}

QStringList IndexDropStatement(const QString &schema, const QString &name)
{
    return {IndexDeleteStatement(schema, name), QStringLiteral(";")};
}

QString IndexDeleteStatement(const QString &schema, const QString &name)
{
    // Returns the command without the terminator, which IndexDropStatement adds as a line of its
    // own for script text.
    return QStringLiteral("DROP INDEX ") + QuoteRawName(schema) + QLatin1Char('.') + QuoteRawName(name);
}

// ---- Stored indexes --------------------------------------------------------

QString StoredIndexSQL(int serverVersion)
{
    // Server 11 brought both INCLUDE columns, with indnkeyatts to count the real keys, and
    // partitioned indexes of relkind "I". Asking an older server for indnkeyatts would fail, so
    // the text depends on the version.
    const bool partitioned = serverVersion >= 110000;
    // The key columns only: INCLUDE columns follow the keys in indkey.
    const QString keyCount = partitioned ? QStringLiteral("I.indnkeyatts") : QStringLiteral("I.indnatts");
    const QString kinds = partitioned ? QStringLiteral("('i', 'I')") : QStringLiteral("('i')");
    // key_columns pairs each key's raw column name with the form the server prints for it. indkey
    // counts from 0 and the key number from 1, hence G.n - 1. An expression has 0 in indkey, which
    // matches no column, so the LEFT JOIN leaves its name null. A reltablespace of 0 means the
    // database default, which default_space supplies.
    return QStringLiteral(
               "SELECT K.n, C2.relname AS table_name, AM.amname, I.indisunique, pg_get_indexdef(I.indexrelid) AS sql,\n"
               "       C.reltablespace, T.spcname, C.relkind AS index_kind, I.indexprs IS NOT NULL AS has_expressions,\n"
               "       C2.relkind AS table_kind,\n"
               "       (SELECT DT.spcname FROM pg_database D LEFT JOIN pg_tablespace DT ON DT.oid = D.dattablespace\n"
               "        WHERE D.datname = current_database()) AS default_space,\n"
               "       (SELECT json_agg(json_build_array(A.attname, pg_get_indexdef(I.indexrelid, G.n, false))\n"
               "                        ORDER BY G.n)\n"
               "        FROM generate_series(1, %1) AS G(n)\n"
               "        LEFT JOIN pg_attribute A ON A.attrelid = I.indrelid AND A.attnum = I.indkey[G.n - 1])\n"
               "       AS key_columns\n"
               "FROM   %2\n"
               "JOIN   pg_namespace N ON N.nspname = K.x->>0\n"
               "JOIN   pg_class C ON C.relnamespace = N.oid AND C.relname = K.x->>1 AND C.relkind IN %3\n"
               "LEFT JOIN pg_index I ON C.oid = I.indexrelid\n"
               "LEFT JOIN pg_am AM ON AM.oid = C.relam\n"
               "LEFT JOIN pg_tablespace T ON T.oid = C.reltablespace\n"
               "LEFT JOIN pg_class C2 ON I.indrelid = C2.oid")
        .arg(keyCount, BulkKeyRows(), kinds);
}

QList<std::optional<TkxStoredIndex>> ReadStoredIndexes(TkxSession &session,
                                                       const QList<QPair<QString, QString>> &names)
{
    return ReadStoredIndexes(session.Connection(), session.DBVer(), names);
}

QList<std::optional<TkxStoredIndex>> ReadStoredIndexes(TkxConnection *connection, int serverVersion,
                                                       const QList<QPair<QString, QString>> &names)
{
    QList<QStringList> keys;
    // Schema first, then name: the query reads them by position as K.x->>0 and K.x->>1.
    for (const auto &[schema, name] : names)
        keys.append({schema, name});
    // The columns in the order StoredIndexSQL selects them.
    enum { N, TableName, AmName, IsUnique, Sql, RelTablespace, SpcName, IndexKind, HasExpressions, TableKind,
           DefaultSpace, KeyColumns };
    return ReadByKeys<TkxStoredIndex>(connection, StoredIndexSQL(serverVersion), keys, [](const CatalogRead &query) {
        TkxStoredIndex index;
        index.Table = query.Text(TableName);
        index.Method = query.Text(AmName);
        index.Unique = query.Bool(IsUnique);
        index.Definition = query.Text(Sql);
        index.Expressions = query.Bool(HasExpressions);
        index.Partitioned = query.Text(IndexKind) == QLatin1String("I");
        index.TableKind = query.Text(TableKind);
        // A partitioned index cannot name the database's default tablespace.
        if (query.Oid(RelTablespace) != 0)
            index.Tablespace = query.Text(SpcName);
        else if (!index.Partitioned)
            index.Tablespace = query.Text(DefaultSpace);
        // A sample value is [["MyCol","\"MyCol\""],[null,"lower(b)"]]. The null name of an
        // expression becomes an empty string, and a null column list parses to an empty array.
        const QJsonArray columns = QJsonDocument::fromJson(query.Text(KeyColumns).toUtf8()).array();
        for (const QJsonValue &column : columns)
            index.KeyColumns.append({column.toArray().at(0).toString(), column.toArray().at(1).toString()});
        return index;
    });
}

QString IndexTableColumnSQL(int serverVersion)
{
    // Tables and their TOAST tables are the base set; materialized views join from 9.3 and
    // partitioned tables from 10, the releases that introduced those kinds.
    QString kinds = QStringLiteral("'r', 't'");
    if (serverVersion > 90299)
        kinds += QStringLiteral(", 'm'");
    if (serverVersion >= 100000)
        kinds += QStringLiteral(", 'p'"); // partitioned tables carry indexes too
    // System columns have negative numbers, and a dropped column keeps its pg_attribute row under
    // a placeholder name, so both conditions are needed to list just the columns a user can index.
    return QStringLiteral("SELECT A.attname\n"
                          "FROM   pg_class C\n"
                          "JOIN   pg_namespace N ON N.oid = C.relnamespace\n"
                          "JOIN   pg_attribute A ON A.attrelid = C.oid\n"
                          "WHERE  C.relkind IN (%1) AND N.nspname = :SCHEMA AND C.relname = :TBLNAME\n"
                          "AND    A.attnum > 0 AND A.attisdropped = false\n"
                          "ORDER BY A.attnum")
        .arg(kinds);
}

QStringList ReadIndexTableColumns(TkxConnection *connection, int serverVersion, const QString &schema,
                                  const QString &table)
{
    QStringList columns;
    CatalogRead query(connection, IndexTableColumnSQL(serverVersion),
                      {QStringLiteral("SCHEMA"), QStringLiteral("TBLNAME")}, {schema, table});
    for (; !query.Eof(); query.Next())
        columns << query.Text(0);
    return columns;
}

TkxIndexStatement StoredIndexStatement(const QString &name, const TkxStoredIndex &index, const QString &tablePrefix,
                                       bool storageClauses)
{
    TkxIndexDefinition parts;
    ParseIndexDefinition(index.Definition, parts);
    TkxIndexStatement s;
    s.Unique = index.Unique;
    s.Name = name;
    s.TablePrefix = tablePrefix;
    s.Table = index.Table;
    s.Method = IndexMethod(QString(), index.Method);
    // An expression has no column name to quote, so for such an index all keys are taken as the
    // server printed them, plain columns included.
    if (index.Expressions) {
        s.KeyItems = {IndexExpressionList({parts.Keys.join(QStringLiteral(", "))})};
    } else {
        // Puts the raw name, quoted here, together with what the server printed after it. For a
        // key printed as "MyCol" DESC, the printed column "MyCol" is cut off and " DESC" is
        // appended to the newly quoted name. value(i) returns an empty string past the end of
        // Keys, where at(i) would be out of range; the key then has no decoration.
        for (qsizetype i = 0; i < index.KeyColumns.size(); ++i)
            s.KeyItems << QuoteRawName(index.KeyColumns.at(i).first)
                              + KeyDecoration(parts.Keys.value(i), index.KeyColumns.at(i).second);
    }
    s.Extras = parts.Extras;
    s.Predicate = parts.Predicate;
    // The tablespace comes from the catalog columns, not the definition text, and is written only
    // when the caller wants storage clauses and one is known.
    if (storageClauses && !index.Tablespace.isEmpty())
        s.StorageLines << QStringLiteral("TABLESPACE ") + QuoteRawName(index.Tablespace);
    return s;
}

QList<TkxScriptOutcome> IndexScripts(TkxSession &session, const QList<QPair<QString, QString>> &names)
{
    const QList<std::optional<TkxStoredIndex>> indexes = ReadStoredIndexes(session, names);
    const bool storage = ScriptStorageClauses();
    // One outcome per requested name, in the same order. An index that was not found keeps its
    // default outcome, so the positions still match the caller's list.
    QList<TkxScriptOutcome> scripts(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!indexes.at(i))
            continue;
        const auto &[schema, name] = names.at(i);
        // The window's text is its source page's lines.
        scripts[i].Lines = EditorLines(IndexCreateStatement(StoredIndexStatement(
            name, *indexes.at(i), ScriptSchemaPrefix(schema, session.DefaultSchema()), storage)));
    }
    return scripts;
}
