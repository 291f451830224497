// The analysis window tests' way into a connection window: logged on in a
// main window, one schema's objects shown and some of them selected, as a
// user would.
#pragma once

#include "browser/connectionwindowparts.h"
#include "browser/frmobject.h"
#include "browser/objectlistview.h"
#include "support/windowfixture.h"

#include <QTreeWidget>

#include <utility>

namespace kxtest {

// A connection window of the superuser on a schema, with settings of its
// own, a scripted presenter and the main window it lives in; all go with it.
struct AnalysisLogon : WindowFixture<>
{
    explicit AnalysisLogon(const QString &schema) { superLogon(schema); }
};

// Shows every object of the schema in the list.
inline void showSchemaObjects(TfrmObject *form, const QString &schema)
{
    QTreeWidgetItem *root = objectTree(form)->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->text(0) == schema) {
            const QSignalBlocker block(objectTree(form));
            objectTree(form)->setCurrentItem(root->child(i));
        }
    showObject(form);
}

// Selects exactly the listed objects (name and object-type code); the first
// one missing is returned, empty when all were found.
inline QString selectObjects(TfrmObject *form, const QList<std::pair<QString, int>> &items)
{
    objectList(form)->clearSelection();
    for (const auto &[name, code] : items) {
        int found = -1;
        for (int row = 0; row < objectList(form)->ItemCount() && found < 0; ++row)
            if (objectList(form)->Caption(row) == name && objectList(form)->ImageIndex(row) == code)
                found = row;
        if (found < 0)
            return name;
        objectList(form)->setItemSelected(found, true);
    }
    return QString();
}

} // namespace kxtest
