// The load test's command files: reading a "/"-separated script or a server
// trace file into commands, and writing commands back as a script that reads
// in again as exactly the same list.
#pragma once

#include "core/backgroundrun.h"
#include "core/encodings.h"

#include <QString>
#include <QStringList>

namespace kxloadtest {

// Blocks of lines closed by a line that is "/" after trimming; a block that is
// not blank becomes one command, without its final line break. A last block
// without a closing "/" is a command too. A script that ScriptText wrote
// gives its commands back exactly; in any other the lines of a command are
// joined by CR LF.
QStringList ParseScript(const QString &text);
// The statements of a trace: after a "=====================" line followed by
// a "PARSING IN CURSOR " line, the lines up to "END OF STMT" (or the end).
QStringList ParseTrace(const QString &text);

// A file that cannot be read gives no commands.
QStringList LoadScriptFile(const QString &path, const TkxEncoding &encoding);
// Read by its byte-order mark, else as UTF-8.
QStringList LoadTraceFile(const QString &path);

// The script of the commands: a first line that marks the script as this
// writer's, then each command as it is, followed by a line break and a "/"
// line. A line of the command that is nothing but slashes gets one slash
// more; a blank command or "/" alone is not written. The lines the writer
// adds end with CR LF.
QString ScriptText(const QStringList &commands);
// The script file: ScriptText without a byte-order mark, as bytes for a save
// (SaveFileInBackground), and the failure thrown for a save that did not succeed.
TkxFileSave ScriptFile(const QString &path, const QStringList &commands, const TkxEncoding &encoding);
void CheckScriptFileSaved(const QString &path, const TkxFileSaved &saved);

} // namespace kxloadtest
