/*
 * Sets up actions and a tool bar that the calling window has already created: images, the
 * connection's colour and the output menu. SetUpAnalysisHeader calls SetUpOutputButton for the
 * menu part, which can also be used alone. The actions must be on the tool bar beforehand, since
 * their buttons are looked up there.
 */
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

QMenu *SetUpOutputButton(TkxForm *form, QToolBar *toolBar, QAction *output, QAction *excel, QAction *copy)
{
    output->setIcon(KxImage(36));
    excel->setIcon(KxImage(44));
    copy->setIcon(KxImage(21));
    // The form owns the menu; setMenu does not take ownership.
    auto *menu = new QMenu(form);
    menu->addActions({excel, copy});
    output->setMenu(menu);
    if (auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(output)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    // The arrow part opens the menu by itself; this makes a click on the main part open it as
    // well, just below the button. With the form as context, the connection ends when the form is
    // destroyed.
    QObject::connect(output, &QAction::triggered, form, [toolBar, output, menu] {
        if (QWidget *button = toolBar->widgetForAction(output))
            menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
    return menu;
}

QMenu *SetUpAnalysisHeader(TkxForm *form, const TAnalysisHeader &header)
{
    header.refresh->setIcon(KxImage(16));
    header.exit->setIcon(KxImage(42));
    if (ConnectionManager && form->ConnectionWindow()) {
        QPalette palette = header.colourStrip->palette();
        const QColor colour =
            ColorToQColor(ConnectionManager->GetBackgroundColor(form->ConnectionWindow()->SessionID()));
        // Without a valid colour the strip keeps the one it had.
        if (colour.isValid())
            palette.setColor(QPalette::Window, colour);
        header.colourStrip->setPalette(palette);
    }
    QMenu *menu = SetUpOutputButton(form, header.toolBar, header.output, header.excel, header.copy);
    for (QAction *action : header.toolBar->actions())
        if (QWidget *button = header.toolBar->widgetForAction(action))
            button->setMinimumWidth(78);
    return menu;
}
