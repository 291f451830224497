// Finding a text in a buffer: forwards or backwards, with case folding, whole
// words, and matches that may step over line breaks and blanks.
#pragma once

#include <QString>
#include <QtGlobal>

enum TSearchOption : quint16 {
    sfrDown = 0x0001,
    sfrMatchCase = 0x0002,
    sfrWholeWord = 0x0004,
    sfrNoMatchZenkaku = 0x0008,
    sfrReplace = 0x0010,
    sfrReplaceAll = 0x0020,
    sfrReplaceConfirm = 0x0040,
    sfrIncludeCRLF = 0x0080,
    sfrIncludeSpace = 0x0100,
    sfrWholeFile = 0x0200,
};
// The option set, one bit per member (the dialogs pass it as a 16-bit word).
using TSearchOptions = quint16;

// True for the characters that end a word: codes 0-47, 58-62, 64 and 91-96.
bool IsSearchDelimiter(QChar c);
// The character as the case-insensitive search compares it: letters of the
// ASCII, full-width Latin, Greek and Cyrillic alphabets upper-cased, any other
// character unchanged. Pattern and text are folded by this same rule.
QChar SearchFold(QChar c);

// Searches Buffer from Start (forwards after stepping over Length characters
// of the previous hit; backwards for a match that ends at or before Start).
// On success Start/Length give the match; otherwise both are unchanged.
bool FindInBuffer(const QString &buffer, int &start, int &length, const QString &pattern, TSearchOptions options);
