// The user-command editor through its public operations, offscreen with the
// scripted presenter: what it writes and shows again, the list order, its
// refusals, renames, deletes and the questions before changes are dropped.
#include "browser/frmusercommand.h"

#include "documenteditortest.h"

#include "controls/kxcheckbox.h"
#include "controls/kxmemo.h"
#include "controls/kxnumedit.h"
#include "controls/kxstredit.h"
#include "support/twinpresenter.h"
#include "core/kxdoc.h"
#include "core/reservewords.h"
#include "core/startup.h"
#include "core/usercommands.h"

#include <QDir>
#include <QKeySequenceEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using kxtest::namedPart;

// The editor's controls and commands by their names in the form.
struct Controls
{
    // Looks each part up by its object name. Names and types are gathered in this one list, so a
    // control renamed in the form needs a change here and not in the tests.
    explicit Controls(const QWidget &w)
        : lstCommand(namedPart<QListWidget>(w, "lstCommand")), txtName(namedPart<TkxStrEdit>(w, "txtName")),
          txtSeq(namedPart<TkxNumEdit>(w, "txtSeq")), hotCommand(namedPart<QKeySequenceEdit>(w, "hotCommand")),
          chkDialog(namedPart<TkxCheckBox>(w, "chkDialog")), chkSQLWindow(namedPart<TkxCheckBox>(w, "chkSQLWindow")),
          chkError(namedPart<TkxCheckBox>(w, "chkError")), txtSQL(namedPart<TkxMemo>(w, "txtSQL")),
          actSave(namedPart<QAction>(w, "actSave")), actAdd(namedPart<QAction>(w, "actAdd")),
          actDelete(namedPart<QAction>(w, "actDelete")), actExit(namedPart<QAction>(w, "actExit"))
    {
    }
    QListWidget *lstCommand;
    TkxStrEdit *txtName;
    TkxNumEdit *txtSeq;
    QKeySequenceEdit *hotCommand;
    TkxCheckBox *chkDialog;
    TkxCheckBox *chkSQLWindow;
    TkxCheckBox *chkError;
    TkxMemo *txtSQL;
    QAction *actSave;
    QAction *actAdd;
    QAction *actDelete;
    QAction *actExit;
};

// Looks the parts up anew at each call, so a test holds no pointers that could outlive its editor.
Controls ui(const QWidget &w)
{
    return Controls(w);
}

// Puts a command into the folder without the editor. It has to be called before openEditor, which
// reads the folder once. The fields not given are zero or false, and the SQL ends with a line
// break, as the editor writes it.
void writeCommand(const QString &name, int seq, const QString &sql = QStringLiteral("SELECT 1\r\n"))
{
    // A failure here leaves just this helper: the test is marked as failed, but its next line
    // still runs.
    QVERIFY(SaveUserCommand(UserCommandFolder(), name, TUserCommand{seq, 0, false, false, false, sql}));
}

// Gives the names in the order of the list, so comparing the result checks the sorting as well.
QStringList listed(const TfrmUserCommand &editor)
{
    QStringList names;
    for (int i = 0; i < ui(editor).lstCommand->count(); ++i)
        names << ui(editor).lstCommand->item(i)->text();
    return names;
}

// As the user would: the whole text replaced by the typed one.
void setSql(TfrmUserCommand &editor, const QString &text)
{
    // The text is replaced through the selection, which counts as an edit: the tests rely on
    // FModified being set and on the question before a change is dropped.
    ui(editor).txtSQL->SelectAll();
    ui(editor).txtSQL->SetSelTextBuf(text);
}

// Reads the file and not the editor. A command that is missing or cannot be read gives an empty
// text, so a comparison fails in the ordinary way.
QString sqlOf(const QString &name)
{
    return ReadUserCommand(UserCommandFolder(), name).value_or(TUserCommand{}).SQL;
}

} // namespace

// Each test fills the command folder, opens an editor on it, and then looks at three places: the
// controls, the files, and the messages kept by the presenter. Answers to questions are queued
// before the step that asks them.
class TestUserCommandEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void probeIsWrittenAndShownAgain();
    void listOrderAndEmptyFolder();
    void refusals_data();
    void refusals();
    void renameKeepsTheFirstCommand();
    void deleteShowsFirstRemaining();
    void selectionQuestion_data();
    void selectionQuestion();
    void closeQuestion_data();
    void closeQuestion();
    void brokenFilesSayWhy_data();
    void brokenFilesSayWhy();
    void hotKeyTakesOneCodedChord();

private:
    // The caller owns the editor; a test may hold two at once, as the probe does.
    std::unique_ptr<TfrmUserCommand> openEditor();

    // Declared before m_presenter, which refers into it and is therefore initialised after it.
    kxtest::DocumentFolder m_folder;
    TkxScriptedPresenter &m_presenter = m_folder.presenter;
};

void TestUserCommandEditor::initTestCase()
{
    // Done once for the whole run; what the tests leave behind is cleared in init.
    m_folder.setUp();
}

void TestUserCommandEditor::init()
{
    // Qt Test calls init before each data row too, so every row starts without the files and
    // messages of the row before.
    m_folder.reset();
}

// Opens an editor with the folder loaded. With an unreadable file in first place LoadCommandList
// throws, so brokenFilesSayWhy does these steps itself.
std::unique_ptr<TfrmUserCommand> TestUserCommandEditor::openEditor()
{
    auto editor = std::make_unique<TfrmUserCommand>();
    editor->show();
    editor->LoadCommandList();
    return editor;
}

// The probe: CMD1, number 5, Ctrl+A, confirmation and errors ignored, two
// lines; the file holds every value and the editor shows them again.
void TestUserCommandEditor::probeIsWrittenAndShownAgain()
{
    // The folder is empty here, so CMD1 can only be added, not saved over a shown command.
    auto editor = openEditor();
    // Typed key by key, so that the field's change to capitals is tested as well: cmd1 becomes
    // CMD1.
    QTest::keyClicks(ui(*editor).txtName, QStringLiteral("cmd1"));
    QCOMPARE(ui(*editor).txtName->text(), QStringLiteral("CMD1"));
    ui(*editor).txtSeq->setText(QStringLiteral("5"));
    ui(*editor).hotCommand->setKeySequence(QKeySequence(Qt::CTRL | Qt::Key_A));
    ui(*editor).chkDialog->setChecked(true);
    ui(*editor).chkError->setChecked(true);
    // The text has no line break at its end; the file gets one, as the expected SQL below shows.
    setSql(*editor, QStringLiteral("COMMENT ON TABLE &OWNER.&NAME\r\nIS 'checked'"));
    QVERIFY(ui(*editor).actAdd->isEnabled());
    ui(*editor).actAdd->trigger();
    // No message means that Add was not refused, and FModified is off because all changes are now
    // in the file.
    QVERIFY(m_presenter.messages.isEmpty());
    QVERIFY(!editor->FModified);

    // The file is read without the editor, so a mistake made alike in its writing and its reading
    // would still show. The file is named after the command, with .cmd added.
    const TKxDocFile doc = ReadKxDoc(UserCommandFolder() + QStringLiteral("CMD1.cmd"), QStringLiteral("USERCMD"));
    QCOMPARE(int(doc.Status), int(TKxDocStatus::Read));
    // A list of pairs, so the order of the attributes is compared too. The shortcut is stored as
    // one number: 16384 for Ctrl plus 65 for the letter A gives 16449.
    const QList<QPair<QString, QString>> expected = {
        {"SEQ", "5"},    {"NAME", "CMD1"},     {"SHORTCUT", "16449"},
        {"DIALOG", "1"}, {"SQLWINDOW", "0"},   {"ERROR", "1"},
        {"SQL", "COMMENT ON TABLE &OWNER.&NAME\r\nIS 'checked'\r\n"}};
    QCOMPARE(doc.Content->Attributes, expected);

    // A second editor has nothing but the file to take its values from.
    auto again = openEditor();
    QCOMPARE(listed(*again), QStringList{QStringLiteral("CMD1")});
    QCOMPARE(ui(*again).txtName->text(), QStringLiteral("CMD1"));
    QCOMPARE(ui(*again).txtSeq->text(), QStringLiteral("5"));
    QCOMPARE(again->ShortcutCode(), 16449);
    QVERIFY(ui(*again).chkDialog->isChecked());
    QVERIFY(!ui(*again).chkSQLWindow->isChecked());
    QVERIFY(ui(*again).chkError->isChecked());
    // The line break at the end of the stored SQL does not show up as a third, empty line.
    QCOMPARE(ui(*again).txtSQL->Lines()->ToStringList(),
             (QStringList{"COMMENT ON TABLE &OWNER.&NAME", "IS 'checked'"}));
    // Filling the fields from a file must not count as an edit: FModified stays off, and Save with
    // it, while Delete is on because a command is shown.
    QVERIFY(!again->FModified);
    QVERIFY(!ui(*again).actSave->isEnabled());
    QVERIFY(ui(*again).actDelete->isEnabled());
}

// Covers an editor with nothing to show and the order of commands that share a number.
void TestUserCommandEditor::listOrderAndEmptyFolder()
{
    auto empty = openEditor();
    QVERIFY(listed(*empty).isEmpty());
    // With no command and empty fields there is nothing to save, delete or add.
    QVERIFY(!ui(*empty).actSave->isEnabled());
    QVERIFY(!ui(*empty).actDelete->isEnabled());
    QVERIFY(!ui(*empty).actAdd->isEnabled());

    writeCommand(QStringLiteral("A"), 2);
    writeCommand(QStringLiteral("B"), 2);
    writeCommand(QStringLiteral("C"), 1);
    // A new editor is needed because the first one read the folder while it was empty.
    auto editor = openEditor();
    // C comes first with number 1. A and B both have number 2, and of these B is listed before A.
    QCOMPARE(listed(*editor), (QStringList{"C", "B", "A"}));
    // Loading shows the first command of the list; other tests build on this to choose which one
    // is shown.
    QCOMPARE(ui(*editor).txtName->text(), QStringLiteral("C"));
}

// Each row gives what is typed, the message expected, and the name of the control that must get
// the focus.
void TestUserCommandEditor::refusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // A blank name and a name that cannot serve as a plain file name share this message.
    const QString nameMessage = QStringLiteral("名前を入力して下さい。");
    QTest::newRow("no name") << "  " << "SELECT 1" << nameMessage << "txtName";
    QTest::newRow("blank SQL") << "X" << " \r\n\t" << "ＳＱＬ文を入力して下さい。" << "txtSQL";
    // Typed in small letters: the field turns it into OTHER, the name of a command that exists and
    // is not the one shown.
    QTest::newRow("another command's name") << "other" << "SELECT 1" << "同名のコマンドが既に存在しています。"
                                            << "txtName";
    // The name becomes part of a file path, so this one would lead out of the command folder.
    QTest::newRow("parent folder") << "../x" << "SELECT 1" << nameMessage << "txtName";
    QTest::newRow("sub-folder") << "a/b" << "SELECT 1" << nameMessage << "txtName";
    QTest::newRow("hidden file") << ".hidden" << "SELECT 1" << nameMessage << "txtName";
}

// Each refusal says why, focuses its field and writes nothing anywhere.
void TestUserCommandEditor::refusals()
{
    QFETCH(QString, name);
    QFETCH(QString, sql);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // OTHER is there for its name to be taken. SHOWN has the lower number, so it is listed first
    // and is the command being edited.
    writeCommand(QStringLiteral("OTHER"), 1);
    writeCommand(QStringLiteral("SHOWN"), 0);
    auto editor = openEditor();
    QCOMPARE(ui(*editor).txtName->text(), QStringLiteral("SHOWN"));
    ui(*editor).txtName->setText(name);
    setSql(*editor, sql);
    ui(*editor).actAdd->trigger();
    QCOMPARE(m_presenter.messages.size(), 1);
    QCOMPARE(m_presenter.messages[0].text, message);
    // Only the icon bits are compared; the other bits of the flags are left open.
    QCOMPARE(m_presenter.messages[0].flags & MB_ICONMASK, MB_ICONWARNING);
    QCOMPARE(kxtest::focusedPart(*editor), focus);
    // The edits are still pending after a refusal, so the user can correct the field and try
    // again.
    QVERIFY(editor->FModified);
    // The folder above is listed as well, since "../x" would have put its file there. The Hidden
    // flag makes a name with a leading dot visible to both listings.
    QCOMPARE(QDir(AppDataDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("USERCMD")});
    QCOMPARE(QDir(UserCommandFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{QStringLiteral("OTHER.cmd"), QStringLiteral("SHOWN.cmd")}));
}

// A new name typed over a shown command disables Save; Add makes a second
// command and keeps the first.
void TestUserCommandEditor::renameKeepsTheFirstCommand()
{
    // A single command, so the one shown is FIRST, and its SQL differs from both texts typed
    // later.
    writeCommand(QStringLiteral("FIRST"), 1, QStringLiteral("SELECT 1\r\n"));
    auto editor = openEditor();
    setSql(*editor, QStringLiteral("SELECT 2"));
    // Save depends on the name as well as on the edit: it is on while the shown command's own name
    // stands in the field and goes off with the new name in the next step.
    QVERIFY(ui(*editor).actSave->isEnabled());
    ui(*editor).txtName->setText(QStringLiteral("SECOND"));
    QVERIFY(!ui(*editor).actSave->isEnabled());
    QVERIFY(ui(*editor).actAdd->isEnabled());
    ui(*editor).actAdd->trigger();
    QVERIFY(m_presenter.messages.isEmpty());
    // Both files are read back: the old one must keep its text although the edit was made while
    // FIRST was shown.
    QCOMPARE(sqlOf(QStringLiteral("FIRST")), QStringLiteral("SELECT 1\r\n"));
    QCOMPARE(sqlOf(QStringLiteral("SECOND")), QStringLiteral("SELECT 2\r\n"));
    QCOMPARE(listed(*editor), (QStringList{"FIRST", "SECOND"}));
    // The added command becomes the current one, so what follows works on SECOND.
    QCOMPARE(ui(*editor).lstCommand->currentItem()->text(), QStringLiteral("SECOND"));

    // Add under the shown command's own name overwrites it.
    ui(*editor).txtName->setText(QStringLiteral("second"));
    // After the change to capitals the name equals that of the shown command, so the refusal of a
    // name already taken does not apply.
    QCOMPARE(ui(*editor).txtName->text(), QStringLiteral("SECOND"));
    setSql(*editor, QStringLiteral("SELECT 3"));
    ui(*editor).actAdd->trigger();
    QVERIFY(m_presenter.messages.isEmpty());
    // Still two files: the second Add replaced SECOND.cmd instead of making a third.
    QCOMPARE(QDir(UserCommandFolder()).entryList(QDir::Files), (QStringList{"FIRST.cmd", "SECOND.cmd"}));
    QCOMPARE(sqlOf(QStringLiteral("SECOND")), QStringLiteral("SELECT 3\r\n"));
}

void TestUserCommandEditor::deleteShowsFirstRemaining()
{
    writeCommand(QStringLiteral("A"), 1);
    writeCommand(QStringLiteral("B"), 2);
    writeCommand(QStringLiteral("C"), 3);
    auto editor = openEditor();
    // The middle command is chosen so that the result tells two behaviours apart: after B is gone
    // the first row is A, while the row that B had holds C.
    ui(*editor).lstCommand->setCurrentRow(1);
    QCOMPARE(ui(*editor).txtName->text(), QStringLiteral("B"));
    // The question is asked and answered within trigger(), so the answer must be queued before it.
    m_presenter.answer(IDNO);
    ui(*editor).actDelete->trigger();
    QCOMPARE(m_presenter.messages.last().text, QStringLiteral("選択中のコマンドを削除しますか？"));
    // The second button, No, is the default, so a careless Enter deletes nothing.
    QCOMPARE(m_presenter.messages.last().flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    QCOMPARE(listed(*editor).size(), 3);
    m_presenter.answer(IDYES);
    ui(*editor).actDelete->trigger();
    QCOMPARE(listed(*editor), (QStringList{"A", "C"}));
    QCOMPARE(ui(*editor).lstCommand->currentRow(), 0);
    QCOMPARE(ui(*editor).txtName->text(), QStringLiteral("A"));
    // The command must leave the folder too, or it would be back in the next editor.
    QVERIFY(!QFile::exists(UserCommandFolder() + QStringLiteral("B.cmd")));
}

// Commands A and B exist and A is shown with its SQL changed to SELECT 9. Each row gives an answer
// and what must be shown, stored and pending after it.
void TestUserCommandEditor::selectionQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("shown");      // the name shown afterwards
    QTest::addColumn<QString>("firstSql");   // A's file afterwards
    QTest::addColumn<bool>("modified");
    QTest::newRow("Cancel keeps the edits on A") << IDCANCEL << "A" << "SELECT 1\r\n" << true;
    QTest::newRow("Yes saves A, shows B") << IDYES << "B" << "SELECT 9\r\n" << false;
    QTest::newRow("No drops the edits, shows B") << IDNO << "B" << "SELECT 1\r\n" << false;
}

// The move to another row asks before the edits on the shown command are lost. The list has
// already moved by the time it can ask, so Cancel has to move it back.
void TestUserCommandEditor::selectionQuestion()
{
    QFETCH(int, answer);
    QFETCH(QString, shown);
    QFETCH(QString, firstSql);
    QFETCH(bool, modified);
    writeCommand(QStringLiteral("A"), 1);
    writeCommand(QStringLiteral("B"), 2);
    auto editor = openEditor();
    setSql(*editor, QStringLiteral("SELECT 9"));
    m_presenter.answer(answer);
    // Selecting B starts the question; its consequences are complete when the call returns.
    ui(*editor).lstCommand->setCurrentRow(1);
    QCOMPARE(m_presenter.messages.size(), 1);
    QCOMPARE(m_presenter.messages[0].text, QStringLiteral("情報が変更されています。登録しますか？"));
    QCOMPARE(m_presenter.messages[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
    // The list and the fields must name the same command: after Cancel both are on A again.
    QCOMPARE(ui(*editor).lstCommand->currentItem()->text(), shown);
    QCOMPARE(ui(*editor).txtName->text(), shown);
    QCOMPARE(sqlOf(QStringLiteral("A")), firstSql);
    QCOMPARE(editor->FModified, modified);
    // FBIndex has to agree with the list's row, 0 after Cancel and 1 after Yes or No; otherwise
    // the editor and its list would refer to different commands.
    QCOMPARE(editor->FBIndex, ui(*editor).lstCommand->currentRow());
}

void TestUserCommandEditor::closeQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("name"); // typed over the shown command
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("sql"); // A's file afterwards
    QTest::newRow("Cancel keeps the window") << IDCANCEL << "A" << true << "SELECT 1\r\n";
    QTest::newRow("Yes saves and closes") << IDYES << "A" << false << "SELECT 9\r\n";
    // Yes asks for a save under B, a name that is taken. The save is refused, and closing anyway
    // would lose the edits.
    QTest::newRow("Yes with another command's name keeps the window") << IDYES << "B" << true << "SELECT 1\r\n";
    QTest::newRow("No closes without saving") << IDNO << "A" << false << "SELECT 1\r\n";
}

void TestUserCommandEditor::closeQuestion()
{
    QFETCH(int, answer);
    QFETCH(QString, name);
    QFETCH(bool, open);
    QFETCH(QString, sql);
    writeCommand(QStringLiteral("A"), 1);
    writeCommand(QStringLiteral("B"), 2);
    auto editor = openEditor();
    // For the rows with A this changes nothing; there the SQL set in the next step is the edit
    // that makes closing ask.
    ui(*editor).txtName->setText(name);
    setSql(*editor, QStringLiteral("SELECT 9"));
    m_presenter.answer(answer);
    ui(*editor).actExit->trigger();
    // Just the first message is compared, so one that follows a refused save does not disturb the
    // check.
    QCOMPARE(m_presenter.messages[0].text, QStringLiteral("情報が変更されています。登録しますか？"));
    QCOMPARE(editor->isVisible(), open);
    QCOMPARE(sqlOf(QStringLiteral("A")), sql);
    // B must be untouched in every row, also when its name was typed over A's and the answer was
    // Yes.
    QCOMPARE(sqlOf(QStringLiteral("B")), QStringLiteral("SELECT 1\r\n"));
}

void TestUserCommandEditor::brokenFilesSayWhy_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("not XML") << QByteArray("SELECT 1") << "指定されたファイルの形式を認識できません。";
    // Well-formed, with a number and an SQL text that could be taken by mistake. If number 7 were
    // used, the file would be listed behind GOOD, which has number 1.
    QTest::newRow("version 3") << QByteArray("<KXDOC KXDOC-VERSION=\"3\"><USERCMD SEQ=\"7\" SQL=\"x\"/></KXDOC>")
                               << "このバージョンのファイルには対応していません。";
}

// Listed with number 0 before the others; shown, it says why and the fields
// stay cleared.
void TestUserCommandEditor::brokenFilesSayWhy()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    writeCommand(QStringLiteral("GOOD"), 1);
    QDir().mkpath(UserCommandFolder());
    // The name sorts behind GOOD, so its first place in the list can only come from number 0.
    QFile file(UserCommandFolder() + QStringLiteral("ZBROKEN.cmd"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closed before the editor is made, so the whole content has reached the file.
    file.close();
    auto editor = std::make_unique<TfrmUserCommand>();
    // The unreadable command is first in the list, so loading tries to show it and the error
    // reaches the caller.
    QVERIFY_THROWS_EXCEPTION(std::exception, editor->LoadCommandList());
    // The list was filled before the error came up, so the good command can still be chosen.
    QCOMPARE(listed(*editor), (QStringList{"ZBROKEN", "GOOD"}));
    QCOMPARE(ui(*editor).txtName->text(), QString());
    QCOMPARE(ui(*editor).txtSQL->Lines()->Text(), QString());
    // A good command is shown in between, so the empty name at the end proves that the fields are
    // cleared again and not merely left empty.
    ui(*editor).lstCommand->setCurrentRow(1);
    QCOMPARE(ui(*editor).txtName->text(), QStringLiteral("GOOD"));
    ui(*editor).lstCommand->setCurrentRow(0);
    // When the row is chosen in the list, the error ends in a message instead of an exception that
    // would leave the handler.
    QCOMPARE(m_presenter.messages.last().text, message);
    QCOMPARE(m_presenter.messages.last().flags & MB_ICONMASK, MB_ICONERROR);
    QCOMPARE(ui(*editor).txtName->text(), QString());
}

void TestUserCommandEditor::hotKeyTakesOneCodedChord()
{
    auto editor = openEditor();
    QKeySequenceEdit *hot = ui(*editor).hotCommand;
    hot->setKeySequence(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_F5));
    // The code adds the key and one bit for each modifier: 116 for F5, 8192 for Shift and 32768
    // for Alt, together 41076.
    QCOMPARE(editor->ShortcutCode(), 0x74 | 8192 | 32768);
    // The field of Qt accepts several chords in a row, but one number can hold a single chord. The
    // last one is kept, so Ctrl+K followed by B leaves B alone.
    hot->setKeySequence(QKeySequence(QKeyCombination(Qt::CTRL | Qt::Key_K), QKeyCombination(Qt::Key_B)));
    QCOMPARE(hot->keySequence(), QKeySequence(Qt::Key_B));
    // A dead key has no code to store, so the field is emptied and does not show a shortcut that
    // could not be saved.
    hot->setKeySequence(QKeySequence(Qt::CTRL | Qt::Key_Dead_Acute));
    QVERIFY(hot->keySequence().isEmpty());
    QCOMPARE(editor->ShortcutCode(), 0);
}

// The slots run in the order of their declaration; none needs what another leaves behind, as init
// clears the folder.
QTEST_MAIN(TestUserCommandEditor)
#include "tst_usercommandeditor.moc"
