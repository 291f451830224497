// The administration windows' frame and the session and lock monitors on the
// test cluster: one window per class and connection, the selector moving a
// window to another connection, a closed connection closing its monitors,
// sessions and locks of other connections as the server reports them, the
// colours of the own session and of waiting locks, and terminating sessions.
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include "admin/adminwindows.h"
#include "admin/fdb.h"
#include "admin/flock.h"
#include "admin/fsession.h"
#include "browser/browsertestwindow.h"
#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "controls/kxcombobox.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"
#include "platform/rtl/kxexception.h"

#include <QClipboard>
#include <QComboBox>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QRegularExpression>
#include <QtTest>

class tst_adminmonitors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oneWindowPerClassAndConnection();
    void selectorMovesTheWindow();
    void closedConnectionClosesItsMonitors();
    void closingDuringALoadIsSafe();
    void sessionsOfTheDatabase();
    void terminateAsksAndTellsARefusal();
    void locksHeldAndAwaited();
    void serverDatabasesAndVersion();
    void serverParametersFoundAndChanged();
    void alterSystemThroughTheAutoConfPage();
    void ordinaryUserCannotAlterTheServer();

private:
    TfrmObject *logon(const QString &user, const QString &password, TColor color)
    {
        const kxtest::DbParams p = kxtest::dbParams();
        return TfrmObject::Logon(p.host, QString::number(p.port), p.database, QStringLiteral("public"), user, password,
                                 color);
    }
    template <class T>
    T *open(TfrmObject *form, TToolWindow kind)
    {
        auto *w = qobject_cast<T *>(OpenToolWindow(form, kind, {}));
        if (w && !waitLoaded(w))
            return nullptr;
        return w;
    }
    [[nodiscard]] static bool waitLoaded(TkxAdminForm *w)
    {
        QPointer<TkxAdminForm> window(w);
        QDeadlineTimer limit(30000);
        while (window && window->Loading() && !limit.hasExpired())
            QTest::qWait(5);
        return window && !window->Loading();
    }
    static int rowOf(TkxListView *list, int subItem, const QString &text)
    {
        for (int r = 0; r < list->ItemCount(); ++r)
            if (list->SubItem(r, subItem) == text)
                return r;
        return -1;
    }
    std::unique_ptr<TkxConnection> probe(const QString &name)
    {
        const kxtest::DbParams p = kxtest::dbParams();
        auto c = std::make_unique<TkxConnection>();
        c->Params().setValue(QStringLiteral("Server"), p.host);
        c->Params().setValue(QStringLiteral("Port"), QString::number(p.port));
        c->Params().setValue(QStringLiteral("Database"), p.database);
        c->Params().setValue(QStringLiteral("User_Name"), p.superUser);
        c->Params().setValue(QStringLiteral("Password"), p.superPassword);
        c->Params().setValue(QStringLiteral("ApplicationName"), name);
        c->Open();
        return c;
    }
    QStringList messageTexts() const
    {
        QStringList out;
        for (const TkxMessageRequest &m : m_presenter->messages)
            out << m.text;
        return out;
    }

    std::unique_ptr<kxtest::TempSettings> m_settings;
    std::unique_ptr<TkxScriptedPresenter> m_presenter;
    std::unique_ptr<TkxPresenterScope> m_scope;
    std::unique_ptr<BrowserTestWindow> m_main;
    QPointer<TfrmObject> m_form;
};

void tst_adminmonitors::initTestCase()
{
    EditorInitialize();
    RegisterAdminWindows();
    KX_REQUIRE_DB();
    kxtest::execAsSuper(QStringLiteral("DROP TABLE IF EXISTS public.tst_admin_lock; CREATE TABLE public.tst_admin_lock (a int);"));
}

void tst_adminmonitors::init()
{
    KX_REQUIRE_DB();
    m_settings = std::make_unique<kxtest::TempSettings>();
    m_presenter = std::make_unique<TkxScriptedPresenter>();
    m_scope = std::make_unique<TkxPresenterScope>(m_presenter.get());
    m_main = std::make_unique<BrowserTestWindow>();
    m_main->show();
    const kxtest::DbParams p = kxtest::dbParams();
    m_form = logon(p.superUser, p.superPassword, clYellow);
    QVERIFY(m_form);
}

void tst_adminmonitors::cleanup()
{
    m_main.reset();
    m_scope.reset();
    m_presenter.reset();
    m_settings.reset();
}

void tst_adminmonitors::oneWindowPerClassAndConnection()
{
    auto *first = open<TfrmSession>(m_form, TToolWindow::Session);
    QVERIFY(first);
    QCOMPARE(first->windowTitle(), QStringLiteral("セッション情報 - ") + m_form->IdentityText());
    QVERIFY(first->lstSession->ItemCount() > 0);
    // The same class on the same connection: the open one only.
    QVERIFY_THROWS_EXCEPTION(EAbort, OpenToolWindow(m_form, TToolWindow::Session, {}));
    QCOMPARE(m_main->mdi->subWindowList().size(), 2);
    // Another class, or another connection, opens a window of its own.
    QVERIFY(open<TfrmLock>(m_form, TToolWindow::Lock));
    const kxtest::DbParams p = kxtest::dbParams();
    QPointer<TfrmObject> other = logon(p.user, p.password, clAqua);
    auto *second = open<TfrmSession>(other, TToolWindow::Session);
    QVERIFY(second);
    QCOMPARE(second->windowTitle(), QStringLiteral("セッション情報 - ") + other->IdentityText());
    QVERIFY(second != first);
}

void tst_adminmonitors::selectorMovesTheWindow()
{
    const kxtest::DbParams p = kxtest::dbParams();
    QPointer<TfrmObject> other = logon(p.user, p.password, clAqua);
    auto *w = open<TfrmLock>(m_form, TToolWindow::Lock);
    QVERIFY(w);
    QCOMPARE(w->Selector()->count(), 2);
    QCOMPARE(w->OwnPid(), m_form->dbsMain->BackendPid());
    const int index = w->Selector()->findText(other->IdentityText());
    QVERIFY(index >= 0);
    w->Selector()->setCurrentIndex(index);
    w->cmbDBNameChange();
    QVERIFY(waitLoaded(w));
    QCOMPARE(w->OwnerForm(), other.data());
    QCOMPARE(w->windowTitle(), QStringLiteral("ロック情報 - ") + other->IdentityText());
    QCOMPARE(OpenWindows().TabText(w->FormID()), TaskTabCaption(TkxAdminForm::ConnectionText(other, true)));
    QCOMPARE(OpenWindows().CurrentSession(), other.data());
    // The content is the new connection's: its own locks are the blue ones.
    QCOMPARE(w->OwnPid(), other->dbsMain->BackendPid());
    int own = 0;
    for (int r = 0; r < w->lstLock->ItemCount(); ++r)
        own += w->RowTone(r) == kxadmin::TRowTone::Own;
    QVERIFY(own > 0);
}

void tst_adminmonitors::closedConnectionClosesItsMonitors()
{
    const kxtest::DbParams p = kxtest::dbParams();
    QPointer<TfrmObject> other = logon(p.user, p.password, clAqua);
    QPointer<TfrmSession> mine = open<TfrmSession>(m_form, TToolWindow::Session);
    QPointer<TfrmLock> theirs = open<TfrmLock>(other, TToolWindow::Lock);
    QVERIFY(mine && theirs);
    other->close();
    QTRY_VERIFY_WITH_TIMEOUT(!theirs, 30000);
    QVERIFY(m_presenter->messages.isEmpty());
    QVERIFY(mine);
    QCOMPARE(mine->Selector()->count(), 1);
}

void tst_adminmonitors::closingDuringALoadIsSafe()
{
    QPointer<TfrmLock> w = open<TfrmLock>(m_form, TToolWindow::Lock);
    QVERIFY(w);
    // A reload asked for during a load follows it instead of overlapping.
    int loads = 0;
    connect(w, &TkxAdminForm::Loaded, this, [&] { ++loads; });
    w->Reload();
    QVERIFY(w->Loading());
    w->Reload();
    QVERIFY(waitLoaded(w));
    QCOMPARE(loads, 1);
    // Closed while its statement runs: nothing arrives at the freed window,
    // and the connection serves the next statement.
    w->Reload();
    QVERIFY(w->Loading());
    w->FrameWidget()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
    QCOMPARE(m_form->dbsMain->ExecSQLScalar(QStringLiteral("SELECT 7")).toInt(), 7);
    QVERIFY(m_presenter->messages.isEmpty());
}

void tst_adminmonitors::sessionsOfTheDatabase()
{
    auto other = probe(QStringLiteral("probe"));
    const int probePid = other->BackendPid();
    auto *w = open<TfrmSession>(m_form, TToolWindow::Session);
    QVERIFY(w);
    const int row = rowOf(w->lstSession, 6, QStringLiteral("probe"));
    QVERIFY(row >= 0);
    QCOMPARE(w->lstSession->Caption(row), QString::number(probePid));
    QCOMPARE(w->lstSession->SubItem(row, 0), QStringLiteral("idle"));
    QCOMPARE(w->lstSession->SubItem(row, 2), kxtest::dbParams().superUser);
    QCOMPARE(w->RowTone(row), kxadmin::TRowTone::Normal);
    // The own session's row is blue, and selecting a row shows its statement.
    int own = -1;
    for (int r = 0; r < w->lstSession->ItemCount(); ++r)
        if (w->lstSession->Caption(r) == QString::number(m_form->dbsMain->BackendPid()))
            own = r;
    QVERIFY(own >= 0);
    QCOMPARE(w->RowTone(own), kxadmin::TRowTone::Own);
    QCOMPARE(TkxToneDelegate::ToneColor(w->RowTone(own)), QColor(Qt::blue));
    QVERIFY(!w->actKill->isEnabled());
    w->lstSession->setItemSelected(row, true);
    QCOMPARE(w->txtQuery->WindowText(), w->lstSession->SubItem(row, 8));
    QVERIFY(w->actKill->isEnabled());

    // No: nothing runs, the session stays.
    m_presenter->answer(IDNO);
    w->actKillExecute();
    QCOMPARE(messageTexts(), QStringList{QStringLiteral("指定したセッションを切断しますか？")});
    QCOMPARE(other->ExecSQLScalar(QStringLiteral("SELECT 1")).toInt(), 1);
    // Yes: the session goes, and the list no longer shows it.
    m_presenter->answer(IDYES);
    w->actKillExecute();
    QVERIFY(waitLoaded(w));
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1")
                                                      .arg(probePid)),
                              QStringLiteral("0"), 30000);
    w->Reload();
    QVERIFY(waitLoaded(w));
    QCOMPARE(rowOf(w->lstSession, 6, QStringLiteral("probe")), -1);
    QCOMPARE(m_presenter->messages.size(), 2);
}

void tst_adminmonitors::terminateAsksAndTellsARefusal()
{
    // An ordinary user may not end a superuser's session: the server refuses,
    // and the window says so instead of looking done.
    auto victim = probe(QStringLiteral("victim"));
    const kxtest::DbParams p = kxtest::dbParams();
    QPointer<TfrmObject> user = logon(p.user, p.password, clAqua);
    auto *w = open<TfrmSession>(user, TToolWindow::Session);
    QVERIFY(w);
    const int row = rowOf(w->lstSession, 6, QStringLiteral("victim"));
    QVERIFY(row >= 0);
    w->lstSession->setItemSelected(row, true);
    m_presenter->answer(IDYES);
    w->actKillExecute();
    QVERIFY(waitLoaded(w));
    QCOMPARE(messageTexts(), (QStringList{QStringLiteral("指定したセッションを切断しますか？"),
                                          QStringLiteral("切断に失敗しました。")}));
    QCOMPARE(m_presenter->messages.last().icon, TkxMessageIcon::Stop);
    QCOMPARE(victim->ExecSQLScalar(QStringLiteral("SELECT 1")).toInt(), 1);
}

void tst_adminmonitors::locksHeldAndAwaited()
{
    auto holder = probe(QStringLiteral("holder"));
    auto waiter = probe(QStringLiteral("waiter"));
    holder->ExecSQL(QStringLiteral("BEGIN"));
    holder->ExecSQL(QStringLiteral("LOCK TABLE public.tst_admin_lock IN ACCESS EXCLUSIVE MODE"));
    bool waitEnded = false;
    waiter->sendAsync(QStringLiteral("BEGIN; LOCK TABLE public.tst_admin_lock IN ACCESS EXCLUSIVE MODE; COMMIT"), {},
                      this, [&](const TkxAsyncResult &) { waitEnded = true; });
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_locks WHERE pid = %1 AND NOT granted")
                                                      .arg(waiter->BackendPid())),
                              QStringLiteral("1"), 30000);

    auto *w = open<TfrmLock>(m_form, TToolWindow::Lock);
    QVERIFY(w);
    TkxListView *list = w->lstLock;
    int held = -1, awaited = -1;
    for (int r = 0; r < list->ItemCount(); ++r) {
        QVERIFY2(list->SubItem(r, 0) != QStringLiteral("transactionid"), qPrintable(list->Caption(r)));
        QVERIFY(list->SubItem(r, 0) != QStringLiteral("virtualxid"));
        if (list->SubItem(r, 3) != QStringLiteral("tst_admin_lock"))
            continue;
        if (list->Caption(r) == QString::number(holder->BackendPid()))
            held = r;
        if (list->Caption(r) == QString::number(waiter->BackendPid()))
            awaited = r;
    }
    QVERIFY(held >= 0 && awaited >= 0);
    QCOMPARE(list->SubItem(held, 5), QStringLiteral("保持"));
    QCOMPARE(list->SubItem(awaited, 5), QStringLiteral("待ち"));
    QCOMPARE(list->SubItem(held, 4), QStringLiteral("AccessExclusiveLock"));
    QCOMPARE(w->RowTone(awaited), kxadmin::TRowTone::Waiting);
    QCOMPARE(TkxToneDelegate::ToneColor(w->RowTone(awaited)), QColor(Qt::red));
    QCOMPARE(w->RowTone(held), kxadmin::TRowTone::Normal);
    // The holder's transaction is open: hours:minutes:seconds.milliseconds.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")).match(list->SubItem(held, 6)).hasMatch(),
             qPrintable(list->SubItem(held, 6)));
    // The window's own session reads the catalogs: those granted locks are blue.
    int own = 0;
    for (int r = 0; r < list->ItemCount(); ++r)
        if (list->Caption(r) == QString::number(m_form->dbsMain->BackendPid())) {
            QCOMPARE(w->RowTone(r), kxadmin::TRowTone::Own);
            ++own;
        }
    QVERIFY(own > 0);
    list->setItemSelected(awaited, true);
    QVERIFY(w->txtQuery->WindowText().contains(QStringLiteral("LOCK TABLE")));

    holder->ExecSQL(QStringLiteral("COMMIT"));
    QTRY_VERIFY_WITH_TIMEOUT(waitEnded, 30000);
}

void tst_adminmonitors::serverDatabasesAndVersion()
{
    auto *w = open<TfrmDB>(m_form, TToolWindow::Database);
    QVERIFY(w);
    QCOMPARE(w->pagDB->currentWidget(), w->tabDbInfo);
    // The connection's database is selected, with its eight properties.
    const QList<QTreeWidgetItem *> selected = w->lstDbList->selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first()->text(0), kxtest::dbParams().database);
    QVERIFY(w->lstDbList->topLevelItem(0)->text(0).startsWith(QStringLiteral("サーバ(")));
    QCOMPARE(w->lstDbInfo->ItemCount(), 8);
    QCOMPARE(w->lstDbInfo->SubItem(0, 0), QStringLiteral("データベース名"));
    QCOMPARE(w->lstDbInfo->SubItem(0, 1), kxtest::dbParams().database);
    QCOMPARE(w->lstDbInfo->SubItem(4, 1), QStringLiteral("UTF8"));
    // The server's node shows nothing.
    w->lstDbList->topLevelItem(0)->setSelected(true);
    QCOMPARE(w->lstDbInfo->ItemCount(), 0);

    w->pagDB->setCurrentWidget(w->tabVersion);
    QVERIFY(waitLoaded(w));
    QCOMPARE(w->lstVersion->count(), 10);
    QVERIFY(w->lstVersion->item(0)->text().startsWith(QStringLiteral("バージョン      ：PostgreSQL 15")));
    QCOMPARE(w->lstVersion->item(1)->text(), QString());
    QVERIFY(QRegularExpression(QStringLiteral("^サーバの起動時刻：\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(w->lstVersion->item(2)->text()).hasMatch());
    QCOMPARE(w->lstVersion->item(5)->text(), QStringLiteral("Dataディレクトリ：")
                                                 + kxtest::superScalar(QStringLiteral("SHOW data_directory")));
}

void tst_adminmonitors::serverParametersFoundAndChanged()
{
    auto *w = open<TfrmDB>(m_form, TToolWindow::Database);
    QVERIFY(w);
    w->pagDB->setCurrentWidget(w->tabParam);
    QVERIFY(waitLoaded(w));
    QCOMPARE(w->cmbCategory->itemText(0), QStringLiteral("(全て)"));
    QVERIFY(w->cmbCategory->findText(QStringLiteral("Resource Usage")) > 0);
    QCOMPARE(w->cmbCategory->findText(QStringLiteral("Resource Usage / Memory")), -1);
    const int all = w->lstParameter->ItemCount();
    QCOMPARE(QString::number(all), kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_settings")));
    QCOMPARE(w->lstParameter->Caption(0), QStringLiteral("  1"));

    // A find text matches whatever its case.
    w->txtFind->setText(QStringLiteral("SHARED_B"));
    w->Reload();
    QVERIFY(waitLoaded(w));
    QVERIFY(w->lstParameter->ItemCount() >= 1 && w->lstParameter->ItemCount() < all);
    const int shared = rowOf(w->lstParameter, 0, QStringLiteral("shared_buffers"));
    QVERIFY(shared >= 0);
    // A postmaster parameter is not changed for the session: nothing is asked.
    w->lstParameter->setItemSelected(shared, true);
    QVERIFY(!w->actChangeParam->isEnabled());
    w->actChangeParamExecute();
    QVERIFY(m_presenter->inputs.isEmpty());
    QVERIFY(w->CopySelectedParameter());
    QVERIFY(QApplication::clipboard()->text().startsWith(w->lstParameter->Caption(shared) + QStringLiteral("\tshared_buffers\t")));

    // work_mem for the session: set_config with both values bound.
    w->txtFind->setText(QStringLiteral("work_mem"));
    w->Reload();
    QVERIFY(waitLoaded(w));
    const int row = rowOf(w->lstParameter, 0, QStringLiteral("work_mem"));
    QVERIFY(row >= 0);
    w->lstParameter->setItemSelected(row, true);
    QVERIFY(w->actChangeParam->isEnabled());
    m_presenter->answerInput({true, QStringLiteral("7MB'; x"), {}});
    QVERIFY_THROWS_EXCEPTION(EkxDBError, w->actChangeParamExecute());
    m_presenter->answerInput({true, QStringLiteral("7MB"), {}});
    w->actChangeParamExecute();
    QCOMPARE(m_presenter->inputs.last().prompt, QStringLiteral("work_memの値を変更します。"));
    QVERIFY(waitLoaded(w));
    QCOMPARE(m_form->dbsMain->ExecSQLScalar(QStringLiteral("SHOW work_mem")).toString(), QStringLiteral("7MB"));
    QCOMPARE(w->lstParameter->SubItem(rowOf(w->lstParameter, 0, QStringLiteral("work_mem")), 2), QStringLiteral("7168"));
}

void tst_adminmonitors::alterSystemThroughTheAutoConfPage()
{
    // A dotted parameter no other test reads.
    auto *w = open<TfrmDB>(m_form, TToolWindow::Database);
    QVERIFY(w);
    QVERIFY(w->HasSuperUser);
    w->pagDB->setCurrentWidget(w->tabParam);
    w->txtFind->setText(QStringLiteral("pg_stat_statements.track_planning"));
    w->Reload();
    QVERIFY(waitLoaded(w));
    QCOMPARE(w->lstParameter->ItemCount(), 1);
    w->lstParameter->setItemSelected(0, true);
    QVERIFY(w->actAlterSystem->isEnabled());
    m_presenter->answerInput({true, QStringLiteral("on"), {}});
    w->actAlterSystemExecute();
    QVERIFY(waitLoaded(w));
    w->pagDB->setCurrentWidget(w->tabAutoConf);
    QVERIFY(waitLoaded(w));
    QVERIFY2(w->txtAutoConfData->WindowText().contains(QStringLiteral("pg_stat_statements.track_planning = 'on'")),
             qPrintable(w->txtAutoConfData->WindowText()));

    // Inside a transaction block the server refuses: its error, no reload.
    m_form->dbsMain->ExecSQL(QStringLiteral("BEGIN"));
    w->pagDB->setCurrentWidget(w->tabParam);
    QVERIFY(waitLoaded(w));
    w->lstParameter->setItemSelected(0, true);
    m_presenter->answerInput({true, QStringLiteral("other"), {}});
    QVERIFY_THROWS_EXCEPTION(EkxDBError, w->actAlterSystemExecute());
    QVERIFY(!w->Loading());
    m_form->dbsMain->ExecSQL(QStringLiteral("ROLLBACK"));

    m_presenter->answer(IDYES);
    w->actAlterSystemResetAllExecute();
    QCOMPARE(m_presenter->messages.last().text, QStringLiteral("全ての ALTER SYSTEM 設定を削除しますか？"));
    QVERIFY(waitLoaded(w));
    w->pagDB->setCurrentWidget(w->tabAutoConf);
    QVERIFY(waitLoaded(w));
    QVERIFY(!w->txtAutoConfData->WindowText().contains(QStringLiteral("track_planning")));
}

void tst_adminmonitors::ordinaryUserCannotAlterTheServer()
{
    const kxtest::DbParams p = kxtest::dbParams();
    QPointer<TfrmObject> user = logon(p.user, p.password, clAqua);
    auto *w = open<TfrmDB>(user, TToolWindow::Database);
    QVERIFY(w);
    QVERIFY(!w->HasSuperUser);
    w->pagDB->setCurrentWidget(w->tabParam);
    QVERIFY(waitLoaded(w));
    w->lstParameter->setItemSelected(rowOf(w->lstParameter, 0, QStringLiteral("work_mem")), true);
    QVERIFY(w->actChangeParam->isEnabled());
    QVERIFY(!w->actAlterSystem->isEnabled());
    QVERIFY(!w->actAlterSystemReset->isEnabled());
    QVERIFY(!w->actAlterSystemResetAll->isEnabled());
    w->pagDB->setCurrentWidget(w->tabAutoConf);
    QVERIFY(waitLoaded(w));
    QCOMPARE(w->txtAutoConfData->WindowText(),
             QStringLiteral("postgresql.auto.confにアクセスできないため、情報を表示できません。"));
    QVERIFY(m_presenter->messages.isEmpty());
}

QTEST_MAIN(tst_adminmonitors)
#include "tst_adminmonitors.moc"
