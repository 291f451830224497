/*
 * Turns editor text into statements that can be sent, and typed cell text into parameter values.
 * The text functions build on each other: working lines are split, each statement's lines are
 * trimmed by PrepareStatementLines and joined by SqlStatementText, and StatementTextToSend settles
 * the final semicolon. SqlErrorSpot repeats the trimming and joining to trace a position in the
 * sent text back to the typed lines, so a change to those steps must suit it too. For bind values,
 * GetParamDataType looks up the field type and SetSqlParamValue picks the converter by it. Text
 * that does not convert ends in an Exception; no state is kept between calls.
 */
#include "sqlwindow/sqlstatements.h"

#include "core/filehelpers.h"
#include "platform/db/kxparams.h"
#include "platform/db/kxsqlscan.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/kxexception.h"
#include "platform/sql/semicolonlines.h"

#include <QRegularExpression>

namespace sqlstatements {

bool isBlankOrControl(QChar c)
{
    return c.isSpace() || c.unicode() < 0x20;
}

bool beginsWithSelect(const QString &line)
{
    qsizetype i = 0;
    while (i < line.size() && isBlankOrControl(line.at(i)))
        ++i;
    return line.mid(i, 6).compare(QLatin1String("select"), Qt::CaseInsensitive) == 0;
}

// The character after the word decides: "REM" and "REM note" match, while "REMOTE" does not.
// "REMARK" fails the "REM" test for the same reason, so droppedLine asks for both words.
bool isRemWord(const QString &upper, QLatin1String word)
{
    if (!upper.startsWith(word))
        return false;
    if (upper.size() == word.size())
        return true;
    const QChar next = upper.at(word.size());
    return next == QLatin1Char('\t') || next == QLatin1Char('\n') || next == QLatin1Char('\r') || next == QLatin1Char(' ');
}

// A line that is dropped at a statement's ends: blank, or a REM comment.
bool droppedLine(const QString &line)
{
    const QString upper = TrimBlanks(line).toUpper();
    return upper.isEmpty() || isRemWord(upper, QLatin1String("REM")) || isRemWord(upper, QLatin1String("REMARK"));
}

// Callers rely on this never returning: several have no return value on their failing path. Both
// values go into one arg() call, so a "%2" typed by the user is not itself replaced.
[[noreturn]] void conversionError(const QString &text, const QString &what)
{
    throw Exception(QStringLiteral("'%1' は有効な%2ではありません。").arg(text, what));
}

// Text beyond 64 bits already fails in toLongLong; the bounds then narrow the range for smaller
// types. For a smallint, "40000" parses but exceeds 32767 and is refused.
qint64 toInt64(const QString &text, qint64 low, qint64 high, const QString &what)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < low || v > high)
        conversionError(text, what);
    return v;
}

// The numbers of a date or time text in the order they stand.
QList<int> numberGroups(const QString &text, QStringList *pieces = nullptr)
{
    QList<int> result;
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    for (auto it = digits.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        result << m.captured().toInt();
        if (pieces)
            *pieces << m.captured();
    }
    return result;
}

bool onlyDateCharacters(const QString &text)
{
    static const QRegularExpression allowed(QStringLiteral("^[0-9/.\\-]+$"));
    return allowed.match(text).hasMatch();
}

// Needs exactly three digit groups, with only digits, "/", "." and "-" around them. Under a
// day-first format "31/12/24" becomes 31 December 2024; "2024-12-31" is read year first under any
// format.
QDate toDate(const QString &text)
{
    const QString t = text.trimmed();
    QStringList pieces;
    const QList<int> n = numberGroups(t, &pieces);
    if (t.isEmpty() || !onlyDateCharacters(t) || n.size() != 3)
        conversionError(text, QStringLiteral("日付"));
    // The order of year, month and day follows the short date format; a
    // four-digit first number is a year in any case (ISO dates).
    const QString format = FormatSettings().ShortDateFormat.toLower();
    // Only the relative places of the letters count. A format that starts with the year fails the
    // test below and leaves the year, month, day order standing.
    const qsizetype y = format.indexOf(QLatin1Char('y')), m = format.indexOf(QLatin1Char('m')),
                    d = format.indexOf(QLatin1Char('d'));
    int year = n[0], month = n[1], day = n[2];
    // The length is taken from the digits as typed, since the converted number no longer shows
    // leading zeros.
    if (pieces.constFirst().size() != 4 && y > m && y > d) {
        if (m < d) { // M/d/y
            month = n[0]; day = n[1]; year = n[2];
        } else {     // d/M/y
            day = n[0]; month = n[1]; year = n[2];
        }
    }
    if (year < 100)
        year += 2000;
    // Impossible dates such as 2024-02-30 get past the pattern and the group count, and are caught
    // by isValid.
    const QDate date(year, month, day);
    if (!date.isValid())
        conversionError(text, QStringLiteral("日付"));
    return date;
}

QTime toTime(const QString &text)
{
    const QString t = text.trimmed();
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.(\\d{1,6}))?)?$"));
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch())
        conversionError(text, QStringLiteral("時刻"));
    // The fraction is padded on the right before conversion: ".5" gives 500 ms, not 5. Digits
    // after the third are cut, so ".123456" gives 123 ms.
    const int ms = m.captured(4).isEmpty() ? 0 : m.captured(4).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    // Missing seconds are an empty capture, which toInt turns into 0. The pattern lets "24:00"
    // through, and isValid refuses it.
    const QTime time(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), ms);
    if (!time.isValid())
        conversionError(text, QStringLiteral("時刻"));
    return time;
}

// Splits at the first blank or "T"; a date alone means midnight.
QDateTime toDateTime(const QString &text)
{
    const QString t = text.trimmed();
    const qsizetype blank = t.indexOf(QRegularExpression(QStringLiteral("[ T]")));
    if (blank < 0)
        return QDateTime(toDate(t), QTime(0, 0));
    // A failure in either half is raised again with the whole text, so the message shows what was
    // typed rather than one piece of it.
    try {
        return QDateTime(toDate(t.left(blank)), toTime(t.mid(blank + 1)));
    } catch (const Exception &) {
        conversionError(text, QStringLiteral("日付時刻"));
    }
}

// Takes true and false in any case, or a number, where anything but zero is true: "0" gives false
// and "2" gives true.
bool toBoolean(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        conversionError(text, QStringLiteral("ブール値"));
    return v != 0;
}

struct TypeRow
{
    const char *name;
    TFieldType type;
};

// Names are compared exactly, including case and any precision, so "varchar(20)" is not found and
// falls back to ftString in GetParamDataType.
const TypeRow kTypes[] = {
    {"smallint", ftSmallint},
    {"integer", ftInteger},
    {"bigint", ftLargeint},
    {"numeric", ftFMTBcd},
    {"real", ftFloat},
    {"double precision", ftFloat},
    {"smallserial", ftLongWord},
    {"serial", ftLongWord},
    {"bigserial", ftLongWord},
    {"char", ftString},
    {"varchar", ftString},
    {"character", ftString},
    {"character varying", ftString},
    {"text", ftString},
    {"time(6) without time zone", ftTime},
    {"timestamp(6) without time zone", ftTimeStamp},
    {"date", ftDate},
    {"boolean", ftBoolean},
};

QString baseTypeName(const QString &typeName)
{
    return typeName.contains(QLatin1String("[]")) ? typeName.left(typeName.size() - 2) : typeName;
}

} // namespace sqlstatements

using namespace sqlstatements;

QStringList SqlWorkingLines(const QStringList &editorLines, const QString &selectedText, bool usePartial)
{
    // "\r\n" stands first in the pattern so that a CR LF pair counts as one break and adds no
    // empty line.
    if (usePartial && !selectedText.isEmpty())
        return selectedText.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    return editorLines;
}

QList<TSqlStatement> SplitSqlStatements(const QStringList &workingLines)
{
    QList<TSqlStatement> result;
    for (const TkxLineStatement &statement : KxSplitAtSemicolonLines(workingLines)) {
        TSqlStatement current;
        current.lines = statement.lines;
        current.startLine = statement.firstLine;
        current.endLine = statement.endLine;
        result << current;
    }
    return result;
}

// The front is trimmed before the first line is tested, and the back before the last. The test of
// the last line catches a query such as a WITH clause whose closing line begins with "select". A
// statement of nothing but dropped lines ends up empty and returns false.
bool PrepareStatementLines(QStringList &lines)
{
    bool query = false;
    while (!lines.isEmpty() && droppedLine(lines.constFirst()))
        lines.removeFirst();
    if (!lines.isEmpty() && beginsWithSelect(lines.constFirst()))
        query = true;
    while (!lines.isEmpty() && droppedLine(lines.constLast()))
        lines.removeLast();
    if (!lines.isEmpty() && beginsWithSelect(lines.constLast()))
        query = true;
    // One blank replaces one tab, so line lengths and columns stay as typed; SqlErrorSpot depends
    // on that.
    if (query)
        for (QString &line : lines)
            line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return query;
}

QString SqlStatementText(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1String("\r\n");
    return text;
}

// Example: for the lines "", "select a", "from t" and the sent text "select a\r\nfrom t", position
// 11 is offset 10, the "f". One line break precedes it, so row is 1 and the column is 10 - 10 = 0;
// one line was dropped in front, so line becomes 2. The outputs are written only on success.
bool SqlErrorSpot(const QStringList &lines, const QString &sentText, int position, int &line, int &column)
{
    QStringList prepared = lines;
    PrepareStatementLines(prepared);
    if (prepared.isEmpty() || position <= 0)
        return false;
    const QString text = SqlStatementText(prepared);
    // The sent text may lack outer blanks and the final semicolon, so its place within the joined
    // text is looked up first.
    const qsizetype offset = text.indexOf(sentText);
    if (offset < 0)
        return false;
    qsizetype at = offset + position - 1;
    const qsizetype sentEnd = offset + sentText.size();
    if (at >= sentEnd) // "at end of input" points one past the last character
        at = sentEnd - 1;
    // A position on a line break moves back to the character before it, otherwise the column would
    // lie beyond the line's end.
    while (at > 0 && (text.at(at) == u'\r' || text.at(at) == u'\n'))
        --at;
    // Reached with -1 when the sent text is empty.
    if (at < 0)
        return false;
    // The lines the statement lost at its front (blank and REM lines).
    auto plain = [](QString s) { return s.replace(u'\t', u' '); };
    // Tabs are levelled on both sides because the prepared lines may have lost theirs while the
    // typed lines still have them.
    const QString first = plain(prepared.constFirst());
    int front = 0;
    while (front < lines.size() && plain(lines.at(front)) != first)
        ++front;
    if (front == lines.size())
        return false;
    const QString before = text.left(at);
    const int row = int(before.count(QStringLiteral("\r\n")));
    const qsizetype lineStart = row == 0 ? 0 : before.lastIndexOf(QStringLiteral("\r\n")) + 2;
    if (front + row >= lines.size())
        return false;
    line = front + row;
    column = int(at - lineStart);
    return true;
}

bool ScansSqlParameters(const QString &statementText)
{
    return statementText.left(6).toUpper() != QLatin1String("CREATE");
}

// At most one semicolon is removed: "select 1;;" is sent as "select 1;". The result is always a
// continuous piece of the given text, which lets SqlErrorSpot find it again.
QString StatementTextToSend(const QString &statementText, TkxCommandKind kind)
{
    const QString t = statementText.trimmed();
    switch (kind) {
    case skSelect:
        break;
    case skDelete: case skInsert: case skUpdate: case skCreate: case skAlter: case skDrop: case skCommit:
    case skRollback: {
        if (t.contains(QLatin1String("CREATE "))) {
            for (const char *word : {" PROCEDURE ", " FUNCTION ", " PACKAGE ", " TRIGGER ", " TYPE "})
                if (t.contains(QLatin1String(word)))
                    return statementText;
        }
        break;
    }
    default:
        return statementText;
    }
    return t.endsWith(QLatin1Char(';')) ? t.left(t.size() - 1) : t;
}

namespace {

// Names already in the list are skipped by key, so passing the same list for several statements
// gives one entry per variable across a run. The first spelling wins: ":id" followed by ":ID"
// leaves one entry, written "id".
void addParameterNames(QList<TSqlParameterName> &names, const QString &text)
{
    for (const TkxSQLMarker &m : KxScanSQL(text, TkxSQLScanOptions{})) {
        const bool known = std::any_of(names.cbegin(), names.cend(),
                                       [&m](const TSqlParameterName &n) { return n.key == m.name; });
        // For an unquoted marker the written name is cut from the text without its leading
        // character: a marker at 7 of length 3 gives the two characters from 8.
        if (!known)
            names.append({m.name, m.quoted ? m.name : text.mid(m.start + 1, m.length - 1)});
    }
}

} // namespace

QList<TSqlParameterName> SqlParameterNames(const QString &statementText)
{
    QList<TSqlParameterName> names;
    addParameterNames(names, statementText);
    return names;
}

QList<TSqlParameterName> SqlRunParameterNames(const QStringList &statementTexts)
{
    QList<TSqlParameterName> names;
    for (const QString &text : statementTexts)
        if (ScansSqlParameters(text))
            addParameterNames(names, text);
    return names;
}

// The output is set in both cases, so a caller may ignore the result and treat an unknown type as
// a string, as SetSqlParamValue does; BindableTypeNames uses the result as its filter.
bool GetParamDataType(const QString &typeName, TFieldType &dataType)
{
    const QString name = baseTypeName(typeName);
    for (const TypeRow &row : kTypes) {
        if (name == QLatin1String(row.name)) {
            dataType = row.type;
            return true;
        }
    }
    dataType = ftString;
    return false;
}

QStringList BindableTypeNames(const QStringList &types)
{
    QStringList names;
    TFieldType type = ftString;
    for (const QString &name : types)
        if (GetParamDataType(name, type))
            names << name;
    return names;
}

// The direction and size are set before any conversion, so they stay changed when the text is
// refused and an Exception leaves the function.
void SetSqlParamValue(TkxParam &param, const QString &typeName, const QString &text)
{
    TFieldType type = ftString;
    GetParamDataType(typeName, type);
    param.setParamType(ptInputOutput);
    // The size leaves room for one character more than the text and is at least 255: 10 characters
    // give 255, 300 give 301.
    param.setSize(qMax(int(text.size()) + 1, 255));
    switch (type) {
    case ftSmallint:
        param.setDataType(ftSmallint);
        param.setValue(int(toInt64(text, -32768, 32767, QStringLiteral("整数値"))));
        break;
    case ftInteger:
        param.setDataType(ftInteger);
        param.setValue(int(toInt64(text, INT_MIN, INT_MAX, QStringLiteral("整数値"))));
        break;
    case ftLargeint:
    // The serial types share the 64-bit path with bigint, and each keeps its own field type.
    case ftLongWord:
        param.setDataType(type);
        param.setValue(toInt64(text, LLONG_MIN, LLONG_MAX, QStringLiteral("整数値")));
        break;
    case ftFMTBcd: {
        // Accepts forms such as "-12", "1.", ".5" and "1.2e3"; a lone "." or a grouped "1,000" is
        // refused.
        static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
        const QString t = text.trimmed();
        if (!decimal.match(t).hasMatch())
            conversionError(text, QStringLiteral("数値"));
        param.setDataType(ftFMTBcd);
        param.setValue(t); // the text itself: no digit is lost on the way
        break;
    }
    case ftFloat: {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (!ok)
            conversionError(text, QStringLiteral("浮動小数点数"));
        param.setDataType(ftFloat);
        param.setValue(v);
        break;
    }
    case ftTime:
        param.setDataType(ftTime);
        param.setValue(toTime(text));
        break;
    case ftTimeStamp:
        param.setDataType(ftTimeStamp);
        param.setValue(toDateTime(text));
        break;
    case ftDate:
        param.setDataType(ftDate);
        param.setValue(toDate(text));
        break;
    case ftBoolean:
        param.setDataType(ftBoolean);
        param.setValue(toBoolean(text));
        break;
    default:
        param.setDataType(ftString);
        param.setValue(text);
        break;
    }
}

void RaiseConversionError(const QString &text, const QString &what)
{
    sqlstatements::conversionError(text, what);
}
