// Scanning of SQL text before it is sent: the name reader for parameter
// names (ASCII letters and digits, "_", "#", "$", Unicode letters and the
// full-width digits U+FF10..U+FF19 continue a name), the search for ":NAME"
// parameter markers and escapes in braces outside literals, quoted names,
// comments and dollar quotes, and the
// rewriting of the text into the numbered placeholders ($1, $2 ...) of the
// server's extended protocol.
#pragma once

#include "platform/sql/kxsqllexer.h"

#include <QList>
#include <QString>
#include <QStringList>

// Reads a name at `pos`. A name in double quotes is returned without the
// quotes and with its case (`quoted` set); an unquoted name is returned
// upper-cased, the full-width digits kept. `pos` moves past the name. An empty
// result means no name starts at `pos`. A name of 256 characters or more
// raises EkxDBError.
QString KxReadSQLName(const QString &text, qsizetype &pos, bool allowDots, bool *quoted = nullptr);

struct TkxSQLMarker
{
    enum Kind { mkParam, mkEscape } kind = mkParam;
    qsizetype start = 0;   // position of the ':' / '{'
    qsizetype length = 0;  // length of the whole marker text
    QString name;          // parameter name as the name reader gives it
    bool quoted = false;
};

struct TkxSQLScanOptions
{
    bool params = true;   // find ":NAME" markers
    bool escapes = false; // find "{d ...}", "{t ...}", "{dt ...}", "{fn ...}" escapes
};

// Finds the markers of `sql` in text order.
QList<TkxSQLMarker> KxScanSQL(const QString &sql, const TkxSQLScanOptions &options);

// Distinct parameter names in order of first appearance (case of unquoted
// names folded by the reader).
QStringList KxSQLParamNames(const QString &sql);

// The first keyword of a statement, upper-cased, after blanks and comments
// ("" when none).
QString KxFirstSQLKeyword(const QString &sql);
