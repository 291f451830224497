// Registers the data-movement windows with the tool-window opener: backup,
// restore, the COPY loader and the test-data generator; and the script-name
// table editor with the script output options.
#pragma once

void RegisterDatamoveWindows();
