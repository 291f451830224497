// The printable scrambled form of a password that older settings hold. It uses
// no key and is no encryption: the program reads such values but writes none.
#pragma once

#include <QByteArray>

// 16 distinct printable ASCII characters; the same alphabet serves both ways.
inline constexpr char PasswordAlphabet[] = "K7qXb2MzR9fTw4Lp";

// The password back from its scrambled text (2n + 4 alphabet characters for
// a password padded with blanks to n >= 64 bytes), without the padding; empty
// for empty or unreadable input.
QByteArray DecodePassword(const QByteArray &Scrambled);
