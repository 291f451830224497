// The program's help command: a window asks for the help page of its help
// context; the help router installs the handler at start-up. Until one is
// installed the request is ignored.
#pragma once

#include <functional>

using THelpHandler = std::function<void(int context)>;

void SetHelpHandler(THelpHandler handler);
void AppHelpContext(int context);
