/*
 * Fills a routine's argument list in two reads: the first gives each entry its type OID, the
 * second looks up all those OIDs in one statement and adds schema and type names. The list is
 * emptied first, so a routine without arguments leaves it empty and skips the second read.
 */
#include "objects/routinearguments.h"

#include "core/catalogread.h"
#include "platform/db/kxsqlscan.h"

void ReadRoutineArguments(TkxConnection *connection, int routineOid, int serverVersion, FncArgArray &arguments)
{
    arguments.clear();
    {
        const QString sql = GetFuncArgumentsSQL(serverVersion);
        CatalogRead query(connection, sql, {QStringLiteral("OID")}, {QString::number(routineOid)});
        // oid, AryType, AryMode, AryNm, OrderNum
        if (!query.Eof())
            FillFuncArguments(arguments, query.Text(1), query.Text(2), query.Text(3), query.Int(4));
    }
    if (arguments.isEmpty())
        return;
    QStringList names, values;
    // Markers count from 0 like the list: two arguments bind OID0 and OID1.
    for (int i = 0; i < arguments.size(); ++i) {
        names << QStringLiteral("OID%1").arg(i);
        values << QString::number(arguments.at(i).intOid);
    }
    // nspname, ArgNo, typname, format_type
    for (CatalogRead query(connection, GetFuncArgumentTypesSQL(int(arguments.size())), names, values); !query.Eof();
         query.Next()) {
        const int i = query.Int(1);
        if (i < 0 || i >= arguments.size())
            continue;
        arguments[i].strSchema = query.Text(0);
        arguments[i].strTypeNaOri = query.Text(2);
        arguments[i].strTypeNaCon = query.Text(3);
    }
}
