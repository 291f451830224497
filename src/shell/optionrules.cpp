/*
 * Checks and tidies what is typed into the options dialog: shortcut keys, folders and reserved
 * words. The functions keep no state.
 */
#include "shell/optionrules.h"

QKeySequence OptionShortcutForKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Other modifier bits, such as Meta or the keypad flag, are dropped and neither count as a
    // modifier nor reach the sequence.
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool letterOrDigit = (key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z);
    bool candidate = key == Qt::Key_Delete || (key >= Qt::Key_F1 && key <= Qt::Key_F10);
    switch (key) {
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
    case Qt::Key_Equal:
    case Qt::Key_Comma:
    case Qt::Key_Minus:
    case Qt::Key_Period:
    case Qt::Key_QuoteLeft:
    case Qt::Key_At:
    case Qt::Key_BracketLeft:
    case Qt::Key_Backslash:
    case Qt::Key_BracketRight:
        candidate = true;
        break;
    default:
        break;
    }
    // Plain A gives an empty sequence, Ctrl+A is taken; without this test ordinary typing would
    // become a shortcut.
    if (letterOrDigit)
        candidate = mods != Qt::NoModifier;
    if (!candidate)
        return QKeySequence();
    return QKeySequence(QKeyCombination(mods, Qt::Key(key)));
}

QString OptionFolderText(const QString &text)
{
    const QString folder = text.trimmed();
    // " /tmp " becomes "/tmp/", while "/" stays as it is.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

QString ReserveWordWithBlank(const QStringList &lines)
{
    for (const QString &line : lines) {
        // Trimmed first, so only a blank inside the word counts; isSpace also finds tabs and
        // full-width blanks.
        const QString word = line.trimmed();
        for (const QChar c : word)
            if (c.isSpace())
                return word;
    }
    return QString();
}

QStringList CleanReserveWordLines(const QStringList &lines)
{
    QStringList words;
    for (const QString &line : lines)
        if (const QString word = line.trimmed(); !word.isEmpty())
            words << word;
    return words;
}
