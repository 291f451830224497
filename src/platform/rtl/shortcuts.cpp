#include "shortcuts.h"

#include <QStringList>

namespace shortcuts_cpp {

struct KeyName
{
    int key;
    const char *name;
};

// Names of the keys that are not written as their own character.
constexpr KeyName kKeyNames[] = {
    {Qt::Key_Backspace, "BkSp"}, {Qt::Key_Tab, "Tab"},      {Qt::Key_Escape, "Esc"},
    {Qt::Key_Return, "Enter"},   {Qt::Key_Space, "Space"},  {Qt::Key_PageUp, "PgUp"},
    {Qt::Key_PageDown, "PgDn"},  {Qt::Key_End, "End"},      {Qt::Key_Home, "Home"},
    {Qt::Key_Left, "Left"},      {Qt::Key_Up, "Up"},        {Qt::Key_Right, "Right"},
    {Qt::Key_Down, "Down"},      {Qt::Key_Insert, "Ins"},   {Qt::Key_Delete, "Del"},
    {Qt::Key_Pause, "Pause"},    {Qt::Key_Print, "PrtSc"},
};

// Further spellings that are read but never written.
constexpr KeyName kAliases[] = {
    {Qt::Key_Enter, "Enter"},     {Qt::Key_Backspace, "Backspace"}, {Qt::Key_Escape, "Escape"},
    {Qt::Key_Return, "Return"},   {Qt::Key_PageUp, "PageUp"},       {Qt::Key_PageDown, "PageDown"},
    {Qt::Key_Insert, "Insert"},   {Qt::Key_Delete, "Delete"},       {Qt::Key_Minus, "Minus"},
};

QString keyName(int key)
{
    for (const auto &k : kKeyNames) {
        if (k.key == key)
            return QLatin1String(k.name);
    }
    if (key == Qt::Key_Enter)
        return QStringLiteral("Enter");
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    if (key >= 0x21 && key <= 0x7E)  // letters (Qt keys are upper case), digits, punctuation
        return QString(QChar(key));
    if (key > 0x7E && key < 0xFFFF && QChar(key).isPrint())
        return QString(QChar(key)).toUpper();
    return {};
}

int keyFromName(const QString &name)
{
    if (name.isEmpty())
        return 0;
    for (const auto &k : kKeyNames) {
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return k.key;
    }
    for (const auto &k : kAliases) {
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return k.key;
    }
    if (name.size() >= 2 && (name[0] == QLatin1Char('F') || name[0] == QLatin1Char('f'))) {
        bool ok = false;
        const int n = name.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 24 && !name.mid(1).startsWith(QLatin1Char('0')))
            return Qt::Key_F1 + n - 1;
    }
    if (name.size() == 1) {
        const QChar c = name[0].toUpper();
        if (c.unicode() >= 0x21 && c.isPrint())
            return c.unicode();
    }
    return 0;
}

bool takePrefix(QString &rest, QLatin1StringView prefix)
{
    if (rest.size() > prefix.size() && rest.startsWith(prefix, Qt::CaseInsensitive)) {
        rest.remove(0, prefix.size());
        return true;
    }
    return false;
}

} // namespace shortcuts_cpp

QString ShortCutToText(const QKeySequence &shortcut)
{
    if (shortcut.isEmpty())
        return {};
    const QKeyCombination combo = shortcut[0];
    const QString name = shortcuts_cpp::keyName(combo.key());
    if (name.isEmpty())
        return {};
    const Qt::KeyboardModifiers mods = combo.keyboardModifiers();
    QString out;
    if (mods & Qt::ControlModifier)
        out += QLatin1String("Ctrl+");
    if (mods & Qt::ShiftModifier)
        out += QLatin1String("Shift+");
    if (mods & Qt::AltModifier)
        out += QLatin1String("Alt+");
    return out + name;
}

QKeySequence TextToShortCut(const QString &text)
{
    QString rest = text.trimmed();
    Qt::KeyboardModifiers mods;
    for (;;) {
        if (shortcuts_cpp::takePrefix(rest, QLatin1StringView("Ctrl+")))
            mods |= Qt::ControlModifier;
        else if (shortcuts_cpp::takePrefix(rest, QLatin1StringView("Shift+")))
            mods |= Qt::ShiftModifier;
        else if (shortcuts_cpp::takePrefix(rest, QLatin1StringView("Alt+")))
            mods |= Qt::AltModifier;
        else
            break;
    }
    const int key = shortcuts_cpp::keyFromName(rest);
    if (key == 0)
        return {};
    return QKeySequence(QKeyCombination(mods, Qt::Key(key)));
}
