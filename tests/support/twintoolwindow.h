// Sets or removes the opener of a tool window's row, for tests that stand a
// fake window in for the real one or take a window out of the program.
// Header only.
#pragma once

#include "browser/toolwindowopener.h"

#include <utility>

namespace kxtest {

// Sets (or with an empty factory, removes) the opener of a kind's row, which
// keeps its place and command; a kind without a row gets one that stands in
// no menu.
inline void SetToolWindowOpener(TToolWindow window, TToolWindowFactory factory)
{
    TToolWindowRow row = ToolWindowRow(window);
    if (row.Kind != window) {
        if (!factory)
            return;
        row = TToolWindowRow{.Kind = window};
    }
    row.Open = std::move(factory);
    RegisterToolWindow(std::move(row));
}

} // namespace kxtest
