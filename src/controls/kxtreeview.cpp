/*
 * Shows nodes in columns set up from a section list and paints their cells with a custom delegate.
 * The delegate gets a cell's text and icon through TkxTreeNode::data, lets the window's callbacks
 * alter the style or take over a sub-item, then draws. setSections stores the list and
 * ApplySections turns it into columns, labels and widths; an empty list gives one stretched column
 * under a hidden header. Nodes are reached by static casts, so every item added has to be a
 * TkxTreeNode.
 */
#include "controls/kxtreeview.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace kxtreeview {

// Draws the node text inside its first section less 5 pixels and each
// sub-item inside its section with margins of 5 and the section's alignment.
class SubItemDelegate : public QStyledItemDelegate
{
public:
    explicit SubItemDelegate(TkxTreeView *tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!m_tree->OnAdvancedCustomDrawItem)
            return;
        TkxTreeNode *node = NodeOf(index);
        if (!node)
            return;
        QColor fontColor;
        QColor brushColor;
        QFont font = option->font;
        // Runs for each cell, and also when Qt measures one, because both paths go through
        // initStyleOption; a callback can't count on one call per row.
        m_tree->OnAdvancedCustomDrawItem(m_tree, node, option->state, font, fontColor, brushColor);
        option->font = font;
        if (fontColor.isValid()) {
            // Both roles get the colour, so a selected row shows it too.
            option->palette.setColor(QPalette::Text, fontColor);
            option->palette.setColor(QPalette::HighlightedText, fontColor);
        }
        if (brushColor.isValid())
            option->backgroundBrush = brushColor;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.column() == 0) {
            QStyleOptionViewItem opt = option;
            if (m_tree->SectionCount() > 0)
                opt.rect.setRight(qMin(opt.rect.right(), opt.rect.left() + m_tree->columnWidth(0) - 5));
            QStyledItemDelegate::paint(painter, opt, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // With the text taken out, the style draws the background and selection and leaves the
        // text for the code below to indent and align.
        opt.text.clear();
        QStyle *style = opt.widget ? opt.widget->style() : m_tree->style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

        TkxTreeNode *node = NodeOf(index);
        bool defaultDraw = true;
        if (node && m_tree->OnCustomDrawSubItem)
            m_tree->OnCustomDrawSubItem(m_tree, node, index.column() - 1, option.state, option.rect,
                                        painter, defaultDraw);
        // The background is already painted here, so a callback that clears defaultDraw replaces
        // only the text.
        if (!defaultDraw)
            return;
        painter->save();
        const QRect cell = option.rect.adjusted(5, 0, -5, 0);
        const bool selected = option.state & QStyle::State_Selected;
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QString shown = opt.fontMetrics.elidedText(text, Qt::ElideRight, cell.width());
        painter->drawText(cell, int(m_tree->SectionAlignment(index.column()) | Qt::AlignVCenter)
                              | Qt::TextSingleLine, shown);
        painter->restore();
    }

private:
    TkxTreeNode *NodeOf(const QModelIndex &index) const
    {
        return dynamic_cast<TkxTreeNode *>(m_tree->itemFromIndex(index));
    }

    TkxTreeView *m_tree;
};

} // namespace kxtreeview

TkxTreeView::TkxTreeView(QWidget *AOwner) : QTreeWidget(AOwner)
{
    setItemDelegate(new kxtreeview::SubItemDelegate(this));
    // Qt then takes one row's height for all, so a larger font from the draw callback doesn't make
    // its row taller.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    ApplySections();
}

void TkxTreeView::setSections(const QList<TkxListColumn> &sections)
{
    FSections = sections;
    ApplySections();
}

TkxListColumn TkxTreeView::Section(int index) const
{
    TkxListColumn s = FSections.value(index);
    // Section borders can be dragged, so the width comes from the live column; the stored one is
    // just the starting value. An index out of range gives a default section.
    if (index >= 0 && index < FSections.size())
        s.Width = columnWidth(index);
    return s;
}

Qt::Alignment TkxTreeView::SectionAlignment(int index) const
{
    if (index < 0 || index >= FSections.size())
        return Qt::AlignLeft;
    // Dropping the vertical bits lets callers add AlignVCenter without a clash.
    return FSections.at(index).Alignment & Qt::AlignHorizontal_Mask;
}

void TkxTreeView::ApplySections()
{
    if (FSections.isEmpty()) {
        setColumnCount(1);
        setHeaderHidden(true);
        header()->setStretchLastSection(true);
        return;
    }
    header()->setStretchLastSection(false);
    setColumnCount(int(FSections.size()));
    QStringList labels;
    for (const TkxListColumn &s : FSections)
        labels.append(s.Caption);
    setHeaderLabels(labels);
    for (int i = 0; i < FSections.size(); ++i) {
        header()->resizeSection(i, FSections.at(i).Width);
        headerItem()->setTextAlignment(i, FSections.at(i).Alignment | Qt::AlignVCenter);
    }
    setHeaderHidden(false);
}

TkxTreeNode *TkxTreeView::AddChild(TkxTreeNode *parent, const QString &text)
{
    auto *node = new TkxTreeNode(text);
    if (parent)
        parent->addChild(node);
    else
        addTopLevelItem(node);
    return node;
}

TkxTreeNode *TkxTreeView::AddChildFirst(TkxTreeNode *parent, const QString &text)
{
    auto *node = new TkxTreeNode(text);
    if (parent)
        parent->insertChild(0, node);
    else
        insertTopLevelItem(0, node);
    return node;
}

TkxTreeNode *TkxTreeView::GetFirstNode() const
{
    return TopItem(0);
}

TkxTreeNode *TkxTreeView::TopItem(int index) const
{
    return static_cast<TkxTreeNode *>(topLevelItem(index));
}

QList<TkxTreeNode *> TkxTreeView::AllNodes() const
{
    QList<TkxTreeNode *> nodes;
    // A node is appended before its children, so A with child B, followed by C, gives A, B, C,
    // collapsed branches included.
    std::function<void(TkxTreeNode *)> walk = [&](TkxTreeNode *node) {
        nodes.append(node);
        for (int i = 0; i < node->Count(); ++i)
            walk(node->Item(i));
    };
    for (int i = 0; i < topLevelItemCount(); ++i)
        walk(TopItem(i));
    return nodes;
}

TkxTreeNode *TkxTreeView::Selected() const
{
    const QList<QTreeWidgetItem *> items = selectedItems();
    if (!items.isEmpty())
        return static_cast<TkxTreeNode *>(items.first());
    return nullptr;
}

void TkxTreeView::setSelected(TkxTreeNode *node)
{
    if (!node) {
        clearSelection();
        return;
    }
    setCurrentItem(node);
    node->QTreeWidgetItem::setSelected(true);
}

void TkxTreeView::BeginUpdate()
{
    // Brackets nest: after two BeginUpdate calls the first EndUpdate only drops the count to 1,
    // and drawing stays off until the second. An EndUpdate with no open bracket is ignored.
    if (FUpdateCount++ == 0)
        setUpdatesEnabled(false);
}

void TkxTreeView::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        setUpdatesEnabled(true);
}

void TkxTreeView::setImages(const TkxImageList *images)
{
    FImages = images;
    // Nodes ask for the image list whenever their icon is needed, so a repaint is enough. Only the
    // pointer is kept, so the list must outlive its use here.
    viewport()->update();
}

void TkxTreeView::scrollContentsBy(int dx, int dy)
{
    // Scrolls first, so that OnScroll receivers see the new position.
    QTreeWidget::scrollContentsBy(dx, dy);
    emit OnScroll();
}
