// Shared rules of the data-entry controls: blank-text test, typed-letter case
// and the data-entry focus movement (Enter to the next field, arrows at edges).
#pragma once

#include <QString>
#include <QValidator>

#include <functional>

class QEvent;
class QKeyEvent;
class QLineEdit;
class QWidget;

// Letter case forced on typed text, as the edit's CharCase property.
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// The key switches every data-entry field carries (exposed as properties by
// each field): AutoSave, and whether the field keeps arrow keys, Enter and Tab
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

// Key press of a one-line data-entry edit: Enter moves to the next field (and
// is dropped); with wantArrow, arrows at the edges move the focus, then the
// edit's own handling runs. moveFocus(true) moves forward, (false) back.
void EditKeyPress(QKeyEvent *event, const QLineEdit *edit, bool wantReturns, bool wantArrow,
                  const std::function<void(bool)> &moveFocus,
                  const std::function<void(QKeyEvent *)> &baseKeyPress);

// Enabled fields show the window colour, disabled ones the button face.
void ApplyDisabledColour(QWidget *widget);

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

} // namespace kxdataentry
