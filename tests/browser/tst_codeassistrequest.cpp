// An editor attached to a connection window asks for code assist and gets the
// candidates of that connection's default schema; after the connection window
// has gone, a request does nothing. The request waits for its catalog reads
// without holding anyone's typing, and its list opens only where it was asked for.
#include "browsertestwindow.h"

#include "browser/codeassistrequest.h"
#include "browser/frmobject.h"
#include "controls/kxcodeassist.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "editor/editorcontrol.h"
#include "editor/editorscreenstrings.h"
#include "editor/editorutils.h"
#include "support/logonwindow.h"
#include "support/editorfocus.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/windowfixture.h"
#include "support/tctlprobe.h"

#include <QLineEdit>

#include <QtTest>

// Drives code assist with real key presses in an editor attached to a logged-on connection window.
// The database tests build a WindowFixture, call open() to log on and attach the editor, type text
// that ends in a dot and look at the list through CodeAssistOf(). Two of them hold the session
// with another statement, so that the catalog reads stay unanswered while the test types or moves
// away. initTestCase() makes the tst_car schema that they read and cleanupTestCase() drops it.
class tst_codeassistrequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void editorAsksItsConnection();
    void requestWaitsWithoutHoldingTyping();
    void answerIsDroppedWhereTheEditorMovedOn_data();
    void answerIsDroppedWhereTheEditorMovedOn();

private:
    // A connection window on tst_car and a shown, focused editor attached to it.
    bool open(QPointer<TfrmObject> &form, TEditor &memo);
    static bool waiting(TEditor *memo) { return kxtest::codeAssistWaiting(memo); }
    kxtest::KeepEditorFocus m_keepFocus;
};

// Returns false when the logon gives no window or the editor does not end up active with the
// focus, so callers wrap it in QVERIFY. The form goes out through a QPointer, which turns null
// when a test deletes the window.
bool tst_codeassistrequest::open(QPointer<TfrmObject> &form, TEditor &memo)
{
    AppOption.CodeAssist = true;
    const kxtest::DbParams p = kxtest::dbParams();
    form = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, QStringLiteral("tst_car"), p.user,
                             p.password, clYellow);
    if (!form)
        return false;
    memo.resize(500, 200);
    memo.show();
    memo.activateWindow();
    memo.setFocus();
    // With this on, a typed dot starts a request, which is how the tests below ask for candidates.
    memo.CodeAssistCallOfDot = true;
    AttachCodeAssist(&memo, form, form);
    return QTest::qWaitForWindowActive(&memo) && memo.hasFocus();
}

void tst_codeassistrequest::initTestCase()
{
    EditorInitialize();
    qApp->installEventFilter(&m_keepFocus);
    KX_REQUIRE_DB();
    // The superuser owns the schema and its table, so the ordinary user that open() logs on as
    // gets its rights granted here.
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
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TkxScriptedPresenter &presenter = fixture.presenter;
    AppOption.CodeAssist = true;
    QPointer<TfrmObject> form;
    TEditor memo;
    QVERIFY(open(form, memo));
    QTest::keyClicks(&memo, QStringLiteral("select orders."));
    QTRY_VERIFY_WITH_TIMEOUT(CodeAssistOf(&memo), 30000);
    TkxCodeAssist *popup = CodeAssistOf(&memo);
    // The table has two columns and order_no stands at row 1, so row 0 is an entry that is not a
    // column.
    QCOMPARE(popup->RowCount(), 3);
    QCOMPARE(popup->RowCaption(1), QStringLiteral("order_no"));
    // One Down lands on row 1, and Return puts its caption behind the dot, leaving the typed text
    // in place.
    QTest::keyClick(&memo, Qt::Key_Down);
    QTest::keyClick(&memo, Qt::Key_Return);
    QCOMPARE(memo.Lines()->Text(), QStringLiteral("select orders.order_no"));
    QVERIFY(presenter.messages.isEmpty());

    // The editor outlives the window it was attached to, so the next dot is typed with no
    // connection behind it.
    delete form.data();
    QTest::keyClicks(&memo, QStringLiteral(" from orders."));
    QVERIFY(!CodeAssistOf(&memo));
}

void tst_codeassistrequest::requestWaitsWithoutHoldingTyping()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TkxScriptedPresenter &presenter = fixture.presenter;
    QLineEdit other; // another window
    other.show();
    QPointer<TfrmObject> form;
    TEditor memo;
    QVERIFY(open(form, memo));

    kxtest::CheckLoadBehindHeldSession(
        *form->Session().Connection(),
        [&] {
            // The start step empties the editor first, so text from an earlier start cannot spoil
            // the exact comparison below.
            memo.Clear();
            QTest::keyClicks(&memo, QStringLiteral("select orders."));
            // The key presses return while the session is still held, so no list can be open yet.
            QVERIFY(!CodeAssistOf(&memo));
        },
        [&] { return waiting(&memo); }, &memo, {&other},
        [&] {
            // State after the request was given up: no list, no message, and the typed text
            // untouched.
            QVERIFY(!CodeAssistOf(&memo));
            QCOMPARE(memo.Lines()->Text(), QStringLiteral("select orders."));
            QVERIFY(presenter.messages.isEmpty());
        },
        [&] {
            QVERIFY(CodeAssistOf(&memo));
            QCOMPARE(CodeAssistOf(&memo)->RowCaption(1), QStringLiteral("order_no"));
            CloseCodeAssist(&memo);
            QVERIFY(presenter.messages.isEmpty());
        });
}

void tst_codeassistrequest::answerIsDroppedWhereTheEditorMovedOn_data()
{
    QTest::addColumn<int>("move");
    QTest::newRow("caret moved") << 0;
    QTest::newRow("text typed") << 1;
    QTest::newRow("focus elsewhere") << 2;
}

void tst_codeassistrequest::answerIsDroppedWhereTheEditorMovedOn()
{
    KX_REQUIRE_DB();
    QFETCH(int, move);
    kxtest::WindowFixture<> fixture(kxtest::MainWindow::Hidden);
    TkxScriptedPresenter &presenter = fixture.presenter;
    QLineEdit other;
    other.show();
    QPointer<TfrmObject> form;
    TEditor memo;
    QVERIFY(open(form, memo));

    {
        // While the session is held the answer cannot arrive, which gives the test time to move
        // the editor on. Opening the gate afterwards makes the answer come too late.
        kxtest::HeldSession held(*form->Session().Connection());
        QTest::keyClicks(&memo, QStringLiteral("select orders."));
        QVERIFY(waiting(&memo));
        if (move == 0)
            QTest::keyClick(&memo, Qt::Key_Left);
        else if (move == 1)
            QTest::keyClicks(&memo, QStringLiteral("o"));
        else {
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        held.gate.open();
        // The request must be over before the list is checked; otherwise the check would pass just
        // because the answer was still out.
        QVERIFY(kxtest::WaitWhile([&] { return waiting(&memo); }));
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), 30000);
    }
    QVERIFY(!CodeAssistOf(&memo));
    QVERIFY(presenter.messages.isEmpty());

    // A later request where the caret stands opens its own list.
    memo.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&memo));
    // End brings the caret back behind the text after the Left case. In the typed case the line
    // becomes "select orders.o + orders.", and its last dot asks anew.
    QTest::keyClick(&memo, Qt::Key_End);
    QTest::keyClicks(&memo, QStringLiteral(" + orders."));
    QTRY_VERIFY_WITH_TIMEOUT(CodeAssistOf(&memo), 30000);
}

QTEST_MAIN(tst_codeassistrequest)
#include "tst_codeassistrequest.moc"
