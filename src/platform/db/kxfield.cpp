/*
 * Reads and writes one column of a data set, converting between Qt values and the PostgreSQL text
 * form in which values are held. Reads fetch a record's cell through cellAt and convert it; the
 * accessors without a record argument use the data set's current record. Writes that the field
 * converts itself end in setCurrentRaw, where a null pointer stands for NULL. The kxdb functions
 * at the end do the conversions for booleans, variants and bytea.
 */
#include "kxfield.h"

#include "kxconnection.h"
#include "kxdataset.h"
#include "kxdatasetimpl.h"
#include "kxdberror.h"
#include "kxpgexec.h"

// Keeps the address of the cursor inside the data set's Impl, so the Impl must exist before its
// fields and outlive their use of it.
TkxField::TkxField(TkxDataSet *dataSet, int index) : m_dataSet(dataSet), m_cursor(&dataSet->d->cursor), m_index(index)
{
}

bool TkxField::CanModify() const
{
    return !m_readOnly && m_dataSet->fieldWritable(m_index);
}

int TkxField::current() const
{
    return m_dataSet->d->cur;
}

bool TkxField::isNullAt(int record) const
{
    const char *p;
    int len;
    kxdb::TextRoom room;
    // cellAt also returns false for a record out of range, so with no current record (cur is -1) a
    // field reads as NULL.
    return !m_dataSet->d->cellAt(m_dataSet->m_state, record, m_index, &p, &len, room);
}

QByteArray TkxField::rawAt(int record) const
{
    const char *p;
    int len;
    kxdb::TextRoom room;
    // A packed value is unpacked into `room`, which ends with this call, so the bytes are copied
    // out. NULL and an empty value both come back empty; isNullAt tells them apart.
    return m_dataSet->cellAt(record, m_index, &p, &len, room) ? QByteArray(p, len) : QByteArray();
}

QVariant TkxField::valueAt(int record) const
{
    const char *p;
    int len;
    kxdb::TextRoom room;
    if (!m_dataSet->cellAt(record, m_index, &p, &len, room))
        return QVariant();
    // The array only wraps p without copying, so `room` has to live until the conversion is done.
    return kxdb::textToValue(m_type, m_typeOid, QByteArray::fromRawData(p, len), m_dataSet->Connection());
}

QString TkxField::displayTextAt(int record) const
{
    if (m_type == ftBlob && !isNullAt(record))
        return QStringLiteral("(BLOB)");
    return asStringAt(record);
}

QByteArray TkxField::RawText() const
{
    return rawAt(current());
}

QVariant TkxField::Value() const
{
    return valueAt(current());
}

QString TkxField::asStringAt(int record) const
{
    const char *p;
    int len;
    kxdb::TextRoom room;
    if (!m_dataSet->d->cellAt(m_dataSet->m_state, record, m_index, &p, &len, room))
        return QString();
    const TkxConnection *conn = m_dataSet->m_connection;
    switch (m_type) {
    case ftBoolean:
        // The first letter is enough: it covers "t" as well as the "true" that setAsString stores.
        return (p[0] == 't') ? QStringLiteral("True") : QStringLiteral("False");
    case ftBlob: case ftBytes: case ftVarBytes:
        // One character per byte, the reverse of the toLatin1 in setAsString.
        return QString::fromLatin1(kxdb::decodeBytea(QByteArray::fromRawData(p, len)));
    case ftFixedWideChar: case ftFixedChar: {
        QString s = conn ? conn->decode(p, len) : QString::fromUtf8(p, len);
        // Only trailing spaces go, such as a char(5) column's padding: "ab   " gives "ab". Tabs
        // and leading spaces stay.
        if (m_dataSet->FormatOptions().StrsTrim) {
            qsizetype n = s.size();
            while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
                --n;
            s.truncate(n);
        }
        return s;
    }
    default:
        return conn ? conn->decode(p, len) : QString::fromUtf8(p, len);
    }
}

int TkxField::AsInteger() const
{
    return int(AsLargeInt());
}

qint64 TkxField::AsLargeInt() const
{
    // NULL has to be caught first: its raw text is empty, which parses as no number and would end
    // in the exception below.
    if (IsNull())
        return 0;
    if (m_type == ftBoolean)
        return AsBoolean() ? 1 : 0;
    const QByteArray raw = RawText();
    bool ok = false;
    const qint64 v = raw.toLongLong(&ok);
    if (ok)
        return v;
    // Text that is no whole number is read as a double and cut toward zero: "12.75" gives 12,
    // "-12.75" gives -12.
    const double f = raw.toDouble(&ok);
    if (ok)
        return qint64(f);
    throw EkxDBError(TkxDBErrorKind::ekClient,
                     QStringLiteral("'%1' は整数値として不正です。").arg(m_dataSet->decodeText(raw)));
}

bool TkxField::AsBoolean() const
{
    if (IsNull())
        return false;
    const QByteArray raw = RawText();
    if (m_type == ftBoolean)
        return raw == "t" || raw == "true";
    return raw != "0" && !raw.isEmpty() && raw != "f" && raw != "false";
}

QDateTime TkxField::AsDateTime() const
{
    if (IsNull())
        return QDateTime();
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    // A time alone has no date, so it gets day zero of the TDateTime convention.
    if (v.typeId() == QMetaType::QTime)
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    return v.toDateTime();
}

QByteArray TkxField::AsBytes() const
{
    if (IsNull())
        return QByteArray();
    const QByteArray raw = RawText();
    if (m_typeOid == 17)
        return kxdb::decodeBytea(raw);
    return raw;
}

void TkxField::setAsString(const QString &value)
{
    // Tested ahead of the type, so it holds for bytea columns too; bytes containing zeros go in
    // through setAsBytes.
    if (value.contains(QChar(0)))
        throw EkxDBError(TkxDBErrorKind::ekClient,
                         QStringLiteral("列「%1」の値に NUL 文字 (U+0000) が含まれています。"
                                        "PostgreSQL の文字列には NUL 文字を格納できません。")
                             .arg(m_name));
    if (m_typeOid == 17) {
        setAsBytes(value.toLatin1());
        return;
    }
    // Empty input means NULL for types such as numbers and dates, while string and memo columns
    // store an empty string.
    if (value.isEmpty() && !IsStringFieldType(m_type) && m_type != ftWideMemo && m_type != ftMemo) {
        Clear();
        return;
    }
    if (m_type == ftBoolean) {
        bool truth = false;
        if (!kxdb::parseBoolean(value, &truth))
            throw EkxDBError(TkxDBErrorKind::ekClient, QStringLiteral("'%1' は論理値として不正です。").arg(value));
        // Input such as "Y" or "on" is stored in one spelling, which the readers above recognize.
        const QByteArray text = truth ? QByteArray("true") : QByteArray("false");
        m_dataSet->setCurrentRaw(m_index, &text);
        return;
    }
    // The double only checks the input. The text itself is stored, so a long numeric keeps digits
    // that a double would round off.
    if (IsNumericFieldType(m_type)) {
        bool ok = false;
        value.trimmed().toDouble(&ok);
        if (!ok)
            throw EkxDBError(TkxDBErrorKind::ekClient,
                             QStringLiteral("'%1' は数値として不正です。").arg(value));
    }
    const QByteArray text = m_dataSet->encodeText(value);
    m_dataSet->setCurrentRaw(m_index, &text);
}

void TkxField::setText(const QString &value)
{
    // A handler replaces the assignment: nothing is stored unless it does so itself.
    if (OnSetText)
        OnSetText(*this, value);
    else
        setAsString(value);
}

void TkxField::setValue(const QVariant &value)
{
    if (value.isNull() || !value.isValid()) {
        Clear();
        return;
    }
    // Bytes and strings take the setters with their own encoding and checks; what remains, such as
    // numbers and dates, is formatted by variantToText.
    if (value.typeId() == QMetaType::QByteArray) {
        setAsBytes(value.toByteArray());
        return;
    }
    if (value.typeId() == QMetaType::QString) {
        setAsString(value.toString());
        return;
    }
    const QByteArray text = kxdb::variantToText(m_type, value);
    m_dataSet->setCurrentRaw(m_index, &text);
}

void TkxField::setAsBytes(const QByteArray &value)
{
    const QByteArray text = m_typeOid == 17 ? kxdb::encodeBytea(value) : value;
    m_dataSet->setCurrentRaw(m_index, &text);
}

void TkxField::Clear()
{
    // A null pointer, unlike a pointer to an empty array, sets NULL.
    m_dataSet->setCurrentRaw(m_index, nullptr);
}

namespace kxdb {

bool parseBoolean(const QString &text, bool *value)
{
    // The server's own reading: a prefix of true, false, yes or no, on or
    // off (two letters at least), 1 or 0, in any letter case.
    const QString v = text.trimmed().toLower();
    if (v.isEmpty())
        return false;
    // `least` keeps "o" from matching, as it could begin both "on" and "off"; "of" is already
    // clear. On a false return `*value` is left untouched.
    auto prefixOf = [&v](const char *word, int least) {
        return v.size() >= least && QLatin1String(word).startsWith(v);
    };
    if (prefixOf("true", 1) || prefixOf("yes", 1) || prefixOf("on", 2) || v == QLatin1String("1")) {
        *value = true;
        return true;
    }
    if (prefixOf("false", 1) || prefixOf("no", 1) || prefixOf("off", 2) || v == QLatin1String("0")) {
        *value = false;
        return true;
    }
    return false;
}

QByteArray variantToText(TFieldType, const QVariant &value, bool *binary)
{
    if (binary)
        *binary = false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? "true" : "false";
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate).toLatin1();
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits bring any double back unchanged when the text is parsed.
        return QByteArray::number(value.toDouble(), 'g', 17);
    case QMetaType::QByteArray:
        // Tells the caller that the result is raw bytes, not text.
        if (binary)
            *binary = true;
        return value.toByteArray();
    default:
        return value.toString().toUtf8();
    }
}

QByteArray decodeBytea(const QByteArray &text)
{
    if (text.startsWith("\\x"))
        return QByteArray::fromHex(QByteArray::fromRawData(text.constData() + 2, text.size() - 2));
    // The old escape format: \\ and \ooo.
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\\' && i + 1 < text.size()) {
            if (text.at(i + 1) == '\\') {
                out.append('\\');
                ++i;
            } else if (i + 3 < text.size()) {
                // Three octal digits make one byte: \101 is 1*64 + 0*8 + 1 = 65, "A". Skipping 3
                // here and 1 in the loop passes all four characters.
                out.append(char(((text.at(i + 1) - '0') << 6) | ((text.at(i + 2) - '0') << 3) | (text.at(i + 3) - '0')));
                i += 3;
            }
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray encodeBytea(const QByteArray &bytes)
{
    // The hex form holds no NUL or backslash from the data: bytes 41 00 become \x4100.
    return QByteArray("\\x") + bytes.toHex();
}

} // namespace kxdb
