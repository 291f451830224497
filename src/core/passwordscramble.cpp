#include "passwordscramble.h"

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

} // namespace passwordscramble_cpp

QByteArray DecodePassword(const QByteArray &Scrambled)
{
    using namespace passwordscramble_cpp;
    if (Scrambled.isEmpty())
        return QByteArray();
    const int length = int(Scrambled.size());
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
