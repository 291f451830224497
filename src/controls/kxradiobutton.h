// Radio button of the data-entry controls: remembers whether it was checked
// when loaded and moves the focus to the next field on Enter.
#pragma once

#include "controls/kxdataentry.h"

class TkxRadioButton : public TkxEntryField<QRadioButton>
{
    Q_OBJECT
    Q_PROPERTY(bool SaveValue READ SaveValue WRITE setSaveValue)
    Q_PROPERTY(bool AutoSave READ AutoSave WRITE setAutoSave)
    Q_PROPERTY(bool WantArrow READ WantArrow WRITE setWantArrow)
    Q_PROPERTY(bool WantReturns READ WantReturns WRITE setWantReturns)
    Q_PROPERTY(bool WantTabs READ WantTabs WRITE setWantTabs)
    Q_PROPERTY(bool IsChanged READ IsChanged)

public:
    using TkxEntryField::TkxEntryField;
};
