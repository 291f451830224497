// Registers the shell's windows that commands of lower libraries open: the
// logon dialog of the connection window's tree pop-up ("接続(&C)" on a schema).
#pragma once

void RegisterShellWindows();
// Registers the windows of every library of the program, the shell's included.
void RegisterProgramWindows();
