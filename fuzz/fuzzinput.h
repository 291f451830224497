// What every fuzz target shares: reading option bytes and text from the raw
// input, and stopping the run with a message when a property fails.
#pragma once

#include <QDir>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kxfuzz {

class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_size == 0; }
    // The next byte (0 once the input is used up).
    uint8_t byte()
    {
        if (m_size == 0)
            return 0;
        --m_size;
        return *m_data++;
    }
    qint32 int32()
    {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return qint32(v);
    }
    // The rest as text: UTF-8 (invalid sequences become U+FFFD), or, when
    // utf16 is set, raw UTF-16 code units so that lone surrogates and NUL
    // reach the routine too.
    QString text(bool utf16)
    {
        const QString s = decode(m_data, m_size, utf16);
        m_data += m_size;
        m_size = 0;
        return s;
    }
    // Text up to the next 0xFF byte (or the end), for inputs of several parts;
    // UTF-8, or raw UTF-16 code units when utf16 is set.
    QString part(bool utf16 = false)
    {
        size_t n = 0;
        while (n < m_size && m_data[n] != 0xFF)
            ++n;
        const QString s = decode(m_data, n, utf16);
        const size_t used = n < m_size ? n + 1 : n;
        m_data += used;
        m_size -= used;
        return s;
    }

private:
    static QString decode(const uint8_t *p, size_t n, bool utf16)
    {
        if (!utf16)
            return QString::fromUtf8(reinterpret_cast<const char *>(p), qsizetype(n));
        QString s(qsizetype(n / 2), Qt::Uninitialized);
        for (size_t i = 0; i + 1 < n; i += 2)
            s[qsizetype(i / 2)] = QChar(char16_t(p[i] | (p[i + 1] << 8)));
        return s;
    }

    const uint8_t *m_data;
    size_t m_size;
};

// A failed property: prints what was compared and aborts, which libFuzzer
// reports as a crash and keeps the input.
[[noreturn]] inline void fail(const char *what, const QString &a = QString(), const QString &b = QString())
{
    std::fprintf(stderr, "property failed: %s\n  [%s]\n  [%s]\n", what, a.toUtf8().constData(),
                 b.toUtf8().constData());
    std::abort();
}

// A folder for the files of the file readers' targets: in memory where the
// system has one, since every flush syncs its file to disk.
inline QString scratchFolder()
{
    const QString shm = QStringLiteral("/dev/shm");
    return QDir(shm).exists() ? shm + QStringLiteral("/kxfuzz-XXXXXX") : QDir::tempPath() + QStringLiteral("/kxfuzz-XXXXXX");
}

inline void check(bool ok, const char *what, const QString &a = QString(), const QString &b = QString())
{
    if (!ok)
        fail(what, a, b);
}

} // namespace kxfuzz
