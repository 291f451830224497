// Registers the data-movement windows with the tool-window opener.
#pragma once

void RegisterDatamoveWindows();
