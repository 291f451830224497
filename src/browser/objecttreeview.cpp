#include "browser/objecttreeview.h"

#include "browser/frmschemaselect.h"
#include "controls/kximagelist.h"
#include "core/kxoption.h"
#include "core/quoting.h"

#include <QTimer>

namespace objecttreeview {

void addChildren(TkxTreeView *tree, TkxTreeNode *parent, const TObjectTreeNode &plan)
{
    for (const TObjectTreeNode &child : plan.Children) {
        TkxTreeNode *node = tree->AddChild(parent, child.Text);
        node->setImageIndex(child.ImageIndex);
        node->setSelectedIndex(child.ImageIndex);
        addChildren(tree, node, child);
    }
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
    FChangeTimer->start(FChangeDelay);
}

void TObjectTreeView::Build(const TObjectTreePlan &Plan)
{
    FBuilding = true;
    FChangeTimer->stop();
    BeginUpdate();
    try {
        Clear();
        TkxTreeNode *root = AddChild(nullptr, Plan.Root.Text);
        objecttreeview::addChildren(this, root, Plan.Root);
        root->setExpanded(true);
        if (Plan.HasSelection) {
            TkxTreeNode *node = root;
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
