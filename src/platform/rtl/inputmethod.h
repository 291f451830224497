// Input-method modes of text entry controls. A control (a grid's cell editor,
// for example) asks for a mode; the platform layer turns it into what Qt can
// express: whether the widget takes input-method text at all, and the hints
// that tell the input method which kind of text is expected.
//
// What maps: imDisable (no input method), imClose, imSAlpha and imAlpha (the
// input method is asked to start in Latin input), imOpen and the kana, Chinese
// and Hangul modes (input method on, no hint: Qt has no hint for a kana or
// Hangul conversion mode, nor a way to open the input method itself).
// imDontCare asks for nothing (the platform's defaults). The input-method
// name (a keyboard layout chosen by name) has no counterpart: Qt applications
// cannot pick the input method; the name is kept but not applied.
#pragma once

#include <QString>
#include <Qt>

class QWidget;

enum TImeMode {
    imDisable, imClose, imOpen, imDontCare, imSAlpha, imAlpha, imHira, imSKata, imKata,
    imChinese, imSHanguel, imHanguel
};

// Whether a mode lets the widget take input-method text, and the hints it
// gives; imDontCare gives the widget's defaults (enabled, no hints).
bool ImeModeEnabled(TImeMode mode);
Qt::InputMethodHints ImeModeHints(TImeMode mode);

// Applies a mode to a widget and tells the input method when the widget has
// the focus.
void ApplyImeMode(QWidget *widget, TImeMode mode);
// Back to the platform's default input method for the widget.
void ResetImeMode(QWidget *widget);
// Asks the input method to query the focused widget again (cursor rectangle,
// font, hints), e.g. after the place of the composition window changed.
void UpdateInputMethod(Qt::InputMethodQueries queries);
