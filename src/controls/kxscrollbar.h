// A scroll bar that keeps the images of the states it has drawn.
#pragma once

#include <QScrollBar>

// The style draws a scroll bar with gradients and lines along its whole
// length, which costs a noticeable part of a grid's first page. This bar
// keeps, process wide, the image of each resting state it drew (size,
// range, position, palette, style): a state drawn before is copied. Only
// images the style covered whole are kept, so a copy has the pixels of a
// fresh drawing; a bar under the mouse or pressed (the style lights its
// parts then) and a transient bar are drawn as usual.
class TkxScrollBar : public QScrollBar
{
public:
    explicit TkxScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};
