// Connection combo boxes (the main window's connection selector and the tool
// windows' connection boxes): each item's Qt::UserRole holds its connection
// window, and every item is painted in its connection's colours.
#pragma once

#include <QStyledItemDelegate>

class QComboBox;

// Paints a connection item: filled with the connection's background colour,
// the text at (left + 2, top + 2) in its foreground colour; selected and
// focused items look the same as the others.
class TkxConnectionItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Makes a combo box paint its items (and its closed face) in the connections'
// colours.
void SetConnectionComboStyle(QComboBox *combo);

// The index of the first item whose connection window has the session id; -1
// when none.
int GetItemIndexHasSessionID(QComboBox *comboBox, qint32 sessionID);
