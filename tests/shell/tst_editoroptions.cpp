// The editor options dialog: its two checks on OK, the reserved words it
// stores (memory and settings alike), Cancel after edits that showed in the
// dialog, the format preview's rules, and the new settings in the memos of
// every open window.
#include "controls/kxmemo.h"
#include "core/editorsettings.h"
#include "support/twinpresenter.h"
#include "core/kxregistry.h"
#include "platform/rtl/modaldialog.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "core/tooloptions.h"
#include "editor/editorcontrol.h"
#include "editor/editorhighlighter.h"
#include "editor/editorprop.h"
#include "shell/frmeditoroption.h"
#include "shell/frmmain.h"
#include "support/child.h"
#include "support/kxtestsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

using kxtest::child;

// What the dialog may change, restored afterwards.
struct EditorStateScope
{
    // These initialisers copy the globals at the moment the scope is declared, so a test declares
    // it before it builds the dialog. The tests also read words, format, dot and delay as the
    // values expected when nothing was stored.
    QStringList words = ReserveWordList.toStringList();
    TFormatOption format = FormatOption;
    bool dot = CodeAssistOption.CodeAssistCallOfDot;
    bool delayShow = CodeAssistOption.CodeAssistDelayShow;
    int delay = CodeAssistOption.CodeAssistDelayTime;
    // Runs on every way out of a test, also when a failed QCOMPARE returns early. It covers these
    // globals alone: the shared editor settings and the stored settings keep what a test gave
    // them, unless the test puts them back itself.
    ~EditorStateScope()
    {
        // Emptied first, so that the list ends with the saved words alone and not with the test's
        // words before them.
        ReserveWordList.Clear();
        ReserveWordList.AddStrings(words);
        FormatOption = format;
        CodeAssistOption.CodeAssistCallOfDot = dot;
        CodeAssistOption.CodeAssistDelayShow = delayShow;
        CodeAssistOption.CodeAssistDelayTime = delay;
    }
};

// A reserved word is the name of a value under the RESERVE key, not its data, so the value names
// are the whole list. A key that cannot be opened gives an empty list.
QStringList storedReserveWords()
{
    TkxRegistry reg;
    if (!reg.OpenKeyReadOnly(RegistryRoot + QStringLiteral("\\RESERVE")))
        return {};
    QStringList names = reg.GetValueNames();
    // Sorted so that a comparison does not depend on the order in which the names are listed. The
    // sort is case-sensitive, so capitals come before small letters.
    names.sort();
    return names;
}

} // namespace

// The slots run in the order declared here and share one main window, so whatever a slot leaves in
// the shared settings is the starting state of the next one.
class tst_EditorOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void okRefuses_data();
    void okRefuses();
    void reserveWordsAreStored();
    void cancelChangesNothing();
    void formatPreviewRules();
    void elementsReachTheSample();
    void memosOfEveryWindowTakeTheSettings();
    void missingFontShowsTheFamilyDrawn();
    void freeCaretFollowsOnlyTheDialog_data();
    void freeCaretFollowsOnlyTheDialog();

private:
    // Declared before m_main, so that the main window is destroyed first even if cleanupTestCase
    // did not release both.
    std::unique_ptr<kxtest::TempSettings> m_home;
    std::unique_ptr<TfrmMain> m_main;
};

void tst_EditorOptions::initTestCase()
{
    // Made before InitializeCore and the main window, and released after both, so that it is in
    // place whenever either of them touches the settings.
    m_home = std::make_unique<kxtest::TempSettings>();
    QApplication::setApplicationName(QStringLiteral("Kestrix for Postgres"));
    InitializeCore();
    m_main = std::make_unique<TfrmMain>();
}

void tst_EditorOptions::cleanupTestCase()
{
    // The reverse of initTestCase: the window goes while the core it uses is still up, and the
    // temporary settings go last.
    m_main.reset();
    FinalizeCore();
    m_home.reset();
}

// The delay rows lie outside the range of 200 to 5000. The word rows use exactly 200 and 5000, so
// getting their own message also shows that both limits are accepted.
void tst_EditorOptions::okRefuses_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    const QString delayMessage = QStringLiteral("コード補完遅延(ミリ秒)は200以上5000以下の整数で入力して下さい。");
    QTest::newRow("delay 100") << 100 << "SELECT" << "tabGeneral" << delayMessage << MB_ICONWARNING;
    QTest::newRow("delay 5001") << 5001 << "SELECT" << "tabGeneral" << delayMessage << MB_ICONWARNING;
    // The second line is " NOT NULL " with blanks at both ends, yet the message quotes "NOT NULL":
    // the word is trimmed first, and only a blank left inside it is refused. This message carries
    // no icon flag, hence 0.
    QTest::newRow("two words on a line") << 200 << "SELECT\n NOT NULL \nFROM" << "tabReserve"
                                         << "予約語に空白が含まれているため登録できません。(NOT NULL)" << 0;
    QTest::newRow("full-width blank") << 5000 << "A　B" << "tabReserve" << "予約語に空白が含まれているため登録できません。(A　B)" << 0;
}

void tst_EditorOptions::okRefuses()
{
    QFETCH(int, delay);
    QFETCH(QString, words);
    QFETCH(QString, page);
    QFETCH(QString, message);
    QFETCH(int, icon);
    EditorStateScope scope;
    TkxScriptedPresenter presenter;
    // The presenter records the message in place of a box that would wait for an answer. It is
    // declared before its scope, so it outlives it.
    TkxPresenterScope presenterScope(&presenter);
    TfrmEditorOption dialog(m_main.get(), m_main->SharedEditorProp());
    child<QSpinBox>(dialog, QStringLiteral("spnCodeAssistDelayTime"))->setValue(delay);
    child<QPlainTextEdit>(dialog, QStringLiteral("txtReserve"))->setPlainText(words);
    child<QPushButton>(dialog, QStringLiteral("btnOk"))->click();
    // A QDialog starts with the result Rejected, so this shows that OK did not accept the dialog.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages.first().text, message);
    // The mask keeps the icon bits alone; the flags for the buttons do not matter here.
    QCOMPARE(presenter.messages.first().flags & MB_ICONMASK, icon);
    // A refusal also turns to the page that holds the wrong entry, whichever page was open before.
    QCOMPARE(child<QTabWidget>(dialog, QStringLiteral("pagEditor"))->currentWidget()->objectName(), page);
    // Both options are compared in every row: a wrong word must also keep a valid delay such as
    // 200 from being stored, and a wrong delay must keep the words out.
    QCOMPARE(CodeAssistOption.CodeAssistDelayTime, scope.delay);
    QCOMPARE(ReserveWordList.toStringList(), scope.words);
}

void tst_EditorOptions::reserveWordsAreStored()
{
    EditorStateScope scope;
    {
        // The block ends the registry object before the dialog writes to the same key.
        TkxRegistry reg;
        QVERIFY(reg.OpenKey(RegistryRoot + QStringLiteral("\\RESERVE"), true));
        // A word from an earlier session that is not in the dialog's text. It must be gone after
        // OK, so the key is replaced and not merely added to.
        reg.WriteString(QStringLiteral("OLDWORD"), QString());
    }
    TfrmEditorOption dialog(m_main.get(), m_main->SharedEditorProp());
    // Leading empty lines, blanks around words and runs of empty lines leave
    // no empty word behind.
    child<QPlainTextEdit>(dialog, QStringLiteral("txtReserve"))
        ->setPlainText(QStringLiteral("\n\n  select  \nFROM\n\n\n\nABC\n"));
    child<QPushButton>(dialog, QStringLiteral("btnOk"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Typed as select, FROM, ABC and expected sorted by character code: A, F, then the small s.
    // The case of a word is kept, so "select" stays in small letters.
    const QStringList expected = {QStringLiteral("ABC"), QStringLiteral("FROM"), QStringLiteral("select")};
    QCOMPARE(ReserveWordList.toStringList(), expected);
    // OK has to reach three places: the global list, the list of the shared editor settings and
    // the stored key.
    QCOMPARE(m_main->SharedEditorProp()->ReserveWordList().toStringList(), expected);
    QCOMPARE(storedReserveWords(), expected);
}

void tst_EditorOptions::cancelChangesNothing()
{
    EditorStateScope scope;
    const QFont font = m_main->SharedEditorProp()->Font();
    TfrmEditorOption dialog(m_main.get(), m_main->SharedEditorProp());
    child<QRadioButton>(dialog, QStringLiteral("rdoItemReturn1"))->setChecked(true); // the preview changes
    // The size must differ from the present one, or the last check would pass without an edit: 30
    // becomes 31, any other size becomes 30. The check box below is inverted for the same reason.
    child<QSpinBox>(dialog, QStringLiteral("spnFontSize"))->setValue(font.pointSize() == 30 ? 31 : 30);
    // 4321 lies within 200 to 5000, so the range check would let it pass; it is Cancel that keeps
    // it out.
    child<QSpinBox>(dialog, QStringLiteral("spnCodeAssistDelayTime"))->setValue(4321);
    child<QCheckBox>(dialog, QStringLiteral("chkCodeAssistCallOfDot"))->setChecked(!CodeAssistOption.CodeAssistCallOfDot);
    child<QPlainTextEdit>(dialog, QStringLiteral("txtReserve"))->setPlainText(QStringLiteral("ONLY"));
    child<QPushButton>(dialog, QStringLiteral("btnCancel"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(FormatOption == scope.format);
    QCOMPARE(CodeAssistOption.CodeAssistDelayTime, scope.delay);
    QCOMPARE(CodeAssistOption.CodeAssistCallOfDot, scope.dot);
    QCOMPARE(ReserveWordList.toStringList(), scope.words);
    QCOMPARE(m_main->SharedEditorProp()->Font().pointSize(), font.pointSize());
}

void tst_EditorOptions::formatPreviewRules()
{
    EditorStateScope scope;
    TfrmEditorOption dialog(m_main.get(), m_main->SharedEditorProp());
    auto *preview = child<TkxMemo>(dialog, QStringLiteral("txtFormat"));
    // The text to compare with is taken before the first click. The test needs a starting format
    // other than choice 1: setChecked on a button already checked emits nothing, and the preview
    // would then equal this text.
    const QString before = preview->Lines()->Text();
    child<QRadioButton>(dialog, QStringLiteral("rdoItemReturn1"))->setChecked(true);
    // With choice 1 the positions of comma and AND have no say, so both groups are disabled;
    // choice 0 enables them again.
    QVERIFY(!child<QGroupBox>(dialog, QStringLiteral("rdoCommaPos"))->isEnabled());
    QVERIFY(!child<QGroupBox>(dialog, QStringLiteral("rdoAndPos"))->isEnabled());
    QVERIFY(preview->Lines()->Text() != before);
    QVERIFY(FormatOption == scope.format); // only the preview follows
    child<QRadioButton>(dialog, QStringLiteral("rdoItemReturn0"))->setChecked(true);
    QVERIFY(child<QGroupBox>(dialog, QStringLiteral("rdoCommaPos"))->isEnabled());
    child<QRadioButton>(dialog, QStringLiteral("rdoReserveTran1"))->setChecked(true);
    child<QPushButton>(dialog, QStringLiteral("btnOk"))->click();
    // The digit at the end of a radio button's name is the value stored: rdoReserveTran1 gives 1
    // and rdoItemReturn0 gives 0.
    QCOMPARE(FormatOption.ReserveTrans, 1);
    QCOMPARE(FormatOption.ItemReturn, 0);
}

void tst_EditorOptions::elementsReachTheSample()
{
    EditorStateScope scope;
    TfrmEditorOption dialog(m_main.get(), m_main->SharedEditorProp());
    auto *list = child<QListWidget>(dialog, QStringLiteral("lstColors"));
    auto *sample = child<TEditor>(dialog, QStringLiteral("txtSample"));
    // The rows below are picked by number, 2 and 14, so an element added to or taken from the list
    // has to be noticed here first.
    QCOMPARE(list->count(), 16);
    // Search hits with both colours unspecified are black on yellow.
    list->setCurrentRow(2);
    QCOMPARE(child<QGroupBox>(dialog, QStringLiteral("grpColor"))->title(), QStringLiteral("検索一致文字"));
    // Off and then on again, because setChecked emits no signal when the state stays the same.
    // This way the change is handled whatever the box showed at first.
    child<QCheckBox>(dialog, QStringLiteral("chkSameColorFC"))->setChecked(false);
    child<QCheckBox>(dialog, QStringLiteral("chkSameColorFC"))->setChecked(true);
    child<QCheckBox>(dialog, QStringLiteral("chkSameColorBC"))->setChecked(false);
    child<QCheckBox>(dialog, QStringLiteral("chkSameColorBC"))->setChecked(true);
    QCOMPARE(sample->View()->Colors()->Hit()->Color(), clBlack);
    QCOMPARE(sample->View()->Colors()->Hit()->BkColor(), clYellow);
    // The ruler's colours also colour the line-number bar.
    list->setCurrentRow(14);
    // With the box off the element takes a colour of its own, and the foreground swatch is the one
    // that ends up in Color() of both ruler and bar.
    child<QCheckBox>(dialog, QStringLiteral("chkSameColorFC"))->setChecked(false);
    dialog.SetSwatchColor(child<QToolButton>(dialog, QStringLiteral("pnlForeColor")), clYellow);
    QCOMPARE(sample->Ruler()->Color(), clYellow);
    QCOMPARE(sample->Leftbar()->Color(), clYellow);
    // The ruler range 8 gives a gauge of 8, and back into the shared settings.
    child<QRadioButton>(dialog, QStringLiteral("rdoRulerRange1"))->setChecked(true);
    QCOMPARE(sample->Ruler()->GaugeRange(), 8);
    // On Windows a family name that begins with @ is the variant for vertical text. findText gives
    // -1 when no entry matches, so below 0 means none is offered.
    QVERIFY(child<QComboBox>(dialog, QStringLiteral("lstFontName"))->findText(QStringLiteral("@"), Qt::MatchStartsWith) < 0);
    child<QPushButton>(dialog, QStringLiteral("btnOk"))->click();
    QCOMPARE(m_main->SharedEditorProp()->Ruler()->GaugeRange(), 8);
    QCOMPARE(m_main->SharedEditorProp()->Leftbar()->Color(), clYellow);
}

void tst_EditorOptions::memosOfEveryWindowTakeTheSettings()
{
    EditorStateScope scope;
    QList<TkxMemo *> memos;
    for (int i = 0; i < 2; ++i) {
        // Made without a parent: the MDI area wraps it in a subwindow that owns it, and the memo
        // goes with its window.
        auto *window = new QWidget;
        auto *memo = new TkxMemo(window);
        (new QVBoxLayout(window))->addWidget(memo);
        child<QMdiArea>(*m_main, QStringLiteral("mdiMain"))->addSubWindow(window)->show();
        memos << memo;
    }
    // Again a size that differs from the present one: 21, or 22 if it is 21 already.
    const int size = m_main->SharedEditorProp()->Font().pointSize() == 21 ? 22 : 21;
    // The runner stands in for the modal loop, so it has to be in place before the action is
    // triggered. It edits the dialog, clicks OK and hands back the result as the dialog's answer.
    TkxModalRunnerScope runner([size](QDialog &dialog) {
        child<QSpinBox>(dialog, QStringLiteral("spnFontSize"))->setValue(size);
        child<QPushButton>(dialog, QStringLiteral("btnOk"))->click();
        return dialog.result();
    });
    m_main->findChild<QAction *>(QStringLiteral("actToolEditorOption"))->trigger();
    QCOMPARE(m_main->SharedEditorProp()->Font().pointSize(), size);
    for (TkxMemo *memo : std::as_const(memos))
        QCOMPARE(memo->font().pointSize(), size);
    // Later slots use the same main window, so the subwindows are removed, and the memos with
    // them. The list is a copy, so deleting its windows does not disturb the loop.
    qDeleteAll(child<QMdiArea>(*m_main, QStringLiteral("mdiMain"))->subWindowList());
}

void tst_EditorOptions::missingFontShowsTheFamilyDrawn()
{
    EditorStateScope scope;
    const QFont saved = m_main->SharedEditorProp()->Font();
    // A QFont keeps the name it was asked for even when no such family is installed, so only what
    // is drawn shows the substitute.
    QFont missing(QStringLiteral("No Such Font Family"));
    missing.setStyleHint(QFont::Monospace);
    missing.setPointSize(11);
    m_main->SharedEditorProp()->SetFont(missing);
    TfrmEditorOption dialog(m_main.get(), m_main->SharedEditorProp());
    auto *list = child<QComboBox>(dialog, QStringLiteral("lstFontName"));
    // QFontInfo tells the family really used on this system, where font().family() would repeat
    // the name asked for.
    const QString drawn = QFontInfo(child<TEditor>(dialog, QStringLiteral("txtSample"))->font()).family();
    // The substitute need not be among the families on offer; the first entry is expected then.
    if (list->findText(drawn) >= 0)
        QCOMPARE(list->currentText(), drawn);
    else
        QCOMPARE(list->currentIndex(), 0);
    // Put back by hand, as EditorStateScope does not hold the shared font.
    m_main->SharedEditorProp()->SetFont(saved);
}

void tst_EditorOptions::freeCaretFollowsOnlyTheDialog_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("switched off") << false;
    QTest::newRow("switched on") << true;
}

// The free caret is switched in the dialog either way and kept through the
// settings; a box selection, in a memo or in the dialog's sample, frees the
// caret only while it lasts and switches the setting never.
void tst_EditorOptions::freeCaretFollowsOnlyTheDialog()
{
    QFETCH(bool, on);
    EditorStateScope scope;
    TEditorProp *prop = m_main->SharedEditorProp();
    const bool saved = prop->Caret()->FreeCaret;
    // The caret setting is not part of EditorStateScope, so this guard restores it on every
    // return.
    const auto restore = qScopeGuard([prop, saved] { prop->Caret()->FreeCaret = saved; });
    // Starts from the opposite, so that the dialog has to make the change in both rows.
    prop->Caret()->FreeCaret = !on;
    TkxMemo memo;
    memo.SetLines({QStringLiteral("ab"), QStringLiteral("abcdef")});
    ApplyEditorOptions(&memo);
    memo.KeyDownAltKey = true; // Alt held as a drag begins
    // With Alt held the selection becomes a box and the caret is free whatever the setting says.
    // In the row "switched on" the setting is still off at this point.
    memo.InitSelection();
    QCOMPARE(memo.SelectionMode(), smBox);
    QVERIFY(memo.Caret()->FreeCaret);
    {
        TfrmEditorOption dialog(m_main.get(), prop);
        auto *check = child<QCheckBox>(dialog, QStringLiteral("chkFreeCaret"));
        // The box shows the setting and not the memo's passing state: in the row "switched on" it
        // is unchecked although the memo's caret is free.
        QCOMPARE(check->isChecked(), !on);
        check->setChecked(on);
        auto *sample = child<TEditor>(dialog, QStringLiteral("txtSample"));
        sample->KeyDownAltKey = true;
        // The sample is left in a box selection while OK is clicked. In the row "switched off" its
        // caret is free, so a value taken from the sample instead of the check box would fail
        // below.
        sample->InitSelection();
        child<QPushButton>(dialog, QStringLiteral("btnOk"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QCOMPARE(prop->Caret()->FreeCaret, on);
    // The next start reads what the end wrote.
    WriteSettings();
    // Changed after writing, so that only ReadSettings can bring the value back.
    prop->Caret()->FreeCaret = !on;
    ReadSettings();
    QCOMPARE(prop->Caret()->FreeCaret, on);
    TfrmEditorOption again(m_main.get(), prop);
    QCOMPARE(child<QCheckBox>(again, QStringLiteral("chkFreeCaret"))->isChecked(), on);
    // A memo given the settings returns to them after a box.
    ApplyEditorOptions(&memo);
    memo.KeyDownAltKey = true;
    memo.InitSelection();
    QVERIFY(memo.Caret()->FreeCaret);
    // The Alt flag is not reset here. Once the box is cleaned away the next selection is by line,
    // and the caret follows the setting again.
    memo.CleanSelection();
    memo.InitSelection();
    QCOMPARE(memo.SelectionMode(), smLine);
    QCOMPARE(memo.Caret()->FreeCaret, on);
}

// Creates the QApplication the widgets need and runs the slots. The moc output is included below
// because the class with Q_OBJECT is declared in a source file.
QTEST_MAIN(tst_EditorOptions)
#include "tst_editoroptions.moc"
