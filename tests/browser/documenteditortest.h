// What the tests of the document editors share: a private application-data
// folder emptied before each test, the scripted presenter, and the editor's
// controls by their names in the form.
#pragma once

#include "support/twinpresenter.h"
#include "core/reservewords.h"
#include "core/startup.h"

#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace kxtest {

template <class T>
T *namedPart(const QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no part %s", name);
    return found;
}

// The named control that holds the focus (a grid for its cell editor).
inline QString focusedPart(const QWidget &window)
{
    QWidget *focused = window.focusWidget();
    while (focused && (focused->objectName().isEmpty() || focused->objectName().startsWith(QLatin1String("qt_"))))
        focused = focused->parentWidget();
    return focused ? focused->objectName() : QString();
}

class DocumentFolder
{
public:
    // In initTestCase.
    void setUp()
    {
        AppDataDir = m_data.path() + QLatin1Char('/');
        FillReportHeadings();
        m_scope = std::make_unique<TkxPresenterScope>(&presenter);
    }
    // In init: no documents, no messages.
    void reset()
    {
        QDir(AppDataDir).removeRecursively();
        QDir().mkpath(AppDataDir);
        presenter = TkxScriptedPresenter();
    }

    TkxScriptedPresenter presenter;

private:
    QTemporaryDir m_data;
    std::unique_ptr<TkxPresenterScope> m_scope;
};

} // namespace kxtest
