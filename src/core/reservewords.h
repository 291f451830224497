// The two fixed vocabularies of the program: the default reserved words (the
// keyword list of highlighting, code assist and the SQL formatter) and the
// headings of the Excel reports paired with the words of the report-definition
// documents.
#pragma once

#include "platform/rtl/stringlist.h"

#include <QString>
#include <array>


inline constexpr int DefaultReserveWordCount = 403;
inline constexpr int ReportHeadingCount = 52;

// Adds the default words in their fixed order ("MATERIALIZED" last) inside one
// BeginUpdate/EndUpdate bracket; the list's own sort and duplicate rules apply.
void AddDefaultReserveWords(TStringList &List);
QStringList DefaultReserveWords();

// Column 0 the Japanese heading, column 1 the word of the report definitions;
// pairs 28 to 51 are empty. Filled by the core start-up.
using TkxReportHeading = std::array<QString, 2>;
extern std::array<TkxReportHeading, ReportHeadingCount> ReportHeadings;
void FillReportHeadings();
void ClearReportHeadings();

// Index of the first pair whose text in Column (0 or 1) equals Text exactly;
// 0 when none does.
int IndexOfReportHeading(const QString &Text, int Column);
