/*
 * Paints a QFrame's border from four kept edge strips instead of running the style on each paint.
 * Paint builds a key from what the drawing depends on and asks a store shared by the frames for
 * the strips; on a miss, draw lets the style paint once into an image, checks it and cuts the
 * edges out. Where the strips could not stand in for the style's drawing, Paint returns false and
 * leaves the frame to its caller.
 */
#include "controls/framecache.h"

#include "controls/keptdrawings.h"

#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QStyleOptionFrame>

#include <array>

namespace kxframecache {

namespace {

// What the style's drawing of a frame depends on.
struct Key
{
    const QStyle *style;
    // QPalette's cacheKey changes when the palette is altered, so a recoloured frame does not
    // match its old strips.
    qint64 palette;
    QSize size;
    QRect rect;
    // Paint fills these by position and they are all int: a changed order here would still compile
    // but mix up the values.
    int state, direction, shape, features, lineWidth, midLineWidth, frameWidth;

    bool operator==(const Key &) const = default;
};

struct Kept
{
    bool usable = false; // false: the style's frame is drawn as usual
    std::array<QImage, 4> edges;
    std::array<QPoint, 4> at;
};

// The frames drawn last.
kxkept::TkxKeptDrawings<Key, Kept, 8> &keptFrames()
{
    // The key names no widget, so two frames of equal size, style and options share one entry.
    static kxkept::TkxKeptDrawings<Key, Kept, 8> frames;
    return frames;
}

// Every pixel either untouched or covered whole, and nothing drawn inside
// the edges: copying the edges then gives the style's own pixels.
bool keepable(const QImage &image, const QRect &inside)
{
    const auto wholeOrNone = [](const QRgb *from, const QRgb *to) {
        for (; from != to; ++from)
            if (qAlpha(*from) != 0 && qAlpha(*from) != 255)
                return false;
        return true;
    };
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        if (y < inside.top() || y > inside.bottom()) {
            if (!wholeOrNone(line, line + image.width()))
                return false;
            continue;
        }
        // right() is the last column inside, hence the + 1: at width 100 with a frame of 2, inside
        // spans 2 to 97 and the right edge starts at 98.
        if (!wholeOrNone(line, line + inside.left()) || !wholeOrNone(line + inside.right() + 1, line + image.width()))
            return false;
        // Untouched inside: transparent is all bits clear (premultiplied).
        QRgb any = 0;
        for (int x = inside.left(); x <= inside.right(); ++x)
            any |= line[x];
        if (any != 0)
            return false;
    }
    return true;
}

Kept draw(QFrame *frame, const QStyleOptionFrame &option, const Key &key)
{
    Kept kept;
    const int fw = key.frameWidth;
    const QSize size = key.size;
    // At least one pixel must remain inside: with a frame width of 2, a width of 4 is refused and
    // 5 is accepted.
    if (fw <= 0 || option.rect != QRect(QPoint(0, 0), size) || size.width() <= 2 * fw || size.height() <= 2 * fw)
        return kept;
    const QImage image = kxkept::DrawAsOnWidget(
        frame, 1.0, [&](QPainter &p) { frame->style()->drawControl(QStyle::CE_ShapedFrame, &option, &p, frame); });
    const QRect inside = option.rect.adjusted(fw, fw, -fw, -fw);
    if (!keepable(image, inside))
        return kept;
    const int w = size.width(), h = size.height();
    // Top and bottom take the corners, so no strips overlap: 100 x 50 with a frame of 2 gives two
    // strips of 100 x 2 and two of 2 x 46.
    const std::array<QRect, 4> parts{QRect(0, 0, w, fw), QRect(0, h - fw, w, fw), QRect(0, fw, fw, h - 2 * fw),
                                     QRect(w - fw, fw, fw, h - 2 * fw)};
    for (size_t i = 0; i < parts.size(); ++i) {
        kept.edges[i] = image.copy(parts[i]);
        kept.at[i] = parts[i].topLeft();
    }
    kept.usable = true;
    return kept;
}

} // namespace

// False is returned before anything is painted, the corner included.
bool Paint(QFrame *frame, const QStyleOptionFrame &option, const QRect &corner)
{
    // The strips are drawn at a ratio of 1.0 and would be scaled on other screens.
    if (frame->devicePixelRatioF() != 1.0)
        return false;
    const Key key{frame->style(),       option.palette.cacheKey(), frame->size(),      option.rect,
                  int(option.state),    int(option.direction),     int(option.frameShape), int(option.features),
                  option.lineWidth,     option.midLineWidth,       frame->frameWidth()};
    const Kept &kept = keptFrames().Get(key, [&] { return draw(frame, option, key); });
    if (!kept.usable)
        return false;
    QPainter p(frame);
    if (corner.isValid()) {
        QStyleOption cornerOption;
        cornerOption.initFrom(frame);
        cornerOption.rect = corner;
        frame->style()->drawPrimitive(QStyle::PE_PanelScrollAreaCorner, &cornerOption, &p, frame);
    }
    for (size_t i = 0; i < kept.edges.size(); ++i)
        p.drawImage(kept.at[i], kept.edges[i]);
    return true;
}

} // namespace kxframecache
