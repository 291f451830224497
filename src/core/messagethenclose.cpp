/*
 * Shows a message, then closes its window, using a QPointer to notice earlier deletion.
 */
#include "core/messagethenclose.h"

#include "core/messagedialogs.h"

#include <QPointer>
#include <QWidget>

void AppMessageThenClose(QWidget *window, const QString &text, int flags)
{
    const QPointer<QWidget> kept(window);
    AppMessageBox(text, flags);
    if (kept)
        kept->close();
}
