// What the windows of this library share about their connection: who owns
// them and how a connection is named in their captions and selectors.
#pragma once

#include <QString>

class QWidget;
class IKxConnectionWindow;

// The owner of a new window: the main window when there is one (the window
// closes with its connection through DBChange), else the given owner.
QWidget *SqlWindowOwner(QWidget *AOwner);
// The identity text of a connection window's session in a style.
QString SessionIdentityText(IKxConnectionWindow *form, int style, bool shortForm);
