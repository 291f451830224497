#include "relations/tabledata.h"

#include "core/exceptiondisplay.h"
#include "core/kxoption.h"
#include "core/quoting.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "platform/rtl/datetime.h"

#include <QScopeGuard>

#include <memory>
#include <vector>

namespace tabledata {

namespace {

// Server type OIDs the values are written by.
enum : unsigned {
    oidBool = 16,
    oidBytea = 17,
    oidInt8 = 20,
    oidInt2 = 21,
    oidInt4 = 23,
    oidFloat4 = 700,
    oidFloat8 = 701,
    oidDate = 1082,
    oidTime = 1083,
    oidTimestamp = 1114,
    oidTimestampTz = 1184,
    oidNumeric = 1700,
};

// Rows read per FETCH: large enough that a round trip costs little beside
// the rows, small enough that a rowset is written in a few milliseconds.
constexpr int RowsetSize = 2000;

const QLatin1String lineEnd("\r\n");

bool isNumber(unsigned oid)
{
    switch (oid) {
    case oidInt2: case oidInt4: case oidInt8: case oidFloat4: case oidFloat8: case oidNumeric:
        return true;
    default:
        return false;
    }
}

int digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// Reads `count` digits at pos; -1 when they are not all digits.
int number(const QByteArrayView text, qsizetype pos, int count)
{
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const int d = digit(text.at(pos + i));
        if (d < 0)
            return -1;
        value = value * 10 + d;
    }
    return value;
}

// "YYYY-MM-DD" (DateStyle ISO, years 1 to 9999 only: the formats write four
// digits and know no era).
QDate isoDate(const QByteArrayView text)
{
    if (text.size() < 10 || text.at(4) != '-' || text.at(7) != '-')
        return {};
    const int y = number(text, 0, 4), m = number(text, 5, 2), d = number(text, 8, 2);
    if (y < 1 || m < 0 || d < 0)
        return {};
    return QDate(y, m, d);
}

struct TimeOfDay
{
    QTime time;
    QString fraction; // six digits, or empty when the value has none
    qsizetype end = 0; // where the time ends (a zone may follow)
};

// "HH:MI:SS[.ffffff]" at pos.
TimeOfDay isoTime(const QByteArrayView text, qsizetype pos)
{
    TimeOfDay t;
    if (text.size() < pos + 8 || text.at(pos + 2) != ':' || text.at(pos + 5) != ':')
        return t;
    const int h = number(text, pos, 2), mi = number(text, pos + 3, 2), s = number(text, pos + 6, 2);
    if (h < 0 || h > 23 || mi < 0 || s < 0)
        return t; // 24:00:00 has no place in a day's patterns
    t.time = QTime(h, mi, s);
    qsizetype at = pos + 8;
    if (at < text.size() && text.at(at) == '.') {
        ++at;
        while (at < text.size() && digit(text.at(at)) >= 0)
            t.fraction += QLatin1Char(text.at(at++));
        while (t.fraction.size() < 6)
            t.fraction += QLatin1Char('0');
    }
    t.end = at;
    return t;
}

QString call(const char *function, const QString &text, const QString &pattern)
{
    return QLatin1String(function) + QLatin1Char('(') + QuoteLiteral(text) + QStringLiteral(", ")
           + QuoteLiteral(pattern) + QLatin1Char(')');
}

QString dateText(const QDate &date, const TInsertFormats &formats)
{
    return FormatDateTime(formats.DateFormat, QDateTime(date, QTime(0, 0)));
}

QString timeText(const TimeOfDay &t, const TInsertFormats &formats)
{
    QString text = FormatDateTime(formats.TimeFormat, QDateTime(QDate(2000, 1, 1), t.time));
    if (!t.fraction.isEmpty())
        text += QLatin1Char('.') + t.fraction;
    return text;
}

QString timePattern(const TimeOfDay &t, const TInsertFormats &formats)
{
    return t.fraction.isEmpty() ? formats.TimeOracle : formats.TimeOracle + QStringLiteral(".US");
}

// bytea in the escape output format ("\\", "\ooo" and plain bytes) to hex.
QByteArray escapedByteaToHex(const QByteArrayView text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\\' && i + 1 < text.size() && text.at(i + 1) == '\\') {
            bytes += '\\';
            ++i;
        } else if (c == '\\' && i + 3 < text.size() && number(text, i + 1, 3) >= 0) {
            const auto octal = [&](qsizetype at) { return text.at(at) - '0'; };
            bytes += char(octal(i + 1) * 64 + octal(i + 2) * 8 + octal(i + 3));
            i += 3;
        } else {
            bytes += c;
        }
    }
    return bytes.toHex();
}

QString byteaValue(const QByteArrayView text)
{
    const QByteArray hex = text.startsWith("\\x") ? text.sliced(2).toByteArray() : escapedByteaToHex(text);
    return QStringLiteral("decode('") + QLatin1String(hex) + QStringLiteral("', 'hex')");
}

} // namespace

TInsertFormats OptionFormats()
{
    return {AppOption.DateFormat, AppOption.TimeFormat, AppOption.TimeOracle};
}

QString InsertValue(unsigned typeOid, const char *data, qsizetype length, const TInsertFormats &formats)
{
    if (!data)
        return QStringLiteral("null");
    const QByteArrayView text(data, length);
    if (isNumber(typeOid)) {
        // NaN and the infinities are no numeric literals.
        if (text == "NaN" || text == "Infinity" || text == "-Infinity")
            return QLatin1Char('\'') + QLatin1String(text) + QLatin1Char('\'');
        return QLatin1String(text);
    }
    switch (typeOid) {
    case oidBool:
        return text == "t" ? QStringLiteral("true") : QStringLiteral("false");
    case oidBytea:
        return byteaValue(text);
    case oidDate:
        if (const QDate date = isoDate(text); date.isValid() && text.size() == 10)
            return call("to_date", dateText(date, formats), formats.DateFormat);
        break;
    case oidTime:
        if (const TimeOfDay t = isoTime(text, 0); t.time.isValid() && t.end == text.size())
            return call("to_timestamp", timeText(t, formats), timePattern(t, formats));
        break;
    case oidTimestamp:
    case oidTimestampTz: {
        const QDate date = isoDate(text);
        const TimeOfDay t = text.size() > 10 && text.at(10) == ' ' ? isoTime(text, 11) : TimeOfDay();
        if (!date.isValid() || !t.time.isValid())
            break;
        // The time written is the session's; a zone after it says only that.
        if (t.end < text.size() && text.at(t.end) != '+' && text.at(t.end) != '-')
            break; // an era ("BC") the patterns cannot write
        if (t.time == QTime(0, 0) && t.fraction.isEmpty())
            return call("to_timestamp", dateText(date, formats), formats.DateFormat);
        return call("to_timestamp", dateText(date, formats) + QLatin1Char(' ') + timeText(t, formats),
                    formats.DateFormat + QLatin1Char(' ') + timePattern(t, formats));
    }
    default:
        break;
    }
    // Text, and whatever the patterns cannot write (infinity, eras, a time
    // of 24:00, a time with its zone): the server's own text reads back as
    // the same value.
    return QuoteLiteral(QString::fromUtf8(text));
}

void AppendInsertLines(QString &out, const QString &target, const QStringList &values)
{
    QString line = QStringLiteral("INSERT INTO ") + target + QStringLiteral(" VALUES(");
    for (qsizetype i = 0; i < values.size(); ++i) {
        line += values.at(i);
        if (i + 1 == values.size())
            break;
        line += QLatin1Char(',');
        if (line.size() > 70) {
            out += line;
            out += lineEnd;
            line.clear();
        }
    }
    line += QLatin1Char(')');
    out += line;
    out += lineEnd;
    out += QLatin1Char(';');
    out += lineEnd;
}

qint64 WriteTableRows(TkxConnection &connection, const TRowSource &source, const TInsertFormats &formats,
                      const std::function<void(const QString &text)> &write, const std::function<bool()> &stop)
{
    const QString cursor = QStringLiteral("kx_script_rows");
    connection.StartTransaction();
    bool open = true;
    // Only read: all the transaction or savepoint made is the cursor.
    const auto end = qScopeGuard([&] {
        if (open)
            RunLoggingErrors("closing the cursor of a table's rows", [&] { connection.Rollback(); });
    });
    connection.ExecSQL(QStringLiteral("DECLARE ") + cursor + QStringLiteral(" NO SCROLL CURSOR FOR SELECT * FROM ")
                       + source.Table);
    const QString fetch = QStringLiteral("FETCH FORWARD %1 FROM ").arg(RowsetSize) + cursor;
    qint64 rows = 0;
    std::vector<unsigned> types;
    QStringList values;
    QString text;
    for (;;) {
        TkxQuery query;
        query.setConnection(&connection);
        query.ResourceOptions().ParamCreate = false;
        query.FetchOptions().RowsetSize = RowsetSize;
        query.Open(fetch);
        query.FetchAll();
        const int count = query.RecordCount();
        if (types.empty()) {
            for (int f = 0; f < query.FieldCount(); ++f)
                types.push_back(query.Fields(f).TypeOid());
        }
        text.clear();
        for (int r = 0; r < count; ++r) {
            values.clear();
            for (int f = 0; f < int(types.size()); ++f) {
                QByteArrayView raw;
                const bool notNull = query.RawTextAt(r, f, &raw);
                values.append(InsertValue(types[size_t(f)], notNull ? (raw.data() ? raw.data() : "") : nullptr,
                                          raw.size(), formats));
            }
            AppendInsertLines(text, source.Target, values);
        }
        query.Close();
        if (!text.isEmpty())
            write(text);
        rows += count;
        if (count < RowsetSize || (stop && stop()))
            break;
    }
    open = false;
    connection.Rollback();
    return rows;
}

} // namespace tabledata
