/*
 * Stores a handler in an editor that runs code assist, reading the session, schema and server
 * version afresh at each request.
 */
#include "codeassistrequest.h"

#include "browser/frmobject.h"
#include "controls/kxcodeassist.h"
#include "core/exceptiondisplay.h"

#include <QPointer>

void AttachCodeAssist(TEditor *Memo, IKxConnectionWindow *Connection, QWidget *Owner)
{
    if (!Memo)
        return;
    Memo->OnCodeAssist = [connection = Connection, alive = QPointer<QWidget>(ConnectionWidget(Connection)),
                          owner = QPointer<QWidget>(Owner)](TEditor *memo, const QPoint &caret) {
        // The captured connection is a bare pointer, usable only while its widget, watched by the
        // QPointer, exists.
        if (!alive)
            return;
        TkxSession &session = connection->Session();
        ShowCodeAssist(memo, owner, session.Connection(), connection->DefaultSchema(), session.DBVer(),
                       session.IsAdvancedServer(), caret.x(), caret.y(), ShowFailure);
    };
}
