// The offscreen platform activates a code-assist pop-up as it shows, though
// it is shown without activation, and the editor's focus-out would close it
// at once; the platforms the program runs on leave the editor's window
// active. A test that waits for a pop-up installs this on the application
// while it waits.
#pragma once

#include "editor/editorcontrol.h"

#include <QFocusEvent>
#include <QObject>

namespace kxtest {

struct KeepEditorFocus : QObject
{
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return event->type() == QEvent::FocusOut && qobject_cast<TEditor *>(watched)
            && static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason;
    }
};

} // namespace kxtest
