#include "controls/kxstredit.h"

TkxStrEdit::TkxStrEdit(QWidget *AOwner) : TkxEntryField(AOwner)
{
    kxdataentry::ApplyDisabledColour(this);
}

void TkxStrEdit::setCharCase(TEditCharCase value)
{
    if (FCharCase == value)
        return;
    FCharCase = value;
    delete validator();
    setValidator(value == ecNormal ? nullptr : new kxdataentry::CharCaseValidator(value, this));
}
