#include "controls/celltext.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QVarLengthArray>

#include <array>
#include <bitset>
#include <cmath>
#include <memory>
#include <vector>

namespace kxcelltext {

namespace {

constexpr char16_t First = 0x20; // the characters the glyph way knows: printable ASCII
constexpr char16_t Last = 0x7e;
constexpr int Count = Last - First + 1;
constexpr qsizetype LongestText = 512;
constexpr size_t MaxFonts = 16;

int slot(char16_t c) { return c - First; }

// What a font does between two characters, learnt from its own layout: a
// pair is plain when the second glyph sits exactly one nominal advance after
// the first and neither is replaced.
struct FontGlyphs
{
    QFont font; // as resolved for the painter's device
    int dpi = 0;
    bool usable = false;
    QRawFont raw;
    qreal ascent = 0;
    qreal descent = 0;
    // How far any glyph's ink reaches past its advance box (left, right) and
    // past the line's ascent and descent (above, below), in pixels, >= 0.
    qreal inkLeft = 0, inkRight = 0, inkAbove = 0, inkBelow = 0;
    std::array<quint32, Count> glyph{};
    std::array<qreal, Count> advance{};
    std::bitset<Count> inFont;
    std::bitset<Count * Count> known; // pair (a, b) at a * Count + b
    std::bitset<Count * Count> odd;   // known and not plain
    std::bitset<Count> learnt;        // rows taught: every pair with the character
    std::bitset<Count> oddFirst;      // placed off its origin at the start of a text
    std::bitset<Count> oddLast;       // its own advance differs at the end of a text
    std::bitset<Count> wanted;
    bool learnPosted = false;

    void markPair(int a, int b, bool plain)
    {
        known.set(size_t(a * Count + b));
        odd.set(size_t(a * Count + b), !plain);
    }
};

std::vector<std::unique_ptr<FontGlyphs>> &fonts()
{
    static std::vector<std::unique_ptr<FontGlyphs>> list;
    static const bool released = [] {
        // Fonts and font engines go with the application, not at exit.
        qAddPostRoutine([] { fonts().clear(); });
        return true;
    }();
    Q_UNUSED(released);
    return list;
}

// One line of `text` laid out as drawText lays it out; its glyphs, when they
// come from the given raw font as one run of one glyph per character.
bool layOut(const QFont &font, const QRawFont &raw, const QString &text, QList<quint32> &glyphs, QList<QPointF> &positions,
            qreal *width = nullptr, qreal *ascent = nullptr, qreal *descent = nullptr)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return false;
    }
    line.setLineWidth(0x01000000);
    layout.endLayout();
    if (width)
        *width = line.naturalTextWidth();
    if (ascent)
        *ascent = line.ascent();
    if (descent)
        *descent = line.descent();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs[0].rawFont() != raw)
        return false;
    glyphs = runs[0].glyphIndexes();
    positions = runs[0].positions();
    return glyphs.size() == text.size() && positions.size() == text.size();
}

// Every pair with `a` on either side, from one line "a x a y a … a".
void learnRow(FontGlyphs &f, int a)
{
    if (f.learnt.test(size_t(a)))
        return;
    f.learnt.set(size_t(a));
    QString text;
    text.reserve(2 * Count + 1);
    std::vector<int> slotOf;
    slotOf.reserve(2 * Count + 1);
    for (int x = 0; x < Count; ++x) {
        text += QChar(char16_t(First + a));
        text += QChar(char16_t(First + x));
        slotOf.push_back(a);
        slotOf.push_back(x);
    }
    text += QChar(char16_t(First + a));
    slotOf.push_back(a);

    QList<quint32> glyphs;
    QList<QPointF> positions;
    qreal width = 0;
    if (!layOut(f.font, f.raw, text, glyphs, positions, &width)) {
        // Something joins or leaves the run (a ligature, another font): the
        // character alone and every pair on its own.
        const QString alone(QChar(char16_t(First + a)));
        const bool plainAlone = f.inFont.test(size_t(a)) && layOut(f.font, f.raw, alone, glyphs, positions, &width)
                                && glyphs[0] == f.glyph[size_t(a)] && positions[0].x() == 0;
        f.oddFirst.set(size_t(a), !plainAlone);
        f.oddLast.set(size_t(a), !plainAlone || width != f.advance[size_t(a)]);
        for (int x = 0; x < Count; ++x) {
            for (const auto &[l, r] : {std::pair{a, x}, std::pair{x, a}}) {
                const QString pair = QString(QChar(char16_t(First + l))) + QChar(char16_t(First + r));
                QList<quint32> g;
                QList<QPointF> p;
                const bool plain = f.inFont.test(size_t(l)) && f.inFont.test(size_t(r)) && layOut(f.font, f.raw, pair, g, p)
                                   && g[0] == f.glyph[size_t(l)] && g[1] == f.glyph[size_t(r)] && p[0].x() == 0
                                   && p[1] == QPointF(f.advance[size_t(l)], p[0].y());
                f.markPair(l, r, plain);
            }
        }
        return;
    }
    // Offset of each glyph from where the nominal advances put it (the run's
    // positions are on the line's baseline).
    const qreal baseline = positions[0].y();
    qreal nominal = 0;
    std::vector<qreal> shift(size_t(text.size()));
    std::vector<bool> alone(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int s = slotOf[size_t(i)];
        shift[size_t(i)] = positions[i].x() - nominal;
        alone[size_t(i)] = !f.inFont.test(size_t(s)) || glyphs[i] != f.glyph[size_t(s)] || positions[i].y() != baseline;
        nominal += f.advance[size_t(s)];
    }
    f.oddFirst.set(size_t(a), shift[0] != 0 || alone[0]);
    f.oddLast.set(size_t(a), alone.back() || width - nominal != shift.back());
    for (qsizetype i = 1; i < text.size(); ++i) {
        const bool plain = !alone[size_t(i - 1)] && !alone[size_t(i)] && shift[size_t(i)] == shift[size_t(i - 1)];
        f.markPair(slotOf[size_t(i - 1)], slotOf[size_t(i)], plain);
    }
}

void learnWanted(FontGlyphs &f)
{
    f.learnPosted = false;
    for (int a = 0; a < Count; ++a)
        if (f.wanted.test(size_t(a)))
            learnRow(f, a);
    f.wanted.reset();
}

FontGlyphs *fontGlyphs(const QPainter *painter)
{
    const QFont &font = painter->font();
    const int dpi = painter->device() ? painter->device()->logicalDpiY() : 0;
    auto &list = fonts();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->dpi == dpi && list[i]->font == font) {
            if (i > 0)
                std::swap(list[i], list[0]); // the last used first
            return list[0].get();
        }
    }
    auto f = std::make_unique<FontGlyphs>();
    f->font = font;
    f->dpi = dpi;
    f->raw = QRawFont::fromFont(font);
    f->usable = f->raw.isValid() && !font.underline() && !font.overline() && !font.strikeOut()
                && font.capitalization() == QFont::MixedCase && font.wordSpacing() == 0
                && (font.letterSpacing() == 0 || (font.letterSpacingType() == QFont::PercentageSpacing && font.letterSpacing() == 100));
    if (f->usable) {
        QString chars;
        for (int s = 0; s < Count; ++s)
            chars += QChar(char16_t(First + s));
        const QList<quint32> glyphs = f->raw.glyphIndexesForString(chars);
        const QList<QPointF> advances = f->raw.advancesForGlyphIndexes(glyphs);
        for (int s = 0; s < Count && s < glyphs.size() && s < advances.size(); ++s) {
            f->glyph[size_t(s)] = glyphs[s];
            f->advance[size_t(s)] = advances[s].x();
            f->inFont.set(size_t(s), glyphs[s] != 0);
        }
        // The line metrics of a text in this font alone.
        QList<quint32> g;
        QList<QPointF> p;
        f->usable = layOut(font, f->raw, QStringLiteral("x"), g, p, nullptr, &f->ascent, &f->descent);
        for (int s = 0; s < Count; ++s) {
            if (!f->inFont.test(size_t(s)))
                continue;
            const QRectF ink = f->raw.boundingRect(f->glyph[size_t(s)]); // y grows downwards from the baseline
            if (ink.isEmpty())
                continue;
            f->inkLeft = qMax(f->inkLeft, -ink.left());
            f->inkRight = qMax(f->inkRight, ink.right() - f->advance[size_t(s)]);
            f->inkAbove = qMax(f->inkAbove, -ink.top() - f->ascent);
            f->inkBelow = qMax(f->inkBelow, ink.bottom() - f->descent);
        }
    }
    if (list.size() >= MaxFonts)
        list.pop_back();
    list.insert(list.begin(), std::move(f));
    return list.front().get();
}

// Whether every character and neighbouring pair of `text` is known to be
// plain; what is not known yet goes on the font's list to learn. The first
// and last glyphs' own offset and advance are known from their rows.
bool plainText(FontGlyphs &f, const QString &text)
{
    const QChar *c = text.constData();
    const qsizetype n = text.size();
    if (n == 0)
        return false;
    bool plain = true;
    int previous = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = c[i].unicode();
        if (u < First || u > Last)
            return false;
        const int s = slot(u);
        if (!f.inFont.test(size_t(s)))
            return false;
        if (previous >= 0) {
            const size_t pair = size_t(previous * Count + s);
            if (!f.known.test(pair)) {
                f.wanted.set(size_t(previous));
                plain = false;
            } else if (f.odd.test(pair)) {
                return false;
            }
        }
        previous = s;
    }
    const int first = slot(c[0].unicode());
    const int last = slot(c[n - 1].unicode());
    for (const int s : {first, last}) {
        if (!f.learnt.test(size_t(s))) {
            f.wanted.set(size_t(s));
            plain = false;
        }
    }
    return plain && !f.oddFirst.test(size_t(first)) && !f.oddLast.test(size_t(last));
}

void postLearning(FontGlyphs &f)
{
    if (f.learnPosted || f.wanted.none())
        return;
    f.learnPosted = true;
    const QFont font = f.font;
    const int dpi = f.dpi;
    QTimer::singleShot(0, [font, dpi] {
        for (auto &entry : fonts())
            if (entry->dpi == dpi && entry->font == font)
                learnWanted(*entry);
    });
}

bool integral(qreal v) { return v == std::floor(v); }

// A coordinate truncated to 1/64 pixel, toward zero.
qreal fixedPoint(qreal v) { return qreal(int(v * 64)) / 64; }

} // namespace

namespace {

// Draws `text` in `rect`; with `bounds`, as if the painter were clipped to it.
bool drawCell(QPainter *painter, const QRect &rect, Qt::Alignment alignment, const QString &text, const QRect *bounds)
{
    const int flags = int((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine);
    const auto viaDrawText = [&] {
        if (bounds) {
            painter->save();
            painter->setClipRect(*bounds, Qt::IntersectClip);
        }
        painter->drawText(rect, flags, text);
        if (bounds)
            painter->restore();
        return false;
    };
    const QTransform &t = painter->transform();
    if (text.isEmpty() || text.size() > LongestText || painter->layoutDirection() == Qt::RightToLeft
        || t.type() > QTransform::TxTranslate || !integral(t.dx()) || !integral(t.dy()))
        return viaDrawText();
    FontGlyphs &f = *fontGlyphs(painter);
    if (!f.usable || !plainText(f, text)) {
        postLearning(f);
        return viaDrawText();
    }
    const qsizetype n = text.size();
    QVarLengthArray<quint32, 64> glyphs(n);
    QVarLengthArray<QPointF, 64> positions(n);
    qreal x = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const int s = slot(text.at(i).unicode());
        glyphs[i] = f.glyph[size_t(s)];
        positions[i] = QPointF(x, 0);
        x += f.advance[size_t(s)];
    }
    const qreal width = x;
    const QRectF r(rect);
    const qreal height = f.ascent + f.descent;
    const qreal yoff = (r.height() - height) / 2;
    qreal xoff = 0;
    if (flags & Qt::AlignRight)
        xoff = r.width() - width;
    else if (flags & Qt::AlignHCenter)
        xoff = (r.width() - width) / 2;
    // The line's origin goes to 26.6 fixed point first, as a text layout
    // places it; the glyphs then sit at exact fixed-point offsets from it.
    const QPointF origin(fixedPoint(r.x() + xoff), fixedPoint(r.y() + yoff) + f.ascent);
    // drawText clips to `rect` when the line does not fit in it; `bounds`
    // holds `rect`, so that clip keeps the ink inside both.
    bool clip = false;
    QRectF clipTo;
    if (!r.contains(QRectF(r.x() + xoff, r.y() + yoff, width, height))) {
        clip = true;
        clipTo = bounds ? r.intersected(QRectF(*bounds)) : r;
    } else if (bounds) {
        // Where the ink may reach, a pixel more on each side for the
        // rasterizer's rounding and sub-pixel placing.
        const QRectF ink(QPointF(origin.x() - f.inkLeft - 1, origin.y() - f.ascent - f.inkAbove - 1),
                         QPointF(origin.x() + width + f.inkRight + 1, origin.y() + f.descent + f.inkBelow + 1));
        if (!QRectF(*bounds).contains(ink)) {
            clip = true;
            clipTo = QRectF(*bounds);
        }
    }
    // Glyphs whose ink lies wholly outside the clip (the end of a text
    // longer than its cell) are left out of the run.
    qsizetype first = 0, last = n;
    if (clip) {
        while (first < last
               && origin.x() + positions[first].x() + f.advance[size_t(slot(text.at(first).unicode()))] + f.inkRight + 1
                      <= clipTo.left())
            ++first;
        while (last > first && origin.x() + positions[last - 1].x() - f.inkLeft - 1 >= clipTo.right())
            --last;
        if (first == last)
            return true;
    }
    QGlyphRun run;
    run.setRawFont(f.raw);
    run.setRawData(glyphs.constData() + first, positions.constData() + first, int(last - first));
    if (clip) {
        painter->save();
        painter->setClipRect(clipTo, Qt::IntersectClip);
    }
    painter->drawGlyphRun(origin, run);
    if (clip)
        painter->restore();
    return true;
}

} // namespace

bool DrawCellText(QPainter *painter, const QRect &rect, Qt::Alignment alignment, const QString &text)
{
    return drawCell(painter, rect, alignment, text, nullptr);
}

bool DrawCellText(QPainter *painter, const QRect &rect, Qt::Alignment alignment, const QString &text, const QRect &bounds)
{
    return drawCell(painter, rect, alignment, text, &bounds);
}

QSize CheckBoxSize()
{
    static const QSize size = [] {
        const auto *style = QApplication::style();
        return QSize(style->pixelMetric(QStyle::PM_IndicatorWidth), style->pixelMetric(QStyle::PM_IndicatorHeight));
    }();
    return size;
}

QRect CheckBoxRect(const QRect &cell)
{
    const QSize box = CheckBoxSize();
    return QRect(cell.left() + (cell.width() - box.width()) / 2, cell.top() + (cell.height() - box.height()) / 2,
                 box.width(), box.height());
}

} // namespace kxcelltext
