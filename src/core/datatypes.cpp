/*
 * Turns type names, type modifiers and length fields into the text of a declaration, and groups
 * the digits of a decimal value. The predicates compare whole names, case-sensitively, with fixed
 * lists and so choose how a modifier is read. GetTypeModText gives the modifier alone,
 * GetIntervalTypeText the name with its field range, and GetTypeWithModText the whole type; all
 * three share intervalQualifier. GetColumnLengthText works from separate length, precision and
 * scale fields instead. A modifier of -1 means that none is set.
 */
#include "core/datatypes.h"
#include "core/quoting.h"

#include <QLocale>

namespace datatypes {

bool inList(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

bool isCharacterType(const QString &n)
{
    return inList(n, {"character", "char", "character varying", "varchar", "character[]", "char[]",
                      "character varying[]", "varchar[]"});
}

bool isNumericType(const QString &n)
{
    return inList(n, {"numeric", "numeric[]"});
}

bool isBitType(const QString &n)
{
    return inList(n, {"bit", "bit[]", "bit varying", "bit varying[]"});
}

bool isIntervalType(const QString &n)
{
    return inList(n, {"interval", "interval[]"});
}

bool isTimeType(const QString &n)
{
    return inList(n, {"time with time zone", "time with time zone[]", "time without time zone",
                      "time without time zone[]", "timestamp with time zone", "timestamp with time zone[]",
                      "timestamp without time zone", "timestamp without time zone[]"});
}

// The interval forms here are the bare one and those that include seconds, which can carry a
// precision. Time types are absent, so GetColumnLengthText returns an empty text for them.
bool isSizedType(const QString &n)
{
    return inList(n, {"character", "char", "character varying", "varchar", "bit", "bit varying", "numeric",
                      "character[]", "char[]", "character varying[]", "varchar[]", "bit[]", "bit varying[]",
                      "numeric[]", "interval", "interval[]", "interval SECOND", "interval SECOND[]",
                      "interval DAY TO SECOND", "interval DAY TO SECOND[]", "interval HOUR TO SECOND",
                      "interval HOUR TO SECOND[]", "interval MINUTE TO SECOND", "interval MINUTE TO SECOND[]"});
}

// The field range and precision of a recognised interval modifier; false for
// every other modifier. precision is -1 for "no precision".
bool intervalQualifier(int typMod, QString &range, int &precision)
{
    // The upper 16 bits are the mask of the interval fields, the lower 16 the precision, with
    // 0xFFFF for none. The value 0x1C080003 splits into 0x1C08 and 3, which gives " DAY TO SECOND"
    // with precision 3. The unsigned type keeps the shift from spreading a sign bit.
    const quint32 mod = quint32(typMod);
    const quint32 fields = mod >> 16;
    const quint32 prec = mod & 0xFFFF;
    struct Range
    {
        quint32 mask;
        const char *text;
        bool second;
    };
    static const Range ranges[] = {
        {0x0002, " MONTH", false},         {0x0004, " YEAR", false},
        {0x0006, " YEAR TO MONTH", false}, {0x0008, " DAY", false},
        {0x0400, " HOUR", false},          {0x0408, " DAY TO HOUR", false},
        {0x0800, " MINUTE", false},        {0x0C00, " HOUR TO MINUTE", false},
        {0x0C08, " DAY TO MINUTE", false}, {0x1000, " SECOND", true},
        {0x1800, " MINUTE TO SECOND", true}, {0x1C00, " HOUR TO SECOND", true},
        {0x1C08, " DAY TO SECOND", true},  {0x7FFF, "", true},
    };
    for (const Range &r : ranges) {
        if (r.mask != fields)
            continue;
        // The mask 0x7FFF covers the full range, so without a precision it adds nothing to the
        // name and is reported as not recognised.
        if (prec == 0xFFFF && r.mask != 0x7FFF) {
            range = QString::fromLatin1(r.text);
            precision = -1;
            return true;
        }
        // A precision is accepted only from 0 to 6 and only for a range with seconds. On false,
        // range and precision keep the values the caller gave them.
        if (r.second && prec <= 6) {
            range = QString::fromLatin1(r.text);
            precision = int(prec);
            return true;
        }
        return false;
    }
    return false;
}

int numericPrecision(int typMod)
{
    // The modifier of numeric(10,2) is 10 * 65536 + 2 + 4 = 655366. The division gives 10 here;
    // numericScale takes off the 4 first and gets 2.
    return typMod / 65536;
}

// Modifier arithmetic is done in 64 bits: a modifier read from a catalog or a
// file can be any 32-bit value, INT_MIN included.
qint64 numericScale(int typMod)
{
    return (qint64(typMod) - 4) % 65536;
}

qint64 declaredLength(int typMod)
{
    // The stored length is 4 larger than the declared one: varchar(20) has the modifier 24.
    return qint64(typMod) - 4;
}

bool hasValue(const QVariant &v)
{
    return v.isValid() && !v.isNull();
}

// True when s holds a "." outside double quotes.
bool isQualified(const QString &s)
{
    // A doubled quote inside a quoted name flips the flag twice, so the state after it is right
    // again.
    bool inQuotes = false;
    for (QChar c : s) {
        if (c == QLatin1Char('"'))
            inQuotes = !inQuotes;
        else if (!inQuotes && c == QLatin1Char('.'))
            return true;
    }
    return false;
}

} // namespace datatypes

QString GetTypeModText(const QString &typeName, int typMod)
{
    using namespace datatypes;
    if (typMod == -1)
        return QString();
    if (isIntervalType(typeName)) {
        QString range;
        int precision = -1;
        // A range without a precision, such as " DAY TO HOUR", gives an empty text, since only the
        // number is wanted here.
        if (intervalQualifier(typMod, range, precision) && precision >= 0)
            return QString::number(precision);
        return QString();
    }
    if (isNumericType(typeName)) {
        const int p = numericPrecision(typMod);
        const qint64 s = numericScale(typMod);
        // A modifier too small to hold a precision gives no text. A scale of 0 is left out below,
        // so 655364 reads "10" and 655366 reads "10,2".
        if (p == 0)
            return QString();
        return s != 0 ? QStringLiteral("%1,%2").arg(p).arg(s) : QString::number(p);
    }
    // These modifiers are stored without the offset of 4, so bit(8) has the modifier 8. Every type
    // not handled by now is read as a length.
    if (isBitType(typeName) || isTimeType(typeName))
        return QString::number(typMod);
    return QString::number(declaredLength(typMod));
}

QString GetIntervalTypeText(const QString &typeName, int typMod)
{
    // The brackets come off first so that the range lands before them: "interval[]" becomes
    // "interval HOUR TO MINUTE[]". The precision is read but not shown.
    const bool isArray = typeName.endsWith(QLatin1String("[]"));
    QString text = isArray ? typeName.chopped(2) : typeName;
    QString range;
    int precision = -1;
    if (datatypes::intervalQualifier(typMod, range, precision))
        text += range;
    return isArray ? text + QLatin1String("[]") : text;
}

QString GetTypeWithModText(const QString &typeName, int typMod)
{
    using namespace datatypes;
    const bool isArray = typeName.endsWith(QLatin1String("[]"));
    const QString stripped = isArray ? typeName.chopped(2) : typeName;
    const QString suffix = isArray ? QStringLiteral("[]") : QString();
    if (typMod == -1) {
        // The dot test ignores dots inside quotes, so a single quoted name that contains one goes
        // to the next branch and is not split into schema and type.
        if (isQualified(stripped))
            return QuoteIdentifierList(stripped, false, QStringLiteral(".")) + suffix;
        if (IsQuotedIdentifier(stripped)) {
            // The server writes a type name quoted only when it needs the
            // quotes (upper case, blanks, keywords): without them it names
            // another type or breaks the statement.
            const QString bare = DequoteName(stripped);
            if (IsPlainIdentifier(bare) && !IsSqlKeyword(bare))
                return bare + suffix;
            return stripped + suffix;
        }
        QString name = stripped;
        name.remove(QLatin1Char('"'));
        return QuoteIdentifierList(name, false, QStringLiteral(".")) + suffix;
    }
    // The precision belongs after the first word: "time without time zone" with 3 becomes "time(3)
    // without time zone". The full name is used, so the brackets of an array stay at the end.
    if (isTimeType(typeName)) {
        const qsizetype blank = typeName.indexOf(QLatin1Char(' '));
        const QString mod = QStringLiteral("(%1)").arg(typMod);
        return blank < 0 ? typeName + mod : typeName.left(blank) + mod + typeName.mid(blank);
    }
    // From here on the tests look for a part of the name, not the whole, so their order decides
    // for a name that contains more than one of these words.
    if (typeName.contains(QLatin1String("interval"))) {
        QString range;
        int precision = -1;
        QString text = stripped;
        if (intervalQualifier(typMod, range, precision)) {
            text += range;
            if (precision >= 0)
                text += QStringLiteral(" (%1)").arg(precision);
        }
        return text + suffix;
    }
    // The scale is written even when it is 0, unlike in GetTypeModText: 655364 gives
    // "numeric(10,0)".
    if (typeName.contains(QLatin1String("numeric")))
        return QStringLiteral("%1(%2,%3)")
                   .arg(stripped, QString::number(numericPrecision(typMod)), QString::number(numericScale(typMod)))
               + suffix;
    if (typeName.contains(QLatin1String("bit")))
        return QStringLiteral("%1(%2)").arg(stripped, QString::number(typMod)) + suffix;
    return QStringLiteral("%1(%2)").arg(stripped, QString::number(declaredLength(typMod))) + suffix;
}

QString GetColumnLengthText(const QString &typeName, const QVariant &lengthField,
                            const QVariant &precisionField, const QVariant &scaleField)
{
    using namespace datatypes;
    if (isCharacterType(typeName))
        return hasValue(lengthField) ? lengthField.toString() : QString();
    if (isNumericType(typeName)) {
        if (!hasValue(precisionField))
            return QString();
        if (hasValue(scaleField))
            return precisionField.toString() + QLatin1Char(',') + scaleField.toString();
        return precisionField.toString();
    }
    // Character and numeric types have returned by now, so this covers the bit and interval names,
    // whose size is in the precision field.
    if (isSizedType(typeName))
        return hasValue(precisionField) ? precisionField.toString() : QString();
    return QString();
}

// Works on the text alone, without converting to a floating-point number, so no digit of a long
// value is lost. Where the locale uses a comma for groups and a point for decimals, "-0012345.60"
// becomes "-12,345.60"; trailing zeros stay.
QString FormatBcdGrouped(const QString &value)
{
    const QLocale locale;
    QString text = value.trimmed();
    QString sign;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        if (text.front() == QLatin1Char('-'))
            sign = locale.negativeSign();
        text.remove(0, 1);
    }
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? text : text.left(point);
    const QString fraction = point < 0 ? QString() : text.mid(point + 1);
    // One digit is kept, so "000" becomes "0". A value such as ".5" has no whole part and gets a
    // "0" below.
    while (whole.size() > 1 && whole.front() == QLatin1Char('0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // A separator goes in where the digits still to come are a multiple of three: in "12345"
        // that is before index 2, with three left.
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += locale.groupSeparator();
        grouped += whole[i];
    }
    QString result = sign + grouped;
    if (!fraction.isEmpty())
        result += locale.decimalPoint() + fraction;
    return result;
}
