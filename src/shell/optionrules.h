// Rules of the program options dialog that need no widget: which key press a
// command's shortcut takes, and how a typed folder is stored.
#pragma once

#include <QKeySequence>
#include <QString>

// The shortcut a key press in the options' key tree assigns: Delete, F1 to
// F10 and the punctuation keys with or without modifiers, letters and digits
// only with Shift, Ctrl or Alt. Any other key gives an empty sequence (the
// press is ignored).
QKeySequence OptionShortcutForKey(int key, Qt::KeyboardModifiers modifiers);

// A folder option as stored: trimmed, with a trailing "/". An empty text stays
// empty, which is the option's own default (never the file-system root).
QString OptionFolderText(const QString &text);

// The reserved-word list of the editor options, one word a line as typed:
// the first line that still holds a blank once trimmed ("" when none does).
QString ReserveWordWithBlank(const QStringList &lines);
// The words to store: every line trimmed, empty lines dropped (a word is a
// value name in the settings store, which cannot be empty).
QStringList CleanReserveWordLines(const QStringList &lines);
