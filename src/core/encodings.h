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

// With the option UTF-8 (2) the text unchanged; otherwise the text passed
// through the ANSI code page and back, so characters it lacks become "?".
QString ToOptionEncodingText(const QString &text);
QString ToOptionEncodingText(const QString &text, int encodingOption);

// Two upper-case hex digits per byte of the text's UTF-16 LE form; with
// maxBytes 0 or more the bytes are first cut or zero-padded to maxBytes.
QString StringToHex(const QString &text, int maxBytes);

// True when the character at index (from 1) begins with a lead byte in the
// ANSI code page (a double-byte one).
bool IsLeadByteAt(const QString &text, int index);

// The byte position (from 1) of subStr in s at or after startPos, never
// inside a double-byte ANSI character; 0 when not found or s is shorter than
// startPos.
int StrPosFrom(const QByteArray &subStr, const QByteArray &s, int startPos);
