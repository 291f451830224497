// What the data-movement windows share in their controls: the encoding
// choices and moving items between a chosen and an available list.
#pragma once

#include <QStringList>

class QListWidget;
class QToolButton;
class QTreeWidget;

namespace kxdatamove {

// An empty entry, then the server encodings a client may ask for.
QStringList EncodingChoices();
// Moves the selected items (or all) to the end of the other list.
void MoveListItems(QTreeWidget *from, QTreeWidget *to, bool all);
void MoveListItems(QListWidget *from, QListWidget *to, bool all);
// The buttons that move items to the chosen list (all, the selected ones)
// and back (the selected ones, all).
struct TMoveButtons
{
    QToolButton *InsAll;
    QToolButton *Ins;
    QToolButton *Del;
    QToolButton *DelAll;
};
// Gives the buttons their pictures and has them, and a double click on an
// item, move items between the offered and the chosen list.
void WireMoveButtons(const TMoveButtons &buttons, QTreeWidget *offered, QTreeWidget *chosen);
void WireMoveButtons(const TMoveButtons &buttons, QListWidget *offered, QListWidget *chosen);
// The texts of a list's items, in list order.
QStringList ListItemTexts(const QListWidget *list);

} // namespace kxdatamove
