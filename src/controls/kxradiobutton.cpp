/*
 * Passes the owner and optional text on to the entry-field base.
 */
#include "controls/kxradiobutton.h"

TkxRadioButton::TkxRadioButton(QWidget *AOwner) : TkxEntryField(AOwner)
{
}

TkxRadioButton::TkxRadioButton(const QString &text, QWidget *AOwner) : TkxEntryField(text, AOwner)
{
}
