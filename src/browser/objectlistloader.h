// Reads one refresh of the connection window's object list on its
// connection: the type catalogue when the list can hold routines, the list
// statement, and the values of each sequence in the detail layout. The
// statements go without a local wait (the session's queue keeps them in
// order behind other windows' statements); once all are answered (the
// list's with its first rows) the items are made from the rows held, and
// the rows past them are asked for without a local wait too.
// Knows no widget: every item goes to a callback as it is made.
//
// A refresh of the list: ObjectListScope (the selected node) gives the kind
// and schema, ObjectListNameFilter the filter, ReadConfiguredSchemas the
// configured schemas; ObjectListLayout and ReadObjectListWidths give the
// columns; Load fills the items (caption, image index = object-type code,
// sub-items).
#pragma once

#include "objectlistcells.h"
#include "objectlistquery.h"

#include <QPointer>

#include <exception>
#include <functional>
#include <memory>

class QObject;
class TkxConnection;
class TkxQuery;

class TObjectListLoader
{
public:
    explicit TObjectListLoader(TkxConnection &Connection);
    ~TObjectListLoader();
    TObjectListLoader(const TObjectListLoader &) = delete;
    TObjectListLoader &operator=(const TObjectListLoader &) = delete;

    // Polled once per row of the list (the Escape key); true stops the
    // making of items, keeping those made.
    std::function<bool()> StopRequested;
    // Receives every item in statement order; the receiver may move from it.
    std::function<void(TObjectListItem &)> ItemAdded;

    // Sends the statements of Request's list without a local wait; Answered
    // runs from the event loop once they are all in, with the failure of
    // the list statement or the catalogue (null when none). A sequence
    // whose values cannot be read shows empty cells; where its statement can
    // fail it runs inside a savepoint, so an open transaction stays usable.
    // The statements belong to Context: Answered is not called once it is
    // destroyed, nor once this loader is or a later Read was made, and
    // Cancel(Context) ends them with the server's cancel error.
    // LoginSchema is the connection's default schema.
    void Read(const TObjectListRequest &Request, const QString &LoginSchema, QObject *Context,
              std::function<void(std::exception_ptr)> Answered);

    enum class TLoadEnd {
        Done,    // every row of the list has its item
        Stopped, // StopRequested stopped it
        RowsDue  // the rows held are used up and more are to come: ReadOn
    };
    // Makes the items of the list's rows held (those arrived since taken
    // too), in statement order, going on after the last one made. Never
    // waits for the server.
    TLoadEnd Load();
    // Asks for the list's next rows without a local wait; Answered runs from
    // the event loop once they are held or the list has ended (null), or
    // with the failure (a cancel included: Cancel(Context) of Read's context
    // cancels it), the rows read until then kept. Not called once the
    // loader is gone or a later Read was made.
    void ReadOn(std::function<void(std::exception_ptr)> Answered);

private:
    struct State;
    bool stop() const { return StopRequested && StopRequested(); }
    void drop();
    static void readSequences(const std::shared_ptr<State> &state, QObject *Reading,
                              std::function<void(std::exception_ptr)> Answered);

    TkxConnection &m_connection;
    // The running read's statements belong to this child of its context
    // (the list's query too); it goes with the loader or the next read.
    QPointer<QObject> m_reading;
    std::shared_ptr<State> m_state;
};
