// Internal: conversion between UTF-8 and the encodings Qt cannot convert
// itself (SJIS, EUC-JP ...), through iconv. Not for use outside src/platform/db.
#pragma once

#include <QByteArray>
#include <cerrno>
#include <iconv.h>

namespace kxdb {

// One direction of an iconv conversion, opened once per encoding.
class IconvCodec
{
public:
    IconvCodec(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~IconvCodec()
    {
        if (valid())
            iconv_close(m_cd);
    }
    IconvCodec(const IconvCodec &) = delete;
    IconvCodec &operator=(const IconvCodec &) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Unconvertible bytes become '?' unless `ok` is given, which then reports them.
    QByteArray convert(const char *data, size_t len, bool *ok = nullptr) const
    {
        if (ok)
            *ok = true;
        QByteArray out;
        out.resize(qsizetype(len * 4 + 16));
        char *in = const_cast<char *>(data);
        size_t inLeft = len;
        char *dst = out.data();
        size_t outLeft = size_t(out.size());
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            const size_t r = iconv(m_cd, &in, &inLeft, &dst, &outLeft);
            if (r == size_t(-1)) {
                if (errno == E2BIG) {
                    const qsizetype used = dst - out.data();
                    out.resize(out.size() * 2);
                    dst = out.data() + used;
                    outLeft = size_t(out.size() - used);
                    continue;
                }
                // An unconvertible byte becomes '?' rather than cutting the text.
                if (ok)
                    *ok = false;
                if (outLeft < 1)
                    break;
                *dst++ = '?';
                --outLeft;
                ++in;
                --inLeft;
            }
        }
        out.resize(dst - out.data());
        return out;
    }

private:
    iconv_t m_cd;
};

} // namespace kxdb
