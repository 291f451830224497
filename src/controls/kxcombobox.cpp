/*
 * An entry-field combo box whose list may be filled on demand. showPopup runs OnDropDown first; if
 * the list is still empty it sets m_dropDownWaiting and listens to the model, and rows that arrive
 * later queue showArrivedList, which opens the list again. Losing the focus ends the wait.
 */
#include "controls/kxcombobox.h"

#include <QAbstractItemModel>
#include <QKeyEvent>
#include <QLineEdit>

#include <utility>

TkxComboBox::TkxComboBox(QWidget *AOwner) : TkxEntryField(AOwner)
{
    setMaxVisibleItems(20);
    // Typing a text never adds it to the items.
    setInsertPolicy(QComboBox::NoInsert);
    kxdataentry::ApplyDisabledColour(this);
}

void TkxComboBox::setEditable(bool editable)
{
    QComboBox::setEditable(editable);
    // The settings follow the base call because Qt creates the line edit there, with a default
    // completer that has to be removed.
    ApplyEditSettings();
}

void TkxComboBox::ApplyEditSettings()
{
    QLineEdit *edit = lineEdit();
    if (!edit)
        return;
    setCompleter(nullptr);
    kxdataentry::SetCharCaseValidator(edit, FCharCase);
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
    // Counted after the handler has run, so a list it fills at once does not wait.
    m_dropDownWaiting = count() == 0;
    if (m_dropDownWaiting)
        watchArrivals();
    QComboBox::showPopup();
}

void TkxComboBox::watchArrivals()
{
    // The model of the moment: the box may have been given another one
    // since it was built (or by the drop-down handler itself).
    if (m_watchedModel == model())
        return;
    disconnect(m_arrivals);
    m_watchedModel = model();
    // Shown once the filling that inserts the rows has ended.
    m_arrivals = connect(model(), &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_dropDownWaiting)
            QMetaObject::invokeMethod(this, &TkxComboBox::showArrivedList, Qt::QueuedConnection);
    });
}

void TkxComboBox::showArrivedList()
{
    // Several insertions can each queue this call; taking the flag with exchange lets the first
    // one open the list and turns the later ones into nothing.
    if (std::exchange(m_dropDownWaiting, false) && count() > 0 && isVisible() && isEnabled() && hasFocus())
        QComboBox::showPopup();
}

void TkxComboBox::focusOutEvent(QFocusEvent *e)
{
    m_dropDownWaiting = false;
    TkxEntryField::focusOutEvent(e);
}

void TkxComboBox::Clear()
{
    clear();
    if (isEditable())
        clearEditText();
}

kxdataentry::FocusMove TkxComboBox::ArrowMove(const QKeyEvent *e) const
{
    using kxdataentry::FocusMove;
    const QLineEdit *edit = lineEdit();
    // With text selected, Left stays in the field, where it ends the selection.
    if (e->key() == Qt::Key_Left)
        return !edit || (edit->cursorPosition() == 0 && !edit->hasSelectedText()) ? FocusMove::Previous
                                                                                  : FocusMove::None;
    if (e->key() == Qt::Key_Right)
        return !edit || edit->cursorPosition() == edit->text().size() ? FocusMove::Next : FocusMove::None;
    return FocusMove::None;
}
