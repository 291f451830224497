// Check box of the data-entry controls: remembers its loaded check state and
// moves the focus to the next field on Enter.
#pragma once

#include "controls/kxdataentry.h"

class TkxCheckBox : public TkxEntryField<QCheckBox>
{
    Q_OBJECT
public:
    using TkxEntryField::TkxEntryField;
};
