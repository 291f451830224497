// Registers the analysis windows with the tool-window opener: the dependency
// matrix, the comment check, the statistics dialog and the table browser.
#pragma once

void RegisterAnalysisWindows();
