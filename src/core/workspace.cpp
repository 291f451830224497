/*
 * Loads and saves the global work-space list through the shared registry object. Each entry has
 * its own subkey, named by its position, and the load sorts these names by value to get the order
 * back. The object type decides whether an OID, a table name or neither goes with an entry, and
 * both directions ask the same two helpers, so they must stay in step. A save replaces the whole
 * key.
 */
#include "workspace.h"

#include "core/kxregistry.h"
#include "core/objecttypes.h"

#include <algorithm>

QList<TkxWorkSpace> WorkSpaceList;

namespace workspace_cpp {

const QString WorkSpaceKey = kxkeys::Workspace();

// Routines keep their OID, as overloads share a name.
bool hasOid(int type)
{
    return ObjectKindSql(type).ByOid;
}

// Triggers, constraints and rules keep their table.
bool hasTableName(int type)
{
    const TKindAddress address = ObjectKindSql(type).Address;
    return address == TKindAddress::OnTable || address == TKindAddress::InTable;
}

// Numeric names by value, so that a list of more than ten entries keeps its
// order across a save; any other name after them, by text.
bool subkeyLess(const QString &a, const QString &b)
{
    bool aNumber = false;
    bool bNumber = false;
    const qulonglong av = a.toULongLong(&aNumber);
    const qulonglong bv = b.toULongLong(&bNumber);
    // Names of equal value, such as "1" and "01", go on to the text comparison, so the order stays
    // definite.
    if (aNumber && bNumber && av != bv)
        return av < bv;
    // Exactly one of the two is a number here, and it goes first: "2", "10", "x".
    if (aNumber != bNumber)
        return aNumber;
    return a < b;
}

} // namespace workspace_cpp

void LoadWorkSpaceList()
{
    using namespace workspace_cpp;
    TkxRegistry &reg = AppRegistry;
    // AppRegistry is shared, so a key that other code left open is closed before this one is
    // opened.
    reg.CloseKey();
    TkxKeyCloser closer{reg};
    QStringList names;
    if (reg.OpenKey(WorkSpaceKey, true))
        names = reg.GetKeyNames();
    // The names are already copied, and each subkey is opened below by its full path.
    reg.CloseKey();
    std::stable_sort(names.begin(), names.end(), subkeyLess);

    WorkSpaceList.resize(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!reg.OpenKey(WorkSpaceKey + QLatin1Char('\\') + names[i], false))
            continue;
        TkxWorkSpace &w = WorkSpaceList[i];
        // An entry without a stored type counts as a table.
        w.ObjectType = reg.GetInteger(QStringLiteral("ObjectType"), otTable);
        w.Title = reg.GetString(QStringLiteral("Title"), QString());
        w.Schema = reg.GetString(QStringLiteral("Schema"), QString());
        w.ObjectName = reg.GetString(QStringLiteral("ObjectName"), QString());
        w.Connect = reg.GetString(QStringLiteral("Connect"), QString());
        // ObjectType must be read before this point, as it selects the extra value. An absent OID
        // reads as -1.
        if (hasOid(w.ObjectType))
            w.oid = reg.GetInteger(QStringLiteral("oid"), -1);
        else if (hasTableName(w.ObjectType))
            w.TableName = reg.GetString(QStringLiteral("TableName"), QString());
        reg.CloseKey();
    }
}

void SaveWorkSpaceList()
{
    using namespace workspace_cpp;
    TkxRegistry &reg = AppRegistry;
    reg.CloseKey();
    auto store = reg.Store();
    TkxKeyCloser closer{reg};
    {
        // Its end hands the list to the file's writer: the window goes on.
        TkxStoreUpdate bracket(store);
        if (!reg.OpenKey(RegistryRoot, true))
            throw ERegistryException(QStringLiteral("WORKSPACE を書き込めません"));
        // Removes the old entries with their subkeys, so a list that shrank from five to three
        // leaves no "3" and "4" behind. The name is relative to the root opened above.
        reg.DeleteKey(QStringLiteral("WORKSPACE"));
        reg.CloseKey();
        // The index becomes the subkey name, so the list's current order is what the next load
        // restores.
        for (qsizetype i = 0; i < WorkSpaceList.size(); ++i) {
            const TkxWorkSpace &w = WorkSpaceList[i];
            if (!reg.OpenKey(WorkSpaceKey + QLatin1Char('\\') + QString::number(i), true))
                throw ERegistryException(QStringLiteral("WORKSPACE を書き込めません"));
            reg.WriteInteger(QStringLiteral("ObjectType"), w.ObjectType);
            reg.WriteString(QStringLiteral("Title"), w.Title);
            reg.WriteString(QStringLiteral("Schema"), w.Schema);
            reg.WriteString(QStringLiteral("ObjectName"), w.ObjectName);
            reg.WriteString(QStringLiteral("Connect"), w.Connect);
            if (hasOid(w.ObjectType))
                reg.WriteInteger(QStringLiteral("oid"), w.oid);
            else if (hasTableName(w.ObjectType))
                reg.WriteString(QStringLiteral("TableName"), w.TableName);
            reg.CloseKey();
        }
    }
}
