/*
 * Queues a window's DROP statement and finishes the window's work in the answer's callback.
 */
#include "objects/objectdrop.h"

#include "browser/kxforms.h"
#include "browser/kxmessages.h"
#include "core/exceptiondisplay.h"
#include "core/messagedialogs.h"
#include "platform/db/kxconnection.h"

void SendObjectDrop(TkxForm *window, TkxConnection *connection, const QString &statement)
{
    window->setCursor(Qt::BusyCursor);
    connection->sendAsync(statement, {}, window, [window](const TkxAsyncResult &result) {
        window->unsetCursor();
        // After a failure the modified mark, the object lists and the window are left alone.
        if (!ShowFailure(result.error))
            return;
        AppMessageBox(QStringLiteral("オブジェクトが削除されました。"), MB_OK | MB_ICONINFORMATION);
        window->SetModified(false);
        RefreshObjectLists();
        window->FrameWidget()->close();
    });
}
