/*
 * Converts a key sequence to and from two stored forms: a text such as "Ctrl+S", and an integer
 * with a virtual-key code in its low byte. Both writers take the first chord, translate its key by
 * table or range, and add the modifiers. The readers separate modifiers from key and look the key
 * up. A helper that finds no match returns an empty string or 0, which the public functions turn
 * into their own form of no shortcut.
 */
#include "shortcuts.h"

#include <QStringList>

namespace shortcuts_cpp {

// In kKeyNames and kAliases name is readable text; in kVirtualKeys it is a single byte holding the
// key's code.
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
    // The keypad's Enter shares its text with Return, so it reads back as Qt::Key_Return, because
    // kKeyNames is searched before the aliases.
    if (key == Qt::Key_Enter)
        return QStringLiteral("Enter");
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    if (key >= 0x21 && key <= 0x7E)  // letters (Qt keys are upper case), digits, punctuation
        return QString(QChar(key));
    // Qt's special keys start at 0x01000000; the upper bound keeps them from being cut to 16 bits
    // and written as an unrelated character.
    if (key > 0x7E && key < 0xFFFF && QChar(key).isPrint())
        return QString(QChar(key)).toUpper();
    return {};
}

// Tries the written names, then the aliases, function keys and single characters; 0 means that the
// name matches no key.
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
    // A lone "F" is left for the single-character case below. A leading zero is refused, so "F5"
    // is a key but "F05" is not.
    if (name.size() >= 2 && (name[0] == QLatin1Char('F') || name[0] == QLatin1Char('f'))) {
        bool ok = false;
        const int n = name.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 24 && !name.mid(1).startsWith(QLatin1Char('0')))
            return Qt::Key_F1 + n - 1;
    }
    if (name.size() == 1) {
        // Qt's letter keys have the upper-case codes, so "s" must become 0x53 to equal Qt::Key_S.
        const QChar c = name[0].toUpper();
        if (c.unicode() >= 0x21 && c.isPrint())
            return c.unicode();
    }
    return 0;
}

bool takePrefix(QString &rest, QLatin1StringView prefix)
{
    // The text must be longer than the prefix, so something always remains as the key name:
    // "Ctrl++" leaves "+", while a bare "Ctrl+" stays whole and then names no key.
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
    // Only these three modifiers have a text; others, such as Meta, are dropped.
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
    // Takes one prefix per pass until none fits, so order and repeats do not matter:
    // "shift+ctrl+f" gives the same sequence as "Ctrl+Shift+F".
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

namespace shortcuts_cpp {

// The flags lie above the low byte and can be joined with a key code by OR: Ctrl+S is 0x4000 |
// 0x53 = 0x4053.
constexpr int kShiftCode = 0x2000;
constexpr int kCtrlCode = 0x4000;
constexpr int kAltCode = 0x8000;

// Virtual-key codes of the keys that are not a letter, a digit or a function
// key (the punctuation keys as a US keyboard places them).
constexpr KeyName kVirtualKeys[] = {
    {Qt::Key_Backspace, "\x08"}, {Qt::Key_Tab, "\x09"},    {Qt::Key_Return, "\x0D"},  {Qt::Key_Pause, "\x13"},
    {Qt::Key_Escape, "\x1B"},    {Qt::Key_Space, "\x20"},  {Qt::Key_PageUp, "\x21"},  {Qt::Key_PageDown, "\x22"},
    {Qt::Key_End, "\x23"},       {Qt::Key_Home, "\x24"},   {Qt::Key_Left, "\x25"},    {Qt::Key_Up, "\x26"},
    {Qt::Key_Right, "\x27"},     {Qt::Key_Down, "\x28"},   {Qt::Key_Print, "\x2C"},   {Qt::Key_Insert, "\x2D"},
    {Qt::Key_Delete, "\x2E"},    {Qt::Key_Asterisk, "\x6A"}, {Qt::Key_Semicolon, "\xBA"}, {Qt::Key_Equal, "\xBB"},
    {Qt::Key_Comma, "\xBC"},     {Qt::Key_Minus, "\xBD"},  {Qt::Key_Period, "\xBE"},  {Qt::Key_Slash, "\xBF"},
    {Qt::Key_QuoteLeft, "\xC0"}, {Qt::Key_BracketLeft, "\xDB"}, {Qt::Key_Backslash, "\xDC"},
    {Qt::Key_BracketRight, "\xDD"}, {Qt::Key_Apostrophe, "\xDE"},
};

int virtualKey(int key)
{
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key; // the same codes
    // F1 to F24 are consecutive in both numberings: F5 becomes 0x70 + 4 = 0x74, and F24 becomes
    // 0x87.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + key - Qt::Key_F1;
    if (key == Qt::Key_Enter)
        return 0x0D;
    for (const auto &k : kVirtualKeys)
        if (k.key == key)
            return static_cast<unsigned char>(k.name[0]);
    return 0;
}

// The inverse of virtualKey, except that 0x0D gives Key_Return for both Enter keys.
int keyOfVirtual(int code)
{
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
        return code;
    if (code >= 0x70 && code <= 0x87)
        return Qt::Key_F1 + code - 0x70;
    for (const auto &k : kVirtualKeys)
        if (static_cast<unsigned char>(k.name[0]) == code)
            return k.key;
    return 0;
}

} // namespace shortcuts_cpp

int ShortCutToCode(const QKeySequence &shortcut)
{
    if (shortcut.isEmpty())
        return 0;
    const QKeyCombination chord = shortcut[0];
    const int code = shortcuts_cpp::virtualKey(chord.key());
    if (code == 0)
        return 0;
    const Qt::KeyboardModifiers mods = chord.keyboardModifiers();
    return code | (mods & Qt::ShiftModifier ? shortcuts_cpp::kShiftCode : 0)
           | (mods & Qt::ControlModifier ? shortcuts_cpp::kCtrlCode : 0)
           | (mods & Qt::AltModifier ? shortcuts_cpp::kAltCode : 0);
}

QKeySequence CodeToShortCut(int code)
{
    const int key = shortcuts_cpp::keyOfVirtual(code & 0xFF);
    // The mask 0xE0FF covers the key byte and the three flags. A code with a further bit, such as
    // 0x1053, is refused instead of being read as plain S; a flag without a key, such as 0x2000,
    // is refused too.
    if (key == 0 || (code & ~0xE0FF) != 0)
        return {};
    Qt::KeyboardModifiers mods;
    if (code & shortcuts_cpp::kShiftCode)
        mods |= Qt::ShiftModifier;
    if (code & shortcuts_cpp::kCtrlCode)
        mods |= Qt::ControlModifier;
    if (code & shortcuts_cpp::kAltCode)
        mods |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(mods, Qt::Key(key)));
}
