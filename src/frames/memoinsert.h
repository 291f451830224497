// The texts that the editor frame's palette puts into the memo: the names of
// the selected object-tree nodes and reference-list items, and the display
// width used by the frame's callers. Also the default name of Save As.
#pragma once

#include <QList>
#include <QString>

// One selected tree node while the insertion text is built.
struct TNodeSelInfo
{
    QString sText;          // node text
    QString sSchema;        // schema qualifier (objects of other schemas), else empty
    int nObjType = -1;      // the node's image
    int nLevel = 0;         // 0 database, 1 schema, 2 kind, 3 object, 4 column
    int nIndex = 0;         // index among its siblings
    int nParentIndex = -1;  // the parent's index among its siblings; -1 for the database node
    bool bParentExpanded = true;
};

// The insertion text of the selected tree nodes (records in selection order).
// Names are quoted as catalog names (QuoteRawName).
QString BuildTreeSelectionText(const QList<TNodeSelInfo> &records);

// One selected reference-list item: the parent object and its schema.
struct TListSelInfo
{
    QString Name;
    QString Schema;
};

// The insertion text of the selected list items, in list order, separated by
// one blank: schema-qualified unless the schema is empty or the user's own.
QString BuildListSelectionText(const QList<TListSelInfo> &items, const QString &userName);

// The width of a text in half-width cells: a tab counts tabWidth, a UTF-16
// unit up to U+007F one, every other unit two.
int StrByteLength(const QString &text, int tabWidth);

// The file name that Save As proposes: "<schema>.<name>.sql", "<name>.sql" or
// "Script.sql".
QString MemoSaveFileName(const QString &schema, const QString &name);
// A chosen file name with the extension of the chosen filter (1 and 3 ".sql",
// 2 ".txt") added when it has no known one.
QString MemoSaveFileWithExt(const QString &fileName, int filterIndex);
