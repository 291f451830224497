/*
 * Builds the text field and applies the shared colouring for disabled fields.
 */
#include "controls/kxstredit.h"

TkxStrEdit::TkxStrEdit(QWidget *AOwner) : TkxEntryField(AOwner)
{
    kxdataentry::ApplyDisabledColour(this);
}
