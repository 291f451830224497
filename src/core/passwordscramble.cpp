/*
 * Turns a password into text built from a 16-character alphabet and back again. Each byte is split
 * into two nibbles, and each nibble is shifted by a random key k plus the byte's place i, counted
 * from 1. The text carries k itself, so decoding needs no other input. Both directions rely on one
 * layout and must change together.
 */
#include "passwordscramble.h"

#include <QRandomGenerator>

namespace passwordscramble_cpp {

constexpr int AlphabetSize = 16;

// Position (1..16) of c in the alphabet, 0 when absent.
int alphabetPos(char c)
{
    for (int i = 0; i < AlphabetSize; ++i) {
        if (PasswordAlphabet[i] == c)
            return i + 1;
    }
    return 0;
}

// Character k (1..16) of the alphabet.
char alphabetAt(int k)
{
    return PasswordAlphabet[k - 1];
}

int randomPosition()
{
    return int(QRandomGenerator::global()->bounded(1, AlphabetSize + 1));
}

} // namespace passwordscramble_cpp

QByteArray EncodePassword(const QByteArray &Password)
{
    using namespace passwordscramble_cpp;
    if (Password.isEmpty())
        return QByteArray();
    QByteArray p = Password;
    if (p.size() < 64)
        p.append(QByteArray(64 - p.size(), ' '));
    const int n = int(p.size());
    const int k = randomPosition();
    // High nibbles go in front, byte n first; low nibbles behind, byte 1 first.
    QByteArray front(n, '\0');
    QByteArray back(n, '\0');
    for (int i = 1; i <= n; ++i) {
        const int b = static_cast<unsigned char>(p[i - 1]);
        // For 'A' (0x41) with k = 3 and i = 1, the high nibble gives 4 + 3 + 1 = 8, so position 9,
        // and the low one position 6.
        front[n - i] = alphabetAt((b / 16 + k + i) % AlphabetSize + 1);
        back[i - 1] = alphabetAt((b % 16 + k + i) % AlphabetSize + 1);
    }
    return alphabetAt(randomPosition()) + front + alphabetAt(k) + alphabetAt(randomPosition()) + back
           + alphabetAt(randomPosition());
}

QByteArray DecodePassword(const QByteArray &Scrambled)
{
    using namespace passwordscramble_cpp;
    if (Scrambled.isEmpty())
        return QByteArray();
    const int length = int(Scrambled.size());
    // With n = 64 the length is 132 and h = 66, the place of k; the front half ends just before
    // it, and a filler separates it from the back half.
    const int h = length / 2;
    if (h < 1)
        return QByteArray();
    auto p = [&](int x) { return x >= 1 && x <= length ? alphabetPos(Scrambled[x - 1]) : -1; };
    const int k = p(h);
    QByteArray result;
    for (int i = 1; i <= h - 2; ++i) {
        const int hi = p(h - i);
        const int lo = p(h + i + 1);
        if (hi < 0 || lo < 0)
            return QByteArray();
        // 4095 is one less than a multiple of 16, so it also takes off the 1 added in encoding: 9
        // - 3 - 1 + 4095 = 4100 leaves 4.
        const int high = (hi - k - i + 4095) % 16;
        const int low = (lo - k - i + 4095) % 16;
        result.append(char(high * 16 + low));
    }
    // Blanks and control characters at both ends: the encoder's padding.
    qsizetype a = 0;
    qsizetype b = result.size();
    while (a < b && static_cast<unsigned char>(result[a]) <= 0x20)
        ++a;
    while (b > a && static_cast<unsigned char>(result[b - 1]) <= 0x20)
        --b;
    return result.mid(a, b - a);
}
