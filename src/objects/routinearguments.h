// A routine's arguments read through CatalogRead, so that a catalog load can
// read them without a local wait: the same two statements and the same
// result as GetFuncArguments.
#pragma once

#include "core/catalogquery.h"

class TkxConnection;

void ReadRoutineArguments(TkxConnection *connection, int routineOid, int serverVersion, FncArgArray &arguments);
