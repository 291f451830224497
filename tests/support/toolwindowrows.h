// The tool windows of the program's menus for test programs that link the
// window libraries: their rows registered as at start-up, in the program's
// order, but with no opener, so that each command says its window is not in
// the program until a test registers one (its library's Register…Windows, or
// a fake). Call it before the main window or a connection window is built.
#pragma once

#include "admin/adminwindows.h"
#include "analysis/analysiswindows.h"
#include "browser/toolwindowopener.h"
#include "datamove/datamovewindows.h"
#include "support/twintoolwindow.h"

namespace kxtest {

inline void RegisterToolWindowRows()
{
    RegisterDatamoveWindows();
    RegisterAnalysisWindows();
    RegisterAdminWindows();
    const QList<TToolWindowRow> rows = ToolWindows();
    for (const TToolWindowRow &row : rows)
        if (row.Kind)
            kxtest::SetToolWindowOpener(*row.Kind, {});
}

} // namespace kxtest
