// Shortcut keys in the text form the settings store keeps them: modifiers
// "Ctrl+", "Shift+", "Alt+" before the key name ("Ctrl+S", "Shift+F5",
// "Ctrl+Shift+F", "Ctrl+-", "Del", "PgUp"). Reading accepts the modifiers in any
// order and any letter case; what ShortCutToText writes, TextToShortCut reads back.
#pragma once

#include <QKeySequence>
#include <QString>

// An empty sequence (no shortcut) gives ""; only the first chord is written.
QString ShortCutToText(const QKeySequence &shortcut);
// A text that names no key gives an empty sequence (no shortcut).
QKeySequence TextToShortCut(const QString &text);

// Shortcut keys as the program's document files store them: one integer, the
// Windows virtual-key code in the low byte plus 0x2000 for Shift, 0x4000 for
// Ctrl and 0x8000 for Alt; 0 is no shortcut. A key without a virtual-key code
// is written as 0; a code naming no key reads as no shortcut.
int ShortCutToCode(const QKeySequence &shortcut);
QKeySequence CodeToShortCut(int code);
