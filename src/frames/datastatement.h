// The statement rewriting of the data grid frame: the sort clause, the row
// limit, the column summary and the count of a select list, and the escaping
// of column titles used as keys of the column-width file.
#pragma once

#include <QString>

// The statement with a terminating ";" removed: only a ";" that is the last
// token outside literals and comments (blanks and comments may follow it).
QString RemoveStatementTerminator(const QString &sql);

// The statement already has an ORDER BY (found anywhere, in any letter case).
bool HasOrderBy(const QString &sql);

// The text as lines, each ended by CR LF.
QString StatementLines(const QString &sql);

// The statement sorted by the 1-based item position `sortKey`: unchanged when
// the key is empty or the statement has an ORDER BY; otherwise its lines
// without the terminator followed by " ORDER BY <key>" and " DESC".
QString SortedStatement(const QString &sql, const QString &sortKey, bool desc);

// The statement limited to the rows of the row-count box: unchanged when the
// text is empty; otherwise its lines without the terminator followed by
// "LIMIT <n>". Raises Exception when the text is not a whole number.
QString LimitedStatement(const QString &sql, const QString &limitText);

// "SELECT <function>(<column>) FROM (<statement>) TBL"; the column is a name
// read from the result (quoted as a raw name), the statement is trimmed and
// loses its terminator.
QString SummaryStatement(const QString &function, const QString &columnName, const QString &sql);

// The number of items of the statement's select list (commas outside
// parentheses, literals and comments, up to the first FROM); 0 when the text
// does not begin with SELECT.
int SelectListCount(const QString &sql);

// A column title as a key of the column-width file: "%", "=", "[", "]", line
// breaks, a leading ";" and blanks at either end become "%XX"; other names
// stay as they are.
QString EscapeWidthKey(const QString &title);
