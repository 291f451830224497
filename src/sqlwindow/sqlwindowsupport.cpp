/*
 * Decides how the SQL windows follow the application's connections and dropped files. When the
 * open connections change, a window looks its session up in the refilled selector and either keeps
 * it or closes, after stopping a run if one is going. The rest picks a new window's owner, names
 * its connection and filters drops down to local paths.
 */
#include "sqlwindow/sqlwindowsupport.h"

#include "browser/connectioncombo.h"
#include "browser/kxforms.h"
#include "browser/kxmainwindow.h"
#include "core/kxconnectionwindow.h"
#include "core/kxsession.h"
#include "core/recparam.h"
#include "platform/db/kxconnection.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QSignalBlocker>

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

void KeepConnectionOrClose(TkxForm &form, QComboBox *selector, bool running, bool &closeAfterRun,
                           const std::function<void()> &stopRun)
{
    IKxConnectionWindow *bound = form.ConnectionWindow();
    // Without a connection the search is for session 0; a miss is below zero and clears the
    // selection.
    const int index = GetItemIndexHasSessionID(selector, bound ? bound->SessionID() : 0);
    {
        QSignalBlocker block(selector);
        selector->setCurrentIndex(index);
    }
    if (index >= 0)
        return;
    if (running) {
        // Set before stopRun, so that a run ending inside that call already finds the flag.
        closeAfterRun = true;
        stopRun();
        return;
    }
    // Queued, so the window closes after the caller has returned; with the form as context, Qt
    // drops the call if the form is destroyed first.
    QMetaObject::invokeMethod(&form, [&form] { form.FrameWidget()->close(); }, Qt::QueuedConnection);
}

void AcceptUrlDrag(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TakeDroppedFiles(QDropEvent *event, const std::function<void(const QStringList &)> &take)
{
    QStringList names;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            names << url.toLocalFile();
    if (names.isEmpty())
        return;
    event->acceptProposedAction();
    take(names);
}
