/*
 * Turns a row of the object list into a TObjectItem and works out from it what the commands need:
 * SQL statements, menu states, arguments of tool windows, pasted scripts, output paths and
 * workspace matches. The functions here only return or rewrite values; none of them runs a
 * statement or writes a file. Nearly every decision that depends on the kind of object is looked
 * up with ObjectKindSql, so a kind's behaviour follows from its entry there. A paste goes through
 * RewritePastedScript, which applies the steps for the first line, the indexes, the body and the
 * rows in that order.
 */
#include "browser/objectlistcommands.h"

#include "controls/kxlistmodel.h"
#include "core/filehelpers.h"
#include "core/kindstatements.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "platform/rtl/kxexception.h"

#include <QDir>

namespace objectlistcommands {

QString q(const QString &name)
{
    return QuoteRawName(name);
}

QString qualified(const QString &schema, const QString &name)
{
    return q(schema) + QLatin1Char('.') + q(name);
}

bool isRoutine(int code)
{
    return ObjectKindSql(code).Grant == TGrantClass::Routine;
}

// For these kinds the name alone does not identify the object: the owning table belongs to it, and
// OwningTable, WorkSpaceEntryMatches and WorkSpaceTitle all branch on this test.
bool isTableChild(int code)
{
    const TKindAddress address = ObjectKindSql(code).Address;
    return address == TKindAddress::OnTable || address == TKindAddress::InTable;
}

// Replaces the first occurrence of `from` in `text` at or after `start`.
bool replaceFirst(QString &text, const QString &from, const QString &to, int start = 0)
{
    const int at = int(text.indexOf(from, start));
    // A miss leaves the text untouched, and callers use the false to go on to their next way of
    // finding the name.
    if (at < 0)
        return false;
    text.replace(at, from.size(), to);
    return true;
}

} // namespace objectlistcommands

using namespace objectlistcommands;

// ---- Items --------------------------------------------------------------------

TObjectItem TObjectItem::FromListItem(const TkxListItem &item)
{
    // The positions are those TObjectListCells::addCells fills. Sub-items start at statement field
    // 2, so a routine's drop-argument list from field 14 lands at 12. The short all-kinds layout
    // skips field 4 and puts an empty cell before field 10 of a routine or type, which keeps the
    // OID at 8. value() yields an empty text for a position the row does not have, so a short row
    // gives empty members.
    TObjectItem o;
    o.Name = item.Caption;
    o.Code = item.ImageIndex;
    o.Schema = item.SubItems.value(0);
    o.KindName = item.SubItems.value(1);
    o.OidColumn = item.SubItems.value(2);
    o.Oid = item.SubItems.value(8);
    o.Table = item.SubItems.value(11);
    o.Arguments = item.SubItems.value(12);
    o.TypeKind = item.SubItems.value(13);
    return o;
}

QString TObjectItem::DisplayName() const
{
    return Schema.isEmpty() ? Name : Schema + QLatin1Char('.') + Name;
}

// Gives -1 for a kind that is no routine, without looking at the OID text. For a routine the text
// must be a number: an empty or otherwise unreadable cell raises instead of passing on a wrong
// OID.
qint64 TObjectItem::RoutineOid() const
{
    if (!isRoutine(Code))
        return -1;
    bool ok = false;
    const qint64 oid = Oid.trimmed().toLongLong(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' は整数ではありません。").arg(Oid));
    return oid;
}

// Sub-item 11 can hold another field for other kinds, so Table only counts when the kind belongs
// to a table.
QString TObjectItem::OwningTable() const
{
    return isTableChild(Code) ? Table : QString();
}

// ---- Drop, rename, rebuild ----------------------------------------------------

bool OffersCascade(int code)
{
    return ObjectKindSql(code).OffersCascade;
}

namespace objectlistcommands {

// The values go in by position. Most of them are texts, so a swapped pair would still compile and
// end up in the wrong place of the statement.
TKindObject kindObject(const TObjectItem &item)
{
    return {item.Code, item.Schema, item.Name, item.Table, item.Arguments};
}

} // namespace objectlistcommands

QString DropObjectStatement(const TObjectItem &item, bool cascade, int serverVersion)
{
    return KindDropStatement(kindObject(item), cascade, serverVersion);
}

bool CanRenameObject(int code, int serverVersion)
{
    return KindCanRename(code, serverVersion);
}

// With the flag set the typed text stays as it is; without it "Orders" becomes "orders".
QString RenamedCaption(const QString &typed, bool useLowerName)
{
    return useLowerName ? typed : typed.toLower();
}

QString RenameObjectStatement(const TObjectItem &item, const QString &newName, int serverVersion)
{
    return KindRenameStatement(kindObject(item), newName, serverVersion);
}

QString ReindexStatement(const TObjectItem &item)
{
    return QStringLiteral("REINDEX INDEX ") + qualified(item.Schema, item.Name);
}

// ---- Action states ------------------------------------------------------------

TObjectActionStates ObjectActionStates(const TObjectActionInput &in)
{
    TObjectActionStates s;
    const bool sel = in.HasSelection;
    const int code = in.ItemCode;
    // With TreeSort 0 only a node of level 2 offers New, with TreeSort 1 each node from level 1
    // down. A negative level stands for no node and rules it out.
    const bool newForNode = in.NodeLevel >= 0
                            && ((in.TreeSort == 0 && in.NodeLevel == 2) || (in.TreeSort == 1 && in.NodeLevel >= 1));
    if (newForNode) {
        s.NewVisible = true;
        s.NewMenuVisible = false;
        const bool schemaNode = IsSchemaKind(in.NodeImage);
        // A schema node does not tell which kind to create, so with TreeSort 1 the image comes
        // from its parent; otherwise the node's own image serves.
        s.NewImage = (in.TreeSort == 1 && schemaNode) ? in.ParentImage : in.NodeImage;
    }
    const TObjectKindSql &kind = ObjectKindSql(code);
    s.Open = sel;
    s.Rename = sel && kind.AlterWord;
    s.Exec = sel && kind.Runs;
    s.Cross = sel && kind.CrossCommand;
    s.Synonym = sel && in.AdvancedServer;
    s.SynonymVisible = in.AdvancedServer;
    s.Comment = sel && kind.CommentCheck;
    s.IndexFragment = sel && code == otIndex;
    // Paste and Command do not depend on a selection, unlike the states above.
    s.Paste = !in.CopyListEmpty;
    s.Report = in.ReportHasEntries && sel;
    s.Command = in.CommandHasEntries;
    return s;
}

TTreePopupStates TreePopupStates(int nodeLevel, int nodeImage, bool advancedServer)
{
    TTreePopupStates s;
    // Without a node the default states are returned.
    if (nodeLevel < 0)
        return s;
    const bool database = nodeImage == 1;
    const bool schema = IsSchemaKind(nodeImage);
    s.NewVisible = nodeLevel >= 1;
    s.NewImage = s.NewVisible ? nodeImage : -1;
    s.Logon = schema;
    s.Admin = database;
    s.DBExport = database || schema;
    s.AdvancedAdmin = database && advancedServer;
    return s;
}

// ---- Run, cross-reference, synonym and tool windows ----------------------------

bool ExecProcArgs(const TObjectItem &item, TToolWindowArgs &args)
{
    if (!ObjectKindSql(item.Code).Runs)
        return false;
    // Cleared only after the kind was accepted, so a false leaves the caller's arguments as they
    // were. RoutineOid may still raise further down, when the first members are already set.
    args = TToolWindowArgs();
    args.Schema = item.Schema;
    args.ObjectName = item.Name;
    args.ObjectType = item.Code;
    args.OID = item.RoutineOid(); // -1 for a package
    args.PLpgSQL = true;
    return true;
}

bool OpensCrossReference(int code)
{
    return ObjectKindSql(code).CrossReference;
}

bool SynonymArgs(const TObjectItem &item, TToolWindowArgs &args)
{
    if (!ObjectKindSql(item.Code).SynonymTarget)
        return false;
    // ObjectType is the synonym, while TableSchema, TableName and ObjectTypeName describe the
    // selected object it points to. Schema starts out as that object's schema.
    args = TToolWindowArgs();
    args.Schema = item.Schema;
    args.ObjectType = otSynonym;
    args.TableSchema = item.Schema;
    args.TableName = item.Name;
    args.ObjectTypeName = item.KindName;
    return true;
}

TToolWindowArgs SelectionTexts(const QList<TObjectItem> &items)
{
    // Two parallel texts: line n of SchemaText belongs to line n of NameText. Items a.t1 and b.t2
    // give "a", "b" and "t1", "t2", each line closed by a line break, the last one too. An empty
    // schema still takes its line, which keeps the two in step.
    TToolWindowArgs args;
    for (const TObjectItem &item : items) {
        args.SchemaText += item.Schema.trimmed() + QStringLiteral("\r\n");
        args.NameText += item.Name.trimmed() + QStringLiteral("\r\n");
    }
    return args;
}

TToolWindowArgs AnalyzeArgs(const QList<TObjectItem> &items)
{
    TToolWindowArgs args;
    // With no item or several the arguments keep their defaults, so no single object is preset.
    if (items.size() == 1) {
        args.Schema = items.first().Schema;
        args.ObjectName = items.first().Name;
        args.ObjectType = items.first().Code;
    }
    return args;
}

TToolWindowArgs DBExportArgs(int nodeLevel, const QString &nodeText)
{
    TToolWindowArgs args;
    if (nodeLevel == 0) {
        args.Mode = 0;
    } else {
        args.Mode = 1;
        args.SchemaText = nodeText;
    }
    return args;
}

// ---- Paste --------------------------------------------------------------------

QString PasteFirstLine(int code, const QString &line, const QString &schema, const QString &name,
                       const QString &newSchema, const QString &newName)
{
    QString l = line;
    const QString oldQualified = qualified(schema, name);
    const QString newQualified = qualified(newSchema, newName);
    const QString oldPrefix = q(schema) + QLatin1Char('.');
    const QString newPrefix = q(newSchema) + QLatin1Char('.');
    switch (ObjectKindSql(code).Paste) {
    case TPasteRule::Signature:
        // The object's own qualified name is exchanged once; what follows it
        // (the argument list) is kept, and types of the source schema in it
        // follow to the target schema.
        if (replaceFirst(l, oldQualified, newQualified)) {
            // Only the text behind the new name is searched for the old prefix, so the name just
            // written cannot be changed a second time. Leaving quotes aside, f(a.t) of schema a
            // pasted as b.g turns "CREATE FUNCTION a.f(a.t)" first into "CREATE FUNCTION b.g(a.t)"
            // and then into "CREATE FUNCTION b.g(b.t)".
            const int after = int(l.indexOf(newQualified)) + int(newQualified.size());
            l = l.left(after) + QString(l.mid(after)).replace(oldPrefix, newPrefix);
        } else if (!replaceFirst(l, QLatin1Char(' ') + q(name), QLatin1Char(' ') + newQualified)) {
            // The name was found neither qualified nor bare after a blank, so only the schema
            // prefixes move.
            l.replace(oldPrefix, newPrefix);
        }
        return l;
    case TPasteRule::Trigger: {
        // The trigger's own name stands after TRIGGER; its table moves to
        // the target schema.
        const QString keyword = QStringLiteral("TRIGGER ");
        // The search for the name starts behind the keyword. Quotes aside, "CREATE TRIGGER trg
        // BEFORE INSERT ON a.t" becomes "CREATE TRIGGER trg2 BEFORE INSERT ON b.t": the table
        // changes its schema but keeps its name.
        const int at = int(l.indexOf(keyword));
        if (at >= 0)
            replaceFirst(l, q(name), q(newName), at + int(keyword.size()));
        l.replace(QStringLiteral(" ON ") + oldPrefix, QStringLiteral(" ON ") + newPrefix);
        return l;
    }
    case TPasteRule::RuleHead:
        // The given line is dropped and a new head put in its place, ending in a blank after AS.
        return QStringLiteral("CREATE RULE ") + q(newName) + QStringLiteral(" AS ");
    case TPasteRule::Name:
        break;
    }
    // The builder may already have written the new name.
    if (l.contains(newQualified))
        return l;
    if (replaceFirst(l, oldQualified, newQualified))
        return l;
    // Last resort: a bare head that loses whatever else the line held, such as an opening
    // parenthesis. A line that already carries the new name must therefore return before this
    // point.
    return QStringLiteral("CREATE ") + GetObjectTypeName(code) + QLatin1Char(' ') + newQualified;
}

void RenamePastedIndexes(QStringList &lines, const QList<QPair<QString, QString>> &pairs, const QString &schema,
                         const QString &name, const QString &newSchema, const QString &newName)
{
    // Each pair holds the old and the new index name. The table reference is exchanged only
    // together with an index name that matched, so other lines that mention the table stay as they
    // are.
    const QString onOld = QStringLiteral("ON ") + qualified(schema, name);
    const QString onNew = QStringLiteral("ON ") + qualified(newSchema, newName);
    for (int i = 0; i < lines.size(); ++i) {
        for (const auto &pair : pairs) {
            QString &line = lines[i];
            const QString constraintOld = QStringLiteral("CONSTRAINT ") + q(pair.first);
            const QString indexOld = QStringLiteral("INDEX ") + q(pair.first);
            if (line.contains(constraintOld + QStringLiteral(" PRIMARY KEY"))
                || line.contains(constraintOld + QStringLiteral(" UNIQUE"))) {
                // Only primary key and unique constraints get here; check and foreign key
                // constraints keep their names.
                line.replace(constraintOld + QLatin1Char(' '), QStringLiteral("CONSTRAINT ") + q(pair.second)
                                                                  + QLatin1Char(' '));
            } else if (line.contains(indexOld + QLatin1Char(' ')) || line.endsWith(indexOld)) {
                // A name that ends the line has no blank behind it and would be missed by the
                // replacement below, so it is exchanged by its position.
                if (line.endsWith(indexOld))
                    line.replace(line.size() - indexOld.size(), indexOld.size(),
                                 QStringLiteral("INDEX ") + q(pair.second));
                line.replace(indexOld + QLatin1Char(' '), QStringLiteral("INDEX ") + q(pair.second) + QLatin1Char(' '));
                // The index goes on the new table, on this line or the next.
                line.replace(onOld, onNew);
                // Covers an index statement broken after the name, with ON opening the following
                // line; it looks no further than that one line.
                if (i + 1 < lines.size())
                    lines[i + 1].replace(onOld, onNew);
            }
        }
    }
}

void RewritePastedBody(int code, QStringList &lines, const QString &schema, const QString &name,
                       const QString &newSchema, const QString &newName)
{
    const QString oldPrefix = q(schema) + QLatin1Char('.');
    const QString newPrefix = q(newSchema) + QLatin1Char('.');
    // A kind pasted by its signature or as a trigger names the old schema in
    // later lines too (argument and result types, the trigger's table).
    const TPasteRule paste = ObjectKindSql(code).Paste;
    for (int i = 1; i < lines.size(); ++i) {
        QString &line = lines[i];
        if (code == otPackage) {
            // Of a package's later lines only the one that opens the body carries the name to
            // exchange.
            if (line.contains(QStringLiteral("PACKAGE BODY")))
                line.replace(qualified(schema, name), qualified(newSchema, newName));
        } else if (paste == TPasteRule::Signature || paste == TPasteRule::Trigger) {
            if (line.contains(schema))
                line.replace(oldPrefix, newPrefix);
        }
    }
}

QString PasteRowsStatement(const QString &schema, const QString &name, const QString &newSchema,
                           const QString &newName)
{
    // Without a column list the values go in by position, so the new table needs the same columns
    // in the same order as the source.
    return QStringLiteral("INSERT INTO ") + qualified(newSchema, newName) + QStringLiteral(" SELECT * FROM ")
           + qualified(schema, name);
}

void RewritePastedScript(int code, QStringList &lines, const QString &schema, const QString &name,
                         const QString &newSchema, const QString &newName,
                         const QList<QPair<QString, QString>> &indexPairs, bool withRows)
{
    // An empty script stays empty, even when rows were asked for.
    if (lines.isEmpty())
        return;
    lines[0] = PasteFirstLine(code, lines.at(0), schema, name, newSchema, newName);
    const bool dependents = ObjectKindSql(code).IndexesAndRows;
    if (dependents)
        RenamePastedIndexes(lines, indexPairs, schema, name, newSchema, newName);
    RewritePastedBody(code, lines, schema, name, newSchema, newName);
    if (dependents && withRows) {
        // The statement before ends with its ";" line.
        if (!lines.isEmpty() && lines.last().trimmed() != QLatin1String(";"))
            lines.append(QStringLiteral(";"));
        // The rows come last because the table must exist first. Quotes aside, a copy of a.t to
        // b.t2 ends with "INSERT INTO b.t2 SELECT * FROM a.t" and a line holding just ";".
        lines.append(PasteRowsStatement(schema, name, newSchema, newName));
        lines.append(QStringLiteral(";"));
    }
}

// ---- Script output ----------------------------------------------------------------

QString ScriptPathElement(const QString &text)
{
    QString element = ValidFileName(text);
    // Control characters go before the leading dots, so that a dot behind one of them is still
    // found at the start. ".profile" becomes "profile", and text made up of dots alone ends up
    // empty, which joinPath answers with no path at all.
    element.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    while (element.startsWith(QLatin1Char('.')))
        element.remove(0, 1);
    element = element.trimmed();
    return element;
}

namespace {
QString joinPath(const QString &folder, const QStringList &elements)
{
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    for (int i = 0; i < elements.size(); ++i) {
        const QString element = ScriptPathElement(elements.at(i));
        // One empty element voids the whole path. Skipping it instead would put the file into a
        // different folder than its schema or kind asks for, so callers have to expect an empty
        // result.
        if (element.isEmpty())
            return QString();
        path += element;
        if (i + 1 < elements.size())
            path += QLatin1Char('/');
    }
    return path;
}
} // namespace

QString ScriptFilePath(const TScriptPathOptions &o, const QString &schema, const QString &kindName,
                       const QString &fileName)
{
    // Without Dir the schema and kind drop out and only fileName tells the files apart. With it,
    // folder out, schema app, kind TABLE and file T.SQL give out/app/TABLE/T.SQL, or
    // out/TABLE/app/T.SQL when the schema does not come first.
    if (!o.Dir)
        return joinPath(o.Folder, {fileName});
    return o.SchemaFirst ? joinPath(o.Folder, {schema, kindName, fileName})
                         : joinPath(o.Folder, {kindName, schema, fileName});
}

QString GrantFilePath(const TScriptPathOptions &o, const QString &schema, const QString &fileName)
{
    // GRANT takes the place of the kind folder. Dir is not asked here, so the subfolders are part
    // of the path either way.
    return o.SchemaFirst ? joinPath(o.Folder, {schema, QStringLiteral("GRANT"), fileName})
                         : joinPath(o.Folder, {QStringLiteral("GRANT"), schema, fileName});
}

QString CombinedGrantFilePath(const TScriptPathOptions &o, const QString &schema, const QString &kindName)
{
    if (!o.Dir)
        return joinPath(o.Folder, {QStringLiteral("_GRANT.SQL")});
    // Many objects share one file: all those of a schema, or all those of a kind across schemas,
    // depending on the order of folders.
    return o.SchemaFirst ? joinPath(o.Folder, {schema, QStringLiteral("_GRANT.SQL")})
                         : joinPath(o.Folder, {kindName, QStringLiteral("_GRANT.SQL")});
}

QString ScriptDataFilePath(const TScriptPathOptions &o, int insertMode, const QString &schema,
                           const QString &tableName)
{
    const QString data = QStringLiteral("DATA");
    // Mode 1 gives each table its own file under DATA, whatever Dir says. The other modes return a
    // shared _DATA.SQL: one in the folder itself, one per schema, or one under TABLE for all
    // schemas.
    if (insertMode == 1) {
        const QString file = tableName + QStringLiteral(".SQL");
        return o.SchemaFirst ? joinPath(o.Folder, {schema, data, file}) : joinPath(o.Folder, {data, schema, file});
    }
    const QString shared = QStringLiteral("_DATA.SQL");
    if (!o.Dir)
        return joinPath(o.Folder, {shared});
    return o.SchemaFirst ? joinPath(o.Folder, {schema, shared})
                         : joinPath(o.Folder, {QStringLiteral("TABLE"), shared});
}

bool PathInsideFolder(const QString &path, const QString &folder)
{
    // Both paths are made absolute and their ".." parts resolved before they are compared as text.
    // The slash added to the root keeps /out2/x from counting as inside /out; the folder itself
    // does not count as inside either.
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString full = QDir::cleanPath(QDir(path).absolutePath());
    return full.startsWith(root + QLatin1Char('/'));
}

// ---- Workspace -------------------------------------------------------------------

bool WorkSpaceEntryMatches(int entryType, const QString &entrySchema, const QString &entryName,
                           const QString &entryConnect, qint64 entryOid, const QString &entryTable,
                           const TObjectItem &item, const QString &connect)
{
    if (entryType != item.Code || entryName != item.Name || entrySchema != item.Schema || entryConnect != connect)
        return false;
    // Overloads share a name, so a routine (procedures too) is told apart by
    // its OID, and a trigger, constraint or rule by its table.
    const int code = item.Code;
    // Kinds that neither go by OID nor belong to a table are settled by type, name, schema and
    // connection. For the OID test that follows both sides are cut to 32 bits: 3000000000 is kept
    // as -1294967296, and without the cast on the item's side it would not match.
    if (!ObjectKindSql(code).ByOid && !isTableChild(code))
        return true;
    // The workspace keeps an OID as a signed 32-bit number.
    if (ObjectKindSql(entryType).ByOid && qint32(entryOid) == qint32(item.Oid.trimmed().toLongLong()))
        return true;
    return isTableChild(entryType) && entryTable == item.Table;
}

QString WorkSpaceTitle(const TObjectItem &item)
{
    // OidColumn is sub-item 2 as the layout filled it. In the short list of a routine kind that is
    // the argument list, so the title reads like "f(integer,text) (app)" and tells overloads
    // apart.
    if (isRoutine(item.Code))
        return item.Name + QLatin1Char('(') + item.OidColumn + QStringLiteral(") (") + item.Schema + QLatin1Char(')');
    if (isTableChild(item.Code))
        return item.Name + QStringLiteral(" (") + item.Schema + QLatin1Char('.') + item.Table + QLatin1Char(')');
    return item.Name + QStringLiteral(" (") + item.Schema + QLatin1Char(')');
}
