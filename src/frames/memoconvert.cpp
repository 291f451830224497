/*
 * Turns SQL text into source-code lines and back, driven by rules that are plain data. A caller
 * can widen a selection to whole lines, split the text into TConvertLines and pass that with a
 * rule to one of the two converters; both work line by line and join the result with CR LF, adding
 * a last break only if the input had one. Rules come from a constant preset table or from the user
 * slots, which are loaded and saved through one shared list of fields and setting names.
 */
#include "memoconvert.h"

#include "core/settingskeys.h"

namespace memoconvert {

const QString kBackslash = QStringLiteral("\\");
const QString kQuote = QStringLiteral("\"");
const QString kApostrophe = QStringLiteral("'");

// Pairs come as before, after, before, after; texts beyond the sixth are ignored, and fields left
// over stay empty, which makes the converters skip them.
TRuleDetails rule(const char *caption, const char *rowSt, const char *rowEd, const QString &symbol,
                  bool leadingBlank, const QStringList &pairs)
{
    TRuleDetails r;
    r.sRuleNm = QString::fromUtf8(caption);
    r.sRowSt = QString::fromUtf8(rowSt);
    r.sRowEd = QString::fromUtf8(rowEd);
    r.sStrChar = symbol;
    r.bHdSpaceOn = leadingBlank;
    QString *fields[] = {&r.sBefore1, &r.sAfter1, &r.sBefore2, &r.sAfter2, &r.sBefore3, &r.sAfter3};
    for (int i = 0; i < pairs.size() && i < 6; ++i)
        *fields[i] = pairs.at(i);
    return r;
}

// The table is built on the first call and then kept, so references to its entries stay valid. The
// order in cLike matters: with the quote first, the backslash put before it would be doubled by
// the next pair.
const std::array<TRuleDetails, PresetRuleCount> &presets()
{
    // C-like: a backslash doubled, then a double quote escaped with one.
    const QStringList cLike{kBackslash, kBackslash + kBackslash, kQuote, kBackslash + kQuote};
    const QStringList basic{kQuote, kQuote + kQuote};
    const QStringList pascal{kApostrophe, kApostrophe + kApostrophe};
    static const std::array<TRuleDetails, PresetRuleCount> table{
        rule("Java、C++", "sql = sql + ", ";", kQuote, true, cLike),
        rule("Java（StringBuilder）", "sb.Append(", ");", kQuote, false, cLike),
        rule("VB.net", "sql = sql & ", "", kQuote, true, basic),
        rule("VB.net（StringBuilder）", "sb.Append(", ")", kQuote, false, basic),
        rule("C#", "sql = sql + ", ";", kQuote, true, cLike),
        rule("C#（StringBuilder）", "sb.Append(", ");", kQuote, false, cLike),
        rule("Pascal", "sql := sql + ", ";", kApostrophe, true, pascal),
        rule("Pascal（文字列リスト）", "sb.Add(", ");", kApostrophe, false, pascal),
        rule("Ruby", "sql = sql + ", "", kQuote, true, cLike),
        rule("Perl", "$sql = $sql . ", ";", kQuote, true, cLike),
        rule("PHP", "$sql = $sql . ", ";", kQuote, true, cLike),
    };
    return table;
}

// Holds references into a rule, so it must not outlive the rule that pairsOf was given.
struct Pair
{
    const QString &before;
    const QString &after;
};

std::array<Pair, 3> pairsOf(const TRuleDetails &r)
{
    return {Pair{r.sBefore1, r.sAfter1}, Pair{r.sBefore2, r.sAfter2}, Pair{r.sBefore3, r.sAfter3}};
}

QString join(const QStringList &lines, bool trailingBreak)
{
    QString text = lines.join(QStringLiteral("\r\n"));
    if (trailingBreak)
        text += QStringLiteral("\r\n");
    return text;
}

} // namespace memoconvert

// An index out of range is pulled to the nearest preset: -1 gives entry 0, 11 gives entry 10.
const TRuleDetails &PresetRule(int index)
{
    return memoconvert::presets().at(size_t(qBound(0, index, PresetRuleCount - 1)));
}

QStringList PresetRuleCaptions()
{
    QStringList captions;
    for (const TRuleDetails &r : memoconvert::presets())
        captions << r.sRuleNm;
    return captions;
}

// Takes off one final break before splitting, so that it does not yield an extra empty line: a and
// b, each ended by CR LF, give two lines with TrailingBreak set. A second break at the end does
// remain as an empty line. Empty text gives no lines at all.
TConvertLines SplitConvertLines(const QString &text)
{
    TConvertLines result;
    if (text.isEmpty())
        return result;
    QString body = text;
    if (body.endsWith(QStringLiteral("\r\n"))) {
        result.TrailingBreak = true;
        body.chop(2);
    } else if (body.endsWith(QLatin1Char('\n'))) {
        result.TrailingBreak = true;
        body.chop(1);
    }
    for (QString line : body.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        result.Lines << line;
    }
    return result;
}

void GrowSelectionToLines(const QString &text, int &start, int &length)
{
    const int n = int(text.size());
    int s = qBound(0, start, n);
    int e = qBound(s, start + length, n);
    while (s > 0 && text.at(s - 1) != QLatin1Char('\n') && text.at(s - 1) != QLatin1Char('\r'))
        --s;
    // The test e > s matters for a caret at the start of a line: the character before it is the
    // previous line's break, and counting that would leave the selection empty. In "ab", CR LF,
    // "cd", start 4 and length 0 thus grow to length 2.
    const bool endsOnBreak = e > s && (text.at(e - 1) == QLatin1Char('\n') || text.at(e - 1) == QLatin1Char('\r'));
    if (endsOnBreak) {
        // A selection that ends between CR and LF takes the LF too.
        if (text.at(e - 1) == QLatin1Char('\r') && e < n && text.at(e) == QLatin1Char('\n'))
            ++e;
    } else {
        while (e < n && text.at(e) != QLatin1Char('\r') && text.at(e) != QLatin1Char('\n'))
            ++e;
    }
    start = s;
    length = e - s;
}

// With the Java preset, SELECT "a" becomes sql = sql + " SELECT \"a\"";. Each pair works on the
// result of the pair before it.
QString ConvertToSource(const TConvertLines &lines, const TRuleDetails &rule)
{
    // The leading blank follows the first line that does not begin with one;
    // text indented throughout keeps its own blanks.
    bool leadingBlank = false;
    for (const QString &line : lines.Lines) {
        if (line.isEmpty() || line.at(0) != QLatin1Char(' ')) {
            leadingBlank = rule.bHdSpaceOn;
            break;
        }
    }
    QStringList out;
    out.reserve(lines.Lines.size());
    for (QString line : lines.Lines) {
        // An empty search text must be skipped: QString::replace would insert the new text around
        // each character.
        for (const memoconvert::Pair &p : memoconvert::pairsOf(rule))
            if (!p.before.isEmpty())
                line.replace(p.before, p.after);
        out << rule.sRowSt + rule.sStrChar + (leadingBlank ? QStringLiteral(" ") : QString()) + line
                   + rule.sStrChar + rule.sRowEd;
    }
    return memoconvert::join(out, lines.TrailingBreak);
}

QString ConvertToSQL(const TConvertLines &lines, const TRuleDetails &rule)
{
    QStringList out;
    out.reserve(lines.Lines.size());
    for (QString line : lines.Lines) {
        for (const memoconvert::Pair &p : memoconvert::pairsOf(rule))
            if (!p.after.isEmpty())
                line.replace(p.after, p.before);
        if (!rule.sStrChar.isEmpty()) {
            // Cutting after the first symbol and at the last one keeps those inside the text. With
            // the Pascal preset, sql := sql + 'it''s'; has become sql := sql + 'it's'; by now and
            // is cut to it's. A line without the symbol passes whole.
            const qsizetype first = line.indexOf(rule.sStrChar);
            if (first >= 0) {
                line = line.mid(first + 1);
                const qsizetype last = line.lastIndexOf(rule.sStrChar);
                if (last >= 0)
                    line.truncate(last);
            }
        }
        out << line;
    }
    return memoconvert::join(out, lines.TrailingBreak);
}

namespace memoconvert {

// The texts of a rule and the names they are stored under, in the order written.
const struct
{
    QString TRuleDetails::*member;
    const char *name;
} ruleTexts[] = {
    {&TRuleDetails::sRuleNm, "RuleNm"},   {&TRuleDetails::sRowSt, "RowSt"},     {&TRuleDetails::sRowEd, "RowEd"},
    {&TRuleDetails::sStrChar, "StrChar"}, {&TRuleDetails::sBefore1, "Before1"}, {&TRuleDetails::sAfter1, "After1"},
    {&TRuleDetails::sBefore2, "Before2"}, {&TRuleDetails::sAfter2, "After2"},   {&TRuleDetails::sBefore3, "Before3"},
    {&TRuleDetails::sAfter3, "After3"},
};

} // namespace memoconvert

void LoadUserRules(std::array<TRuleDetails, UserRuleMax> &rules)
{
    for (int i = 0; i < UserRuleMax; ++i) {
        TRuleDetails r;
        for (const auto &t : memoconvert::ruleTexts)
            r.*t.member = kxsettings::UserRuleText(i, QLatin1String(t.name)).Read();
        r.bHdSpaceOn = kxsettings::UserRuleHeadSpace(i).Read();
        rules[size_t(i)] = r;
    }
}

// A free slot is written as empty texts and false, which wipes what an earlier rule left in the
// store.
void SaveUserRules(const std::array<TRuleDetails, UserRuleMax> &rules)
{
    const TkxSettingsWriting writing;
    for (int i = 0; i < UserRuleMax; ++i) {
        const TRuleDetails &r = rules[size_t(i)];
        const bool free = r.IsFree();
        for (const auto &t : memoconvert::ruleTexts)
            kxsettings::UserRuleText(i, QLatin1String(t.name)).Write(free ? QString() : r.*t.member);
        kxsettings::UserRuleHeadSpace(i).Write(free ? false : r.bHdSpaceOn);
    }
}
