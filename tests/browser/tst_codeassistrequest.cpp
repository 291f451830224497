// An editor attached to a connection window asks for code assist and gets the
// candidates of that connection's default schema; after the connection window
// has gone, a request does nothing.
#include "browsertestwindow.h"

#include "browser/codeassistrequest.h"
#include "browser/frmobject.h"
#include "controls/kxcodeassist.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "editor/editorcontrol.h"
#include "editor/editorscreenstrings.h"
#include "editor/editorutils.h"
#include "support/kxtestsupport.h"

#include <QtTest>

class tst_codeassistrequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void editorAsksItsConnection();
};

void tst_codeassistrequest::initTestCase()
{
    EditorInitialize();
    KX_REQUIRE_DB();
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_car CASCADE; CREATE SCHEMA tst_car;"
                                       "CREATE TABLE tst_car.orders (order_no int PRIMARY KEY, placed date);"
                                       "GRANT USAGE ON SCHEMA tst_car TO %1; GRANT SELECT ON tst_car.orders TO %1;")
                            .arg(kxtest::dbParams().user));
}

void tst_codeassistrequest::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_car CASCADE;"));
}

void tst_codeassistrequest::editorAsksItsConnection()
{
    KX_REQUIRE_DB();
    kxtest::TempSettings settings;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    BrowserTestWindow main;
    AppOption.CodeAssist = true;
    const kxtest::DbParams p = kxtest::dbParams();
    QPointer<TfrmObject> form = TfrmObject::Logon(p.host, QString::number(p.port), p.database,
                                                  QStringLiteral("tst_car"), p.user, p.password, clYellow);
    QVERIFY(form);

    TEditor memo;
    memo.resize(500, 200);
    memo.show();
    memo.CodeAssistCallOfDot = true;
    AttachCodeAssist(&memo, form, form);
    QTest::keyClicks(&memo, QStringLiteral("select orders."));
    TkxCodeAssist *popup = CodeAssistOf(&memo);
    QVERIFY(popup);
    QCOMPARE(popup->RowCount(), 3);
    QCOMPARE(popup->RowCaption(1), QStringLiteral("order_no"));
    QTest::keyClick(&memo, Qt::Key_Down);
    QTest::keyClick(&memo, Qt::Key_Return);
    QCOMPARE(memo.Lines()->Text(), QStringLiteral("select orders.order_no"));
    QVERIFY(presenter.messages.isEmpty());

    delete form.data();
    QTest::keyClicks(&memo, QStringLiteral(" from orders."));
    QVERIFY(!CodeAssistOf(&memo));
}

QTEST_MAIN(tst_codeassistrequest)
#include "tst_codeassistrequest.moc"
