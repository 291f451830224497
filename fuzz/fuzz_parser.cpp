// Comment stripping and the statement parser, lenient and strict, on any
// text. Nothing may fail except with the parser's own error, which carries
// the caller's message.
#include "core/sqlparser.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kxfuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const QString sql = in.text(mode & 1);

    QStringList lines = sql.split(QLatin1Char('\n'));
    StripSQLComments(lines, mode & 2);
    for (const QString &line : lines)
        kxfuzz::check(!line.contains(QLatin1Char('\n')), "StripSQLComments left a line break in a line", line);

    TkxParseList columns, tables, orders;
    QStringList conditions, groups, havings;
    QString view;
    const QString error = mode & 4 ? QStringLiteral("parse error") : QString();
    try {
        (void)ParseSQLStatement(mode & 8 ? lines.join(QLatin1Char('\n')) : sql, columns, tables, orders, conditions,
                                groups, havings, error, view);
    } catch (const ESQLParseError &e) {
        // Raised in both modes for a shape the parser cannot take apart; the
        // message is the caller's (empty in lenient mode).
        kxfuzz::check(e.message() == error, "parse error with another message", e.message(), error);
    }
    return 0;
}
