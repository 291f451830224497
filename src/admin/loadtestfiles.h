// The load test's command files: reading a "/"-separated script or a server
// trace file into commands, and writing commands back as a script that reads
// in again as the same list. Commands keep their lines joined by CR LF.
#pragma once

#include "core/encodings.h"

#include <QString>
#include <QStringList>

namespace kxloadtest {

// Blocks of lines closed by a line that is "/" after trimming; a block that is
// not blank becomes one command, without its final line break. A last block
// without a closing "/" is a command too.
QStringList ParseScript(const QString &text);
// The statements of a trace: after a "=====================" line followed by
// a "PARSING IN CURSOR " line, the lines up to "END OF STMT" (or the end).
QStringList ParseTrace(const QString &text);

// A file that cannot be read gives no commands.
QStringList LoadScriptFile(const QString &path, const TkxEncoding &encoding);
// Read by its byte-order mark, else as UTF-8.
QStringList LoadTraceFile(const QString &path);

// The script of the commands: each trimmed, a final ";" removed, followed by
// a "/" line; a command left empty or "/" alone is not written. Lines end with
// CR LF.
QString ScriptText(const QStringList &commands);
// Writes ScriptText without a byte-order mark through a temporary file that is
// renamed into place; throws Exception when the file cannot be written.
void WriteScriptFile(const QString &path, const QStringList &commands, const TkxEncoding &encoding);

} // namespace kxloadtest
