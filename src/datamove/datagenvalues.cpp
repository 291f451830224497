/*
 * Makes the text of one column value at a time from the column's rule, and the short description
 * of a rule for display. Value first decides on NULL, then RuleValue picks the maker for the rule;
 * texts from lists and linked rows pass through TypedValue, which throws EGenConvertError when
 * they don't suit the column's type. Every random choice draws from the same generator, so the
 * number and order of draws decide all later values: an added, dropped or reordered draw changes
 * the rows that a seed gives. Dates are handled as wall-clock parts and written straight into the
 * server's input form.
 */
#include "datamove/datagenvalues.h"

#include <QLocale>
#include <array>
#include <cmath>
#include <limits>

namespace {

const QString Letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
// RandomString draws an index below 36 for this text, so its length and that number belong
// together.
const QString Alnum = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
// Each of these characters is a single UTF-16 unit, which RandomString needs because it picks by
// index.
const QString FullWidthChars = QStringLiteral(
    "０１２３４５６７８９"
    "あいうえおかきくけこさしすせそたちつてとなにぬねのはまやらわ"
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハマヤラワ"
    "\u3000");
// The number of entries is repeated as Random(6) in RandomString, and the longest entry, six
// characters, is part of the room reserved there.
const std::array<const char *, 6> TopLevelDomains = {".com", ".co.jp", ".ne.jp", ".ac.jp", ".jp", ".net"};

// 10^18 is the largest power of ten a qint64 can hold, so n must not exceed 18. Zero or a negative
// n gives 1.
qint64 Power10(int n)
{
    qint64 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

// The 32-bit integer types; a value outside their range cannot be sent.
bool IsInt32Type(const QString &dataType)
{
    return dataType == QLatin1String("integer") || dataType == QLatin1String("smallint") ||
           dataType == QLatin1String("serial");
}

bool IsFloatType(const QString &dataType)
{
    return datagen::IsNumericType(dataType) || dataType == QLatin1String("real") ||
           dataType == QLatin1String("double precision") || dataType == QLatin1String("decimal");
}

// The count may be negative, when a number is already longer than its column; then nothing is
// added.
QString Zeros(qint64 count)
{
    return count > 0 ? QString(count, QLatin1Char('0')) : QString();
}

// Padded(7, 3) gives "007"; a value with more digits is not cut.
QString Padded(qint64 value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
}

// Digits after the point of a number's shortest text (0 when it has none).
int DecimalsOf(double value)
{
    // The shortest text that reads back as the same double gives 0.25 two decimals and 0.1 one,
    // not the long tail of its binary value. Very small values come with an exponent, such as
    // 1e-07, and count as 0.
    const QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0 || text.contains(QLatin1Char('e')))
        return 0;
    return int(text.size() - point - 1);
}

// The same for the few values a run asks again and again (the rounding unit
// and the lower bound of every value drawn).
int Decimals(double value)
{
    // One small table for each thread, so no lock is needed. It is used as a ring: a fifth
    // distinct value overwrites the oldest entry, and `filled` keeps the search off slots not yet
    // written.
    thread_local std::array<std::pair<double, int>, 4> known{};
    thread_local std::size_t next = 0;
    thread_local std::size_t filled = 0;
    for (std::size_t i = 0; i < filled; ++i)
        if (known[i].first == value)
            return known[i].second;
    const int decimals = DecimalsOf(value);
    known[next] = {value, decimals};
    next = (next + 1) % known.size();
    filled = std::min(filled + 1, known.size());
    return decimals;
}

// scaled / 10^decimals + from, written with the decimals of both.
QString ScaledPlus(qint64 scaled, int decimals, double from)
{
    // 1234 with 2 decimals from 0.5 gives 12.34 + 0.5, written "12.84". Taking the larger count of
    // decimals keeps a bound such as 0.25 visible when scaled itself has none: 5 becomes "5.25".
    const double v = double(scaled) / double(Power10(decimals)) + from;
    const int shown = std::max(decimals, Decimals(from));
    return shown > 0 ? QString::number(v, 'f', shown) : TGenValueMaker::NumberText(v);
}

// A date-time as the parts a wall clock shows, without a time zone.
struct TWallClock
{
    // m is the month and n the minute.
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
};

// Takes the date and time as the value itself shows them, without converting a zone; milliseconds
// are dropped.
TWallClock WallClockOf(const QDateTime &value)
{
    TWallClock w;
    value.date().getDate(&w.y, &w.m, &w.d);
    const QTime t = value.time();
    w.h = t.hour();
    w.n = t.minute();
    w.s = t.second();
    return w;
}

int DaysInMonth(int y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The table below holds for years from 1 on; anything else is left to QDate, which gives 0 for
    // a month that doesn't exist.
    if (y < 1 || m < 1 || m > 12)
        return QDate(y, m, 1).daysInMonth();
    // So 2000 is a leap year and 1900 is not.
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    return m == 2 && leap ? 29 : days[m - 1];
}

// Writes value with at least `width` digits.
void PutDigits(QChar *&out, int value, int width)
{
    // Digits come out last first, so they are collected here and copied backwards: 5 with width 2
    // becomes "05". `out` moves on past what was written. The value must not be negative, and one
    // with more digits than `width` takes more room, which the caller has to have provided.
    char16_t digits[12];
    int count = 0;
    do {
        digits[count++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = count; i < width; ++i)
        *out++ = QLatin1Char('0');
    while (count > 0)
        *out++ = QChar(digits[--count]);
}

enum class TClockKind { Date, Time, DateTime };

TClockKind ClockKindOf(const QString &dataType)
{
    if (dataType == QLatin1String("date"))
        return TClockKind::Date;
    // "timestamp" also begins with "time", hence the second test. A type that is neither a date
    // nor a time counts as both.
    if (dataType.startsWith(QLatin1String("time")) && !dataType.startsWith(QLatin1String("timestamp")))
        return TClockKind::Time;
    return TClockKind::DateTime;
}

// The server's input form of a wall-clock value for the column's type.
QString WallClockText(const QString &dataType, const TWallClock &w)
{
    const TClockKind kind = ClockKindOf(dataType);
    // The quick way below has room for exactly four year digits, so other years take the slower
    // one.
    if (kind != TClockKind::Time && (w.y < 0 || w.y > 9999)) {
        const QString date = QStringLiteral("%1-%2-%3")
                                 .arg(w.y, 4, 10, QLatin1Char('0'))
                                 .arg(w.m, 2, 10, QLatin1Char('0'))
                                 .arg(w.d, 2, 10, QLatin1Char('0'));
        return kind == TClockKind::Date ? date
                                        : date + QStringLiteral(" %1:%2:%3")
                                                     .arg(w.h, 2, 10, QLatin1Char('0'))
                                                     .arg(w.n, 2, 10, QLatin1Char('0'))
                                                     .arg(w.s, 2, 10, QLatin1Char('0'));
    }
    // The lengths are those of "yyyy-MM-dd" (10), "HH:mm:ss" (8) and both with a blank between
    // (19). The text starts uninitialized, so the steps below must fill every place.
    QString text(kind == TClockKind::Date ? 10 : kind == TClockKind::Time ? 8 : 19, Qt::Uninitialized);
    QChar *out = text.data();
    if (kind != TClockKind::Time) {
        PutDigits(out, w.y, 4);
        *out++ = QLatin1Char('-');
        PutDigits(out, w.m, 2);
        *out++ = QLatin1Char('-');
        PutDigits(out, w.d, 2);
        if (kind == TClockKind::DateTime)
            *out++ = QLatin1Char(' ');
    }
    if (kind != TClockKind::Date) {
        PutDigits(out, w.h, 2);
        *out++ = QLatin1Char(':');
        PutDigits(out, w.n, 2);
        *out++ = QLatin1Char(':');
        PutDigits(out, w.s, 2);
    }
    return text;
}

// A random wall-clock value between from and to: the date only (from's time
// kept), the time only (from's date kept) or both.
TWallClock RandomDateTime(TGenRandom &random, const QDateTime &from, const QDateTime &to, TClockKind kind)
{
    const TWallClock f = WallClockOf(from);
    const TWallClock t = WallClockOf(to);
    // Starting from a copy of From is what keeps the part that is not drawn.
    TWallClock w = f;
    if (kind != TClockKind::Time) {
        // Year, month and day are drawn in turn, each within what the earlier parts leave open.
        // From 2023-11-20 to 2024-01-05, the year 2023 allows months 11 and 12, and November then
        // days 20 to 30; the year 2024 allows only January, days 1 to 5. Each part is drawn
        // evenly, so single days are not equally likely: here both years come up equally often.
        w.y = f.y + int(random.Random(t.y - f.y + 1));
        const bool yFrom = w.y == f.y;
        const bool yTo = w.y == t.y;
        int count, base;
        if (yFrom && yTo) {
            count = t.m - f.m + 1;
            base = f.m;
        } else if (yFrom) {
            count = 13 - f.m;
            base = f.m;
        } else if (yTo) {
            count = t.m;
            base = 1;
        } else {
            count = 12;
            base = 1;
        }
        w.m = base + int(random.Random(count));
        const int last = DaysInMonth(w.y, w.m);
        const bool mFrom = yFrom && w.m == f.m;
        const bool mTo = yTo && w.m == t.m;
        if (mFrom && mTo) {
            count = t.d - f.d + 1;
            base = f.d;
        } else if (mFrom) {
            count = last - f.d + 1;
            base = f.d;
        } else if (mTo) {
            count = t.d;
            base = 1;
        } else {
            count = last;
            base = 1;
        }
        w.d = base + int(random.Random(count));
    }
    if (kind != TClockKind::Date) {
        // Each part is bounded by From's or To's while the parts chosen so
        // far equal theirs.
        auto pick = [&random](bool likeFrom, bool likeTo, int fromPart, int toPart, int range) {
            // From 10:30 to 12:15 the hour is 10, 11 or 12; hour 10 then allows minutes 30 to 59,
            // hour 11 all of them and hour 12 minutes 0 to 15.
            if (likeFrom && likeTo)
                return fromPart + int(random.Random(toPart - fromPart + 1));
            if (likeFrom)
                return fromPart + int(random.Random(range - fromPart));
            if (likeTo)
                return int(random.Random(toPart + 1));
            return int(random.Random(range));
        };
        // When only the time is drawn, w still has From's date, so To limits the time only if it
        // lies on that same date; otherwise the time runs from From's to the end of the day.
        bool likeFrom = w.y == f.y && w.m == f.m && w.d == f.d;
        bool likeTo = w.y == t.y && w.m == t.m && w.d == t.d;
        w.h = pick(likeFrom, likeTo, f.h, t.h, 24);
        likeFrom = likeFrom && w.h == f.h;
        likeTo = likeTo && w.h == t.h;
        w.n = pick(likeFrom, likeTo, f.n, t.n, 60);
        likeFrom = likeFrom && w.n == f.n;
        likeTo = likeTo && w.n == t.n;
        w.s = pick(likeFrom, likeTo, f.s, t.s, 60);
    }
    // Bounds the wrong way round can name a day or time that does not exist.
    return QDate::isValid(w.y, w.m, w.d) && QTime::isValid(w.h, w.n, w.s) ? w : f;
}

} // namespace

namespace datagen {

QStringList StrTypeNames()
{
    // The position in this list is the number kept in StrType, because ParamSummary looks the name
    // up by it. A number outside the list shows nothing.
    return {QStringLiteral("英字のみ"), QStringLiteral("数字のみ"), QStringLiteral("英数字"), QStringLiteral("全角文字"),
            QStringLiteral("URL"), QStringLiteral("メールアドレス"), QStringLiteral("電話番号"), QStringLiteral("郵便番号")};
}

QString ParamSummary(const TColParams &c, const QString &dateFormat, const QString &timeFormat)
{
    // A number edit shows nothing for 0.
    const auto edit = [](double v) { return v == 0 ? QString() : TGenValueMaker::NumberText(v); };
    const QDateTime blank = BlankDateBound();
    const auto when = [&](const QDateTime &bound) {
        const QDateTime v = DateBound(bound, blank);
        switch (c.SetType) {
        case stSeqDate:
        case stRandDate:
            return v.date().toString(dateFormat);
        case stSeqTime:
        case stRandTime:
            return v.time().toString(timeFormat);
        default:
            return v.toString(dateFormat + QLatin1Char(' ') + timeFormat);
        }
    };
    QString p;
    switch (c.SetType) {
    case stSeqNum:
    case stRandNum:
        if (c.FlgPrefix && !c.StrPrefix.isEmpty())
            p = c.StrPrefix + QStringLiteral(" + ");
        // From 0 to 100 shows as "～100", as a zero is left blank; with both at 0 the range is left
        // out altogether.
        if (c.NumFrom != 0 || c.NumTo != 0)
            p += edit(c.NumFrom) + QStringLiteral("～") + edit(c.NumTo);
        if (c.Marume != 0)
            p += QLatin1Char('(') + edit(c.Marume) + QLatin1Char(')');
        break;
    case stRandStr:
        p = StrTypeNames().value(c.StrType);
        break;
    case stSeqDate:
    case stSeqTime:
    case stSeqDtTm:
        p = when(c.DateFrom) + QStringLiteral("～");
        break;
    case stRandDate:
    case stRandTime:
    case stRandDtTm:
        p = when(c.DateFrom) + QStringLiteral("～") + when(c.DateTo);
        break;
    case stIn:
        p = c.Variable.join(QLatin1Char(',')).trimmed();
        // Empty lines at the end of the list would show as a row of commas, so all of them are
        // removed.
        while (p.endsWith(QLatin1Char(',')))
            p.chop(1);
        break;
    case stVar:
        p = c.Variable.join(QLatin1Char(' ')).trimmed();
        if (p.endsWith(QLatin1Char(',')))
            p.chop(1);
        break;
    case stTemplate:
        p = c.TemplateName1 + QLatin1Char(' ') + c.TemplateName2;
        break;
    case stMaster:
        p = c.LinkColumn;
        break;
    case stLink:
        p = c.LinkColumn;
        // Put together from the right, so a missing table or owner leaves no stray point at the
        // front.
        if (!c.LinkTable.isEmpty())
            p = c.LinkTable + QLatin1Char('.') + p;
        if (!c.LinkOwner.isEmpty())
            p = c.LinkOwner + QLatin1Char('.') + p;
        break;
    case stNone:
        break;
    }
    if (c.NullPar != 0)
        p += QStringLiteral(" NULL%1%").arg(c.NullPar);
    return p;
}

} // namespace datagen

// The message is held as UTF-8, so what() has to be read back as UTF-8.
EGenConvertError::EGenConvertError(const QString &message) : std::runtime_error(message.toStdString()) {}

// Gives 0 to n - 1: the 64-bit draw is taken as a fraction of 2^64 and multiplied by n, so a draw
// of 2^63 with n = 10 gives 5. For n of 0 or less the answer is 0 and the engine does not move on,
// which callers use for empty lists and reversed bounds.
qint64 TGenRandom::Random(qint64 n)
{
    if (n <= 0)
        return 0;
    // Multiply-and-shift keeps the draw the same on every standard library.
    const unsigned __int128 wide = static_cast<unsigned __int128>(m_engine()) * static_cast<std::uint64_t>(n);
    return static_cast<qint64>(wide >> 64);
}

TGenValueMaker::TGenValueMaker(TGenRandom &random, bool isSJIS, const QString &dateFormat, const QString &timeFormat)
    : m_random(random), m_isSJIS(isSJIS), m_dateFormat(dateFormat), m_timeFormat(timeFormat),
      m_blankBound(QDate::currentDate(), QTime(0, 0), Qt::UTC)
{
}

QString TGenValueMaker::NumberText(double value)
{
    // Whole numbers go through qint64 and lose the point, 5.0 becoming "5"; the limit keeps the
    // cast within the range of qint64. Everything else is written without an exponent, as 0.00001
    // and not 1e-05.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString TGenValueMaker::DateTimeText(const QString &dataType, const QDateTime &value)
{
    return WallClockText(dataType, WallClockOf(value));
}

// Checks a text against the column's type and returns the form to send. Numbers and date-times
// that cannot be read throw EGenConvertError; the text of other types is returned unchanged,
// blanks included.
QString TGenValueMaker::TypedValue(const TColParams &c, const QString &text) const
{
    const QString t = text.trimmed();
    if (datagen::IsNumberType(c.DataType) || IsFloatType(c.DataType)) {
        bool ok = false;
        if (IsFloatType(c.DataType)) {
            // The conversion is only a test: the trimmed text itself is returned, so digits beyond
            // the precision of a double are kept.
            QLocale::c().toDouble(t, &ok);
            if (ok)
                return t;
        } else {
            const qint64 v = t.toLongLong(&ok);
            if (ok && IsInt32Type(c.DataType))
                ok = v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
            // A text already in its plain form is kept as it is.
            if (ok && (text.size() == 1 || (text.at(0) != QLatin1Char('0') && text.at(0) != QLatin1Char('+') &&
                                            text.at(0).unicode() > ' ' && text.back().unicode() > ' ')))
                return text;
            // What remains is rewritten: "007" becomes "7", "+5" becomes "5" and " 42" becomes
            // "42". A single "0" was already returned above because of its length.
            if (ok)
                return QString::number(v);
        }
        throw EGenConvertError(QStringLiteral("'%1' は %2 の値として正しくありません。").arg(text, c.DataType));
    }
    if (datagen::IsDateTimeType(c.DataType)) {
        // The forms are tried in a set order and the first that fits wins, so a text that is valid
        // both as ISO and in the configured format is read as ISO.
        QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
        if (!dt.isValid())
            dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(t, Qt::ISODate), QTime(0, 0));
        if (!dt.isValid())
            dt = QDateTime::fromString(t, m_dateFormat + QLatin1Char(' ') + m_timeFormat);
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(t, m_dateFormat), QTime(0, 0));
        if (!dt.isValid()) {
            QTime time = QTime::fromString(t, Qt::ISODate);
            if (!time.isValid())
                time = QTime::fromString(t, m_timeFormat);
            // A time alone needs some date to make a valid value. WallClockText leaves that date
            // out for a time column but writes it for other types.
            if (time.isValid())
                dt = QDateTime(QDate(1899, 12, 30), time);
        }
        if (!dt.isValid())
            throw EGenConvertError(QStringLiteral("'%1' は %2 の値として正しくありません。").arg(text, c.DataType));
        return DateTimeText(c.DataType, dt);
    }
    return text;
}

TGenValue TGenValueMaker::Value(const TColParams &c, qint64 rowNo, const TGenValue &external)
{
    // r runs from 0 to 99, so a NullPar of 10 makes r from 0 to 9 a NULL, 0 none and 100 all. The
    // draw is made before the rule is looked at, so even a column that cannot be NULL uses up one
    // number.
    const qint64 r = m_random.Random(100);
    if (r < c.NullPar && c.SetType != stVar)
        return std::nullopt;
    return RuleValue(c, rowNo, external);
}

TGenValue TGenValueMaker::RuleValue(const TColParams &c, qint64 rowNo, const TGenValue &external)
{
    switch (c.SetType) {
    case stNone:
    case stVar:
        return std::nullopt;
    case stSeqNum:
        return SequenceNumber(c, rowNo);
    case stSeqDate:
        // Row 0 gets the start itself and each further row is a day later; the time rules below
        // step by seconds. A time column shows only the clock, so a start at 23:59:59 goes on with
        // 00:00:00.
        return DateTimeText(c.DataType, datagen::DateBound(c.DateFrom, m_blankBound).addDays(rowNo));
    case stSeqTime:
    case stSeqDtTm:
        return DateTimeText(c.DataType, datagen::DateBound(c.DateFrom, m_blankBound).addSecs(rowNo));
    case stRandNum:
        return RandomNumber(c);
    case stRandStr:
        return RandomString(c);
    case stRandDate:
    case stRandTime:
    case stRandDtTm: {
        // Drawn and written as wall-clock parts: no time zone is looked up per value.
        const TClockKind kind = c.SetType == stRandDate   ? TClockKind::Date
                                : c.SetType == stRandTime ? TClockKind::Time
                                                          : TClockKind::DateTime;
        return WallClockText(c.DataType, RandomDateTime(m_random, datagen::DateBound(c.DateFrom, m_blankBound),
                                                         datagen::DateBound(c.DateTo, m_blankBound), kind));
    }
    case stIn: {
        const qint64 i = m_random.Random(c.Variable.size());
        // For an empty list Random(0) gives 0, which fails this test, so the value is NULL and
        // nothing is read outside the list.
        if (i < c.Variable.size())
            return TypedValue(c, c.Variable.at(i));
        return std::nullopt;
    }
    case stTemplate:
        return Template(c);
    case stLink:
    case stMaster:
        // A NULL read from the linked row stays NULL and is not converted.
        if (!external)
            return std::nullopt;
        return TypedValue(c, *external);
    }
    return std::nullopt;
}

QString TGenValueMaker::SequenceNumber(const TColParams &c, qint64 rowNo) const
{
    // Here Marume is the step: from 100 by 10, row 3 gets 130. Multiplying by the row number,
    // instead of adding step by step, keeps rounding errors from piling up.
    const double v = c.NumFrom + double(rowNo) * c.Marume;
    const QString t = NumberText(v);
    // The prefix takes room from the zeros only in a character column.
    const qint64 p = datagen::IsCharType(c.DataType) ? c.StrPrefix.size() : 0;
    // Length 8, prefix "AB" and 130 give 8 - 3 - 2 = 3 zeros, so "AB000130"; without the prefix it
    // is "00000130". A number longer than the column is not cut.
    if (c.StrFull && c.FlgPrefix)
        return c.StrPrefix + Zeros(c.Length - t.size() - p) + t;
    if (c.StrFull)
        return Zeros(c.Length - t.size()) + t;
    if (c.FlgPrefix)
        return c.StrPrefix + t;
    // An integer column throws here once the sequence leaves its range or takes a fraction.
    if (datagen::IsNumberType(c.DataType))
        return TypedValue(c, t);
    return t;
}

QString TGenValueMaker::RandomNumber(const TColParams &c)
{
    // r counts steps above NumFrom and stays below the span, so the upper bound itself is not
    // drawn: 1 to 10 has span 9, r from 0 to 8 and values 1 to 9. With Scale 2 r counts
    // hundredths, 0 to 899, for values 1.00 to 9.99. A NumTo of 0 means no upper bound; then
    // Length sets the digits, 4 giving 0 to 9999, and without a length r stays within 32 bits.
    const qint64 span = static_cast<qint64>(std::trunc(c.NumTo - c.NumFrom));
    qint64 r;
    if (c.NumTo != 0 && c.Scale > 0)
        r = m_random.Random(span * Power10(std::min(c.Scale, 18)));
    else if (c.NumTo != 0)
        r = m_random.Random(span);
    else if (c.Length > 0)
        r = m_random.Random(Power10(std::min(c.Length, 18)));
    else
        r = m_random.Random(2147483647);

    if (c.Marume != 0) {
        // The unit is brought to whole steps so that the rounding is done in integers: 0.25 with
        // Scale 2 gives u = 25, and r = 137 becomes 125, that is 1.25. It rounds down, and it
        // rounds the distance from NumFrom: a unit of 5 from 1 gives 1, 6, 11.
        const int d = Decimals(c.Marume);
        const int e = std::max(d, c.Scale);
        const qint64 u = e != 0 ? static_cast<qint64>(std::trunc(c.Marume * double(Power10(e))))
                                : static_cast<qint64>(std::trunc(c.Marume));
        // A unit too small to show in e decimals rounds nothing.
        if (u != 0)
            return ScaledPlus((r / u) * u, e, c.NumFrom);
    }
    if (c.Scale > 0)
        return ScaledPlus(r, c.Scale, c.NumFrom);
    // Without a scale the number of decimals, 0 to 4, is drawn as well: r = 1234 with 2 of them
    // gives 12.34.
    if (datagen::IsNumericType(c.DataType))
        return ScaledPlus(r, int(m_random.Random(5)), c.NumFrom);
    const QString t = NumberText(double(r) + c.NumFrom);
    return datagen::IsNumberType(c.DataType) ? TypedValue(c, t) : t;
}

QString TGenValueMaker::RandomString(const TColParams &c)
{
    auto tld = [this] { return QLatin1String(TopLevelDomains[static_cast<std::size_t>(m_random.Random(6))]); };
    // From 0001 to 9999; a group of zeros alone cannot occur.
    auto four = [this] { return Padded(m_random.Random(9999) + 1, 4); };
    QString text;
    if (c.StrType == strPhone) {
        switch (m_random.Random(5)) {
        case 0: {
            // The first group is drawn into a variable because C++ does not fix which operand of +
            // is evaluated first; with both draws in one expression the same seed could give
            // different numbers. The other cases do the same.
            const QString a = four();
            text = QStringLiteral("03-") + a + QLatin1Char('-') + four();
            break;
        }
        case 1: {
            const QString a = four();
            text = QStringLiteral("04-") + a + QLatin1Char('-') + four();
            break;
        }
        case 2: {
            const QString a = four();
            text = QStringLiteral("06-") + a + QLatin1Char('-') + four();
            break;
        }
        case 3: {
            // The area part is one digit longer in this case and two in the last, and the middle
            // part shorter by as much, so every number has ten digits.
            const QString a = QLatin1Char('0') + Padded(m_random.Random(99) + 1, 2);
            const QString b = Padded(m_random.Random(999) + 1, 3);
            text = a + QLatin1Char('-') + b + QLatin1Char('-') + four();
            break;
        }
        default: {
            const QString a = QLatin1Char('0') + Padded(m_random.Random(999) + 1, 3);
            const QString b = Padded(m_random.Random(99) + 1, 2);
            text = a + QLatin1Char('-') + b + QLatin1Char('-') + four();
            break;
        }
        }
    } else if (c.StrType == strPostal) {
        const QString a = Padded(m_random.Random(999) + 1, 3);
        text = a + QLatin1Char('-') + four();
    } else {
        qint64 n;
        bool digitOk = false;
        // A text column has no length: a blank maximum is the 100 that the
        // rule editor stores for it (the default rule never went through it).
        const QStringView digitText = QStringView(c.StrDigit).trimmed();
        const bool textColumn = c.DataType.compare(QLatin1String("text"), Qt::CaseInsensitive) == 0;
        // The comma expression marks the blank maximum as valid and gives 100. Otherwise a text
        // that is no number gives 0 and leaves digitOk false.
        const qint64 digit = textColumn && digitText.isEmpty() ? (digitOk = true, 100) : digitText.toLongLong(&digitOk);
        // StrFull takes the whole column length. Otherwise the length is drawn, from 1 to the
        // maximum that was entered when that is usable for a plain character kind, else to the
        // column's length. In the last two branches a limit of 0 still gives one character.
        if (c.StrFull)
            n = c.Length;
        else if (digitOk && digit > 0 && c.StrType >= strLetters && c.StrType <= strFullWidth)
            n = m_random.Random(digit) + 1;
        else if (textColumn) {
            if (!digitOk)
                throw EGenConvertError(QStringLiteral("'%1' は 最大桁数 の値として正しくありません。").arg(c.StrDigit));
            n = m_random.Random(digit) + 1;
        } else
            n = m_random.Random(c.Length) + 1;
        // Without CharUsed the length counts bytes, and a full-width character takes two in SJIS
        // and three otherwise: 10 bytes hold 5 or 3 of them.
        if (c.StrType == strFullWidth) {
            if (c.CharUsed)
                n = std::max<qint64>(n, 1);
            else
                n = std::max<qint64>(m_isSJIS ? n / 2 : n / 3, 1);
        } else if (c.StrType == strUrl) {
            n = std::max<qint64>(n - 10, 3);
        } else if (c.StrType == strMail) {
            n = std::max<qint64>(n - 10, 4);
        }
        // URLs and mail addresses are written in lower case.
        const bool lower = c.StrType == strUrl || c.StrType == strMail;
        // The new places hold no defined characters until the loop has written each of them.
        text.resize(n);
        QChar *out = text.data();
        for (qint64 i = 0; i < n; ++i) {
            switch (c.StrType) {
            case strDigits:
                out[i] = QChar(u'0' + char16_t(m_random.Random(10)));
                break;
            case strAlnum:
                out[i] = Alnum.at(m_random.Random(36));
                break;
            case strFullWidth:
                out[i] = FullWidthChars.at(m_random.Random(FullWidthChars.size()));
                break;
            // Letters, URLs and mail addresses all come here and differ only in letter case.
            default:
                out[i] = QChar(char16_t((lower ? u'a' : u'A') + m_random.Random(26)));
                break;
            }
        }
        if (c.StrType == strUrl) {
            text = QLatin1String("www.") + text + tld();
        } else if (c.StrType == strMail) {
            // m lies between 2 and the text's length, and the character before the split is
            // repeated after the "@", so neither side is ever empty: "abcd" split at 3 gives
            // "abc@cd" plus the ending. The minimum of 4 letters above keeps the draw's range
            // positive.
            const qint64 m = m_random.Random(text.size() - 1) + 2;
            text = text.left(m) + QLatin1Char('@') + text.mid(m - 1) + tld();
        }
    }
    // Full-width text in a column counted in characters is cut only at twice its length and may
    // pass 1024; everything else stops at 1024 characters.
    if (c.StrType == strFullWidth && c.CharUsed && c.Length > 0 && c.DataType != QLatin1String("text")) {
        if (text.size() > 2 * c.Length)
            text.truncate(2 * c.Length);
    } else if (text.size() > 1024) {
        text.truncate(1024);
    }
    return text;
}

QString TGenValueMaker::Template(const TColParams &c)
{
    QString t;
    // Each list that has lines takes one draw and an empty one none. With both empty the value is
    // an empty text, not NULL.
    if (!c.Template1.isEmpty())
        t = c.Template1.at(m_random.Random(c.Template1.size()));
    if (!c.Template2.isEmpty()) {
        const QString second = c.Template2.at(m_random.Random(c.Template2.size()));
        // The separator depends on the line drawn, not on the list: an empty first line gives the
        // second line alone.
        if (!t.isEmpty())
            t += c.TemplateSep;
        t += second;
    }
    // A length of 0 sets no limit, and a text column is never cut, whatever its length says.
    if (c.Length > 0 && c.Length < t.size() && c.DataType != QLatin1String("text"))
        t.truncate(c.Length);
    return t;
}
