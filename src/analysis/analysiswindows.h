// Registers the analysis windows with the tool-window opener: the dependency
// matrix, the comment check, the statistics dialog, the table browser, the
// index adviser and the statement statistics window.
#pragma once

void RegisterAnalysisWindows();
