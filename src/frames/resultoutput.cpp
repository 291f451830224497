#include "frames/resultoutput.h"

#include "browser/kxmainwindow.h"
#include "core/replacingfile.h"
#include "core/uihelpers.h"
#include "platform/db/kxdataset.h"
#include "platform/db/kxdberror.h"
#include "platform/excel/kxworkbook.h"
#include "platform/rtl/systemerror.h"

#include <QDir>
#include <QFileInfo>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringEncoder>

#include <QScopeGuard>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <functional>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <limits>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kxoutput {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Line breaks as the outputs write them inside one value: CR LF and a lone
// CR become LF.
QString singleLineBreaks(const QString &value)
{
    if (!value.contains(QLatin1Char('\r')))
        return value;
    QString s = value;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QString quoted(const QString &value)
{
    QString s;
    s.reserve(value.size() + 2);
    s += QLatin1Char('"');
    for (const QChar c : value) {
        if (c == QLatin1Char('"'))
            s += QLatin1Char('"');
        s += c;
    }
    s += QLatin1Char('"');
    return s;
}

// The characters that make a value need quotes under the rule "when needed":
// the comma, the double quote, whitespace (blank, tab, LF, VT, FF, CR) and the
// full-width space.
bool needsCsvQuotes(QStringView value)
{
    for (const QChar c : value) {
        switch (c.unicode()) {
        case ',': case '"': case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': case 0x3000:
            return true;
        default:
            break;
        }
    }
    return false;
}

// A comma, a double quote, CR or LF would break the line into other fields
// or lines for every reader.
bool breaksCsvLine(QStringView value)
{
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u == ',' || u == '"' || u == '\r' || u == '\n')
            return true;
    }
    return false;
}

char16_t unitAt(QStringView text, qsizetype i)
{
    return text[i].unicode();
}

char16_t unitAt(QByteArrayView text, qsizetype i)
{
    return uchar(text[i]);
}

// The number of significant digits of a number's text ("-0012.3400" has 4);
// -1 when it is not a plain or exponent form of a number.
template <class View>
int significantDigits(View text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (unitAt(text, i) == u'-' || unitAt(text, i) == u'+'))
        ++i;
    qsizetype first = -1, last = -1;      // first and last significant digit
    qsizetype count = 0;                  // digits from the first non-zero one
    qsizetype trailingFractionZeros = 0;
    bool seenPoint = false, seenDigit = false;
    for (; i < n; ++i) {
        const char16_t c = unitAt(text, i);
        if (c >= u'0' && c <= u'9') {
            seenDigit = true;
            if (c != u'0' && first < 0)
                first = i;
            if (first >= 0)
                ++count;
            if (seenPoint)
                trailingFractionZeros = c == u'0' ? trailingFractionZeros + 1 : 0;
            last = i;
        } else if (c == u'.' && !seenPoint) {
            seenPoint = true;
        } else if ((c == u'e' || c == u'E') && seenDigit) {
            break; // the exponent does not add digits
        } else {
            return -1;
        }
    }
    Q_UNUSED(last);
    if (!seenDigit)
        return -1;
    if (first < 0)
        return 0;
    // Zeros at the end of a fraction carry no digit of the value.
    return int(qMax<qsizetype>(0, count - trailingFractionZeros));
}

// The value of a number's text that significantDigits accepted (the exponent
// is checked here), by the locale-free parse of the C++ library: the general
// string conversion costs more than the rest of a workbook cell. False for
// what it leaves to the general one (long text, out of range).
template <class View>
bool parseNumber(View text, double *value)
{
    char buffer[64];
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = unitAt(text, i);
        if (c > 0x7f || n == qsizetype(sizeof buffer))
            return false;
        if (i == 0 && c == u'+')
            continue;
        buffer[n++] = char(c);
    }
    const auto [end, error] = std::from_chars(buffer, buffer + n, *value);
    return error == std::errc() && end == buffer + n;
}

// Appends a value enclosed in double quotes, inner quotes doubled.
void appendQuoted(QString &out, QStringView value)
{
    out += QLatin1Char('"');
    if (!value.contains(u'"')) {
        out += value;
    } else {
        for (const QChar c : value) {
            if (c == QLatin1Char('"'))
                out += QLatin1Char('"');
            out += c;
        }
    }
    out += QLatin1Char('"');
}

void showLoop(int now, int max)
{
    SetLoopMessage(now, max);
}

// The walk of an output over the records already fetched: writeRecord for
// each record from 0 on, until count or where stop says, the status line
// showing the progress. Returns the records written. A stop that has ended
// the read of the rest (Escape while rows still arrived) leaves the records
// read until then to be written whole.
template <class WriteRecord>
int walkRecords(int count, TOutputStop &stop, WriteRecord writeRecord)
{
    const bool gathered = stop.Stopped();
    int k = 0;
    for (; k < count; ++k) {
        if (!gathered && stop(k))
            break;
        if (k % 1024 == 0)
            showLoop(k, count);
        writeRecord(k);
    }
    return k;
}

} // namespace

bool IsTextKind(int kind)
{
    switch (kind) {
    case ftString: case ftBytes: case ftVarBytes: case ftMemo: case ftFixedChar: case ftWideString:
    case ftFixedWideChar: case ftWideMemo:
        return true;
    default:
        return false;
    }
}

bool IsCsvStringKind(int kind)
{
    switch (kind) {
    case ftString: case ftMemo: case ftFixedChar: case ftWideString: case ftGuid: case ftFixedWideChar:
    case ftWideMemo:
        return true;
    default:
        return false;
    }
}

bool IsByteKind(int kind)
{
    return kind == ftBytes || kind == ftVarBytes;
}

bool IsLargeValueKind(int kind)
{
    return kind == ftBlob || kind == ftOraBlob || kind == ftOraClob;
}

QString ValueText(int kind, bool isNull, const QString &text)
{
    if (isNull || IsLargeValueKind(kind))
        return QString();
    if (IsByteKind(kind))
        return QString::fromLatin1(text.toLatin1().toHex().toUpper());
    return text;
}

namespace {

bool clipboardQuote(QStringView value, bool commaMode)
{
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u == '\t' || u == '\n' || u == '\r' || u == '"' || (commaMode && u == ','))
            return true;
    }
    return false;
}

} // namespace

void AppendClipboardValue(QString &out, const QString &value, bool commaMode)
{
    if (clipboardQuote(value, commaMode))
        appendQuoted(out, singleLineBreaks(value));
    else
        out += value;
}

namespace {

bool csvQuote(QStringView value, int rule, bool stringColumn)
{
    switch (rule) {
    case cqAll: return true;
    case cqStrings: return stringColumn || breaksCsvLine(value);
    default: return needsCsvQuotes(value);
    }
}

} // namespace

void AppendCsvValue(QString &out, const QString &value, int rule, bool stringColumn)
{
    if (csvQuote(value, rule, stringColumn))
        appendQuoted(out, value);
    else
        out += value;
}

namespace {

// The text a field of a record is written as (NULL gives empty text).
QString fieldText(const TkxDataSet &dataSet, int record, int field, int kind)
{
    if (IsLargeValueKind(kind))
        return QString();
    if (IsByteKind(kind))
        return ValueText(kind, dataSet.IsNullAt(record, field), dataSet.TextAt(record, field));
    return dataSet.TextAt(record, field);
}

// The field's own text for a workbook cell (NULL gives empty text).
QString cellText(const TkxDataSet &dataSet, int record, int field, int kind)
{
    return IsLargeValueKind(kind) ? QString() : dataSet.TextAt(record, field);
}

// ------------------------------------------------ UTF-8 bytes
//
// When the server sends UTF-8, most values' text is the server's text as it
// arrived: the outputs that write UTF-8 copy those bytes without building a
// string per value. Every character the quoting rules look at is ASCII, and
// an ASCII byte never occurs inside a multi-byte UTF-8 character, so the
// rules can be checked byte by byte.

// Whether `v` lies in `room` (a value unpacked there, valid until the room
// is reused).
bool inRoom(const kxdb::TextRoom &room, QByteArrayView v)
{
    const std::less<const char *> before;
    return !before(v.data(), room.bytes) && before(v.data(), room.bytes + sizeof room.bytes);
}

// The values of the written fields as UTF-8 bytes.
class Utf8Values
{
public:
    Utf8Values(TkxDataSet &dataSet, const QList<int> &fields, const QList<int> &kinds)
        : m_dataSet(dataSet), m_fields(fields), m_kinds(kinds)
    {
        const bool trim = dataSet.FormatOptions().StrsTrim;
        for (int kind : kinds) {
            // Booleans, bytes and trimmed fixed-width strings have text of
            // their own; large values are written as nothing.
            const bool own = kind == ftBoolean || IsByteKind(kind) || IsLargeValueKind(kind)
                || (trim && (kind == ftFixedChar || kind == ftFixedWideChar));
            m_raw.push_back(!own);
        }
    }
    // Whether `v`, the value `at` gave for column i, stays valid after the
    // next call (until rows are fetched or edited).
    bool stable(int i, QByteArrayView v) const { return m_raw[size_t(i)] && !inRoom(m_room, v); }
    // Valid until the next call.
    QByteArrayView at(int record, int i)
    {
        if (m_raw[size_t(i)]) {
            QByteArrayView v;
            m_dataSet.RawTextAt(record, m_fields[i], &v, m_room);
            return v;
        }
        m_converted = fieldText(m_dataSet, record, m_fields[i], m_kinds[i]).toUtf8();
        return m_converted;
    }

private:
    TkxDataSet &m_dataSet;
    const QList<int> &m_fields;
    const QList<int> &m_kinds;
    std::vector<bool> m_raw;
    QByteArray m_converted;
    kxdb::TextRoom m_room;
};

// The full-width space U+3000 in UTF-8.
bool isIdeographicSpaceAt(QByteArrayView v, qsizetype i)
{
    return i + 2 < v.size() && uchar(v[i + 1]) == 0x80 && uchar(v[i + 2]) == 0x80;
}

bool needsCsvQuotes(QByteArrayView value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        switch (uchar(value[i])) {
        case ',': case '"': case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
            return true;
        case 0xE3:
            if (isIdeographicSpaceAt(value, i))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

bool breaksCsvLine(QByteArrayView value)
{
    for (const char c : value)
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    return false;
}

bool clipboardQuote(QByteArrayView value, bool commaMode)
{
    for (const char c : value)
        if (c == '\t' || c == '\n' || c == '\r' || c == '"' || (commaMode && c == ','))
            return true;
    return false;
}

bool csvQuote(QByteArrayView value, int rule, bool stringColumn)
{
    switch (rule) {
    case cqAll: return true;
    case cqStrings: return stringColumn || breaksCsvLine(value);
    default: return needsCsvQuotes(value);
    }
}

// Appends a value enclosed in double quotes, inner quotes doubled; with
// `singleBreaks` CR LF and a lone CR become LF.
void appendQuoted(QByteArray &out, QByteArrayView value, bool singleBreaks)
{
    out += '"';
    qsizetype from = 0;
    const qsizetype n = value.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = value[i];
        if (c == '"') {
            out.append(value.data() + from, i + 1 - from);
            from = i; // the quote again
        } else if (c == '\r' && singleBreaks) {
            out.append(value.data() + from, i - from);
            if (i + 1 < n && value[i + 1] == '\n') {
                from = i + 1;
            } else {
                out += '\n';
                from = i + 1;
            }
        }
    }
    out.append(value.data() + from, n - from);
    out += '"';
}

void appendCsvValue(QByteArray &out, QByteArrayView value, int rule, bool stringColumn)
{
    if (csvQuote(value, rule, stringColumn))
        appendQuoted(out, value, false);
    else
        out.append(value.data(), value.size());
}

// One CSV record of UTF-8 values (one per column flag), with its line end.
template <class Values>
void appendCsvRecord(QByteArray &out, Values &values, int record, const QList<bool> &stringColumn, int rule,
                     const QByteArray &lineEnd)
{
    for (int i = 0; i < stringColumn.size(); ++i) {
        if (i > 0)
            out += ',';
        appendCsvValue(out, values.at(record, i), rule, stringColumn[i]);
    }
    out += lineEnd;
}

} // namespace

QString CsvTitle(const QString &title)
{
    return quoted(title);
}

TkxXlValue WorkbookValue(int kind, bool isNull, const QString &text)
{
    if (isNull || IsLargeValueKind(kind) || text.isEmpty())
        return {};
    if (IsByteKind(kind))
        return TkxXlValue::Str(ValueText(kind, false, text));
    const QString value = singleLineBreaks(text);
    if (value.isEmpty())
        return {};
    if (IsTextKind(kind))
        return TkxXlValue::Str(value);
    if (IsNumericFieldType(TFieldType(kind))) {
        double number = 0;
        bool ok = false;
        const int digits = significantDigits(QStringView(value));
        if (digits >= 0 && digits <= 15) {
            ok = parseNumber(QStringView(value), &number);
            if (!ok)
                number = value.toDouble(&ok);
        }
        if (ok && std::isfinite(number))
            return TkxXlValue::Num(number);
        return TkxXlValue::Str(value);
    }
    return TkxXlValue::Typed(value);
}

// ---------------------------------------------------------------- stop

TOutputStop::TOutputStop() : m_watch(std::make_unique<TkxEscapeWatch>())
{
}

TOutputStop::~TOutputStop() = default;

bool TOutputStop::operator()(int record)
{
    if (!m_stopped && record % 1024 == 0)
        Now();
    return m_stopped;
}

bool TOutputStop::Now()
{
    if (!m_stopped && m_watch->Pressed())
        m_stopped = true;
    return m_stopped;
}

// ---------------------------------------------------------------- walking

namespace {

// Reads the rows not yet fetched until there are more than `enough` records.
int fetchUpTo(TkxDataSet &dataSet, TOutputStop &stop, int enough)
{
    if (!dataSet.Active())
        return 0;
    if (!dataSet.FetchedAll() && dataSet.RecordCount() <= enough && !stop.Now()) {
        showLoop(0, 0);
        try {
            dataSet.FetchAll([&stop, enough](int count) { return count <= enough && !stop.Now(); });
        } catch (const EkxDBError &e) {
            // A cancel during the wait ends the statement: the rows read
            // until then are the result.
            if (e.sqlState() != QLatin1String("57014"))
                throw;
            stop.Stop();
        }
    }
    return dataSet.RecordCount();
}

} // namespace

int FetchForOutput(TkxDataSet &dataSet, TOutputStop &stop)
{
    return fetchUpTo(dataSet, stop, std::numeric_limits<int>::max());
}

QList<int> OutputFields(const TkxDataSet &dataSet)
{
    QList<int> fields;
    for (int i = 0; i < dataSet.FieldCount(); ++i)
        if (dataSet.Fields(i).Visible())
            fields.append(i);
    return fields;
}

namespace {

// Leaves the data set on the record where a walk ended.
void moveTo(TkxDataSet &dataSet, int record)
{
    if (record >= 0 && record < dataSet.RecordCount())
        dataSet.setRecNo(record + 1);
}

struct ControlsDisabled
{
    TkxDataSet &ds;
    explicit ControlsDisabled(TkxDataSet &d) : ds(d) { ds.DisableControls(); }
    ~ControlsDisabled() { ds.EnableControls(); }
};

} // namespace

QString ClipboardText(TkxDataSet &dataSet, bool header, bool commaMode, TOutputStop &stop, int *records)
{
    ControlsDisabled disabled(dataSet);
    const QList<int> fields = OutputFields(dataSet);
    const QString separator = commaMode ? QStringLiteral(",") : QStringLiteral("\t");
    QString text;
    if (header) {
        QStringList titles;
        for (int f : fields)
            titles << dataSet.Fields(f).DisplayName();
        text = titles.join(separator) + kCrLf;
    }
    const int count = FetchForOutput(dataSet, stop);
    QList<int> kinds;
    for (int f : fields)
        kinds << dataSet.Fields(f).DataType();
    const int k = walkRecords(count, stop, [&](int record) {
        for (int i = 0; i < fields.size(); ++i) {
            if (i > 0)
                text += separator;
            AppendClipboardValue(text, fieldText(dataSet, record, fields[i], kinds[i]), commaMode);
        }
        text += kCrLf;
        // One allocation for the whole text, estimated from the first records.
        if (record == 255 && count > 256)
            text.reserve(qsizetype(double(text.size()) / 256.0 * count * 1.1) + 1024);
    });
    showLoop(k, count);
    moveTo(dataSet, k - 1);
    if (records)
        *records = k;
    return text;
}

namespace {

// Room for a large text made ahead: an append that outgrows the buffer copies
// it whole, a larger reserve only extends it. The fresh memory's pages are
// touched on another thread (the kernel zeroes each page on first touch, a
// good part of the time of a large text) while the text goes on growing.
class TextRoom
{
public:
    TextRoom() = default;
    TextRoom(const TextRoom &) = delete;
    TextRoom &operator=(const TextRoom &) = delete;
    ~TextRoom() { settle(); }
    // Makes room for at least `need` more bytes; the text's size becomes its
    // whole capacity (the bytes past what was written are not set).
    void grow(QByteArray &text, qsizetype need)
    {
        settle(); // the buffer may move: nothing may still touch the old place
        const qsizetype from = text.capacity();
        // Steps of a quarter (at least 8 MiB): a large block grows in place or
        // by moving its pages, and every page made ahead is zeroed whether
        // the text reaches it or not.
        text.reserve(text.size() + qMax(need, qMax<qsizetype>(8 << 20, text.capacity() / 4)));
        text.resize(text.capacity());
#if defined(Q_OS_LINUX)
        char *start = text.data() + from;
        const qsizetype length = text.capacity() - from;
        if (length >= (8 << 20))
            m_touch = std::async(std::launch::async, [start, length] { touchPages(start, size_t(length)); });
#endif
    }

    // Waits for the pages being touched (before the text shrinks or moves).
    void settle()
    {
        if (m_touch.valid())
            m_touch.get();
    }

private:
#if defined(Q_OS_LINUX)
    static void touchPages(char *start, size_t length)
    {
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t first = (uintptr_t(start) + page - 1) & ~(page - 1);
        const uintptr_t end = (uintptr_t(start) + length) & ~(page - 1);
        if (end > first)
            madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE); // older kernels: no effect
    }
#endif
    std::future<void> m_touch;
};

// Copies into memory that will not be read again soon: on x86 with stores
// that bypass the cache (a large text's fresh pages are not in any cache, and
// an ordinary store first reads each line of them from memory).
void copyPastCache(char *to, const char *from, size_t n)
{
#if defined(__SSE2__)
    const size_t head = qMin(n, size_t((16 - (uintptr_t(to) & 15)) & 15));
    memcpy(to, from, head);
    to += head;
    from += head;
    n -= head;
    for (; n >= 64; n -= 64, to += 64, from += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 48));
        _mm_stream_si128(reinterpret_cast<__m128i *>(to), a);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + 48), d);
    }
    memcpy(to, from, n);
    _mm_sfence();
#else
    memcpy(to, from, n);
#endif
}

// The clipboard text made in a small buffer that stays in the cache and
// moved into the text a block at a time; `finish` leaves the text as written.
class ClipboardTextWriter
{
public:
    explicit ClipboardTextWriter(QByteArray &text) : m_text(text), m_length(text.size()) {}
    ClipboardTextWriter(const ClipboardTextWriter &) = delete;
    ClipboardTextWriter &operator=(const ClipboardTextWriter &) = delete;

    // Where to write at least `n` more bytes.
    char *room(qsizetype n)
    {
        if (m_stage.size() - m_used < size_t(n)) {
            flush();
            if (m_stage.size() < size_t(n))
                m_stage.resize(size_t(n));
        }
        return m_stage.data() + m_used;
    }
    // The text now ends at `end`.
    void wrote(const char *end) { m_used = size_t(end - m_stage.data()); }
    void finish()
    {
        flush();
        m_room.settle();
        m_text.resize(m_length);
        m_text.squeeze();
    }

private:
    void flush()
    {
        if (m_used == 0)
            return;
        if (m_text.size() - m_length < qsizetype(m_used)) {
            // While it is written the text's size is its whole room.
            m_text.resize(m_length);
            m_room.grow(m_text, qsizetype(m_used));
        }
        copyPastCache(m_text.data() + m_length, m_stage.data(), m_used);
        m_length += qsizetype(m_used);
        m_used = 0;
    }

    QByteArray &m_text;
    qsizetype m_length;
    std::vector<char> m_stage = std::vector<char>(size_t(128) << 10);
    size_t m_used = 0;
    TextRoom m_room;
};

// A value of the clipboard text at `out` (room for twice its size and two
// quotes): quoted, inner quotes doubled and CR LF or a lone CR as LF, when it
// holds a tab, a line break, a double quote or in comma mode a comma.
char *putClipboardValue(char *out, QByteArrayView value, bool commaMode)
{
    const qsizetype n = value.size();
    if (!clipboardQuote(value, commaMode)) {
        if (n > 0)
            memcpy(out, value.data(), size_t(n));
        return out + n;
    }
    *out++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        const char c = value[i];
        if (c == '"') {
            *out++ = '"';
            *out++ = '"';
        } else if (c == '\r') {
            *out++ = '\n';
            if (i + 1 < n && value[i + 1] == '\n')
                ++i;
        } else {
            *out++ = c;
        }
    }
    *out++ = '"';
    return out;
}

// One clipboard record of UTF-8 values (fieldCount of them), with its CR LF.
template <class Values>
void writeClipboardRecord(ClipboardTextWriter &out, Values &values, int record, int fieldCount, bool commaMode)
{
    for (int i = 0; i < fieldCount; ++i) {
        const QByteArrayView value = values.at(record, i);
        char *p = out.room(2 * value.size() + 3);
        if (i > 0)
            *p++ = commaMode ? ',' : '\t';
        out.wrote(putClipboardValue(p, value, commaMode));
    }
    char *p = out.room(2);
    *p++ = '\r';
    *p++ = '\n';
    out.wrote(p);
}

} // namespace

QByteArray ClipboardUtf8(TkxDataSet &dataSet, bool header, bool commaMode, TOutputStop &stop, int *records)
{
    if (!dataSet.RawTextIsUtf8())
        return ClipboardText(dataSet, header, commaMode, stop, records).toUtf8();
    ControlsDisabled disabled(dataSet);
    const QList<int> fields = OutputFields(dataSet);
    const char separator = commaMode ? ',' : '\t';
    QByteArray text;
    if (header) {
        QStringList titles;
        for (int f : fields)
            titles << dataSet.Fields(f).DisplayName();
        text = titles.join(QLatin1Char(separator)).toUtf8() + "\r\n";
    }
    QList<int> kinds;
    for (int f : fields)
        kinds << dataSet.Fields(f).DataType();
    ClipboardTextWriter writer(text);
    const int count = FetchForOutput(dataSet, stop);
    Utf8Values values(dataSet, fields, kinds);
    const int k = walkRecords(count, stop, [&](int record) {
        writeClipboardRecord(writer, values, record, int(fields.size()), commaMode);
    });
    writer.finish();
    showLoop(k, count);
    moveTo(dataSet, k - 1);
    if (records)
        *records = k;
    return text;
}

void PutOnClipboard(const QByteArray &utf8)
{
    // The bytes as they are: the text is made only when someone reads it.
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), utf8);
    QGuiApplication::clipboard()->setMimeData(data);
}

// ---------------------------------------------------------------- CSV

namespace {

class CsvSink
{
public:
    CsvSink(const QString &fileName, const TkxEncoding &encoding) : m_file(fileName), m_encoding(encoding)
    {
        errno = 0;
        if (!m_file.open(QIODevice::WriteOnly))
            failed();
        // UTF-16 carries its byte-order mark; UTF-8 is written without one.
        if (encoding.kind() == TkxEncodingKind::Utf16LE || encoding.kind() == TkxEncodingKind::Utf16BE)
            put(encoding.preamble());
    }
    void write(const QByteArray &utf8)
    {
        put(utf8);
    }
    void write(const QString &text)
    {
        if (text.isEmpty())
            return;
        switch (m_encoding.kind()) {
        case TkxEncodingKind::Utf8: put(text.toUtf8()); break;
        case TkxEncodingKind::Utf16LE: case TkxEncodingKind::Utf16BE: put(m_encoding.encode(text)); break;
        default: put(m_encoding.encode(text)); break;
        }
    }
    void commit()
    {
        errno = 0;
        if (!m_file.commit())
            failed();
    }

private:
    void put(const QByteArray &bytes)
    {
        errno = 0;
        if (m_file.write(bytes) != bytes.size())
            failed();
    }
    // The system's reason for the step that failed, in the program's words
    // (a write the disk took only in part has no error text of its own).
    [[noreturn]] static void failed() { throw ECsvWriteError(SystemErrorText(errno)); }
    TkxReplacingFile m_file;
    TkxEncoding m_encoding;
};

// Records written between two hand-overs of the buffer to the file.
constexpr int CsvFlushEvery = 65536;

// The records walked into the buffer with writeRecord, the buffer handed to
// the sink every CsvFlushEvery records and at the end. Returns the records
// written.
template <class Buffer, class WriteRecord>
int writeCsvRecords(CsvSink &sink, Buffer &buffer, int count, TOutputStop &stop, WriteRecord writeRecord)
{
    const int k = walkRecords(count, stop, [&](int record) {
        if (record % CsvFlushEvery == 0) {
            sink.write(buffer);
            buffer.resize(0); // keeps the buffer for the next records
        }
        writeRecord(record);
    });
    sink.write(buffer);
    return k;
}

} // namespace

int WriteCsvFile(TkxDataSet &dataSet, const QString &fileName, const TCsvFormat &format, TOutputStop &stop)
{
    ControlsDisabled disabled(dataSet);
    const QList<int> fields = OutputFields(dataSet);
    const QString lineEnd = format.lf ? QStringLiteral("\n") : kCrLf;
    QString text;
    if (format.header) {
        for (int i = 0; i < fields.size(); ++i) {
            if (i > 0)
                text += QLatin1Char(',');
            text += CsvTitle(dataSet.Fields(fields[i]).DisplayName());
        }
        text += lineEnd;
    }
    QList<int> kinds;
    QList<bool> stringColumn;
    for (int f : fields) {
        const TkxField &field = dataSet.Fields(f);
        kinds << field.DataType();
        stringColumn << (IsCsvStringKind(field.DataType()) && !(format.notString && format.notString(field)));
    }
    const QByteArray lineEndUtf8 = lineEnd.toUtf8();
    const int count = FetchForOutput(dataSet, stop);
    CsvSink sink(fileName, format.encoding);
    int k = 0;
    if (format.encoding.kind() == TkxEncodingKind::Utf8 && dataSet.RawTextIsUtf8()) {
        Utf8Values values(dataSet, fields, kinds);
        QByteArray bytes = text.toUtf8();
        text.clear();
        k = writeCsvRecords(sink, bytes, count, stop, [&](int record) {
            appendCsvRecord(bytes, values, record, stringColumn, format.quotation, lineEndUtf8);
        });
    } else {
        k = writeCsvRecords(sink, text, count, stop, [&](int record) {
            for (int i = 0; i < fields.size(); ++i) {
                if (i > 0)
                    text += QLatin1Char(',');
                AppendCsvValue(text, fieldText(dataSet, record, fields[i], kinds[i]), format.quotation,
                               stringColumn[i]);
            }
            text += lineEnd;
        });
        text.clear();
    }
    showLoop(k, count);
    sink.commit();
    moveTo(dataSet, k - 1);
    return k;
}

// ---------------------------------------------------------------- workbook

QString WorkbookLimitProblem(const TWorkbookLayout &layout, int fields, int records)
{
    const int h = layout.header ? 1 : 0;
    const qint64 columns = layout.direction == wdRows ? qint64(fields) : qint64(h) + records;
    const qint64 rows = layout.direction == wdRows ? qint64(h) + records : qint64(fields);
    if (qint64(layout.column) + qMax<qint64>(columns, 1) - 1 > kxxlsx::MaxColumns)
        return QStringLiteral("Excelの最大列数を超えているため、出力できません。");
    if (qint64(layout.row) + qMax<qint64>(rows, 1) - 1 > kxxlsx::MaxRows)
        return QStringLiteral("Excelの出力に失敗しました。");
    return QString();
}

int RecordsThatFit(const TWorkbookLayout &layout)
{
    const int h = layout.header ? 1 : 0;
    return layout.direction == wdRows ? kxxlsx::MaxRows - layout.row + 1 - h
                                      : kxxlsx::MaxColumns - layout.column + 1 - h;
}

namespace {

// Text the typed-text rule could take for a number: only digits, points and
// minus signs.
bool mayBePlainNumber(QByteArrayView text)
{
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    return true;
}

// A workbook cell from a value's UTF-8 text as the outputs write it (bytes
// already as hex, large values and NULL empty). `rawNumber`: the text is the
// server's text of a number kind. `stable`: the bytes stay valid while the
// row is written, so that a string cell can take them as they are.
TkxXlValue workbookCell(QByteArrayView text, int kind, bool rawNumber, bool stable)
{
    if (text.isEmpty())
        return {};
    if (rawNumber) {
        // Plain numbers without a string per value.
        double number = 0;
        const int digits = significantDigits(text);
        if (digits >= 0 && digits <= 15 && parseNumber(text, &number) && std::isfinite(number))
            return TkxXlValue::Num(number);
    }
    // Strings without a line break to change are the bytes themselves: text
    // kinds, and typed text that cannot be a number.
    if (stable && !rawNumber && !IsByteKind(kind) && !text.contains('\r')
        && (IsTextKind(kind) || !mayBePlainNumber(text)))
        return TkxXlValue::Utf8(text);
    if (IsByteKind(kind))
        return TkxXlValue::Str(QString::fromLatin1(text.data(), text.size()));
    return WorkbookValue(kind, false, QString::fromUtf8(text));
}

} // namespace

QString WriteWorkbookFile(TkxDataSet &dataSet, const QString &fileName, const TWorkbookLayout &layout,
                          TOutputStop &stop, int *records)
{
    ControlsDisabled disabled(dataSet);
    const QList<int> fields = OutputFields(dataSet);
    const int fieldCount = int(fields.size());
    // What never fits (the fields' columns or rows) is refused before any
    // row is fetched; the records are counted as they come.
    const QString fixedProblem = WorkbookLimitProblem(layout, fieldCount, 0);
    if (!fixedProblem.isEmpty())
        throw EWorkbookLimit(fixedProblem);
    const int fit = RecordsThatFit(layout);
    const auto refuse = [&](int count) { throw EWorkbookLimit(WorkbookLimitProblem(layout, fieldCount, count)); };
    // The read stops at the first record past the limit.
    const int count = fetchUpTo(dataSet, stop, fit);
    if (count > fit)
        refuse(count);

    std::unique_ptr<TkxWorkbook> book;
    TkxWorksheet *sheet = nullptr;
    if (!layout.templateFile.isEmpty() && QFileInfo::exists(layout.templateFile)) {
        book = TkxWorkbook::Open(layout.templateFile);
        if (layout.sheetName.isEmpty()) {
            sheet = book->ActiveSheet();
        } else {
            sheet = book->FindSheet(layout.sheetName);
            if (!sheet)
                sheet = book->AddSheet(layout.sheetName);
        }
    } else {
        book = std::make_unique<TkxWorkbook>();
        sheet = book->ActiveSheet();
        if (!layout.sheetName.isEmpty())
            sheet->SetName(layout.sheetName);
    }
    if (!sheet || !sheet->IsWorksheet())
        throw EXlsxError(QStringLiteral("シート %1 にはセルを書き込めません。").arg(sheet ? sheet->Name() : layout.sheetName));
    book->SetActiveSheet(sheet);

    const int r0 = layout.row, c0 = layout.column;
    const int h = layout.header ? 1 : 0;
    QList<int> kinds;
    for (int f : fields)
        kinds << dataSet.Fields(f).DataType();
    // Numbers are read from the server's text without a string per value;
    // what is not a plain number takes the value rule's way.
    std::vector<bool> rawNumber;
    const bool utf8 = dataSet.RawTextIsUtf8();
    for (int kind : std::as_const(kinds))
        rawNumber.push_back(utf8 && IsNumericFieldType(TFieldType(kind)) && !IsByteKind(kind) && !IsLargeValueKind(kind));
    std::optional<Utf8Values> utf8Values;
    if (utf8)
        utf8Values.emplace(dataSet, fields, kinds);
    const auto cell = [&](int record, int i) -> TkxXlValue {
        if (utf8Values) {
            const QByteArrayView v = utf8Values->at(record, i);
            return workbookCell(v, kinds[i], rawNumber[size_t(i)], utf8Values->stable(i, v));
        }
        return WorkbookValue(kinds[i], false, cellText(dataSet, record, fields[i], kinds[i]));
    };

    // Titles, widths and text formats come first: streamed rows take the
    // column formats as they are when streaming starts.
    for (int i = 0; i < fieldCount; ++i) {
        const TkxField &field = dataSet.Fields(fields[i]);
        if (layout.direction == wdRows) {
            if (layout.header)
                sheet->SetString(r0, c0 + i, field.DisplayName());
            sheet->SetColumnWidth(c0 + i, qBound(1, field.DisplayWidth(), 255));
            if (IsTextKind(kinds[i]))
                sheet->SetColumnTextFormat(c0 + i);
        } else {
            if (layout.header)
                sheet->SetString(r0 + i, c0, field.DisplayName());
            if (IsTextKind(kinds[i]))
                sheet->SetRowTextFormat(r0 + i);
        }
    }
    if (layout.direction == wdColumns)
        sheet->SetColumnWidth(c0, 20);

    int k = 0;
    std::vector<TkxXlValue> values(static_cast<size_t>(fieldCount));
    const auto streamRecord = [&](int record) {
        for (int i = 0; i < fieldCount; ++i)
            values[size_t(i)] = cell(record, i);
        sheet->StreamRow(r0 + h + record, values.data(), fieldCount, c0);
    };
    if (layout.direction == wdRows) {
        k = walkRecords(count, stop, streamRecord);
    } else {
        // Records as columns: the records walked until a stop, then one sheet
        // row per field.
        k = walkRecords(count, stop, [](int) {});
        std::vector<TkxXlValue> across(static_cast<size_t>(k));
        for (int i = 0; i < fieldCount; ++i) {
            for (int j = 0; j < k; ++j)
                across[size_t(j)] = cell(j, i);
            if (k > 0)
                sheet->StreamRow(r0 + i, across.data(), k, c0 + h);
        }
    }
    showLoop(k, count);
    sheet->SelectA1();
    const QString written = book->SaveAs(fileName);
    moveTo(dataSet, k - 1);
    if (records)
        *records = k;
    return written;
}

} // namespace kxoutput
