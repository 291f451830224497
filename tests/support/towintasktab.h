// The text of a window's task tab as the task bar shows it: the display text
// of the window's tab row in the list of open windows (empty when the window
// has no tab). Header only.
#pragma once

#include "browser/kxopenwindows.h"

#include <QString>

namespace kxtest {

inline QString taskTabText(qint32 formId)
{
    const TkxOpenWindows &windows = OpenWindows();
    for (int row = 0; row < windows.rowCount(); ++row) {
        const QModelIndex index = windows.index(row);
        if (windows.data(index, TkxOpenWindows::FormIDRole).toInt() == formId
            && windows.data(index, TkxOpenWindows::HasTabRole).toBool())
            return windows.data(index, Qt::DisplayRole).toString();
    }
    return QString();
}

} // namespace kxtest
