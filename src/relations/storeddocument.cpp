/*
 * Builds definition documents for stored tables and views by reading the catalog and copying the
 * result into header values, column records and, for tables, groups of constraints and indexes.
 * Two builders do this work, and both the blocking entry points and the asynchronous one go
 * through them. The blocking calls also read the cross-reference trees inside the builder. The
 * asynchronous call runs the builder without them in a catalog load, then fetches the trees in a
 * second stage and adds their texts to the finished document. An object that is not found leaves
 * the builder by an exception, so no half-filled document is returned.
 */
#include "relations/storeddocument.h"

#include "browser/kxforms.h"
#include "browser/objectscript.h"
#include "core/kxconnectionwindow.h"
#include "core/catalogread.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "frames/crossreference.h"
#include "frames/frastorage.h"
#include "frames/framesupport.h"
#include "relations/definitionreport.h"
#include "relations/tabledefinition.h"
#include "relations/viewdefinition.h"
#include "relations/viewscript.h"

namespace {

// The cross-reference texts, when the definition's header uses them: the
// trees the cross-reference page would show for the object with every kind
// listed.
void addCrossHeadings(IKxConnectionWindow &owner, int objectType, const QString &schema, const QString &name,
                      const TReportDefinition &def, TDefinitionDocument &doc)
{
    // Reading the trees costs statements of its own, so nothing is sent when the header shows none
    // of their texts.
    if (!defreport::UsesCrossHeadings(def))
        return;
    TkxSession &session = owner.Session();
    defreport::AddCrossHeadings(kxcross::ReadCrossTrees(session.Connection(), session.DBVer(),
                                                        session.IsAdvancedServer(),
                                                        defreport::CrossRequest(objectType, schema, name)),
                                def, doc);
}

// What the storage page's kind list shows for a stored table: a temporary
// table in a temporary schema, any other table in any other schema.
QString storageTypeText(const QString &schema, const QString &persistence)
{
    // The two signs of a temporary table must agree. Persistence "t" in schema "pg_temp_3" gives
    // the name of ptTemp and "p" in "public" that of ptNormal, while "t" in "public" gives an
    // empty text.
    const bool temporary = persistence == QLatin1String("t");
    if (temporary != schema.contains(QLatin1String("pg_temp")))
        return QString();
    return StorageTypeName(temporary ? ptTemp : ptNormal);
}

// Must not return: the builders dereference the optional table or view right after the check that
// calls this.
[[noreturn]] void notRead(IKxConnectionWindow &owner)
{
    const TkxForm form(owner.Widget(), smText);
    kxframes::DefinitionNotLoaded(&form);
}

} // namespace

namespace {

// The documents; the cross-reference texts read here when `cross`.
TDefinitionDocument tableDocument(IKxConnectionWindow &owner, const QString &schema, const QString &name,
                                  const TReportDefinition &def, bool cross)
{
    using defdoc::Heading;
    TkxSession &session = owner.Session();
    const tabledef::TTableDefinition definition =
        tabledef::ReadTableDefinition(session.Connection(), session.DBVer(), schema, name, false);
    if (!definition.Table)
        notRead(owner);
    TDefinitionDocument doc;
    doc.Header = {{Heading("SCHEMA"), schema},
                  {Heading("COMMENT"), definition.Table->Comment},
                  {Heading("TABLENAME"), name},
                  {Heading("STORAGETYPE"), storageTypeText(schema, definition.Table->Persistence)},
                  {Heading("STORAGE"), definition.Tablespace}};
    if (cross)
        addCrossHeadings(owner, otTable, schema, name, def, doc);
    // Without a primary key the list stays empty, so each column below gets position 0.
    const QStringList primary = definition.Tree.HasPrimaryKey ? definition.Tree.Primary : QStringList();
    for (const TTableColumn &column : definition.Columns) {
        if (column.Name.trimmed().isEmpty())
            continue;
        // The last value is the column's place in the primary key, counted from 1. With the key
        // (b, a), column a has index 1 and gets 2; a column outside the key has index -1 and gets
        // 0.
        doc.Columns.append({column.Name, column.TypeText, column.LengthText, column.DefaultText, column.Comment,
                            column.NotNull, int(primary.indexOf(column.Name)) + 1});
    }
    // Constraints, then indexes; triggers are no part of the document.
    for (const QList<TConstraintItem> *items : {&definition.Tree.Constraints, &definition.Tree.Indexes}) {
        // The group is appended even when it is empty, so the constraints stay the first group and
        // the indexes the second.
        QList<TDefinitionEntry> group;
        for (const TConstraintItem &item : *items)
            group.append({item.Name, item.Parameter});
        doc.Groups.append(group);
    }
    return doc;
}

TDefinitionDocument viewDocument(IKxConnectionWindow &owner, int objectType, const QString &schema, const QString &name,
                                 const TReportDefinition &def, bool cross)
{
    using defdoc::Heading;
    // This one flag picks both the relation kind that is looked up and the script builder; any
    // other object type is handled as a plain view.
    const bool materialized = objectType == otMaterializedView;
    const viewdef::TViewDefinition definition = viewdef::ReadViewDefinition(
        owner.Session().Connection(), schema, name, materialized ? QStringLiteral("m") : QStringLiteral("v"));
    if (!definition.View)
        notRead(owner);
    TDefinitionDocument doc;
    doc.Header = {{Heading("SCHEMA"), schema}, {Heading("COMMENT"), definition.View->Comment}, {Heading("VIEWNAME"), name}};
    // The script is built only when the header uses it, as that is extra work beyond the
    // definition already read.
    if (defdoc::Uses(def, TReportList::Header, Heading("DDL"))) {
        TkxScriptRequest request;
        request.ObjectType = objectType;
        request.Schema = schema;
        request.ObjectName = name;
        const QStringList lines = materialized ? MaterializedViewScript(owner, request) : ViewScript(owner, request);
        doc.Header.insert(Heading("DDL"), lines.join(QStringLiteral("\r\n")));
    }
    if (cross)
        addCrossHeadings(owner, objectType, schema, name, def, doc);
    for (const TViewColumn &column : definition.Columns) {
        // Only these four fields are filled for a view; the others, such as the key position, keep
        // the defaults of TDefinitionColumn.
        TDefinitionColumn record;
        record.Name = column.Name;
        record.Type = column.TypeText;
        record.Length = column.LengthText;
        record.Comment = column.Comment;
        doc.Columns.append(record);
    }
    // The column grid keeps one row when the view has no column.
    if (doc.Columns.isEmpty())
        doc.Columns.append(TDefinitionColumn());
    return doc;
}

} // namespace

TDefinitionDocument defreport::StoredTableDocument(IKxConnectionWindow &owner, const QString &schema, const QString &name,
                                                   const TReportDefinition &def)
{
    return tableDocument(owner, schema, name, def, true);
}

TDefinitionDocument defreport::StoredViewDocument(IKxConnectionWindow &owner, int objectType, const QString &schema,
                                                  const QString &name, const TReportDefinition &def)
{
    return viewDocument(owner, objectType, schema, name, def, true);
}

void defreport::ReadStoredDocument(IKxConnectionWindow &owner, int objectType, const QString &schema,
                                   const QString &name, const TReportDefinition &def, QObject *context,
                                   std::function<void(TDefinitionDocument &doc, std::exception_ptr error)> done)
{
    // These are taken now because the second stage captures them by value and does not go back to
    // the window.
    TkxSession &session = owner.Session();
    TkxConnection *connection = session.Connection();
    const int version = session.DBVer();
    const bool edb = session.IsAdvancedServer();
    // done takes its document by non-const reference, so a failed load needs a local empty one to
    // pass along with the error.
    auto failed = [done](std::exception_ptr error) {
        TDefinitionDocument none;
        done(none, error);
    };
    // The first stage captures the window by address, so the window must outlive the load. The
    // name, schema and definition are copied, since the caller's references may be gone by the
    // time the callbacks run.
    LoadCatalogAsync<TDefinitionDocument>(
        connection, context,
        [owner = &owner, objectType, schema, name, def] {
            // The false keeps the trees out of the builder here; they are added in the next stage.
            return objectType == otTable ? tableDocument(*owner, schema, name, def, false)
                                         : viewDocument(*owner, objectType, schema, name, def, false);
        },
        [connection, version, edb, objectType, schema, name, def, context, done](TDefinitionDocument &read) {
            if (!UsesCrossHeadings(def))
                return done(read, nullptr);
            // The trees' statements go side by side, not as a catalog load
            // run again at each answer: a table with many dependents has
            // thousands.
            kxcross::ReadCrossTreesAsync(
                connection, version, edb, CrossRequest(objectType, schema, name), context, {},
                [doc = read, def, done](kxcross::TCrossTrees &trees, std::exception_ptr error) mutable {
                    // The lambda is mutable because the captured document is changed here and then
                    // handed on by non-const reference. On an error it goes out without the
                    // cross-reference texts, so the receiver has to check the error first.
                    if (!error)
                        AddCrossHeadings(trees, def, doc);
                    done(doc, error);
                });
        },
        failed);
}
