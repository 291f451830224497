// The scrambled passwords older settings hold, written as the older program
// wrote them (this one only reads them back, DecodePassword), for the tests'
// settings fixtures. Header only: the tests that use it link the core layer.
#pragma once

#include "core/passwordscramble.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace kxtest {

// The scrambled form older settings hold for a password (the program only
// reads it back, DecodePassword): 2n + 4 alphabet characters for a password
// padded with blanks to n >= 64 bytes; empty for an empty password.
inline QByteArray EncodePassword(const QByteArray &password)
{
    if (password.isEmpty())
        return QByteArray();
    auto at = [](int k) { return PasswordAlphabet[k - 1]; }; // counted from 1
    auto random = [] { return int(QRandomGenerator::global()->bounded(1, 17)); };
    QByteArray p = password;
    if (p.size() < 64)
        p.append(QByteArray(64 - p.size(), ' '));
    const int n = int(p.size());
    const int k = random();
    // High nibbles go in front, byte n first; low nibbles behind, byte 1 first.
    QByteArray front(n, '\0');
    QByteArray back(n, '\0');
    for (int i = 1; i <= n; ++i) {
        const int b = static_cast<unsigned char>(p[i - 1]);
        front[n - i] = at((b / 16 + k + i) % 16 + 1);
        back[i - 1] = at((b % 16 + k + i) % 16 + 1);
    }
    return at(random()) + front + at(k) + at(random()) + back + at(random());
}

} // namespace kxtest
