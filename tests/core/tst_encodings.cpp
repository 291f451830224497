/*
 * Checks the text-file encodings and the helpers that reason about characters as bytes or as
 * display columns. Whole-text encoding and decoding are tested by round trip and against fixed
 * bytes, and the streaming decoder is then held to the same results when its input arrives in
 * pieces. The remaining tests cover hex output, byte searches in the ANSI code page, and
 * conversion between full-width and half-width forms. ANSI means code page 932 here, where a
 * character takes one or two bytes and the second byte can look like ASCII.
 */
#include "core/encodings.h"
#include "core/widthconversion.h"

#include <QtTest>

// Lets the enum be stored in a QVariant, which test table columns and QFETCH rely on.
Q_DECLARE_METATYPE(TkxEncodingKind)

namespace {

// A row for each kind of text-file encoding.
void everyKind()
{
    QTest::addColumn<TkxEncodingKind>("kind");
    // The first entry spells out std::pair because that fixes the element type; the braced entries
    // after it are converted to it.
    for (auto [name, k] : {std::pair{"ansi", TkxEncodingKind::Ansi}, {"utf7", TkxEncodingKind::Utf7},
                           {"utf8", TkxEncodingKind::Utf8}, {"utf16le", TkxEncodingKind::Utf16LE},
                           {"utf16be", TkxEncodingKind::Utf16BE}})
        QTest::newRow(name) << k;
}

} // namespace

class tst_Encodings : public QObject
{
    Q_OBJECT

private slots:
    void optionValues_data();
    void optionValues();
    void roundTrip_data();
    void roundTrip();
    void knownBytes_data();
    void knownBytes();
    void decoderKeepsSplitCharacters_data();
    void decoderKeepsSplitCharacters();
    void ansiLacksCharacter();
    void stringToHex_data();
    void stringToHex();
    void leadBytes();
    void strPosFrom_data();
    void strPosFrom();
    void fullWidth_data();
    void fullWidth();
    void halfWidth_data();
    void halfWidth();
    void halfWidthCount_data();
    void halfWidthCount();
};

void tst_Encodings::optionValues_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<TkxEncodingKind>("kind");
    QTest::newRow("0 ansi") << 0 << TkxEncodingKind::Ansi;
    QTest::newRow("1 utf7") << 1 << TkxEncodingKind::Utf7;
    QTest::newRow("2 utf8") << 2 << TkxEncodingKind::Utf8;
    QTest::newRow("3 utf16le") << 3 << TkxEncodingKind::Utf16LE;
    QTest::newRow("4 utf16be") << 4 << TkxEncodingKind::Utf16BE;
    // Numbers outside 0 to 4, on either side, fall back to ANSI and raise no error.
    QTest::newRow("5 ansi") << 5 << TkxEncodingKind::Ansi;
    QTest::newRow("-1 ansi") << -1 << TkxEncodingKind::Ansi;
}

void tst_Encodings::optionValues()
{
    QFETCH(int, option);
    QFETCH(TkxEncodingKind, kind);
    QCOMPARE(TkxEncoding::fromOption(option).kind(), kind);
}

void tst_Encodings::roundTrip_data()
{
    everyKind();
}

void tst_Encodings::roundTrip()
{
    QFETCH(TkxEncodingKind, kind);
    const TkxEncoding enc(kind);
    // The characters are chosen for their risks and all exist in code page 932: kanji, half-width
    // kana with separate voice marks, the wave dash and the circled one. The plus sign opens an
    // encoded run in UTF-7 and so has to be escaped there, and the line end must stay CR LF.
    const QString text = QStringLiteral("SELECT * FROM 受注 WHERE 名前 = 'ｶﾞｷﾞ～①' -- +/=\r\n");
    QCOMPARE(enc.decode(enc.encode(text)), text);
}

void tst_Encodings::knownBytes_data()
{
    QTest::addColumn<TkxEncodingKind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("cp932 hiragana") << TkxEncodingKind::Ansi << QStringLiteral("あ") << QByteArray("\x82\xA0");
    // Windows maps 81 60 to U+FF5E, where other Shift-JIS tables give U+301C. A converter using
    // the other table would fail on this row.
    QTest::newRow("cp932 wave dash is windows mapping") << TkxEncodingKind::Ansi << QStringLiteral("～") << QByteArray("\x81\x60");
    QTest::newRow("cp932 circled one") << TkxEncodingKind::Ansi << QStringLiteral("①") << QByteArray("\x87\x40");
    QTest::newRow("cp932 half-width kana") << TkxEncodingKind::Ansi << QStringLiteral("ｱ") << QByteArray("\xB1");
    // The character is U+3042: its bits 00110000 01000010, cut into sixes, are 12, 4 and 8, which
    // Base64 writes as MEI. The plus and the hyphen open and close the run.
    QTest::newRow("utf7") << TkxEncodingKind::Utf7 << QStringLiteral("Hi あ") << QByteArray("Hi +MEI-");
    // The length is passed because a QByteArray made from a bare C string would stop at the zero
    // byte. Encoding adds no byte-order mark.
    QTest::newRow("utf16le") << TkxEncodingKind::Utf16LE << QStringLiteral("A") << QByteArray("A\0", 2);
    QTest::newRow("utf16be") << TkxEncodingKind::Utf16BE << QStringLiteral("A") << QByteArray("\0A", 2);
}

void tst_Encodings::knownBytes()
{
    QFETCH(TkxEncodingKind, kind);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(TkxEncoding(kind).encode(text), bytes);
    QCOMPARE(TkxEncoding(kind).decode(bytes), text);
}

void tst_Encodings::decoderKeepsSplitCharacters_data()
{
    everyKind();
}

// Fed one byte at a time, the decoder gives the same text as in one piece,
// including a character outside the BMP where the encoding has one.
void tst_Encodings::decoderKeepsSplitCharacters()
{
    QFETCH(TkxEncodingKind, kind);
    const TkxEncoding enc(kind);
    QString text = QStringLiteral("a表ｶﾞ\r\nz");
    // Code page 932 has no code for this character, U+1F600, and would turn it into a question
    // mark. In UTF-8 it takes four bytes and in UTF-16 a surrogate pair, so the decoder has to
    // hold back several bytes.
    if (kind != TkxEncodingKind::Ansi)
        text += QString::fromUtf8("\xF0\x9F\x98\x80");
    const QByteArray bytes = enc.encode(text);
    TkxTextDecoder decoder(enc);
    QString out;
    for (char b : bytes)
        out += decoder.decode(QByteArray(1, b));
    out += decoder.flush();
    QCOMPARE(out, text);
    // A stream cut inside a character ends with one replacement character.
    if (kind != TkxEncodingKind::Utf7) {
        TkxTextDecoder cut(enc);
        // Dropping one byte leaves the lone lead byte 95 in ANSI, two of three bytes in UTF-8 and
        // half a unit in UTF-16. The flush has to report that remainder and not swallow it.
        const QByteArray head = enc.encode(QStringLiteral("表")).chopped(1);
        QString got = cut.decode(head);
        got += cut.flush();
        QCOMPARE(got, QString(QChar(QChar::ReplacementCharacter)));
    }
}

// A character the code page lacks becomes one question mark and its neighbours stay.
// ToOptionEncodingText shows what a text would look like after being stored under an option
// number, so the Unicode options 2 and 3 return it unchanged.
void tst_Encodings::ansiLacksCharacter()
{
    QCOMPARE(TkxEncoding(TkxEncodingKind::Ansi).encode(QStringLiteral("a한b")), QByteArray("a?b"));
    QCOMPARE(ToOptionEncodingText(QStringLiteral("a한b"), 0), QStringLiteral("a?b"));
    QCOMPARE(ToOptionEncodingText(QStringLiteral("a한b"), 2), QStringLiteral("a한b"));
    QCOMPARE(ToOptionEncodingText(QStringLiteral("受注"), 3), QStringLiteral("受注"));
}

// The digits are the UTF-16 bytes, low byte first: U+8868 gives 68 88. A limit of -1 means the
// whole text, while another value is an exact byte count that cuts, even in the middle of a
// character, or pads with zero bytes.
void tst_Encodings::stringToHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("hex");
    QTest::newRow("A") << "A" << -1 << "4100";
    QTest::newRow("cut to 1") << "A" << 1 << "41";
    QTest::newRow("padded to 4") << "A" << 4 << "41000000";
    QTest::newRow("zero") << "A" << 0 << "";
    QTest::newRow("kanji") << QStringLiteral("表") << -1 << "6888";
}

void tst_Encodings::stringToHex()
{
    QFETCH(QString, text);
    QFETCH(int, maxBytes);
    QFETCH(QString, hex);
    QCOMPARE(StringToHex(text, maxBytes), hex);
}

void tst_Encodings::leadBytes()
{
    // Positions count characters from 1, not bytes: the kana is at 2 and the half-width one at 3.
    // Positions 0 and 4 lie outside the text and answer false.
    const QString s = QStringLiteral("aあｱ");
    QVERIFY(!IsLeadByteAt(s, 1));
    QVERIFY(IsLeadByteAt(s, 2));
    QVERIFY(!IsLeadByteAt(s, 3)); // half-width katakana is one byte
    QVERIFY(!IsLeadByteAt(s, 0));
    QVERIFY(!IsLeadByteAt(s, 4));
}

void tst_Encodings::strPosFrom_data()
{
    QTest::addColumn<QByteArray>("sub");
    QTest::addColumn<QByteArray>("s");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("pos");
    // "表" is 95 5C in the ANSI code page: its trail byte is a backslash.
    const QByteArray hyo("\x95\x5C", 2);
    QTest::newRow("simple") << QByteArray("b") << QByteArray("abcb") << 1 << 2;
    QTest::newRow("from start pos") << QByteArray("b") << QByteArray("abcb") << 3 << 4;
    // In 95 5C 5C the first 5C belongs to the kanji, so the match is at byte 3. A plain byte
    // search would report 2, inside a character.
    QTest::newRow("trail byte is no match") << QByteArray("\\") << (hyo + "\\") << 1 << 3;
    // Positions are 1-based, which leaves 0 free to mean that nothing was found, a start past the
    // end included.
    QTest::newRow("start beyond") << QByteArray("a") << QByteArray("ab") << 3 << 0;
    QTest::newRow("not found") << QByteArray("x") << QByteArray("ab") << 1 << 0;
}

void tst_Encodings::strPosFrom()
{
    QFETCH(QByteArray, sub);
    QFETCH(QByteArray, s);
    QFETCH(int, start);
    QFETCH(int, pos);
    QCOMPARE(StrPosFrom(sub, s, start), pos);
}

void tst_Encodings::fullWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("full");
    QTest::newRow("ascii") << "Az09!~" << QStringLiteral("Ａｚ０９！～");
    QTest::newRow("blank") << "a b" << QStringLiteral("ａ　ｂ");
    QTest::newRow("quotes") << "'\"" << QStringLiteral("’”");
    QTest::newRow("kana") << QStringLiteral("ｱｲｳｴｵｰ｡｢｣､･") << QStringLiteral("アイウエオー。「」、・");
    // A kana and the voice mark after it, two characters in half width, become a single one in
    // full width, so the text can get shorter. Where no joined form exists, as in the next row,
    // the mark is widened by itself.
    QTest::newRow("voiced joins") << QStringLiteral("ｶﾞｷﾞｳﾞﾊﾟﾎﾟ") << QStringLiteral("ガギヴパポ");
    QTest::newRow("mark that cannot join") << QStringLiteral("ｱﾞﾏﾟ") << QStringLiteral("ア゛マ゜");
    QTest::newRow("lone marks") << QStringLiteral("ﾞﾟ") << QStringLiteral("゛゜");
    QTest::newRow("kanji and hiragana unchanged") << QStringLiteral("漢字ひらがな") << QStringLiteral("漢字ひらがな");
    QTest::newRow("yen") << QStringLiteral("¥") << QStringLiteral("￥");
}

void tst_Encodings::fullWidth()
{
    QFETCH(QString, text);
    QFETCH(QString, full);
    QCOMPARE(ToFullWidth(text), full);
}

void tst_Encodings::halfWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("half");
    QTest::newRow("ascii") << QStringLiteral("Ａｚ０９！～") << "Az09!~";
    QTest::newRow("ideographic blank") << QStringLiteral("ａ　ｂ") << "a b";
    QTest::newRow("quotes") << QStringLiteral("’”") << "'\"";
    // These full forms narrow to plain ASCII, but narrowing does not undo widening for them: a
    // plain quote widens to the curly form and not back to this one.
    QTest::newRow("ascii full forms") << QStringLiteral("＇＂＼") << "'\"\\";
    QTest::newRow("voiced splits") << QStringLiteral("ガギヴパポ") << QStringLiteral("ｶﾞｷﾞｳﾞﾊﾟﾎﾟ");
    QTest::newRow("small kana") << QStringLiteral("ァッャ") << QStringLiteral("ｧｯｬ");
    // Small wi, we and ka have no half-width form, nor have hiragana and kanji, so they stay as
    // they are and nothing is lost.
    QTest::newRow("no half form") << QStringLiteral("ヰヱヵひらがな漢字") << QStringLiteral("ヰヱヵひらがな漢字");
    QTest::newRow("marks") << QStringLiteral("゛゜") << QStringLiteral("ﾞﾟ");
}

void tst_Encodings::halfWidth()
{
    QFETCH(QString, text);
    QFETCH(QString, half);
    QCOMPARE(ToHalfWidth(text), half);
    // Widening the narrowed text must lead back to the same full-width text. The row of ASCII full
    // forms is left out because its quotes come back in the curly form.
    if (QTest::currentDataTag() != QByteArray("ascii full forms"))
        QCOMPARE(ToFullWidth(half), ToFullWidth(text));
}

void tst_Encodings::halfWidthCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::newRow("ascii and kana") << QStringLiteral("abcｱ") << 4;
    QTest::newRow("hiragana") << QStringLiteral("あa") << 3;
    // A width of 2 goes to whatever is not a known narrow character, a tab included. The count
    // runs over UTF-16 units, so a surrogate pair comes to 2 + 2 = 4.
    QTest::newRow("tab") << "\t" << 2;
    QTest::newRow("surrogate pair") << QString::fromUtf8("\xF0\x9F\x98\x80") << 4;
    QTest::newRow("empty") << "" << 0;
}

void tst_Encodings::halfWidthCount()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QCOMPARE(GetHalfWidthCount(text), count);
}

QTEST_MAIN(tst_Encodings)
#include "tst_encodings.moc"
