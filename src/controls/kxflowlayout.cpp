/*
 * Wraps its items into rows by one routine, arrange(), which runs for measuring and for placing
 * alike, so heightForWidth() and setGeometry() break the rows at the same items. The layout owns
 * its items but not the widgets in them, and empty items, such as hidden widgets, take no room.
 * MakeStripWrap() puts this layout in the place of the one a panel already has.
 */
#include "controls/kxflowlayout.h"

#include <QWidget>

#include <algorithm>

TkxFlowLayout::TkxFlowLayout(QWidget *parent, int spacing) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

TkxFlowLayout::~TkxFlowLayout()
{
    qDeleteAll(m_items);
}

void TkxFlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int TkxFlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *TkxFlowLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *TkxFlowLayout::takeAt(int index)
{
    // The caller owns the item returned; null past the end is what stops loops that take item 0
    // until none is left.
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations TkxFlowLayout::expandingDirections() const
{
    return {};
}

bool TkxFlowLayout::hasHeightForWidth() const
{
    return true;
}

int TkxFlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize TkxFlowLayout::minimumSize() const
{
    // The largest single item sets the minimum, so the strip may shrink until each row holds one
    // item.
    QSize size;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TkxFlowLayout::sizeHint() const
{
    // All in one row.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? m_spacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void TkxFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int TkxFlowLayout::arrange(const QRect &rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QMargins m = contentsMargins();
    int y = area.y();
    int row = 0;
    // Items of one row are gathered first, so that each is centred on the
    // row's height.
    QList<QLayoutItem *> line;
    int lineWidth = 0;
    int lineHeight = 0;
    const auto flush = [&] {
        if (line.isEmpty())
            return;
        if (place) {
            int x = area.x();
            for (QLayoutItem *item : line) {
                const QSize hint = item->sizeHint();
                // An item wider than the area is cut to it, but not below its minimum: hint 200
                // and minimum 80 give 150 in an area of 150, and 80 in one of 60.
                const int width = std::min(hint.width(), std::max(area.width(), item->minimumSize().width()));
                item->setGeometry(QRect(x, y + (lineHeight - hint.height()) / 2, width, hint.height()));
                x += width + m_spacing;
            }
        }
        y += lineHeight + m_spacing;
        ++row;
        line.clear();
        lineWidth = 0;
        lineHeight = 0;
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        const int needed = (line.isEmpty() ? 0 : lineWidth + m_spacing) + hint.width();
        // Three items of width 60 with spacing 2 in an area of 130: the second needs 122 and
        // stays, the third needs 184 and opens a new row. The first item of a row is accepted
        // whatever its width.
        if (!line.isEmpty() && needed > area.width())
            flush();
        lineWidth = (line.isEmpty() ? 0 : lineWidth + m_spacing) + hint.width();
        lineHeight = std::max(lineHeight, hint.height());
        line.append(item);
    }
    flush();
    const int used = row > 0 ? y - m_spacing - area.y() : 0;
    return used + m.top() + m.bottom();
}

void MakeStripWrap(QWidget *panel)
{
    QLayout *old = panel->layout();
    if (!old)
        return;
    QList<QWidget *> widgets;
    while (QLayoutItem *item = old->takeAt(0)) {
        if (QWidget *w = item->widget())
            widgets.append(w);
        delete item;
    }
    // A widget holds one layout at a time, so the old one must go before the new one is made.
    delete old;
    auto *flow = new TkxFlowLayout(panel);
    for (QWidget *w : widgets)
        flow->addWidget(w);
}
