#include "sqlwindow/sqlwindowsupport.h"

#include "browser/kxmainwindow.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "core/recparam.h"
#include "platform/db/kxconnection.h"

QWidget *SqlWindowOwner(QWidget *AOwner)
{
    if (MainWindow() && MainWindow()->MainWidget())
        return MainWindow()->MainWidget();
    return AOwner;
}

QString SessionIdentityText(IKxConnectionWindow *form, int style, bool shortForm)
{
    if (!form || !form->Session().Connection())
        return QString();
    return ConnectionIdentityText(*form->Session().Connection(), style, shortForm);
}
