// The connection window's object tree (lstTree): the database node, and below
// it the schemas with their object kinds or the kinds with their schemas. A
// selection the user makes reaches the window after the change delay; a
// rebuild selects its node silently.
#pragma once

#include "browser/objectlisttree.h"
#include "controls/kxtreeview.h"

class QTimer;

// What a rebuild of the tree reads of its connection window.
struct TObjectTreeContext
{
    QString Database;        // the connection's Database parameter
    QString LoginSchema;     // the connection's MetaDefSchema parameter
    int ServerVersion = 0;
    bool AdvancedServer = false;
    int Disp = 0;            // display mode: 0 all, 1 login schema, 2 configured
    bool SchemaFirst = true; // btnTree1 down
};

class TObjectTreeView : public TkxTreeView
{
    Q_OBJECT

public:
    explicit TObjectTreeView(QWidget *AOwner = nullptr);

    // Replaces every node with those of Plan and selects its node, without a
    // change notification. The login schema node (or whichever node the plan
    // selects below the root) is expanded and scrolled to the top.
    void Build(const TObjectTreePlan &Plan);
    // Rebuilds the tree of a connection from its schema list (the object-list
    // form) and the schemas configured for its database.
    void ShowTree(const TObjectTreeContext &Context, const QStringList &Schemas);
    // The same for a refresh: the nodes that were expanded and the selected
    // one stay so where they are still in the tree (found by the texts of
    // their path from the root), and so does the scroll position; a selected
    // node that is gone gives way to the one a rebuild selects. Silent too.
    void RefreshTree(const TObjectTreeContext &Context, const QStringList &Schemas);

    // The selected node as the object list reads it: level (0 database, 1, 2;
    // -1 when nothing is selected), its text and its parent's text.
    int SelectedLevel() const;
    QString SelectedText() const;
    QString SelectedParentText() const;

    // Milliseconds between a selection and the change notification (50).
    int ChangeDelay() const { return FChangeDelay; }
    void setChangeDelay(int ms) { FChangeDelay = ms; }

signals:
    // The user selected another node (after the change delay): the window
    // updates its actions and refills the object list.
    void OnChange();

private:
    void SelectionMoved();

    QTimer *FChangeTimer;
    int FChangeDelay = 50;
    bool FBuilding = false;
};
