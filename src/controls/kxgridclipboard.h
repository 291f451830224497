// Clipboard text of the data grids: selected records as lines of values
// separated by TAB, a value holding TAB, CR, LF or a double quote enclosed in
// double quotes with its own quotes doubled; and the reading of such text
// back into lines of values for pasting as records.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// A value as the grid copies it (line breaks as LF; quoted when needed).
QString KxGridClipboardValue(const QString &text);

// Whether a pasted text becomes records (it holds a CR LF pair or a TAB)
// rather than text for the cell editor.
bool KxGridPasteMakesRecords(const QString &text);

// The lines of a pasted text, each its list of values. A value that begins
// with a double quote runs to its closing quote (a doubled quote inside it is
// one quote and keeps it open; TAB and line breaks inside belong to it), and
// characters between the closing quote and the separator are dropped. A
// line ends at LF (a CR before it is dropped); a missing final line end is
// supplied, so "a\tb" gives one line.
std::vector<QStringList> KxGridParsePaste(const QString &text);
