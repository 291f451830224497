/*
 * Paints a caller's drawing into a transparent image matching a widget's size, colors and font.
 */
#include "controls/keptdrawings.h"

#include <QPainter>
#include <QWidget>

namespace kxkept {

QImage DrawAsOnWidget(const QWidget *widget, qreal dpr, const std::function<void(QPainter &)> &draw)
{
    // The size is in device pixels: 20 by 10 at ratio 1.5 gives 30 by 15.
    QImage image((QSizeF(widget->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels.
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setPen(widget->palette().color(widget->foregroundRole()));
        p.setBackground(widget->palette().brush(widget->backgroundRole()));
        p.setFont(widget->font());
        draw(p);
    }
    return image;
}

} // namespace kxkept
