#include "frames/framesupport.h"

#include "browser/frmobject.h"
#include "browser/kxforms.h"
#include "core/exceptiondisplay.h"
#include "platform/rtl/kxexception.h"

#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolBar>
#include <memory>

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

void GuardPageChanges(QTabWidget *pages, int &page, TPageGuard guard)
{
    auto deciding = std::make_shared<bool>(false);
    QObject::connect(pages, &QTabWidget::currentChanged, pages,
                     [pages, &page, guard = std::move(guard), deciding](int index) {
                         if (*deciding)
                             return;
                         if ((guard.passes && guard.passes()) || index == page || page < 0) {
                             page = index;
                             return;
                         }
                         *deciding = true;
                         RunShowingErrors([&] {
                             {
                                 const QSignalBlocker block(pages);
                                 pages->setCurrentIndex(page);
                             }
                             if (!guard.changing())
                                 return;
                             {
                                 const QSignalBlocker block(pages);
                                 pages->setCurrentIndex(index);
                             }
                             page = index;
                             if (guard.changed)
                                 guard.changed();
                         });
                         *deciding = false;
                     });
}

void WidenCommandButtons(QToolBar *bar)
{
    for (QAction *action : bar->actions())
        if (QWidget *button = bar->widgetForAction(action))
            button->setMinimumWidth(78);
}

} // namespace kxframes
