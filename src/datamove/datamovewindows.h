// Registers the data-movement windows with the tool-window opener: backup,
// restore, the COPY loader and the test-data generator.
#pragma once

void RegisterDatamoveWindows();
