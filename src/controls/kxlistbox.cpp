/*
 * Passes select-all on to the base class only in the two multi-select modes.
 */
#include "controls/kxlistbox.h"

TkxListBox::TkxListBox(QWidget *AOwner) : QListWidget(AOwner)
{
}

void TkxListBox::selectAll()
{
    const auto mode = selectionMode();
    if (mode == QAbstractItemView::MultiSelection || mode == QAbstractItemView::ExtendedSelection)
        QListWidget::selectAll();
}
