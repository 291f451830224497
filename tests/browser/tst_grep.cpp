// The search-word dialog: what it returns for each answer, and the word's
// upper-casing when case does not matter.
#include "browser/frmgrep.h"
#include "support/twinpresenter.h"
#include "platform/rtl/modaldialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

// Tests a modal dialog by letting a scripted callback stand in for the user. The callback finds
// the controls by object name, fills them, clicks a button and hands back the dialog's result
// code, which decides what ShowWindow returns. One test compares the caller's three by-reference
// arguments against a table of answers. The other confirms a blank word and reads the complaint
// from the scripted presenter. Both runner scopes must exist before ShowWindow is called.
class TestGrep : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void blankWordKeepsTheDialogOpen();
};

void TestGrep::answers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("charCase");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("mode");
    QTest::newRow("upper-cased") << "select" << false << false << "SELECT" << 2;
    QTest::newRow("full-width letters too") << "ｓｅｌｅｃｔ表" << false << false << "ＳＥＬＥＣＴ表" << 2;
    QTest::newRow("as typed when case matters") << " abc " << true << false << " abc " << 2;
    // The expected word and mode are the values answers() passes in, although the callback has
    // typed "x" and picked the second radio button.
    QTest::newRow("cancel changes nothing") << "x" << true << true << "given" << 1;
}

void TestGrep::answers()
{
    QFETCH(QString, typed);
    QFETCH(bool, charCase);
    QFETCH(bool, cancel);
    QFETCH(QString, word);
    QFETCH(int, mode);
    bool boxStartedCleared = false;
    TkxModalRunnerScope runner([&](QDialog &d) {
        auto *box = d.findChild<QCheckBox *>(QStringLiteral("chkCharCase"));
        boxStartedCleared = !box->isChecked();
        // QVERIFY expands to a bare return on failure, which does not compile in a callback
        // returning int, so it sits in a void lambda of its own.
        [&] { QVERIFY(d.findChild<QRadioButton *>(QStringLiteral("rdoObject1"))->isChecked()); }();
        d.findChild<QLineEdit *>(QStringLiteral("txtGrepWord"))->setText(typed);
        d.findChild<QRadioButton *>(QStringLiteral("rdoObject2"))->setChecked(true);
        box->setChecked(charCase);
        d.findChild<QPushButton *>(cancel ? QStringLiteral("btnCancel") : QStringLiteral("btnOk"))->click();
        return d.result();
    });
    QString grepWord = QStringLiteral("given");
    int grepMode = 1;
    bool grepCase = true; // the box starts cleared whatever the caller passes
    QCOMPARE(TfrmGrep::ShowWindow(grepWord, grepMode, grepCase), !cancel);
    QVERIFY(boxStartedCleared);
    QCOMPARE(grepWord, word);
    QCOMPARE(grepMode, mode);
}

void TestGrep::blankWordKeepsTheDialogOpen()
{
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    bool keptOpen = false;
    TkxModalRunnerScope runner([&](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("txtGrepWord"))->setText(QStringLiteral("   "));
        d.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        // Read straight after the click: a result other than Accepted means OK was refused. The
        // callback then returns Rejected, so ShowWindow must give false.
        keptOpen = d.result() != QDialog::Accepted;
        return int(QDialog::Rejected);
    });
    QString word;
    int mode = 0;
    bool charCase = false;
    QVERIFY(!TfrmGrep::ShowWindow(word, mode, charCase));
    QVERIFY(keptOpen);
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages[0].text, QStringLiteral("検索する文字列を指定して下さい。"));
}

QTEST_MAIN(TestGrep)
#include "tst_grep.moc"
