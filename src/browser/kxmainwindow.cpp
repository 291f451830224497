/*
 * Keeps the process-wide pointer to the installed main window and routes the window layer's
 * requests through it: finding open windows, bringing them to the front, fitting frames, window
 * menus and status texts. Searches by caption or identity text walk MdiChildren() backwards, so
 * the newest match wins. The current connection and the task tabs come from the open-window list
 * instead. The pointer is not owned here.
 */
#include "browser/kxmainwindow.h"

#include "browser/frmobject.h"
#include "browser/kxmessages.h"
#include "browser/kxopenwindows.h"
#include "controls/kximagelist.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>

namespace kxmainwindow {
IKxMainWindow *g_mainWindow = nullptr;
quint64 statusTexts = 0;
} // namespace kxmainwindow

IKxMainWindow *MainWindow()
{
    return kxmainwindow::g_mainWindow;
}

void InstallMainWindow(IKxMainWindow *mainWindow)
{
    kxmainwindow::g_mainWindow = mainWindow;
}

QList<QWidget *> MdiChildren()
{
    QList<QWidget *> result;
    if (!MainWindow())
        return result;
    for (QMdiSubWindow *sub : MainWindow()->WindowFrames()) {
        // A sub-window may hold no widget; leaving it out lets callers use each entry without a
        // null check.
        if (sub->widget())
            result.append(sub->widget());
    }
    return result;
}

TfrmObject *CurrentForm()
{
    return OpenWindows().CurrentSession();
}

TfrmObject *GetDBForm(const QString &serverName)
{
    // The current connection wins when several windows share the identity text.
    if (TfrmObject *current = CurrentForm(); current && current->IdentityText() == serverName)
        return current;
    const QList<QWidget *> children = MdiChildren();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (auto *form = qobject_cast<TfrmObject *>(*it); form && form->IdentityText() == serverName)
            return form;
    }
    return nullptr;
}

// Window is a QPointer, so a handler reads null if the open window has been destroyed meanwhile.
EWindowShown::EWindowShown(QWidget *window) : Window(window) {}

void AbortShowingOpen(QWidget *open)
{
    ShowMdiChild(open);
    throw EWindowShown(open);
}

void ShowMdiChild(QWidget *window)
{
    if (!window)
        return;
    // For a form inside the work area the parent is its sub-window, which has to be raised in its
    // place; a sub-window passed in directly stays as it is.
    QWidget *top = window;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
        top = sub;
    top->show();
    window->show();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(top); sub && sub->mdiArea()) {
        // Only a minimized frame is restored, so a maximized one keeps its state.
        if (sub->isMinimized())
            sub->showNormal();
        sub->mdiArea()->setActiveSubWindow(sub);
    } else {
        top->raise();
        top->activateWindow();
    }
}

void FitIntoWorkArea(QMdiSubWindow *frame)
{
    if (!frame || !frame->parentWidget())
        return;
    if (frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    // The sub-windows live on the area's viewport; an area not shown yet has
    // no size of its own.
    QWidget *viewport = frame->parentWidget();
    const QSize area = viewport->size();
    if (!viewport->isVisible() || area.isEmpty())
        return;
    // Only ever smaller: down to the area, but not below the minimum size.
    const QSize size = frame->size()
                           .boundedTo(area)
                           .expandedTo(frame->minimumSizeHint())
                           .expandedTo(frame->minimumSize())
                           .boundedTo(frame->size());
    // With an area of 800x600, a 1000x500 frame at (100,150) becomes 800x500 at (0,100). If its
    // minimum width were 900, it would stay 900 wide; qMax then keeps the upper bound at 0, since
    // qBound needs a range that is not reversed.
    const QPoint pos(qBound(0, frame->x(), qMax(0, area.width() - size.width())),
                     qBound(0, frame->y(), qMax(0, area.height() - size.height())));
    if (QRect(pos, size) != frame->geometry())
        frame->setGeometry(QRect(pos, size));
}

namespace {
const char *const WindowMenuProperty = "kxWindowMenu";
} // namespace

void SetWindowMenu(QWidget *window, QMenu *menu)
{
    if (!window)
        return;
    // The QPointer makes WindowMenu() return nullptr once the menu has been deleted, rather than a
    // dangling pointer.
    window->setProperty(WindowMenuProperty, QVariant::fromValue(QPointer<QMenu>(menu)));
    if (MainWindow())
        MainWindow()->WindowMenuChanged(window);
}

QMenu *WindowMenu(const QWidget *window)
{
    if (!window)
        return nullptr;
    return window->property(WindowMenuProperty).value<QPointer<QMenu>>();
}

QWidget *FindWindow(const QMetaObject &windowClass, const QString &caption, bool showWindow)
{
    const QList<QWidget *> children = MdiChildren();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QWidget *child = *it;
        if (child->metaObject()->inherits(&windowClass) && child->windowTitle() == caption) {
            if (showWindow)
                ShowMdiChild(child);
            return child;
        }
    }
    return nullptr;
}

int TaskTabIndex(qint32 formId, bool fromLast)
{
    // The index counts only rows with a tab: if rows 5, 7 and 9 are listed and 7 has none, form 9
    // is at index 1.
    QList<qint32> tabs;
    const TkxOpenWindows &list = OpenWindows();
    for (int i = 0; i < list.rowCount(); ++i) {
        const QModelIndex row = list.index(i, 0);
        if (row.data(TkxOpenWindows::HasTabRole).toBool())
            tabs.append(row.data(TkxOpenWindows::FormIDRole).toInt());
    }
    return int(fromLast ? tabs.lastIndexOf(formId) : tabs.indexOf(formId));
}

int CreateTaskTab(qint32 formId, QObject *window, const QString &text, const QString &hint, int imageIndex)
{
    if (!MainWindow())
        return -1;
    OpenWindows().AddTab(formId, window, text, hint, imageIndex);
    return TaskTabIndex(formId, true);
}

QString TaskTabCaption(const QString &text)
{
    // A text of 17 characters is cut to 14 plus the ellipsis, 15 in all.
    if (text.size() <= 16)
        return text;
    return text.left(14) + QChar(0x2026);
}

void SetStatusText(const QString &text)
{
    // Counted before the check, so texts set without a main window count too.
    ++kxmainwindow::statusTexts;
    if (MainWindow())
        MainWindow()->SetStatusText(text);
}

quint64 StatusTextCount()
{
    return kxmainwindow::statusTexts;
}

void SetLoopMessage(int nowCount, int maxCount)
{
    if (MainWindow())
        MainWindow()->SetLoopMessage(nowCount, maxCount);
}

QIcon KxImage(int index)
{
    return TkxImageList::Main()->Icon(index);
}
