/*
 * Translates an input mode into a widget's input-method attribute and hints, then has the input
 * method read them again.
 */
#include "platform/rtl/inputmethod.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QWidget>

bool ImeModeEnabled(TImeMode mode)
{
    return mode != imDisable;
}

Qt::InputMethodHints ImeModeHints(TImeMode mode)
{
    switch (mode) {
    case imClose:
    case imSAlpha:
    case imAlpha:
        return Qt::ImhPreferLatin;
    default:
        return Qt::ImhNone;
    }
}

// The input method queries the focused widget only, so others need no update. Attribute and hints
// must be set before this call.
static void notifyIfFocused(QWidget *widget)
{
    if (widget->hasFocus())
        UpdateInputMethod(Qt::ImEnabled | Qt::ImHints);
}

void ApplyImeMode(QWidget *widget, TImeMode mode)
{
    if (!widget)
        return;
    widget->setAttribute(Qt::WA_InputMethodEnabled, ImeModeEnabled(mode));
    widget->setInputMethodHints(ImeModeHints(mode));
    notifyIfFocused(widget);
}

void ResetImeMode(QWidget *widget)
{
    // Also replaces hints set elsewhere with none.
    ApplyImeMode(widget, imDontCare);
}

void UpdateInputMethod(Qt::InputMethodQueries queries)
{
    if (QInputMethod *im = QGuiApplication::inputMethod())
        im->update(queries);
}
