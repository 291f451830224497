#include "controls/kxtreenode.h"

#include "controls/kximagelist.h"
#include "controls/kxtreeview.h"

namespace kxtreenode {

bool SameAsciiText(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

TkxTreeNode *FindName(const QTreeWidgetItem *parent, const QString &name, bool recurse)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        auto *node = static_cast<TkxTreeNode *>(parent->child(i));
        if (SameAsciiText(node->Text(), name))
            return node;
        if (recurse)
            if (TkxTreeNode *found = FindName(node, name, true))
                return found;
    }
    return nullptr;
}

} // namespace kxtreenode

TkxTreeNode::TkxTreeNode() : QTreeWidgetItem(QTreeWidgetItem::UserType)
{
}

TkxTreeNode::TkxTreeNode(const QString &text) : QTreeWidgetItem(QTreeWidgetItem::UserType)
{
    QTreeWidgetItem::setText(0, text);
}

void TkxTreeNode::setImageIndex(int index)
{
    FImageIndex = index;
    emitDataChanged();
}

void TkxTreeNode::setSelectedIndex(int index)
{
    FSelectedIndex = index;
    emitDataChanged();
}

void TkxTreeNode::setSubItems(const QStringList &items)
{
    FSubItems = items;
    emitDataChanged();
}

void TkxTreeNode::setSubItem(int index, const QString &text)
{
    while (FSubItems.size() <= index)
        FSubItems.append(QString());
    FSubItems[index] = text;
    emitDataChanged();
}

void TkxTreeNode::AddSubItem(const QString &text)
{
    FSubItems.append(text);
    emitDataChanged();
}

int TkxTreeNode::Level() const
{
    int level = 0;
    for (const QTreeWidgetItem *p = parent(); p; p = p->parent())
        ++level;
    return level;
}

TkxTreeNode *TkxTreeNode::Parent() const
{
    return static_cast<TkxTreeNode *>(parent());
}

TkxTreeNode *TkxTreeNode::Item(int index) const
{
    return static_cast<TkxTreeNode *>(child(index));
}

int TkxTreeNode::Index() const
{
    if (parent())
        return parent()->indexOfChild(const_cast<TkxTreeNode *>(this));
    if (treeWidget())
        return treeWidget()->indexOfTopLevelItem(const_cast<TkxTreeNode *>(this));
    return -1;
}

TkxTreeNode *TkxTreeNode::getNextSibling() const
{
    const int i = Index();
    if (i < 0)
        return nullptr;
    if (parent())
        return static_cast<TkxTreeNode *>(parent()->child(i + 1));
    return static_cast<TkxTreeNode *>(treeWidget()->topLevelItem(i + 1));
}

TkxTreeNode *TkxTreeNode::getPrevSibling() const
{
    const int i = Index();
    if (i <= 0)
        return nullptr;
    if (parent())
        return static_cast<TkxTreeNode *>(parent()->child(i - 1));
    return static_cast<TkxTreeNode *>(treeWidget()->topLevelItem(i - 1));
}

TkxTreeView *TkxTreeNode::TreeView() const
{
    return qobject_cast<TkxTreeView *>(treeWidget());
}

void TkxTreeNode::MakeVisible()
{
    for (QTreeWidgetItem *p = parent(); p; p = p->parent())
        p->setExpanded(true);
    if (treeWidget())
        treeWidget()->scrollToItem(this);
}

void TkxTreeNode::DeleteChildren()
{
    qDeleteAll(takeChildren());
}

void TkxTreeNode::Delete()
{
    delete this;
}

TkxTreeNode *TkxTreeNode::FindName(const QString &S, bool ARecurse) const
{
    return kxtreenode::FindName(this, S, ARecurse);
}

TkxTreeNode *TkxTreeNode::FindData(const QVariant &P, bool ARecurse) const
{
    for (int i = 0; i < childCount(); ++i) {
        TkxTreeNode *node = Item(i);
        if (node->FData == P)
            return node;
        if (ARecurse)
            if (TkxTreeNode *found = node->FindData(P, true))
                return found;
    }
    return nullptr;
}

QVariant TkxTreeNode::data(int column, int role) const
{
    if (column > 0 && (role == Qt::DisplayRole || role == Qt::EditRole))
        return FSubItems.value(column - 1);
    if (column == 0 && role == Qt::DecorationRole) {
        const TkxTreeView *tree = TreeView();
        const int index = (isSelected() && FSelectedIndex >= 0) ? FSelectedIndex : FImageIndex;
        if (tree && tree->Images() && index >= 0)
            return tree->Images()->Icon(index);
        return {};
    }
    if (column > 0 && role == Qt::TextAlignmentRole) {
        if (const TkxTreeView *tree = TreeView())
            return int(tree->SectionAlignment(column) | Qt::AlignVCenter);
    }
    return QTreeWidgetItem::data(column, role);
}
