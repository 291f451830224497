// Statements of the session's catalog helpers, for loads that send them
// without a local wait.
#pragma once

#include <QString>

// The schemas of the database, one name a row, as TkxSession::GetSchemaInfo
// reads them: the object-tree form (objList true) or the plain one.
QString KxSchemaListSQL(int serverVersion, bool advancedServer, bool objList);
// The names of a kind's objects in one schema (:SCHEMA), in name order, as
// TkxSession::GetObject reads them; empty for a kind without a list.
QString KxObjectListSQL(int serverVersion, bool advancedServer, const QString &objectType);
// The value bound to :SCHEMA for a schema box's text.
QString KxObjectListSchema(const QString &schema);
