// Registers the backup and restore windows, the loader and the script-name
// table editor with their openers.
#pragma once

void RegisterDatamoveWindows();
