#include "controls/kxcombobox.h"

#include <QKeyEvent>
#include <QLineEdit>

TkxComboBox::TkxComboBox(QWidget *AOwner) : QComboBox(AOwner)
{
    setMaxVisibleItems(20);
    // Typing a text never adds it to the items.
    setInsertPolicy(QComboBox::NoInsert);
    kxdataentry::ApplyDisabledColour(this);
}

void TkxComboBox::Save()
{
    FSaveValue = currentText();
}

bool TkxComboBox::IsChanged() const
{
    return currentText() != FSaveValue;
}

bool TkxComboBox::IsNull() const
{
    return kxdataentry::IsBlankText(currentText());
}

void TkxComboBox::setEditable(bool editable)
{
    QComboBox::setEditable(editable);
    ApplyEditSettings();
}

void TkxComboBox::setCharCase(TEditCharCase value)
{
    FCharCase = value;
    ApplyEditSettings();
}

void TkxComboBox::ApplyEditSettings()
{
    QLineEdit *edit = lineEdit();
    if (!edit)
        return;
    setCompleter(nullptr);
    delete edit->validator();
    edit->setValidator(FCharCase == ecNormal ? nullptr : new kxdataentry::CharCaseValidator(FCharCase, edit));
}

void TkxComboBox::setText(const QString &text)
{
    if (isEditable())
        setEditText(text);
    else
        setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void TkxComboBox::showPopup()
{
    if (OnDropDown)
        OnDropDown(this);
    QComboBox::showPopup();
}

void TkxComboBox::Clear()
{
    clear();
    if (isEditable())
        clearEditText();
}

bool TkxComboBox::event(QEvent *e)
{
    if (kxdataentry::TakeWantedTab(e, FWantTabs, [this](QKeyEvent *k) { keyPressEvent(k); }))
        return true;
    return QComboBox::event(e);
}

void TkxComboBox::keyPressEvent(QKeyEvent *e)
{
    if (FWantReturns && kxdataentry::IsEnterKey(e)) {
        focusNextPrevChild(true);
        e->accept();
        return;
    }
    bool moved = false;
    if (FWantArrow && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
        const QLineEdit *edit = lineEdit();
        if (e->key() == Qt::Key_Left) {
            moved = !edit || (edit->cursorPosition() == 0 && !edit->hasSelectedText());
            if (moved)
                focusNextPrevChild(false);
        } else {
            moved = !edit || edit->cursorPosition() == edit->text().size();
            if (moved)
                focusNextPrevChild(true);
        }
    }
    QComboBox::keyPressEvent(e);
    if (moved)
        e->accept();
}

void TkxComboBox::focusInEvent(QFocusEvent *e)
{
    QComboBox::focusInEvent(e);
    if (FAutoSave)
        Save();
}
