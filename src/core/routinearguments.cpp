/*
 * Reads a routine's arguments in two steps: the first statement gives the argument list, the
 * second the schema and type names, matched to the arguments by number.
 */
#include "core/routinearguments.h"

#include "core/catalogread.h"

FncArgArray ReadRoutineArguments(TkxConnection *connection, int serverVersion, qint64 oid)
{
    FncArgArray arguments;
    {
        // Oid, AryType, AryMode, AryNm, OrderNum.
        CatalogRead query(connection, GetFuncArgumentsSQL(serverVersion), {QStringLiteral("OID")},
                          {QString::number(oid)});
        // No row leaves the array empty, and the second statement is then not sent.
        if (!query.Eof())
            FillFuncArguments(arguments, query.Text(1), query.Text(2), query.Text(3),
                              query.IsNull(4) ? -1 : query.Int(4));
    }
    if (arguments.isEmpty())
        return arguments;
    QStringList names;
    QStringList values;
    // One parameter per argument, named by its index: three arguments bind OID0, OID1 and OID2.
    for (int i = 0; i < arguments.size(); ++i) {
        names << QStringLiteral("OID%1").arg(i);
        values << QString::number(arguments.at(i).intOid);
    }
    // Schema, ArgNo, type name, formatted type.
    CatalogRead types(connection, GetFuncArgumentTypesSQL(int(arguments.size())), names, values);
    for (; !types.Eof(); types.Next()) {
        // The row names its argument, so the order of the rows does not matter.
        const int i = types.Int(1);
        if (i < 0 || i >= arguments.size())
            continue;
        arguments[i].strSchema = types.Text(0);
        arguments[i].strTypeNaOri = types.Text(2);
        arguments[i].strTypeNaCon = types.Text(3);
    }
    return arguments;
}

// If the read throws, Arguments keeps its former content.
bool GetFuncArguments(int FunctionOid, TkxConnection *Connection, FncArgArray &Arguments, int ServerVersion)
{
    Arguments = ReadRoutineArguments(Connection, ServerVersion, FunctionOid);
    return true;
}
