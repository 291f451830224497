// Helpers around controls: the Escape poll of long loops (Escape seen, other
// input held for later, nothing without an active window), selecting a combo
// item by exact text, and giving controls the shared display settings.
#include "core/kxregistry.h"
#include "platform/rtl/modaldialog.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "editor/editorcontrol.h"
#include "editor/editorprop.h"
#include "support/editorservicesscope.h"
#include "support/kxtestsupport.h"

#include <QColorDialog>

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

class KeyCounter : public QLineEdit
{
public:
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        ++presses;
        QLineEdit::keyPressEvent(e);
    }
};

} // namespace

class TestUiHelpers : public QObject
{
    Q_OBJECT

private slots:
    void escapeWithoutActiveWindow();
    void escapePollSeesEscapeAndHoldsOtherKeys();
    void loopHoldsOnlyItsOwnWindow();
    void stoppedLoopEndsBeforeWhatFollows();
    void selectComboItem_data();
    void selectComboItem();
    void controlOptions();
    void exitActiveControlCommitsWithoutMovingFocus();
    void colorDialogKeepsCustomColors();
    void standardButtonsSpeakJapanese();
};

void TestUiHelpers::escapeWithoutActiveWindow()
{
    QVERIFY(!QApplication::activeWindow());
    QVERIFY(!IsEscKeyDown());
}

void TestUiHelpers::escapePollSeesEscapeAndHoldsOtherKeys()
{
    KeyCounter edit;
    edit.show();
    edit.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    QVERIFY(!IsEscKeyDown());

    QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    QVERIFY(!IsEscKeyDown());
    QCOMPARE(edit.presses, 0); // held while the loop runs
    QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QVERIFY(IsEscKeyDown());
    QVERIFY(!IsEscKeyDown()); // seen once
    // After the loop the held key arrives.
    QCoreApplication::processEvents();
    QCOMPARE(edit.presses, 1);
    QCOMPARE(edit.text(), QStringLiteral("a"));
}

// A loop watches the window it runs in, also once the focus has gone to
// another window: that window's keys, Escape included, reach it at once.
void TestUiHelpers::loopHoldsOnlyItsOwnWindow()
{
    KeyCounter loop;
    KeyCounter other;
    loop.show();
    other.show();
    loop.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&loop));
    const TkxEscapeWatch watch(&loop);
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QCoreApplication::postEvent(&loop, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    QCoreApplication::postEvent(&other, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b")));
    QCoreApplication::postEvent(&other, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QVERIFY(!IsEscKeyDown());
    QCOMPARE(loop.presses, 0);
    QCOMPARE(other.presses, 2);
    QCOMPARE(other.text(), QStringLiteral("b"));
    QCoreApplication::postEvent(&loop, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QVERIFY(IsEscKeyDown());
    QCOMPARE(loop.presses, 0); // still held: the loop goes on until it looks
}

// A close asked during a loop stops the loop; what follows it runs once the
// loop has ended, never under it.
void TestUiHelpers::stoppedLoopEndsBeforeWhatFollows()
{
    QWidget window;
    QWidget elsewhere;
    window.show();
    elsewhere.show();
    bool followed = false;
    {
        TkxEscapeWatch watch(&window);
        QVERIFY(!TkxEscapeWatch::StopLoopsIn({&elsewhere}, [] { QFAIL("no loop runs there"); }));
        QVERIFY(!watch.Pressed());
        QVERIFY(TkxEscapeWatch::StopLoopsIn({&window}, [&followed] { followed = true; }));
        QVERIFY(watch.Pressed());
        QCoreApplication::processEvents();
        QVERIFY(!followed);
    }
    QTRY_VERIFY(followed);
}

void TestUiHelpers::selectComboItem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::newRow("exact") << "Beta" << 1;
    QTest::newRow("first of two") << "Gamma" << 2;
    QTest::newRow("case differs") << "beta" << -1;
    QTest::newRow("missing") << "Delta" << -1;
}

void TestUiHelpers::selectComboItem()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QComboBox combo;
    combo.addItems({QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma"), QStringLiteral("Gamma")});
    combo.setCurrentIndex(0);
    SelectComboItem(&combo, text);
    QCOMPARE(combo.currentIndex(), index);
}

void TestUiHelpers::controlOptions()
{
    QWidget main;
    SetMainForm(&main);
    auto *prop = new TEditorProp(&main);
    TkxEditorServicesScope services(prop);
    QFont font(QStringLiteral("DejaVu Sans Mono"), 17);
    prop->SetFont(font);
    prop->SetReserveWordList({QStringLiteral("SELECT"), QStringLiteral("FROM")});

    QPlainTextEdit plain;
    ApplyControlOptions(&plain);
    QCOMPARE(plain.font().pointSize(), 17);

    prop->Caret()->FreeCaret = false;
    TEditor editor;
    editor.Caret()->FreeCaret = true;
    editor.KeyDownAltKey = true;
    ApplyControlOptions(&editor);
    QCOMPARE(editor.font().pointSize(), 17);
    QCOMPARE(editor.ReserveWordList().Count(), 2);
    QVERIFY(!editor.DefaultCaretFreeCaret);
    QVERIFY(!editor.KeyDownAltKey);

    // A handler of a library above takes its controls first.
    QLineEdit other;
    int handled = 0;
    RegisterControlOptions([&](QWidget *w) { return w == &other && ++handled; });
    ApplyControlOptions(&other);
    QCOMPARE(handled, 1);
    SetMainForm(nullptr);
}

void TestUiHelpers::exitActiveControlCommitsWithoutMovingFocus()
{
    QWidget window;
    auto *edit = new QLineEdit(&window);
    new QLineEdit(&window);
    int finished = 0;
    connect(edit, &QLineEdit::editingFinished, [&] { ++finished; });
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("x"));
    ExitActiveControl();
    QCOMPARE(finished, 1);
    QCOMPARE(QApplication::focusWidget(), edit);
}

// Qt's own buttons, as a message box shows them, once Qt's Japanese texts are loaded.
void TestUiHelpers::standardButtonsSpeakJapanese()
{
    QVERIFY2(InstallQtTranslations(), "qtbase_ja is missing: scripts/setup.sh installs qt6-translations-l10n");
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrix for Postgres"), QStringLiteral("削除しますか?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QVERIFY2(box.button(QMessageBox::Yes)->text().contains(QStringLiteral("はい")), qPrintable(box.button(QMessageBox::Yes)->text()));
    QVERIFY(box.button(QMessageBox::No)->text().contains(QStringLiteral("いいえ")));
    QVERIFY(box.button(QMessageBox::Cancel)->text().contains(QStringLiteral("キャンセル")));
}

QTEST_MAIN(TestUiHelpers)
void TestUiHelpers::colorDialogKeepsCustomColors()
{
    kxtest::TempSettings settings;
    auto stored = [](const QString &name) {
        TkxRegistry reg;
        if (!reg.OpenKeyReadOnly(kxkeys::Colors()) || !reg.ValueExists(name))
            return QStringLiteral("<missing>");
        return reg.ReadString(name);
    };
    QList<QColor> offered;
    // No COLORS key yet: sixteen black custom colours; the user adds a red
    // one and confirms a blue colour.
    {
        TkxModalRunnerScope runner([&](QDialog &d) {
            for (int i = 0; i < 16; ++i)
                offered.append(QColorDialog::customColor(i));
            QColorDialog::setCustomColor(3, Qt::red);
            static_cast<QColorDialog &>(d).setCurrentColor(Qt::blue);
            d.accept();
            return d.result();
        });
        TColor color = clWhite;
        QVERIFY(ExecuteColorDialog(nullptr, color));
        QCOMPARE(int(color), int(RGB(0, 0, 255)));
    }
    QCOMPARE(offered, QList<QColor>(16, QColor(Qt::black)));
    QCOMPARE(stored(QStringLiteral("Color_A")), QStringLiteral("ColorA=000000"));
    QCOMPARE(stored(QStringLiteral("Color_D")), QStringLiteral("ColorD=0000FF"));
    QCOMPARE(stored(QStringLiteral("Color_P")), QStringLiteral("ColorP=000000"));

    // Cancel: the colour stays, the custom colours are read back and written again.
    offered.clear();
    {
        TkxModalRunnerScope runner([&](QDialog &d) {
            for (int i = 0; i < 16; ++i)
                offered.append(QColorDialog::customColor(i));
            QColorDialog::setCustomColor(0, Qt::green);
            d.reject();
            return d.result();
        });
        TColor color = clWhite;
        QVERIFY(!ExecuteColorDialog(nullptr, color));
        QCOMPARE(int(color), int(clWhite));
    }
    QCOMPARE(offered.at(3), QColor(Qt::red));
    QCOMPARE(stored(QStringLiteral("Color_A")), QStringLiteral("ColorA=00FF00"));
}

#include "tst_uihelpers.moc"
