// The text editor dialog: what it hands back for each answer, NULL taken back
// by typing, the JSON button, and the size it keeps between openings.
#include "controls/frmmemo.h"
#include "controls/kxmemo.h"
#include "platform/rtl/modaldialog.h"
#include "support/child.h"
#include "support/kxtestsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

namespace {
using kxtest::child;
} // namespace

// Drives the memo dialog through ShowWindow without a user. Each test installs a
// TkxModalRunnerScope whose callback receives the dialog, works its child widgets by object name
// and returns the dialog's result, which ShowWindow passes back as 1 for OK or 2 for Cancel. Text
// and NULL flag go in and come out by reference, so the checks after the call read the caller's
// own variables. The runner has to be in place before ShowWindow is called.
class TestFrmMemo : public QObject
{
    Q_OBJECT

private slots:
    void answers();
    void jsonButton();
    void keepsItsSize();
    void tabGoesIntoTheText();
};

void TestFrmMemo::answers()
{
    // Declared before the runners so that it outlives each opening of the dialog, which keeps its
    // size in the settings.
    kxtest::TempSettings settings;
    // Read-only: OK is disabled and nothing comes back.
    QString text = QStringLiteral("given");
    bool isNull = false;
    // Starts as true, so the later check passes only if the callback ran and saw the button
    // disabled.
    bool okEnabled = true;
    {
        TkxModalRunnerScope runner([&](QDialog &d) {
            okEnabled = child<QPushButton>(d, "btnOk")->isEnabled();
            // Gives Cancel an edit to throw away: the text must still be "given" afterwards.
            child<TkxMemo>(d, "txtComment")->Lines()->SetTextStr(QStringLiteral("changed"));
            child<QPushButton>(d, "btnCancel")->click();
            return d.result();
        });
        QCOMPARE(TfrmMemo::ShowWindow(text, isNull, true, true), 2);
    }
    QVERIFY(!okEnabled);
    QCOMPARE(text, QStringLiteral("given"));

    // NULL on, one character typed: the typed text with NULL off.
    isNull = true;
    bool nullShown = false;
    {
        TkxModalRunnerScope runner([&](QDialog &d) {
            auto *memo = child<TkxMemo>(d, "txtComment");
            nullShown = child<QCheckBox>(d, "chkNull")->isChecked();
            // A Qt widget takes the keyboard focus only once it is visible, hence show before
            // setFocus.
            d.show();
            memo->setFocus();
            QTest::keyClicks(memo, QStringLiteral("x"));
            child<QPushButton>(d, "btnOk")->click();
            return d.result();
        });
        QCOMPARE(TfrmMemo::ShowWindow(text, isNull, true, false), 1);
    }
    QVERIFY(nullShown);
    QVERIFY(!isNull);
    // The x follows the old text, so NULL did not discard "given" and the caret started at its
    // end.
    QCOMPARE(text, QStringLiteral("givenx"));
}

void TestFrmMemo::jsonButton()
{
    kxtest::TempSettings settings;
    QString text = QStringLiteral("{a:1,b:[1,2]}");
    bool isNull = false;
    bool visible = true;
    {
        TkxModalRunnerScope runner([&](QDialog &d) {
            // The dialog is not shown here, so isVisible would be false for any child; isHidden
            // tells whether the button itself was hidden.
            visible = !child<QPushButton>(d, "btnJsonShaping")->isHidden();
            return 2;
        });
        TfrmMemo::ShowWindow(text, isNull, false, false);
    }
    QVERIFY(!visible);

    TkxModalRunnerScope runner([&](QDialog &d) {
        visible = !child<QPushButton>(d, "btnJsonShaping")->isHidden();
        child<QPushButton>(d, "btnJsonShaping")->click();
        child<QPushButton>(d, "btnOk")->click();
        return d.result();
    });
    // The fifth argument is what brings the JSON button up; the opening above left it out.
    QCOMPARE(TfrmMemo::ShowWindow(text, isNull, false, false, true), 1);
    QVERIFY(visible);
    // Seven lines: the opening brace, a, the start of b, its two elements, the closing bracket and
    // the closing brace.
    QCOMPARE(text.split(QStringLiteral("\r\n")).size(), 7);
}

void TestFrmMemo::keepsItsSize()
{
    kxtest::TempSettings settings;
    QString text;
    bool isNull = false;
    {
        TkxModalRunnerScope runner([](QDialog &d) {
            d.resize(500, 321);
            return 2; // also after Cancel
        });
        TfrmMemo::ShowWindow(text, isNull, false, false);
    }
    // A default QSize is invalid, so the comparison cannot pass unless the second callback ran.
    QSize size;
    TkxModalRunnerScope runner([&](QDialog &d) {
        size = d.size();
        return 2;
    });
    TfrmMemo::ShowWindow(text, isNull, false, false);
    QCOMPARE(size, QSize(500, 321));
}

// Tab and Shift+Tab are the editor's keys, not the dialog's focus chain.
void TestFrmMemo::tabGoesIntoTheText()
{
    kxtest::TempSettings settings;
    QString text = QStringLiteral("abc");
    bool isNull = true;
    bool stayed = false;
    TkxModalRunnerScope runner([&](QDialog &d) {
        auto *memo = child<TkxMemo>(d, "txtComment");
        d.show();
        d.activateWindow();
        // Real focus needs an active window; if it never comes, returning 2 makes the comparison
        // with 1 fail.
        if (!QTest::qWaitForWindowActive(&d))
            return 2;
        memo->setFocus();
        if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == memo; }))
            return 2;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        // Keys go to whichever widget has the focus, not to the memo by name, so a Tab that moved
        // the focus would carry the X away with it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("X"));
        stayed = QApplication::focusWidget() == memo;
        child<QPushButton>(d, "btnOk")->click();
        return d.result();
    });
    QCOMPARE(TfrmMemo::ShowWindow(text, isNull, true, false), 1);
    QVERIFY(stayed);
    // "Xabc" is 4 characters, so a longer text proves that some indentation is left after Tab and
    // Shift+Tab.
    QVERIFY2(text.endsWith(QLatin1String("Xabc")) && text.size() > 4, qPrintable(text));
    QCOMPARE(text.left(text.size() - 4).trimmed(), QString()); // indented by blanks or tabs only
}

QTEST_MAIN(TestFrmMemo)
#include "tst_frmmemo.moc"
