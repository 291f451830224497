/*
 * Runs one end-to-end scenario against a live PostgreSQL database. Setup builds a schema with two
 * tables, then the test logs on to it, adds a third table through the window's own session, and
 * checks the object list after a tree selection, a filter and a cleared filter. The steps build on
 * each other: the row counts depend on the extra table, and the second window's find box depends
 * on the filter typed in the first.
 */
#include "browsertestwindow.h"
#include "connectionwindowparts.h"

#include "core/kxoption.h"
#include "support/logonwindow.h"
#include "support/kxtestsupport.h"
#include "support/sessionsql.h"
#include "support/windowfixture.h"
#include "support/tctlprobe.h"

#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

// The object tree and list inside a real connection window: a node the user
// selects fills the list after the change delay, the find box filters on
// Enter, and the window's fields follow the list.
class tst_objectviewwindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void selectionAndFindBoxFillTheList();
};

void tst_objectviewwindow::initTestCase()
{
    KX_REQUIRE_DB();
    // The leading DROP clears leftovers of an aborted run. The GRANT lets the logon user create a
    // table here, since the schema is made by another role.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_objectviewwindow CASCADE;"
        "CREATE SCHEMA tst_objectviewwindow;"
        "CREATE TABLE tst_objectviewwindow.emp (id int);"
        "CREATE TABLE tst_objectviewwindow.dept (id int);"
        "GRANT USAGE, CREATE ON SCHEMA tst_objectviewwindow TO PUBLIC;"));
}

void tst_objectviewwindow::cleanupTestCase()
{
    // Qt Test calls this even when initTestCase skipped or failed, so the database is checked
    // again.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_objectviewwindow CASCADE"));
}

void tst_objectviewwindow::selectionAndFindBoxFillTheList()
{
    // Declared before the windows so that it is destroyed after them; TempDir points below its
    // root.
    const kxtest::TempSettings settings;
    AppOption = TkxOption();
    AppOption.TempDir = settings.root() + QLatin1Char('/');
    AppOption.UpdateToCommit = false; // the window works in an open transaction
    AppOption.TreeSort = 0;
    AppOption.TreeData = true;
    AppOption.Find = true;
    AppOption.FindAuto = true;
    BrowserTestWindow main;
    const kxtest::DbParams p = kxtest::dbParams();
    TfrmObject *form = kxtest::listRead(kxtest::LogonWindow(p.host, QString::number(p.port), p.database,
                                                          QStringLiteral("tst_objectviewwindow"), p.user, p.password,
                                                          clYellow));
    QVERIFY(form);
    // A table made in the window's own transaction is listed too.
    kxtest::executeSQL(form->Session(), QStringLiteral("CREATE TABLE tst_objectviewwindow.uncommitted (id int)"));

    TkxTreeNode *schema = kxtest::childNamed(kxtest::objectTree(form)->TopItem(0), QStringLiteral("tst_objectviewwindow"));
    QVERIFY(schema);
    QCOMPARE(kxtest::objectTree(form)->Selected(), schema);
    kxtest::objectTree(form)->setSelected(kxtest::childNamed(schema, QStringLiteral("TABLE")));
    // The list fills only after the change delay, so the count is polled. The three rows are dept,
    // emp and uncommitted.
    QTRY_COMPARE(kxtest::objectList(form)->ItemCount(), 3);
    QCOMPARE(kxtest::objectList(form)->Caption(0), QStringLiteral("dept"));
    QCOMPARE(kxtest::objectList(form)->ImageIndex(0), 45);

    // EM matches emp but neither dept nor uncommitted, which also shows that the filter ignores
    // case.
    kxtest::part<QComboBox>(form, "cmbFind")->setEditText(QStringLiteral("EM"));
    // Setting the text does not signal Enter, so the line edit's signal is emitted directly.
    emit kxtest::part<QComboBox>(form, "cmbFind")->lineEdit()->returnPressed();
    QVERIFY(kxtest::listRead(form));
    QCOMPARE(kxtest::objectList(form)->ItemCount(), 1);
    QCOMPARE(kxtest::objectList(form)->Caption(0), QStringLiteral("emp"));
    QCOMPARE(kxtest::part<QComboBox>(form, "cmbFind")->itemText(0), QStringLiteral("EM"));

    kxtest::part<QComboBox>(form, "cmbFind")->setEditText(QString());
    // With the text empty, the button applies the find box without Enter and all three rows
    // return.
    kxtest::part<QToolButton>(form, "btnWhere")->click();
    QVERIFY(kxtest::listRead(form));
    QCOMPARE(kxtest::objectList(form)->ItemCount(), 3);

    // The next connection window offers the filters typed before, none chosen.
    TfrmObject *again = kxtest::listRead(kxtest::LogonWindow(p.host, QString::number(p.port), p.database,
                                                           QStringLiteral("tst_objectviewwindow"), p.user,
                                                           p.password, clAqua));
    QVERIFY(again);
    QCOMPARE(kxtest::part<QComboBox>(again, "cmbFind")->itemText(0), QStringLiteral("EM"));
    QVERIFY(kxtest::part<QComboBox>(again, "cmbFind")->currentText().isEmpty());
}

QTEST_MAIN(tst_objectviewwindow)
#include "tst_objectviewwindow.moc"
