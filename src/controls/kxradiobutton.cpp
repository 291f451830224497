#include "controls/kxradiobutton.h"

#include "controls/kxdataentry.h"

#include <QKeyEvent>

TkxRadioButton::TkxRadioButton(QWidget *AOwner) : QRadioButton(AOwner)
{
}

TkxRadioButton::TkxRadioButton(const QString &text, QWidget *AOwner) : QRadioButton(text, AOwner)
{
}

void TkxRadioButton::Save()
{
    FSaveValue = isChecked();
}

bool TkxRadioButton::IsChanged() const
{
    return isChecked() != FSaveValue;
}

bool TkxRadioButton::event(QEvent *e)
{
    if (kxdataentry::TakeWantedTab(e, FWantTabs, [this](QKeyEvent *k) { keyPressEvent(k); }))
        return true;
    return QRadioButton::event(e);
}

void TkxRadioButton::keyPressEvent(QKeyEvent *e)
{
    if (FWantReturns && kxdataentry::IsEnterKey(e)) {
        focusNextPrevChild(true);
        e->accept();
        return;
    }
    QRadioButton::keyPressEvent(e);
}

void TkxRadioButton::focusInEvent(QFocusEvent *e)
{
    QRadioButton::focusInEvent(e);
    if (FAutoSave)
        Save();
}
