// Combo box of the data-entry controls: remembers its loaded text, moves the
// focus with Enter and, at the text's edges, with Left and Right.
#pragma once

#include "controls/kxdataentry.h"

#include <QMetaObject>
#include <QPointer>

#include <functional>


class TkxComboBox : public TkxEntryField<QComboBox>
{
    Q_OBJECT
public:
    explicit TkxComboBox(QWidget *AOwner = nullptr);

    // An editable combo box (drop-down style) or a drop-down list. Hides the
    // base setter so that an editable box never completes typed text.
    void setEditable(bool editable);
    // Sets the edit text of an editable box, or selects the matching item of
    // a drop-down list (none when no item has that text).
    void setText(const QString &text);
    // Empties the items and the text.
    void Clear();

    // Runs each time the list is about to drop down (a list filled on demand).
    // A list it reads in the background drops down once its items arrive,
    // while the box still has the focus.
    std::function<void(TkxComboBox *Sender)> OnDropDown;
    void showPopup() override;

protected:
    // Left at the start of the text (or without an edit) goes back, Right at
    // its end forward; Up and Down stay with the list.
    kxdataentry::FocusMove ArrowMove(const QKeyEvent *e) const override;
    void focusOutEvent(QFocusEvent *e) override;
    // The validator of CharCase on the edit of an editable box, whose
    // typed text is never completed.
    void ApplyEditSettings() override;

private:
    void showArrivedList();
    // Listens for rows inserted into the box's current model.
    void watchArrivals();

    // A drop-down was asked for while the list was still empty.
    bool m_dropDownWaiting = false;
    QPointer<QAbstractItemModel> m_watchedModel;
    QMetaObject::Connection m_arrivals;
};
