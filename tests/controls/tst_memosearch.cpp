// Find and replace in the SQL memo through scripted find and replace dialogs:
// the selection as the default, Cancel, the repeated search, restarting from
// the other end, the not-found message, Replace All and step-by-step Replace.
#include "controls/kxmemo.h"
#include "controls/memotest.h"
#include "support/twinpresenter.h"
#include "editor/replacedialog.h"
#include "editor/searchdialog.h"
#include "support/kxtestsupport.h"
#include "support/twinmodal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <QtTest>

namespace {

// A memo whose failed searches say so.
struct Memo : memotest::Memo
{
    explicit Memo(const QString &text) : memotest::Memo(text) { m.NotFindMsg = true; }
};

const QString NotFound = QStringLiteral("検索文字列  「%1」\r\nは見つかりませんでした。");

QCheckBox *box(QDialog &d, const char *name) { return d.findChild<QCheckBox *>(QLatin1String(name)); }
QComboBox *combo(QDialog &d, const char *name) { return d.findChild<QComboBox *>(QLatin1String(name)); }
QPushButton *button(QDialog &d, const char *name) { return d.findChild<QPushButton *>(QLatin1String(name)); }

// One answer of a find or replace dialog: the text typed (empty keeps the
// offered one), the replacement, the button pressed and the option boxes.
struct Answer
{
    QString search;
    QString replace;
    const char *button = "btnFindNext";
    bool research = false;
    bool matchCase = false;
    bool wholeWord = false;
};

// Fills the dialog's boxes from the answer and presses its button.
int answer(QDialog &d, const Answer &a)
{
    if (!a.search.isEmpty())
        combo(d, "cmbSearch")->setEditText(a.search);
    if (auto *replace = combo(d, "cmbReplace"))
        replace->setEditText(a.replace);
    box(d, "chkMatchCase")->setChecked(a.matchCase);
    box(d, "chkWholeWord")->setChecked(a.wholeWord);
    box(d, "chkIncludeCRLF")->setChecked(false);
    box(d, "chkNotFindMsg")->setChecked(true);
    box(d, "chkResearch")->setChecked(a.research);
    button(d, a.button)->click();
    return d.result();
}

} // namespace

class TestMemoSearch : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_settings = std::make_unique<kxtest::TempSettings>(); }
    void cleanup();
    void findOffersTheSelectionAndCancelKeepsTheValue();
    void findAgainStepsOverTheSelection_data();
    void findAgainStepsOverTheSelection();
    void findRestartsFromTheOtherEnd();
    void nextSearchWithoutTextSaysNothing();
    void replaceAll();
    void replaceAllAcrossWrappedRows_data();
    void replaceAllAcrossWrappedRows();
    void replaceStepByStep();
    void findDownInReplaceDialogReopens();

private:
    // Answers the find (replace) dialog in turn with the given answers, then
    // with Cancel; records the search text each opening offered.
    void scriptFind(QList<Answer> answers);
    void scriptReplace(QList<Answer> answers);

    std::unique_ptr<kxtest::TempSettings> m_settings;
    QStringList m_offered;
    int m_dialogs = 0;
};

void TestMemoSearch::cleanup()
{
    SetModalRunner({});
    m_settings.reset();
    m_offered.clear();
    m_dialogs = 0;
}

void TestMemoSearch::scriptFind(QList<Answer> answers)
{
    kxtest::SetDialogAnswer<TfrmEditSearch>([this, answers](TfrmEditSearch &d) mutable {
        ++m_dialogs;
        m_offered.append(combo(d, "cmbSearch")->currentText());
        return answer(d, answers.isEmpty() ? Answer{QString(), QString(), "btnCancel"} : answers.takeFirst());
    });
}

void TestMemoSearch::scriptReplace(QList<Answer> answers)
{
    kxtest::SetDialogAnswer<TfrmEditReplace>([this, answers](TfrmEditReplace &d) mutable {
        ++m_dialogs;
        m_offered.append(combo(d, "cmbSearch")->currentText());
        return answer(d, answers.isEmpty() ? Answer{QString(), QString(), "btnCancel"} : answers.takeFirst());
    });
}

void TestMemoSearch::findOffersTheSelectionAndCancelKeepsTheValue()
{
    Memo t(QStringLiteral("select col from tab"));
    t.m.SearchValue = QStringLiteral("old");
    t.m.SetSelStart(7);
    t.m.SetSelLength(3);
    scriptFind({Answer{QString(), QString(), "btnCancel"}});
    t.m.ShowSearchDialog();
    QCOMPARE(m_offered, QStringList{QStringLiteral("col")});
    QCOMPARE(t.m.SearchValue, QStringLiteral("old"));
}

void TestMemoSearch::findAgainStepsOverTheSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<int>("found");
    // The selection is the text searched before: the next occurrence, not the selection again.
    QTest::newRow("selected hit") << QStringLiteral("a x b x c x") << 2 << 1 << false << 6;
    // The selection is no whole word: the first whole word after it, none skipped.
    QTest::newRow("selection not a match") << QStringLiteral("ab abc ab ab") << 3 << 2 << true << 7;
}

void TestMemoSearch::findAgainStepsOverTheSelection()
{
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(bool, wholeWord);
    QFETCH(int, found);
    Memo t(text);
    t.m.SearchValue = text.mid(selStart, selLength);
    t.m.SetSelStart(selStart);
    t.m.SetSelLength(selLength);
    Answer a;
    a.wholeWord = wholeWord;
    scriptFind({a});
    t.m.ShowSearchDialog();
    QCOMPARE(m_offered, QStringList{t.m.SearchValue});
    QCOMPARE(t.m.SelStart(), found);
    QCOMPARE(t.m.SelLength(), selLength);
    QCOMPARE(t.m.HitText(), wholeWord ? QString() : t.m.SearchValue);
}

void TestMemoSearch::findRestartsFromTheOtherEnd()
{
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    Memo t(QStringLiteral("needle\r\nhay\r\nhay"));
    t.m.SetRowCol(2, 1);
    scriptFind({Answer{QStringLiteral("needle"), QString(), "btnFindNext", true}});
    t.m.ShowSearchDialog();
    QCOMPARE(t.m.SelStart(), 0);
    QVERIFY(presenter.messages.isEmpty());

    // Caret in the last row, the hit no longer selected.
    t.m.CleanSelection();
    t.m.SetRowCol(2, 1);
    scriptFind({Answer{QStringLiteral("absent"), QString(), "btnFindNext", true}});
    t.m.ShowSearchDialog();
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages.first().text, NotFound.arg(QStringLiteral("absent")));
    QCOMPARE(t.m.Row(), 2);
    QCOMPARE(t.m.Col(), 1);
}

void TestMemoSearch::nextSearchWithoutTextSaysNothing()
{
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    Memo t(QStringLiteral("abc"));
    t.m.Research = true;
    QCOMPARE(int(t.m.NextSearch()), 7);
    QCOMPARE(int(t.m.PrevSearch()), 7);
    QVERIFY(presenter.messages.isEmpty());
}

void TestMemoSearch::replaceAll()
{
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    Memo t(QStringLiteral("foo bar\r\nbar foo"));
    t.m.SetRowCol(1, 2);
    scriptReplace({Answer{QStringLiteral("foo"), QStringLiteral("qux"), "btnAllReplace"}});
    t.m.ShowReplaceDialog();
    QCOMPARE(t.text(), QStringLiteral("qux bar\r\nbar qux"));
    QVERIFY(!t.m.Selected());
    QVERIFY(t.m.HitText().isEmpty());
    QVERIFY(presenter.messages.isEmpty());
    t.m.Undo();
    QCOMPARE(t.text(), QStringLiteral("qux bar\r\nbar foo"));

    scriptReplace({Answer{QStringLiteral("zzz"), QStringLiteral("y"), "btnAllReplace"}});
    t.m.ShowReplaceDialog();
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(presenter.messages.first().text, NotFound.arg(QStringLiteral("zzz")));
}

// Each replacement begins where its hit began, also when the line is wrapped
// into several rows and the replacement moves the row breaks: every hit is
// replaced once, none is skipped and no text around them is touched.
void TestMemoSearch::replaceAllAcrossWrappedRows_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("replace");
    QTest::newRow("longer, wrapped") << true << QStringLiteral("テキスト") << QStringLiteral("とても長い置換文字列");
    QTest::newRow("shorter, wrapped") << true << QStringLiteral("テキスト") << QStringLiteral("文");
    QTest::newRow("removed, wrapped") << true << QStringLiteral("テキスト") << QString();
    QTest::newRow("longer, unwrapped") << false << QStringLiteral("テキスト") << QStringLiteral("とても長い置換文字列");
    QTest::newRow("by the tab, wrapped") << true << QStringLiteral("\t値") << QStringLiteral("\t\t値");
}

void TestMemoSearch::replaceAllAcrossWrappedRows()
{
    QFETCH(bool, wrap);
    QFETCH(QString, search);
    QFETCH(QString, replace);
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("select %1 as 番号,\t'日本語テキスト%1テキスト' as\t値 -- テキストの説明\r\n").arg(i);
    text += QStringLiteral("最後のテキスト");
    Memo t(text);
    t.m.WrapOption()->SetWrapByte(20);
    t.m.SetWordWrap(wrap);
    scriptReplace({Answer{search, replace, "btnAllReplace"}});
    t.m.ShowReplaceDialog();
    QCOMPARE(t.text(), QString(text).replace(search, replace));
    QVERIFY(presenter.messages.isEmpty());
    QVERIFY(!t.m.Selected());
}

void TestMemoSearch::replaceStepByStep()
{
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    Memo t(QStringLiteral("a1 a2 a3"));
    t.m.SetRowCol(0, 1);
    scriptReplace({Answer{QStringLiteral("a"), QStringLiteral("b"), "btnReplace"},
                   Answer{QString(), QStringLiteral("b"), "btnReplace"}});
    t.m.ShowReplaceDialog();
    // First press: the first occurrence below the caret is replaced at once and the
    // next one marked; the second press replaces the marked one and marks the next.
    QCOMPARE(t.text(), QStringLiteral("a1 b2 b3"));
    QCOMPARE(m_dialogs, 2);
    // Nothing after the last one: the message ends the command.
    QCOMPARE(presenter.messages.size(), 1);
}

void TestMemoSearch::findDownInReplaceDialogReopens()
{
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    Memo t(QStringLiteral("x y"));
    t.m.SetRowCol(0, 3);
    scriptReplace({Answer{QStringLiteral("x"), QString(), "btnFindNext"}});
    t.m.ShowReplaceDialog();
    QCOMPARE(presenter.messages.size(), 1);
    QCOMPARE(m_dialogs, 2);
    QCOMPARE(t.text(), QStringLiteral("x y"));
}

QTEST_MAIN(TestMemoSearch)
#include "tst_memosearch.moc"
