#include "browser/definitionjump.h"

#include "browser/frmobject.h"
#include "core/catalogquery.h"
#include "core/exceptiondisplay.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "platform/db/kxfield.h"
#include "platform/db/kxquery.h"

#include <QList>

TDefinitionJumpTarget SplitDefinitionJumpSelection(const QString &selection)
{
    const qsizetype dot = selection.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return {QString(), selection};
    return {selection.left(dot), selection.mid(dot + 1)};
}

void OpenDefinitionsOfSelection(TfrmObject &form, const QString &selection)
{
    TDefinitionJumpTarget target = SplitDefinitionJumpSelection(selection);
    if (target.Schema.isEmpty())
        target.Schema = form.DefaultSchema();

    struct Match
    {
        int code;
        QString schema;
        qint64 oid;
        QString table;
    };
    QList<Match> matches;
    const bool read = RunLoggingErrors("definition jump lookup", [&] {
        TkxQuery query;
        query.setConnection(form.Session().dbsMain);
        query.UpdateOptions().ReadOnly = true;
        query.setSQL(BuildDefinitionLookupQuery(form.Session().DBVer, form.Session().g_bPostgresPlus));
        query.ParamByName(QStringLiteral("OBJNM")).setAsString(target.Name);
        // An empty schema stays NULL and matches nothing.
        if (!target.Schema.isEmpty())
            query.ParamByName(QStringLiteral("OWNER")).setAsString(target.Schema);
        query.Open();
        // Every row is read before a window opens: the windows read the
        // catalogs on the same connection.
        while (!query.Eof()) {
            const qint64 oid = query.FieldByName(QStringLiteral("OID")).AsLargeInt();
            matches << Match{GetObjectTypeCode(query.FieldByName(QStringLiteral("ObjTyp")).AsString()),
                             query.FieldByName(QStringLiteral("SchemaNm")).AsString(), oid == 0 ? -1 : oid,
                             query.FieldByName(QStringLiteral("TblNm")).AsString()};
            query.Next();
        }
        query.Close();
    });
    if (!read)
        return;
    for (const Match &m : matches)
        form.OpenObject(m.code, m.schema, target.Name, AppOption.OpenMode, true, 0, m.oid, m.table);
}
