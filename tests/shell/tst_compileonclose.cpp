// Closing a modified definition window and answering Yes to the compile
// question: the compile runs without a local wait, and the window goes once
// it has been stored; a compile a check refuses or the server rejects keeps
// the window and its edits, and a later compile of that window does not
// close it. On the table window and on a function's source window; and
// quitting the program with such a window goes on once the compile has been
// stored, and stops for good when it fails.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/kxconnectionmanager.h"
#include "controls/kxmemo.h"
#include "controls/kxstredit.h"
#include "controls/kxstringgrid.h"
#include "core/kxdialogpresenter.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/startup.h"
#include "editor/editorscreenstrings.h"
#include "frames/framemo.h"
#include "objects/frmsource.h"
#include "objects/objectswindows.h"
#include "platform/rtl/kxexception.h"
#include "relations/frmtable.h"
#include "relations/relationswindows.h"
#include "relations/tablewindowparts.h"
#include "shell/frmlogon.h"
#include "shell/frmmain.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/logonwait.h"
#include "support/runasuser.h"
#include "support/windowfixture.h"
#include "support/twinmodal.h"

#include <QComboBox>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

namespace {

const QString Schema = QStringLiteral("tst_cc \"S\"");

QString qn(const QString &name)
{
    return kxtest::qualifiedName(Schema, name);
}

QString tableComment()
{
    return kxtest::superScalar(QStringLiteral("SELECT coalesce(obj_description(%1::regclass, 'pg_class'), '-')")
                                   .arg(QuoteLiteral(qn(QStringLiteral("T 1")))));
}

QString columnDefault()
{
    return kxtest::superScalar(QStringLiteral("SELECT coalesce(pg_get_expr(D.adbin, D.adrelid), '-') FROM pg_attribute A"
                                              " LEFT JOIN pg_attrdef D ON D.adrelid = A.attrelid AND D.adnum = A.attnum"
                                              " WHERE A.attrelid = %1::regclass AND A.attname = 'a'")
                                   .arg(QuoteLiteral(qn(QStringLiteral("T 1")))));
}

// The table window's grid row of column a.
int rowOfA(TfrmTable *w)
{
    auto *grid = kxtest::child<TkxStringGrid>(w, "grdColumn");
    for (int r = 1; r < grid->RowCount(); ++r)
        if (grid->Cells(1, r) == QLatin1String("a"))
            return r;
    return -1;
}

// Waits until the window's compile has ended and whatever it started from
// the event loop has run; false when it did not end in time.
template <class W>
bool compileEnded(const QPointer<W> &w)
{
    if (!QTest::qWaitFor([&] { return !w || (!w->Compiling() && !w->DefineLoading()); }, 60000))
        return false;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

} // namespace

class TestCompileOnClose : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void tableWindow_data();
    void tableWindow();
    void sourceWindow();
    void quitting_data();
    void quitting();
};

void TestCompileOnClose::initTestCase()
{
    RegisterRelationsWindows();
    RegisterObjectsWindows();
}

void TestCompileOnClose::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
}

void TestCompileOnClose::init()
{
    if (kxtest::haveDatabase())
        kxtest::makeScratchSchema(Schema, QStringLiteral("CREATE TABLE %1 (a integer DEFAULT 1);").arg(qn(QStringLiteral("T 1"))));
}

void TestCompileOnClose::tableWindow_data()
{
    QTest::addColumn<QString>("defaultText");
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<QString>("message"); // the message of a check that refuses
    QTest::newRow("stored, then the window goes") << "1" << "integer" << "";
    QTest::newRow("server refuses: the window stays") << "tst_cc_no_such_function()" << "integer" << "";
    QTest::newRow("a check refuses: the window stays") << "1" << "" << "列の型を指定して下さい。";
}

void TestCompileOnClose::tableWindow()
{
    KX_REQUIRE_DB();
    QFETCH(QString, defaultText);
    QFETCH(QString, typeText);
    QFETCH(QString, message);
    const bool stores = defaultText == QLatin1String("1") && message.isEmpty();
    kxtest::WindowFixture<kxtest::DefinitionSession> fixture(kxtest::MainWindow::Shown);
    TfrmObject *conn = fixture.logon();
    QVERIFY(conn);
    QPointer<TfrmTable> w = kxtest::openTable(conn, Schema, QStringLiteral("T 1"));
    QVERIFY2(w, qPrintable(fixture.messages().join(QLatin1Char('|'))));
    auto *grid = kxtest::child<TkxStringGrid>(w, "grdColumn");
    QTest::keyClicks(kxtest::child<TkxStrEdit>(w, "txtComment"), QStringLiteral("stored"));
    QVERIFY(w->Modified());
    grid->setCells(5, rowOfA(w), defaultText);
    grid->setCells(2, rowOfA(w), typeText);
    QPointer<QMdiSubWindow> frame = w->SubWindow();
    fixture.presenter.answer(IDYES);
    QVERIFY(!frame->close()); // the compile has only begun

    QVERIFY(compileEnded(w));
    if (stores) {
        QTRY_VERIFY_WITH_TIMEOUT(frame.isNull() && w.isNull(), 30000);
        QCOMPARE(tableComment(), QStringLiteral("stored"));
        QCOMPARE(fixture.messages().size(), 1); // the close question only
        return;
    }
    // The window keeps its edits, and nothing was stored.
    QVERIFY(w && frame);
    QVERIFY(w->Modified());
    QCOMPARE(kxtest::child<TkxStrEdit>(w, "txtComment")->text(), QStringLiteral("stored"));
    QCOMPARE(tableComment(), QStringLiteral("-"));
    if (!message.isEmpty())
        QCOMPARE(fixture.messages().last(), message);

    // The close asked for is forgotten: the next compile, once mended, leaves
    // the window open.
    grid->setCells(5, rowOfA(w), QStringLiteral("2"));
    grid->setCells(2, rowOfA(w), QStringLiteral("integer"));
    w->Compile();
    QVERIFY(compileEnded(w));
    QCOMPARE(columnDefault(), QStringLiteral("2"));
    QCOMPARE(tableComment(), QStringLiteral("stored"));
    QVERIFY(w && frame && frame->isVisible());
    kxtest::closeWindow(w);
}

void TestCompileOnClose::sourceWindow()
{
    KX_REQUIRE_DB();
    kxtest::runAsUser(
        QStringLiteral("CREATE FUNCTION %1(a int) RETURNS int LANGUAGE sql AS 'SELECT a'").arg(qn(QStringLiteral("F 1"))));
    const QString oid = kxtest::superScalar(
        QStringLiteral("SELECT %1::regproc::oid").arg(QuoteLiteral(qn(QStringLiteral("F 1")))));
    kxtest::WindowFixture<kxtest::DefinitionSession> fixture(kxtest::MainWindow::Shown);
    TfrmObject *conn = fixture.logon();
    QVERIFY(conn);
    QPointer<TfrmSource> w = new TfrmSource(conn, Schema, QStringLiteral("F 1"), otFunction, omSource, oid.toLongLong());
    QVERIFY(kxtest::waitWhile(w.data(), &TfrmSource::DefineLoading));
    TkxMemo *memo = kxtest::child<TfraMemo>(w, "fraMemo")->Memo();
    QStringList lines = memo->Lines()->ToStringList();
    lines.replaceInStrings(QStringLiteral("SELECT a"), QStringLiteral("SELECT a + 41"));
    memo->SetLines(lines);
    w->SetModified(true);
    QPointer<QMdiSubWindow> frame = w->SubWindow();
    fixture.presenter.answer(IDYES);
    QVERIFY(!frame->close());
    QTRY_VERIFY_WITH_TIMEOUT(frame.isNull() && w.isNull(), 60000);
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT %1(1)").arg(qn(QStringLiteral("F 1")))), QStringLiteral("42"));
}

void TestCompileOnClose::quitting_data()
{
    QTest::addColumn<bool>("stores");
    QTest::newRow("stored: quitting goes on") << true;
    QTest::newRow("refused by the server: quitting stops") << false;
}

void TestCompileOnClose::quitting()
{
    KX_REQUIRE_DB();
    QFETCH(bool, stores);
    kxtest::DefinitionSession session;
    const QByteArray passFile = qgetenv("PGPASSFILE");
    qputenv("PGPASSFILE", (session.settings.root() + "/pgpass").toLocal8Bit());
    const auto restorePassFile = qScopeGuard([passFile] {
        if (passFile.isNull())
            qunsetenv("PGPASSFILE");
        else
            qputenv("PGPASSFILE", passFile);
    });
    InitializeCore();
    kxtest::SetDialogAnswer<TfrmLogon>([](TfrmLogon &) -> int {
        QTest::qFail("the logon dialog was shown", __FILE__, __LINE__);
        return QDialog::Rejected;
    });
    const auto noHook = qScopeGuard([] { SetModalRunner({}); });
    auto m = std::make_unique<TfrmMain>();
    kxtest::LogonFromCommandLine(*m, kxtest::logonSwitches(kxtest::dbParams()));
    QVERIFY(m->CurrentForm());
    QPointer<TfrmTable> w = kxtest::openTable(m->CurrentForm(), Schema, QStringLiteral("T 1"));
    QVERIFY(w);
    QTest::keyClicks(kxtest::child<TkxStrEdit>(w, "txtComment"), QStringLiteral("stored"));
    if (!stores)
        kxtest::child<TkxStringGrid>(w, "grdColumn")->setCells(5, rowOfA(w), QStringLiteral("tst_cc_no_such_function()"));
    session.presenter.answer(IDYES);
    QVERIFY(!m->close());
    if (stores) {
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!ConnectionManager, 60000);
        QCOMPARE(tableComment(), QStringLiteral("stored"));
        return;
    }
    QVERIFY(compileEnded(w));
    QVERIFY(w);
    QCOMPARE(tableComment(), QStringLiteral("-"));
    // The window closed later, its edits dropped, does not quit the program.
    session.presenter.answer(IDNO);
    QVERIFY(w->SubWindow()->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(w.isNull());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(ConnectionManager);
    QCOMPARE(kxtest::child<QComboBox>(*m, "cmbDBName")->count(), 1);
}

QTEST_MAIN(TestCompileOnClose)
#include "tst_compileonclose.moc"
