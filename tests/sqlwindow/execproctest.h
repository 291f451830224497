// What the tests of the stored-program windows share: a main window, the
// scripted presenter and a connection window of the test user working in a
// schema; the execution window of a program opened as the object list opens
// it; the lines of a memo.
#pragma once

#include "support/windowfixture.h"

#include "browser/toolwindowopener.h"
#include "controls/kxmemo.h"
#include "sqlwindow/frmdebug.h"
#include "sqlwindow/frmexecproc.h"

#include <QApplication>
#include <QPointer>
#include <memory>

// Records with every message whether a debugger window was still there: a
// real message box would take it as its parent and go with it.
class RunPresenter : public TkxScriptedPresenter
{
public:
    int showMessage(TkxMessageRequest &request) override
    {
        bool debugger = false;
        for (QWidget *w : QApplication::topLevelWidgets())
            debugger = debugger || qobject_cast<TfrmDebug *>(w);
        debuggerThere << debugger;
        return TkxScriptedPresenter::showMessage(request);
    }
    QList<bool> debuggerThere;
};

// The shared window fixture's settings with a RunPresenter.
struct RunSession
{
    kxtest::TempSettings settings;
    RunPresenter presenter;
    TkxPresenterScope scope{&presenter};
};

struct ExecProcSession
{
    std::unique_ptr<kxtest::WindowFixture<RunSession>> fixture;
    RunPresenter *presenter = nullptr;
    BrowserTestWindow *main = nullptr;
    QPointer<TfrmObject> form;

    // Logs on as the test user working in the schema; false when that failed.
    bool start(const QString &schema)
    {
        fixture = std::make_unique<kxtest::WindowFixture<RunSession>>();
        presenter = &fixture->presenter;
        main = &fixture->main;
        form = fixture->logon(schema);
        return form;
    }
    void stop()
    {
        fixture.reset();
        presenter = nullptr;
        main = nullptr;
    }
    // The execution window of the program with this signature (as regprocedure
    // reads it), as it comes back from its opener: still reading its arguments.
    TfrmExecProc *openReading(TfrmObject *on, const QString &schema, const QString &name, int code, QString signature)
    {
        TToolWindowArgs args;
        args.Schema = schema;
        args.ObjectName = name;
        args.ObjectType = code;
        signature.replace(QLatin1Char('\''), QStringLiteral("''"));
        args.OID = kxtest::superScalar(QStringLiteral("SELECT '%1'::regprocedure::oid").arg(signature)).toLongLong();
        args.PLpgSQL = true;
        return qobject_cast<TfrmExecProc *>(OpenToolWindow(on, TToolWindow::ExecProc, args));
    }
    // ... with its arguments read.
    TfrmExecProc *open(TfrmObject *on, const QString &schema, const QString &name, int code, const QString &signature)
    {
        return kxtest::waitLoaded(openReading(on, schema, name, code, signature));
    }
};

inline QStringList memoLines(TkxMemo *memo)
{
    QStringList lines;
    for (int i = 0; i < memo->Lines()->Count(); ++i)
        lines << memo->Lines()->Strings(i);
    return lines;
}
