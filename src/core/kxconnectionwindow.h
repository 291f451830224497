// IKxConnectionWindow: what a window needs of the connection window it works
// for. Statements go through the session; the rest is the connection's
// identity, its default schema and its registration, opening the definition
// window of another object, and the object list's selection and tree. The
// connection window implements it; frames, windows, builders and the
// registries that open windows hold this interface and the session, never the
// connection window's own members.
#pragma once

#include "core/kxoption.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QtGlobal>

class TkxSession;
struct TObjectItem;

class IKxConnectionWindow
{
public:
    // The connection window itself: the owner of the windows opened for it.
    virtual QWidget *Widget() const = 0;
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
    // Whether a drag comes from this window's object list (the SQL window's designer takes such drops).
    virtual bool IsObjectList(const QObject *source) const = 0;
    // The objects selected in its list, in list order (the tool windows that act on a selection).
    virtual QList<TObjectItem> SelectedObjectItems() const = 0;
    // Rebuilds its object tree (after a window created or dropped what the tree shows).
    virtual void ShowTree() = 0;

protected:
    ~IKxConnectionWindow() = default;
};

// The owner widget of a window opened for a connection window, which may be missing.
inline QWidget *ConnectionWidget(const IKxConnectionWindow *window)
{
    return window ? window->Widget() : nullptr;
}

// The connection window an object stands for (a connection selector's item
// data); nullptr for any other object.
inline IKxConnectionWindow *AsConnectionWindow(QObject *object)
{
    return dynamic_cast<IKxConnectionWindow *>(object);
}

// A connection window held without owning it, as QPointer holds a widget:
// null once the window has gone.
class TkxConnectionWindowRef
{
public:
    TkxConnectionWindowRef(IKxConnectionWindow *window = nullptr) : m_window(window), m_widget(ConnectionWidget(window)) {}
    IKxConnectionWindow *data() const { return m_widget ? m_window : nullptr; }
    operator IKxConnectionWindow *() const { return data(); }
    IKxConnectionWindow *operator->() const { return data(); }
    IKxConnectionWindow &operator*() const { return *data(); }

private:
    IKxConnectionWindow *m_window;
    QPointer<QWidget> m_widget;
};
