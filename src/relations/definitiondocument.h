// Definition documents: a table's, view's or materialized view's definition
// written into a workbook sheet by the layout of a report definition. The
// windows fill a plain record from their controls; the writer knows no
// widget, so the table, view and materialized-view windows share one.
#pragma once

#include "core/reportdefinitions.h"

#include <QHash>
#include <QList>
#include <QString>

class TkxWorksheet;

// One column record as the window's column grid shows it.
struct TDefinitionColumn
{
    QString Name;
    QString Type;
    QString Length;  // "length" or "precision,scale"
    QString Default;
    QString Comment;
    bool NotNull = false;
    int KeyPosition = 0; // position in the primary key from 1; 0 outside it
};

// One level-1 entry of the constraint tree: its name and definition text.
struct TDefinitionEntry
{
    QString Name;
    QString Definition;
};

struct TDefinitionDocument
{
    // Header values by report heading ("スキーマ", "テーブル名", ...); a
    // heading the window does not handle is absent and its cell untouched.
    QHash<QString, QString> Header;
    QList<TDefinitionColumn> Columns;
    // The entries of the constraint tree in groups (constraints, then
    // indexes); each non-empty group is preceded by a blank record.
    QList<QList<TDefinitionEntry>> Groups;
};

// The headings of the keys the writer and the windows use.
namespace defdoc {
QString Heading(const char *token);
// Whether the definition has a field of that heading in the list.
bool Uses(const TReportDefinition &def, TReportList list, const QString &heading);
} // namespace defdoc

// Writes the document into the sheet by the definition's layout: the body
// page (BODYTOP, BODYCOUNT records of the fields' height) copied below itself
// as often as the records need, the header cells one by one, then the body
// block of all column and constraint records at once (cells it does not fill
// emptied). Every value is a string but the running numbers and key
// positions, so nothing is read as a formula. Ends with A1 selected.
void WriteExcelSheet(const TReportDefinition &def, const TDefinitionDocument &doc, TkxWorksheet &sheet);

// The template a report into fileName starts from: the definition's XLSFILE
// (a bare name lies in templateFolder), or its sibling with fileName's
// extension when that exists; empty when there is no template file.
QString DefinitionTemplate(const QString &xlsFile, const QString &fileName, const QString &templateFolder);

// Opens the template (or a new workbook of one sheet), writes the document
// into its active sheet and saves it as fileName through a temporary file;
// the template is never changed. Returns the file written (".xls" is
// written as ".xlsx").
QString WriteExcelFile(const TReportDefinition &def, const TDefinitionDocument &doc, const QString &fileName,
                       const QString &templateFolder);

// The report definition of that name in the definitions' folder for a
// writer: a file that cannot be read as XML says so and ends with a silent
// abort; another root or a version this program does not read raises.
TReportDefinition ReadReportForDocument(const QString &name);
