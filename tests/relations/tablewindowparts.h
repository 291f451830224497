// The table window's parts as its tests reach them, by the object names its
// form gives them. Header only, for the tests that link the relations library.
#pragma once

#include "browser/frmobject.h"
#include "controls/kxtreeview.h"
#include "core/objecttypes.h"
#include "relations/frmtable.h"
#include "support/child.h"
#include "support/windowwait.h"

#include <QWidget>

namespace kxtest {

// The table window's own constraint tree and its panel: the partition page's
// frame has controls of the same names.
inline TkxTreeView *constTree(const QObject *w)
{
    return child<TkxTreeView>(child<QWidget>(w, "tabDefine"), "lstConst");
}

inline QWidget *constPanel(const QObject *w)
{
    return child<QWidget>(child<QWidget>(w, "tabDefine"), "pnlConst");
}

// Opens a table's window through the connection window: the window once its
// definition has been read, null when it closed meanwhile or is still reading
// at the limit.
inline TfrmTable *openTable(TfrmObject *conn, const QString &schema, const QString &name, TOpenMode mode = omDefine)
{
    return waitWhile(qobject_cast<TfrmTable *>(conn->OpenObject(otTable, schema, name, mode)),
                     &TfrmTable::DefineLoading, 60000);
}

} // namespace kxtest
