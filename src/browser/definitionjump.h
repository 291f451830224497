// The definition jump: the name selected in an SQL text opens the definition
// window of every object of any kind that bears it.
#pragma once

#include <QString>

class TfrmObject;

// The schema and name a selection stands for: the text before the first "."
// is the schema (a second "." stays in the name); without a "." the schema is
// empty. Nothing is trimmed, folded or unquoted.
struct TDefinitionJumpTarget
{
    QString Schema;
    QString Name;
};
TDefinitionJumpTarget SplitDefinitionJumpSelection(const QString &selection);

// Looks the selection up on the connection window's connection (an empty
// schema means the connection's default schema) and opens one window per
// match through OpenObject once the answer has come; the lookup runs without
// a local wait as one of the window's loads (`Loads()`, Escape there ends it).
// No match opens nothing; an error ends the lookup without a message and is
// logged.
void OpenDefinitionsOfSelection(TfrmObject &form, const QString &selection);
