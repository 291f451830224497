#include "controls/kxcheckbox.h"

#include "controls/kxdataentry.h"

#include <QKeyEvent>

TkxCheckBox::TkxCheckBox(QWidget *AOwner) : QCheckBox(AOwner)
{
}

TkxCheckBox::TkxCheckBox(const QString &text, QWidget *AOwner) : QCheckBox(text, AOwner)
{
}

void TkxCheckBox::Save()
{
    FSaveValue = checkState();
}

bool TkxCheckBox::IsChanged() const
{
    return checkState() != FSaveValue;
}

bool TkxCheckBox::event(QEvent *e)
{
    if (kxdataentry::TakeWantedTab(e, FWantTabs, [this](QKeyEvent *k) { keyPressEvent(k); }))
        return true;
    return QCheckBox::event(e);
}

void TkxCheckBox::keyPressEvent(QKeyEvent *e)
{
    if (FWantReturns && kxdataentry::IsEnterKey(e)) {
        focusNextPrevChild(true);
        e->accept();
        return;
    }
    QCheckBox::keyPressEvent(e);
}

void TkxCheckBox::focusInEvent(QFocusEvent *e)
{
    QCheckBox::focusInEvent(e);
    if (FAutoSave)
        Save();
}
