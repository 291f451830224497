// The database-link window offscreen, with the connection marked as the
// server variant and a stand-in for its link catalog (a table of that name in
// the test schema, first on the search path): new links by kind, public and
// private links apart, the refusals of Compile, a preview without the
// password and a connection test this server cannot run; the link list's
// pages, its opening of new and stored links, its script output and its
// refusal on a plain server.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "admin/adminwindows.h"
#include "admin/frmdblink.h"
#include "admin/frmdblinklist.h"
#include "browser/toolwindowopener.h"
#include "controls/kxlistview.h"
#include "core/tooloptions.h"
#include "browser/frmobject.h"
#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/kxsession.h"
#include "frames/framemo.h"
#include "platform/rtl/kxexception.h"
#include "frames/adminloops.h"
#include "support/connectionwait.h"
#include "support/child.h"
#include "support/compilewait.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/linkcatalog.h"
#include "support/savedoptions.h"
#include "support/windowwait.h"

#include <QDirIterator>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

namespace {

const QString Schema = QStringLiteral("tst_dblinkwin \"S\" 日本");
const QString Other = QStringLiteral("tst_dblinkwin Other");
const QString Name = QStringLiteral("Far a\"b");

TfrmObject *variantLogon()
{
    TfrmObject *conn = kxtest::logon(Schema);
    if (conn)
        conn->Session().SetAdvancedServer(true);
    return conn;
}

// A link's definition window once its read has ended; null when it did not end.
TfrmDBLink *openLink(TfrmObject *conn, bool isPublic, const QString &owner = kxtest::dbParams().user,
                     const QString &name = Name)
{
    return kxtest::waitLoaded(new TfrmDBLink(conn, owner, name, TDbLinkKind::ptOci, isPublic, omDefine));
}

// The link list of a connection, once its first load has ended.
TfrmDBLinkList *openList(TfrmObject *conn)
{
    return kxtest::waitLoaded(qobject_cast<TfrmDBLinkList *>(OpenToolWindow(conn, TToolWindow::DBLink, {})));
}

bool showPage(TfrmDBLinkList *w, QWidget *page)
{
    kxtest::child<QTabWidget>(w, "pagDBLinkList")->setCurrentWidget(page);
    return kxtest::waitLoaded(w);
}

// The rows of the list: caption, owner, public flag, remote user, connection text.
QList<QStringList> listRows(TkxListView *list)
{
    QList<QStringList> rows;
    for (int r = 0; r < list->ItemCount(); ++r)
        rows << (QStringList{list->Caption(r)} + list->Item(r).SubItems.mid(0, 4));
    return rows;
}

// A link window's run: the options and presenter of a definition window's
// test and a connection marked as the variant, closed at the end.
struct LinkRun
{
    kxtest::DefinitionSession s;
    QPointer<TfrmObject> conn = variantLogon();
    LinkRun() = default;
    LinkRun(const LinkRun &) = delete;
    LinkRun &operator=(const LinkRun &) = delete;
    ~LinkRun()
    {
        if (conn)
            conn->close();
    }
};

bool dropping(const TkxListView &list)
{
    return kxadmin::DeleteLoopRunning(&list);
}

bool scripting(const TkxListView &list)
{
    return kxadmin::ScriptLoopRunning(&list);
}

// Selects the links whose public column reads isPublic ("True" or "False").
void selectLinks(TkxListView *list, const QString &isPublic)
{
    for (int r = 0; r < list->ItemCount(); ++r)
        list->setItemSelected(r, list->SubItem(r, 1) == isPublic);
}

// The list's script output of its selected links, its dialog given `out`
// (a folder, or the one file), run to its end; false when it did not end.
bool writeScripts(TfrmDBLinkList *w, const QString &out)
{
    TkxModalRunnerScope runner([&](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("txtDir"))->setText(out);
        d.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        return d.result();
    });
    kxtest::child<QAction>(w, "actScript")->trigger();
    return kxtest::waitWhile(kxtest::child<TkxListView>(w, "lstObject"), scripting);
}

QStringList filesBelow(const QString &dir)
{
    QStringList files;
    for (QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    return files;
}

// A link list's run: the options (the script options too) and presenter of a
// definition window's test, a main window, and the list of a connection
// marked as the variant.
struct ListRun : kxtest::WindowFixture<kxtest::DefinitionSession>, kxtest::SavedOptions
{
    TfrmDBLinkList *w = nullptr;
    ListRun() : WindowFixture(kxtest::MainWindow::Hidden) {}
    // Opens the list, on its libpq page when asked; false when it did not load.
    [[nodiscard]] bool open(bool libpqPage)
    {
        TfrmObject *conn = variantLogon();
        w = conn ? openList(conn) : nullptr;
        return w && (!libpqPage || showPage(w, kxtest::child<QWidget>(w, "tabLibpq")));
    }
};

} // namespace

class TestDbLinkWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void refusedWithoutLinks();
    void newLinkByKind();
    void publicAndPrivateOpenApart();
    void compileRefusals();
    void previewWithoutPassword();
    void connectionTestFails();
    void readsBehindAHeldSession_data();
    void readsBehindAHeldSession();

    void listPagesByKind();
    void listOpensNewAndStoredLinks();
    void listScriptHoldsNoPasswordNorGrant();
    void listScriptStopsAtAnUnreadLink_data();
    void listScriptStopsAtAnUnreadLink();
    void listDeleteNamesTheKind_data();
    void listDeleteNamesTheKind();
    void listDeleteBehindAHeldSession();
    void listRefusedOnPlainServer();
};

void TestDbLinkWindow::initTestCase()
{
    RegisterAdminWindows();
    if (!kxtest::haveDatabase())
        return;
    kxtest::makeScratchSchema(
        Schema,
        kxtest::StandInLinkCatalogSQL(
            Schema, {{9001, Name, true, 1, QStringLiteral("pub"), QStringLiteral("host=h1")},
                     {9002, Name, false, 1, QStringLiteral("priv"), QStringLiteral("host=h2")},
                     {9003, QStringLiteral("theirs"), false, 0, QStringLiteral("u"), QStringLiteral("//h3/o"), Other}}),
        QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 NOLOGIN;").arg(QuoteName(Other)));
}

void TestDbLinkWindow::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema, QStringLiteral("DROP ROLE IF EXISTS %1;").arg(QuoteName(Other)));
}

void TestDbLinkWindow::init()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
}

void TestDbLinkWindow::refusedWithoutLinks()
{
    kxtest::DefinitionSession s;
    TfrmObject *conn = kxtest::logon(Schema);
    QVERIFY(conn);
    QVERIFY_THROWS_EXCEPTION(EAbort, new TfrmDBLink(conn, kxtest::dbParams().user, Name, TDbLinkKind::ptLibpq,
                                                    false, omDefine));
    QCOMPARE(s.messages(), QStringList{QStringLiteral("接続中のサーバではデータベースリンクを使用できません。")});
    QVERIFY(TfrmDBLink::GetScript(conn, kxtest::dbParams().user, Name, false).isEmpty());
    conn->close();
}

void TestDbLinkWindow::newLinkByKind()
{
    LinkRun run;
    QVERIFY(run.conn);
    auto *w = new TfrmDBLink(run.conn, kxtest::dbParams().user, QString(), TDbLinkKind::ptLibpq, false, omDefine);
    auto *rdoLibpq = kxtest::child<QRadioButton>(w, "rdoLibpq");
    QVERIFY(rdoLibpq->isChecked());
    auto *txtUsing = kxtest::child<TkxStrEdit>(w, "txtUsing");
    QCOMPARE(txtUsing->text(), QStringLiteral("host=ホスト名 port=ポート dbname=データベース名"));
    QVERIFY(!w->Modified());
    kxtest::child<QRadioButton>(w, "rdoOci")->click();
    QCOMPARE(txtUsing->text(), QStringLiteral("//ホスト名:ポート/データベース名"));
    QVERIFY(w->Modified());
    txtUsing->setText(QStringLiteral("host=mine"));
    rdoLibpq->click();
    QCOMPARE(txtUsing->text(), QStringLiteral("host=mine"));
    kxtest::closeWindow(w);
}

void TestDbLinkWindow::publicAndPrivateOpenApart()
{
    kxtest::WindowFixture<kxtest::DefinitionSession> s(kxtest::MainWindow::Hidden);
    TfrmObject *conn = variantLogon();
    QVERIFY(conn);
    const QString owner = kxtest::dbParams().user;
    auto *pub = openLink(conn, true, owner);
    auto *priv = openLink(conn, false, owner);
    QVERIFY(pub && priv && pub != priv);
    QCOMPARE(kxtest::child<TkxStrEdit>(pub, "txtUser")->text(), QStringLiteral("pub"));
    QCOMPARE(kxtest::child<TkxStrEdit>(priv, "txtUser")->text(), QStringLiteral("priv"));
    QCOMPARE(kxtest::child<TkxStrEdit>(priv, "txtPassword")->text(), QString(10, QLatin1Char(' ')));
    QVERIFY_THROWS_EXCEPTION(EAbort, new TfrmDBLink(conn, owner, Name, TDbLinkKind::ptOci, true, omDefine));
    QCOMPARE(TfrmDBLink::GetScript(conn, owner, Name, true),
             (QStringList{"CREATE PUBLIC DATABASE LINK \"Far a\"\"b\"", "CONNECT TO \"pub\"\r\nIDENTIFIED BY '          '",
                          "USING LIBPQ'host=h1'", ";"}));
    kxtest::closeWindow(pub);
    kxtest::closeWindow(priv);
    conn->close();
}

void TestDbLinkWindow::compileRefusals()
{
    LinkRun run;
    QVERIFY(run.conn);
    auto *theirs = openLink(run.conn, false, Other, QStringLiteral("theirs"));
    QVERIFY(theirs);
    kxtest::child<TkxStrEdit>(theirs, "txtUser")->setText(QStringLiteral("changed"));
    theirs->Compile();
    QVERIFY(kxtest::waitLoaded(theirs));
    QCOMPARE(run.s.messages().last(), QStringLiteral("他ユーザー所有のデータベースリンクは変更できません。"));
    kxtest::closeWindow(theirs);

    // The refusals follow the read of the session's user.
    auto *w = openLink(run.conn, false);
    QVERIFY(w);
    kxtest::child<TkxStrEdit>(w, "txtUser")->setText(QStringLiteral("changed"));
    w->SetModified(true);
    w->Compile();
    QVERIFY(kxtest::waitLoaded(w));
    QCOMPARE(run.s.messages().last(), QStringLiteral("接続先パスワードを入力して下さい。"));

    // The source page as loaded holds the placeholder; the text stays.
    w->SetModified(false);
    kxtest::child<QTabWidget>(w, "pagObject")->setCurrentWidget(kxtest::child<QWidget>(w, "tabSource"));
    QVERIFY(kxtest::waitLoaded(w));
    const QStringList source = kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList();
    QVERIFY(source.join(QLatin1Char('\n')).contains(QLatin1String("IDENTIFIED BY '          '")));
    w->Compile();
    QVERIFY(kxtest::waitLoaded(w));
    QCOMPARE(run.s.messages().last(), QStringLiteral("パスワード（IDENTIFIED BY句）を入力してください。"));
    QCOMPARE(kxtest::child<TfraMemo>(w, "fraMemo")->Memo()->Lines()->ToStringList(), source);
    QVERIFY(run.s.previews.isEmpty());
    kxtest::closeWindow(w);
}

void TestDbLinkWindow::previewWithoutPassword()
{
    LinkRun run;
    QVERIFY(run.conn);
    auto *w = openLink(run.conn, false);
    QVERIFY(w);
    kxtest::child<TkxStrEdit>(w, "txtPassword")->setText(QStringLiteral("s3cret"));
    w->SetModified(true);
    // This server refuses the statements; the preview is what counts here.
    w->Compile();
    QTRY_COMPARE_WITH_TIMEOUT(run.s.previews.size(), 1, 30000);
    QVERIFY(kxtest::waitCompiled(w));
    const QString preview = run.s.previews.first().join(QLatin1Char('\n'));
    QVERIFY2(preview.startsWith(QLatin1String("DROP DATABASE LINK \"Far a\"\"b\"\n;\nCREATE DATABASE LINK")),
             qPrintable(preview));
    QVERIFY(preview.contains(QLatin1String("IDENTIFIED BY '********'")));
    QVERIFY(!preview.contains(QLatin1String("s3cret")));
    kxtest::closeWindow(w);
}

void TestDbLinkWindow::connectionTestFails()
{
    LinkRun run;
    QVERIFY(run.conn);
    auto *w = openLink(run.conn, true);
    QVERIFY(w);
    QVERIFY(kxtest::child<QAction>(w, "actOpen")->isEnabled());
    const qsizetype before = run.s.messages().size();
    w->actOpenExecute(); // answered from the event loop
    QTRY_COMPARE_WITH_TIMEOUT(run.s.messages().size(), before + 1, 30000);
    const QString text = run.s.messages().last();
    QVERIFY2(text.startsWith(QStringLiteral("下記エラーにより接続に失敗しました。")) && text.contains(QLatin1String("syntax error")),
             qPrintable(text));
    kxtest::closeWindow(w);
}

// The window's reads wait for a session another window's statement holds
// without holding anything else; Escape ends only its own read.
void TestDbLinkWindow::readsBehindAHeldSession_data()
{
    QTest::addColumn<bool>("compile");
    QTest::newRow("opening a stored link") << false;
    QTest::newRow("owner check of a compile") << true;
}

void TestDbLinkWindow::readsBehindAHeldSession()
{
    QFETCH(bool, compile);
    LinkRun run;
    QVERIFY(run.conn);
    QLineEdit other; // another window
    other.show();
    QPointer<TfrmDBLink> w;
    const auto open = [&] { w = new TfrmDBLink(run.conn, Other, QStringLiteral("theirs"), TDbLinkKind::ptOci, false, omDefine); };
    const QString refusal = QStringLiteral("他ユーザー所有のデータベースリンクは変更できません。");
    if (compile) {
        open();
        QVERIFY(kxtest::waitLoaded(w));
        kxtest::child<TkxStrEdit>(w, "txtUser")->setText(QStringLiteral("changed"));
    }
    const auto start = [&] {
        if (compile)
            w->Compile();
        else
            open();
    };
    const auto cancelled = [&] {
        QVERIFY(w);
        QVERIFY(!run.s.messages().contains(refusal));
        QCOMPARE(kxtest::child<TkxStrEdit>(w, "txtUser")->text(), compile ? QStringLiteral("changed") : QString());
    };
    const auto done = [&] {
        QVERIFY(w);
        if (compile)
            QCOMPARE(run.s.messages(), QStringList{refusal});
        else
            QCOMPARE(kxtest::child<TkxStrEdit>(w, "txtUser")->text(), QStringLiteral("u"));
    };
    const auto settle = [&] {
        if (!compile && w)
            kxtest::closeWindow(w);
    };
    kxtest::CheckLoadBehindHeldSession(*run.conn->Session().Connection(), start, [&] { return w && w->Loading(); },
                                       [&]() -> QWidget * { return w; }, {&other}, cancelled, done, settle);
    if (w)
        kxtest::closeWindow(w);
}

void TestDbLinkWindow::listPagesByKind()
{
    ListRun run;
    QVERIFY(run.open(false));
    TfrmDBLinkList *w = run.w;
    const QString me = kxtest::dbParams().user;
    auto *lstObject = kxtest::child<TkxListView>(w, "lstObject");
    QCOMPARE(listRows(lstObject), (QList<QStringList>{{"theirs", Other, "False", "u", "//h3/o"}}));
    auto *tabLibpq = kxtest::child<QWidget>(w, "tabLibpq");
    QVERIFY(showPage(w, tabLibpq));
    QCOMPARE(lstObject->parentWidget(), tabLibpq);
    QCOMPARE(w->PageKind(), TDbLinkKind::ptLibpq);
    QList<QStringList> rows = listRows(lstObject);
    std::sort(rows.begin(), rows.end(), [](const QStringList &a, const QStringList &b) { return a[2] < b[2]; });
    QCOMPARE(rows, (QList<QStringList>{{Name, me, "False", "priv", "host=h2"}, {Name, me, "True", "pub", "host=h1"}}));

    // The last column takes what the others leave, never less than a pixel.
    run.main.show();
    QHeaderView *header = lstObject->header();
    const int others = header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2) + header->sectionSize(3);
    for (int width : {900, 120}) {
        w->FrameWidget()->resize(width, 300);
        QTRY_COMPARE_WITH_TIMEOUT(header->sectionSize(4), std::max(1, lstObject->width() - others - 24), 30000);
    }
    QCOMPARE(header->sectionSize(4), 1);
}

void TestDbLinkWindow::listOpensNewAndStoredLinks()
{
    ListRun run;
    QVERIFY(run.open(true));
    TfrmDBLinkList *w = run.w;
    const auto linkWindows = [&run] {
        QList<TfrmDBLink *> links;
        for (QMdiSubWindow *sub : run.main.mdi->subWindowList())
            if (auto *link = qobject_cast<TfrmDBLink *>(sub->widget()))
                links << link;
        return links;
    };
    w->actNewExecute();
    QCOMPARE(linkWindows().size(), 1);
    TfrmDBLink *created = linkWindows().first();
    QVERIFY(created->IsNew() && kxtest::child<QRadioButton>(created, "rdoLibpq")->isChecked());
    QCOMPARE(kxtest::child<TkxStrEdit>(created, "txtUsing")->text(), QStringLiteral("host=ホスト名 port=ポート dbname=データベース名"));
    kxtest::closeWindow(created);

    // The public and the private link of one name: a window each.
    auto *lstObject = kxtest::child<TkxListView>(w, "lstObject");
    for (int r = 0; r < lstObject->ItemCount(); ++r)
        lstObject->setItemSelected(r, true);
    w->actOpenExecute();
    const QList<TfrmDBLink *> opened = linkWindows();
    QCOMPARE(opened.size(), 2);
    QVERIFY(opened[0]->IsPublic() != opened[1]->IsPublic());
    QCOMPARE(lstObject->SelCount(), 0);
}

void TestDbLinkWindow::listScriptHoldsNoPasswordNorGrant()
{
    ListRun run;
    QVERIFY(run.open(true));
    TfrmDBLinkList *w = run.w;
    kxtest::DefinitionSession &s = run;
    ScriptOption.OneScript = false;
    ScriptOption.Dir = false;
    ScriptOption.Grant = true;
    ScriptOption.GrantMode = 1;
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/out/");
    selectLinks(kxtest::child<TkxListView>(w, "lstObject"), QStringLiteral("True"));
    QVERIFY(writeScripts(w, out));
    QCOMPARE(s.messages().last(), QStringLiteral("スクリプトが出力されました。"));
    const QStringList files = filesBelow(out);
    QCOMPARE(files.size(), 1);
    QFile script(files.first());
    QVERIFY(script.open(QIODevice::ReadOnly));
    const QByteArray text = script.readAll();
    QVERIFY2(text.contains("CREATE PUBLIC DATABASE LINK") && text.contains("IDENTIFIED BY '          '"), text.constData());
}

// A link that cannot be read (gone since the list was read, or a read that
// fails) ends the output with the reason; the link stays selected, and no
// file is written for it: no empty file, and an old single file as it was.
void TestDbLinkWindow::listScriptStopsAtAnUnreadLink_data()
{
    QTest::addColumn<bool>("oneScript");
    QTest::addColumn<QString>("change"); // the stand-in catalog's change, %1 the table
    QTest::addColumn<QString>("undo");
    QTest::addColumn<QString>("message");
    QTest::newRow("gone, a file per link")
        << false << "UPDATE %1 SET lnkname = 'other' WHERE oid = 9001"
        << "UPDATE %1 SET lnkname = 'Far a\"b' WHERE oid = 9001"
        << QStringLiteral("Far a\"b（DATABASE LINK） のスクリプトを作成できません。定義情報を読み込めませんでした。");
    QTest::newRow("read fails, one file over an old one")
        << true << "ALTER TABLE %1 RENAME lnkuser TO lnkuser_x" << "ALTER TABLE %1 RENAME lnkuser_x TO lnkuser"
        << QStringLiteral("lnkuser");
}

void TestDbLinkWindow::listScriptStopsAtAnUnreadLink()
{
    QFETCH(bool, oneScript);
    QFETCH(QString, change);
    QFETCH(QString, undo);
    QFETCH(QString, message);
    ListRun run;
    QVERIFY(run.open(true));
    TfrmDBLinkList *w = run.w;
    ScriptOption.OneScript = oneScript;
    ScriptOption.SameName = true;
    ScriptOption.Dir = false;
    ScriptOption.Grant = false;
    QTemporaryDir dir;
    const QString out = dir.path() + (oneScript ? QStringLiteral("/all.sql") : QStringLiteral("/out/"));
    const QByteArray old = "-- the last good script\r\n";
    if (oneScript) {
        QFile file(out);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    const QString table = QuoteName(Schema) + QStringLiteral(".edb_dblink");
    kxtest::execAsSuper(change.arg(table));
    const auto undoChange = qScopeGuard([&] { kxtest::execAsSuper(undo.arg(table)); });
    auto *lstObject = kxtest::child<TkxListView>(w, "lstObject");
    selectLinks(lstObject, QStringLiteral("True"));
    QVERIFY(writeScripts(w, out));
    const QStringList texts = run.messages();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().contains(message), qPrintable(texts.first()));
    QCOMPARE(lstObject->SelCount(), 1);
    const QStringList files = filesBelow(dir.path());
    if (oneScript) {
        QCOMPARE(files, QStringList{out});
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
    } else {
        QCOMPARE(files, QStringList());
    }
}

// This server knows no links: the error it gives names where the statement
// stopped, at PUBLIC for a public link, at the name after DROP DATABASE LINK
// for a private one.
void TestDbLinkWindow::listDeleteNamesTheKind_data()
{
    QTest::addColumn<QString>("isPublic");
    QTest::addColumn<QString>("stopsAt");
    QTest::newRow("public") << "True" << "near \"PUBLIC\"";
    QTest::newRow("private") << "False" << "near \"\"Far a\"\"b\"\"";
}

void TestDbLinkWindow::listDeleteNamesTheKind()
{
    QFETCH(QString, isPublic);
    QFETCH(QString, stopsAt);
    ListRun run;
    QVERIFY(run.open(true));
    TfrmDBLinkList *w = run.w;
    kxtest::DefinitionSession &s = run;
    auto *lstObject = kxtest::child<TkxListView>(w, "lstObject");
    selectLinks(lstObject, isPublic);
    QCOMPARE(lstObject->SelCount(), 1);
    s.presenter.answer(IDYES);
    w->actDeleteExecute();
    QVERIFY(kxtest::waitWhile(lstObject, dropping));
    const QStringList texts = s.messages();
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.first(), QStringLiteral("オブジェクトを削除しますか？"));
    QCOMPARE(s.presenter.messages.first().checkCaptions, QStringList{QStringLiteral("削除時のエラーを無視する")});
    QVERIFY2(texts.last().contains(stopsAt), qPrintable(texts.last()));
    // A failed drop leaves the item in the list.
    QCOMPARE(lstObject->ItemCount(), 2);
}

// The drops wait for a session another window's statement holds without
// holding anything else; Escape in the list ends the loop there.
void TestDbLinkWindow::listDeleteBehindAHeldSession()
{
    ListRun run;
    QVERIFY(run.open(true));
    TfrmDBLinkList *w = run.w;
    kxtest::DefinitionSession &s = run;
    QLineEdit other; // another window
    other.show();
    auto *lstObject = kxtest::child<TkxListView>(w, "lstObject");
    const auto start = [&] {
        s.presenter.messages.clear();
        selectLinks(lstObject, QStringLiteral("False"));
        s.presenter.answer(IDYES);
        w->actDeleteExecute();
    };
    const auto refused = [&] { return s.messages().join(QLatin1Char('\n')).contains(QLatin1String("syntax error")); };
    const auto cancelled = [&] {
        QVERIFY(!refused());
        QCOMPARE(lstObject->ItemCount(), 2);
        QCOMPARE(lstObject->SelCount(), 1);
    };
    const auto done = [&] {
        QVERIFY(refused());
        QCOMPARE(lstObject->ItemCount(), 2);
    };
    // A loop that ends with its message refreshes the connection window; the
    // next round starts once that refresh, and the list, have settled.
    const auto settle = [&] {
        QVERIFY(kxtest::waitLoaded(w->OwnerForm()));
        QVERIFY(kxtest::waitLoaded(w));
    };
    kxtest::CheckLoadBehindHeldSession(*w->Session()->Connection(), start, [&] { return dropping(*lstObject); },
                                       lstObject, {&other}, cancelled, done, settle);
}

void TestDbLinkWindow::listRefusedOnPlainServer()
{
    kxtest::WindowFixture<kxtest::DefinitionSession> s(kxtest::MainWindow::Hidden);
    TfrmObject *conn = s.logon(Schema);
    QVERIFY(conn);
    QVERIFY_THROWS_EXCEPTION(EAbort, OpenToolWindow(conn, TToolWindow::DBLink, {}));
    QCOMPARE(s.messages(), QStringList{QStringLiteral("接続中のサーバではデータベースリンクを使用できません。")});
    QCOMPARE(s.presenter.messages.first().icon, TkxMessageIcon::Exclamation);
    QCOMPARE(s.main.mdi->subWindowList().size(), 1);
}

QTEST_MAIN(TestDbLinkWindow)
#include "tst_dblinkwindow.moc"
