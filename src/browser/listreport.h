// The Excel reports of the object list without a widget: the report
// definition a run reads, the template workbook it starts from, and the list
// report (objects grouped by kind and schema, one sheet per group, a heading
// area and a body of repeated blocks) written into a workbook.
#pragma once

#include "core/reportdefinitions.h"

#include <QList>
#include <QString>

#include <functional>

class TkxWorkbook;

// One object of a list report, as the list shows it.
struct TListReportRecord
{
    QString Kind;   // TABLE, VIEW, ...
    QString Schema;
    QString Name;
    QString Owner;
    QString Comment;
};

// Kind, then schema, then name, each ignoring letter case; names that differ
// only in case keep a fixed order, so the objects of one kind and schema stay
// together.
void SortListReportRecords(QList<TListReportRecord> &records);

// The definition of a report run: a file that is no XML shows the format
// message and ends in a silent abort; a refused version raises the version
// error; a missing file raises.
TReportDefinition ReadReportForRun(const QString &reportName);

// The template workbook of a definition's XLSFILE for an output file: a bare
// name lies in the report definition folder; a file of the template's name
// with the output's extension wins when it exists (so one definition serves
// .xls and .xlsx outputs). Empty when no template is named.
QString ReportTemplateFile(const QString &xlsFile, const QString &outputFile);

// Writes the sorted records into the workbook: its active sheet is the
// template of every group. Each group (kind.schema) gets a copy of the
// template, inserted before the previous group's sheet, named with
// SafeSheetName, its body block repeated as often as the group needs, the
// heading items and the records' body items written as strings. The last
// group's sheet is left active. `stopped` is asked between groups; false when
// it stopped the writing.
bool WriteListReport(TkxWorkbook &book, const TReportDefinition &def, const QList<TListReportRecord> &records,
                     const std::function<bool()> &stopped = {});
