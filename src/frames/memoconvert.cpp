#include "memoconvert.h"

#include "core/kxregistry.h"
#include "core/settingskeys.h"

namespace memoconvert {

const QString kBackslash = QStringLiteral("\\");
const QString kQuote = QStringLiteral("\"");
const QString kApostrophe = QStringLiteral("'");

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

QString UserRuleKey(int slot)
{
    return kxkeys::Area(QStringLiteral("EDITOR")) + QStringLiteral("\\USER_RULE") + QString::number(slot);
}

void LoadUserRules(std::array<TRuleDetails, UserRuleMax> &rules)
{
    TkxRegistry reg;
    for (int i = 0; i < UserRuleMax; ++i) {
        TRuleDetails r;
        if (reg.OpenKey(UserRuleKey(i), true)) {
            TkxKeyCloser closer{reg};
            r.sRuleNm = reg.GetString(QStringLiteral("RuleNm"), QString());
            r.sRowSt = reg.GetString(QStringLiteral("RowSt"), QString());
            r.sRowEd = reg.GetString(QStringLiteral("RowEd"), QString());
            r.sStrChar = reg.GetString(QStringLiteral("StrChar"), QString());
            r.sBefore1 = reg.GetString(QStringLiteral("Before1"), QString());
            r.sAfter1 = reg.GetString(QStringLiteral("After1"), QString());
            r.sBefore2 = reg.GetString(QStringLiteral("Before2"), QString());
            r.sAfter2 = reg.GetString(QStringLiteral("After2"), QString());
            r.sBefore3 = reg.GetString(QStringLiteral("Before3"), QString());
            r.sAfter3 = reg.GetString(QStringLiteral("After3"), QString());
            r.bHdSpaceOn = reg.GetBool(QStringLiteral("HdSpaceOn"), false);
        }
        rules[size_t(i)] = r;
    }
}

void SaveUserRules(const std::array<TRuleDetails, UserRuleMax> &rules)
{
    TkxRegistry reg;
    for (int i = 0; i < UserRuleMax; ++i) {
        if (!reg.OpenKey(UserRuleKey(i), true))
            continue;
        TkxKeyCloser closer{reg};
        const TRuleDetails &r = rules[size_t(i)];
        const bool free = r.IsFree();
        auto text = [&](const QString &v) { return free ? QString() : v; };
        reg.WriteString(QStringLiteral("RuleNm"), text(r.sRuleNm));
        reg.WriteString(QStringLiteral("RowSt"), text(r.sRowSt));
        reg.WriteString(QStringLiteral("RowEd"), text(r.sRowEd));
        reg.WriteString(QStringLiteral("StrChar"), text(r.sStrChar));
        reg.WriteString(QStringLiteral("Before1"), text(r.sBefore1));
        reg.WriteString(QStringLiteral("After1"), text(r.sAfter1));
        reg.WriteString(QStringLiteral("Before2"), text(r.sBefore2));
        reg.WriteString(QStringLiteral("After2"), text(r.sAfter2));
        reg.WriteString(QStringLiteral("Before3"), text(r.sBefore3));
        reg.WriteString(QStringLiteral("After3"), text(r.sAfter3));
        reg.WriteBool(QStringLiteral("HdSpaceOn"), free ? false : r.bHdSpaceOn);
    }
}
