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
    // A field that wants Tab keeps it instead of passing the focus on.
    if (FWantTabs && e->type() == QEvent::KeyPress
        && kxdataentry::IsTabKey(static_cast<QKeyEvent *>(e))) {
        keyPressEvent(static_cast<QKeyEvent *>(e));
        e->accept(); // the form must not move the focus either
        return true;
    }
    return QLineEdit::event(e);
}

void TkxStrEdit::keyPressEvent(QKeyEvent *e)
{
    if (FWantReturns && kxdataentry::IsEnterKey(e)) {
        focusNextPrevChild(true);
        e->accept();
        return;
    }
    const auto move = FWantArrow ? kxdataentry::EditArrowMove(e, this) : kxdataentry::FocusMove::None;
    if (move != kxdataentry::FocusMove::None)
        focusNextPrevChild(move == kxdataentry::FocusMove::Next);
    QLineEdit::keyPressEvent(e);
    // The key has done its work here; the form must not see it a second time.
    if (move != kxdataentry::FocusMove::None)
        e->accept();
}

void TkxStrEdit::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    if (FAutoSave)
        Save();
}
