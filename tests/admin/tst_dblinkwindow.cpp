// The database-link window offscreen, with the connection marked as the
// server variant and a stand-in for its link catalog (a table of that name in
// the test schema, first on the search path): new links by kind, public and
// private links apart, the refusals of Compile, a preview without the
// password and a connection test this server cannot run.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "admin/frmdblink.h"
#include "browser/frmobject.h"
#include "controls/kxcombobox.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "core/kxsession.h"
#include "frames/framemo.h"
#include "platform/rtl/kxexception.h"
#include "support/kxtestsupport.h"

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
        conn->Session().g_bPostgresPlus = true;
    return conn;
}

} // namespace

class TestDbLinkWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void refusedWithoutLinks();
    void newLinkByKind();
    void publicAndPrivateOpenApart();
    void compileRefusals();
    void previewWithoutPassword();
    void connectionTestFails();
};

void TestDbLinkWindow::initTestCase()
{
    if (!kxtest::haveDatabase())
        return;
    kxtest::makeScratchSchema(
        Schema,
        QStringLiteral("CREATE TABLE %1.edb_dblink (oid oid, lnkname name, lnkowner oid, lnkispublic boolean,"
                       " lnktype smallint, lnkuser text, lnkconnstr text);"
                       "INSERT INTO %1.edb_dblink SELECT v.* FROM (VALUES"
                       " (9001::oid, 'Far a\"b'::name, (SELECT oid FROM pg_roles WHERE rolname = current_user),"
                       "  true, 1::smallint, 'pub', 'host=h1'),"
                       " (9002, 'Far a\"b', (SELECT oid FROM pg_roles WHERE rolname = current_user),"
                       "  false, 1, 'priv', 'host=h2'),"
                       " (9003, 'theirs', (SELECT oid FROM pg_roles WHERE rolname = %2),"
                       "  false, 0, 'u', '//h3/o')) AS v;")
            .arg(QuoteName(Schema), QuoteLiteral(Other)),
        QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 NOLOGIN;").arg(QuoteName(Other)));
}

void TestDbLinkWindow::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema, QStringLiteral("DROP ROLE IF EXISTS %1;").arg(QuoteName(Other)));
}

void TestDbLinkWindow::refusedWithoutLinks()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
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
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    kxtest::DefinitionSession s;
    TfrmObject *conn = variantLogon();
    QVERIFY(conn);
    auto *w = new TfrmDBLink(conn, kxtest::dbParams().user, QString(), TDbLinkKind::ptLibpq, false, omDefine);
    QVERIFY(w->rdoLibpq->isChecked());
    QCOMPARE(w->txtUsing->text(), QStringLiteral("host=ホスト名 port=ポート dbname=データベース名"));
    QVERIFY(!w->Modified());
    w->rdoOci->click();
    QCOMPARE(w->txtUsing->text(), QStringLiteral("//ホスト名:ポート/データベース名"));
    QVERIFY(w->Modified());
    w->txtUsing->setText(QStringLiteral("host=mine"));
    w->rdoLibpq->click();
    QCOMPARE(w->txtUsing->text(), QStringLiteral("host=mine"));
    kxtest::closeWindow(w);
    conn->close();
}

void TestDbLinkWindow::publicAndPrivateOpenApart()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    kxtest::DefinitionSession s;
    BrowserTestWindow main;
    TfrmObject *conn = variantLogon();
    QVERIFY(conn);
    const QString owner = kxtest::dbParams().user;
    auto *pub = new TfrmDBLink(conn, owner, Name, TDbLinkKind::ptOci, true, omDefine);
    auto *priv = new TfrmDBLink(conn, owner, Name, TDbLinkKind::ptOci, false, omDefine);
    QVERIFY(pub != priv);
    QCOMPARE(pub->txtUser->text(), QStringLiteral("pub"));
    QCOMPARE(priv->txtUser->text(), QStringLiteral("priv"));
    QCOMPARE(priv->txtPassword->text(), QString(10, QLatin1Char(' ')));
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
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    kxtest::DefinitionSession s;
    TfrmObject *conn = variantLogon();
    QVERIFY(conn);
    auto *theirs = new TfrmDBLink(conn, Other, QStringLiteral("theirs"), TDbLinkKind::ptOci, false, omDefine);
    theirs->txtUser->setText(QStringLiteral("changed"));
    theirs->Compile();
    QCOMPARE(s.messages().last(), QStringLiteral("他ユーザー所有のデータベースリンクは変更できません。"));
    kxtest::closeWindow(theirs);

    auto *w = new TfrmDBLink(conn, kxtest::dbParams().user, Name, TDbLinkKind::ptOci, false, omDefine);
    w->txtUser->setText(QStringLiteral("changed"));
    w->SetModified(true);
    QVERIFY_THROWS_EXCEPTION(EAbort, w->Compile());
    QCOMPARE(s.messages().last(), QStringLiteral("接続先パスワードを入力して下さい。"));

    // The source page as loaded holds the placeholder; the text stays.
    w->SetModified(false);
    w->pagObject->setCurrentWidget(w->tabSource);
    const QStringList source = w->fraMemo->txtSQL->Lines()->ToStringList();
    QVERIFY(source.join(QLatin1Char('\n')).contains(QLatin1String("IDENTIFIED BY '          '")));
    QVERIFY_THROWS_EXCEPTION(EAbort, w->Compile());
    QCOMPARE(s.messages().last(), QStringLiteral("パスワード（IDENTIFIED BY句）を入力してください。"));
    QCOMPARE(w->fraMemo->txtSQL->Lines()->ToStringList(), source);
    QVERIFY(s.previews.isEmpty());
    kxtest::closeWindow(w);
    conn->close();
}

void TestDbLinkWindow::previewWithoutPassword()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    kxtest::DefinitionSession s;
    TfrmObject *conn = variantLogon();
    QVERIFY(conn);
    auto *w = new TfrmDBLink(conn, kxtest::dbParams().user, Name, TDbLinkKind::ptOci, false, omDefine);
    w->txtPassword->setText(QStringLiteral("s3cret"));
    w->SetModified(true);
    try {
        w->Compile();
    } catch (const std::exception &) {
        // This server refuses the statements; the preview is what counts here.
    }
    QCOMPARE(s.previews.size(), 1);
    const QString preview = s.previews.first().join(QLatin1Char('\n'));
    QVERIFY2(preview.startsWith(QLatin1String("DROP DATABASE LINK \"Far a\"\"b\"\n;\nCREATE DATABASE LINK")),
             qPrintable(preview));
    QVERIFY(preview.contains(QLatin1String("IDENTIFIED BY '********'")));
    QVERIFY(!preview.contains(QLatin1String("s3cret")));
    kxtest::closeWindow(w);
    conn->close();
}

void TestDbLinkWindow::connectionTestFails()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    kxtest::DefinitionSession s;
    TfrmObject *conn = variantLogon();
    QVERIFY(conn);
    auto *w = new TfrmDBLink(conn, kxtest::dbParams().user, Name, TDbLinkKind::ptOci, true, omDefine);
    QVERIFY(w->actOpen->isEnabled());
    w->actOpenExecute();
    const QString text = s.messages().last();
    QVERIFY2(text.startsWith(QStringLiteral("下記エラーにより接続に失敗しました。")) && text.contains(QLatin1String("syntax error")),
             qPrintable(text));
    kxtest::closeWindow(w);
    conn->close();
}

QTEST_MAIN(TestDbLinkWindow)
#include "tst_dblinkwindow.moc"
