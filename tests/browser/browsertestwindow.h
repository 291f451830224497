// A small main window for the browser tests: an MDI area, a connection
// selector, a task bar and a status line, installed as the program's main
// window for as long as it lives. It records what the windows ask of the main
// window so that tests can check it.
#pragma once

#include "browser/frmobject.h"
#include "browser/kxconnectionmanager.h"
#include "browser/kxmainwindow.h"
#include "browser/kxopenwindows.h"

#include <QComboBox>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStatusBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <functional>
#include <memory>

class BrowserTestWindow : public QMainWindow, public IKxMainWindow
{
public:
    BrowserTestWindow()
    {
        auto *central = new QWidget(this);
        auto *layout = new QVBoxLayout(central);
        selector = new QComboBox(central);
        mdi = new QMdiArea(central);
        tabs = new QTabBar(central);
        layout->addWidget(selector);
        layout->addWidget(mdi, 1);
        layout->addWidget(tabs);
        setCentralWidget(central);
        resize(1000, 700);
        manager = std::make_unique<TkxConnectionManager>();
        ConnectionManager = manager.get();
        InstallMainWindow(this);
        BindConnectionSelector(selector);
        BindTaskBar(tabs);
        QObject::connect(selector, &QComboBox::currentIndexChanged, selector, [this] { ConnectionSelectorChanged(); });
    }
    ~BrowserTestWindow() override
    {
        // Windows first, while the registry still exists (as the real main window does).
        // Deleting a connection window takes its owned windows along.
        QList<QPointer<QMdiSubWindow>> subs;
        for (QMdiSubWindow *sub : mdi->subWindowList())
            subs.append(sub);
        for (const QPointer<QMdiSubWindow> &sub : subs)
            delete sub.data();
        InstallMainWindow(nullptr);
        ConnectionManager = nullptr;
    }

    QWidget *MainWidget() override { return this; }
    QMdiSubWindow *AddWindow(QWidget *window) override { return mdi->addSubWindow(window); }
    QList<QMdiSubWindow *> WindowFrames() override { return mdi->subWindowList(QMdiArea::CreationOrder); }
    QMdiSubWindow *ActiveFrame() override { return mdi->activeSubWindow(); }
    void ConnectionSelectorChanged() override { ++selectorChanges; }
    void SetStatusText(const QString &text) override { statusText = text; }
    void SetDefMessage() override
    {
        ++defMessages;
        if (onDefMessage)
            onDefMessage();
    }
    void SetLoopMessage(int nowCount, int maxCount) override
    {
        statusText = QStringLiteral("%1/%2").arg(nowCount).arg(maxCount);
        if (onLoopMessage)
            onLoopMessage(nowCount, maxCount);
    }
    void ShowWorkSpace(TfrmObject *excluded) override { workSpaceExcluded.append(excluded); }
    void FocusToolBarArea() override { ++toolBarFocus; }
    void ApplyServerTools(const TKxServerTools &value) override { tools = value; ++toolUpdates; }
    bool ObjectListReportStyle() override { return true; }

    QComboBox *selector = nullptr;
    QMdiArea *mdi = nullptr;
    QTabBar *tabs = nullptr;
    std::unique_ptr<TkxConnectionManager> manager;
    QString statusText;
    int selectorChanges = 0;
    int defMessages = 0;
    std::function<void()> onDefMessage; // what a test looks at when the default text is asked for
    std::function<void(int, int)> onLoopMessage; // what a test does when a loop shows its progress
    int toolBarFocus = 0;
    int toolUpdates = 0;
    TKxServerTools tools;
    QList<TfrmObject *> workSpaceExcluded;
};
