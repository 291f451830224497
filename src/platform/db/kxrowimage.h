// Reading a data set's stored record (its row image). An image is packed
// without padding: one tag byte, then (column count + 1) offsets from the
// image start, each as wide as the tag says (1 byte when the image is shorter
// than 256 bytes, 2 bytes below 64 KiB, 4 otherwise; unaligned), then the
// values, value i from offset i to offset i + 1. A value is held as the
// server's text, or, when the tag says the row has a map of forms, in the
// form the map gives: after the values (at the last offset) 2 bits per value
// (value 0 in the lowest bits of the first byte) say whether it is the text
// as it is, NULL (held empty), or its text packed two characters a byte
// (the first in the low half) in one of two alphabets: digits and the signs
// of numbers, dates and times (a 15 in the high half of the last byte when
// the text has an odd length), or lower-case hexadecimal digits (even
// lengths only). Only texts of 2 to MaxPackedText characters are packed:
// numbers, dates, times and hashes take about half the memory, and a packed
// text is unpacked only when it is read. A uuid as the server writes it (36
// characters: lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12
// joined by "-") is held in 17 bytes under the digits' form: a first byte
// whose low half is 15 (which no text of digits starts with; its high half 0
// says "uuid"), then its 32 digits packed as hexadecimal ones. A null image
// means every value is NULL (a fresh insert). Inline: every value a grid, an
// output or a field reads goes through here.
#pragma once

#include <QtGlobal>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define KX_ROWIMAGE_SSE2 1
#else
#define KX_ROWIMAGE_SSE2 0
#endif

namespace kxdb {

namespace rowimage {
// The tag byte: the offsets' width in its low bits, and whether a map of the
// values' forms follows the values.
constexpr unsigned Width1 = 0, Width2 = 1, Width4 = 2, WidthMask = 3;
constexpr unsigned HasForms = 4;

// The forms of a value in the map.
constexpr unsigned AsText = 0, Null = 1, Digits = 2, Hex = 3;
// How a value is packed beside the forms of the map: a uuid (held under
// Digits, its first byte UuidMark).
constexpr unsigned Uuid = 4;
constexpr int UuidLength = 36, UuidHeld = 17;

constexpr int MaxPackedText = 64;
// A character's value in either alphabet is its low four bits, but for
// the space (12) and the letters a-f (10-15): packing and unpacking need no
// look-up.
constexpr char DigitAlphabet[16] = "0123456789:+ -.";
constexpr char HexAlphabet[17] = "0123456789abcdef";
constexpr unsigned Pad = 15;
constexpr unsigned char UuidMark = Pad;

// The form in the map of a value packed so.
inline unsigned mapForm(unsigned packing)
{
    return packing == Uuid ? Digits : packing;
}

// Per character: bit 0 when it is in the digit alphabet, bit 1 when in the
// hexadecimal one; its value in each.
struct CharForms
{
    std::array<unsigned char, 256> fits{};
    std::array<unsigned char, 256> digit{};
    std::array<unsigned char, 256> hex{};
};

constexpr CharForms makeCharForms()
{
    CharForms t;
    for (unsigned i = 0; i < 15; ++i) {
        const auto c = static_cast<unsigned char>(DigitAlphabet[i]);
        t.fits[c] |= 1;
        t.digit[c] = static_cast<unsigned char>(i);
    }
    for (unsigned i = 0; i < 16; ++i) {
        const auto c = static_cast<unsigned char>(HexAlphabet[i]);
        t.fits[c] |= 2;
        t.hex[c] = static_cast<unsigned char>(i);
    }
    return t;
}

inline constexpr CharForms charForms = makeCharForms();

// Two characters of an alphabet per held byte (the first in the low bits),
// as `Char`s in one word: a held byte unpacks with one look-up and one store.
template <class Pair>
struct PairTable
{
    std::array<Pair, 256> digit{};
    std::array<Pair, 256> hex{};
};

template <class Pair>
constexpr PairTable<Pair> makePairTable()
{
    constexpr unsigned bits = sizeof(Pair) * 4;
    PairTable<Pair> t;
    for (unsigned b = 0; b < 256; ++b) {
        const auto both = [&](const char *alphabet) {
            const auto at = [&](unsigned v) { return unsigned(static_cast<unsigned char>(alphabet[v & 15u])); };
            // The pad (15) has no character: it never reaches the text.
            return Pair(at(b) | (at(b >> 4) << bits));
        };
        t.digit[b] = both(DigitAlphabet);
        t.hex[b] = both(HexAlphabet);
    }
    return t;
}

// Endianness of the pairs: the first character at the lower address.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "row image pairs assume a little-endian machine");
inline constexpr PairTable<quint16> charPairs = makePairTable<quint16>();
inline constexpr PairTable<quint32> char16Pairs = makePairTable<quint32>();

namespace detail {
#if KX_ROWIMAGE_SSE2
// Bit 0 when all 16 bytes are in the digit alphabet, bit 1 when all are in
// the hexadecimal one (bytes of 0x80 and above compare as negative: in
// neither).
Q_ALWAYS_INLINE unsigned fits16(__m128i x)
{
    const auto set = [](char c) { return _mm_set1_epi8(c); };
    const __m128i dec = _mm_and_si128(_mm_cmpgt_epi8(x, set('0' - 1)), _mm_cmplt_epi8(x, set('9' + 1)));
    const __m128i dashDot = _mm_and_si128(_mm_cmpgt_epi8(x, set('-' - 1)), _mm_cmplt_epi8(x, set('.' + 1)));
    const __m128i signs = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, set(':')), _mm_cmpeq_epi8(x, set(' '))),
                                       _mm_cmpeq_epi8(x, set('+')));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(x, set('a' - 1)), _mm_cmplt_epi8(x, set('f' + 1)));
    const int digits = _mm_movemask_epi8(_mm_or_si128(dec, _mm_or_si128(dashDot, signs)));
    const int hex = _mm_movemask_epi8(_mm_or_si128(dec, letter));
    return unsigned(digits == 0xFFFF) | (unsigned(hex == 0xFFFF) << 1);
}

// The values of 16 characters known to be in `form`'s alphabet.
Q_ALWAYS_INLINE __m128i nibbles16(unsigned form, __m128i x)
{
    const auto set = [](char c) { return _mm_set1_epi8(c); };
    const __m128i low = _mm_and_si128(x, set(0x0F));
    if (form == Hex) // 'a'-'f': 1-6 in the low bits, 10-15 wanted
        return _mm_add_epi8(low, _mm_and_si128(_mm_cmpgt_epi8(x, set('9')), set(9)));
    return _mm_or_si128(low, _mm_and_si128(_mm_cmpeq_epi8(x, set(' ')), set(12)));
}

// The characters of 16 values of `form`'s alphabet (no pad among them).
inline __m128i characters16(unsigned form, __m128i v)
{
    const auto set = [](char c) { return _mm_set1_epi8(c); };
    if (form == Hex)
        return _mm_add_epi8(_mm_add_epi8(v, set('0')), _mm_and_si128(_mm_cmpgt_epi8(v, set(9)), set('a' - '0' - 10)));
    // 0-10 in 0x30-0x3A, 11-14 in 0x2B-0x2E, and 12 (0x2C) is the space.
    const __m128i base = _mm_sub_epi8(set(0x30), _mm_and_si128(_mm_cmpgt_epi8(v, set(10)), set(0x10)));
    return _mm_andnot_si128(_mm_and_si128(_mm_cmpeq_epi8(v, set(12)), set(0x0C)), _mm_or_si128(v, base));
}

// 16 values (low 4 bits each) two a byte into the low 8 bytes.
inline __m128i pairUp(__m128i v)
{
    const __m128i pairs = _mm_and_si128(_mm_or_si128(v, _mm_srli_epi16(v, 4)), _mm_set1_epi16(0x00FF));
    return _mm_packus_epi16(pairs, pairs);
}

inline __m128i load8(const char *p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}
#endif

inline quint32 load32(const char *p)
{
    quint32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether the UuidLength characters at `p` are a uuid as the server writes
// it: "-" at 8, 13, 18 and 23, lower-case hexadecimal digits elsewhere.
inline bool isUuidText(const char *p)
{
#if KX_ROWIMAGE_SSE2
    // Blocks at 0, 16 and 20 (the last overlapping): each byte is a digit
    // or a "-", and the "-" are where they belong.
    const auto shape = [p](int at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
        const auto set = [](char c) { return _mm_set1_epi8(c); };
        const __m128i dec = _mm_and_si128(_mm_cmpgt_epi8(x, set('0' - 1)), _mm_cmplt_epi8(x, set('9' + 1)));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(x, set('a' - 1)), _mm_cmplt_epi8(x, set('f' + 1)));
        const unsigned hex = unsigned(_mm_movemask_epi8(_mm_or_si128(dec, letter)));
        const unsigned dash = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, set('-'))));
        return std::pair<unsigned, unsigned>(hex | dash, dash);
    };
    const auto [all0, dash0] = shape(0);
    const auto [all1, dash1] = shape(16);
    const auto [all2, dash2] = shape(20);
    return (all0 & all1 & all2) == 0xFFFF && dash0 == ((1u << 8) | (1u << 13)) && dash1 == ((1u << 2) | (1u << 7))
        && dash2 == (1u << 3);
#else
    for (int i = 0; i < 36; ++i) {
        const char c = p[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
#endif
}
} // namespace detail

// How a value's text is held: Uuid, or its form (AsText when it packs into
// neither alphabet). Whether each character fits is order-free, so the text
// is looked at in overlapping blocks of 16, 8 or 4 bytes, never past its end.
Q_ALWAYS_INLINE unsigned formOf(const char *p, int len)
{
    if (len < 2 || len > MaxPackedText)
        return AsText;
    if (len == UuidLength && detail::isUuidText(p))
        return Uuid;
    unsigned fits = 3;
#if KX_ROWIMAGE_SSE2
    using namespace detail;
    if (len >= 16) {
        int i = 0;
        for (; i + 16 <= len && fits; i += 16)
            fits &= fits16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)));
        if (i < len && fits)
            fits &= fits16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + len - 16)));
    } else if (len >= 8) {
        fits = fits16(_mm_unpacklo_epi64(load8(p), load8(p + len - 8)));
    } else {
        // 2 to 7 characters: the first four and the last four, or for 2
        // and 3 the first, middle and last twice over.
        const quint32 head = len >= 4 ? load32(p) : quint32(quint8(p[0])) | quint32(quint8(p[len / 2])) << 8
                                                            | quint32(quint8(p[len - 1])) << 16
                                                            | quint32(quint8(p[len - 1])) << 24;
        const quint32 tail = len >= 4 ? load32(p + len - 4) : head;
        fits = fits16(_mm_set_epi32(int(head), int(tail), int(head), int(tail)));
    }
#else
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    const auto &t = charForms.fits;
    // Four characters a step: their look-ups do not wait for each other.
    int i = 0;
    for (; i + 4 <= len; i += 4) {
        fits &= unsigned(t[u[i]] & t[u[i + 1]]) & unsigned(t[u[i + 2]] & t[u[i + 3]]);
        if (!fits)
            return AsText;
    }
    for (; i < len; ++i)
        fits &= t[u[i]];
#endif
    if (!fits)
        return AsText;
    if (fits & 1)
        return Digits;
    return (len & 1) ? AsText : Hex;
}

// The bytes a value of `len` characters packed as `form` (formOf) takes.
inline int heldLength(unsigned form, int len)
{
    if (form == Uuid)
        return UuidHeld;
    return form == Digits || form == Hex ? (len + 1) / 2 : len;
}

namespace detail {
// Packs `len` characters of `p` two a byte in `form`'s alphabet (Digits or
// Hex) into `out`: (len + 1) / 2 bytes.
Q_ALWAYS_INLINE void packPairs(unsigned form, const char *p, int len, char *out)
{
    const unsigned char *values = form == Hex ? charForms.hex.data() : charForms.digit.data();
    const auto nibble = [&](int i) { return unsigned(values[static_cast<unsigned char>(p[i])]); };
    const int even = len & ~1;
    int i = 0;
#if KX_ROWIMAGE_SSE2
    // Pairs in blocks of 16 (8 at the least) characters; the last block
    // overlaps the one before and writes the same bytes again.
    if (even >= 16) {
        for (; i + 16 <= even; i += 16)
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i / 2),
                             pairUp(nibbles16(form, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)))));
        if (i < even)
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + (even - 16) / 2),
                             pairUp(nibbles16(form, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + even - 16)))));
        i = even;
    } else if (even >= 8) {
        const __m128i both = pairUp(nibbles16(form, _mm_unpacklo_epi64(load8(p), load8(p + even - 8))));
        const quint64 packed = quint64(_mm_cvtsi128_si64(both));
        const quint32 head = quint32(packed), tail = quint32(packed >> 32);
        std::memcpy(out + (even - 8) / 2, &tail, sizeof tail);
        std::memcpy(out, &head, sizeof head);
        i = even;
    }
#endif
    for (; i < even; i += 2)
        out[i / 2] = char(nibble(i) | (nibble(i + 1) << 4));
    if (len & 1)
        out[len / 2] = char(nibble(len - 1) | (Pad << 4));
}

// A uuid's 32 digits, taken out of its text (sizes known here, so the
// copies compile to a few moves).
inline void packUuid(const char *p, char *out)
{
    char digits[32];
    std::memcpy(digits, p, 8);
    std::memcpy(digits + 8, p + 9, 4);
    std::memcpy(digits + 12, p + 14, 4);
    std::memcpy(digits + 16, p + 19, 4);
    std::memcpy(digits + 20, p + 24, 12);
    out[0] = char(UuidMark);
    packPairs(Hex, digits, 32, out + 1);
}
} // namespace detail

// Packs `len` characters of `p` as `form` (formOf, not AsText) into `out`
// (exactly heldLength(form, len) bytes are written). Inlined into the loop
// that stores a row's values.
Q_ALWAYS_INLINE void pack(unsigned form, const char *p, int len, char *out)
{
    if (form == Uuid)
        detail::packUuid(p, out);
    else
        detail::packPairs(form, p, len, out);
}

// Whether `bytes` held bytes of `form` (of the map) are a uuid.
inline bool heldUuid(unsigned form, const char *held, int bytes)
{
    return form == Digits && bytes == UuidHeld && (static_cast<unsigned char>(held[0]) & 15u) == UuidMark;
}

// The length of the text `bytes` held bytes of `form` unpack to.
inline int unpackedLength(unsigned form, const char *held, int bytes)
{
    if (heldUuid(form, held, bytes))
        return UuidLength;
    const bool padded = form == Digits && bytes > 0 && (static_cast<unsigned char>(held[bytes - 1]) >> 4) == Pad;
    return 2 * bytes - (padded ? 1 : 0);
}

namespace detail {
// Unpacks `bytes` held bytes of `form` (Digits or Hex, no uuid) into `out`
// (room for their unpackedLength); returns that length.
template <class Char>
Q_ALWAYS_INLINE int unpackPairs(unsigned form, const char *held, int bytes, Char *out)
{
    static_assert(sizeof(Char) == 1 || sizeof(Char) == 2);
    using Pair = std::conditional_t<sizeof(Char) == 1, quint16, quint32>;
    const PairTable<Pair> *table;
    if constexpr (sizeof(Char) == 1)
        table = &charPairs;
    else
        table = &char16Pairs;
    const Pair *pairs = form == Hex ? table->hex.data() : table->digit.data();
    const int len = unpackedLength(form, held, bytes);
    const auto *u = reinterpret_cast<const unsigned char *>(held);
    auto *dst = reinterpret_cast<char *>(out);
    const int full = len / 2; // bytes holding two characters
    int i = 0;
#if KX_ROWIMAGE_SSE2
    // 8 bytes to 16 characters a step; the last step overlaps the one
    // before and writes the same characters again.
    const auto sixteen = [&](int at) {
        const __m128i b = load8(held + at);
        const __m128i mask = _mm_set1_epi8(0x0F);
        const __m128i v = _mm_unpacklo_epi8(_mm_and_si128(b, mask), _mm_and_si128(_mm_srli_epi16(b, 4), mask));
        const __m128i c = characters16(form, v);
        auto *to = reinterpret_cast<__m128i *>(dst + size_t(at) * sizeof(Pair));
        if constexpr (sizeof(Char) == 1) {
            _mm_storeu_si128(to, c);
        } else {
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(to, _mm_unpacklo_epi8(c, zero));
            _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(c, zero));
        }
    };
    if (full >= 8) {
        for (; i + 8 <= full; i += 8)
            sixteen(i);
        if (i < full)
            sixteen(full - 8);
        i = full;
    }
#endif
    for (; i < full; ++i)
        std::memcpy(dst + size_t(i) * sizeof(Pair), &pairs[u[i]], sizeof(Pair));
    if (len & 1)
        out[len - 1] = Char(static_cast<unsigned char>(DigitAlphabet[u[full] & 15u]));
    return len;
}

template <class Char>
inline int unpackUuid(const char *held, Char *out)
{
    Char digits[32];
    unpackPairs(Hex, held + 1, UuidHeld - 1, digits);
    constexpr size_t c = sizeof(Char);
    std::memcpy(out, digits, 8 * c);
    out[8] = Char('-');
    std::memcpy(out + 9, digits + 8, 4 * c);
    out[13] = Char('-');
    std::memcpy(out + 14, digits + 12, 4 * c);
    out[18] = Char('-');
    std::memcpy(out + 19, digits + 16, 4 * c);
    out[23] = Char('-');
    std::memcpy(out + 24, digits + 20, 12 * c);
    return UuidLength;
}
} // namespace detail

// Unpacks `bytes` held bytes of `form` (of the map) into `out` (room for
// their unpackedLength); returns that length.
template <class Char>
inline int unpack(unsigned form, const char *held, int bytes, Char *out)
{
    if (heldUuid(form, held, bytes))
        return detail::unpackUuid(held, out);
    return detail::unpackPairs(form, held, bytes, out);
}

inline unsigned tag(const char *img)
{
    return static_cast<unsigned char>(img[0]);
}

template <class Offset>
inline size_t offsetAt(const char *img, int i)
{
    Offset o;
    std::memcpy(&o, img + 1 + size_t(i) * sizeof(Offset), sizeof o);
    return size_t(o);
}

inline size_t offsetAt(const char *img, int i)
{
    switch (tag(img) & WidthMask) {
    case Width1: return offsetAt<quint8>(img, i);
    case Width2: return offsetAt<quint16>(img, i);
    default: return offsetAt<quint32>(img, i);
    }
}

// The bytes of a map of forms for `ncols` values.
inline size_t formsSize(int ncols)
{
    return size_t(ncols + 3) / 4;
}

// The form of value `col` of an image whose tag has HasForms.
inline unsigned formAt(const char *img, int ncols, int col)
{
    const auto *map = reinterpret_cast<const unsigned char *>(img) + offsetAt(img, ncols);
    return (map[col >> 2] >> ((col & 3) * 2)) & 3u;
}

template <class Offset>
inline unsigned heldCellAs(const char *img, unsigned tag, int ncols, int col, const char **p, int *len)
{
    const size_t start = offsetAt<Offset>(img, col);
    *p = img + start;
    *len = int(offsetAt<Offset>(img, col + 1) - start);
    if (Q_LIKELY(!(tag & HasForms)))
        return AsText;
    const auto *map = reinterpret_cast<const unsigned char *>(img) + offsetAt<Offset>(img, ncols);
    return (map[col >> 2] >> ((col & 3) * 2)) & 3u;
}

// Value `col` as held: its bytes and their length; its form.
Q_ALWAYS_INLINE unsigned heldCell(const char *data, int ncols, int col, const char **p, int *len)
{
    const unsigned tag = rowimage::tag(data);
    switch (tag & rowimage::WidthMask) {
    case rowimage::Width1: return heldCellAs<quint8>(data, tag, ncols, col, p, len);
    case rowimage::Width2: return heldCellAs<quint16>(data, tag, ncols, col, p, len);
    default: return heldCellAs<quint32>(data, tag, ncols, col, p, len);
    }
}
} // namespace rowimage

// Room for a packed value's text while it is read.
struct TextRoom
{
    char bytes[rowimage::MaxPackedText];
};

// Value `col` of an image of `ncols` values: its text and length (in `room`
// when it is held packed, else in the image); false for NULL.
inline bool imageCell(const char *data, int ncols, int col, const char **p, int *len, TextRoom &room)
{
    if (!data) {
        *p = nullptr;
        *len = 0;
        return false;
    }
    const unsigned form = rowimage::heldCell(data, ncols, col, p, len);
    if (Q_LIKELY(form == rowimage::AsText))
        return true;
    if (form == rowimage::Null)
        return false;
    *len = rowimage::unpack(form, *p, *len, room.bytes);
    *p = room.bytes;
    return true;
}

// Whether value `col` of a non-null image of `ncols` values is NULL.
inline bool imageCellIsNull(const char *data, int ncols, int col)
{
    if (Q_LIKELY(!(rowimage::tag(data) & rowimage::HasForms)))
        return false;
    return rowimage::formAt(data, ncols, col) == rowimage::Null;
}

} // namespace kxdb
