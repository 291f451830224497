// Node of TkxTreeView: a tree item with two more user data slots and a list
// of texts shown in the header's further sections.
#pragma once

#include <QStringList>
#include <QTreeWidgetItem>
#include <QVariant>

class TkxTreeView;

class TkxTreeNode : public QTreeWidgetItem
{
public:
    explicit TkxTreeNode(const QString &text);

    QString Text() const { return text(0); }
    void setText(const QString &value) { QTreeWidgetItem::setText(0, value); }

    int ImageIndex() const { return FImageIndex; }
    void setImageIndex(int index);
    // The image shown while the node is selected (the normal image when -1).
    int SelectedIndex() const { return FSelectedIndex; }
    void setSelectedIndex(int index);

    QVariant Data() const { return FData; }
    void setData(const QVariant &value) { FData = value; }
    QVariant Data2() const { return FData2; }
    void setData2(const QVariant &value) { FData2 = value; }
    QVariant Data3() const { return FData3; }
    void setData3(const QVariant &value) { FData3 = value; }

    // Texts of the further columns; every change repaints the node.
    const QStringList &SubItems() const { return FSubItems; }
    void setSubItems(const QStringList &items);
    void setSubItem(int index, const QString &text);

    // Place in the tree.
    int Level() const;
    TkxTreeNode *Parent() const;
    int Count() const { return childCount(); }
    TkxTreeNode *Item(int index) const;
    TkxTreeNode *getFirstChild() const { return Item(0); }
    int Index() const;
    bool HasChildren() const { return childCount() > 0; }
    TkxTreeView *TreeView() const;
    bool Expanded() const { return isExpanded(); }
    void setExpanded(bool value) { QTreeWidgetItem::setExpanded(value); }
    bool Selected() const { return isSelected(); }
    void DeleteChildren();

    // The first child whose text equals S, ASCII letters compared without
    // regard to case; with ARecurse each child's subtree is searched depth
    // first right after the child itself. Null when none matches.
    TkxTreeNode *FindName(const QString &S, bool ARecurse) const;
    // The same search on Data.
    TkxTreeNode *FindData(const QVariant &P, bool ARecurse) const;

    QVariant data(int column, int role) const override;

private:
    QStringList FSubItems;
    QVariant FData;
    QVariant FData2;
    QVariant FData3;
    int FImageIndex = -1;
    int FSelectedIndex = -1;
};
