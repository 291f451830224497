#include "relations/viewscript.h"

#include "browser/frmobject.h"
#include "browser/kxforms.h"
#include "browser/objectscript.h"
#include "core/kxoption.h"
#include "relations/viewdefinition.h"

QStringList ViewScript(TfrmObject &owner, const TkxScriptRequest &request)
{
    const std::optional<TViewRecord> view =
        viewdef::ReadView(owner.dbsMain, request.Schema, request.ObjectName, QStringLiteral("v"));
    if (!view)
        throw EScriptNotBuilt(QStringLiteral("定義情報を読み込めませんでした。"));
    const bool copy = !request.NewSchema.isEmpty() && !request.NewObjectName.isEmpty();
    TViewScriptState s = viewdef::LoadedState(*view, viewdef::ReadColumns(owner.dbsMain, view->Oid));
    // The script options' schema prefix rule is the form's.
    const TkxForm form(&owner, smText);
    s.Prefix = form.GetSchemaPrefixEx(copy ? request.NewSchema : request.Schema, owner.DefaultSchema());
    s.Name = copy ? request.NewObjectName : request.ObjectName;
    s.UseLowerName = AppOption.UseLowerName;
    s.ColumnList = ScriptOption.ViewCol;
    s.OptionsEnabled = owner.DBVer >= 90400;
    return viewdef::FullScript(s);
}
