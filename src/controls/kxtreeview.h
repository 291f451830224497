// Tree whose nodes carry extra text columns drawn under the sections of a
// header (plan trees, index and constraint lists, the short-cut list). Without
// sections it is a plain tree.
#pragma once

#include "controls/kxlistmodel.h"
#include "controls/kxtreenode.h"

#include <QStyle>
#include <QTreeWidget>
#include <functional>

class QPainter;
class TkxImageList;

class TkxTreeView : public QTreeWidget
{
    Q_OBJECT

public:
    explicit TkxTreeView(QWidget *AOwner = nullptr);

    // Header: sections replace the tree's columns; none hides the header.
    // The first holds the node texts, section i (from 1) the node's sub-item
    // i - 1.
    void setSections(const QList<TkxListColumn> &sections);
    int SectionCount() const { return int(FSections.size()); }
    TkxListColumn Section(int index) const;
    Qt::Alignment SectionAlignment(int index) const;
    QHeaderView *HeaderControl() const { return header(); }

    // Nodes.
    TkxTreeNode *AddChild(TkxTreeNode *parent, const QString &text);
    TkxTreeNode *AddChildFirst(TkxTreeNode *parent, const QString &text);
    TkxTreeNode *GetFirstNode() const;
    int TopCount() const { return topLevelItemCount(); }
    TkxTreeNode *TopItem(int index) const;
    // Every node, in display order (parents before their children).
    QList<TkxTreeNode *> AllNodes() const;
    void Clear() { clear(); }
    TkxTreeNode *Selected() const;
    void setSelected(TkxTreeNode *node);

    // Redraw bracket around bulk changes.
    void BeginUpdate();
    void EndUpdate();

    const TkxImageList *Images() const { return FImages; }
    void setImages(const TkxImageList *images);

    // Called for each drawn sub-item cell; clear DefaultDraw after drawing it yourself.
    std::function<void(TkxTreeView *Sender, TkxTreeNode *Node, int Index, QStyle::State State,
                       const QRect &Rect, QPainter *Canvas, bool &DefaultDraw)>
        OnCustomDrawSubItem;
    // Lets the window choose a row's font and colours before it is drawn
    // (invalid colours keep the defaults).
    std::function<void(TkxTreeView *Sender, TkxTreeNode *Node, QStyle::State State, QFont &Font,
                       QColor &FontColor, QColor &BrushColor)>
        OnAdvancedCustomDrawItem;

signals:
    // Raised after every vertical or horizontal scroll.
    void OnScroll();

protected:
    void scrollContentsBy(int dx, int dy) override;

private:
    void ApplySections();

    QList<TkxListColumn> FSections;
    const TkxImageList *FImages = nullptr;
    int FUpdateCount = 0;
};
