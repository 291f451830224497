// Shared rules of the data-entry controls: blank-text test, typed-letter case,
// the data-entry focus movement (Enter to the next field, arrows at edges) and
// the field base TkxEntryField that keeps the saved value.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>
#include <QValidator>

#include <concepts>
#include <functional>

// Letter case forced on typed text, as the edit's CharCase property.
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// The key switches every data-entry field carries (the forms set them through
// these setters): AutoSave, and whether the field keeps arrow keys, Enter and Tab
// for itself. A check box or radio button keeps WantArrow with the others
// though arrow keys do not move the focus there.
class TkxEntryKeys
{
public:
    bool AutoSave() const { return FAutoSave; }
    void setAutoSave(bool value) { FAutoSave = value; }
    bool WantArrow() const { return FWantArrow; }
    void setWantArrow(bool value) { FWantArrow = value; }
    bool WantReturns() const { return FWantReturns; }
    void setWantReturns(bool value) { FWantReturns = value; }
    bool WantTabs() const { return FWantTabs; }
    void setWantTabs(bool value) { FWantTabs = value; }

protected:
    bool FAutoSave = false;
    bool FWantArrow = true;
    bool FWantReturns = true;
    bool FWantTabs = false;
};

namespace kxdataentry {

// True when nothing is left after removing leading and trailing characters up
// to U+0020 (blanks and control characters; the full-width blank is kept).
bool IsBlankText(const QString &text);

// Leading and trailing characters up to U+0020 removed.
QString TrimControl(const QString &text);

// How a key press moves the focus out of a data-entry field.
enum class FocusMove { None, Previous, Next };

// Arrow keys of a one-line edit: Left at the start with nothing selected and Up
// go back, Right at the end and Down go forward.
FocusMove EditArrowMove(const QKeyEvent *event, const QLineEdit *edit);

// Enter (or keypad Enter) without Ctrl or Alt.
bool IsEnterKey(const QKeyEvent *event);

// Tab or Backtab without Ctrl or Alt: the keys a control may ask for itself.
bool IsTabKey(const QKeyEvent *event);

// A field that wants Tab keeps the key: the press goes to the field's own
// key handler and the form does not move the focus. True when taken.
bool TakeWantedTab(QEvent *event, bool wantTabs, const std::function<void(QKeyEvent *)> &keyPress);

// A grid's cell editor keeps Tab and Backtab, whatever the modifiers: the
// press goes to its own key handler, which applies the grid's rules, instead
// of the focus chain. True when taken.
bool TakeTabKeys(QEvent *event, const std::function<void(QKeyEvent *)> &keyPress);

// Enabled fields show the window colour, disabled ones the button face.
void ApplyDisabledColour(QWidget *widget);

// The value a field remembers when loaded: the text of a line edit or combo
// box, the check state of a check box, whether a radio button is checked.
inline QString EntryValue(const QLineEdit *edit) { return edit->text(); }
inline QString EntryValue(const QComboBox *box) { return box->currentText(); }
inline Qt::CheckState EntryValue(const QCheckBox *box) { return box->checkState(); }
inline bool EntryValue(const QRadioButton *button) { return button->isChecked(); }

// Forces typed letters to one case (the validator of CharCase).
class CharCaseValidator : public QValidator
{
    Q_OBJECT
public:
    CharCaseValidator(TEditCharCase charCase, QObject *parent);
    State validate(QString &input, int &pos) const override;

private:
    TEditCharCase m_case;
};

// Replaces the edit's validator with the one of a letter case (none for ecNormal).
void SetCharCaseValidator(QLineEdit *edit, TEditCharCase charCase);

} // namespace kxdataentry

// What every data-entry field does alike over its Qt widget: the saved value
// with the change and null tests, Tab kept when the field wants it, Enter to
// the next field, the arrow keys that leave the field, AutoSave on focus-in.
// Each field is a Q_OBJECT class deriving from this. The forms set the key
// switches through their setters (as uic writes them); no meta-object
// properties are declared for what every field has.
template <class Widget>
class TkxEntryField : public Widget, public TkxEntryKeys
{
public:
    using Value = decltype(kxdataentry::EntryValue(static_cast<const Widget *>(nullptr)));

    using Widget::Widget;

    // Makes the current value the saved value.
    void Save() { FSaveValue = kxdataentry::EntryValue(this); }
    // The value differs from the saved value (exact comparison).
    bool IsChanged() const { return kxdataentry::EntryValue(this) != FSaveValue; }
    // The text is empty once blanks and control characters are trimmed.
    bool IsNull() const
        requires std::same_as<Value, QString>
    {
        return kxdataentry::IsBlankText(kxdataentry::EntryValue(this));
    }
    bool GetIsNull() const
        requires std::same_as<Value, QString>
    {
        return IsNull();
    }

    Value SaveValue() const { return FSaveValue; }
    void setSaveValue(const Value &value) { FSaveValue = value; }

    // Letter case forced on typed text, for text fields.
    TEditCharCase CharCase() const
        requires std::same_as<Value, QString>
    {
        return FCharCase;
    }
    void setCharCase(TEditCharCase value)
        requires std::same_as<Value, QString>
    {
        FCharCase = value;
        ApplyEditSettings();
    }

    // The check of a check box or radio button.
    bool Checked() const
        requires std::derived_from<Widget, QAbstractButton>
    {
        return this->isChecked();
    }

protected:
    // Gives the field's edit the validator of CharCase.
    virtual void ApplyEditSettings()
    {
        if constexpr (std::derived_from<Widget, QLineEdit>)
            kxdataentry::SetCharCaseValidator(this, FCharCase);
    }

    // The focus move of an arrow key, asked only when WantArrow is on.
    virtual kxdataentry::FocusMove ArrowMove(const QKeyEvent *event) const
    {
        if constexpr (std::derived_from<Widget, QLineEdit>)
            return kxdataentry::EditArrowMove(event, this);
        else
            return kxdataentry::FocusMove::None;
    }

    bool event(QEvent *e) override
    {
        if (kxdataentry::TakeWantedTab(e, FWantTabs, [this](QKeyEvent *k) { keyPressEvent(k); }))
            return true;
        return Widget::event(e);
    }

    // Enter moves to the next field and is dropped; an arrow that leaves the
    // field moves the focus, then the widget's own handling runs and the form
    // does not see the key a second time.
    void keyPressEvent(QKeyEvent *e) override
    {
        using kxdataentry::FocusMove;
        if (FWantReturns && kxdataentry::IsEnterKey(e)) {
            this->focusNextPrevChild(true);
            e->accept();
            return;
        }
        const FocusMove move = FWantArrow ? ArrowMove(e) : FocusMove::None;
        if (move != FocusMove::None)
            this->focusNextPrevChild(move == FocusMove::Next);
        Widget::keyPressEvent(e);
        if (move != FocusMove::None)
            e->accept();
    }

    void focusInEvent(QFocusEvent *e) override
    {
        Widget::focusInEvent(e);
        if (FAutoSave)
            Save();
    }

    Value FSaveValue{};
    TEditCharCase FCharCase = ecNormal;
};
