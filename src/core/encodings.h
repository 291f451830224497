// Text encodings of the files the program reads and writes. "ANSI" is CP932
// (Windows-31J), the code page of the Japanese systems whose files the
// program exchanges; the Unicode forms are UTF-7, UTF-8 and UTF-16 in both
// byte orders.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

enum class TkxEncodingKind { Ansi, Utf7, Utf8, Utf16LE, Utf16BE };

class TkxEncoding
{
public:
    explicit TkxEncoding(TkxEncodingKind kind = TkxEncodingKind::Utf8) : m_kind(kind) {}

    // The encoding of an option value: 1 UTF-7, 2 UTF-8, 3 UTF-16 LE,
    // 4 UTF-16 BE, anything else ANSI.
    static TkxEncoding fromOption(int value);

    TkxEncodingKind kind() const { return m_kind; }
    QByteArray name() const;
    // The byte-order mark written at the start of a file (none for ANSI and UTF-7).
    QByteArray preamble() const;
    // Characters the encoding lacks become "?".
    QByteArray encode(const QString &text) const;
    // Bytes that are not valid in the encoding become U+FFFD.
    QString decode(const QByteArray &bytes) const;

    bool operator==(const TkxEncoding &other) const { return m_kind == other.m_kind; }

private:
    TkxEncodingKind m_kind;
};

// Decodes a byte stream that arrives in pieces: a character split between two
// pieces is decoded whole when its last byte arrives.
class TkxTextDecoder
{
public:
    explicit TkxTextDecoder(const TkxEncoding &encoding);
    ~TkxTextDecoder();
    TkxTextDecoder(const TkxTextDecoder &) = delete;
    TkxTextDecoder &operator=(const TkxTextDecoder &) = delete;

    QString decode(const QByteArray &bytes);
    // End of the stream: an incomplete character left over becomes U+FFFD.
    QString flush();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The encoding of AppOption.Encoding.
TkxEncoding GetOptionEncoding();
