// The users, roles and schemas list offscreen on the test cluster: its pages
// and columns, the own user's icon, the windows it opens, the in-place rename
// of names that need quoting, the drop of schemas with and without CASCADE
// and the schema list it hands to the backup window.
#include "support/child.h"
#include "support/kxtestsupport.h"

#include "admin/adminwindows.h"
#include "admin/fuserlist.h"
#include "support/savedoptions.h"
#include "support/windowfixture.h"
#include "support/windowwait.h"
#include "support/twintoolwindow.h"
#include "browser/frmobject.h"
#include "browser/frmscriptoption.h"
#include "browser/toolwindowopener.h"
#include "controls/kximagelist.h"
#include "controls/kxlistview.h"
#include "core/kxdialogpresenter.h"
#include "frames/adminloops.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/tooloptions.h"
#include "core/quoting.h"
#include "objects/frmrole.h"
#include "objects/frmschema.h"
#include "objects/frmuser.h"
#include "objects/objectswindows.h"
#include "platform/rtl/kxexception.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Each name needs quoting for its blank alone. On top of that come embedded quotes, capitals,
// non-ASCII letters and a keyword, so a statement built without proper quoting fails or hits
// another name.
const QString Role = QStringLiteral("tst_userlist a\"b");
const QString Renamed = QStringLiteral("tst_userlist Neu 日本");
const QString Schema1 = QStringLiteral("tst_userlist \"S\" 1");
const QString Schema2 = QStringLiteral("tst_userlist select");

// Usable whether or not the objects exist, so it runs both before and after the tests. Schemas go
// first: a role cannot be dropped while it holds a grant on a table, and CASCADE takes the table
// and its grants away.
QString cleanupSql()
{
    return QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; DROP SCHEMA IF EXISTS %2 CASCADE;"
                          "DROP ROLE IF EXISTS %3; DROP ROLE IF EXISTS %4; DROP ROLE IF EXISTS \"tst_userlist lower\";")
        .arg(QuoteRawName(Schema1), QuoteRawName(Schema2), QuoteRawName(Role), QuoteRawName(Renamed));
}

// Row of the first entry with this caption, or -1, which the tests also use to prove that an entry
// is absent.
int rowOf(const TkxListView *list, const QString &caption)
{
    for (int r = 0; r < list->ItemCount(); ++r)
        if (list->Caption(r) == caption)
            return r;
    return -1;
}

} // namespace

// The tests share one role and two schemas on the server and change them as they go. Those that
// need a known state therefore recreate it at their start and do not count on what an earlier test
// left.
class tst_userlist : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void pagesColumnsAndOwnUser();
    void opensTheWindowsOfItsPage();
    void renameInPlace_data();
    void renameInPlace();
    void deleteSchemas_data();
    void deleteSchemas();
    void backupHandsTheSchemas();
    void scriptsWithTheRolesGrants();
    void keysOfTheList();

private:
    // Opens the list, turns to the page (0 users, 1 roles, 2 schemas) and waits for its rows. Null
    // means that the window did not open or did not finish loading, so callers check the result
    // first.
    TfrmUserList *open(int page = 0)
    {
        auto *w = qobject_cast<TfrmUserList *>(OpenToolWindow(m_fx->form, TToolWindow::UserList, {}));
        if (!w)
            return nullptr;
        kxtest::child<QTabWidget>(w, "pagUsrList")->setCurrentIndex(page);
        return kxtest::waitLoaded(w);
    }
    // Sets the state of every row, so an earlier selection is replaced and not added to. A caption
    // that is not listed is passed over silently; wait for the row before selecting it.
    void select(TfrmUserList *w, const QStringList &captions)
    {
        auto *lstObject = kxtest::child<TkxListView>(w, "lstObject");
        for (int r = 0; r < lstObject->ItemCount(); ++r)
            lstObject->setItemSelected(r, captions.contains(lstObject->Caption(r)));
    }

    std::unique_ptr<kxtest::WindowFixture<>> m_fx;
    std::unique_ptr<kxtest::SavedOptions> m_options;
};

void tst_userlist::initTestCase()
{
    RegisterAdminWindows();
    RegisterObjectsWindows();
    KX_REQUIRE_DB();
    // Leftovers of an interrupted run are dropped first, or the CREATE statements would fail. The
    // table in the first schema is what makes a DROP without CASCADE fail later.
    kxtest::execAsSuper(cleanupSql()
                        + QStringLiteral("CREATE ROLE %1 NOLOGIN; CREATE SCHEMA %2; CREATE SCHEMA %3;"
                                         "CREATE TABLE %2.t (a int);")
                              .arg(QuoteRawName(Role), QuoteRawName(Schema1), QuoteRawName(Schema2)));
}

void tst_userlist::cleanupTestCase()
{
    // Qt calls this even when the set-up stopped early, so the database is asked for again before
    // any SQL is sent.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(cleanupSql());
}

void tst_userlist::init()
{
    KX_REQUIRE_DB();
    // The options are saved before any window can change them, and cleanup() lets go of the
    // windows first and the saved options last.
    m_options = std::make_unique<kxtest::SavedOptions>();
    m_fx = std::make_unique<kxtest::WindowFixture<>>();
    m_fx->superLogon();
    QVERIFY(m_fx->form);
}

void tst_userlist::cleanup()
{
    m_fx.reset();
    m_options.reset();
}

void tst_userlist::pagesColumnsAndOwnUser()
{
    TfrmUserList *w = open();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("ユーザー情報 - ") + m_fx->form->IdentityText());
    QStringList columns;
    auto *lstObject = kxtest::child<TkxListView>(w, "lstObject");
    for (int c = 0; c < lstObject->ColumnCount(); ++c)
        columns << lstObject->ColumnCaption(c);
    QCOMPARE(columns, (QStringList{"ユーザー名", "ユーザーID", "スーパーユーザ", "DB作成権限", "ロール作成", "権限継承",
                                   "システムカタログ更新", "パスワードの有効期限", "ストリーミングレプリケーション"}));
    const kxtest::DbParams p = kxtest::dbParams();
    // The session is logged on as the superuser, so that row is the "own" one with the special
    // icon, and the ordinary test user serves as the contrast.
    const int own = rowOf(lstObject, p.superUser);
    const int other = rowOf(lstObject, p.user);
    QVERIFY(own >= 0 && other >= 0);
    QCOMPARE(lstObject->ImageIndex(own), int(kximg::CurrentUser));
    QCOMPARE(lstObject->ImageIndex(other), int(kximg::User));
    // Sub-items are counted from the second column on, so index 1 is the third column, the
    // superuser flag.
    QCOMPARE(lstObject->SubItem(own, 1), QStringLiteral("True"));
    QCOMPARE(lstObject->SubItem(other, 1), QStringLiteral("False"));
    // The role was created NOLOGIN, so it belongs on the roles page and must not show among the
    // users. Further down the superuser is looked for on the roles page in the same way.
    QCOMPARE(rowOf(lstObject, Role), -1);
    QVERIFY(!kxtest::child<QAction>(w, "actExport")->isEnabled());

    auto *pagUsrList = kxtest::child<QTabWidget>(w, "pagUsrList");
    pagUsrList->setCurrentIndex(1);
    // Both conditions are needed: the same list widget serves all pages, so the end of loading
    // alone does not tell whose rows it holds.
    QTRY_VERIFY_WITH_TIMEOUT(!w->Loading() && rowOf(lstObject, Role) >= 0, 30000);
    QCOMPARE(lstObject->ColumnCaption(0), QStringLiteral("ロール名"));
    QCOMPARE(lstObject->ColumnCount(), 8);
    QCOMPARE(lstObject->ImageIndex(rowOf(lstObject, Role)), int(kximg::Role));
    QCOMPARE(rowOf(lstObject, p.superUser), -1);

    pagUsrList->setCurrentIndex(2);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Loading() && rowOf(lstObject, Schema1) >= 0, 30000);
    QCOMPARE(lstObject->ColumnCount(), 2);
    // Here sub-item 0 is the second of two columns, the schema's owner. The superuser created the
    // schema in initTestCase.
    QCOMPARE(lstObject->SubItem(rowOf(lstObject, Schema1), 0), p.superUser);
    QVERIFY(rowOf(lstObject, QStringLiteral("pg_catalog")) >= 0);
    // Of the system schemas pg_catalog is listed, while pg_toast is left out.
    QCOMPARE(rowOf(lstObject, QStringLiteral("pg_toast")), -1);
}

// For each page, Open must bring up the window class that belongs to the page, titled with the
// selected name, and New must add a window for a new object.
void tst_userlist::opensTheWindowsOfItsPage()
{
    const kxtest::DbParams p = kxtest::dbParams();
    struct Case
    {
        int page;
        QString name;
        const char *className;
    };
    const QList<Case> cases{{0, p.user, "TfrmUser"}, {1, Role, "TfrmRole"}, {2, Schema2, "TfrmSchema"}};
    TfrmUserList *w = open();
    QVERIFY(w);
    auto *lstObject = kxtest::child<TkxListView>(w, "lstObject");
    for (const Case &c : cases) {
        kxtest::child<QTabWidget>(w, "pagUsrList")->setCurrentIndex(c.page);
        QTRY_VERIFY_WITH_TIMEOUT(!w->Loading() && rowOf(lstObject, c.name) >= 0, 30000);
        select(w, {c.name});
        w->actOpenExecute();
        // Opening clears the selection, so a test that needs the row again has to select it anew.
        QCOMPARE(lstObject->SelCount(), 0);
        QMdiSubWindow *active = nullptr;
        // The class is compared by name through the meta object. Windows of earlier cases stay
        // open, but each case has a class of its own, so they cannot be mistaken for this one.
        for (QMdiSubWindow *sub : m_fx->main.mdi->subWindowList())
            if (sub->widget() && QByteArray(sub->widget()->metaObject()->className()) == c.className)
                active = sub;
        QVERIFY2(active, c.className);
        QVERIFY(active->widget()->windowTitle().contains(c.name));
        // New: a window of the page's kind for a new object.
        const int before = int(m_fx->main.mdi->subWindowList().size());
        w->actNewExecute();
        QCOMPARE(int(m_fx->main.mdi->subWindowList().size()), before + 1);
        // subWindowList() goes by creation order unless told otherwise, so the last entry is the
        // window just made.
        QVERIFY(m_fx->main.mdi->subWindowList().last()->widget()->windowTitle().endsWith(QStringLiteral(" - 新規")));
    }
}

void tst_userlist::renameInPlace_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("keepUpper");
    QTest::addColumn<QString>("expected"); // the name afterwards

    // Typing the name the role already has must leave it alone: the caption stays, the server
    // still holds one such role and no message comes.
    QTest::newRow("unchanged name sends nothing") << Role << true << Role;
    QTest::newRow("quoted names") << Renamed << true << Renamed;
    // With capitals off the typed name is lower-cased before it is sent: "TST_userlist LOWER"
    // arrives as "tst_userlist lower".
    QTest::newRow("lower-cased when capitals are off") << QStringLiteral("TST_userlist LOWER") << false
                                                       << QStringLiteral("tst_userlist lower");
}

void tst_userlist::renameInPlace()
{
    QFETCH(QString, typed);
    QFETCH(bool, keepUpper);
    QFETCH(QString, expected);
    // The previous row may have renamed the role away, so each row drops all the names in play and
    // starts with a fresh role.
    kxtest::execAsSuper(QStringLiteral("DROP ROLE IF EXISTS %1; DROP ROLE IF EXISTS %2; DROP ROLE IF EXISTS \"tst_userlist lower\";"
                                       "CREATE ROLE %1 NOLOGIN;")
                            .arg(QuoteRawName(Role), QuoteRawName(Renamed)));
    // Mind the sense of this option: true leaves the typed capitals as they are, and false turns
    // them into lower case.
    AppOption.UseLowerName = keepUpper;
    TfrmUserList *w = open(1);
    QVERIFY(w);
    auto *lstObject = kxtest::child<TkxListView>(w, "lstObject");
    const int row = rowOf(lstObject, Role);
    QVERIFY(row >= 0);
    QString shown = typed;
    // Hands the list's edit handler the finished text directly, with no editor opened. The rename
    // ends later, which is why the caption is waited for.
    w->lstObjectEdited(row, shown);
    QTRY_COMPARE_WITH_TIMEOUT(lstObject->Caption(row), expected, 30000);
    QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->presenter.messages.value(0).text));
    // The caption alone could be right by mistake, so the server is asked as well whether the role
    // now has the expected name.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = %1").arg(QuoteLiteral(expected))),
             QStringLiteral("1"));
    QVERIFY(m_fx->presenter.messages.isEmpty());

    // A name that is taken: the server refuses, the caption stays.
    if (expected != Role) {
        // After the rename the old name is free, so a second role can take it. In the "unchanged"
        // row the first role still has that name and this CREATE would fail, hence the condition
        // above. The old name has no capitals, so it also reaches the server unchanged when names
        // are lower-cased.
        kxtest::execAsSuper(QStringLiteral("CREATE ROLE %1 NOLOGIN;").arg(QuoteRawName(Role)));
        shown = Role;
        w->lstObjectEdited(row, shown);
        QTRY_COMPARE_WITH_TIMEOUT(m_fx->presenter.messages.size(), 1, 30000);
        QCOMPARE(lstObject->Caption(row), expected);
    }
}

void tst_userlist::deleteSchemas_data()
{
    QTest::addColumn<bool>("cascade");
    QTest::addColumn<bool>("ignoreErrors");
    QTest::addColumn<QString>("left"); // the schemas still there, in name order
    QTest::addColumn<QString>("message"); // the last message begins with it

    // Without CASCADE the schema holding a table stays: with "DelErr" the
    // loop goes on past it, and tries it again alone, when its error is shown.
    QTest::newRow("cascade") << true << false << "" << "オブジェクトが削除されました。";
    // The first schema holds table t, so its plain DROP is refused and it stays. The second is
    // empty and goes. What is left is the first one alone, and the last message is the server's
    // error.
    QTest::newRow("without cascade, errors ignored")
        << false << true << Schema1 << "ERROR: cannot drop schema";
}

void tst_userlist::deleteSchemas()
{
    QFETCH(bool, cascade);
    QFETCH(bool, ignoreErrors);
    QFETCH(QString, left);
    QFETCH(QString, message);
    // Rebuilds both schemas for each row, the first with a table in it and the second empty,
    // whatever the row before has dropped.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; DROP SCHEMA IF EXISTS %2 CASCADE;"
                                       "CREATE SCHEMA %1; CREATE SCHEMA %2; CREATE TABLE %1.t (a int);")
                            .arg(QuoteRawName(Schema1), QuoteRawName(Schema2)));
    TfrmUserList *w = open(2);
    QVERIFY(w);
    select(w, {Schema1, Schema2});
    // The answer is queued before the command that asks. The two ticks follow the order of the
    // check boxes, first "ignore errors" and then CASCADE, which the caption check below confirms.
    m_fx->presenter.answer(IDYES, {ignoreErrors, cascade});
    w->actDeleteExecute();
    auto *lstObject = kxtest::child<TkxListView>(w, "lstObject");
    // The drops go on after the command returns. Messages, server and list are looked at when the
    // loop has ended.
    QVERIFY(kxtest::waitWhile(lstObject, [](const TkxListView &list) { return kxadmin::DeleteLoopRunning(&list); }));
    QCOMPARE(m_fx->presenter.messages.first().checkCaptions,
             (QStringList{QStringLiteral("削除時のエラーを無視する"), QStringLiteral("CASCADE オプション")}));
    QVERIFY2(m_fx->presenter.messages.last().text.startsWith(message), qPrintable(m_fx->presenter.messages.last().text));
    // When both schemas are gone string_agg has no rows and gives NULL, which is expected to read
    // as the empty `left`.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT string_agg(nspname, ',' ORDER BY nspname) FROM pg_namespace"
                                                " WHERE nspname IN (%1, %2)")
                                     .arg(QuoteLiteral(Schema1), QuoteLiteral(Schema2))),
             left);
    // The list has to agree with the server: the second schema goes in both rows, the first only
    // with CASCADE.
    QCOMPARE(rowOf(lstObject, Schema2), -1);
    QCOMPARE(rowOf(lstObject, Schema1) >= 0, !left.isEmpty());
}

void tst_userlist::backupHandsTheSchemas()
{
    TToolWindowArgs handed;
    bool opened = false;
    // Takes the place of the backup window: it notes the arguments and returns null, so no window
    // is opened.
    kxtest::SetToolWindowOpener(TToolWindow::Export, [&](IKxConnectionWindow *, const TToolWindowArgs &args) -> QWidget * {
        handed = args;
        opened = true;
        return nullptr;
    });
    // The opener refers to the two locals above, so it must be unregistered before they go out of
    // scope. The guard does this on an early return from a failed check too.
    const auto unregister = qScopeGuard([] { kxtest::SetToolWindowOpener(TToolWindow::Export, {}); });
    // deleteSchemas may have dropped either schema, so whatever is missing is created again.
    kxtest::execAsSuper(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1; CREATE SCHEMA IF NOT EXISTS %2;")
                            .arg(QuoteRawName(Schema1), QuoteRawName(Schema2)));
    TfrmUserList *w = open(2);
    QVERIFY(w);
    select(w, {Schema1, Schema2});
    QVERIFY(kxtest::child<QAction>(w, "actExport")->isEnabled());
    w->actExportExecute();
    QVERIFY(opened);
    QCOMPARE(handed.Mode, 1);
    // The names go over raw, without SQL quotes, one to a line. Each one, the last included, ends
    // in CR LF.
    QCOMPARE(handed.SchemaText, Schema1 + QStringLiteral("\r\n") + Schema2 + QStringLiteral("\r\n"));
}

void tst_userlist::scriptsWithTheRolesGrants()
{
    // Gives the role one privilege on a table, so that its script has a GRANT to show.
    kxtest::execAsSuper(QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 NOLOGIN;"
                                       "CREATE SCHEMA IF NOT EXISTS %2; CREATE TABLE IF NOT EXISTS %2.t (a int);"
                                       "GRANT SELECT ON %2.t TO %1;")
                            .arg(QuoteRawName(Role), QuoteRawName(Schema1)));
    const kxtest::SavedOptions saved;
    // The grant must be gone when the test ends: keysOfTheList drops this role, and the server
    // refuses to drop a role that still has privileges.
    const auto restore = qScopeGuard([&] {
        kxtest::execAsSuper(
            QStringLiteral("REVOKE SELECT ON %1.t FROM %2;").arg(QuoteRawName(Schema1), QuoteRawName(Role)));
    });
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("all.sql"));
    // Stands in for running the modal dialog: it fills in the target file and accepts. The whole
    // script thus goes to one known path in the temporary directory.
    TkxModalRunnerScope runner([&](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("txtDir"))->setText(file);
        return int(QDialog::Accepted);
    });
    struct Case
    {
        int page;
        QString name;
        QString create;
        bool grants;
    };
    const QList<Case> cases{
        {1, Role, QStringLiteral("CREATE ROLE %1").arg(QuoteRawName(Role)), true},
        // A schema's privileges are in its own script: no grant part of the role's.
        {2, Schema1, QStringLiteral("CREATE SCHEMA %1").arg(QuoteRawName(Schema1)), false},
    };
    TfrmUserList *w = open();
    QVERIFY(w);
    auto *lstObject = kxtest::child<TkxListView>(w, "lstObject");
    for (const Case &c : cases) {
        // Set again for each pass, so that both start from the same options whatever the dialog
        // did with them.
        ScriptOption.OneScript = true;
        ScriptOption.SameName = true;
        ScriptOption.Grant = true;
        ScriptOption.GrantMode = 0;
        // Without this a second pass that wrote nothing could be judged by the first pass's file.
        QFile::remove(file);
        kxtest::child<QTabWidget>(w, "pagUsrList")->setCurrentIndex(c.page);
        QTRY_VERIFY_WITH_TIMEOUT(!w->Loading() && rowOf(lstObject, c.name) >= 0, 30000);
        select(w, {c.name});
        w->actScriptExecute();
        // The script is written by a loop that outlives the command, so the file is read after its
        // end.
        QVERIFY(kxtest::waitWhile(lstObject, [](const TkxListView &l) { return kxadmin::ScriptLoopRunning(&l); }));
        QFile out(file);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(out.readAll());
        QVERIFY2(text.contains(c.create), qPrintable(text));
        // Compared both ways: the role's script must contain the grant, and the schema's must not,
        // although the table with the grant lies in that schema.
        QCOMPARE(text.contains(QStringLiteral("GRANT SELECT ON")), c.grants);
        QCOMPARE(m_fx->presenter.messages.last().text, QStringLiteral("スクリプトが出力されました。"));
    }
}

void tst_userlist::keysOfTheList()
{
    kxtest::execAsSuper(QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 NOLOGIN;").arg(QuoteRawName(Role)));
    TfrmUserList *w = open(1);
    QVERIFY(w);
    select(w, {Role});
    const int subWindows = int(m_fx->main.mdi->subWindowList().size());
    auto *lstObject = kxtest::child<TkxListView>(w, "lstObject");
    QTest::keyClick(lstObject, Qt::Key_Return);
    QCOMPARE(int(m_fx->main.mdi->subWindowList().size()), subWindows + 1);
    // Opening by Return has cleared the selection, so the row is selected once more for F2.
    select(w, {Role});
    QTest::keyClick(lstObject, Qt::Key_F2);
    QVERIFY(lstObject->IsEditingCaption());
    // The caption editor has the focus now, so Escape is sent there and not to the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!lstObject->IsEditingCaption());
    // Queued before the key press, because the question comes up while the key is being handled.
    // With No the role has to stay in the list.
    m_fx->presenter.answer(IDNO);
    QTest::keyClick(lstObject, Qt::Key_Delete);
    QCOMPARE(m_fx->presenter.messages.last().text, QStringLiteral("オブジェクトを削除しますか？"));
    QVERIFY(rowOf(lstObject, Role) >= 0);
}

QTEST_MAIN(tst_userlist)
#include "tst_userlist.moc"
