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
    if (text.size() == 36) {
        bool uuid = true;
        for (int i = 0; i < 36; ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            const char c = text[i];
            uuid = uuid && (dash ? c == '-' : c != '\0' && std::strchr(ri::HexAlphabet, c) != nullptr);
        }
        if (uuid)
            return ri::Uuid;
    }
    if (allIn(ri::DigitAlphabet))
        return ri::Digits;
    if (allIn(ri::HexAlphabet) && text.size() % 2 == 0)
        return ri::Hex;
    return ri::AsText;
}

constexpr char Guard = '\x5a';

// Packs `text` (placed to end at the unreadable page of `textPage`) as it
// must be packed and reads it back; what went wrong, or empty. `packed` is
// set when the text was held packed.
QString packedTextFault(const QByteArray &text, GuardedPage &textPage, GuardedPage &heldPage, bool *packed)
{
    const int len = int(text.size());
    *packed = false;
    char *p = textPage.endingAt(size_t(len));
    std::memcpy(p, text.constData(), size_t(len));
    const unsigned form = ri::formOf(p, len);
    if (form != expectedForm(text))
        return QStringLiteral("form %1").arg(form);
    if (form == ri::AsText)
        return QString();
    *packed = true;
    const int held = ri::heldLength(form, len);
    if (held != (form == ri::Uuid ? 17 : (len + 1) / 2))
        return QStringLiteral("held length %1").arg(held);
    // Guards on both sides of the held bytes in a copy of the packing; the
    // held bytes then end at the unreadable page.
    std::array<char, ri::MaxPackedText + 2> out;
    out.fill(Guard);
    ri::pack(form, p, len, out.data() + 1);
    if (out[0] != Guard || out[size_t(held) + 1] != Guard)
        return QStringLiteral("packing wrote outside its bytes");
    char *h = heldPage.endingAt(size_t(held));
    std::memcpy(h, out.data() + 1, size_t(held));
    const unsigned inMap = ri::mapForm(form);
    if (ri::unpackedLength(inMap, h, held) != len)
        return QStringLiteral("unpacked length %1").arg(ri::unpackedLength(inMap, h, held));
    std::array<char, ri::MaxPackedText + 1> bytes;
    bytes.fill(Guard);
    if (ri::unpack(inMap, h, held, bytes.data()) != len || QByteArray(bytes.data(), len) != text
        || bytes[size_t(len)] != Guard)
        return QStringLiteral("bytes read back as %1").arg(QString::fromLatin1(bytes.data(), len));
    std::array<char16_t, ri::MaxPackedText + 1> wide;
    wide.fill(u'\x5a');
    if (ri::unpack(inMap, h, held, wide.data()) != len
        || QStringView(wide.data(), len) != QString::fromLatin1(text) || wide[size_t(len)] != u'\x5a')
        return QStringLiteral("characters read back as %1").arg(QStringView(wide.data(), len));
    return QString();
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
                    bool packed = false;
                    const QString fault = packedTextFault(text, textPage, heldPage, &packed);
                    QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("length %1, byte %2 at %3: %4")
                                                             .arg(len).arg(byte).arg(pos).arg(fault)));
                    packedSeen += packed ? 1 : 0;
                }
            }
        }
        QVERIFY(packedSeen > 0);
    }

    void uuidShapedTextsReadBack_data()
    {
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<bool>("heldAsUuid");
        QTest::newRow("as the server writes one") << QByteArray("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11") << true;
        QTest::newRow("nil") << QByteArray("00000000-0000-0000-0000-000000000000") << true;
        QTest::newRow("max") << QByteArray("ffffffff-ffff-ffff-ffff-ffffffffffff") << true;
        QTest::newRow("upper case") << QByteArray("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11") << false;
        QTest::newRow("mixed case") << QByteArray("a0eebc99-9C0B-4ef8-bb6d-6bb9bd380a11") << false;
        QTest::newRow("a dash out of place") << QByteArray("a0eebc9-99c0b-4ef8-bb6d-6bb9bd380a11") << false;
        QTest::newRow("without dashes") << QByteArray("a0eebc999c0b4ef8bb6d6bb9bd380a11") << false;
        QTest::newRow("in braces") << QByteArray("{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}") << false;
    }

    // A uuid as the server writes it is held in 17 bytes; texts of its shape
    // and just outside it (as they are, with one position changed to each of
    // the 256 byte values, one character shorter and one longer) take the
    // form their characters allow and read back as they were.
    void uuidShapedTextsReadBack()
    {
        QFETCH(QByteArray, base);
        QFETCH(bool, heldAsUuid);
        QCOMPARE(ri::formOf(base.constData(), int(base.size())) == ri::Uuid, heldAsUuid);
        GuardedPage textPage, heldPage;
        QVERIFY(textPage.valid() && heldPage.valid());
        QList<QByteArray> texts = {base, base.chopped(1), base + "0", base + "-"};
        for (int pos = 0; pos < base.size(); ++pos) {
            for (int byte = 0; byte < 256; ++byte) {
                QByteArray text = base;
                text[pos] = char(byte);
                texts.append(text);
            }
        }
        for (const QByteArray &text : texts) {
            bool packed = false;
            const QString fault = packedTextFault(text, textPage, heldPage, &packed);
            QVERIFY2(fault.isEmpty(), qPrintable(QString::fromLatin1(text.toHex()) + QStringLiteral(": ") + fault));
        }
    }
};

QTEST_APPLESS_MAIN(TestRowImage)
#include "tst_rowimage.moc"
