/*
 * Fills the tree from a plan of nested nodes and reports a selection change only after a pause.
 * ShowTree gathers the connection's settings into a plan input, and Build replaces the nodes with
 * the resulting plan. RefreshTree records what was expanded, selected and scrolled, calls
 * ShowTree, then puts that state back on the new nodes. FBuilding ties these together: while it is
 * set, SelectionMoved ignores the moves the code itself causes, so OnChange stays quiet.
 */
#include "browser/objecttreeview.h"

#include "browser/frmschemaselect.h"
#include "controls/kximagelist.h"
#include "core/kxoption.h"
#include "core/quoting.h"

#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

namespace objecttreeview {

// Goes depth first and keeps the plan's child order, which the index path in Build relies on. The
// caller makes the parent node and sets its image.
void addChildren(TkxTreeView *tree, TkxTreeNode *parent, const TObjectTreeNode &plan)
{
    for (const TObjectTreeNode &child : plan.Children) {
        TkxTreeNode *node = tree->AddChild(parent, child.Text);
        node->setImageIndex(child.ImageIndex);
        node->setSelectedIndex(child.ImageIndex);
        addChildren(tree, node, child);
    }
}

// The texts from the root down to the node.
QStringList pathOf(const TkxTreeNode *node)
{
    // The walk runs from the node up, so each text goes in front. A null node gives an empty list,
    // which RefreshTree reads as no selection.
    QStringList path;
    for (; node; node = node->Parent())
        path.prepend(node->Text());
    return path;
}

} // namespace objecttreeview

TObjectTreeView::TObjectTreeView(QWidget *AOwner) : TkxTreeView(AOwner), FChangeTimer(new QTimer(this))
{
    setHeaderHidden(true);
    setIndentation(19);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setImages(TkxImageList::Main());
    FChangeTimer->setSingleShot(true);
    connect(FChangeTimer, &QTimer::timeout, this, &TObjectTreeView::OnChange);
    connect(this, &QTreeWidget::currentItemChanged, this, &TObjectTreeView::SelectionMoved);
}

void TObjectTreeView::SelectionMoved()
{
    if (FBuilding)
        return;
    // Starting a running timer restarts it: with a delay of 50, moves at 0, 30 and 60 ms give one
    // OnChange at about 110 ms.
    FChangeTimer->start(FChangeDelay);
}

void TObjectTreeView::Build(const TObjectTreePlan &Plan)
{
    FBuilding = true;
    // A notification still waiting from before the rebuild would otherwise fire after its node is
    // gone.
    FChangeTimer->stop();
    BeginUpdate();
    try {
        Clear();
        TkxTreeNode *root = AddChild(nullptr, Plan.Root.Text);
        objecttreeview::addChildren(this, root, Plan.Root);
        root->setExpanded(true);
        if (Plan.HasSelection) {
            TkxTreeNode *node = root;
            // The path holds child indexes from the root down: {2, 0} is the first child of the
            // root's third child, and an empty path selects the root itself. Once a step gives
            // null, nothing is selected.
            for (int index : Plan.SelectedPath)
                node = node ? node->Item(index) : nullptr;
            if (node) {
                if (node != root)
                    node->setExpanded(true);
                setSelected(node);
                if (node != root)
                    scrollToItem(node, QAbstractItemView::PositionAtTop);
            }
        }
        root->setImageIndex(Plan.Root.ImageIndex);
        root->setSelectedIndex(Plan.Root.ImageIndex);
    } catch (...) {
        // Without this, a failed build would leave the update open and every later selection
        // ignored.
        EndUpdate();
        FBuilding = false;
        throw;
    }
    EndUpdate();
    FBuilding = false;
}

void TObjectTreeView::ShowTree(const TObjectTreeContext &Context, const QStringList &Schemas)
{
    TObjectTreeInput input;
    input.Database = Context.Database;
    input.Schemas = Schemas;
    input.LoginSchema = DequoteName(Context.LoginSchema);
    input.Disp = Context.Disp;
    input.Configured = ReadConfiguredSchemas(Context.Database);
    input.SchemaFirst = Context.SchemaFirst;
    input.ServerVersion = Context.ServerVersion;
    input.AdvancedServer = Context.AdvancedServer;
    Build(BuildObjectTreePlan(input, AppOption));
}

void TObjectTreeView::RefreshTree(const TObjectTreeContext &Context, const QStringList &Schemas)
{
    using objecttreeview::pathOf;
    // Paths of texts stand in for the nodes, since the rebuild deletes them and their pointers
    // cannot be kept.
    QSet<QStringList> expanded;
    for (const TkxTreeNode *node : AllNodes())
        if (node->isExpanded())
            expanded.insert(pathOf(node));
    const QStringList selected = pathOf(Selected());
    const int scroll = verticalScrollBar()->value();

    ShowTree(Context, Schemas);

    // Build has cleared the flag by now, and the selection below must be silent too. The guard
    // clears it on every way out.
    FBuilding = true;
    const auto building = qScopeGuard([this] { FBuilding = false; });
    TkxTreeNode *keep = nullptr;
    for (TkxTreeNode *node : AllNodes()) {
        const QStringList path = pathOf(node);
        // This also overrides the expansion Build gave its own selected node.
        node->setExpanded(expanded.contains(path));
        if (!keep && !selected.isEmpty() && path == selected)
            keep = node;
    }
    if (keep)
        setSelected(keep);
    // The node selected shows, whichever it is.
    for (TkxTreeNode *parent = Selected() ? Selected()->Parent() : nullptr; parent; parent = parent->Parent())
        parent->setExpanded(true);
    // The new rows laid out first, so the position is not cut to the old range.
    executeDelayedItemsLayout();
    updateGeometries();
    // Comes last because Build's scrollToItem and the expansions above move the view.
    verticalScrollBar()->setValue(scroll);
}

int TObjectTreeView::SelectedLevel() const
{
    const TkxTreeNode *node = Selected();
    return node ? node->Level() : -1;
}

QString TObjectTreeView::SelectedText() const
{
    const TkxTreeNode *node = Selected();
    return node ? node->Text() : QString();
}

QString TObjectTreeView::SelectedParentText() const
{
    const TkxTreeNode *node = Selected();
    const TkxTreeNode *parent = node ? node->Parent() : nullptr;
    return parent ? parent->Text() : QString();
}
