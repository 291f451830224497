// The statements that address one object by its kind alone (DROP, RENAME),
// built from the kind table's row: a new kind is a new row there, not a new
// branch here.
#pragma once

#include "core/objecttypes.h"

#include <QString>

// One object as its kind's statements name it.
struct TKindObject
{
    ObjectTypeCode Code = otUnknown;
    QString Schema;
    QString Name;
    QString Table;     // the owning table of a trigger, rule or constraint
    QString Arguments; // the argument types of a routine, as the statements write them
};

// Whether the kind's DROP and ALTER name the argument types on that server
// (the advanced server's procedures have always taken them).
bool KindTakesArguments(ObjectTypeCode code, int serverVersion, bool advancedServer = false);
// DROP of the object (CASCADE when asked and the kind writes it); empty for a
// kind the object list does not drop.
QString KindDropStatement(const TKindObject &object, bool cascade, int serverVersion);
// Whether the server can rename an object of the kind.
bool KindCanRename(ObjectTypeCode code, int serverVersion);
// ALTER ... RENAME of the object to newName; empty for a kind without one.
QString KindRenameStatement(const TKindObject &object, const QString &newName, int serverVersion);
