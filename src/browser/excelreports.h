// Report workbooks of single objects. The table, view and materialized-view
// windows write them from their own controls; those window libraries sit
// above this one, so each registers its kinds' builders at start-up (as it
// registers its script builders) and the object list's report commands
// dispatch by object-type code without including a window.
#pragma once

#include <QString>

#include <exception>
#include <functional>

class IKxConnectionWindow;
class QObject;
class TkxWorksheet;

struct TkxExcelReportRequest
{
    int ObjectType = 0;
    QString ReportName; // the report definition's name
    QString Schema;
    QString ObjectName;
};

// Writes the object's report workbook into the folder and returns the file
// written. Errors raise; a silent abort (EAbort) means nothing was written.
using TkxExcelFileBuilder =
    std::function<QString(IKxConnectionWindow &owner, const TkxExcelReportRequest &request, const QString &folder)>;
// Fills the given sheet with the object's report.
using TkxExcelSheetBuilder =
    std::function<void(IKxConnectionWindow &owner, const TkxExcelReportRequest &request, TkxWorksheet &sheet)>;

// The same document read without a local wait, for a shown window: the
// writers of what was read, which need no server. GetExcelFile writes the
// object's report workbook into the folder (named after the object, made
// unique) and returns the file written; GetExcelSheet fills the given sheet
// and is none for a kind whose document is a workbook of its own.
struct TkxExcelReportWrite
{
    std::function<QString(const QString &folder)> GetExcelFile;
    std::function<void(TkxWorksheet &sheet)> GetExcelSheet;
};
// Reads one object's document: its statements go on the session's queue
// with context as their context (Cancel(context) stops them); done runs once,
// from the event loop, with the writers or the failure, never once context
// has gone. Raises at once when the report definition cannot be used.
using TkxExcelReportRead =
    std::function<void(IKxConnectionWindow &owner, const TkxExcelReportRequest &request, QObject *context,
                       std::function<void(TkxExcelReportWrite &write, std::exception_ptr error)> done)>;

// Each returns what it replaces (empty when the kind had none); an empty
// builder or read leaves the kind without one.
TkxExcelFileBuilder RegisterExcelFileBuilder(int objectType, TkxExcelFileBuilder builder);
TkxExcelSheetBuilder RegisterExcelSheetBuilder(int objectType, TkxExcelSheetBuilder builder);
TkxExcelReportRead RegisterExcelReportRead(int objectType, TkxExcelReportRead read);
bool HasExcelReportRead(int objectType);
// Runs the kind's read (a kind without one raises).
void ReadExcelReport(IKxConnectionWindow &owner, const TkxExcelReportRequest &request, QObject *context,
                     std::function<void(TkxExcelReportWrite &write, std::exception_ptr error)> done);
bool HasExcelFileBuilder(int objectType);
bool HasExcelSheetBuilder(int objectType);
// Run the kind's builder (a kind without one raises).
QString BuildExcelFile(IKxConnectionWindow &owner, const TkxExcelReportRequest &request, const QString &folder);
void BuildExcelSheet(IKxConnectionWindow &owner, const TkxExcelReportRequest &request, TkxWorksheet &sheet);
