/*
 * Turns a selected name into a catalog lookup and opens a window for each row found. The selection
 * is split, a missing schema is taken from the connection window, and the values are put in the
 * order of the query's markers. The answer arrives in a callback, which ends the load part before
 * it looks at errors or rows.
 */
#include "browser/definitionjump.h"

#include "browser/frmobject.h"
#include "core/catalogquery.h"
#include "core/exceptiondisplay.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxsqlscan.h"

#include <QList>

TDefinitionJumpTarget SplitDefinitionJumpSelection(const QString &selection)
{
    const qsizetype dot = selection.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return {QString(), selection};
    // For "a.b.c" the dot is at 1, giving schema "a" and name "b.c". For ".t" the schema is empty,
    // so the lookup uses the default one.
    return {selection.left(dot), selection.mid(dot + 1)};
}

void OpenDefinitionsOfSelection(TfrmObject &form, const QString &selection)
{
    TDefinitionJumpTarget target = SplitDefinitionJumpSelection(selection);
    if (target.Schema.isEmpty())
        target.Schema = form.DefaultSchema();

    const QString sql = BuildDefinitionLookupQuery(form.Session().DBVer(), form.Session().IsAdvancedServer());
    QVariantList values;
    // One value is added per marker name, in the order returned. A marker other than OBJNM
    // receives the schema.
    for (const QString &marker : KxSQLParamNames(sql)) {
        if (marker.compare(QLatin1String("OBJNM"), Qt::CaseInsensitive) == 0)
            values << target.Name;
        else if (!target.Schema.isEmpty()) // an empty schema stays NULL and matches nothing
            values << target.Schema;
        else
            values << QVariant();
    }
    // Read without a local wait, as a part of the connection window's loads.
    TfrmObject *owner = &form;
    owner->Loads().BeginPart(owner->Session().Connection());
    owner->Session().Connection()->sendAsync(sql, values, owner, [owner, name = target.Name](const TkxAsyncResult &result) {
        // Ends the part begun before sending. It comes ahead of the error check so that a failed
        // lookup does not leave the part open.
        owner->Loads().EndPart();
        if (!RunLoggingErrors("definition jump lookup", [&] { result.rethrow(); }))
            return;
        const auto column = [&result](const char *label) {
            for (qsizetype i = 0; i < result.columns.size(); ++i)
                if (result.columns.at(i).compare(QLatin1String(label), Qt::CaseInsensitive) == 0)
                    return i;
            // With -1, row.value() yields an empty QVariant, so a missing column reads as empty
            // text or 0 instead of failing.
            return qsizetype(-1);
        };
        const qsizetype type = column("objtyp"), schema = column("schemanm"), oid = column("oid"),
                        table = column("tblnm");
        // Every row was read before a window opens: the windows read the
        // catalogs on the same connection.
        for (const QVariantList &row : result.rows) {
            // An oid that is absent or NULL converts to 0 and is passed on as -1.
            const qint64 id = row.value(oid).toLongLong();
            owner->OpenObject(GetObjectTypeCode(row.value(type).toString()), row.value(schema).toString(), name,
                              AppOption.OpenMode, true, 0, id == 0 ? -1 : id, row.value(table).toString());
        }
    });
}
