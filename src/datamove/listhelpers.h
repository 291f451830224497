// What the data-movement windows share in their controls: the encoding
// choices and moving items between a chosen and an available list.
#pragma once

#include <QStringList>

class QListWidget;
class QTreeWidget;

namespace kxdatamove {

// An empty entry, then the server encodings a client may ask for.
QStringList EncodingChoices();
// Moves the selected items (or all) to the end of the other list.
void MoveListItems(QTreeWidget *from, QTreeWidget *to, bool all);
void MoveListItems(QListWidget *from, QListWidget *to, bool all);
// The texts of a list's items, in list order.
QStringList ListItemTexts(const QListWidget *list);

} // namespace kxdatamove
