/*
 * Paints a tab bar entirely by itself, taking the colours from the connection behind each tab. The
 * window id in the tab data leads through ConnectionManager to a session and its two colours.
 * tabSizeHint reserves the space that the offsets in drawTab use, so the two have to change
 * together.
 */
#include "shell/kxtaskbar.h"

#include "browser/kxconnectionmanager.h"
#include "platform/rtl/colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

TkxTaskBar::TkxTaskBar(QWidget *parent) : QTabBar(parent)
{
    setShape(QTabBar::RoundedSouth);
    // Without tracking, moves arrive only while a button is pressed, and the tip and m_mouseOver
    // would not follow the pointer.
    setMouseTracking(true);
    setExpanding(false);
    setDrawBase(false);
    setElideMode(Qt::ElideNone);
    setUsesScrollButtons(true);
    setIconSize(QSize(16, 16));
}

qint32 TkxTaskBar::TabFormID(int index) const
{
    return tabData(index).toInt();
}

QSize TkxTaskBar::tabSizeHint(int index) const
{
    // Room for the icon, the caption in bold and the margins of the drawing.
    QFont bold = font();
    // Measured in bold for every tab, so selecting one does not change its width. A 60 pixel
    // caption with a 16 pixel icon gives 16 + 8 + 60 + 10 = 94.
    bold.setBold(true);
    const QFontMetrics fm(bold);
    return QSize(iconSize().width() + 8 + fm.horizontalAdvance(tabText(index)) + 10,
                 qMax(22, fm.height() + 8));
}

void TkxTaskBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    for (int i = 0; i < count(); ++i)
        drawTab(p, i);
}

void TkxTaskBar::drawTab(QPainter &p, int index)
{
    if (!ConnectionManager)
        return;
    const QRect r = tabRect(index);
    if (!r.isValid())
        return;
    const qint32 session = ConnectionManager->GetSessionID(TabFormID(index));
    const QColor back = ColorToQColor(ColorToRGB(ConnectionManager->GetBackgroundColor(session)));
    const QColor fore = ColorToQColor(ColorToRGB(ConnectionManager->GetForegroundColor(session)));
    const QPixmap icon = tabIcon(index).pixmap(iconSize());
    // A tab without an icon keeps the icon's space, so its caption starts at the usual offset.
    const int iconWidth = icon.isNull() ? iconSize().width() : icon.width();
    QFont f = font();
    // The painter is shared by all tabs; save and restore keep one tab's pen, brush and font from
    // reaching the next.
    p.save();
    if (index == currentIndex()) {
        p.setPen(QPen(fore, 1, Qt::DotLine));
        p.setBrush(back);
        p.drawRect(QRect(QPoint(r.left() + 3, r.top() + 3), QPoint(r.right() - 2, r.bottom() - 2)));
        if (!icon.isNull())
            p.drawPixmap(r.left() + 5, r.top() + 4, icon);
        f.setBold(true);
        p.setFont(f);
        p.setPen(fore);
        p.drawText(QRect(r.left() + iconWidth + 8, r.top() + 6, r.width(), r.height()),
                   Qt::AlignLeft | Qt::AlignTop, tabText(index));
    } else {
        p.fillRect(r, back);
        if (!icon.isNull())
            p.drawPixmap(r.left() + 4, r.top(), icon);
        f.setBold(false);
        p.setFont(f);
        p.setPen(fore);
        p.drawText(QRect(r.left() + iconWidth + 8, r.top() + 1, r.width(), r.height()),
                   Qt::AlignLeft | Qt::AlignTop, tabText(index));
    }
    p.restore();
}

void TkxTaskBar::mouseMoveEvent(QMouseEvent *event)
{
    const int index = tabAt(event->position().toPoint());
    m_mouseOver = index;
    // The tip is replaced only when its text differs, so moves within one tab do not make it
    // flicker.
    if (index >= 0 && tabToolTip(index) != toolTip()) {
        // Each tab shows its own window's caption as tip.
        QToolTip::hideText();
        setToolTip(tabToolTip(index));
    }
    QTabBar::mouseMoveEvent(event);
}
