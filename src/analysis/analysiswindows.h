// Registers the analysis windows with the tool-window opener: the dependency
// matrix, the comment check, the object comparison, the statistics dialog,
// the table browser, the index adviser, the statement statistics and the
// table access windows.
#pragma once

void RegisterAnalysisWindows();
