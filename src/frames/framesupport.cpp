#include "frames/framesupport.h"

#include "browser/frmobject.h"
#include "browser/kxforms.h"
#include "platform/rtl/kxexception.h"

namespace kxframes {

TfrmObject &OwnerConnectionWindow(const TkxForm *owner)
{
    TfrmObject *form = owner ? owner->OwnerForm() : nullptr;
    if (!form)
        throw Exception(QStringLiteral("ウィンドウが接続に結び付いていません。"));
    return *form;
}

TkxConnection *OwnerConnection(const TkxForm *owner)
{
    return OwnerConnectionWindow(owner).dbsMain;
}

} // namespace kxframes
