// The explain-plan frame's reading of plan text: rows folded into node lines,
// each line cut into its operation, cost, rows and width and given a level.
// Property: every field is cut where the line itself has its marks, whatever
// the letters around them become in another case (a name such as "straße"
// grows when upper-cased). The reference below finds the marks in a copy of
// the line folded letter by letter, which keeps every position.
#include "frames/planlines.h"
#include "fuzzinput.h"

namespace {

// The line with each letter folded on its own; empty when a fold would change
// the length (then the line is not compared).
QString foldedKeepingPositions(const QString &line)
{
    QString r = line;
    for (qsizetype i = 0; i < r.size(); ++i) {
        const QChar c = r[i];
        if (c.isHighSurrogate() && i + 1 < r.size() && r[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, r[i + 1]));
            if (!QChar::requiresSurrogates(folded))
                return QString();
            r[i] = QChar::highSurrogate(folded);
            r[i + 1] = QChar::lowSurrogate(folded);
            ++i;
        } else {
            const char32_t folded = QChar::toCaseFolded(char32_t(c.unicode()));
            if (QChar::requiresSurrogates(folded))
                return QString();
            r[i] = QChar(char16_t(folded));
        }
    }
    return r;
}

QString valueBetween(const QString &line, const QString &folded, const char *from, int to, const char *drop)
{
    const int p = int(folded.indexOf(QLatin1String(from)));
    if (p < 0)
        return QString();
    QString value = to - p > 0 ? line.mid(p, to - p).trimmed() : QString();
    value.remove(QLatin1String(drop), Qt::CaseInsensitive);
    return value;
}

void compareLine(const QString &line, const TTreDtlInf &got, int firstMarker)
{
    const QString f = foldedKeepingPositions(line);
    if (f.size() != line.size())
        return;
    TTreDtlInf want;
    const int open = int(f.indexOf(QLatin1Char('(')));
    const int close = int(f.indexOf(QLatin1Char(')')));
    if (open < 0) {
        want.strOperation = line;
    } else {
        QString head = line.left(open);
        while (head.endsWith(QLatin1Char(' ')))
            head.chop(1);
        want.strOperation = head + (close < 0 ? QString() : line.mid(close + 1));
    }
    const int marker = int(want.strOperation.indexOf(QLatin1String("->")));
    if (marker >= 0)
        want.strOperation = want.strOperation.mid(marker + 2).trimmed();
    want.strCost = valueBetween(line, f, "cost", int(f.indexOf(QLatin1String("rows"))), "COST=");
    want.strRows = valueBetween(line, f, "rows", int(f.indexOf(QLatin1String("width"))), "ROWS=");
    want.strWidth = valueBetween(line, f, "width", close, "WIDTH=");
    want.intLv = GetPlanLevel(line, firstMarker);
    const QStringList a{want.strOperation, want.strCost, want.strRows, want.strWidth, QString::number(want.intLv)};
    const QStringList b{got.strOperation, got.strCost, got.strRows, got.strWidth, QString::number(got.intLv)};
    if (a != b)
        kxfuzz::fail("plan text: a field is cut at another place", line + QStringLiteral("\n  want ") + a.join(u'|'),
                     b.join(u'|'));
}

} // namespace

// Input: the statement (UTF-8, ended by a 0xFF byte), then the plan rows, one a line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kxfuzz::Input in(data, size);
    const QString sql = in.part();
    const QStringList rows = in.text(false).split(QLatin1Char('\n'));
    const QStringList lines = FoldPlanRows(sql, rows);
    // A node line starts at each row that has a marker or the planning time.
    qsizetype nodes = 0;
    for (qsizetype i = 0; i < rows.size(); ++i)
        nodes += i == 0 || rows[i].contains(QLatin1String("->"))
                 || foldedKeepingPositions(rows[i]).contains(QLatin1String("planning time:"));
    if (foldedKeepingPositions(rows.join(QString())).size() == rows.join(QString()).size())
        kxfuzz::check(lines.size() == nodes + 1, "plan text: rows folded into the wrong number of lines",
                      rows.join(u'\n'), lines.join(u'\n'));
    const TTreInf plan = ParsePlanLines(lines);
    kxfuzz::check(plan.size() == lines.size(), "plan text: a line without a node");
    int firstMarker = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int marker = int(lines[i].indexOf(QLatin1String("->")));
        if (firstMarker == 0 && marker >= 0)
            firstMarker = marker;
        compareLine(lines[i], plan[i], firstMarker);
    }
    return 0;
}
