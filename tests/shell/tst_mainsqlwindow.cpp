// The main window's SQL command: a new SQL window on the selected connection
// each time, in the work area with a task tab; logging off closes it. A new
// window opens inside the work area, its tool bars keep their height when it
// is maximised, and its menu stands in the main menu bar while it is active.
#include "shell/frmlogon.h"
#include "shell/frmmain.h"
#include "shell/kxtaskbar.h"

#include "support/child.h"
#include "support/logonwait.h"
#include "support/kxtestsupport.h"

#include "browser/frmobject.h"
#include "browser/kxmainwindow.h"
#include "controls/kxmemo.h"
#include "support/twinpresenter.h"
#include "support/twinmodal.h"
#include "support/twinresult.h"
#include "core/startup.h"
#include "editor/editorutils.h"
#include "frames/framemo.h"
#include "frames/rdata.h"
#include "platform/db/kxquery.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/sqlwindows.h"

#include <QComboBox>
#include <QMenuBar>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>

#include <optional>

using kxtest::child;

namespace {

// The program's core, the editor and the SQL windows set up for a test, with
// a presenter, the logon dialog of a main window's first paint cancelled
// and counted; undone in reverse order when the test ends.
struct ProgramRun
{
    kxtest::TempSettings settings;
    std::optional<TkxScriptedPresenter> presenter;
    std::optional<TkxPresenterScope> scope;
    int logonsAsked = 0;

    ProgramRun()
    {
        InitializeCore();
        EditorInitialize();
        RegisterSqlWindowWindows();
        presenter.emplace();
        scope.emplace(&*presenter);
        kxtest::SetDialogAnswer<TfrmLogon>([this](TfrmLogon &) {
            ++logonsAsked;
            return int(QDialog::Rejected);
        });
    }
    ~ProgramRun()
    {
        SetModalRunner({});
        EditorFinalize();
        FinalizeCore();
    }
};

// The test user logged on from the command line, on the public schema.
void logOn(TfrmMain &m)
{
    const kxtest::DbParams p = kxtest::dbParams();
    kxtest::LogonFromCommandLine(m, {"/U=" + p.user, "/PS=" + p.password, "/D=" + p.database, "/H=" + p.host,
                                     "/P=" + QString::number(p.port), "/S=public"});
}

// The SQL window last in the work area's list (none without one).
TfrmSQL *lastSqlWindow(TfrmMain &m)
{
    TfrmSQL *last = nullptr;
    for (QMdiSubWindow *sub : child<QMdiArea>(m, "mdiMain")->subWindowList())
        if (auto *found = qobject_cast<TfrmSQL *>(sub->widget()))
            last = found;
    return last;
}

} // namespace

class tst_mainsqlwindow : public QObject
{
    Q_OBJECT

private slots:
    void sqlCommandOpensWindowOnSelectedConnection();
    void windowOpensInsideWorkAreaWithItsMenu();
};

void tst_mainsqlwindow::sqlCommandOpensWindowOnSelectedConnection()
{
    KX_REQUIRE_DB();
    ProgramRun run;
    {
        TfrmMain m;
        auto *actViewSQL = child<QAction>(m, "actViewSQL");
        auto *mdiMain = child<QMdiArea>(m, "mdiMain");
        m.resize(900, 700);
        m.show();
        QTRY_VERIFY_WITH_TIMEOUT(run.logonsAsked > 0, 30000); // the first paint's logon, cancelled
        actViewSQL->trigger(); // no connection: nothing opens
        QVERIFY(mdiMain->subWindowList().isEmpty());

        logOn(m);
        TfrmObject *form = m.CurrentForm();
        QVERIFY(form);
        actViewSQL->trigger();
        actViewSQL->trigger();
        QList<TfrmSQL *> windows;
        for (QMdiSubWindow *sub : mdiMain->subWindowList())
            if (auto *w = qobject_cast<TfrmSQL *>(sub->widget()))
                windows << w;
        QCOMPARE(windows.size(), 2);
        TfrmSQL *w = windows.constFirst();
        QCOMPARE(w->OwnerForm(), form);
        auto *cmbDBName = child<QComboBox>(w, "cmbDBName");
        QCOMPARE(cmbDBName->currentText(), cmbDBName->itemText(0));
        QCOMPARE(child<TkxTaskBar>(m, "pagTaskBar")->count(), 3);
        // The window's memo is given the main window's status bar.
        QCOMPARE(child<TfraMemo>(w, "fraMemo")->Memo()->CaretPosBar(), m.statusBar());
        child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->SetText(QStringLiteral("SELECT current_user AS u"));
        w->actExecExecute();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
        QCOMPARE(kxtest::resultFrame(w)->Query()->FieldByName(QStringLiteral("u")).AsString(), kxtest::dbParams().user);

        child<QAction>(m, "actDBLogoff")->trigger();
        QTRY_VERIFY(mdiMain->subWindowList().isEmpty());
        QCOMPARE(child<TkxTaskBar>(m, "pagTaskBar")->count(), 0);
    }
}

void tst_mainsqlwindow::windowOpensInsideWorkAreaWithItsMenu()
{
    KX_REQUIRE_DB();
    ProgramRun run;
    {
        // A main window about as small as a laptop's screen leaves it.
        TfrmMain m;
        auto *mdiMain = child<QMdiArea>(m, "mdiMain");
        m.resize(850, 730);
        m.show();
        QTRY_VERIFY_WITH_TIMEOUT(run.logonsAsked > 0, 30000); // the first paint's logon, cancelled
        logOn(m);
        TfrmObject *form = m.CurrentForm();
        QVERIFY(form);
        child<QAction>(m, "actViewSQL")->trigger();
        TfrmSQL *w = lastSqlWindow(m);
        QVERIFY(w);
        QMdiSubWindow *sub = w->SubWindow();
        const QRect area = mdiMain->viewport()->rect();
        QVERIFY2(area.contains(sub->geometry()),
                 qPrintable(QStringLiteral("window %1,%2 %3x%4 in %5x%6")
                                .arg(sub->x()).arg(sub->y()).arg(sub->width()).arg(sub->height())
                                .arg(area.width()).arg(area.height())));

        // Its menu stands after the Edit menu while it is active, in place of
        // the connection window's.
        const auto menus = [&m] {
            QStringList titles;
            for (QAction *a : m.menuBar()->actions())
                titles << a->text();
            return titles;
        };
        const QString sqlMenu = QStringLiteral("SQL実行(&O)");
        const QString objectMenu = QStringLiteral("オブジェクトリスト(&O)");
        QTRY_VERIFY2(menus().contains(sqlMenu), qPrintable(menus().join(QLatin1Char(' '))));
        QCOMPARE(menus().indexOf(sqlMenu), menus().indexOf(QStringLiteral("編集(&E)")) + 1);
        QVERIFY(!menus().contains(objectMenu));
        ShowMdiChild(form);
        QTRY_VERIFY(menus().contains(objectMenu));
        QVERIFY(!menus().contains(sqlMenu));
        ShowMdiChild(w);
        QTRY_VERIFY(menus().contains(sqlMenu));
        QCOMPARE(menus().count(sqlMenu), 1);
        QVERIFY(!menus().contains(objectMenu));

        // Maximised, the tool bars keep their height; the editor takes the rest.
        sub->showMaximized();
        QTRY_COMPARE(sub->size(), area.size());
        for (const char *name : {"pnlToolbarPersonalizeHeader", "pnlHeader"}) {
            auto *bar = w->findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(bar, name);
            const int natural = qMax(bar->sizeHint().height(), bar->minimumHeight());
            QVERIFY2(bar->height() <= natural, qPrintable(QStringLiteral("%1: %2 > %3")
                                                              .arg(QLatin1String(name)).arg(bar->height()).arg(natural)));
        }

        // Closed, it takes its menu along.
        QVERIFY(sub->close());
        QTRY_VERIFY(!menus().contains(sqlMenu));

        // In an area narrower than the window can be, its top left corner
        // (the Execute button) still shows.
        const int wideArea = mdiMain->viewport()->width();
        m.resize(640, 480);
        QTRY_VERIFY(mdiMain->viewport()->width() < wideArea);
        child<QAction>(m, "actViewSQL")->trigger();
        TfrmSQL *narrow = lastSqlWindow(m);
        QVERIFY(narrow);
        QVERIFY(narrow->SubWindow()->width() > mdiMain->viewport()->width());
        QCOMPARE(narrow->SubWindow()->x(), 0);
        QVERIFY(narrow->SubWindow()->y() >= 0);
        child<QAction>(m, "actDBLogoff")->trigger();
        QTRY_VERIFY(mdiMain->subWindowList().isEmpty());
        QVERIFY(!menus().contains(objectMenu));
    }
}

QTEST_MAIN(tst_mainsqlwindow)
#include "tst_mainsqlwindow.moc"
