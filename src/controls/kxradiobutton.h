// Radio button of the data-entry controls: remembers whether it was checked
// when loaded and moves the focus to the next field on Enter.
#pragma once

#include "controls/kxdataentry.h"

class TkxRadioButton : public TkxEntryField<QRadioButton>
{
    Q_OBJECT
public:
    using TkxEntryField::TkxEntryField;
};
