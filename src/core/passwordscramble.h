// The printable scrambled form of a password that the settings of older
// versions hold. It uses no key and is no encryption: whoever knows the
// alphabet reads the password back. The program reads such values; it keeps
// the passwords it stores in the password file, never in this form.
#pragma once

#include <QByteArray>

// 16 distinct printable ASCII characters; the same alphabet serves both ways.
inline constexpr char PasswordAlphabet[] = "K7qXb2MzR9fTw4Lp";

// The scrambled text of the password's bytes (ANSI): 2n + 4 alphabet
// characters for the password padded with blanks to n >= 64 bytes, with a
// random key and random fillers, so the same password gives a different text
// each time; empty for an empty password. Readable by the older versions'
// reader and by DecodePassword.
QByteArray EncodePassword(const QByteArray &Password);
// The password back from its scrambled text, without the padding; empty for
// empty or unreadable input.
QByteArray DecodePassword(const QByteArray &Scrambled);
