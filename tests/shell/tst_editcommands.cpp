// The main window's edit commands on the focused control: which are enabled
// where, and what the memo commands do with a selection, long lines and
// their limits, the line jump and the macro file names.
#include "controls/kxmacrolist.h"
#include "controls/kxmemo.h"
#include "core/kxdialogpresenter.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "editor/editoroptions.h"
#include "shell/frmmain.h"
#include "support/kxtestsupport.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <QtTest>

class tst_EditCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<kxtest::TempSettings>();
        InitializeCore();
        MacroList = std::make_shared<TkxMacroList>();
    }
    void cleanupTestCase()
    {
        FinalizeCore();
        m_home.reset();
    }
    void init();
    void cleanup();

    void enabledStatesFollowTheFocusedControl();
    void redoInAnEditFieldUndoesTheUndo();
    void conversionsKeepTheSpanAndTheirLimit();
    void formattingStartsAtTheLineStart();
    void lineJumpRefusesWhatIsNoLine();
    void macroFileNameFollowsTheFilter();
    void macroRecordsAndReplaysWindowCommandKeys();

private:
    QAction *action(const char *name) { return m_main->findChild<QAction *>(QLatin1String(name)); }
    void focus(QWidget *w)
    {
        w->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), w);
        m_main->UpdateEditActions();
    }

    std::unique_ptr<kxtest::TempSettings> m_home;
    std::unique_ptr<TfrmMain> m_main;
    std::unique_ptr<QWidget> m_host;
    TkxMemo *m_memo = nullptr;
    QLineEdit *m_edit = nullptr;
    TkxScriptedPresenter m_presenter;
    std::unique_ptr<TkxPresenterScope> m_scope;
};

void tst_EditCommands::init()
{
    m_main = std::make_unique<TfrmMain>();
    m_host = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_host.get());
    m_memo = new TkxMemo(m_host.get());
    m_edit = new QLineEdit(m_host.get());
    layout->addWidget(m_memo);
    layout->addWidget(m_edit);
    ApplyControlOptions(m_memo);
    m_host->resize(600, 400);
    m_host->show();
    m_host->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
    m_presenter = TkxScriptedPresenter();
    m_scope = std::make_unique<TkxPresenterScope>(&m_presenter);
}

void tst_EditCommands::cleanup()
{
    m_scope.reset();
    m_host.reset();
    m_main.reset();
}

void tst_EditCommands::enabledStatesFollowTheFocusedControl()
{
    const QList<const char *> memoOnly = {"actEditFind", "actEditJump", "actEditSelectMode", "actEditReplace",
                                          "actEditFormat", "actEditComment", "actEditMacroRec"};
    m_memo->Lines()->SetText(QStringLiteral("select 1"));
    // An edit field: the clipboard and undo commands, nothing of the memo's.
    focus(m_edit);
    QVERIFY(action("actEditUndo")->isEnabled());
    QVERIFY(action("actEditCut")->isEnabled());
    for (const char *name : memoOnly)
        QVERIFY2(!action(name)->isEnabled(), name);
    // A writable memo without selection: the conversions need one.
    focus(m_memo);
    for (const char *name : memoOnly)
        QVERIFY2(action(name)->isEnabled(), name);
    QVERIFY(!action("actEditUpperCase")->isEnabled());
    m_memo->SelectAll();
    m_main->UpdateEditActions();
    QVERIFY(action("actEditUpperCase")->isEnabled());
    // Read-only: finding and jumping stay, changing goes.
    m_memo->SetReadOnly(true);
    m_main->UpdateEditActions();
    for (const char *name : {"actEditFind", "actEditJump", "actEditSelectMode"})
        QVERIFY2(action(name)->isEnabled(), name);
    for (const char *name : {"actEditUndo", "actEditCut", "actEditReplace", "actEditFormat", "actEditUpperCase",
                             "actEditComment", "actEditMacroRec", "actEditMacroLoad"})
        QVERIFY2(!action(name)->isEnabled(), name);
    m_memo->SetReadOnly(false);
    // Only blanks: nothing to format.
    m_memo->Lines()->SetText(QStringLiteral("  \r\n\t"));
    m_main->UpdateEditActions();
    QVERIFY(!action("actEditFormat")->isEnabled());
    m_memo->Lines()->SetText(QStringLiteral("  \r\nselect 1"));
    m_main->UpdateEditActions();
    QVERIFY(action("actEditFormat")->isEnabled());
    // Box selection: formatting is off, comment needs a selection.
    m_memo->SetSelLength(0);
    action("actEditSelectMode")->trigger();
    QVERIFY(action("actEditSelectMode")->isChecked());
    QVERIFY(!action("actEditFormat")->isEnabled());
    QVERIFY(!action("actEditComment")->isEnabled());
    action("actEditSelectMode")->trigger();
    QVERIFY(!action("actEditSelectMode")->isChecked());
}

void tst_EditCommands::redoInAnEditFieldUndoesTheUndo()
{
    focus(m_edit);
    m_edit->setText(QStringLiteral("a"));
    QTest::keyClicks(m_edit, QStringLiteral("bc"));
    action("actEditUndo")->trigger();
    const QString undone = m_edit->text();
    QVERIFY(undone != QStringLiteral("abc"));
    action("actEditRedo")->trigger();
    QCOMPARE(m_edit->text(), QStringLiteral("abc"));
}

void tst_EditCommands::conversionsKeepTheSpanAndTheirLimit()
{
    focus(m_memo);
    m_memo->Lines()->SetText(QStringLiteral("x ａｂｃ def y"));
    m_memo->SetSelStart(2);
    m_memo->SetSelLength(7);
    m_main->UpdateEditActions();
    action("actEditUpperCase")->trigger();
    QCOMPARE(m_memo->Lines()->Text().trimmed(), QStringLiteral("x ＡＢＣ DEF y"));
    QCOMPARE(m_memo->SelStart(), 2);
    QCOMPARE(m_memo->SelLength(), 7);
    action("actEditZenToHan")->trigger();
    QCOMPARE(m_memo->Lines()->Text().trimmed(), QStringLiteral("x ABC DEF y"));

    for (const int length : {100000, 100001}) {
        m_presenter.messages.clear();
        // Lines of 98 letters; a line break counts two characters.
        QStringList lines(1000, QString(98, u'a'));
        lines.last() += QString(length - 99998, u'a');
        m_memo->Lines()->SetText(lines.join(QStringLiteral("\r\n")));
        m_memo->SelectAll();
        m_main->UpdateEditActions();
        action("actEditUpperCase")->trigger();
        const bool converted = m_memo->Lines()->Text().startsWith(u'A');
        QCOMPARE(converted, length == 100000);
        QCOMPARE(m_presenter.messages.size(), length == 100000 ? 0 : 1);
        if (length > 100000)
            QCOMPARE(m_presenter.messages.first().text, QStringLiteral("変換する文字列は100000文字以内にしてください。"));
    }
}

void tst_EditCommands::formattingStartsAtTheLineStart()
{
    focus(m_memo);
    m_memo->Lines()->SetText(QStringLiteral("-- keep\r\nselect a, b from t where x = 1"));
    m_memo->SetSelStart(9 + 7); // inside the second line, after "select "
    m_memo->SetSelLength(10);
    m_main->UpdateEditActions();
    action("actEditFormat")->trigger();
    const QString text = m_memo->Lines()->Text();
    QVERIFY2(text.startsWith(QStringLiteral("-- keep\r\nSELECT")), qPrintable(text));

    m_presenter.messages.clear();
    m_memo->Lines()->SetText(QStringLiteral("select 1\r\n") + QString(1001, u'x'));
    m_main->UpdateEditActions();
    action("actEditFormat")->trigger();
    QCOMPARE(m_presenter.messages.size(), 1);
    QCOMPARE(m_presenter.messages.first().text, QStringLiteral("1行の文字数が1000文字を超えているため、整形できません。"));
    QVERIFY(m_memo->Lines()->Text().startsWith(QStringLiteral("select 1")));
}

void tst_EditCommands::lineJumpRefusesWhatIsNoLine()
{
    focus(m_memo);
    m_memo->Lines()->SetText(QStringLiteral("a\r\nb\r\nc"));
    m_main->UpdateEditActions();
    const struct
    {
        QString value;
        bool found;
    } cases[] = {{QStringLiteral("2"), true}, {QStringLiteral(" 3 "), true}, {QStringLiteral("0"), false},
                 {QStringLiteral("4"), false}, {QString(), false}};
    for (const auto &c : cases) {
        m_presenter.messages.clear();
        m_presenter.answerInput({true, c.value, {}});
        action("actEditJump")->trigger();
        QCOMPARE(m_presenter.messages.isEmpty(), c.found);
        if (!c.found)
            QCOMPARE(m_presenter.messages.first().text,
                     QStringLiteral("指定行 ") + c.value.trimmed() + QStringLiteral(" は見つかりませんでした。"));
    }
    QCOMPARE(m_presenter.inputs.last().caption, QStringLiteral("行ジャンプ"));
}

void tst_EditCommands::macroFileNameFollowsTheFilter()
{
    focus(m_memo);
    TkxMacroList *macro = m_memo->MacroList();
    QVERIFY(macro);
    macro->BeginMacroRec();
    QTest::keyClicks(m_memo, QStringLiteral("ab"));
    macro->EndMacroRec();
    QVERIFY(macro->Count() > 0);
    QTemporaryDir dir;
    const struct
    {
        QString name;
        int filter;
        QString written;
    } cases[] = {{QStringLiteral("test"), 1, QStringLiteral("test.kxmcr")},
                 {QStringLiteral("test2"), 2, QStringLiteral("test2.txt")},
                 {QStringLiteral("test3.sql"), 1, QStringLiteral("test3.sql")}};
    for (const auto &c : cases) {
        m_main->UpdateEditActions();
        m_presenter.answerFile(dir.filePath(c.name), c.filter);
        action("actEditMacroSave")->trigger();
        QVERIFY2(QFile::exists(dir.filePath(c.written)), qPrintable(c.written));
    }
    QCOMPARE(m_presenter.messages.last().text, QStringLiteral("ファイルを出力しました。"));
}

// Keys that the main window's commands take (the clipboard keys, the indent)
// are recorded as they reach the memo and replayed through the same commands.
void tst_EditCommands::macroRecordsAndReplaysWindowCommandKeys()
{
    auto *first = new TkxMemo;
    auto *second = new TkxMemo;
    for (TkxMemo *memo : {first, second}) {
        ApplyControlOptions(memo);
        m_main->AddWindow(memo)->show();
    }
    m_main->resize(900, 700);
    m_main->show();
    m_main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    focus(first);

    action("actEditMacroRec")->trigger();
    QCOMPARE(first->MacroList()->Status(), msRecording);
    QTest::keyClicks(first, QStringLiteral("abc"));
    QTest::keyClick(first, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(first, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(first, Qt::Key_End);
    QTest::keyClick(first, Qt::Key_Return);
    QTest::keyClick(first, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(first, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    action("actEditMacroRec")->trigger();
    QCOMPARE(first->MacroList()->Status(), msWaiting);
    const QString recorded = first->Lines()->Text();
    QVERIFY2(recorded.startsWith(QStringLiteral("abc\r\n")) && recorded.endsWith(QStringLiteral("abc"))
                 && recorded.size() > 8, // the second line indented
             qPrintable(recorded));

    second->Lines()->SetText(QStringLiteral("12"));
    focus(second);
    second->SetRowCol(0, 2);
    action("actEditMacroExec")->trigger();
    QString expected = recorded;
    expected.replace(QStringLiteral("abc"), QStringLiteral("12abc"));
    QCOMPARE(second->Lines()->Text(), expected);
    QCOMPARE(first->Lines()->Text(), recorded);
}

QTEST_MAIN(tst_EditCommands)
#include "tst_editcommands.moc"
