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
