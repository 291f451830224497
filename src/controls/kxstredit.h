// One-line text field that remembers the value it was loaded with, so that a
// window can tell whether the user changed it and whether it is empty.
#pragma once

#include "controls/kxdataentry.h"

class TkxStrEdit : public TkxEntryField<QLineEdit>
{
    Q_OBJECT
public:
    explicit TkxStrEdit(QWidget *AOwner = nullptr);
};
