/*
 * Paints connection entries in the colours of their session and finds an entry by its session id.
 * The list delegate and the event filter for the closed face both draw through
 * ConnectionComboBoxDrawItem, and sessionOf turns an item's data into the id. An id of 0 stands
 * for data that holds no TfrmObject.
 */
#include "browser/connectioncombo.h"

#include "browser/frmobject.h"
#include "browser/kxconnectionmanager.h"

#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QStylePainter>

namespace connectioncombo {
qint32 sessionOf(const QVariant &data)
{
    // The item data is a bare pointer, so an entry must be removed or refilled before it is read
    // once its window is destroyed.
    auto *form = qobject_cast<TfrmObject *>(data.value<QObject *>());
    return form ? form->SessionID() : 0;
}

// One connection item, in the list and on the closed face alike.
void ConnectionComboBoxDrawItem(QPainter *painter, const QRect &rect, const QString &text, qint32 sessionId)
{
    const TColor back = ConnectionManager ? ConnectionManager->GetBackgroundColor(sessionId) : clBtnFace;
    const TColor fore = ConnectionManager ? ConnectionManager->GetForegroundColor(sessionId) : clBtnText;
    // Save and restore keep this item's pen from carrying over to whatever the same painter draws
    // next.
    painter->save();
    painter->fillRect(rect, ColorToQColor(back));
    painter->setPen(ColorToQColor(fore));
    const QRect textRect = rect.adjusted(2, 2, 0, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter->restore();
}

// The closed face of the combo box, painted like its selected item.
class ConnectionCombo : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *combo = qobject_cast<QComboBox *>(watched);
        if (!combo || event->type() != QEvent::Paint)
            return false;
        QStylePainter painter(combo);
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        // Draws the frame and arrow but no text. The edit field is then filled separately, so the
        // connection's colour does not cover the arrow.
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        if (combo->currentIndex() >= 0)
            ConnectionComboBoxDrawItem(&painter, field, combo->currentText(), sessionOf(combo->currentData()));
        // Returning true keeps the combo box's own paint handler from running and drawing over
        // this face.
        return true;
    }
};
} // namespace connectioncombo

void TkxConnectionItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    connectioncombo::ConnectionComboBoxDrawItem(painter, option.rect, index.data(Qt::DisplayRole).toString(),
                                                connectioncombo::sessionOf(index.data(Qt::UserRole)));
}

void SetConnectionComboStyle(QComboBox *combo)
{
    if (!combo)
        return;
    // setItemDelegate takes no ownership, so the delegate, like the filter, is made a child of the
    // combo box and goes with it.
    combo->setItemDelegate(new TkxConnectionItemDelegate(combo));
    combo->installEventFilter(new connectioncombo::ConnectionCombo(combo));
}

int GetItemIndexHasSessionID(QComboBox *comboBox, qint32 sessionID)
{
    if (!comboBox)
        return -1;
    for (int i = 0; i < comboBox->count(); ++i) {
        // Id 0 never matches; otherwise a search for 0 would find items that hold no connection
        // window.
        if (connectioncombo::sessionOf(comboBox->itemData(i)) == sessionID && sessionID != 0)
            return i;
    }
    return -1;
}
