// A message shown from a window's own answer, after which the window goes.
#pragma once

#include <QString>

class QWidget;

// Shows `text` through AppMessageBox and then closes `window`, unless it went
// while the message was shown (its connection closed, the program closing).
// The message's own event loop may have deleted the window's whole form, so
// a caller touches nothing of it afterwards.
void AppMessageThenClose(QWidget *window, const QString &text, int flags);
