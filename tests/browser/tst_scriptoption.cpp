// The script-output options dialog: its enabling rules, what each entry
// returns and stores, and the test of the script-name table, which must take
// the typed text as a name only; the drop-down's read and that test wait for
// their answer without holding other windows.
#include "browsertestwindow.h"

#include "browser/frmobject.h"
#include "browser/frmscriptoption.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "platform/rtl/modaldialog.h"
#include "core/tooloptions.h"
#include "platform/db/kxquery.h"
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestsupport.h"
#include "support/loadwait.h"
#include "support/savedoptions.h"
#include "support/windowfixture.h"
#include "support/windowscalar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

// The window tests' session: private settings, the presenter, and the
// options put back afterwards.
struct ScriptOptionSession : kxtest::WindowSession, kxtest::SavedOptions
{
};

// The SQL in initTestCase and in the tests spells this schema name out, so a new name has to be
// changed there too. The logon takes it as the schema whose tables the dialog lists.
const QString Schema = QStringLiteral("tst_scriptoption");

// A control of the dialog by its name in the form.
using kxtest::child;

} // namespace

// The tests share the global ScriptOption, which the dialog reads when it opens and writes when OK
// is accepted. Two of them, enablingRules and optionsEntryLeavesTheNameTable, use the dialog
// without an object window and so need no logon; the others log on through a WindowFixture, whose
// session type also carries SavedOptions.
class TestScriptOption : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void enablingRules();
    void folderAndFileAreReturned_data();
    void folderAndFileAreReturned();
    void emptyDestinationKeepsTheDialogOpen_data();
    void emptyDestinationKeepsTheDialogOpen();
    void optionsEntryLeavesTheNameTable();
    void nameTableIsTestedAsAName();
    void nameTableReadsWithoutHoldingOtherWindows();
};

// Builds the two tables the name test needs: names has the columns of a script-name table, and x
// holds one row whose survival is counted later.
void TestScriptOption::initTestCase()
{
    KX_REQUIRE_DB();
    // The leading DROP makes a run after an aborted one start from the same state. The superuser
    // owns what is created here, so the test user needs both grants; arg() puts the user name in
    // at both places marked %1.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_scriptoption CASCADE; CREATE SCHEMA tst_scriptoption;"
        "CREATE TABLE tst_scriptoption.names (owner text, object_name text, object_type text, script_name text);"
        "CREATE TABLE tst_scriptoption.x (id int); INSERT INTO tst_scriptoption.x VALUES (1);"
        "GRANT ALL ON SCHEMA tst_scriptoption TO %1; GRANT ALL ON ALL TABLES IN SCHEMA tst_scriptoption TO %1;")
                            .arg(kxtest::dbParams().user));
}

// Drives the dialog's check boxes without running it modally. The two radio groups follow their
// own boxes as long as chkOneScript is off; ticking it overrules both boxes, and unticking it must
// bring back the state they call for.
void TestScriptOption::enablingRules()
{
    // There is no session fixture here, so the test keeps its own SavedOptions before it
    // overwrites the global.
    const kxtest::SavedOptions saved;
    // Starting from default options leaves just the three fields set below to explain what the
    // dialog shows.
    ScriptOption = TScriptOption();
    ScriptOption.Insert = true;
    // The mode is one that differs from choice 0, so the later jump to rdoInsert0 can be seen.
    ScriptOption.InsertMode = 2;
    ScriptOption.Grant = false;
    // The second argument is the object window; without one there is no database to look in, and
    // the name table box stays disabled.
    TfrmScriptOption dialog(nullptr, nullptr);
    QVERIFY(child<QGroupBox>(dialog, "rdoInsert")->isEnabled());
    QVERIFY(child<QRadioButton>(dialog, "rdoInsert2")->isChecked());
    QVERIFY(!child<QGroupBox>(dialog, "rdoGrant")->isEnabled());
    QVERIFY(!child<QComboBox>(dialog, "cmbNameTable")->isEnabled()); // not bound

    // The box is ticked first so that chkOneScript has something to clear.
    child<QCheckBox>(dialog, "chkDir")->setChecked(true);
    // click() emits clicked() as a user's press does, which setChecked() would not.
    child<QCheckBox>(dialog, "chkOneScript")->click();
    QVERIFY(!child<QCheckBox>(dialog, "chkDir")->isEnabled());
    QVERIFY(!child<QCheckBox>(dialog, "chkDir")->isChecked());
    QVERIFY(!child<QGroupBox>(dialog, "rdoInsert")->isEnabled());
    QVERIFY(!child<QGroupBox>(dialog, "rdoGrant")->isEnabled());
    // One script disables both groups and also puts them back to choice 0, so rdoInsert2, set from
    // InsertMode 2, is no longer checked.
    QVERIFY(child<QRadioButton>(dialog, "rdoInsert0")->isChecked());
    QVERIFY(child<QRadioButton>(dialog, "rdoGrant0")->isChecked());

    child<QCheckBox>(dialog, "chkOneScript")->click();
    QVERIFY(child<QCheckBox>(dialog, "chkDir")->isEnabled());
    QVERIFY(child<QGroupBox>(dialog, "rdoInsert")->isEnabled());   // its box is ticked
    QVERIFY(!child<QGroupBox>(dialog, "rdoGrant")->isEnabled());   // its box is not
    child<QCheckBox>(dialog, "chkGrant")->click();
    QVERIFY(child<QGroupBox>(dialog, "rdoGrant")->isEnabled());
    child<QCheckBox>(dialog, "chkInsert")->click();
    QVERIFY(!child<QGroupBox>(dialog, "rdoInsert")->isEnabled());
}

void TestScriptOption::folderAndFileAreReturned_data()
{
    QTest::addColumn<bool>("oneScript");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("returned");
    // The blanks around the text are trimmed before the separator is added: " /tmp/ddl " becomes
    // "/tmp/ddl" and then "/tmp/ddl/".
    QTest::newRow("folder gets its separator") << false << " /tmp/ddl " << "/tmp/ddl/";
    QTest::newRow("folder with separator") << false << "/tmp/ddl/" << "/tmp/ddl/";
    // With one script the text names a file, so a separator at its end would spoil it.
    QTest::newRow("one file unchanged") << true << "/tmp/ddl/all.sql" << "/tmp/ddl/all.sql";
}

// Runs the dialog through ShowWindow, the entry that starts an output, and checks that the
// destination comes back both in the out parameter and in the stored options.
void TestScriptOption::folderAndFileAreReturned()
{
    QFETCH(bool, oneScript);
    QFETCH(QString, typed);
    QFETCH(QString, returned);
    KX_REQUIRE_DB();
    kxtest::WindowFixture<ScriptOptionSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *form = fixture.logon(Schema);
    ScriptOption.OneScript = oneScript;
    // Owner starts at another value than the one chosen below, so the 2 at the end can only come
    // from rdoOwner2.
    ScriptOption.Owner = 1;
    // The runner takes the place of the modal loop: it gets the dialog, acts as the user, and its
    // return value is the result ShowWindow works with. It must be in place before ShowWindow is
    // called.
    TkxModalRunnerScope runner([&](QDialog &d) {
        auto &dialog = static_cast<TfrmScriptOption &>(d);
        // A failing QCOMPARE executes a bare return, which a lambda returning int cannot hold. The
        // inner void lambda takes it, and the dialog is still filled in and answered after a
        // failure.
        [&] {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("スクリプト出力"));
            QCOMPARE(child<QPushButton>(dialog, "btnOk")->text(), QStringLiteral("開始"));
        }();
        child<QLineEdit>(dialog, "txtDir")->setText(typed);
        child<QRadioButton>(dialog, "rdoOwner2")->setChecked(true);
        child<QPushButton>(dialog, "btnOk")->click();
        // Returning the dialog's own result, not a fixed Accepted, lets a refused OK show up as a
        // failure of ShowWindow.
        return dialog.result();
    });
    QString path, nameTable;
    QVERIFY(TfrmScriptOption::ShowWindow(form, path, nameTable));
    QCOMPARE(path, returned);
    QCOMPARE(ScriptOption.Path, returned);
    QCOMPARE(ScriptOption.Owner, 2);
}

void TestScriptOption::emptyDestinationKeepsTheDialogOpen_data()
{
    QTest::addColumn<bool>("oneScript");
    QTest::newRow("folder") << false;
    QTest::newRow("one file") << true;
}

// An output started with no folder or file would write into the root of the
// file system (or fail once the walk has begun): it is refused at the start.
void TestScriptOption::emptyDestinationKeepsTheDialogOpen()
{
    QFETCH(bool, oneScript);
    KX_REQUIRE_DB();
    kxtest::WindowFixture<ScriptOptionSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *form = fixture.logon(Schema);
    ScriptOption.OneScript = oneScript;
    // A known path in the options lets the last comparison prove that a refused OK stores nothing.
    ScriptOption.Path = QStringLiteral("/tmp/before/");
    bool keptOpen = false;
    bool focused = false;
    TkxModalRunnerScope runner([&](QDialog &d) {
        auto &dialog = static_cast<TfrmScriptOption &>(d);
        // Blanks count as empty because the text is trimmed.
        child<QLineEdit>(dialog, "txtDir")->setText(QStringLiteral("  "));
        child<QPushButton>(dialog, "btnOk")->click();
        // A new dialog's result is Rejected, so anything but Accepted after the click means that
        // OK did not go through. The value is kept in a local because the dialog is out of reach
        // once ShowWindow returns.
        keptOpen = dialog.result() != QDialog::Accepted;
        // focusWidget() names the control that has the focus within the window even when the
        // window itself is not active, as hasFocus() would require.
        focused = dialog.focusWidget() == child<QLineEdit>(dialog, "txtDir");
        return int(QDialog::Rejected);
    });
    QString path, nameTable;
    QVERIFY(!TfrmScriptOption::ShowWindow(form, path, nameTable));
    QVERIFY(keptOpen);
    QVERIFY(focused);
    QCOMPARE(kxtest::messageTexts(fixture.presenter), QStringList{QStringLiteral("出力先を指定して下さい。")});
    QCOMPARE(ScriptOption.Path, QStringLiteral("/tmp/before/"));
}

// Opens the dialog by the ShowWindow without arguments, which edits the options with no database
// at hand. The name table entries belong to databases, so this entry must hand them back
// untouched.
void TestScriptOption::optionsEntryLeavesTheNameTable()
{
    const kxtest::SavedOptions saved;
    ScriptOption.NameTable = QStringList{QStringLiteral("db=app.names")};
    bool sawDisabled = false;
    TkxModalRunnerScope runner([&](QDialog &d) {
        auto &dialog = static_cast<TfrmScriptOption &>(d);
        // The caption tells the two entries apart too: OK here, 開始 when an output is to be
        // started.
        sawDisabled = !child<QComboBox>(dialog, "cmbNameTable")->isEnabled() && !child<QPushButton>(dialog, "btnNameTable")->isEnabled()
                      && child<QPushButton>(dialog, "btnOk")->text() == QLatin1String("OK");
        child<QCheckBox>(dialog, "chkNullLine")->setChecked(true);
        child<QPushButton>(dialog, "btnOk")->click();
        return dialog.result();
    });
    QVERIFY(TfrmScriptOption::ShowWindow());
    QVERIFY(sawDisabled);
    QVERIFY(ScriptOption.NullLine);
    QCOMPARE(ScriptOption.NameTable, QStringList{QStringLiteral("db=app.names")});

    // Cancel stores nothing.
    TkxModalRunnerScope cancel([](QDialog &d) {
        // This runner is set up while the first one still exists, and the second ShowWindow must
        // reach this one. It changes the box and then rejects, so NullLine has to keep the true
        // stored before.
        child<QCheckBox>(d, "chkNullLine")->setChecked(false);
        return int(QDialog::Rejected);
    });
    QVERIFY(!TfrmScriptOption::ShowWindow());
    QVERIFY(ScriptOption.NullLine);
}

// One runner serves two openings of the dialog. In each it first types a text that must be refused
// and then typedName, which the test sets before the call: a real table first, nothing the second
// time.
void TestScriptOption::nameTableIsTestedAsAName()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<ScriptOptionSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *form = fixture.logon(Schema);
    ScriptOption.OneScript = false;
    // An entry of another database, which must survive both the storing and the clearing of this
    // database's entry.
    ScriptOption.NameTable = QStringList{QStringLiteral("other=keep")};

    // Declared before the runner, which captures it by reference and reads it at each opening.
    QString typedName;
    bool keptOpen = false;
    TkxModalRunnerScope runner([&](QDialog &d) {
        auto &dialog = static_cast<TfrmScriptOption &>(d);
        // OK, and the dialog's test of the name table.
        const auto pressOk = [&] {
            child<QPushButton>(dialog, "btnOk")->click();
            // The click only starts the test of the table; its answer arrives later through the
            // event loop. Reading result() without this wait would see a dialog that has not
            // decided yet. With an empty box no test runs and the wait ends at once.
            kxtest::WaitWhile([&] { return dialog.Checking(); });
        };
        child<QLineEdit>(dialog, "txtDir")->setText(QStringLiteral("/tmp/out"));
        // Put into a statement as it stands, this text would read x and then empty it. Taken as
        // one name it matches no table and is refused.
        child<QComboBox>(dialog, "cmbNameTable")->setEditText(QStringLiteral("x;delete from tst_scriptoption.x"));
        pressOk();
        keptOpen = dialog.result() != QDialog::Accepted;
        child<QComboBox>(dialog, "cmbNameTable")->setEditText(typedName);
        pressOk();
        return dialog.result();
    });

    typedName = QStringLiteral("tst_scriptoption.names");
    QString path, nameTable;
    QVERIFY(TfrmScriptOption::ShowWindow(form, path, nameTable));
    QVERIFY(keptOpen);
    // One message for two presses of OK: the refused name gives it, the valid table adds none.
    QCOMPARE(fixture.presenter.messages.size(), 1);
    QVERIFY(fixture.presenter.messages[0].text.startsWith(QStringLiteral("名前TBL名が無効です。")));
    // The one row from initTestCase is still there, so the delete typed behind the semicolon did
    // not run.
    QCOMPARE(kxtest::scalar(form, QStringLiteral("SELECT count(*) FROM tst_scriptoption.x")), QStringLiteral("1"));
    QCOMPARE(nameTable, typedName);
    // Entries have the form database=table, and the new one is added behind those of other
    // databases.
    QCOMPARE(ScriptOption.NameTable,
             (QStringList{QStringLiteral("other=keep"), form->Session().Database() + QStringLiteral("=tst_scriptoption.names")}));

    // An empty box skips the test and clears the database's entry.
    typedName.clear();
    // The runner types the refused text again and then the empty name, which is accepted.
    QVERIFY(TfrmScriptOption::ShowWindow(form, path, nameTable));
    // The entry is removed as a whole; no "database=" with nothing behind it stays in the list.
    QCOMPARE(ScriptOption.NameTable, QStringList{QStringLiteral("other=keep")});
}

// Both reads of the dialog, the drop-down's list and the test behind OK, run while the session is
// held by another statement. The helper gets the step that starts the read, a way to ask whether
// it runs, and the checks for a read ended by Escape and for one that finishes.
void TestScriptOption::nameTableReadsWithoutHoldingOtherWindows()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<ScriptOptionSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *form = fixture.logon(Schema);
    ScriptOption.OneScript = false;
    ScriptOption.Path = QStringLiteral("/tmp/out/");
    // Built and shown directly instead of through ShowWindow, because the test has to act on the
    // dialog and on another window while a read is under way.
    TfrmScriptOption dialog(nullptr, form);
    dialog.show();
    QLineEdit elsewhere; // another window's box
    elsewhere.show();
    auto *box = child<QComboBox>(dialog, "cmbNameTable");
    TkxConnection &connection = *form->Session().Connection();

    // The drop-down lists the schema's tables under the text typed meanwhile.
    kxtest::CheckLoadBehindHeldSession(
        connection,
        [&] {
            // The list and the text are set inside the starting step, so a start after an ended
            // read begins from the same state as the first.
            box->clear();
            box->setEditText(QStringLiteral("typed"));
            dialog.cmbNameTableDropDown();
        },
        [&] { return kxtest::LoadsRunning(&dialog); }, &dialog, {&elsewhere},
        [&] {
            // Escape ended the read, not the dialog: nothing was listed and the window is still
            // open.
            QCOMPARE(box->count(), 0);
            QVERIFY(dialog.isVisible());
        },
        [&] {
            // Filling an editable box can replace its text, so the typed text is compared after
            // the list has arrived.
            QVERIFY(box->findText(QStringLiteral("names")) >= 0);
            QCOMPARE(box->currentText(), QStringLiteral("typed"));
        });
    // A failed check inside a lambda leaves just that lambda, so the test has to ask for itself
    // before it goes on.
    if (QTest::currentTestFailed())
        return;

    // OK tests the table first; Escape leaves the dialog open, asking nothing.
    box->setEditText(QStringLiteral("tst_scriptoption.names"));
    // The same check for OK. Here the finished read also closes the dialog, so this part has to
    // come last.
    kxtest::CheckLoadBehindHeldSession(
        connection,
        [&] {
            // Two calls in a row act as an impatient double press; the second must start no second
            // test.
            dialog.btnOkClick();
            dialog.btnOkClick(); // refused while the first runs
        },
        [&] { return dialog.Checking(); }, &dialog, {&elsewhere},
        [&] {
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        },
        [&] { QCOMPARE(dialog.result(), int(QDialog::Accepted)); });
    // Neither the test ended by Escape nor the one that found the table may show a message.
    QVERIFY(fixture.presenter.messages.isEmpty());
}

// The generated main creates the application and runs the slots. The class has Q_OBJECT in a
// source file, so its moc output is included below.
QTEST_MAIN(TestScriptOption)
#include "tst_scriptoption.moc"
