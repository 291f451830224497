#include "controls/kxstredit.h"

#include <QKeyEvent>

TkxStrEdit::TkxStrEdit(QWidget *AOwner) : QLineEdit(AOwner)
{
    kxdataentry::ApplyDisabledColour(this);
}

void TkxStrEdit::Save()
{
    FSaveValue = text();
}

bool TkxStrEdit::IsChanged() const
{
    return text() != FSaveValue;
}

bool TkxStrEdit::IsNull() const
{
    return kxdataentry::IsBlankText(text());
}

void TkxStrEdit::setCharCase(TEditCharCase value)
{
    if (FCharCase == value)
        return;
    FCharCase = value;
    delete validator();
    setValidator(value == ecNormal ? nullptr : new kxdataentry::CharCaseValidator(value, this));
}

bool TkxStrEdit::event(QEvent *e)
{
    if (kxdataentry::TakeWantedTab(e, FWantTabs, [this](QKeyEvent *k) { keyPressEvent(k); }))
        return true;
    return QLineEdit::event(e);
}

void TkxStrEdit::keyPressEvent(QKeyEvent *e)
{
    kxdataentry::EditKeyPress(
        e, this, FWantReturns, FWantArrow, [this](bool next) { focusNextPrevChild(next); },
        [this](QKeyEvent *k) { QLineEdit::keyPressEvent(k); });
}

void TkxStrEdit::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    if (FAutoSave)
        Save();
}
