// The synonym window offscreen: refused on a server without synonyms by
// every opener, and, with the connection marked as the server variant, a new
// synonym of an object filled in from the object and compiled to the text
// the preview shows (the server here cannot run it).
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/objectopener.h"
#include "browser/toolwindowopener.h"
#include "controls/kxcombobox.h"
#include "controls/kxstredit.h"
#include "core/kxsession.h"
#include "core/objecttypes.h"
#include "objects/frmsynonym.h"
#include "objects/objectswindows.h"
#include "platform/rtl/kxexception.h"
#include "support/child.h"
#include "support/compilewait.h"
#include "support/kxtestsupport.h"

#include <QtTest>

namespace {

// Opens the synonym window through the two general openers, then drives its controls by name and
// reads back what a DefinitionSession recorded: messages and previews. Both tests log on by
// themselves and depend on the scratch schema made once in initTestCase, and without a database
// they skip. Which path is tested turns on the session's server variant flag, which the refusal
// test needs off and the other sets by hand.
const QString Schema = QStringLiteral("tst_synwin \"S\" 日本");
const QString Refusal = QStringLiteral("接続中のサーバではシノニムを使用できません。");

} // namespace

class TestSynonymWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void refusedWithoutSynonyms_data();
    void refusedWithoutSynonyms();
    void newSynonymOfAnObject();
};

void TestSynonymWindow::initTestCase()
{
    RegisterObjectsWindows();
    if (!kxtest::haveDatabase())
        return;
    // The table is named after a keyword, so the statements about it work only if the name stays
    // quoted.
    kxtest::makeScratchSchema(Schema, QStringLiteral("CREATE TABLE %1.\"select\" (id int);").arg(QuoteName(Schema)));
}

void TestSynonymWindow::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
}

void TestSynonymWindow::refusedWithoutSynonyms_data()
{
    // 0 and 1 go through OpenObjectWindow, with and without an object name; 2 goes through
    // OpenToolWindow with a table as the target.
    QTest::addColumn<int>("opener");
    QTest::newRow("object list, existing") << 0;
    QTest::newRow("object list, new") << 1;
    QTest::newRow("synonym of an object") << 2;
}

void TestSynonymWindow::refusedWithoutSynonyms()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    QFETCH(int, opener);
    kxtest::DefinitionSession s;
    TfrmObject *conn = kxtest::logon();
    QVERIFY(conn);
    QVERIFY(!conn->Session().IsAdvancedServer());
    if (opener == 2) {
        TToolWindowArgs args;
        args.Schema = Schema;
        args.TableSchema = Schema;
        args.TableName = QStringLiteral("select");
        args.ObjectTypeName = QStringLiteral("TABLE");
        // The two openers report a refusal differently: this one throws EAbort, while
        // OpenObjectWindow below returns a value that tests false.
        QVERIFY_THROWS_EXCEPTION(EAbort, OpenToolWindow(conn, TToolWindow::Synonym, args));
    } else {
        TObjectWindowArgs args;
        args.ObjectType = otSynonym;
        args.Schema = Schema;
        args.ObjectName = opener == 0 ? QStringLiteral("Syn") : QString();
        QVERIFY(!OpenObjectWindow(conn, args));
    }
    // Comparing the whole list also proves that the refusal is reported once, not by several
    // layers in turn.
    QCOMPARE(s.messages(), QStringList{Refusal});
    QCOMPARE(s.presenter.messages.first().icon, TkxMessageIcon::Exclamation);
    QVERIFY(s.previews.isEmpty());
    conn->close();
}

void TestSynonymWindow::newSynonymOfAnObject()
{
    if (!kxtest::haveDatabase())
        QSKIP("no test cluster");
    kxtest::DefinitionSession s;
    TfrmObject *conn = kxtest::logon();
    QVERIFY(conn);
    // This changes the client's view alone; the server stays as it is, which is why running the
    // statement later may fail.
    conn->Session().SetAdvancedServer(true);
    TToolWindowArgs args;
    args.Schema = Schema;
    args.TableSchema = Schema;
    args.TableName = QStringLiteral("select");
    args.ObjectTypeName = QStringLiteral("TABLE");
    auto *w = qobject_cast<TfrmSynonym *>(OpenToolWindow(conn, TToolWindow::Synonym, args));
    QVERIFY(w);
    QVERIFY(w->IsNew());
    // Values taken over from the object count as a change, although nothing has been typed yet.
    QVERIFY(w->Modified());
    QCOMPARE(kxtest::child<TkxStrEdit>(w, "txtName")->text(), QStringLiteral("select"));
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbTableOwner")->currentText(), Schema);
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbType")->currentText(), QStringLiteral("TABLE"));

    // Without a target nothing is previewed.
    kxtest::child<TkxComboBox>(w, "cmbTableName")->setText(QString());
    QVERIFY_THROWS_EXCEPTION(EAbort, w->Compile());
    QCOMPARE(s.messages().last(), QStringLiteral("オブジェクト名を入力して下さい。"));
    QVERIFY(s.previews.isEmpty());

    kxtest::child<TkxComboBox>(w, "cmbTableName")->setText(QStringLiteral("select"));
    try {
        w->Compile();
    } catch (const std::exception &) {
        // This server refuses CREATE SYNONYM; the text is what counts here.
    }
    // The previews and the window's state are read after the compile has ended, since Compile()
    // may return earlier.
    QVERIFY(kxtest::waitCompiled(w));
    QCOMPARE(s.previews.size(), 1);
    const QString qs = QuoteRawName(Schema);
    // Both %1 take the same schema: synonym and target share schema and name here. The semicolon
    // stands on a line of its own.
    QCOMPARE(s.previews.first().join(QLatin1Char('\n')),
             QStringLiteral("CREATE SYNONYM %1.\"select\"\n FOR %1.\"select\"\n;").arg(qs));
    // A refused CREATE must leave the window new, so that it still stands for an object not yet
    // made.
    QVERIFY(w->IsNew());
    // The flag goes back before the windows close, so closing runs with the server's real variant.
    conn->Session().SetAdvancedServer(false);
    kxtest::closeWindow(w);
    conn->close();
}

QTEST_MAIN(TestSynonymWindow)
#include "tst_synonymwindow.moc"
