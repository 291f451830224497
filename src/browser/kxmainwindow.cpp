#include "browser/kxmainwindow.h"

#include "browser/frmobject.h"
#include "browser/kxmessages.h"
#include "controls/kximagelist.h"

#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalBlocker>
#include <QTabBar>

namespace kxmainwindow {
IKxMainWindow *g_mainWindow = nullptr;

QTabBar *taskBar()
{
    return g_mainWindow ? g_mainWindow->TaskBar() : nullptr;
}

QComboBox *selector()
{
    return g_mainWindow ? g_mainWindow->ConnectionSelector() : nullptr;
}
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
    if (!MainWindow() || !MainWindow()->MdiArea())
        return result;
    const auto windows = MainWindow()->MdiArea()->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow *sub : windows) {
        if (sub->widget())
            result.append(sub->widget());
    }
    return result;
}

TfrmObject *SelectorForm(int index)
{
    QComboBox *combo = kxmainwindow::selector();
    if (!combo || index < 0 || index >= combo->count())
        return nullptr;
    return qobject_cast<TfrmObject *>(combo->itemData(index).value<QObject *>());
}

int SelectorIndexOf(TfrmObject *form)
{
    QComboBox *combo = kxmainwindow::selector();
    if (!combo || !form)
        return -1;
    for (int i = 0; i < combo->count(); ++i) {
        if (SelectorForm(i) == form)
            return i;
    }
    return -1;
}

void SelectorSelect(int index)
{
    QComboBox *combo = kxmainwindow::selector();
    if (!combo)
        return;
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(index);
}

TfrmObject *CurrentForm()
{
    QComboBox *combo = kxmainwindow::selector();
    if (!combo || combo->currentIndex() < 0)
        return nullptr;
    return SelectorForm(combo->currentIndex());
}

TfrmObject *GetDBForm(const QString &serverName)
{
    if (TfrmObject *current = CurrentForm(); current && current->IdentityText() == serverName)
        return current;
    const QList<QWidget *> children = MdiChildren();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (auto *form = qobject_cast<TfrmObject *>(*it); form && form->IdentityText() == serverName)
            return form;
    }
    return nullptr;
}

void ShowMdiChild(QWidget *window)
{
    if (!window)
        return;
    QWidget *top = window;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
        top = sub;
    top->show();
    window->show();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(top); sub && sub->mdiArea()) {
        if (sub->isMinimized())
            sub->showNormal();
        sub->mdiArea()->setActiveSubWindow(sub);
    } else {
        top->raise();
        top->activateWindow();
    }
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
    QTabBar *bar = kxmainwindow::taskBar();
    if (!bar)
        return -1;
    const int count = bar->count();
    for (int n = 0; n < count; ++n) {
        const int i = fromLast ? count - 1 - n : n;
        if (bar->tabData(i).toInt() == formId)
            return i;
    }
    return -1;
}

int CreateTaskTab(qint32 formId, const QString &text, const QString &hint, int imageIndex)
{
    QTabBar *bar = kxmainwindow::taskBar();
    if (!bar)
        return -1;
    const QSignalBlocker block(bar);
    const int index = bar->addTab(KxImage(imageIndex), text);
    bar->setTabData(index, formId);
    bar->setTabToolTip(index, hint);
    bar->setCurrentIndex(index);
    return index;
}

void RemoveTaskTab(qint32 formId)
{
    QTabBar *bar = kxmainwindow::taskBar();
    const int index = TaskTabIndex(formId, true);
    if (bar && index >= 0) {
        const QSignalBlocker block(bar);
        bar->removeTab(index);
    }
}

void ActivateTaskTab(qint32 formId)
{
    QTabBar *bar = kxmainwindow::taskBar();
    const int index = TaskTabIndex(formId, false);
    if (bar && index >= 0) {
        const QSignalBlocker block(bar);
        bar->setCurrentIndex(index);
    }
}

void SetTaskTabText(qint32 formId, const QString &text)
{
    QTabBar *bar = kxmainwindow::taskBar();
    const int index = TaskTabIndex(formId, true);
    if (bar && index >= 0)
        bar->setTabText(index, text);
}

void SetTaskTabHint(qint32 formId, const QString &hint)
{
    QTabBar *bar = kxmainwindow::taskBar();
    const int index = TaskTabIndex(formId, true);
    if (bar && index >= 0)
        bar->setTabToolTip(index, hint);
}

void SetTaskTabImage(qint32 formId, int imageIndex)
{
    QTabBar *bar = kxmainwindow::taskBar();
    const int index = TaskTabIndex(formId, true);
    if (bar && index >= 0)
        bar->setTabIcon(index, KxImage(imageIndex));
}

QString TaskTabText(qint32 formId)
{
    QTabBar *bar = kxmainwindow::taskBar();
    const int index = TaskTabIndex(formId, true);
    return bar && index >= 0 ? bar->tabText(index) : QString();
}

void RepaintTaskBar()
{
    if (QTabBar *bar = kxmainwindow::taskBar())
        bar->update();
}

QString TaskTabCaption(const QString &text)
{
    if (text.size() <= 16)
        return text;
    return text.left(14) + QChar(0x2026);
}

void SetStatusText(const QString &text)
{
    if (MainWindow())
        MainWindow()->SetStatusText(text);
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
