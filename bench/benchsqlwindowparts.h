// The SQL window's private controls a benchmark drives, reached by their
// object names as the tests do. Header only.
#pragma once

#include "controls/kxdbgrid.h"
#include "controls/kxmemo.h"
#include "frames/framemo.h"
#include "frames/rdata.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/sqldesigner.h"
#include "support/child.h"
#include "support/twinresult.h"

#include <QToolButton>

namespace kxbench {

// The window's editor.
inline TkxMemo *sqlMemo(const TfrmSQL *w)
{
    return kxtest::child<TfraMemo>(w, QStringLiteral("fraMemo"))->Memo();
}

// The query builder's canvas and the button that shows its pane.
inline TkxSQLDesigner *sqlDesigner(const TfrmSQL *w)
{
    return kxtest::child<TkxSQLDesigner>(w, QStringLiteral("SQLDesign"));
}

inline QToolButton *showDesignButton(const TfrmSQL *w)
{
    return kxtest::child<QToolButton>(w, QStringLiteral("btnShowDesign"));
}

// The record grid of the window's result frame.
inline TkxDBGridV *resultGrid(const TfrmSQL *w)
{
    return kxtest::child<TkxDBGridV>(kxtest::resultFrame(w), QStringLiteral("grdData1"));
}

} // namespace kxbench
