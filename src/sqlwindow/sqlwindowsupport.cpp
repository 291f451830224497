#include "sqlwindow/sqlwindowsupport.h"

#include "browser/frmobject.h"
#include "browser/kxmainwindow.h"
#include "core/kxsession.h"
#include "core/recparam.h"
#include "platform/db/kxconnection.h"

QWidget *SqlWindowOwner(QWidget *AOwner)
{
    if (MainWindow() && MainWindow()->MainWidget())
        return MainWindow()->MainWidget();
    return AOwner;
}

QString SessionIdentityText(TfrmObject *form, int style, bool shortForm)
{
    if (!form || !form->Session().dbsMain)
        return QString();
    const TkxConnectionParams &p = form->Session().dbsMain->Params();
    return FormatRecParam(MakeRecParam(p.Values(QStringLiteral("Server")), p.Values(QStringLiteral("Database")),
                                       p.Values(QStringLiteral("MetaDefSchema")), p.Values(QStringLiteral("Port")),
                                       p.Values(QStringLiteral("User_Name")), QString(), QString(), QString(),
                                       QString()),
                          style, shortForm);
}
