// The explain-plan frame's reading of plan text: rows folded into node lines,
// each line cut into its operation, cost, rows and width and given a level.
// Property: a node starts only at a row's leading "->" marker, and every
// field is cut at the server's estimate of the line, whatever names and
// conditions hold; the reference below finds the marks by a scan of its own.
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

// The column of a row's node marker: "->" right after its leading blanks.
int markerOf(const QString &line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] == u' ')
        ++i;
    return i + 1 < line.size() && line[i] == u'-' && line[i + 1] == u'>' ? int(i) : -1;
}

bool isDigits(const QString &text, qsizetype from, qsizetype to)
{
    if (from >= to)
        return false;
    for (qsizetype i = from; i < to; ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    return true;
}

// "d.d..d.d", each d one or more digits.
bool isCost(const QString &text)
{
    const qsizetype range = text.indexOf(QLatin1String(".."));
    if (range < 0)
        return false;
    const auto decimal = [&](qsizetype from, qsizetype to) {
        const qsizetype dot = text.indexOf(u'.', from);
        return dot > from && dot < to && isDigits(text, from, dot) && isDigits(text, dot + 1, to);
    };
    return decimal(0, range) && decimal(range + 2, text.size());
}

// The first estimate "(cost=C rows=R width=W)" of the line, found by a
// scan of its own, with the blanks in front of it.
bool findEstimate(const QString &line, qsizetype &start, qsizetype &end, QStringList &values)
{
    const QString open = QStringLiteral("(cost=");
    for (qsizetype p = line.indexOf(open); p >= 0; p = line.indexOf(open, p + 1)) {
        const qsizetype close = line.indexOf(u')', p);
        if (close < 0)
            return false;
        const QStringList parts = line.mid(p + open.size(), close - p - open.size()).split(u' ');
        if (parts.size() != 3 || !parts[1].startsWith(QLatin1String("rows=")) || !parts[2].startsWith(QLatin1String("width=")))
            continue;
        const QString rows = parts[1].mid(5), width = parts[2].mid(6);
        if (!isCost(parts[0]) || !isDigits(rows, 0, rows.size()) || !isDigits(width, 0, width.size()))
            continue;
        start = p;
        while (start > 0 && line[start - 1] == u' ')
            --start;
        end = close + 1;
        values = {parts[0], rows, width};
        return true;
    }
    return false;
}

void compareLine(const QString &line, const TTreDtlInf &got, int firstMarker)
{
    TTreDtlInf want;
    qsizetype start = 0, end = 0;
    QStringList values;
    if (findEstimate(line, start, end, values)) {
        want.strOperation = line.left(start) + line.mid(end);
        want.strCost = values[0];
        want.strRows = values[1];
        want.strWidth = values[2];
    } else {
        const int open = int(line.indexOf(QLatin1Char('(')));
        const int close = int(line.indexOf(QLatin1Char(')')));
        if (open < 0) {
            want.strOperation = line;
        } else {
            QString head = line.left(open);
            while (head.endsWith(QLatin1Char(' ')))
                head.chop(1);
            want.strOperation = head + (close < 0 ? QString() : line.mid(close + 1));
        }
    }
    const int marker = markerOf(want.strOperation);
    if (marker >= 0)
        want.strOperation = want.strOperation.mid(marker + 2).trimmed();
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
        nodes += i == 0 || markerOf(rows[i]) >= 0
                 || foldedKeepingPositions(rows[i].trimmed()).startsWith(QLatin1String("planning time:"));
    if (foldedKeepingPositions(rows.join(QString())).size() == rows.join(QString()).size())
        kxfuzz::check(lines.size() == nodes + 1, "plan text: rows folded into the wrong number of lines",
                      rows.join(u'\n'), lines.join(u'\n'));
    const TTreInf plan = ParsePlanLines(lines);
    kxfuzz::check(plan.size() == lines.size(), "plan text: a line without a node");
    int firstMarker = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int marker = markerOf(lines[i]);
        if (firstMarker == 0 && marker >= 0)
            firstMarker = marker;
        compareLine(lines[i], plan[i], firstMarker);
    }
    return 0;
}
