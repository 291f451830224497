// The script builders of the sequence, stored-program and aggregate kinds:
// the object's DDL read without building a window.
#pragma once

#include <QString>

class TfrmObject;

// The schema prefix script output writes by the script option Owner: always,
// only for a schema other than the connection's, or never.
QString ScriptSchemaPrefix(TfrmObject &owner, const QString &schema);

// Registers the builders of the codes 58, 51, 52, 53, 55 and 128.
void RegisterDefinitionScripts();
