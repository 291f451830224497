// What the table, view and materialized-view windows share for their
// definition documents: the report items of their menus, the report command,
// the cross-reference texts and the file a report of one object goes to.
#pragma once

#include "frames/crossreference.h"
#include "relations/definitiondocument.h"

#include <functional>

class QMenu;
class TfraCross;
class TkxTreeView;

namespace defreport {

// The descendants of the tree's first root, in tree order, one a line
// (joined by LF), each indented by two ideographic spaces for every level
// below the first.
QString CrossTreeText(const TkxTreeView *tree);

// Whether the definition's header uses a cross-reference text.
bool UsesCrossHeadings(const TReportDefinition &def);
// Puts the cross-reference texts into the document, when the definition's
// header uses them: from the trees the frame shows, or from trees read.
void AddCrossHeadings(const TfraCross &frame, const TReportDefinition &def, TDefinitionDocument &doc);
void AddCrossHeadings(const kxcross::TCrossTrees &trees, const TReportDefinition &def, TDefinitionDocument &doc);
// What a document reads of the object's cross references: every kind the
// trees list, to the depth of the option CrossLevel.
kxcross::TCrossRequest CrossRequest(int objectType, const QString &schema, const QString &name);

// The window's filling of a document for a definition.
using TDocumentFill = std::function<TDefinitionDocument(const TReportDefinition &)>;
// What the window reads before it fills a document for a definition: `then`
// runs once that is read (not when the read is stopped or fails).
using TDocumentRead = std::function<void(const TReportDefinition &, std::function<void()> then)>;

// Rebuilds the report items at the end of both menus: one for every readable
// definition of the kind (its TYPE token: "TABLE" or "VIEW"), in descending
// name order, each running click with the definition's name. The object
// menu's items are disabled for a new object.
void SetReportList(QMenu *objectMenu, QMenu *outputMenu, const char *kindToken, bool isNew,
                   const std::function<void(const QString &)> &click);

// The report command: the user picks the file (offered in the option
// ExcelDir, named after the object), what the document needs is read (by
// `read`, when given), the document is written, the user told and ExcelDir
// follows the chosen folder. Cancel, or a read that is stopped or fails,
// writes nothing.
void ReportClick(const QString &reportName, const QString &objectName, const TDocumentFill &fill,
                 const TDocumentRead &read = {});
// The read of a window with a cross-reference page: the page read anew,
// without a local wait, when the definition's header uses its trees.
TDocumentRead CrossPageRead(TfraCross *cross, const QString &schema, const QString &name);

// The file a report of one object goes to in folder: the object's name as a
// plain file name with the workbook extension, made unique. Raises when the
// name gives no usable file name or the path leaves the folder.
QString ReportFilePath(const QString &folder, const QString &objectName);

// Reads the definition, fills the document and writes it to the object's
// file in folder (the builders of one workbook per object); the file written.
QString WriteReportFile(const QString &reportName, const QString &folder, const QString &objectName,
                        const TDocumentFill &fill);

} // namespace defreport
