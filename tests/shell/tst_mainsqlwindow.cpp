// The main window's SQL command: a new SQL window on the selected connection
// each time, in the work area with a task tab; logging off closes it.
#include "shell/frmlogon.h"
#include "shell/frmmain.h"
#include "shell/kxtaskbar.h"

#include "support/kxtestsupport.h"

#include "browser/frmobject.h"
#include "controls/kxmemo.h"
#include "core/kxdialogpresenter.h"
#include "core/startup.h"
#include "editor/editorutils.h"
#include "frames/rdata.h"
#include "platform/db/kxquery.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/sqlwindows.h"

#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>

class tst_mainsqlwindow : public QObject
{
    Q_OBJECT

private slots:
    void sqlCommandOpensWindowOnSelectedConnection();
};

void tst_mainsqlwindow::sqlCommandOpensWindowOnSelectedConnection()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    InitializeCore();
    EditorInitialize();
    RegisterSqlWindowWindows();
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    TfrmLogon::SetExecHook([](TfrmLogon &) { return int(QDialog::Rejected); });
    {
        TfrmMain m;
        m.resize(900, 700);
        m.show();
        QTest::qWait(20);
        m.actViewSQL->trigger(); // no connection: nothing opens
        QVERIFY(m.mdiMain->subWindowList().isEmpty());

        const kxtest::DbParams p = kxtest::dbParams();
        m.LogonFromCommandLine({"/U=" + p.user, "/PS=" + p.password, "/D=" + p.database, "/H=" + p.host,
                                "/P=" + QString::number(p.port), "/S=public"});
        TfrmObject *form = m.CurrentForm();
        QVERIFY(form);
        m.actViewSQL->trigger();
        m.actViewSQL->trigger();
        QList<TfrmSQL *> windows;
        for (QMdiSubWindow *sub : m.mdiMain->subWindowList())
            if (auto *w = qobject_cast<TfrmSQL *>(sub->widget()))
                windows << w;
        QCOMPARE(windows.size(), 2);
        TfrmSQL *w = windows.constFirst();
        QCOMPARE(w->OwnerForm(), form);
        QCOMPARE(w->cmbDBName->currentText(), w->cmbDBName->itemText(0));
        QCOMPARE(m.pagTaskBar->count(), 3);
        w->txtSQL->Lines()->SetText(QStringLiteral("SELECT current_user AS u"));
        w->actExecExecute();
        QCOMPARE(w->fraData->qryData->FieldByName(QStringLiteral("u")).AsString(), p.user);

        m.actDBLogoff->trigger();
        QTRY_VERIFY(m.mdiMain->subWindowList().isEmpty());
        QCOMPARE(m.pagTaskBar->count(), 0);
    }
    TfrmLogon::SetExecHook(nullptr);
    EditorFinalize();
    FinalizeCore();
}

QTEST_MAIN(tst_mainsqlwindow)
#include "tst_mainsqlwindow.moc"
