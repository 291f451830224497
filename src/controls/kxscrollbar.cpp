#include "controls/kxscrollbar.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>
#include <list>

namespace {

// What the style's drawing of a resting scroll bar depends on.
struct StateKey
{
    const QStyle *style;
    qint64 palette;
    QSize size;
    qreal dpr;
    int state, direction, orientation, minimum, maximum, position, value, singleStep, pageStep;
    bool upsideDown;

    bool operator==(const StateKey &) const = default;
};

struct Drawn
{
    StateKey key;
    QImage image; // null: the style left part of the bar uncovered; drawn as usual
};

// The states drawn last, most recent first (GUI thread only).
std::list<Drawn> &drawnStates()
{
    static std::list<Drawn> states;
    return states;
}

constexpr size_t KeptStates = 16;

bool coveredWhole(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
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
    if (m_pressed || isSliderDown() || underMouse() || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    opt.activeSubControls = QStyle::SC_None;
    const qreal dpr = devicePixelRatioF();
    const StateKey key{style(),         opt.palette.cacheKey(), size(),         dpr,
                       int(opt.state),  int(opt.direction),     int(opt.orientation), opt.minimum,
                       opt.maximum,     opt.sliderPosition,     opt.sliderValue,      opt.singleStep,
                       opt.pageStep,    opt.upsideDown};
    std::list<Drawn> &states = drawnStates();
    auto it = std::find_if(states.begin(), states.end(), [&](const Drawn &d) { return d.key == key; });
    if (it == states.end()) {
        QImage image((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            // As a painter on the bar itself starts.
            QPainter p(&image);
            p.setPen(palette().color(foregroundRole()));
            p.setBackground(palette().brush(backgroundRole()));
            p.setFont(font());
            style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, this);
        }
        if (!coveredWhole(image))
            image = QImage();
        states.push_front({key, image});
        if (states.size() > KeptStates)
            states.pop_back();
        it = states.begin();
    } else if (it != states.begin()) {
        states.splice(states.begin(), states, it);
    }
    if (it->image.isNull()) {
        QScrollBar::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.drawImage(QPoint(0, 0), it->image);
}

void TkxScrollBar::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    QScrollBar::mousePressEvent(event);
}

void TkxScrollBar::mouseReleaseEvent(QMouseEvent *event)
{
    QScrollBar::mouseReleaseEvent(event);
    m_pressed = false;
    update();
}
