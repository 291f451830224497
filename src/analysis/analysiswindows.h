// Registers the analysis windows with the tool-window opener: the dependency
// matrix and the comment check.
#pragma once

void RegisterAnalysisWindows();
