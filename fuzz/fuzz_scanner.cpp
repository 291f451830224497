// The SQL scanner: parameter and escape markers, parameter names, the
// first keyword and the name reader. Properties: markers lie in the text, in
// order, without overlapping, begin with their own character, and never start
// inside a string constant, quoted name, comment or dollar quote of the text
// as the server reads it after escapes are expanded.
#include "fuzzinput.h"
#include "platform/db/kxdberror.h"
#include "platform/db/kxsqlscan.h"
#include "sqltokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kxfuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const QString sql = in.text(mode & 1);
    const TkxSQLScanOptions options{bool(mode & 2), bool(mode & 8)};

    QList<TkxSQLMarker> markers;
    try {
        markers = KxScanSQL(sql, options);
        (void)KxSQLParamNames(sql);
    } catch (const EkxDBError &) {
        return 0;  // a name too long: the scanner's own error
    }
    (void)KxFirstSQLKeyword(sql);

    // The server reads the text after expansion. A parameter is sent as a
    // placeholder, and a blank and "$1" stand for it here: a token of its own
    // that ends in a digit (":2a$$ $$" is the parameter 2A and a dollar quote,
    // whatever the server would make of "2a$$"; in ":B:e'\''" the colon after
    // the parameter is no marker and E'\'' one literal; the blank keeps "$x:I"
    // from making a dollar-quote tag "$x$"; a number would take in what
    // follows, reading ":X.E'\''" as the number "1.E" and a plain literal).
    // The stand-in may be longer than the marker, so each marker's place in
    // the expanded text is kept.
    // An escape's translation is the caller's, and blanks stand for it.
    QString expanded;
    QList<qsizetype> expandedStart;  // per marker; -1 for one out of place
    qsizetype copied = 0;
    for (const TkxSQLMarker &m : markers) {
        if (m.start < copied || m.length <= 0 || m.start + m.length > sql.size()) {
            expandedStart.append(-1);
            continue;
        }
        QString standIn;
        switch (m.kind) {
        case TkxSQLMarker::mkParam: standIn = QStringLiteral(" $1"); break;
        case TkxSQLMarker::mkEscape: standIn = QString(m.length, QLatin1Char(' ')); break;
        }
        expanded += QStringView(sql).mid(copied, m.start - copied);
        expandedStart.append(expanded.size());
        expanded += standIn;
        copied = m.start + m.length;
    }
    expanded += QStringView(sql).mid(copied);
    const QList<kxfuzz::Token> tokens = kxfuzz::tokenize(expanded);
    qsizetype last = 0;
    for (qsizetype k = 0; k < markers.size(); ++k) {
        const TkxSQLMarker &m = markers[k];
        kxfuzz::check(m.start >= last && m.length > 0 && m.start + m.length <= sql.size(),
                      "scanner: marker out of place", sql);
        last = m.start + m.length;
        const QChar c = sql[m.start];
        switch (m.kind) {
        case TkxSQLMarker::mkParam: kxfuzz::check(c == QLatin1Char(':'), "scanner: parameter without ':'", sql); break;
        case TkxSQLMarker::mkEscape: kxfuzz::check(c == QLatin1Char('{'), "scanner: escape without '{'", sql); break;
        }
        const qsizetype at = expandedStart[k];
        for (const kxfuzz::Token &t : tokens) {
            if (t.start > at)
                break;
            const bool quoted = t.kind == kxfuzz::Token::String || t.kind == kxfuzz::Token::QuotedName
                                || t.kind == kxfuzz::Token::Dollar || t.kind == kxfuzz::Token::LineComment
                                || t.kind == kxfuzz::Token::BlockComment;
            if (quoted && at > t.start && at < t.end)
                kxfuzz::fail("scanner: marker inside quoted text or a comment", sql, t.text);
        }
    }

    for (qsizetype start = 0; start < sql.size(); start += 1 + (mode >> 4)) {
        qsizetype pos = start;
        bool quoted = false;
        try {
            const QString name = KxReadSQLName(sql, pos, mode & 0x10, &quoted);
            kxfuzz::check(name.isEmpty() ? pos >= start : pos > start, "name reader: position moved back", sql);
            kxfuzz::check(pos <= sql.size(), "name reader: past the end", sql);
        } catch (const EkxDBError &) {
        }
    }
    return 0;
}
