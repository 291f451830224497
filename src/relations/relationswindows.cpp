#include "relations/relationswindows.h"

#include "browser/objectopener.h"
#include "browser/objectscript.h"
#include "core/objecttypes.h"
#include "relations/frmconst.h"
#include "relations/frmmview.h"
#include "relations/frmrule.h"
#include "relations/frmtable.h"
#include "relations/frmview.h"

void RegisterRelationsWindows()
{
    RegisterObjectWindow(TObjectWindowKind::Table, [](TfrmObject *owner, const TObjectWindowArgs &args) -> QWidget * {
        return new TfrmTable(owner, args.Schema, args.ObjectName, TOpenMode(args.OpenMode), args.DefTopRecord);
    });
    RegisterConstraintWindow();
    RegisterViewWindow();
    RegisterMViewWindow();
    RegisterRuleWindow();
    RegisterScriptBuilder(otTable, [](TfrmObject &owner, const TkxScriptRequest &request) {
        return TfrmTable::GetScript(owner, request.Schema, request.ObjectName, request.NewSchema,
                                    request.NewObjectName, request.WithIndexes);
    });
}
