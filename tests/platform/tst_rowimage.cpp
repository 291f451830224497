// The packed forms of a stored value: which texts pack, and that a packed
// text unpacks to what arrived, for every length and every byte at every
// position. The text and the held bytes end where readable memory ends, so
// reading a byte past either stops the test.
#include "platform/db/kxrowimage.h"

#include <QtTest>
#include <sys/mman.h>
#include <unistd.h>

namespace ri = kxdb::rowimage;

namespace {

// Two pages, the second unreadable: a span placed at the end of the first is
// followed by nothing the process may read.
class GuardedPage
{
public:
    GuardedPage()
    {
        m_page = size_t(sysconf(_SC_PAGESIZE));
        void *p = mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_base = p == MAP_FAILED ? nullptr : static_cast<char *>(p);
        if (m_base)
            mprotect(m_base + m_page, m_page, PROT_NONE);
    }
    ~GuardedPage()
    {
        if (m_base)
            munmap(m_base, 2 * m_page);
    }
    bool valid() const { return m_base != nullptr; }
    // Room for `n` bytes that end at the unreadable page.
    char *endingAt(size_t n) { return m_base + m_page - n; }

private:
    char *m_base = nullptr;
    size_t m_page = 0;
};

// What the forms promise, character by character.
unsigned expectedForm(const QByteArray &text)
{
    const auto allIn = [&](const char *alphabet) {
        for (const char c : text)
            if (c == '\0' || !std::strchr(alphabet, c))
                return false;
        return true;
    };
    if (text.size() < 2 || text.size() > ri::MaxPackedText)
        return ri::AsText;
    if (allIn(ri::DigitAlphabet))
        return ri::Digits;
    if (allIn(ri::HexAlphabet) && text.size() % 2 == 0)
        return ri::Hex;
    return ri::AsText;
}

} // namespace

class TestRowImage : public QObject
{
    Q_OBJECT

private slots:
    void everyByteAtEveryPositionChoosesTheFormAndReadsBack_data()
    {
        QTest::addColumn<QByteArray>("alphabet");
        QTest::newRow("digits and signs") << QByteArray(ri::DigitAlphabet);
        QTest::newRow("hexadecimal digits") << QByteArray(ri::HexAlphabet);
        QTest::newRow("decimal digits only") << QByteArray("0123456789");
    }

    // Texts of 0 to 66 characters cycling through the alphabet, as they are
    // and with one position changed to each of the 256 byte values (edge
    // bytes of both alphabets, controls, NUL, bytes of multi-byte
    // characters): the form is the one the characters allow; a packed text
    // takes exactly its held length and unpacks to the same characters both
    // as bytes and as UTF-16.
    void everyByteAtEveryPositionChoosesTheFormAndReadsBack()
    {
        QFETCH(QByteArray, alphabet);
        GuardedPage textPage, heldPage;
        QVERIFY(textPage.valid() && heldPage.valid());
        constexpr char Guard = '\x5a';
        int packedSeen = 0;
        for (int len = 0; len <= ri::MaxPackedText + 2; ++len) {
            QByteArray base(len, Qt::Uninitialized);
            for (int i = 0; i < len; ++i)
                base[i] = alphabet[(i * 7 + len) % alphabet.size()];
            for (int pos = -1; pos < len; ++pos) {
                for (int byte = pos < 0 ? 255 : 0; byte < 256; ++byte) {
                    QByteArray text = base;
                    if (pos >= 0)
                        text[pos] = char(byte);
                    const auto where = [&] {
                        return QStringLiteral("length %1, byte %2 at %3").arg(len).arg(byte).arg(pos).toLatin1();
                    };
                    char *p = textPage.endingAt(size_t(len));
                    std::memcpy(p, text.constData(), size_t(len));
                    const unsigned form = ri::formOf(p, len);
                    QVERIFY2(form == expectedForm(text), where().constData());
                    if (form == ri::AsText)
                        continue;
                    ++packedSeen;
                    const int held = ri::heldLength(form, len);
                    QVERIFY2(held == (len + 1) / 2, where().constData());
                    // Guards on both sides of the held bytes in a copy of
                    // the packing; the held bytes then end at the unreadable page.
                    std::array<char, ri::MaxPackedText + 2> out;
                    out.fill(Guard);
                    ri::pack(form, p, len, out.data() + 1);
                    QVERIFY2(out[0] == Guard && out[size_t(held) + 1] == Guard, where().constData());
                    char *h = heldPage.endingAt(size_t(held));
                    std::memcpy(h, out.data() + 1, size_t(held));
                    QVERIFY2(ri::unpackedLength(form, h, held) == len, where().constData());
                    std::array<char, ri::MaxPackedText + 1> bytes;
                    bytes.fill(Guard);
                    QVERIFY2(ri::unpack(form, h, held, bytes.data()) == len, where().constData());
                    QVERIFY2(QByteArray(bytes.data(), len) == text && bytes[size_t(len)] == Guard, where().constData());
                    std::array<char16_t, ri::MaxPackedText + 1> wide;
                    wide.fill(u'\x5a');
                    QVERIFY2(ri::unpack(form, h, held, wide.data()) == len, where().constData());
                    QVERIFY2(QStringView(wide.data(), len) == QString::fromLatin1(text) && wide[size_t(len)] == u'\x5a',
                             where().constData());
                }
            }
        }
        QVERIFY(packedSeen > 0);
    }
};

QTEST_APPLESS_MAIN(TestRowImage)
#include "tst_rowimage.moc"
