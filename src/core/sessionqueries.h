// Statements of the session's catalog helpers, for loads that send them
// without a local wait.
#pragma once

#include <QString>

// The schemas of the database, one name a row, as TkxSession::GetSchemaInfo
// reads them: the object-tree form (objList true) or the plain one.
QString KxSchemaListSQL(int serverVersion, bool advancedServer, bool objList);
