// IKxConnectionWindow: what a window needs of the connection window it works
// for. Statements go through the session; the rest is the connection's
// identity, its default schema and its registration, and opening the
// definition window of another object. The connection window implements it;
// frames and windows hold this interface and the session, never the
// connection window's own members.
#pragma once

#include "core/kxoption.h"

#include <QString>
#include <QtGlobal>

class QWidget;
class TkxSession;

class IKxConnectionWindow
{
public:
    // The logon's session: the connection, its facts (version, flavour) and
    // the shared SQL helpers.
    virtual TkxSession &Session() const = 0;
    // The connection window's id among the program's windows.
    virtual qint32 FormID() const = 0;
    // The id under which the connection registry keeps this logon (its
    // colour, the windows bound to it).
    virtual qint32 SessionID() const = 0;
    // The connection's identity text (style 0, long form).
    virtual QString IdentityText() const = 0;
    // The schema the connection works in.
    virtual QString DefaultSchema() const = 0;
    // Opens the definition window of an object (an empty name: a new object);
    // nullptr when no window was opened.
    virtual QWidget *OpenObject(int objectType, const QString &schema, const QString &objectName,
                                TOpenMode openMode, bool showRefObject = false, int defTopRecord = 0,
                                qint64 oid = -1, const QString &table = QString()) = 0;
    // Takes the first selected row of the object list that shows the object
    // out of the selection, quietly (the status line keeps what a running
    // loop wrote), and scrolls it into view; false when no selected row shows it.
    virtual bool DeselectObject(int objectType, const QString &schema, const QString &objectName) = 0;

protected:
    ~IKxConnectionWindow() = default;
};
