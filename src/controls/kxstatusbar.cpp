/*
 * Shows text panels in a status bar and suppresses temporary messages. AddPanel lays the labels
 * out so that the newest one stretches, and setPanelText addresses them by the index it returned.
 * WatchWindow keeps an event filter on the top-level window, and moves it when the bar gets
 * another parent.
 */
#include "controls/kxstatusbar.h"

#include <QEvent>
#include <QLabel>

TkxStatusBar::TkxStatusBar(QWidget *AOwner) : QStatusBar(AOwner)
{
    setSizeGripEnabled(true);
    // A temporary message would cover the panels: status tips are not shown.
    connect(this, &QStatusBar::messageChanged, this, [this](const QString &text) {
        // clearMessage emits messageChanged again with an empty text; the test stops the recursion
        // there.
        if (!text.isEmpty())
            clearMessage();
    });
    WatchWindow();
}

int TkxStatusBar::AddPanel(int width, Qt::Alignment alignment)
{
    auto *panel = new QLabel(this);
    panel->setAlignment(alignment | Qt::AlignVCenter);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setMinimumWidth(width);
    panel->setTextFormat(Qt::PlainText);
    if (!FPanels.isEmpty()) {
        // Only the last panel stretches.
        QLabel *previous = FPanels.last();
        // After AddPanel(100) and AddPanel(50) the first panel is fixed at 100 and the second
        // takes the rest. removeWidget hides the label, hence the show after it is added back
        // without stretch.
        previous->setFixedWidth(previous->minimumWidth());
        removeWidget(previous);
        addPermanentWidget(previous, 0);
        previous->show();
    }
    addPermanentWidget(panel, 1);
    panel->setMaximumWidth(QWIDGETSIZE_MAX);
    FPanels.append(panel);
    return int(FPanels.size()) - 1;
}

void TkxStatusBar::setPanelText(int index, const QString &text)
{
    if (index >= 0 && index < FPanels.size())
        FPanels.at(index)->setText(text);
}

void TkxStatusBar::WatchWindow()
{
    QWidget *w = window();
    if (w == FWatched)
        return;
    // The old window loses the filter first, so its status tips are no longer swallowed by this
    // bar.
    if (FWatched)
        FWatched->removeEventFilter(this);
    FWatched = w;
    if (w && w != this)
        w->installEventFilter(this);
}

bool TkxStatusBar::event(QEvent *e)
{
    if (e->type() == QEvent::ParentChange)
        WatchWindow();
    return QStatusBar::event(e);
}

bool TkxStatusBar::eventFilter(QObject *watched, QEvent *event)
{
    // The window would show action hints in this bar; they are dropped here.
    if (watched == FWatched && event->type() == QEvent::StatusTip)
        return true;
    return QStatusBar::eventFilter(watched, event);
}
