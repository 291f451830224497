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
// text is unpacked only when it is read. A null image means every value is
// NULL (a fresh insert). Inline: every value a grid, an output or a field
// reads goes through here.
#pragma once

#include <QtGlobal>
#include <array>
#include <cstring>

namespace kxdb {

namespace rowimage {
// The tag byte: the offsets' width in its low bits, and whether a map of the
// values' forms follows the values.
constexpr unsigned Width1 = 0, Width2 = 1, Width4 = 2, WidthMask = 3;
constexpr unsigned HasForms = 4;

// The forms of a value in the map.
constexpr unsigned AsText = 0, Null = 1, Digits = 2, Hex = 3;

constexpr int MaxPackedText = 64;
constexpr char DigitAlphabet[17] = "0123456789-.: +";
constexpr char HexAlphabet[17] = "0123456789abcdef";
constexpr unsigned Pad = 15;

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

// The form a value's text is held in (AsText when it packs into neither
// alphabet).
inline unsigned formOf(const char *p, int len)
{
    if (len < 2 || len > MaxPackedText)
        return AsText;
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    const auto &t = charForms.fits;
    unsigned fits = 3;
    // Four characters a step: their look-ups do not wait for each other.
    int i = 0;
    for (; i + 4 <= len; i += 4) {
        fits &= unsigned(t[u[i]] & t[u[i + 1]]) & unsigned(t[u[i + 2]] & t[u[i + 3]]);
        if (!fits)
            return AsText;
    }
    for (; i < len; ++i)
        fits &= t[u[i]];
    if (!fits)
        return AsText;
    if (fits & 1)
        return Digits;
    return (len & 1) ? AsText : Hex;
}

// The bytes a value of `len` characters takes in `form`.
inline int heldLength(unsigned form, int len)
{
    return form == Digits || form == Hex ? (len + 1) / 2 : len;
}

// Packs `len` characters of `p` in `form` into `out`.
inline void pack(unsigned form, const char *p, int len, char *out)
{
    const unsigned char *values = form == Hex ? charForms.hex.data() : charForms.digit.data();
    const auto nibble = [&](int i) { return unsigned(values[static_cast<unsigned char>(p[i])]); };
    int i = 0;
    for (; i + 1 < len; i += 2)
        *out++ = char(nibble(i) | (nibble(i + 1) << 4));
    if (i < len)
        *out = char(nibble(i) | (Pad << 4));
}

// The length of the text `bytes` held bytes of `form` unpack to.
inline int unpackedLength(unsigned form, const char *held, int bytes)
{
    const bool padded = form == Digits && bytes > 0 && (static_cast<unsigned char>(held[bytes - 1]) >> 4) == Pad;
    return 2 * bytes - (padded ? 1 : 0);
}

// Unpacks `bytes` held bytes of `form` into `out` (room for their
// unpackedLength); returns that length.
template <class Char>
inline int unpack(unsigned form, const char *held, int bytes, Char *out)
{
    const char *alphabet = form == Hex ? HexAlphabet : DigitAlphabet;
    const auto put = [&](int i, unsigned v) { out[i] = Char(static_cast<unsigned char>(alphabet[v])); };
    const int len = unpackedLength(form, held, bytes);
    for (int i = 0; i < len / 2; ++i) {
        const auto b = static_cast<unsigned char>(held[i]);
        put(2 * i, b & 15u);
        put(2 * i + 1, b >> 4);
    }
    if (len & 1)
        put(len - 1, static_cast<unsigned char>(held[len / 2]) & 15u);
    return len;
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
inline void span(const char *img, int col, const char **p, int *len)
{
    const size_t start = offsetAt<Offset>(img, col);
    *p = img + start;
    *len = int(offsetAt<Offset>(img, col + 1) - start);
}

// Value `col` as held: its bytes and their length; its form.
inline unsigned heldCell(const char *data, int ncols, int col, const char **p, int *len)
{
    const unsigned tag = rowimage::tag(data);
    switch (tag & rowimage::WidthMask) {
    case rowimage::Width1: rowimage::span<quint8>(data, col, p, len); break;
    case rowimage::Width2: rowimage::span<quint16>(data, col, p, len); break;
    default: rowimage::span<quint32>(data, col, p, len); break;
    }
    return Q_LIKELY(!(tag & HasForms)) ? AsText : formAt(data, ncols, col);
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
