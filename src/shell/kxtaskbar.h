// The main window's task bar (pagTaskBar): one tab per window, painted in the
// colours of the window's connection, with the window's caption as tip.
#pragma once

#include <QTabBar>

class TkxTaskBar : public QTabBar
{
    Q_OBJECT
public:
    explicit TkxTaskBar(QWidget *parent = nullptr);

    // The tab under the mouse pointer (FMouseOverTaskTab); -1 when none.
    int MouseOverTab() const { return m_mouseOver; }
    // The window id (FormID) a tab stands for.
    qint32 TabFormID(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    QSize tabSizeHint(int index) const override;

private:
    void drawTab(class QPainter &painter, int index);
    int m_mouseOver = -1;
};
