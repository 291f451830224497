/*
 * Keeps a tree row's extra column texts and image numbers in fields of its own and serves them to
 * Qt through the data override, which looks up icons and alignments in the owning TkxTreeView at
 * the moment of asking. The image and sub-item setters call emitDataChanged themselves, since Qt
 * can't see those fields change. Parent and Item cast without a check, so a tree may hold nothing
 * but TkxTreeNode items.
 */
#include "controls/kxtreenode.h"

#include "controls/kximagelist.h"
#include "controls/kxtreeview.h"

namespace {

bool sameAsciiText(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    // Folds a to z only: 'a' (97) becomes 'A' (65), while é and É stay different.
    const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (upper(a.at(i).unicode()) != upper(b.at(i).unicode()))
            return false;
    return true;
}

template <typename Match>
TkxTreeNode *findChild(const TkxTreeNode *parent, bool recurse, const Match &match)
{
    for (int i = 0; i < parent->Count(); ++i) {
        TkxTreeNode *node = parent->Item(i);
        if (match(node))
            return node;
        // Descending before moving to the next sibling means a match below the first child wins
        // over the second child itself.
        if (recurse)
            if (TkxTreeNode *found = findChild(node, true, match))
                return found;
    }
    return nullptr;
}

} // namespace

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
    // Pads with empty texts up to index: with one text stored, index 3 grows the list to four and
    // leaves entries 1 and 2 empty.
    while (FSubItems.size() <= index)
        FSubItems.append(QString());
    FSubItems[index] = text;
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

TkxTreeView *TkxTreeNode::TreeView() const
{
    return qobject_cast<TkxTreeView *>(treeWidget());
}

void TkxTreeNode::DeleteChildren()
{
    qDeleteAll(takeChildren());
}

TkxTreeNode *TkxTreeNode::FindName(const QString &S, bool ARecurse) const
{
    return findChild(this, ARecurse, [&](const TkxTreeNode *node) { return sameAsciiText(node->Text(), S); });
}

TkxTreeNode *TkxTreeNode::FindData(const QVariant &P, bool ARecurse) const
{
    return findChild(this, ARecurse, [&](const TkxTreeNode *node) { return node->Data() == P; });
}

QVariant TkxTreeNode::data(int column, int role) const
{
    // Column 2 reads entry 1; value() gives an empty text where the list is shorter than the
    // header.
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
