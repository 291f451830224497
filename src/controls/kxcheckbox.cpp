/*
 * Defines the check box's constructors, which only forward to the entry-field base.
 */
#include "controls/kxcheckbox.h"

TkxCheckBox::TkxCheckBox(QWidget *AOwner) : TkxEntryField(AOwner)
{
}

TkxCheckBox::TkxCheckBox(const QString &text, QWidget *AOwner) : TkxEntryField(text, AOwner)
{
}
