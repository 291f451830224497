// The connection window's controls, actions and menus as its tests reach
// them: by the object names its form and its command table give them.
#pragma once

#include "browser/frmobject.h"
#include "browser/objectlistview.h"
#include "browser/objecttreeview.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QStringList>
#include <QToolButton>

namespace kxtest {

// The named part of a connection window; a missing one ends the test program
// (the test is wrong, not the window).
template <class T>
T *part(const TfrmObject *form, const char *name)
{
    T *found = form ? form->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    if (!found)
        qFatal("the connection window has no %s", name);
    return found;
}

inline QAction *action(const TfrmObject *form, const char *name)
{
    return part<QAction>(form, name);
}

inline TObjectListView *objectList(const TfrmObject *form)
{
    return part<TObjectListView>(form, "lstObject");
}

inline TObjectTreeView *objectTree(const TfrmObject *form)
{
    return part<TObjectTreeView>(form, "lstTree");
}

// The captions of the object list's selected items.
inline QStringList selectedNames(const TfrmObject *form)
{
    QStringList names;
    for (int row : objectList(form)->SelectedRows())
        names << objectList(form)->Caption(row);
    return names;
}

} // namespace kxtest
