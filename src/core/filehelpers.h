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
// The folder's path as the export and import command lines name it, with a
// trailing "/"; empty when the folder does not exist. This platform has no
// short (8.3) names: the path is the absolute one, which the command lines
// pass as one argument whatever it holds.
QString GetShortDirName(const QString &dir);

// A file box's text without one separator ('/' or '\\') at its end.
QString WithoutTrailingSeparator(QString text);

// The value converted to a number or date-time; Default when it is null or
// does not convert. An unassigned (invalid) value converts to 0 (a date-time
// of day 0, 1899-12-30).
double NvlFloat(const QVariant &v, double defaultValue);
int NvlInt(const QVariant &v, int defaultValue);
QDateTime NvlDateTime(const QVariant &v, const QDateTime &defaultValue);
// a when flag, else b.
QVariant IfVariant(bool flag, const QVariant &a, const QVariant &b);

// Deletes every exactly empty line when nullLine (the script-output option)
// is on, but for a line inside a literal or quoted name of the SQL text
// (inside a routine body, of the body's literals), which is part of a value.
void RemoveBlankLines(QStringList &lines, bool nullLine);
// The same with the script-output option ScriptOption.NullLine.
void RemoveBlankLines(QStringList &lines);

// 2000-01-01 00:00:00 in the date format of the options (AppOption.DateFormat).
QString GetDefaultDateTimeText();
QString GetDefaultDateTimeText(const QString &dateFormat);

// The characters of s from fromPos to toPos (from 1, both included).
QString CopyRange(const QString &s, int fromPos, int toPos);
// The position (from 1) of subStr in s: the first one when startPos is 0 or
// less, else the first that begins after startPos (after a whole surrogate
// pair); 0 when not found.
int AnsiPosFrom(const QString &subStr, const QString &s, int startPos);
// s without leading and trailing tabs, line feeds, carriage returns and blanks.
QString TrimBlanks(const QString &s);
// True when s equals one of the values exactly (letter case counts).
bool StrInArray(const QString &s, const QStringList &values);
