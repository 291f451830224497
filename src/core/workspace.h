// The work-space list: the user's favourite objects, kept under the WORKSPACE
// key of the settings store, one numbered subkey per entry.
#pragma once

#include <QList>
#include <QString>

struct TkxWorkSpace
{
    int ObjectType = 0;     // object-type code; also the entry's image index
    QString Title;
    QString Schema;
    QString ObjectName;
    QString Connect;        // identity text of the connection the entry belongs to
    int oid = 0;            // procedures, functions and aggregates (types 51, 52, 128)
    QString TableName;      // triggers, constraints and rules (types 57, 66, 127)
};

extern QList<TkxWorkSpace> WorkSpaceList;

// Replaces the list's contents with the entries under WORKSPACE, in numeric
// order of their subkey names ("2" before "10").
void LoadWorkSpaceList();
// Deletes WORKSPACE and writes the list back as subkeys "0", "1", ...; raises
// ERegistryException when a key cannot be opened. The file is written by the
// store's writer without a wait; a failure there is told by the store.
void SaveWorkSpaceList();
