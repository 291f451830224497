// The script of a view for the connection window's script output and for a
// paste under another name, built from the catalogs without a window.
#pragma once

#include <QStringList>

class IKxConnectionWindow;
struct TkxScriptRequest;

// The full script of request.Schema.ObjectName; with NewSchema and
// NewObjectName both given the view is written under those names. Raises
// EScriptNotBuilt when no such view exists.
QStringList ViewScript(IKxConnectionWindow &owner, const TkxScriptRequest &request);
// The CREATE OR REPLACE RULE of a rule of request.TableName, with its
// comment.
QStringList RuleScript(IKxConnectionWindow &owner, const TkxScriptRequest &request);
// The same for a materialized view, with its storage clauses when the script
// options ask for them.
QStringList MaterializedViewScript(IKxConnectionWindow &owner, const TkxScriptRequest &request);
