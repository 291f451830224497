/*
 * Paints a resting scroll bar from a kept image and leaves the other cases to QScrollBar.
 * paintEvent builds a StateKey from the style option and looks it up in the process-wide
 * drawnStates; coveredWhole decides whether a fresh drawing may be reused. The mouse handlers
 * maintain m_pressed, which keeps a pressed bar off the image path.
 */
#include "controls/kxscrollbar.h"

#include "controls/keptdrawings.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

namespace {

// What the style's drawing of a resting scroll bar depends on.
struct StateKey
{
    // The pointer is compared, not followed. A style option field that affects the drawing must be
    // part of this key, or two different states would share one image.
    const QStyle *style;
    qint64 palette;
    QSize size;
    qreal dpr;
    int state, direction, orientation, minimum, maximum, position, value, singleStep, pageStep;
    bool upsideDown;

    bool operator==(const StateKey &) const = default;
};

// The resting states drawn last; a null image: the style left part of the
// bar uncovered, so it is drawn as usual.
kxkept::TkxKeptDrawings<StateKey, QImage, 16> &drawnStates()
{
    static kxkept::TkxKeptDrawings<StateKey, QImage, 16> states;
    return states;
}

bool coveredWhole(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        // Read as 32-bit pixels, so the image must be in a 32-bit format with alpha. One pixel
        // below alpha 255 rejects it.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

} // namespace

TkxScrollBar::TkxScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent) {}

void TkxScrollBar::paintEvent(QPaintEvent *event)
{
    // isSliderDown covers dragging the handle; m_pressed also covers a press on the arrows or the
    // groove.
    if (m_pressed || isSliderDown() || underMouse() || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    // No part is marked active, so the image fits a bar without the mouse over it.
    opt.activeSubControls = QStyle::SC_None;
    const qreal dpr = devicePixelRatioF();
    const StateKey key{style(),         opt.palette.cacheKey(), size(),         dpr,
                       int(opt.state),  int(opt.direction),     int(opt.orientation), opt.minimum,
                       opt.maximum,     opt.sliderPosition,     opt.sliderValue,      opt.singleStep,
                       opt.pageStep,    opt.upsideDown};
    const QImage &image = drawnStates().Get(key, [&] {
        QImage drawn = kxkept::DrawAsOnWidget(
            this, dpr, [&](QPainter &p) { style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this); });
        return coveredWhole(drawn) ? drawn : QImage();
    });
    if (image.isNull()) {
        QScrollBar::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.drawImage(QPoint(0, 0), image);
}

void TkxScrollBar::mousePressEvent(QMouseEvent *event)
{
    // Set before the base class acts, so that a repaint it causes already takes the live path; the
    // release clears it afterwards and repaints the resting state.
    m_pressed = true;
    QScrollBar::mousePressEvent(event);
}

void TkxScrollBar::mouseReleaseEvent(QMouseEvent *event)
{
    QScrollBar::mouseReleaseEvent(event);
    m_pressed = false;
    update();
}
