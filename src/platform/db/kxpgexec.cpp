/*
 * Turns values into what libpq sends, and what libpq returns into Qt values, rows and exceptions.
 * Going out, toWire converts one value at a time and seal then builds the parallel arrays from the
 * finished items. Coming back, gatherRow puts single rows together, resultOk and resultFailed
 * judge a result, and raiseResult throws for a failed one; a PositionMap carries an error's
 * position back to the text as written. typeInfo picks a column's field kind, and textToValue
 * reads text by such a kind.
 */
#include "kxpgexec.h"

#include "kxconnection.h"
#include "kxfield.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QUuid>

#include <new>

namespace kxdb {

void ConnDeleter::operator()(pg_conn *conn) const
{
    PQfinish(conn);
}

void ResultDeleter::operator()(pg_result *res) const
{
    PQclear(res);
}

// The values array points into the items' own byte arrays, so the items must stay alive and
// unchanged while the arrays are in use. After a change, seal again: it rebuilds everything from
// scratch.
void WireParams::seal()
{
    values.clear();
    lengths.clear();
    formats.clear();
    types.clear();
    for (const WireParam &p : items) {
        // A null pointer is how libpq is told NULL; an empty string keeps a non-null pointer and
        // stays an empty value.
        values.push_back(p.isNull ? nullptr : p.value.constData());
        lengths.push_back(int(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
        types.push_back(p.type);
    }
}

Oid paramTypeOid(TFieldType type)
{
    switch (type) {
    case ftSmallint: case ftShortint: case ftByte: return 21;
    case ftInteger: case ftWord: return 23;
    case ftLargeint: case ftLongWord: case ftAutoInc: return 20;
    case ftFloat: case ftExtended: return 701;
    case ftSingle: return 700;
    case ftBCD: case ftFMTBcd: case ftCurrency: return 1700;
    case ftBoolean: return 16;
    case ftDate: return 1082;
    case ftTime: return 1083;
    case ftDateTime: case ftTimeStamp: return 1114;
    case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftTypedBinary: case ftOraBlob: return 17;
    case ftGuid: return 2950;
    default: return 0; // text kinds: the server infers the type from the statement
    }
}

void checkSQLText(const QString &sql)
{
    if (sql.contains(QChar(0)))
        throw EkxDBError(TkxDBErrorKind::ekClient,
                         QStringLiteral("SQL 文に NUL 文字 (U+0000) が含まれているため、送信しませんでした。"));
}

// Gives the text for the kinds whose form is fixed here; a null array means the value is none of
// them, and toWire then uses toString.
static QByteArray variantText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? "true" : "false";
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toLatin1();
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits let a double read back as the same value; 0.1 goes as
        // 0.10000000000000001.
        return QByteArray::number(v.toDouble(), 'g', 17);
    case QMetaType::QUuid:
        return v.toUuid().toString(QUuid::WithoutBraces).toLatin1();
    default:
        return QByteArray();
    }
}

[[noreturn]] static void refuseNul(const QString &paramName)
{
    throw EkxDBError(TkxDBErrorKind::ekClient,
                     QStringLiteral("パラメータ %1 の値に NUL 文字 (U+0000) が含まれているため、送信しませんでした。"
                                    "PostgreSQL の文字列には NUL 文字を格納できません。")
                         .arg(paramName));
}

WireParam toWire(const TkxConnection &conn, const QString &paramName, TFieldType type, const QVariant &value)
{
    WireParam w;
    w.type = paramTypeOid(type);
    if (value.isNull() || !value.isValid())
        return w;
    w.isNull = false;
    const bool binaryKind = w.type == 17;
    // Bytes go untouched in binary form for binary kinds and for a parameter of unknown kind; for
    // the rest they are taken as UTF-8 text and encoded for the session.
    if (binaryKind || value.typeId() == QMetaType::QByteArray) {
        w.value = value.toByteArray();
        w.binary = true;
        if (!binaryKind && type != ftUnknown) {
            // A byte value for a text kind: send it as text, which libpq
            // would cut at a NUL byte.
            if (w.value.contains('\0'))
                refuseNul(paramName);
            w.binary = false;
            w.value = conn.encode(QString::fromUtf8(w.value));
        }
        return w;
    }
    QByteArray text = variantText(value);
    if (text.isNull()) {
        const QString s = value.toString();
        if (s.contains(QChar(0)))
            refuseNul(paramName);
        text = conn.encode(s);
    }
    w.value = text;
    return w;
}

bool resultFailed(const PGresult *res)
{
    if (resultOk(res))
        return false;
    if (!res)
        return true;
    // A failure counts only when the filter keeps its message, so a dropped error is false both
    // here and in resultOk.
    return !KxIsDroppedDBError(EkxDBError::fromResult(res, QString::fromUtf8(PQresultErrorMessage(res))).message());
}

bool gatherRow(Pending &p, const Result &r)
{
    if (!p.gathersRows || !r)
        return false;
    // In single-row mode a set of rows ends with an empty TUPLES_OK, which hands over what was
    // gathered; any other status, such as an error, discards it. The gathering state is reset
    // either way, so the statement's next result does not inherit rows.
    if (PQresultStatus(r.get()) != PGRES_SINGLE_TUPLE) {
        const bool ends = PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 0;
        p.gathered = ends ? std::move(p.gathering) : Result();
        p.bareGathered = ends ? p.bareGathering : 0;
        p.gathering.reset();
        p.bareGathering = 0;
        return false;
    }
    const int fields = PQnfields(r.get());
    if (fields == 0) {
        ++p.bareGathering;
        return true;
    }
    if (!p.gathering) {
        // The first row, with the columns: a TUPLES_OK result holding it.
        p.gathering.reset(PQcopyResult(r.get(), PG_COPYRES_ATTRS | PG_COPYRES_TUPLES));
        if (!p.gathering)
            throw std::bad_alloc();
        return true;
    }
    PGresult *into = p.gathering.get();
    // PQsetvalue adds a row when the index equals the row count, so the index is taken once,
    // before the loop: with 5 rows held, field 0 creates row 5 and the later fields fill it. The
    // bytes are copied, so the gathered rows do not depend on r.
    const int row = PQntuples(into);
    for (int f = 0; f < fields; ++f) {
        const bool null = PQgetisnull(r.get(), 0, f);
        if (!PQsetvalue(into, row, f, null ? nullptr : PQgetvalue(r.get(), 0, f), null ? -1 : PQgetlength(r.get(), 0, f)))
            throw std::bad_alloc();
    }
    return true;
}

bool resultOk(const PGresult *res)
{
    if (!res)
        return false;
    const ExecStatusType st = PQresultStatus(res);
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_SINGLE_TUPLE
        || st == PGRES_EMPTY_QUERY;
}

void PositionMap::add(qsizetype sentStart, qsizetype sentLen, qsizetype origStart, qsizetype origLen)
{
    m_items.push_back({sentStart, sentStart + sentLen, origStart, origStart + origLen});
}

void PositionMap::setSentText(const QString &text)
{
    m_pairs.clear();
    // The inner i++ steps over the low half of a pair. The places kept are code-unit indexes in
    // rising order, which map relies on to stop early.
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate())
            m_pairs.push_back(i++);
}

int PositionMap::map(int sentPosition) const
{
    if (sentPosition <= 0)
        return sentPosition;
    qsizetype p = sentPosition - 1;
    // With a pair at index 2, position 5 starts as place 4 and becomes 5. The comparison uses the
    // place as widened so far, since pairs are kept in code units and not in characters.
    for (const qsizetype pair : m_pairs) {
        if (pair >= p)
            break;
        ++p; // the character before the place took two code units
    }
    qsizetype shift = 0;
    for (const Item &it : m_items) {
        if (p < it.sentStart)
            break;
        // A place inside a replaced piece maps to that piece's start, as its characters have no
        // counterpart one by one.
        if (p < it.sentEnd)
            return int(it.origStart + 1);
        // The ends are absolute, so this replaces the earlier shift and is not added to it. With 3
        // characters at 10 sent as 2, the shift is 13 - 12 = 1, and position 15 maps to 16.
        shift = it.origEnd - it.sentEnd;
    }
    return int(p + shift + 1);
}

void PositionMap::rethrow(EkxDBError e) const
{
    if (e.position() > 0)
        e.setPosition(map(e.position()));
    throw e;
}

void raiseResult(TkxConnection &conn, const PGresult *res)
{
    const QString libpqMessage = QString::fromUtf8(PQerrorMessage(conn.Handle()));
    // A bad connection goes to checkAlive first, so that a lost session is reported as such and
    // not as the statement's error. If that returns and there is no result to read an error from,
    // the connection's message is thrown.
    if (!res || PQstatus(conn.Handle()) == CONNECTION_BAD) {
        const QString msg = res ? QString::fromUtf8(PQresultErrorMessage(res)) : libpqMessage;
        conn.checkAlive(msg);
        if (!res)
            throw EkxDBError(TkxDBErrorKind::ekClient, libpqMessage.trimmed());
    }
    throw EkxDBError::fromResult(res, QString::fromUtf8(PQresultErrorMessage(res)));
}

TypeInfo typeInfo(Oid oid, int typmod, int maxBcdPrecision, int maxBcdScale)
{
    TypeInfo t;
    switch (oid) {
    case 16: t.type = ftBoolean; break;
    case 17: t.type = ftBlob; break;
    case 18: t.type = ftFixedWideChar; t.size = 1; break;
    case 19: t.type = ftWideString; t.size = 64; break;
    case 20: t.type = ftLargeint; t.precision = 19; break;
    case 21: t.type = ftSmallint; t.precision = 5; break;
    case 23: t.type = ftInteger; t.precision = 10; break;
    case 26: case 24: case 2202: case 2203: case 2204: case 2205: case 2206: case 3734: case 3769:
    case 4089: case 4096: case 28: case 29:
        t.type = ftLongWord; t.precision = 10; break;
    case 700: t.type = ftSingle; t.precision = 7; break;
    case 701: t.type = ftFloat; t.precision = 15; break;
    case 790: t.type = ftCurrency; t.precision = 19; t.scale = 2; break;
    case 1700:
        // The modifier is 4 more than the precision in the high 16 bits and the scale in the low
        // 16: 655366 gives 10 and 2. Both must fit the caller's limits for ftBCD; otherwise, or
        // with no modifier, the kind is ftFMTBcd.
        if (typmod > 4) {
            t.precision = ((typmod - 4) >> 16) & 0xFFFF;
            t.scale = (typmod - 4) & 0xFFFF;
            t.type = (t.precision <= maxBcdPrecision && t.scale <= maxBcdScale) ? ftBCD : ftFMTBcd;
        } else {
            t.precision = 64;
            t.scale = 0;
            t.type = ftFMTBcd;
        }
        break;
    case 1042: t.type = ftFixedWideChar; t.size = typmod > 4 ? typmod - 4 : 1; break;
    case 1043:
        if (typmod > 4) {
            t.type = ftWideString;
            t.size = typmod - 4;
        } else {
            t.type = ftWideMemo;
        }
        break;
    case 25: case 114: case 142: case 3802: t.type = ftWideMemo; break;
    case 1082: t.type = ftDate; break;
    case 1083: case 1266: t.type = ftTime; break;
    case 1114: case 1184: t.type = ftDateTime; break;
    case 2950: t.type = ftGuid; t.size = 38; break;
    default: t.type = ftWideMemo; break; // arrays, enums, domains ... shown as their text
    }
    return t;
}

static QDateTime parseTimestamp(const QByteArray &text)
{
    // "YYYY-MM-DD HH:MM:SS[.ffffff][+HH[:MM]]" (DateStyle ISO), or a date alone.
    const QString s = QString::fromLatin1(text);
    if (s == QLatin1String("infinity") || s == QLatin1String("-infinity"))
        return QDateTime();
    QString body = s;
    int offsetSecs = 0;
    bool hasOffset = false;
    const qsizetype space = body.indexOf(QLatin1Char(' '));
    if (space > 0) {
        // The date has hyphens too, so only a sign after the space starts an offset. Parts left
        // out count as 0: +05:30 gives 19800 seconds.
        const qsizetype sign = qMax(body.lastIndexOf(QLatin1Char('+')), body.lastIndexOf(QLatin1Char('-')));
        if (sign > space) {
            const QStringList parts = body.mid(sign + 1).split(QLatin1Char(':'));
            offsetSecs = parts.value(0).toInt() * 3600 + parts.value(1).toInt() * 60 + parts.value(2).toInt();
            if (body.at(sign) == QLatin1Char('-'))
                offsetSecs = -offsetSecs;
            hasOffset = true;
            // The offset must be cut before the fraction is read: in 10:20:30.5+09 the three
            // characters after the dot would otherwise be 5+0, which is no number.
            body.truncate(sign);
        }
    }
    const QDate date = QDate::fromString(body.left(10), Qt::ISODate);
    QTime time(0, 0);
    if (space > 0) {
        const QString t = body.mid(space + 1);
        time = QTime::fromString(t.left(8), QStringLiteral("HH:mm:ss"));
        const qsizetype dot = t.indexOf(QLatin1Char('.'));
        // Padding makes .5 count as 500 ms and not 5; digits past the third are dropped.
        if (dot > 0)
            time = time.addMSecs(int(QStringView(t).mid(dot + 1, 3).toString().leftJustified(3, QLatin1Char('0')).toInt()));
    }
    if (hasOffset)
        return QDateTime(date, time, Qt::OffsetFromUTC, offsetSecs).toLocalTime();
    return QDateTime(date, time);
}

QVariant textToValue(TFieldType type, Oid oid, const QByteArray &text, const TkxConnection *conn)
{
    switch (type) {
    case ftBoolean:
        return text == "t" || text == "true";
    case ftSmallint: case ftInteger: case ftShortint: case ftByte: case ftWord:
        return text.toInt();
    case ftLargeint: case ftAutoInc:
        return text.toLongLong();
    case ftLongWord:
        return text.toULongLong();
    case ftFloat: case ftSingle: case ftExtended: case ftCurrency:
        if (oid == 790) {
            QByteArray t = text;
            t.replace(",", "");
            t.replace("$", "");
            return t.toDouble();
        }
        return text.toDouble();
    case ftBCD: case ftFMTBcd:
        return text.toDouble();
    case ftDate:
        return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
    case ftTime:
        // Tries milliseconds first: 10:20:30.123456 is cut to 10:20:30.123. When that does not
        // parse, as for 10:20:30, the first 8 characters give whole seconds.
        return QTime::fromString(QString::fromLatin1(text.left(12)), QStringLiteral("HH:mm:ss.zzz")).isValid()
            ? QTime::fromString(QString::fromLatin1(text.left(12)), QStringLiteral("HH:mm:ss.zzz"))
            : QTime::fromString(QString::fromLatin1(text.left(8)), QStringLiteral("HH:mm:ss"));
    case ftDateTime: case ftTimeStamp:
        return parseTimestamp(text);
    case ftBlob: case ftBytes: case ftVarBytes:
        return decodeBytea(text);
    case ftGuid:
        return QUuid::fromString(QString::fromLatin1(text));
    default:
        // Without a connection to decode it, the text is taken as UTF-8.
        return conn ? conn->decode(text.constData(), text.size()) : QString::fromUtf8(text);
    }
}

} // namespace kxdb
