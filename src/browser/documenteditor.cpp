/*
 * Holds the steps the document editors share, from setting up command bars to refusing input.
 * Refuse and the NotXml case show a message themselves and then abort, while a refused version is
 * thrown with its message.
 */
#include "browser/documenteditor.h"

#include "controls/kximagelist.h"
#include "core/helpcontext.h"
#include "core/kxdialogpresenter.h"
#include "core/messagedialogs.h"
#include "platform/rtl/kxexception.h"

#include <QAction>
#include <QShortcut>
#include <QToolBar>

namespace documenteditor {

void SetUpCommands(QToolBar *bar, std::initializer_list<TCommandImage> commands)
{
    for (const TCommandImage &c : commands) {
        c.action->setIcon(TkxImageList::Main()->Icon(c.image));
        // widgetForAction returns null for an action that is not on this bar; such an action still
        // gets its icon.
        if (QWidget *button = bar->widgetForAction(c.action))
            button->setMinimumWidth(78);
    }
}

void AddHelpKey(QWidget *window, int context)
{
    auto *help = new QShortcut(QKeySequence::HelpContents, window);
    QObject::connect(help, &QShortcut::activated, window, [context] { AppHelpContext(context); });
}

void Refuse(const QString &message, QWidget *focus)
{
    AppMessageBox(message, MB_ICONWARNING);
    focus->setFocus();
    // Abort does not return, so the message and the focus change must come before it.
    Abort();
}

void CheckShown(TKxDocStatus status)
{
    switch (status) {
    case TKxDocStatus::NotXml:
        AppMessageBox(KxDocFormatMessage(), MB_ICONERROR);
        Abort();
    case TKxDocStatus::Version:
        throw Exception(KxDocVersionMessage());
    case TKxDocStatus::Missing:
    case TKxDocStatus::Read:
        break;
    }
}

} // namespace documenteditor
