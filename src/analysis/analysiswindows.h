// Registers the analysis windows with the tool-window opener: the dependency
// matrix so far.
#pragma once

void RegisterAnalysisWindows();
