// Reading a data set's stored record (its row image). An image is packed
// without padding: one tag byte, then (column count + 1) offsets from the
// image start, each as wide as the tag says (1 byte when the image is shorter
// than 256 bytes, 2 bytes below 64 KiB, 4 otherwise; unaligned), then the
// values in the server's text form, value i from offset i to offset i + 1.
// When the tag says the row holds a NULL, a bitmap of them follows the values
// at the last offset (a set bit for a NULL, column 0 in the lowest bit of the
// first byte); a NULL's value is empty. A null image means every value is
// NULL (a fresh insert). Inline: every value a grid, an output or a field
// reads goes through here.
#pragma once

#include <QtGlobal>
#include <cstring>

namespace kxdb {

namespace rowimage {
// The tag byte: the offsets' width in its low bits, and whether a bitmap of
// NULLs follows the values.
constexpr unsigned Width1 = 0, Width2 = 1, Width4 = 2, WidthMask = 3;
constexpr unsigned HasNulls = 4;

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

// Whether value `col` of an image whose tag has HasNulls is NULL.
inline bool nullAt(const char *img, int ncols, int col)
{
    const auto *bits = reinterpret_cast<const unsigned char *>(img) + offsetAt(img, ncols);
    return (bits[col >> 3] >> (col & 7)) & 1u;
}

template <class Offset>
inline void span(const char *img, int col, const char **p, int *len)
{
    const size_t start = offsetAt<Offset>(img, col);
    *p = img + start;
    *len = int(offsetAt<Offset>(img, col + 1) - start);
}
} // namespace rowimage

// Value `col` of an image of `ncols` values: its text and length; false for
// NULL.
inline bool imageCell(const char *data, int ncols, int col, const char **p, int *len)
{
    if (!data) {
        *p = nullptr;
        *len = 0;
        return false;
    }
    const unsigned tag = rowimage::tag(data);
    switch (tag & rowimage::WidthMask) {
    case rowimage::Width1: rowimage::span<quint8>(data, col, p, len); break;
    case rowimage::Width2: rowimage::span<quint16>(data, col, p, len); break;
    default: rowimage::span<quint32>(data, col, p, len); break;
    }
    if (Q_LIKELY(!(tag & rowimage::HasNulls)) || *len != 0)
        return true;
    return !rowimage::nullAt(data, ncols, col);
}

// Whether value `col` of a non-null image of `ncols` values is NULL.
inline bool imageCellIsNull(const char *data, int ncols, int col)
{
    if (Q_LIKELY(!(rowimage::tag(data) & rowimage::HasNulls)))
        return false;
    return rowimage::nullAt(data, ncols, col);
}

} // namespace kxdb
