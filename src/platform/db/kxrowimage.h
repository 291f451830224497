// Reading a data set's stored record (its row image). An image is laid out as
// (column count + 1) offsets from the image start, the top bit of an offset
// marking NULL, followed by the values in the server's text form. Offsets
// take 16 bits when the image is shorter than 32 KiB (the image pointer then
// has its lowest bit set), 32 bits otherwise. A null image means every value
// is NULL (a fresh insert). Inline: every value a grid, an output or a field
// reads goes through here.
#pragma once

#include <QtGlobal>

namespace kxdb {

template <class Offset>
inline bool readImageCell(const char *img, int col, const char **p, int *len)
{
    constexpr Offset nullBit = Offset(1) << (sizeof(Offset) * 8 - 1);
    const auto *offs = reinterpret_cast<const Offset *>(img);
    const Offset a = offs[col];
    const Offset start = a & Offset(~nullBit);
    const bool isNull = (a & nullBit) != 0;
    *p = img + start;
    *len = isNull ? 0 : int((offs[col + 1] & Offset(~nullBit)) - start);
    return !isNull;
}

// Value `col` of an image: its text and length; false for NULL.
inline bool imageCell(const char *data, int col, const char **p, int *len)
{
    if (!data) {
        *p = nullptr;
        *len = 0;
        return false;
    }
    if (reinterpret_cast<quintptr>(data) & 1)
        return readImageCell<quint16>(data - 1, col, p, len);
    return readImageCell<quint32>(data, col, p, len);
}

// Whether value `col` of a non-null image is NULL.
inline bool imageCellIsNull(const char *data, int col)
{
    if (reinterpret_cast<quintptr>(data) & 1)
        return (reinterpret_cast<const quint16 *>(data - 1)[col] & 0x8000u) != 0;
    return (reinterpret_cast<const quint32 *>(data)[col] & 0x80000000u) != 0;
}

} // namespace kxdb
