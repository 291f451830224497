// One-line text field that remembers the value it was loaded with, so that a
// window can tell whether the user changed it and whether it is empty.
#pragma once

#include "controls/kxdataentry.h"

class TkxStrEdit : public TkxEntryField<QLineEdit>
{
    Q_OBJECT
    Q_PROPERTY(QString SaveValue READ SaveValue WRITE setSaveValue)
    Q_PROPERTY(bool AutoSave READ AutoSave WRITE setAutoSave)
    Q_PROPERTY(bool WantArrow READ WantArrow WRITE setWantArrow)
    Q_PROPERTY(bool WantReturns READ WantReturns WRITE setWantReturns)
    Q_PROPERTY(bool WantTabs READ WantTabs WRITE setWantTabs)
    Q_PROPERTY(bool IsChanged READ IsChanged)
    Q_PROPERTY(bool IsNull READ IsNull)

public:
    explicit TkxStrEdit(QWidget *AOwner = nullptr);

    TEditCharCase CharCase() const { return FCharCase; }
    void setCharCase(TEditCharCase value);

private:
    TEditCharCase FCharCase = ecNormal;
};
