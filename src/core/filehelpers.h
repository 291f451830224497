// Small file, text and value helpers that many windows share.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

// FileName without any of / * ? \ : < > " |.
QString ValidFileName(const QString &fileName);
// FileName when no such file exists, else the first of name01.ext,
// name02.ext, ... that does not exist (never an existing file).
QString GetUniqueFileName(const QString &fileName);
// Asks where a workbook is saved, proposing `name` (a file name with its
// extension) made unique in the workbook folder of the options; the chosen
// file, or empty when the user cancels.
QString PromptForWorkbookFile(const QString &name);
// True when the extension of the name part is one of the known document,
// media, archive and program extensions.
bool HasKnownFileExt(const QString &fileName);

// A file box's text without one separator ('/' or '\\') at its end.
QString WithoutTrailingSeparator(QString text);

// Deletes every exactly empty line when nullLine (the script-output option)
// is on, but for a line inside a literal or quoted name of the SQL text
// (inside a routine body, of the body's literals), which is part of a value.
void RemoveBlankLines(QStringList &lines, bool nullLine);
// The same with the script-output option ScriptOption.NullLine.
void RemoveBlankLines(QStringList &lines);

// s without leading and trailing tabs, line feeds, carriage returns and blanks.
QString TrimBlanks(const QString &s);
