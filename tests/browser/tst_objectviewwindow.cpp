#include "browsertestwindow.h"

#include "core/kxoption.h"
#include "support/kxtestsupport.h"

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
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_objectviewwindow CASCADE;"
        "CREATE SCHEMA tst_objectviewwindow;"
        "CREATE TABLE tst_objectviewwindow.emp (id int);"
        "CREATE TABLE tst_objectviewwindow.dept (id int);"
        "GRANT USAGE, CREATE ON SCHEMA tst_objectviewwindow TO PUBLIC;"));
}

void tst_objectviewwindow::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_objectviewwindow CASCADE"));
}

void tst_objectviewwindow::selectionAndFindBoxFillTheList()
{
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
    TfrmObject *form = TfrmObject::Logon(p.host, QString::number(p.port), p.database,
                                         QStringLiteral("tst_objectviewwindow"), p.user, p.password, clYellow);
    QVERIFY(form);
    // A table made in the window's own transaction is listed too.
    form->ExecuteSQL(QStringLiteral("CREATE TABLE tst_objectviewwindow.uncommitted (id int)"));

    TkxTreeNode *schema = form->lstTree->TopItem(0)->FindName(QStringLiteral("tst_objectviewwindow"), false);
    QVERIFY(schema);
    QCOMPARE(form->lstTree->Selected(), schema);
    form->lstTree->setSelected(schema->FindName(QStringLiteral("TABLE"), false));
    QTRY_COMPARE(form->lstObject->ItemCount(), 3);
    QCOMPARE(form->FViewType, QStringLiteral("TABLE"));
    QCOMPARE(form->g_TreeDispState, QStringLiteral("TABLE"));
    QCOMPARE(form->lstObject->Caption(0), QStringLiteral("dept"));
    QCOMPARE(form->lstObject->ImageIndex(0), 45);

    form->cmbFind->setEditText(QStringLiteral("EM"));
    emit form->cmbFind->lineEdit()->returnPressed();
    QCOMPARE(form->lstObject->ItemCount(), 1);
    QCOMPARE(form->lstObject->Caption(0), QStringLiteral("emp"));
    QCOMPARE(form->cmbFind->itemText(0), QStringLiteral("EM"));

    form->cmbFind->setEditText(QString());
    form->btnWhere->click();
    QCOMPARE(form->lstObject->ItemCount(), 3);

    // The next connection window offers the filters typed before, none chosen.
    TfrmObject *again = TfrmObject::Logon(p.host, QString::number(p.port), p.database,
                                          QStringLiteral("tst_objectviewwindow"), p.user, p.password, clAqua);
    QVERIFY(again);
    QCOMPARE(again->cmbFind->itemText(0), QStringLiteral("EM"));
    QVERIFY(again->cmbFind->currentText().isEmpty());
}

QTEST_MAIN(tst_objectviewwindow)
#include "tst_objectviewwindow.moc"
