// The script splitter. Properties: statements lie in the script in order
// without overlapping, each is the script's text at its place, and (for a
// script of plain SQL) no statement ends inside a string constant, quoted
// name, comment or dollar quote.
#include "fuzzinput.h"
#include "platform/db/kxscript.h"
#include "sqltokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kxfuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const QString script = in.text(mode & 1);
    const QList<TkxScriptStatement> statements = KxSplitScript(script);

    qsizetype last = 0;
    bool plain = true;
    for (const TkxScriptStatement &st : statements) {
        kxfuzz::check(st.start >= last && st.start < st.end && st.end <= script.size(),
                      "splitter: statement out of place", script, st.text);
        kxfuzz::check(!st.text.isEmpty() && QStringView(script).mid(st.start).startsWith(st.text),
                      "splitter: statement text is not the script's", script, st.text);
        kxfuzz::check(st.line >= 1 && st.line <= script.count(QLatin1Char('\n')) + 1, "splitter: line out of range",
                      script, st.text);
        last = st.end;
        plain = plain && !st.hasCopyData && !st.text.startsWith(QLatin1Char('\\'));
    }
    if (!plain)
        return 0;
    const QList<kxfuzz::Token> tokens = kxfuzz::tokenize(script);
    for (const TkxScriptStatement &st : statements) {
        for (const kxfuzz::Token &t : tokens) {
            if (t.start >= st.end)
                break;
            const bool quoted = t.kind == kxfuzz::Token::String || t.kind == kxfuzz::Token::QuotedName
                                || t.kind == kxfuzz::Token::Dollar || t.kind == kxfuzz::Token::BlockComment;
            if (quoted && st.end > t.start && st.end < t.end)
                kxfuzz::fail("splitter: statement ends inside quoted text or a comment", script, t.text);
        }
    }
    return 0;
}
