// The program's help command: a window asks for the help page of its help
// context; the help router installs the handler at start-up. Until one is
// installed the request is ignored.
#pragma once

#include <functional>

// The dynamic property in which a widget carries its help context; F1 takes
// that of the focused widget or of its nearest parent that has one.
inline constexpr const char *kxHelpContextProperty = "HelpContext";

using THelpHandler = std::function<void(int context)>;

void SetHelpHandler(THelpHandler handler);
void AppHelpContext(int context);

class QEvent;

// A dialog's title-bar help button opens the help page of the context instead
// of entering "What's This?" mode. For the dialog's event(): true when the
// event was that button's and has been handled.
bool TakeHelpButton(QEvent *event, int context);
