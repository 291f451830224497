/*
 * A colour combo box that stores each entry's colour as item data under ColorRole. Entry 0 is the
 * custom entry, whose colour changes, and the named colours follow it. User choices arrive in
 * Activated, which either opens the colour dialog or remembers the index to return to if a later
 * pick is cancelled.
 */
#include "shell/colorboxex.h"

#include "core/uihelpers.h"

#include <QPainter>
#include <QPixmap>

namespace colorboxex {

constexpr int ColorRole = Qt::UserRole + 1;
const QString CustomCaption = QStringLiteral("カスタム...");

} // namespace colorboxex

TColorBoxEx::TColorBoxEx(QWidget *parent) : QComboBox(parent)
{
    setIconSize(QSize(16, 12));
    addItem(SwatchIcon(clBlack, iconSize()), colorboxex::CustomCaption);
    setItemData(0, int(clBlack), colorboxex::ColorRole);
    // Connected after the first entry is added, so that entry becoming current emits no
    // ColorChanged. The activated signal fires only for user choices, currentIndexChanged also for
    // changes made in code.
    connect(this, &QComboBox::activated, this, &TColorBoxEx::Activated);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) { emit ColorChanged(); });
}

QIcon TColorBoxEx::SwatchIcon(TColor color, const QSize &size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.fillRect(pm.rect(), ColorToQColor(color));
    p.setPen(Qt::black);
    // A one-pixel pen draws past the rectangle's right and bottom, so a 16 by 12 swatch needs a 15
    // by 11 frame.
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return QIcon(pm);
}

void TColorBoxEx::AddColor(const QString &name, TColor color)
{
    addItem(SwatchIcon(color, iconSize()), name);
    setItemData(count() - 1, int(color), colorboxex::ColorRole);
}

void TColorBoxEx::KeepCustomEntryOnly()
{
    while (count() > 1)
        removeItem(count() - 1);
}

TColor TColorBoxEx::Selected() const
{
    const int i = currentIndex();
    if (i < 0)
        return NoneColor;
    return TColor(itemData(i, colorboxex::ColorRole).toInt());
}

void TColorBoxEx::SetSelected(TColor color)
{
    // Starts at 1 so a named entry wins over a custom entry of the same colour.
    for (int i = 1; i < count(); ++i)
        if (TColor(itemData(i, colorboxex::ColorRole).toInt()) == color) {
            setCurrentIndex(i);
            m_previous = i;
            return;
        }
    setItemData(0, int(color), colorboxex::ColorRole);
    setItemIcon(0, SwatchIcon(color, iconSize()));
    setCurrentIndex(0);
    m_previous = 0;
}

void TColorBoxEx::Activated(int index)
{
    if (index == 0)
        PickCustomColor();
    else
        m_previous = index;
}

void TColorBoxEx::PickCustomColor()
{
    TColor color = TColor(itemData(0, colorboxex::ColorRole).toInt());
    if (::ExecuteColorDialog(this, color)) {
        SetSelected(color);
        // If entry 0 was already current, the index does not change and currentIndexChanged stays
        // silent, so the new colour is announced here.
        emit ColorChanged();
    } else if (m_previous >= 0) {
        // A cancelled pick keeps the colour chosen before.
        setCurrentIndex(m_previous);
    }
}
