// The main window's status bar: fixed text panels, and no automatic display of
// action hints (the program writes its own messages into a panel).
#pragma once

#include <QStatusBar>

class QLabel;

class TkxStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit TkxStatusBar(QWidget *AOwner = nullptr);

    // Appends a panel; the last panel also takes the room left at the right.
    int AddPanel(int width, Qt::Alignment alignment = Qt::AlignLeft);
    int PanelCount() const { return int(FPanels.size()); }
    void setPanelText(int index, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *e) override;

private:
    void WatchWindow();

    QList<QLabel *> FPanels;
    QObject *FWatched = nullptr;
};
