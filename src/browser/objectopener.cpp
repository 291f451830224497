/*
 * Keeps a table of window factories keyed by kind and opens definition windows through it. The
 * object-type code gives the kind, the kind's rule adjusts the arguments, and the registered
 * factory makes the window. The other two opening functions go through CreateObjectWindow and
 * differ in how they treat what it throws.
 */
#include "browser/objectopener.h"

#include "browser/kxmainwindow.h"
#include "core/exceptiondisplay.h"
#include "core/objecttypes.h"
#include "platform/rtl/kxexception.h"

#include <QHash>
#include <QWidget>

namespace objectopener {
QHash<int, TObjectWindowFactory> &factories()
{
    // Built on first use, so a registration during start-up finds the table ready whatever the
    // order of initialisation.
    static QHash<int, TObjectWindowFactory> table;
    return table;
}
} // namespace objectopener

void RegisterObjectWindow(TObjectWindowKind kind, TObjectWindowFactory factory)
{
    if (factory)
        objectopener::factories().insert(int(kind), std::move(factory));
    else
        objectopener::factories().remove(int(kind));
}

TObjectWindowArgs MapObjectWindowArgs(const TObjectWindowArgs &args)
{
    TObjectWindowArgs mapped = args;
    const TKindWindowArgs &rule = ObjectKindWindowArgs(args.ObjectType);
    // Only the part before the first dot stays: "orders.p1" becomes "orders", a name without a dot
    // is kept whole.
    if (rule.OwnerName)
        mapped.ObjectName = args.ObjectName.section(QLatin1Char('.'), 0, 0);
    if (rule.FirstRecord)
        mapped.DefTopRecord = 0;
    if (rule.Table == TWindowTable::Cleared
        || (rule.Table == TWindowTable::ClearedWhenExisting && !args.ObjectName.isEmpty()))
        mapped.TableName.clear();
    if (!rule.Oid)
        mapped.OID = -1;
    return mapped;
}

QWidget *CreateObjectWindow(IKxConnectionWindow *owner, const TObjectWindowArgs &args)
{
    TObjectWindowKind kind;
    if (!ObjectWindowKindOf(args.ObjectType, kind))
        return nullptr;
    const auto it = objectopener::factories().constFind(int(kind));
    // An entry may be absent or hold an empty function; neither may be called.
    if (it == objectopener::factories().cend() || !*it) {
        SetStatusText(QStringLiteral("%1 の定義ウィンドウはまだありません。").arg(GetObjectTypeName(args.ObjectType)));
        return nullptr;
    }
    return (*it)(owner, MapObjectWindowArgs(args));
}

QWidget *OpenObjectWindow(IKxConnectionWindow *owner, const TObjectWindowArgs &args)
{
    try {
        return CreateObjectWindow(owner, args);
    } catch (const EAbort &) {
        // An open window came to the front, or the window reported its own
        // error: the caller sees only that no window was opened.
        return nullptr;
    } catch (const std::exception &e) {
        // Nothing is shown here either; the log keeps what went wrong.
        LogIgnoredException("opening a definition window", e);
        return nullptr;
    }
}

QWidget *OpenOrShowObjectWindow(IKxConnectionWindow *owner, const TObjectWindowArgs &args)
{
    try {
        return CreateObjectWindow(owner, args);
    } catch (const EWindowShown &shown) {
        return shown.Window;
    } catch (const EAbort &) {
        return nullptr;
    } catch (const std::exception &e) {
        LogIgnoredException("opening a definition window", e);
        return nullptr;
    }
}
