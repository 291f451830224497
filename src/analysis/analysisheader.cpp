#include "analysis/analysisheader.h"

#include "browser/kxconnectionmanager.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "core/kxconnectionwindow.h"
#include "platform/rtl/colors.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

QMenu *SetUpAnalysisHeader(TkxForm *form, const TAnalysisHeader &header)
{
    header.refresh->setIcon(KxImage(16));
    header.output->setIcon(KxImage(36));
    header.excel->setIcon(KxImage(44));
    header.copy->setIcon(KxImage(21));
    header.exit->setIcon(KxImage(42));
    if (ConnectionManager && form->ConnectionWindow()) {
        QPalette palette = header.colourStrip->palette();
        const QColor colour =
            ColorToQColor(ConnectionManager->GetBackgroundColor(form->ConnectionWindow()->SessionID()));
        if (colour.isValid())
            palette.setColor(QPalette::Window, colour);
        header.colourStrip->setPalette(palette);
    }
    auto *menu = new QMenu(form);
    menu->addActions({header.excel, header.copy});
    header.output->setMenu(menu);
    if (auto *button = qobject_cast<QToolButton *>(header.toolBar->widgetForAction(header.output)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    QObject::connect(header.output, &QAction::triggered, form, [header, menu] {
        if (QWidget *button = header.toolBar->widgetForAction(header.output))
            menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
    for (QAction *action : header.toolBar->actions())
        if (QWidget *button = header.toolBar->widgetForAction(action))
            button->setMinimumWidth(78);
    return menu;
}
