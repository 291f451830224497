/*
 * Turns text into the bytes of a chosen encoding and back, whole or chunk by chunk. UTF-8 and
 * UTF-16 go through Qt, ANSI and UTF-7 through iconv with UTF-16LE on the other side.
 * TkxTextDecoder holds back the unfinished end of a chunk and puts it before the next one, so
 * chunks must come in order and flush() last; TkxEncoding::decode is the same decoder fed once.
 * The functions at the end work on bytes: hex text, lead bytes and a search in ANSI text.
 */
#include "core/encodings.h"
#include "core/kxoption.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QSysInfo>
#include <cerrno>
#include <iconv.h>
#include <utility>

namespace encodings {

// ANSI and UTF-7 go through iconv (the Qt codecs cover the Unicode forms
// only); CP932 is iconv's name for the Windows mapping of Shift_JIS.
const char *iconvName(TkxEncodingKind kind)
{
    // Ask usesQt() first: every kind other than Utf7 gives CP932 here, the Unicode ones too.
    return kind == TkxEncodingKind::Utf7 ? "UTF-7" : "CP932";
}

bool usesQt(TkxEncodingKind kind)
{
    return kind != TkxEncodingKind::Ansi && kind != TkxEncodingKind::Utf7;
}

QStringConverter::Encoding qtEncoding(TkxEncodingKind kind)
{
    switch (kind) {
    case TkxEncodingKind::Utf16LE: return QStringConverter::Utf16LE;
    case TkxEncodingKind::Utf16BE: return QStringConverter::Utf16BE;
    default: return QStringConverter::Utf8;
    }
}

// Owns one iconv descriptor and closes it once, which is why copying is deleted. The descriptor
// also carries the shift state between calls, so a text converted in pieces must stay with one
// object.
class Iconv
{
public:
    Iconv(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;
    // iconv_open reports failure as -1, not as a null pointer.
    bool valid() const { return m_cd != iconv_t(-1); }
    iconv_t handle() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Runs iconv over in, appending to out; stops at an incomplete sequence at
// the end of in (left in rest). An invalid sequence is replaced by
// `replacement` and `skip` input bytes are dropped.
void convert(iconv_t cd, const QByteArray &in, QByteArray &out, QByteArray &rest,
             const QByteArray &replacement, int skip)
{
    // iconv's signature wants a non-const pointer, but it does not write to the input.
    char *inPtr = const_cast<char *>(in.constData());
    size_t inLeft = size_t(in.size());
    rest.clear();
    // Four output bytes for each input byte, at least 64: 10 bytes of input give 64, 100 give 400.
    // A buffer that is still too small is handled by E2BIG below.
    QByteArray buffer(qMax<qsizetype>(64, in.size() * 4), Qt::Uninitialized);
    while (inLeft > 0) {
        char *outPtr = buffer.data();
        size_t outLeft = size_t(buffer.size());
        const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // iconv moves its pointers even when it stops with an error, so what it converted up to
        // there is kept before errno is looked at.
        out.append(buffer.constData(), buffer.size() - qsizetype(outLeft));
        if (r != size_t(-1))
            break;
        // The buffer is full: go round again with it emptied, from where the input stopped.
        if (errno == E2BIG)
            continue;
        if (errno == EINVAL) {
            // For example a lone 0x82 whose second byte has not arrived. The caller puts it before
            // the next chunk.
            rest = QByteArray(inPtr, qsizetype(inLeft));
            break;
        }
        // EILSEQ (or anything else): replace and go on after the bad unit.
        out.append(replacement);
        // Moving forward by at least one byte ends the loop on bad input; the limit keeps inLeft
        // from wrapping below zero.
        const size_t n = qMin(inLeft, size_t(skip));
        inPtr += n;
        inLeft -= n;
    }
}

void finish(iconv_t cd, QByteArray &out)
{
    // Without input iconv writes what it needs to get back to its initial state, such as the end
    // of an open base64 run in UTF-7, and resets the descriptor.
    char buffer[64];
    char *outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, qsizetype(sizeof buffer - outLeft));
}

QString fromUtf16LE(const QByteArray &bytes)
{
    return QStringDecoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless).decode(bytes);
}

// U+FFFD with the low byte first, to match the UTF-16LE that the decoder collects.
const QByteArray replacementLE("\xFD\xFF", 2);

} // namespace encodings

TkxEncoding TkxEncoding::fromOption(int value)
{
    // Any value outside 1 to 4, 0 included, means ANSI.
    switch (value) {
    case 1: return TkxEncoding(TkxEncodingKind::Utf7);
    case 2: return TkxEncoding(TkxEncodingKind::Utf8);
    case 3: return TkxEncoding(TkxEncodingKind::Utf16LE);
    case 4: return TkxEncoding(TkxEncodingKind::Utf16BE);
    default: return TkxEncoding(TkxEncodingKind::Ansi);
    }
}

QByteArray TkxEncoding::name() const
{
    switch (m_kind) {
    case TkxEncodingKind::Ansi: return "CP932";
    case TkxEncodingKind::Utf7: return "UTF-7";
    case TkxEncodingKind::Utf8: return "UTF-8";
    case TkxEncodingKind::Utf16LE: return "UTF-16LE";
    case TkxEncodingKind::Utf16BE: return "UTF-16BE";
    }
    return QByteArray();
}

// The byte order mark, empty for ANSI and UTF-7. encode() does not put it in front, so whoever
// writes a file adds it.
QByteArray TkxEncoding::preamble() const
{
    switch (m_kind) {
    case TkxEncodingKind::Utf8: return QByteArray("\xEF\xBB\xBF", 3);
    case TkxEncodingKind::Utf16LE: return QByteArray("\xFF\xFE", 2);
    case TkxEncodingKind::Utf16BE: return QByteArray("\xFE\xFF", 2);
    default: return QByteArray();
    }
}

QByteArray TkxEncoding::encode(const QString &text) const
{
    if (encodings::usesQt(m_kind))
        return QStringEncoder(encodings::qtEncoding(m_kind), QStringConverter::Flag::Stateless).encode(text);
    encodings::Iconv cd(encodings::iconvName(m_kind), "UTF-16LE");
    // An encoding that iconv cannot open gives an empty result, just as empty text does.
    if (!cd.valid())
        return QByteArray();
    const QByteArray in(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QByteArray out;
    char *inPtr = const_cast<char *>(in.constData());
    size_t inLeft = size_t(in.size());
    // Walk code point by code point so a character the code page lacks
    // becomes one "?" (a surrogate pair included).
    QByteArray buffer(64, Qt::Uninitialized);
    while (inLeft > 0) {
        const char16_t unit = char16_t(uchar(inPtr[0]) | (uchar(inPtr[1]) << 8));
        // A high surrogate with another unit behind it is taken as four bytes; one at the very end
        // of the text is taken alone and ends up as "?".
        size_t unitBytes = QChar::isHighSurrogate(unit) && inLeft >= 4 ? 4 : 2;
        char *piece = inPtr;
        size_t pieceLeft = unitBytes;
        char *outPtr = buffer.data();
        size_t outLeft = size_t(buffer.size());
        // All pieces go through the same descriptor, so a UTF-7 base64 run can stretch over
        // several of them. The finish() after the loop closes it; without that call the end of the
        // text could be missing.
        if (iconv(cd.handle(), &piece, &pieceLeft, &outPtr, &outLeft) == size_t(-1))
            out.append('?');
        else
            out.append(buffer.constData(), buffer.size() - qsizetype(outLeft));
        inPtr += unitBytes;
        inLeft -= unitBytes;
    }
    encodings::finish(cd.handle(), out);
    return out;
}

QString TkxEncoding::decode(const QByteArray &bytes) const
{
    TkxTextDecoder decoder(*this);
    return decoder.decode(bytes) + decoder.flush();
}

struct TkxTextDecoder::Impl
{
    TkxEncodingKind kind;
    // Null for the kinds Qt handles; decode() and flush() choose their branch by this.
    std::unique_ptr<encodings::Iconv> cd;
    // Bytes received but not yet decoded, because their character is incomplete.
    QByteArray pending;
};

namespace encodings {

// The length of the longest prefix of bytes that ends on a character
// boundary of UTF-8 or UTF-16.
qsizetype completeLength(TkxEncodingKind kind, const QByteArray &bytes)
{
    const qsizetype n = bytes.size();
    if (kind == TkxEncodingKind::Utf8) {
        // An incomplete UTF-8 character has at most three bytes so far, so looking back three is
        // enough. For 41 E3 81 the loop passes 81, finds E3 at back 2, which needs 3 bytes, and
        // returns 1: the 41 is complete and the other two wait.
        for (qsizetype back = 1; back <= qMin<qsizetype>(3, n); ++back) {
            const uchar b = uchar(bytes[n - back]);
            if ((b & 0xC0) == 0x80)
                continue; // continuation byte: look further back
            const int need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            return need > back ? n - back : n;
        }
        // Reached for empty input or three continuation bytes in a row: nothing is held back, and
        // Qt judges the bytes.
        return n;
    }
    // Leaves off an odd last byte, so 7 bytes count as 6.
    qsizetype even = n & ~qsizetype(1);
    if (even >= 2) {
        // The high byte of the last whole unit is its second byte in little endian and its first
        // in big endian. With 3D D8 00 in UTF-16LE, even is 2, the high byte is D8 and the result
        // 0, so all three bytes wait.
        const uchar hi = uchar(bytes[even - (kind == TkxEncodingKind::Utf16LE ? 1 : 2)]);
        if (hi >= 0xD8 && hi <= 0xDB)
            even -= 2; // a high surrogate waits for its partner
    }
    return even;
}

QString qtDecode(TkxEncodingKind kind, const QByteArray &bytes)
{
    // Each chunk gets a new decoder, which works because completeLength() has cut at a character
    // boundary. ConvertInitialBom keeps a leading U+FEFF as a character instead of dropping it at
    // the start of a chunk.
    return QStringDecoder(qtEncoding(kind), QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom)
        .decode(bytes);
}

} // namespace encodings

TkxTextDecoder::TkxTextDecoder(const TkxEncoding &encoding) : d(std::make_unique<Impl>())
{
    d->kind = encoding.kind();
    if (!encodings::usesQt(d->kind))
        d->cd = std::make_unique<encodings::Iconv>("UTF-16LE", encodings::iconvName(d->kind));
}

TkxTextDecoder::~TkxTextDecoder() = default;

QString TkxTextDecoder::decode(const QByteArray &bytes)
{
    if (!d->cd) {
        QByteArray all = d->pending + bytes;
        const qsizetype complete = encodings::completeLength(d->kind, all);
        // Save the tail before truncating, or its bytes would be lost.
        d->pending = all.mid(complete);
        all.truncate(complete);
        return encodings::qtDecode(d->kind, all);
    }
    if (!d->cd->valid())
        return QString();
    QByteArray out;
    QByteArray rest;
    // One bad byte gives one U+FFFD, and decoding goes on at the byte after it.
    encodings::convert(d->cd->handle(), d->pending + bytes, out, rest, encodings::replacementLE, 1);
    d->pending = rest;
    return encodings::fromUtf16LE(out);
}

QString TkxTextDecoder::flush()
{
    if (!d->cd) {
        // However many bytes are left over, they become one replacement character.
        const QString tail = d->pending.isEmpty() ? QString() : QString(QChar(QChar::ReplacementCharacter));
        d->pending.clear();
        return tail;
    }
    QByteArray out;
    if (!d->pending.isEmpty())
        out.append(encodings::replacementLE);
    d->pending.clear();
    if (d->cd->valid())
        encodings::finish(d->cd->handle(), out);
    return encodings::fromUtf16LE(out);
}

TkxEncoding GetOptionEncoding()
{
    return TkxEncoding::fromOption(AppOption.Encoding);
}

QString ToOptionEncodingText(const QString &text, int encodingOption)
{
    // 2 is UTF-8 in fromOption(). Every other value takes the way through ANSI and back, where a
    // character the code page lacks turns into "?".
    if (encodingOption == 2)
        return text;
    const TkxEncoding ansi(TkxEncodingKind::Ansi);
    return ansi.decode(ansi.encode(text));
}

QString ToOptionEncodingText(const QString &text)
{
    return ToOptionEncodingText(text, AppOption.Encoding);
}

QString StringToHex(const QString &text, int maxBytes)
{
    // Works on UTF-16 with the low byte first; the swap below gives the same order on big-endian
    // machines.
    QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    if (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    }
    // A negative maxBytes means no limit; otherwise the result has exactly maxBytes bytes, cut or
    // filled with zeros. "AB" with 6 gives 410042000000, with 3 it gives 410042.
    if (maxBytes >= 0) {
        if (bytes.size() > maxBytes)
            bytes.truncate(maxBytes);
        else
            bytes.append(QByteArray(maxBytes - bytes.size(), '\0'));
    }
    return QString::fromLatin1(bytes.toHex().toUpper());
}

namespace encodings_cpp {

// A lead byte of a double-byte character of the ANSI code page.
bool ansiLeadByte(unsigned char byte)
{
    // The gap from 0xA0 to 0xDF holds the single-byte half-width katakana, which must not count as
    // lead bytes.
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

} // namespace encodings_cpp

bool IsLeadByteAt(const QString &text, int index)
{
    // index counts UTF-16 units from 1, not bytes; anything outside the text gives false.
    if (index < 1 || index > text.size())
        return false;
    QString ch = text.mid(index - 1, 1);
    if (ch.front().isHighSurrogate() && index < text.size())
        ch = text.mid(index - 1, 2);
    const QByteArray bytes = TkxEncoding(TkxEncodingKind::Ansi).encode(ch);
    // "あ" encodes to 82 A0 and gives true. "A" and a character replaced by "?" have one byte and
    // give false.
    return bytes.size() > 1 && encodings_cpp::ansiLeadByte(uchar(bytes.front()));
}

// Positions are byte positions counted from 1, and 0 means not found. startPos should be the first
// byte of a character, since the walk takes the byte there as one.
int StrPosFrom(const QByteArray &subStr, const QByteArray &s, int startPos)
{
    if (startPos < 1)
        startPos = 1;
    if (s.size() < startPos || subStr.isEmpty())
        return 0;
    for (qsizetype i = startPos - 1; i < s.size();) {
        if (i + subStr.size() <= s.size() && s.mid(i, subStr.size()) == subStr)
            return int(i + 1);
        // Steps over whole characters so that a second byte is not taken for a match: in 83 5C a
        // search for 5C moves from 83 past both bytes. A lead byte at the very end counts as one
        // byte.
        i += encodings_cpp::ansiLeadByte(uchar(s[i])) && i + 1 < s.size() ? 2 : 1;
    }
    return 0;
}
