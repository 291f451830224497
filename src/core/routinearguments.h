// The arguments of a routine read through CatalogRead, so that a window can
// read them without a local wait (RunCatalogLoad) and a hidden instance or a
// script at once: two statements, GetFuncArgumentsSQL and
// GetFuncArgumentTypesSQL, filled by FillFuncArguments.
#pragma once

#include "core/catalogquery.h"

class TkxConnection;

// The routine's arguments with their types' schemas and names; empty for a
// routine without arguments or not found.
FncArgArray ReadRoutineArguments(TkxConnection *connection, int serverVersion, qint64 oid);
// The same into Arguments (emptied first), read on Connection; true once
// read. Database errors pass to the caller.
bool GetFuncArguments(int FunctionOid, TkxConnection *Connection, FncArgArray &Arguments, int ServerVersion);
