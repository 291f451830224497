#include "browser/objectopener.h"

#include "browser/kxmainwindow.h"
#include "core/exceptiondisplay.h"
#include "core/objecttypes.h"

#include <QHash>
#include <QWidget>

namespace objectopener {
QHash<int, TObjectWindowFactory> &factories()
{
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

bool ObjectWindowKindOf(int objectType, TObjectWindowKind &kind)
{
    switch (objectType) {
    case 2: case 3: kind = TObjectWindowKind::User; return true;
    case 4: case 126: kind = TObjectWindowKind::Schema; return true;
    case 45: case 73: kind = TObjectWindowKind::Table; return true;
    case 46: case 74: kind = TObjectWindowKind::Index; return true;
    case 47: kind = TObjectWindowKind::View; return true;
    case 51: case 52: case 53: case 55: kind = TObjectWindowKind::Source; return true;
    case 57: kind = TObjectWindowKind::Trigger; return true;
    case 58: kind = TObjectWindowKind::Sequence; return true;
    case 60: kind = TObjectWindowKind::Synonym; return true;
    case 61: kind = TObjectWindowKind::MView; return true;
    case 66: kind = TObjectWindowKind::Constraint; return true;
    case 68: kind = TObjectWindowKind::Role; return true;
    case 69: kind = TObjectWindowKind::Tablespace; return true;
    case 127: kind = TObjectWindowKind::Rule; return true;
    case 128: kind = TObjectWindowKind::Aggregate; return true;
    default: return false;
    }
}

TObjectWindowArgs MapObjectWindowArgs(const TObjectWindowArgs &args)
{
    TObjectWindowArgs mapped = args;
    switch (args.ObjectType) {
    case 73: // a partition "table.partition" opens its table
        mapped.ObjectName = args.ObjectName.section(QLatin1Char('.'), 0, 0);
        mapped.DefTopRecord = 0;
        break;
    case 74:
        mapped.ObjectName = args.ObjectName.section(QLatin1Char('.'), 0, 0);
        mapped.TableName.clear();
        break;
    case 46:
        mapped.TableName.clear();
        break;
    case 53: case 55:
        mapped.OID = -1;
        break;
    case 60:
        mapped.TableName.clear();
        break;
    default:
        break;
    }
    return mapped;
}

QWidget *OpenObjectWindow(TfrmObject *owner, const TObjectWindowArgs &args)
{
    TObjectWindowKind kind;
    if (!ObjectWindowKindOf(args.ObjectType, kind))
        return nullptr;
    const auto it = objectopener::factories().constFind(int(kind));
    if (it == objectopener::factories().cend() || !*it) {
        SetStatusText(QStringLiteral("%1 の定義ウィンドウはまだありません。").arg(GetObjectTypeName(args.ObjectType)));
        return nullptr;
    }
    try {
        return (*it)(owner, MapObjectWindowArgs(args));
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
