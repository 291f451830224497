/*
 * Key and text rules shared by the entry fields and the grid editors. The test functions classify
 * a key or a text without changing anything; the Take functions hand a Tab press to the caller's
 * own handler and report whether they used it. Letter case works through a validator that rewrites
 * the text.
 */
#include "controls/kxdataentry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace kxdataentry {

QString TrimControl(const QString &text)
{
    // For two blanks, first ends at 2 and last stays at 1, so mid(2, 0) returns an empty string.
    qsizetype first = 0;
    qsizetype last = text.size() - 1;
    while (first <= last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last >= first && text.at(last).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first + 1);
}

bool IsBlankText(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x20)
            return false;
    return true;
}

FocusMove EditArrowMove(const QKeyEvent *event, const QLineEdit *edit)
{
    switch (event->key()) {
    case Qt::Key_Up:
        return FocusMove::Previous;
    case Qt::Key_Down:
        return FocusMove::Next;
    case Qt::Key_Left:
        // With a selection, Left stays in the edit and collapses it.
        if (edit->cursorPosition() == 0 && !edit->hasSelectedText())
            return FocusMove::Previous;
        return FocusMove::None;
    case Qt::Key_Right:
        if (edit->cursorPosition() == edit->text().size())
            return FocusMove::Next;
        return FocusMove::None;
    default:
        return FocusMove::None;
    }
}

bool IsEnterKey(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

bool IsTabKey(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

CharCaseValidator::CharCaseValidator(TEditCharCase charCase, QObject *parent)
    : QValidator(parent), m_case(charCase)
{
}

QValidator::State CharCaseValidator::validate(QString &input, int &pos) const
{
    // The text is rewritten in place and then reported as Acceptable, so this validator refuses no
    // input.
    if (m_case == ecUpperCase)
        input = input.toUpper();
    else if (m_case == ecLowerCase)
        input = input.toLower();
    // A case mapping may change the length (German sharp s).
    pos = qMin(pos, int(input.size()));
    return Acceptable;
}

void SetCharCaseValidator(QLineEdit *edit, TEditCharCase charCase)
{
    // QLineEdit does not delete a validator it replaces. Without this line each change of case
    // would leave another one behind as the edit's child.
    delete edit->validator();
    edit->setValidator(charCase == ecNormal ? nullptr : new CharCaseValidator(charCase, edit));
}

void ApplyDisabledColour(QWidget *widget)
{
    QPalette pal = widget->palette();
    const QPalette app = QApplication::palette(widget);
    pal.setColor(QPalette::Active, QPalette::Base, app.color(QPalette::Active, QPalette::Base));
    pal.setColor(QPalette::Inactive, QPalette::Base, app.color(QPalette::Inactive, QPalette::Base));
    // A disabled field borrows the button colour from the active group, so it does not depend on
    // the style's disabled shades.
    pal.setColor(QPalette::Disabled, QPalette::Base, app.color(QPalette::Active, QPalette::Button));
    widget->setPalette(pal);
}

bool TakeWantedTab(QEvent *event, bool wantTabs, const std::function<void(QKeyEvent *)> &keyPress)
{
    if (!wantTabs || event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!IsTabKey(key))
        return false;
    keyPress(key);
    event->accept(); // the form must not move the focus either
    return true;
}

bool TakeTabKeys(QEvent *event, const std::function<void(QKeyEvent *)> &keyPress)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        return false;
    keyPress(key);
    return true;
}

} // namespace kxdataentry
