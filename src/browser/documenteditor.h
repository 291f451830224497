// What the editors of the program's documents (user commands, report
// definitions) share: their command bars, refusals, help key, the messages of
// a document that cannot be shown and the menus rebuilt when they close.
#pragma once

#include "browser/kxmainwindow.h"
#include "core/kxdoc.h"

#include <QScopeGuard>

#include <initializer_list>

class QAction;
class QToolBar;
class QWidget;

namespace documenteditor {

struct TCommandImage
{
    QAction *action;
    int image; // of the main image list
};
// Gives each command its image and each of the bar's buttons the width of
// the editors' command bars.
void SetUpCommands(QToolBar *bar, std::initializer_list<TCommandImage> commands);

// F1 opens the help topic.
void AddHelpKey(QWidget *window, int context);

// A warning, the focus to the control that needs mending, a silent abort.
[[noreturn]] void Refuse(const QString &message, QWidget *focus);

// Nothing for a document read; a file that is no XML: the format message and
// a silent abort; a refused version: raised as the version error.
void CheckShown(TKxDocStatus status);

// Rebuilds the main window's menus of the kind when the scope ends, also
// when it ends with an error.
inline auto MenusRebuiltAtEnd(void (IKxMainWindow::*rebuild)())
{
    return qScopeGuard([rebuild] {
        if (IKxMainWindow *main = MainWindow())
            (main->*rebuild)();
    });
}

} // namespace documenteditor
