// Character rules of the editor: East Asian width classes, combining marks,
// UTF-16 surrogates, and the small text routines (line splitting) its row
// model rests on.
#pragma once

#include <QString>
#include <QVector>

class TStrings;

// East Asian width class codes.
enum : quint8 { eawNeutral = 0, eawFullwidth = 1, eawHalfwidth = 2, eawWide = 3, eawNarrow = 4, eawAmbiguous = 5 };

quint8 EastAsianWidthClass(quint32 codePoint);
bool IsCombiningMark(quint32 codePoint);

inline bool IsHighSurrogate(ushort u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(ushort u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Code points of S followed by one 0; lone surrogates are dropped.
QVector<quint32> StrToUCS4(const QString &s);
// Whether the code point at the 1-based Index is drawn double width.
bool IsWideCharAt(const QString &s, int index, bool ambiguousWide);

bool IsCJKCharset(int charset);
bool IsCJKLocale(int lcid);
// The user's locale as a Windows locale identifier, read once.
int UserLocale();

// S[P] for 1 <= P <= Length, else character 0.
QChar CellAt(const QString &s, int position);
// Whether S contains SUB; an empty SUB is never found.
bool StrIncludes(const QString &sub, const QString &s);

// Replaces the list's content with the lines of Text (CR LF, CR or LF end a
// line; a final break adds no empty line; U+0000 is an ordinary character).
void StrToStrings(const QString &text, TStrings &list);
