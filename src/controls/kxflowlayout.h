// A layout that places its items left to right and carries on in a new row
// when the width runs out: a window's tool-bar strip that wraps instead of
// cutting off what does not fit.
#pragma once

#include <QLayout>
#include <QList>

class TkxFlowLayout : public QLayout
{
public:
    explicit TkxFlowLayout(QWidget *parent = nullptr, int spacing = 2);
    ~TkxFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Lays the items out in `rect` (only measuring when `place` is false);
    // returns the height used.
    int arrange(const QRect &rect, bool place) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
};

// Lets the strip `panel` wrap: its layout's widgets move, in order, into a
// flow layout (spacers are dropped).
void MakeStripWrap(QWidget *panel);
