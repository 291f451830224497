/*
 * Finds comment lines in SQL source with a small state machine and splits such lines into comment
 * and code pieces for drawing. ScanComments carries the state from line to line and stores the
 * state each line began in; CommentLineRuns later takes that start state, so one line can be drawn
 * without scanning the text again. CommentRows turns the result into list rows.
 */
#include "analysis/commentscan.h"

#include <QRegularExpression>

namespace kxanalysis {

namespace {

bool at(const QString &s, qsizetype i, QChar c)
{
    return i < s.size() && s.at(i) == c;
}

} // namespace

// Quotes switch state only from code or from their own kind, so "--" inside a string or a quoted
// name opens nothing. A doubled quote, as in 'it''s', closes and reopens the string and leaves the
// state right.
bool ScanCommentLine(const QString &line, TScanState &state)
{
    bool found = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            if (state == TScanState::Code)
                state = TScanState::Ident;
            else if (state == TScanState::Ident)
                state = TScanState::Code;
        } else if (c == QLatin1Char('\'')) {
            if (state == TScanState::Code)
                state = TScanState::String;
            else if (state == TScanState::String)
                state = TScanState::Code;
        } else if (c == QLatin1Char('-') && state == TScanState::Code && at(line, i + 1, QLatin1Char('-'))) {
            state = TScanState::Line;
            found = true;
            ++i;
        } else if (c == QLatin1Char('/') && state == TScanState::Code && at(line, i + 1, QLatin1Char('*'))) {
            state = TScanState::Block;
            found = true;
            ++i;
        } else if (c == QLatin1Char('*') && state == TScanState::Block && at(line, i + 1, QLatin1Char('/'))) {
            state = TScanState::Code;
            found = true;
            ++i;
        }
    }
    return found || state == TScanState::Block;
}

QList<TCommentLine> ScanComments(const QString &source)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QList<TCommentLine> lines;
    TScanState state = TScanState::Code;
    const QStringList texts = source.split(lineEnd);
    for (int n = 0; n < texts.size(); ++n) {
        const TScanState start = state;
        // A line comment ends with its line; block, string and quoted-name states carry over.
        if (state == TScanState::Line)
            state = TScanState::Code;
        if (ScanCommentLine(texts.at(n), state))
            lines.append({n + 1, texts.at(n), start});
    }
    return lines;
}

bool IsWideCharacter(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF)
        || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

int SpacesToTabStop(const QString &before, int tabWidth)
{
    if (tabWidth <= 0)
        return 1;
    int column = 0;
    for (const char32_t c : before.toUcs4()) {
        if (c == U'\t')
            column = (column / tabWidth + 1) * tabWidth;
        else
            column += IsWideCharacter(c) ? 2 : 1;
    }
    // With width 8, "ab" ends at column 2 and gives 6 blanks, one wide character also gives 6, and
    // text ending exactly on a stop gives a full 8.
    return tabWidth - column % tabWidth;
}

QList<TCommentRun> CommentLineRuns(const QString &line, TScanState startState, int tabWidth)
{
    QList<TCommentRun> runs;
    QString drawn; // the text written so far, for the tab stops
    // Extends the last run while the kind stays the same, so neighbouring runs always differ: "a
    // -- b" becomes "a " as code and "-- b" as comment.
    const auto put = [&](const QString &text, bool comment) {
        if (runs.isEmpty() || runs.last().comment != comment)
            runs.append({QString(), comment});
        runs.last().text += text;
        drawn += text;
    };
    // A start state of Line counts as code, since that comment ended with the previous line.
    TScanState state = startState == TScanState::Block ? TScanState::Block : TScanState::Code;
    bool toEnd = false; // a line comment colours the rest of the line
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            break;
        if (c == QLatin1Char('\t')) {
            // Tabs are expanded before anything else is tested, inside comments too, and measured
            // against the text already expanded, so the blanks match what is drawn.
            put(QString(SpacesToTabStop(drawn, tabWidth), QLatin1Char(' ')), toEnd || state == TScanState::Block);
            continue;
        }
        if (toEnd) {
            put(c, true);
            continue;
        }
        if (state == TScanState::Block) {
            if (c == QLatin1Char('*') && at(line, i + 1, QLatin1Char('/'))) {
                put(QStringLiteral("*/"), true);
                ++i;
                state = TScanState::Code;
            } else {
                put(c, true);
            }
            continue;
        }
        if (state == TScanState::Code && c == QLatin1Char('-') && at(line, i + 1, QLatin1Char('-'))) {
            toEnd = true;
            put(c, true);
            continue;
        }
        if (state == TScanState::Code && c == QLatin1Char('/') && at(line, i + 1, QLatin1Char('*'))) {
            // The "*" belongs to the opening mark, as in the scan: "/*/" stays open.
            put(QStringLiteral("/*"), true);
            ++i;
            state = TScanState::Block;
            continue;
        }
        if (c == QLatin1Char('"'))
            state = state == TScanState::Code ? TScanState::Ident
                  : state == TScanState::Ident ? TScanState::Code : state;
        else if (c == QLatin1Char('\''))
            state = state == TScanState::Code ? TScanState::String
                  : state == TScanState::String ? TScanState::Code : state;
        put(c, false);
    }
    return runs;
}

QString NoCommentText()
{
    return QStringLiteral("（コメントはありません）");
}

QList<TCommentRow> CommentRows(int program, const QString &source)
{
    QList<TCommentRow> rows;
    // rows.isEmpty() is read before the append, so it is true for the program's first row only.
    for (const TCommentLine &l : ScanComments(source))
        rows.append({program, rows.isEmpty(), l.number, l.text, l.startState});
    if (rows.isEmpty())
        rows.append({program, true, 0, NoCommentText(), TScanState::Code});
    return rows;
}

} // namespace kxanalysis
