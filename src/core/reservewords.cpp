/*
 * Supplies the default keywords and the table that pairs report headings with their document
 * tokens. The keywords are constant and are copied into a list the caller owns. The heading pairs
 * live in the global ReportHeadings, which stays empty until FillReportHeadings runs; until then a
 * lookup returns 0 and the pair there is empty. Callers look a text up in one column and take the
 * other column at the index found, so one table translates both ways.
 */
#include "reservewords.h"

#include "platform/rtl/updatebracket.h"

// No lock guards the table, so it must not be filled or cleared while another thread looks
// something up.
std::array<TkxReportHeading, ReportHeadingCount> ReportHeadings;

namespace reservewords_cpp {

// The size is fixed by DefaultReserveWordCount. A word added without raising the count stops the
// build; a word removed without lowering it leaves a null pointer at the end, which the loops
// below would add as an empty word.
const char *const kWords[DefaultReserveWordCount] = {
    "ABORT", "ABSOLUTE", "ACCESS", "ACTION", "ADD", "ADMIN", "AFTER", "AGGREGATE", "ALL", "ALSO",
    "ALTER", "ALWAYS", "ANALYSE", "ANALYZE", "AND", "ANY", "ARE", "ARRAY", "AS", "ASC", "ASSERTION",
    "ASSIGNMENT", "ASYMMETRIC", "AT", "ATTRIBUTE", "AUTHORIZATION", "BACKWARD", "BEFORE", "BEGIN",
    "BETWEEN", "BIGINT", "BINARY", "BIT", "BODY", "BOOLEAN", "BOTH", "BY", "CACHE", "CALLED",
    "CASCADE", "CASCADED", "CASE", "CAST", "CATALOG", "CHAIN", "CHAR", "CHARACTER",
    "CHARACTERISTICS", "CHECK", "CHECKPOINT", "CLASS", "CLOSE", "CLUSTER", "COALESCE", "COLLATE",
    "COLLATION", "COLUMN", "COMMENT", "COMMENTS", "COMMIT", "COMMITTED", "CONCURRENTLY",
    "CONFIGURATION", "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTENT", "CONTINUE", "CONVERSION",
    "COPY", "COST", "CREATE", "CROSS", "CSV", "CURRENT", "CURRENT_CATALOG", "CURRENT_DATE",
    "CURRENT_ROLE", "CURRENT_SCHEMA", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR",
    "CYCLE", "DATA", "DATABASE", "DAY", "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT",
    "DEFAULTS", "DEFERRABLE", "DEFERRED", "DEFINER", "DELETE", "DELIMITER", "DELIMITERS", "DESC",
    "DICTIONARY", "DISABLE", "DISCARD", "DISTINCT", "DO", "DOCUMENT", "DOMAIN", "DOUBLE", "DROP",
    "EACH", "ELSE", "ENABLE", "ENCODING", "ENCRYPTED", "END", "ENUM", "ESCAPE", "EXCEPT", "EXCLUDE",
    "EXCLUDING", "EXCLUSIVE", "EXECUTE", "EXISTS", "EXPLAIN", "EXTENSION", "EXTERNAL", "EXTRACT",
    "FALSE", "FAMILY", "FETCH", "FIRST", "FLOAT", "FOLLOWING", "FOR", "FORCE", "FOREIGN", "FORWARD",
    "FREEZE", "FROM", "FULL", "FUNCTION", "FUNCTIONS", "GLOBAL", "GRANT", "GRANTED", "GREATEST",
    "GROUP", "HANDLER", "HAVING", "HEADER", "HOLD", "HOUR", "IDENTITY", "IF", "ILIKE", "IMMEDIATE",
    "IMMUTABLE", "IMPLICIT", "IN", "INCLUDING", "INCREMENT", "INDEX", "INDEXES", "INHERIT",
    "INHERITS", "INITIALLY", "INLINE", "INNER", "INOUT", "INPUT", "INSENSITIVE", "INSERT",
    "INSTEAD", "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO", "INVOKER", "IS", "ISNULL",
    "ISOLATION", "JOIN", "KEY", "LABEL", "LANGUAGE", "LARGE", "LAST", "LC_COLLATE", "LC_CTYPE",
    "LEADING", "LEAKPROOF", "LEAST", "LEFT", "LEVEL", "LIKE", "LIMIT", "LINK", "LISTEN", "LOAD",
    "LOCAL", "LOCALTIME", "LOCALTIMESTAMP", "LOCATION", "LOCK", "LOGGED", "MAPPING", "MATCH",
    "MAXVALUE", "MINUTE", "MINVALUE", "MODE", "MONTH", "MOVE", "NAME", "NAMES", "NATIONAL",
    "NATURAL", "NCHAR", "NEXT", "NO", "NONE", "NOT", "NOTHING", "NOTIFY", "NOTNULL", "NOWAIT",
    "NULL", "NULLIF", "NULLS", "NUMERIC", "OBJECT", "OF", "OFF", "OFFSET", "OIDS", "ON", "ONLY",
    "OPERATOR", "OPTION", "OPTIONS", "OR", "ORDER", "OUT", "OUTER", "OVER", "OVERLAPS", "OVERLAY",
    "OWNED", "OWNER", "PACKAGE", "PARSER", "PARTIAL", "PARTITION", "PASSING", "PASSWORD", "PLACING",
    "PLANS", "POSITION", "PRECEDING", "PRECISION", "PREPARE", "PREPARED", "PRESERVE", "PRIMARY",
    "PRIOR", "PRIVILEGES", "PROCEDURAL", "PROCEDURE", "QUOTE", "RANGE", "READ", "REAL", "REASSIGN",
    "RECHECK", "RECURSIVE", "REF", "REFERENCES", "REINDEX", "RELATIVE", "RELEASE", "RENAME",
    "REPEATABLE", "REPLACE", "REPLICA", "RESET", "RESTART", "RESTRICT", "RETURNING", "RETURNS",
    "REVOKE", "RIGHT", "ROLE", "ROLLBACK", "ROW", "ROWS", "RULE", "SAVEPOINT", "SCHEMA", "SCROLL",
    "SEARCH", "SECOND", "SECURITY", "SELECT", "SEQUENCE", "SEQUENCES", "SERIALIZABLE", "SERVER",
    "SESSION", "SESSION_USER", "SET", "SETOF", "SHARE", "SHOW", "SIMILAR", "SIMPLE", "SMALLINT",
    "SNAPSHOT", "SOME", "STABLE", "STANDALONE", "START", "STATEMENT", "STATISTICS", "STDIN",
    "STDOUT", "STORAGE", "STRICT", "STRIP", "SUBSTRING", "SYMMETRIC", "SYNONYM", "SYSID", "SYSTEM",
    "TABLE", "TABLES", "TABLESPACE", "TEMP", "TEMPLATE", "TEMPORARY", "TEXT", "THEN", "TIME",
    "TIMESTAMP", "TO", "TRAILING", "TRANSACTION", "TREAT", "TRIGGER", "TRIM", "TRUE", "TRUNCATE",
    "TRUSTED", "TYPE", "TYPES", "UNBOUNDED", "UNCOMMITTED", "UNENCRYPTED", "UNION", "UNIQUE",
    "UNKNOWN", "UNLISTEN", "UNLOGGED", "UNTIL", "UPDATE", "USER", "USING", "VACUUM", "VALID",
    "VALIDATE", "VALIDATOR", "VALUE", "VALUES", "VARCHAR", "VARIADIC", "VARYING", "VERBOSE",
    "VERSION", "VIEW", "VOLATILE", "WHEN", "WHERE", "WHITESPACE", "WINDOW", "WITH", "WITHOUT",
    "WORK", "WRAPPER", "WRITE", "XML", "XMLATTRIBUTES", "XMLCONCAT", "XMLELEMENT", "XMLEXISTS",
    "XMLFOREST", "XMLPARSE", "XMLPI", "XMLROOT", "XMLSERIALIZE", "YEAR", "YES", "ZONE",
    "MATERIALIZED",
};

} // namespace reservewords_cpp

// Adds to what the list already holds and does not clear it; readReserve in settings.cpp clears
// its list before it falls back to these words.
void AddDefaultReserveWords(TStringList &List)
{
    // The bracket spares the list's listeners a change notice for each of the several hundred
    // additions.
    WithinUpdate(List, [&] {
        for (const char *w : reservewords_cpp::kWords)
            List.Add(QLatin1String(w));
    });
}

QStringList DefaultReserveWords()
{
    QStringList out;
    // The final size is known, so the list need not grow while it is filled.
    out.reserve(DefaultReserveWordCount);
    for (const char *w : reservewords_cpp::kWords)
        out << QLatin1String(w);
    return out;
}

// Copies the pairs of a local table into the global one, from index 0 up. Running it again gives
// the same content, also after ClearReportHeadings.
void FillReportHeadings()
{
    // Built once, on the first call. OBJECT has to stay first, because index 0 is where an unknown
    // text ends up. Headings and tokens must each be unique: a lookup stops at its first match, so
    // a later pair with the same text would not be found.
    static const TkxReportHeading filled[] = {
        {QStringLiteral("オブジェクト一覧"), QStringLiteral("OBJECT")},
        {QStringLiteral("テーブル定義"), QStringLiteral("TABLE")},
        {QStringLiteral("ビュー定義"), QStringLiteral("VIEW")},
        {QStringLiteral("インデックス定義"), QStringLiteral("INDEX")},
        {QStringLiteral("オブジェクトタイプ"), QStringLiteral("OBJECTTYPE")},
        {QStringLiteral("連番"), QStringLiteral("SEQ")},
        {QStringLiteral("オブジェクト名"), QStringLiteral("OBJECTNAME")},
        {QStringLiteral("スキーマ"), QStringLiteral("SCHEMA")},
        {QStringLiteral("作成者"), QStringLiteral("MAKER")},
        {QStringLiteral("コメント"), QStringLiteral("COMMENT")},
        {QStringLiteral("テーブル名"), QStringLiteral("TABLENAME")},
        {QStringLiteral("格納タイプ"), QStringLiteral("STORAGETYPE")},
        {QStringLiteral("表領域名"), QStringLiteral("STORAGE")},
        {QStringLiteral("参照"), QStringLiteral("CROSS")},
        {QStringLiteral("被参照"), QStringLiteral("COVERCROSS")},
        {QStringLiteral("ビュー名"), QStringLiteral("VIEWNAME")},
        {QStringLiteral("DDL文"), QStringLiteral("DDL")},
        {QStringLiteral("インデックス名"), QStringLiteral("INDEXNAME")},
        {QStringLiteral("インデックスタイプ"), QStringLiteral("INDEXTYPE")},
        {QStringLiteral("カラム名"), QStringLiteral("COLUMNNAME")},
        {QStringLiteral("データ型"), QStringLiteral("DTYPE")},
        {QStringLiteral("長さ"), QStringLiteral("LENGTH")},
        {QStringLiteral("精度"), QStringLiteral("SCALE")},
        {QStringLiteral("必須"), QStringLiteral("NOTNULL")},
        {QStringLiteral("デフォルト値"), QStringLiteral("DEFAULT")},
        {QStringLiteral("主キー"), QStringLiteral("PK")},
        {QStringLiteral("制約・索引名"), QStringLiteral("CONSTNAME")},
        {QStringLiteral("制約・索引情報"), QStringLiteral("CONSTVALUE")},
    };
    // Clearing first keeps the unused pairs empty: the 28 pairs go to 0 to 27, and 28 to 51 hold
    // no text.
    ClearReportHeadings();
    int i = 0;
    // The index is not tested against the array's size, so the table above must not outgrow
    // ReportHeadingCount.
    for (const TkxReportHeading &h : filled)
        ReportHeadings[i++] = h;
}

void ClearReportHeadings()
{
    for (TkxReportHeading &h : ReportHeadings)
        h = {QString(), QString()};
}

// Scans from the start and compares exactly, case included: SCHEMA in column 1 gives 7, while
// schema matches nothing and gives 0. The result can index the table without a test, but 0 means
// either the first pair or no match; a caller that must tell them apart has to compare the text
// itself.
int IndexOfReportHeading(const QString &Text, int Column)
{
    // Another column would index outside the pair's two texts.
    if (Column < 0 || Column > 1)
        return 0;
    for (int i = 0; i < ReportHeadingCount; ++i) {
        // An empty Text matches the first unused pair, 28 once the table is filled. Its other
        // column is empty too, so empty translates to empty.
        if (ReportHeadings[i][Column] == Text)
            return i;
    }
    return 0;
}
