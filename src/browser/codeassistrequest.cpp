#include "codeassistrequest.h"

#include "browser/frmobject.h"
#include "controls/kxcodeassist.h"
#include "core/exceptiondisplay.h"

#include <QPointer>

void AttachCodeAssist(TEditor *Memo, TfrmObject *Connection, QWidget *Owner)
{
    if (!Memo)
        return;
    Memo->OnCodeAssist = [connection = QPointer<TfrmObject>(Connection), owner = QPointer<QWidget>(Owner)](
                             TEditor *memo, const QPoint &caret) {
        if (!connection)
            return;
        RunShowingErrors([&] {
            ShowCodeAssist(memo, owner, *connection->qryCodeAssist, connection->DefaultSchema(),
                           connection->DBVer, connection->g_bPostgresPlus, caret.x(), caret.y());
        });
    };
}
