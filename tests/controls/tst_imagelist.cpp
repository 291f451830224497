// The image list: every object kind has its picture at its object-type code,
// the commands' image numbers have pictures, and no two pictures are alike.
#include "controls/kximagelist.h"

#include <QCryptographicHash>
#include <QSet>
#include <QtTest>

// Test functions with a _data partner run once per row that the partner adds. The class keeps no
// state of its own; what the tests share is the list returned by TkxImageList::Main(), which they
// only read, so their order does not matter.
class TestImageList : public QObject
{
    Q_OBJECT

private slots:
    void objectKindsByTypeCode_data();
    void objectKindsByTypeCode();
    void commandImageNumbers();
    void indexesWithoutPicture_data();
    void indexesWithoutPicture();
    void picturesAreDrawnAndDistinct();
    void mainListIsShared();
};

void TestImageList::objectKindsByTypeCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    // The kinds with their codes; code 3 is the connection's own user.
    const QList<QPair<int, const char *>> kinds{
        {2, "user"}, {3, "user-current"}, {4, "schema"}, {45, "table"}, {46, "index"}, {47, "view"},
        {48, "java-source"}, {49, "java-class"}, {50, "java-resource"}, {51, "procedure"},
        {52, "function"}, {53, "package"}, {54, "package-body"}, {55, "type"}, {56, "type-body"},
        {57, "trigger"}, {58, "sequence"}, {59, "cluster"}, {60, "synonym"},
        {61, "materialized-view"}, {62, "materialized-view-log"}, {63, "refresh-group"},
        {64, "database-link"}, {65, "library"}, {66, "constraint"}, {67, "profile"}, {68, "role"},
        {69, "tablespace"}, {70, "rollback-segment"}, {72, "directory"}, {73, "table-partition"},
        {74, "index-partition"}, {127, "rule"}, {128, "aggregate"}, {129, "policy"}, {154, "column"}};
    // The picture name serves both as the row's tag and as the expected value, so a failure report
    // shows at once which kind is affected.
    for (const auto &k : kinds)
        QTest::newRow(k.second) << k.first << QString::fromLatin1(k.second);
}

void TestImageList::objectKindsByTypeCode()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    // The type code is used directly as the image index, without a mapping in between: code 45
    // must give "table" here. The icon is checked as well because a name alone would not prove
    // that there is a picture behind it.
    QCOMPARE(TkxImageList::ImageName(code), name);
    QVERIFY(!TkxImageList::Main()->Icon(code).isNull());
}

void TestImageList::commandImageNumbers()
{
    // Image numbers that the main window, the connection window and the
    // other windows give their commands, icons and tree nodes.
    const QList<int> used{0,   1,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,
                          17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,
                          31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  75,  76,
                          79,  80,  81,  82,  86,  87,  88,  91,  92,  93,  94,  95,  96,  97,  98,
                          99,  100, 101, 103, 105, 106, 107, 110, 111, 112, 115, 116, 117, 118,
                          119, 120, 124, 125, 126, 130, 131, 132, 133, 134, 135, 136, 137, 138,
                          139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152,
                          153, 155, 156, 157, 158, 159};
    for (int i : used)
        QVERIFY2(!TkxImageList::Main()->Icon(i).isNull(), qPrintable(QString::number(i)));
    // The count includes the numbers that have no picture, so the last index is 159. The row
    // "beyond the list" in indexesWithoutPicture_data uses 160 for this reason and has to change
    // together with this number.
    QCOMPARE(TkxImageList::Main()->Count(), 160);
    QCOMPARE(kximg::LoginSchema, 126);
    QCOMPARE(TkxImageList::ImageName(kximg::Sql), QStringLiteral("sql"));
}

void TestImageList::indexesWithoutPicture_data()
{
    // The rows cover both edges and the gaps: -1 lies below the range, 71 and 77 are inside it but
    // have no picture, and 160 is the first index past the end.
    QTest::addColumn<int>("index");
    QTest::newRow("none") << -1;
    QTest::newRow("code without kind") << 71;
    QTest::newRow("unused number") << 77;
    QTest::newRow("beyond the list") << 160;
    QTest::newRow("far beyond") << 100000;
}

void TestImageList::indexesWithoutPicture()
{
    QFETCH(int, index);
    QVERIFY(TkxImageList::Main()->Icon(index).isNull());
    QCOMPARE(TkxImageList::ImageName(index), QString());
}

void TestImageList::picturesAreDrawnAndDistinct()
{
    // Maps the hash of a picture to the index where it was first met, so that a clash can name
    // both indexes.
    QHash<QByteArray, int> seen;
    int pictures = 0;
    for (int i = 0; i < TkxImageList::Main()->Count(); ++i) {
        if (TkxImageList::ImageName(i).isEmpty())
            continue;
        ++pictures;
        // One fixed pixel format makes the bytes comparable between pictures, and at 4 bytes per
        // pixel a 16-pixel line has no padding that could enter the hash.
        const QImage image = TkxImageList::Main()->Icon(i).pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
        // The pixel loops below and the hash assume exactly 16 by 16 pixels, so the size is
        // checked before either runs.
        QCOMPARE(image.size(), QSize(16, 16));
        int painted = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                painted += qAlpha(image.pixel(x, y)) > 0;
        // Counts pixels that are at least partly opaque; 21 of the 256 are enough to pass.
        QVERIFY2(painted > 20, qPrintable(QStringLiteral("index %1 is nearly empty").arg(i)));
        const QByteArray hash = QCryptographicHash::hash(
            QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()),
            QCryptographicHash::Sha1);
        QVERIFY2(!seen.contains(hash),
                 qPrintable(QStringLiteral("indexes %1 and %2 look the same").arg(seen.value(hash)).arg(i)));
        seen.insert(hash, i);
    }
    // Unnamed indexes are skipped above, so if ImageName returned nothing but empty strings, the
    // loop would pass without checking a picture. This lower bound rules that out.
    QVERIFY(pictures > 130);
}

void TestImageList::mainListIsShared()
{
    QCOMPARE(TkxImageList::Main(), TkxImageList::Main());
    TkxImageList own;
    // A list created separately must draw the same picture pixel for pixel, though it is a
    // different object from the shared one.
    QCOMPARE(own.Icon(45).pixmap(16).toImage(), TkxImageList::Main()->Icon(45).pixmap(16).toImage());
    QCOMPARE(own.Icon(45).pixmap(32).size(), QSize(32, 32));
}

QTEST_MAIN(TestImageList)
#include "tst_imagelist.moc"
