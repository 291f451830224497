/*
 * Converts between day-count doubles and QDateTime, and writes date-times out by a letter pattern.
 * The formatter walks the pattern from left to right, takes a run of equal letters as one field
 * and appends its text to a shared output string. Letters that stand for a whole configured format
 * make it call itself with that format. Names, separators and those formats come from the settings
 * passed in, by default one process-wide object that callers can change.
 */
#include "datetime.h"

#include <QTimeZone>
#include <cmath>

namespace datetime_cpp {

const QDate &epoch()
{
    static const QDate d(1899, 12, 30);
    return d;
}

constexpr qint64 msPerDay = 86400000;

QString pad(int value, int width)
{
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

// Near the end of the string mid() returns fewer characters, which then compare unequal, so
// callers need no bounds check.
bool startsWithCI(const QString &s, qsizetype pos, QLatin1StringView what)
{
    return s.mid(pos, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// Looks through the whole pattern in advance, because the marker usually follows the hour it
// affects. Quoted text is skipped, so an "a/p" inside quotes does not switch the clock; an
// unclosed quote hides the rest.
bool uses12Hour(const QString &format)
{
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype close = format.indexOf(c, i + 1);
            i = close < 0 ? format.size() : close + 1;
            continue;
        }
        if (startsWithCI(format, i, QLatin1StringView("am/pm")) || startsWithCI(format, i, QLatin1StringView("a/p"))
            || startsWithCI(format, i, QLatin1StringView("ampm")))
            return true;
        ++i;
    }
    return false;
}

void formatInto(QString &out, const QString &format, const QDate &date, const QTime &time,
                const TFormatSettings &fs, int depth)
{
    // A configured format may itself contain "c", "ddddd" or "t" and so refer back to itself; the
    // limit ends that recursion, and a pattern nested three deep adds nothing.
    if (depth > 2)
        return;
    // Decided for each pattern separately: a marker in the outer pattern does not change the hours
    // of a nested one.
    const bool twelve = uses12Hour(format);
    // Tells minutes from months for "m" and "mm". In "yyyy/mm/dd hh:mm" the first "mm" is the
    // month; "hh" sets the flag, so the second is the minute, which clears it again.
    bool afterHour = false;
    qsizetype i = 0;
    const qsizetype n = format.size();
    auto runOf = [&](QChar c) {
        qsizetype k = i;
        while (k < n && format[k].toLower() == c)
            ++k;
        return int(k - i);
    };
    while (i < n) {
        const QChar raw = format[i];
        const QChar c = raw.toLower();
        if (raw == QLatin1Char('"') || raw == QLatin1Char('\'')) {
            const qsizetype close = format.indexOf(raw, i + 1);
            const qsizetype end = close < 0 ? n : close;
            out += format.mid(i + 1, end - i - 1);
            i = close < 0 ? n : close + 1;
            continue;
        }
        if (c == QLatin1Char('a')) {
            const bool pm = time.hour() >= 12;
            if (startsWithCI(format, i, QLatin1StringView("am/pm"))) {
                const QString token = format.mid(i, 5);
                // The half of the marker that applies sets the case: "am/PM" gives "am" in the
                // morning and "PM" from 12:00 on.
                const bool upper = token[pm ? 3 : 0].isUpper();
                QString t = QLatin1String(pm ? "pm" : "am");
                out += upper ? t.toUpper() : t;
                i += 5;
            } else if (startsWithCI(format, i, QLatin1StringView("a/p"))) {
                const QChar t = format[i + (pm ? 2 : 0)];
                out += t.isUpper() ? QChar(pm ? 'P' : 'A') : QChar(pm ? 'p' : 'a');
                i += 3;
            } else if (startsWithCI(format, i, QLatin1StringView("ampm"))) {
                out += pm ? fs.TimePMString : fs.TimeAMString;
                i += 4;
            } else {
                out += raw;
                ++i;
            }
            continue;
        }
        const int run = runOf(c);
        switch (c.unicode()) {
        case 'c':
            formatInto(out, fs.ShortDateFormat, date, time, fs, depth + 1);
            // At exactly midnight only the date is written, without a trailing space.
            if (time != QTime(0, 0)) {
                out += QLatin1Char(' ');
                formatInto(out, fs.LongTimeFormat, date, time, fs, depth + 1);
            }
            i += 1;
            continue;
        case 'd':
            // Qt numbers the days from Monday 1 to Sunday 7; the remainder by 7 moves Sunday to 0,
            // where the name lists start. value() gives an empty string if a list is too short.
            if (run == 1)
                out += QString::number(date.day());
            else if (run == 2)
                out += pad(date.day(), 2);
            else if (run == 3)
                out += fs.ShortDayNames.value(date.dayOfWeek() % 7);
            else if (run == 4)
                out += fs.LongDayNames.value(date.dayOfWeek() % 7);
            else if (run == 5)
                formatInto(out, fs.ShortDateFormat, date, time, fs, depth + 1);
            else
                formatInto(out, fs.LongDateFormat, date, time, fs, depth + 1);
            // At most six letters are used up; a seventh "d" starts a new field. The other capped
            // letters work the same way.
            i += qMin(run, 6);
            continue;
        case 'e':
            out += QString::number(date.year());
            i += run;
            continue;
        // Accepted but writes nothing.
        case 'g':
            i += run;
            continue;
        case 'y':
            out += run <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
            i += run;
            continue;
        case 'm':
            // Three or more letters are a month name even after an hour, and leave the flag set.
            if (afterHour && run <= 2) {
                out += run == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
                afterHour = false;
            } else if (run == 1) {
                out += QString::number(date.month());
            } else if (run == 2) {
                out += pad(date.month(), 2);
            } else if (run == 3) {
                out += fs.ShortMonthNames.value(date.month() - 1);
            } else {
                out += fs.LongMonthNames.value(date.month() - 1);
            }
            i += qMin(run, 4);
            continue;
        case 'h': {
            int h = time.hour();
            if (twelve) {
                // 0 becomes 12, 12 stays 12 and 13 becomes 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += run == 1 ? QString::number(h) : pad(h, 2);
            i += qMin(run, 2);
            afterHour = true;
            continue;
        }
        case 'n':
            out += run == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
            i += qMin(run, 2);
            continue;
        case 's':
            out += run == 1 ? QString::number(time.second()) : pad(time.second(), 2);
            i += qMin(run, 2);
            continue;
        case 'z':
            // Only "zzz" pads: 7 ms is "7" with "z" or "zz" and "007" with "zzz".
            out += run < 3 ? QString::number(time.msec()) : pad(time.msec(), 3);
            i += run < 3 ? run : 3;
            continue;
        case 't':
            formatInto(out, run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, date, time, fs, depth + 1);
            i += qMin(run, 2);
            continue;
        case '/':
            out += fs.DateSeparator;
            ++i;
            continue;
        case ':':
            out += fs.TimeSeparator;
            ++i;
            continue;
        default:
            out += raw;
            ++i;
            continue;
        }
    }
}

} // namespace datetime_cpp

TFormatSettings::TFormatSettings()
{
    for (int m = 1; m <= 12; ++m) {
        ShortMonthNames << QStringLiteral("%1月").arg(m);
        LongMonthNames << QStringLiteral("%1月").arg(m);
    }
    // Sunday must come first to match the remainder used by the formatter, and the long names
    // below are built from this list.
    ShortDayNames = {QStringLiteral("日"), QStringLiteral("月"), QStringLiteral("火"), QStringLiteral("水"),
                     QStringLiteral("木"), QStringLiteral("金"), QStringLiteral("土")};
    for (const QString &d : ShortDayNames)
        LongDayNames << d + QStringLiteral("曜日");
}

TFormatSettings &FormatSettings()
{
    static TFormatSettings fs;
    return fs;
}

QDateTime DateTimeToQDateTime(TDateTime value)
{
    if (!std::isfinite(value))
        return {};
    // Truncating toward zero keeps the day and the time apart for negative values: -1.25 is day -1
    // at 06:00, which is 1899-12-29 06:00.
    const double days = std::trunc(value);
    const double frac = std::fabs(value - days);
    qint64 ms = qint64(std::llround(frac * datetime_cpp::msPerDay));
    qint64 dayCount = qint64(days);
    // For example, 1.999999999 rounds to 86400000 ms, one more than a QTime can hold, and becomes
    // day 2 at 00:00.
    if (ms >= datetime_cpp::msPerDay) {  // rounding reached the next midnight (either sign)
        ms -= datetime_cpp::msPerDay;
        dayCount += 1;
    }
    const QDate date = datetime_cpp::epoch().addDays(dayCount);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime QDateTimeToDateTime(const QDateTime &value)
{
    // An invalid value becomes 0, the same number as 1899-12-30 00:00, so callers cannot tell the
    // two apart.
    if (!value.isValid())
        return 0;
    const double days = double(datetime_cpp::epoch().daysTo(value.date()));
    const double frac = double(value.time().msecsSinceStartOfDay()) / double(datetime_cpp::msPerDay);
    // Before the epoch the fraction is subtracted, so that 1899-12-29 06:00 gives -1.25 and
    // converts back unchanged.
    return days >= 0 ? days + frac : days - frac;
}

// 1900-01-01 gives 2. An impossible date such as February 30 makes an invalid QDateTime and so
// gives 0.
TDateTime EncodeDate(int year, int month, int day)
{
    return QDateTimeToDateTime(QDateTime(QDate(year, month, day), QTime(0, 0)));
}

TDateTime Now()
{
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

QString FormatDateTime(const QString &format, TDateTime value, const TFormatSettings &settings)
{
    return FormatDateTime(format, DateTimeToQDateTime(value), settings);
}

QString FormatDateTime(const QString &format, const QDateTime &value, const TFormatSettings &settings)
{
    QString out;
    // An empty pattern means "c": the short date, then the long time unless it is midnight.
    const QString fmt = format.isEmpty() ? QStringLiteral("c") : format;
    datetime_cpp::formatInto(out, fmt, value.date(), value.time(), settings, 0);
    return out;
}
