// Grid cell text: every text looks exactly as QPainter::drawText draws it in a
// cell (compared pixel by pixel), plain text goes the glyph way once its font
// is learnt, and a first paint draws without waiting for the learning.
#include "controls/celltext.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

enum class FontKind { App, BoldItalic, Large, Fixed, Tiny };

QFont fontOf(FontKind kind)
{
    QFont f = QGuiApplication::font();
    switch (kind) {
    case FontKind::App: break;
    case FontKind::BoldItalic:
        f.setBold(true);
        f.setItalic(true);
        break;
    case FontKind::Large: f.setPointSizeF(15.5); break;
    case FontKind::Fixed: f = QFontDatabase::systemFont(QFontDatabase::FixedFont); break;
    case FontKind::Tiny: f.setPixelSize(7); break; // shorter than the cell
    }
    return f;
}

// A grid's first paint of `text` in `font`: drawn at once, what the font does
// between its characters learnt after the paint, when events run.
void paintOnceAndLearn(const QFont &font, const QString &text)
{
    QImage img(120, 22, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setFont(font);
    kxcelltext::DrawCellText(&p, QRect(0, 0, 100, 18), Qt::AlignLeft, text);
    p.end();
    QCoreApplication::processEvents();
}

// One cell's text the way the grid draws it once its font is learnt: the cell clipped (by the
// painter, or by the bounds handed to DrawCellText), the text in the cell less
// its margins (or in the whole cell, where ink past the advances reaches the
// cell's edge); the painter moved as a widget's paint may be.
enum class CellClip { Painter, Bounds };

QImage draw(bool reference, const QFont &font, Qt::Alignment alignment, const QString &text, bool *viaGlyphs = nullptr,
            CellClip cellClip = CellClip::Painter, bool margins = true)
{
    if (!reference)
        paintOnceAndLearn(font, text);
    QImage img(120, 22, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.translate(3, 1);
    p.setFont(font);
    p.setPen(QColor(20, 40, 200));
    const QRect cell(0, 0, 100, 18);
    const QRect r = margins ? cell.adjusted(2, 0, -3, 0) : cell;
    if (reference || cellClip == CellClip::Painter)
        p.setClipRect(cell);
    if (reference) {
        p.drawText(r, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine), text);
    } else {
        const bool glyphs = cellClip == CellClip::Bounds ? kxcelltext::DrawCellText(&p, r, alignment, text, cell)
                                                         : kxcelltext::DrawCellText(&p, r, alignment, text);
        if (viaGlyphs)
            *viaGlyphs = glyphs;
    }
    return img;
}

} // namespace

Q_DECLARE_METATYPE(FontKind)

class TestCellText : public QObject
{
    Q_OBJECT

private slots:
    void looksAsDrawText_data()
    {
        QTest::addColumn<QString>("text");
        const QStringList texts = {
            QStringLiteral("name 123"),
            QStringLiteral("2020-01-01 00:01:00"),
            QStringLiteral("-12,345.50"),
            QStringLiteral("AVATAR To Wa y. LT P."), // kerned pairs
            QStringLiteral("office file ffl"),       // ligatures
            QStringLiteral("x&y <a> \"q\" 'r' \\ ~|"),
            QStringLiteral("a\tb"),
            QStringLiteral("line\nbreak\rreturn"),
            QStringLiteral("  leading"),
            QStringLiteral("trailing  "),
            QStringLiteral(" "),
            QStringLiteral("W"),
            QStringLiteral("jfj"),      // ink left and right of the advances (italic)
            QStringLiteral("f"),
            QStringLiteral("."),
            QStringLiteral("Täst ÿ é"),
            QString::fromUtf8("日本語テキスト"),
            QString::fromUtf8("ascii then 日本 then ascii"),
            QString::fromUtf8("שלום abc"),
            QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789"), // wider than the cell
        };
        for (const QString &t : texts)
            QTest::newRow(qPrintable(QString(t).replace(QLatin1Char('\n'), QLatin1Char('|')))) << t;
    }

    // Every font and alignment against drawText, pixel by pixel; the cell
    // clipped by the painter or by the bounds, with and without margins.
    void looksAsDrawText()
    {
        QFETCH(QString, text);
        for (FontKind kind : {FontKind::App, FontKind::BoldItalic, FontKind::Large, FontKind::Fixed, FontKind::Tiny}) {
            const QFont font = fontOf(kind);
            for (Qt::Alignment a : {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter}) {
                for (CellClip clip : {CellClip::Painter, CellClip::Bounds}) {
                    for (bool margins : {true, false}) {
                        const QImage expected = draw(true, font, a, text, nullptr, clip, margins);
                        const QImage actual = draw(false, font, a, text, nullptr, clip, margins);
                        if (actual != expected) {
                            expected.save(QDir::temp().filePath(QStringLiteral("celltext-expected.png")));
                            actual.save(QDir::temp().filePath(QStringLiteral("celltext-actual.png")));
                        }
                        QVERIFY2(actual == expected, qPrintable(QStringLiteral("font %1 %2, alignment %3, %4, %5")
                                                                    .arg(font.family())
                                                                    .arg(int(kind))
                                                                    .arg(int(a))
                                                                    .arg(clip == CellClip::Bounds ? "bounds" : "painter clip")
                                                                    .arg(margins ? "margins" : "no margins")));
                    }
                }
            }
        }
    }

    // Text a data grid shows most (numbers, dates, plain words) takes the
    // glyph way in the application font; other scripts do not.
    void plainTextTakesGlyphWay_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("viaGlyphs");
        QTest::newRow("date") << QStringLiteral("2020-01-01 00:01:00") << true;
        QTest::newRow("number") << QStringLiteral("-12345.50") << true;
        QTest::newRow("japanese") << QString::fromUtf8("日本語") << false;
        QTest::newRow("control character") << QStringLiteral("a\tb") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void plainTextTakesGlyphWay()
    {
        QFETCH(QString, text);
        QFETCH(bool, viaGlyphs);
        bool glyphs = !viaGlyphs;
        draw(false, fontOf(FontKind::App), Qt::AlignLeft, text, &glyphs);
        QCOMPARE(glyphs, viaGlyphs);
    }

    // A font met for the first time draws through drawText at once and is
    // learnt after the paint; the next paint takes the glyph way.
    void firstPaintDoesNotWait()
    {
        QFont font = QGuiApplication::font();
        font.setPointSizeF(11.25); // a size no other test uses
        QImage img(120, 22, QImage::Format_ARGB32_Premultiplied);
        const QString text = QStringLiteral("12:34");
        auto paint = [&] {
            img.fill(Qt::white);
            QPainter p(&img);
            p.setFont(font);
            return kxcelltext::DrawCellText(&p, QRect(2, 0, 95, 18), Qt::AlignLeft, text);
        };
        QVERIFY(!paint());
        const QImage first = img;
        QCoreApplication::processEvents();
        QVERIFY(paint());
        QCOMPARE(img, first);
    }
};

QTEST_MAIN(TestCellText)
#include "tst_celltext.moc"
