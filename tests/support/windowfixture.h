// What a test of a connection's windows stands on: a main window to open them
// in, a connection window logged on to the test cluster, private settings and
// a scripted presenter in place of the program's dialogs. Header only: the
// support library sits below the window layers, the tests that use this link
// them.
#pragma once

#include "browser/browsertestwindow.h"
#include "browser/frmobject.h"
#include "core/exceptiondisplay.h"
#include "core/sqlhistory.h"
#include "support/twinpresenter.h"
#include "support/logonwindow.h"
#include "support/kxtestsupport.h"
#include "support/connectionwait.h"
#include "support/windowwait.h"

#include <QPointer>

namespace kxtest {

// A connection window once its object list has been read (it reads without
// a local wait); null when it did not end in time.
inline TfrmObject *listRead(TfrmObject *form)
{
    return waitLoaded(form);
}

// Refreshes the connection window's object list and waits for it.
inline TfrmObject *showObject(TfrmObject *form, bool isGrep = false)
{
    form->ShowObject(isGrep);
    return listRead(form);
}

// A connection window of the ordinary test user, on `schema`, its object
// list read.
inline TfrmObject *logon(const QString &schema = QStringLiteral("public"))
{
    const DbParams p = dbParams();
    return listRead(
        kxtest::LogonWindow(p.host, QString::number(p.port), p.database, schema, p.user, p.password, clYellow));
}

// A connection window of the cluster's superuser, on `schema`, its object
// list read.
inline TfrmObject *superLogon(const QString &schema = QStringLiteral("public"))
{
    const DbParams p = dbParams();
    return listRead(kxtest::LogonWindow(p.host, QString::number(p.port), p.database, schema, p.superUser,
                                      p.superPassword, clYellow));
}

// The texts of the messages and questions the presenter was given.
inline QStringList messageTexts(const TkxScriptedPresenter &presenter)
{
    QStringList list;
    for (const TkxMessageRequest &m : presenter.messages)
        list << m.text;
    return list;
}

// Private settings and a scripted presenter, installed for as long as they live.
struct WindowSession
{
    TempSettings settings;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope{&presenter};

    QStringList messages() const { return messageTexts(presenter); }
};

// A scripted presenter that deletes `window` as a message shows: a window
// gone while its message is up (its connection window or the program
// closing meanwhile).
struct DeletingPresenter : TkxScriptedPresenter
{
    QPointer<QWidget> window;
    int showMessage(TkxMessageRequest &request) override
    {
        delete window.data();
        return TkxScriptedPresenter::showMessage(request);
    }
};

enum class MainWindow { Shown, Hidden };

// Writes, as it goes, the history entries the windows stored, as the
// program's end does: they land before the test's folders go.
struct HistoryWritten
{
    HistoryWritten() = default;
    HistoryWritten(const HistoryWritten &) = delete;
    HistoryWritten &operator=(const HistoryWritten &) = delete;
    ~HistoryWritten() { RunLoggingErrors("writing the statement history", [] { FinishSqlLogWrites(); }); }
};

// The fixture, made in this order: the session (WindowSession, or another
// with a presenter such as kxtest::DefinitionSession), the main window,
// shown unless asked otherwise, and, once the test has set what it needs
// first, the connection window (logon or superLogon, which also keep it in
// `form`). It goes in the reverse order: the main window first, taking every
// window with it while the presenter and the settings are still in place,
// then the history entries its windows stored are written.
// A test holds it in a std::unique_ptr made in init() and reset in cleanup().
template <class Session = WindowSession>
struct WindowFixture : Session
{
    explicit WindowFixture(MainWindow shown = MainWindow::Shown)
    {
        if (shown == MainWindow::Shown)
            main.show();
    }

    // The connection window, null when the logon failed.
    TfrmObject *logon(const QString &schema = QStringLiteral("public")) { return form = kxtest::logon(schema); }
    TfrmObject *superLogon(const QString &schema = QStringLiteral("public"))
    {
        return form = kxtest::superLogon(schema);
    }

    HistoryWritten history;
    BrowserTestWindow main;
    QPointer<TfrmObject> form;
};

} // namespace kxtest
