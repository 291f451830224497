// Character rules of the editor: East Asian width classes, combining marks,
// UTF-16 surrogates, the lead units of double-byte text, and the small text
// routines (line splitting, leading blanks) its row model rests on.
#pragma once

#include <QString>
#include <QVector>
#include <bitset>

class TStrings;

// East Asian width class codes.
enum : quint8 { eawNeutral = 0, eawFullwidth = 1, eawHalfwidth = 2, eawWide = 3, eawNarrow = 4, eawAmbiguous = 5 };

quint8 EastAsianWidthClass(quint32 codePoint);
bool IsCombiningMark(quint32 codePoint);

inline bool IsHighSurrogate(ushort u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(ushort u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Code points of S followed by one 0; lone surrogates are dropped.
QVector<quint32> StrToUCS4(const QString &s);
// 1 high surrogate, 2 low surrogate, else 0 (also for index 0 or out of range).
int StrSurrogateType(const QString &s, int index);
// StrSurrogateType(S, Position - 1); position 1 always gives 0.
int SurrogateTypeAt(const QString &s, int position);
// Whether the code point at the 1-based Index is drawn double width.
bool IsWideCharAt(const QString &s, int index, bool ambiguousWide);

bool IsCJKCharset(int charset);
bool IsCJKLocale(int lcid);
// The user's locale as a Windows locale identifier, read once.
int UserLocale();

// Units equal to C among the first Min(Length, Count) units of S.
int CountChar(const QString &s, QChar c, int count);

// The lead units of double-byte text: units up to 0xFF that begin a two-unit
// character. The set is that of the system's ANSI code page; this platform
// has none (its text is Unicode throughout), so the set starts empty and a
// caller that reads text of a double-byte page installs that page's set
// (LeadUnitsOfCodePage).
using TLeadUnits = std::bitset<256>;
const TLeadUnits &LeadUnits();
void SetLeadUnits(const TLeadUnits &units);
TLeadUnits LeadUnitsOfCodePage(int codePage);
inline bool IsLeadUnit(ushort u) { return u <= 0xFF && LeadUnits().test(u); }

// Walking S from position 1 (two units over a lead unit): whether the walk
// lands on P with a lead unit there, or P is the unit right after one.
bool IsLeadCharAt(const QString &s, int position);
bool IsTrailCharAt(const QString &s, int position);
// S[P] for 1 <= P <= Length, else character 0.
QChar CellAt(const QString &s, int position);
// Lead-unit-aware search: a match beginning on a trail unit is not found; an
// empty SUB is never found.
bool StrIncludes(const QString &sub, const QString &s);

// Replaces the list's content with the lines of Text (CR LF, CR or LF end a
// line; a final break adds no empty line; U+0000 is an ordinary character).
void StrToStrings(const QString &text, TStrings &list);

// Width of the leading spaces (U+30FB U+0040 counts 2); -1 for an empty text.
int LeadingBlankWidth(const QString &s);
// S without its leading units up to U+0020 (and U+30FB U+0040 pairs).
QString TrimLeadingBlanks(const QString &s);
