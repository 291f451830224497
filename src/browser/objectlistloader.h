// Reads one refresh of the connection window's object list on its
// connection: the type catalogue when the list can hold routines, the list
// statement row by row, and the values of each sequence in the detail
// layout. Knows no widget: every item goes to a callback as it is made.
//
// A refresh of the list: ObjectListScope (the selected node) gives the kind
// and schema, ObjectListNameFilter the filter, ReadConfiguredSchemas the
// configured schemas; ObjectListLayout and ReadObjectListWidths give the
// columns; Load fills the items (caption, image index = object-type code,
// sub-items).
#pragma once

#include "objectlistcells.h"
#include "objectlistquery.h"

#include <functional>

class TkxConnection;

class TObjectListLoader
{
public:
    explicit TObjectListLoader(TkxConnection &Connection);

    // Polled once per row of the catalogue and of the list (the Escape key);
    // true stops the reading, keeping what was read.
    std::function<bool()> StopRequested;
    // Receives every item in statement order; the receiver may move from it.
    std::function<void(TObjectListItem &)> ItemAdded;

    // Runs the list of Request; LoginSchema is the connection's default
    // schema. Returns false when stopped early. An error of the list
    // statement (or the catalogue) reaches the caller after the items read
    // so far were delivered.
    bool Load(const TObjectListRequest &Request, const QString &LoginSchema);

    // The six values of a sequence, or an empty list when they cannot be
    // read. A failure inside an open transaction is rolled back to a
    // savepoint, so the transaction stays usable.
    QStringList ReadSequenceValues(int ServerVersion, const QString &Schema, const QString &Name);

private:
    bool stop() const { return StopRequested && StopRequested(); }
    bool load(const TObjectListRequest &Request, const QString &LoginSchema);

    TkxConnection &m_connection;
};
