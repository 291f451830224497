// What the storage page of a table or materialized view reads of its stored
// object, without a widget: every read goes through CatalogRead, so the
// owner window's load can read it beside its own definition without a
// local wait (RunCatalogLoad).
#pragma once

#include <QList>
#include <QString>

class TkxConnection;

// A parent table as the parent grid shows it (a quoted, qualified name) and
// its row number among the parents in name order.
struct TStorageParent
{
    QString Text;
    int RowNumber = 0;
};

struct TStorageDefinition
{
    // The reads ran (a kind without storage reads nothing).
    bool Read = false;
    // The table's relpersistence ("p", "u", "t"); empty when not found.
    QString Persistence;
    // The autovacuum row was found: the reloptions of the object and of its
    // TOAST table, as JSON text arrays.
    bool VacuumFound = false;
    QString VacuumOptions[2];
    QList<TStorageParent> Parents;
};

// Reads the storage of the object `objectName` of kind `objType` (a table:
// persistence, autovacuum settings and parents; a materialized view: the
// autovacuum settings) in schema `schema`; `tableName` is the name of the
// relation the persistence and autovacuum reads look up.
TStorageDefinition ReadStorageDefinition(TkxConnection *connection, int serverVersion, int objType,
                                         const QString &schema, const QString &tableName, const QString &objectName);
// The parents of the table, as the parent grid shows them.
QList<TStorageParent> ReadStorageParents(TkxConnection *connection, const QString &schema, const QString &name);
