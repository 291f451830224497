// The script-name table window on the test cluster, opened as the script
// output options open it: a remembered entry shown, a missing table created
// and filled with the objects of its schema, the registration's refusals,
// and a script output that takes its file names from the table.
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/runasuser.h"
#include "support/savedoptions.h"
#include "support/windowwait.h"

#include "support/heldsession.h"
#include "support/localwaitcatcher.h"
#include "support/windowfixture.h"
#include "browser/definitionwindowtest.h"
#include "browser/frmobject.h"
#include "browser/frmscriptoption.h"
#include "browser/connectionwindowparts.h"
#include "controls/kxcombobox.h"
#include "core/exceptiondisplay.h"
#include "core/kxdialogpresenter.h"
#include "core/kxsession.h"
#include "platform/rtl/modaldialog.h"
#include "core/quoting.h"
#include "core/tooloptions.h"
#include "datamove/datamovewindows.h"
#include "datamove/frmnametable.h"
#include "datamove/nametablestatements.h"
#include "editor/editorutils.h"
#include "frames/rdata.h"
#include "platform/db/kxquery.h"

#include <QComboBox>
#include <QDialog>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The blank, the capital letter and the non-ASCII characters make this name valid in SQL only when
// quoted, so a statement built without QuoteName fails.
const QString Schema = QStringLiteral("Nt w 日本");
// Double quotes inside the name must be doubled when it is quoted, which puts the harder half of
// quoting under test.
const QString Table = QStringLiteral("My \"Names\"");

// Finds what is remembered for the form's database: an entry "db=rest" gives "rest" when the
// database is "db". The first match wins, and an empty string means that nothing is remembered.
QString entryOf(TfrmObject *form)
{
    // The equals sign belongs to the prefix, so a database "a" does not pick up the entry of a
    // database "ab".
    const QString prefix = form->Session().Database() + QLatin1Char('=');
    for (const QString &entry : std::as_const(ScriptOption.NameTable))
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    return QString();
}

} // namespace

// Qt Test runs init and cleanup around every data row, so each row gets its own connection window
// and an empty list of remembered tables. The schema alone is shared, from initTestCase to
// cleanupTestCase.
class tst_NameTableWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void registration_data();
    void registration();
    void refusedReadShowsTheServersError_data();
    void refusedReadShowsTheServersError();
    void typingClosesTheRows();
    void standsOverTheDialogThatAsked();
    void outputReadingTheRowsAgainWritesThem();
    void createdTableNamesTheScripts();
    void readsBehindAHeldSession_data();
    void readsBehindAHeldSession();
    void rowsStillComingGoWithoutWait_data();
    void rowsStillComingGoWithoutWait();

private:
    std::unique_ptr<kxtest::WindowFixture<>> m_fx;
    // Made before init changes any option and released after the fixture, so the windows of a test
    // are gone by the time the options are let go.
    std::unique_ptr<kxtest::SavedOptions> m_options;
};

namespace {

// The window opened as ShowWindow opens it, with `user` standing in for its
// user; closed when it returns.
void showWith(IKxConnectionWindow *owner, const std::function<void(TfrmNameTable &)> &user)
{
    // The pointer turns null when the window is deleted, so a user that closes the window itself
    // does not lead to a call on a deleted object below.
    QPointer<TfrmNameTable> window = new TfrmNameTable(owner);
    window->show();
    user(*window);
    if (window)
        window->close();
}

} // namespace

void tst_NameTableWindow::initTestCase()
{
    EditorInitialize();
    RegisterDatamoveWindows();
    KX_REQUIRE_DB();
    // "wrong" has one column and "good" the four of a name table. The table t1 and the view v1 are
    // the ordinary objects that a newly filled name table is later expected to list.
    kxtest::makeScratchSchema(Schema, QStringLiteral(
        "CREATE TABLE %1.t1 (a int PRIMARY KEY); CREATE VIEW %1.v1 AS SELECT 1 AS one;"
        "CREATE TABLE %1.wrong (a int);"
        "CREATE TABLE %1.good (owner varchar(255), object_name varchar(255), object_type varchar(255),"
        " script_name varchar(255));").arg(QuoteName(Schema)));
}

void tst_NameTableWindow::cleanupTestCase()
{
    kxtest::dropScratchSchema(Schema);
}

void tst_NameTableWindow::init()
{
    KX_REQUIRE_DB();
    m_options = std::make_unique<kxtest::SavedOptions>();
    AppOption.UseLowerName = true;
    // A window opens the table remembered for its database, so an entry left here would change
    // what the next test starts from.
    ScriptOption.NameTable.clear();
    m_fx = std::make_unique<kxtest::WindowFixture<>>(kxtest::MainWindow::Hidden);
    m_fx->logon(Schema);
    QVERIFY(m_fx->form);
}

void tst_NameTableWindow::cleanup()
{
    m_fx.reset();
    m_options.reset();
    // Just one test creates this table, hence IF EXISTS. The drop comes after the fixture is
    // released, so the test's window no longer uses the table.
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP TABLE IF EXISTS %1.%2").arg(QuoteName(Schema), QuoteName(Table)));
}

// What a registration says and whether it remembers the table.
void tst_NameTableWindow::registration_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("table");
    // The whole text expected, where an empty one means that no message may appear.
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("remembered");
    QTest::newRow("wrong layout") << Schema << "wrong" << "テーブルレイアウトが一致しません。" << false;
    QTest::newRow("no schema") << "" << "good" << "スキーマ名を入力して下さい。" << false;
    QTest::newRow("no name") << Schema << "" << "名前を入力して下さい。" << false;
    // Answered No: remembered all the same, nothing created.
    QTest::newRow("missing, not created") << Schema << "absent" << "テーブルが見つかりません。新規作成しますか？" << true;
    // The table made in initTestCase has the right layout, so it is remembered without a word.
    QTest::newRow("view of the four columns") << Schema << "good" << "" << true;
}

void tst_NameTableWindow::registration()
{
    QFETCH(QString, schema);
    QFETCH(QString, table);
    QFETCH(QString, message);
    QFETCH(bool, remembered);
    // Of all the rows, just the missing table leads to a question, and No must leave it uncreated.
    m_fx->presenter.answer(IDNO);
    // A failing QVERIFY inside the lambda returns from the lambda alone. The flag is set on its
    // last line, so the check after showWith stops the test when the steps were cut short.
    bool ran = false;
    const auto user = [&](TfrmNameTable &w) {
        // The opening load must be over before the fields are set, or it would still be running
        // when the registration starts.
        QVERIFY(kxtest::waitLoaded(&w));
        kxtest::child<TkxComboBox>(w, "cmbSchema")->setText(schema);
        kxtest::child<TkxComboBox>(w, "cmbName")->setText(table);
        // The handler is called directly rather than through a button event, so this wrapper takes
        // the errors it throws and lets them be compared as messages.
        RunShowingErrors([&] { w.btnCommitClick(); });
        QVERIFY(kxtest::waitLoaded(&w));
        ran = true;
    };
    showWith(m_fx->form, user);
    QVERIFY(ran);
    // Joined, the texts are readable in a failure report. The list compared next also tells no
    // message from a single empty one, since both join to an empty string.
    QCOMPARE(kxtest::messageTexts(m_fx->presenter).join("|"), message.isEmpty() ? QString() : message);
    QCOMPARE(kxtest::messageTexts(m_fx->presenter), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(entryOf(m_fx->form), remembered ? kxnametable::EntryText(schema, table) : QString());
    // Looks in every schema of the database, so a table created in the wrong place would be found
    // too.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname = 'absent'")),
             QStringLiteral("0"));
}

// A table of the right layout whose rows cannot be read is told with the
// server's error, not as a layout that does not match; nothing is remembered.
void tst_NameTableWindow::refusedReadShowsTheServersError_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("said"); // a part of the message
    QTest::newRow("no privilege") << "secret" << "secret";
    // Every string contains the empty one, so for this row the later check comes down to the
    // message not being the layout one.
    QTest::newRow("connection lost") << "lost" << "";
}

void tst_NameTableWindow::refusedReadShowsTheServersError()
{
    QFETCH(QString, table);
    QFETCH(QString, said);
    // One row with the names and types of a name table, shared by both objects so that their
    // layout is right and only the reading can fail.
    const QString columns = QStringLiteral("'o'::varchar(255) AS owner, 'n'::varchar(255) AS object_name,"
                                           " 'TABLE'::varchar(255) AS object_type, 'n.SQL'::varchar(255) AS script_name");
    // Set up before anything is created, so the objects go even when a check returns early or the
    // second creation fails.
    const auto dropped = qScopeGuard([] {
        kxtest::execAsSuper(QStringLiteral("DROP VIEW IF EXISTS %1.lost; DROP TABLE IF EXISTS %1.secret").arg(QuoteName(Schema)));
    });
    // Created by the superuser without any grant, so the test's user may not select from it and
    // the server's error names the table.
    kxtest::execAsSuper(QStringLiteral("CREATE TABLE %1.secret AS SELECT %2").arg(QuoteName(Schema), columns));
    // Reading the view ends the very session that reads it. The function is volatile, so the
    // server runs it although no selected column refers to it.
    kxtest::runAsUser(QStringLiteral("CREATE OR REPLACE VIEW %1.lost AS SELECT %2"
                                     " FROM (SELECT pg_terminate_backend(pg_backend_pid())) t")
                          .arg(QuoteName(Schema), columns));
    bool ran = false;
    const auto user = [&](TfrmNameTable &w) {
        QVERIFY(kxtest::waitLoaded(&w));
        kxtest::child<TkxComboBox>(w, "cmbSchema")->setText(Schema);
        kxtest::child<TkxComboBox>(w, "cmbName")->setText(table);
        RunShowingErrors([&] { w.btnCommitClick(); });
        QVERIFY(kxtest::waitLoaded(&w));
        QVERIFY(w.ReloadResult() != TfrmNameTable::TReloadResult::Layout);
        ran = true;
    };
    showWith(m_fx->form, user);
    QVERIFY(ran);
    const QStringList messages = kxtest::messageTexts(m_fx->presenter);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first() != QStringLiteral("テーブルレイアウトが一致しません。") && messages.first().contains(said),
             qPrintable(messages.first()));
    QCOMPARE(entryOf(m_fx->form), QString());
}

// Opened from a modal dialog that stays on top (as the script output
// options do), the window belongs to that dialog and stays on top too, so
// that it stands over it instead of beneath it.
void tst_NameTableWindow::standsOverTheDialogThatAsked()
{
    QDialog asking(m_fx->form->Widget(), Qt::Dialog | Qt::WindowStaysOnTopHint);
    // Shown with show and not exec, the dialog is modal without blocking, so the test can go on
    // and open the window over it.
    asking.setWindowModality(Qt::ApplicationModal);
    asking.show();
    QCOMPARE(QApplication::activeModalWidget(), &asking);
    // Copied out while the window lives, because showWith closes it before the comparisons run.
    QWidget *parent = nullptr;
    bool onTop = false;
    const auto user = [&](TfrmNameTable &w) {
        QVERIFY(kxtest::waitLoaded(&w));
        parent = w.parentWidget();
        onTop = w.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    };
    showWith(m_fx->form, user);
    QCOMPARE(parent, &asking);
    QVERIFY(onTop);
}

// The initial-data command stands while the rows are shown; an edit of the
// name closes them.
void tst_NameTableWindow::typingClosesTheRows()
{
    // Remembered before the window is made, so opening it reads this table without a registration.
    ScriptOption.NameTable = {m_fx->form->Session().Database() + QLatin1Char('=') + kxnametable::EntryText(Schema, QStringLiteral("good"))};
    bool ran = false;
    const auto user = [&](TfrmNameTable &w) {
        auto *name = kxtest::child<TkxComboBox>(w, "cmbName");
        auto *data = kxtest::child<TfraData>(w, "fraData");
        auto *initialData = kxtest::child<QAction>(w, "mnuInstData");
        QVERIFY(kxtest::waitLoaded(&w));
        QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbSchema")->currentText(), Schema);
        QCOMPARE(name->currentText(), QStringLiteral("good"));
        QCOMPARE(w.ReloadResult(), TfrmNameTable::TReloadResult::Select);
        QVERIFY(data->Query()->Active());
        QVERIFY(initialData->isEnabled());
        QVERIFY(w.windowTitle().startsWith(QStringLiteral("スクリプト名テーブル編集 - ")));
        // One character less is already another name. The checks below follow without any wait, so
        // the rows must be closed within this call.
        name->setEditText(QStringLiteral("goo"));
        QVERIFY(!data->Query()->Active());
        QVERIFY(!initialData->isEnabled());
        ran = true;
    };
    showWith(m_fx->form, user);
    QVERIFY(ran);
    QVERIFY(m_fx->presenter.messages.isEmpty());
}

// A workbook output that reads the rows again first writes once they are
// read, not the closed result.
void tst_NameTableWindow::outputReadingTheRowsAgainWritesThem()
{
    ScriptOption.NameTable = {m_fx->form->Session().Database() + QLatin1Char('=') + kxnametable::EntryText(Schema, QStringLiteral("good"))};
    AppOption.ExcelDialog = true; // the file dialog, which the presenter answers
    AppOption.ExcelRefresh = true;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("names.xlsx"));
    bool ran = false;
    const auto user = [&](TfrmNameTable &w) {
        auto *data = kxtest::child<TfraData>(w, "fraData");
        QVERIFY(kxtest::waitLoaded(&w));
        QVERIFY(data->Query()->Active());
        // The answer has to be there before the click, which asks for the file.
        m_fx->presenter.answerFile(file);
        data->btnExcelClick();
        // The click returns before the output is done, so the first message marks its end, whether
        // it tells of success or of an error.
        QVERIFY(kxtest::WaitWhile([&] { return m_fx->presenter.messages.isEmpty(); }));
        QCOMPARE(m_fx->messages(), QStringList{QStringLiteral("ファイルに出力しました。")});
        QVERIFY(data->Query()->Active());
        QVERIFY(QFile::exists(file));
        ran = true;
    };
    showWith(m_fx->form, user);
    QVERIFY(ran);
}

// From the script output options: the remembered table is missing, is
// created and filled with the objects of its schema; the script output then
// names its files from the table.
void tst_NameTableWindow::createdTableNamesTheScripts()
{
    const QString entry = kxnametable::EntryText(Schema, Table);
    // The entry names a table that does not exist yet, which is what brings up the Stop message on
    // opening.
    ScriptOption.NameTable = {m_fx->form->Session().Database() + QLatin1Char('=') + entry};
    // With these off and t1 alone selected, the output is expected to leave exactly one file.
    ScriptOption.OneScript = false;
    ScriptOption.Dir = false;
    ScriptOption.Grant = false;
    // The answers are listed in the order they are needed: one for the message on opening, then
    // two for the questions of the registration.
    m_fx->presenter.answer(IDOK);               // 表またはビューが存在しません。
    m_fx->presenter.answer(IDYES);              // create it
    m_fx->presenter.answer(IDYES, {false});     // fill with the objects of its own schema
    const QString target = kxtest::qualifiedName(Schema, Table);
    bool ran = false;
    const auto user = [&](TfrmNameTable &w) {
        QVERIFY(kxtest::waitLoaded(&w));
        QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbSchema")->currentText(), Schema);
        QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbName")->currentText(), Table);
        QCOMPARE(w.ReloadResult(), TfrmNameTable::TReloadResult::None);
        // The list holds this one message alone, so nothing has been asked about creating the
        // table before the commit.
        QCOMPARE(kxtest::messageTexts(m_fx->presenter), QStringList{QStringLiteral("表またはビューが存在しません。")});
        QCOMPARE(m_fx->presenter.messages.first().icon, TkxMessageIcon::Stop);
        w.btnCommitClick();
        QVERIFY(kxtest::waitLoaded(&w));
        QCOMPARE(w.ReloadResult(), TfrmNameTable::TReloadResult::Select);
        // DISTINCT yields a single value only if every row carries this owner, so objects of
        // another schema would show up here.
        QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT string_agg(DISTINCT owner, ',') FROM ") + target), Schema);
        // The "C" collation sorts by bytes, so the capital M comes first whatever the database's
        // own collation is. The new table lists itself among the objects.
        QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT string_agg(object_name || ':' || object_type, ',' ORDER BY "
                                                    "object_name COLLATE \"C\") FROM %1 WHERE object_type IN ('TABLE', 'VIEW')")
                                         .arg(target)),
                 QStringLiteral("My \"Names\":TABLE,good:TABLE,t1:TABLE,v1:VIEW,wrong:TABLE"));
        // Changed on the server after the rows were read, to a name that cannot be derived from
        // t1. A file of this name proves that the output looked it up in the table.
        kxtest::execAsSuper(QStringLiteral("UPDATE %1 SET script_name = 'renamed.SQL' WHERE object_name = 't1'").arg(target));
        ran = true;
    };
    // The options dialog opens the name table through this hook, so its button now runs the steps
    // above on the window.
    SetNameTableEditor([&user](IKxConnectionWindow &owner) { showWith(&owner, user); });
    // The hook holds a reference to the local lambda. This guard is declared after the lambda and
    // so is destroyed first, which puts the usual opening back while the reference is still valid.
    const auto editorBack = qScopeGuard([] { SetNameTableEditor([](IKxConnectionWindow &owner) { TfrmNameTable::ShowWindow(&owner); }); });
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/out/");
    // Stands in for the user of the modal options dialog: it sets the folder, goes through the
    // name table window, confirms, and hands back the dialog's result.
    TkxModalRunnerScope runner([&](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("txtDir"))->setText(out);
        d.findChild<QPushButton *>(QStringLiteral("btnNameTable"))->click();
        d.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        kxtest::WaitWhile([&] { return static_cast<TfrmScriptOption &>(d).Checking(); }); // the table's test
        return d.result();
    });
    // The table kind of the schema in the object list, t1 selected.
    QTreeWidgetItem *root = kxtest::objectTree(m_fx->form)->topLevelItem(0);
    // The inner loop's condition holds only under the node of the test schema, so the TABLE node
    // of another schema is not taken. An empty tree ends the search at once.
    for (int i = 0; root && i < root->childCount(); ++i)
        for (int k = 0; root->child(i)->text(0) == Schema && k < root->child(i)->childCount(); ++k)
            if (root->child(i)->child(k)->text(0) == QLatin1String("TABLE")) {
                // Moving the current item would otherwise tell its listeners; the list is shown by
                // the explicit call below instead.
                const QSignalBlocker block(kxtest::objectTree(m_fx->form));
                kxtest::objectTree(m_fx->form)->setCurrentItem(root->child(i)->child(k));
            }
    QVERIFY(kxtest::showObject(m_fx->form));
    TkxListView *list = kxtest::objectList(m_fx->form);
    // Matches the image index as well as the caption, so a row of another kind that is also called
    // t1 is passed over. Gives -1 while no such row is listed.
    const auto rowOfT1 = [list] {
        for (int row = 0; row < list->ItemCount(); ++row)
            if (list->Caption(row) == QLatin1String("t1") && list->ImageIndex(row) == 45)
                return row;
        return -1;
    };
    // The list fills in the background, so the row is polled for until it appears.
    QTRY_VERIFY_WITH_TIMEOUT(rowOfT1() >= 0, 30000);
    list->setItemSelected(rowOfT1(), true);
    const bool selected = list->SelCount() == 1;
    QVERIFY(selected);
    // The options dialog, and with it the whole name table window, runs from here by way of the
    // runner and the hook set above.
    m_fx->form->actScriptExecute();
    QVERIFY(kxtest::waitLoaded(m_fx->form));
    QVERIFY(ran);
    QCOMPARE(entryOf(m_fx->form), entry);
    QStringList files;
    // Subfolders are searched too, so a second file anywhere below the folder would make the
    // comparison fail.
    for (QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << QFileInfo(it.next()).fileName();
    QCOMPARE(files, QStringList{QStringLiteral("renamed.SQL")});
}

// The window's reads and commands wait for a session another window's
// statement holds without holding anything else; Escape ends only its own.
void tst_NameTableWindow::readsBehindAHeldSession_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("opening read of the rows") << false;
    QTest::newRow("registration") << true;
}

void tst_NameTableWindow::readsBehindAHeldSession()
{
    QFETCH(bool, commit);
    const QString entry = m_fx->form->Session().Database() + QLatin1Char('=') + kxnametable::EntryText(Schema, QStringLiteral("good"));
    QLineEdit other; // another window
    other.show();
    QPointer<TfrmNameTable> w;
    // Forgets the entry on each start, so one found after a registration was put there by that
    // registration. The opening case needs it beforehand, because the new window reads the
    // remembered table.
    const auto start = [&] {
        ScriptOption.NameTable.clear();
        if (commit) {
            kxtest::child<TkxComboBox>(w, "cmbSchema")->setText(Schema);
            kxtest::child<TkxComboBox>(w, "cmbName")->setText(QStringLiteral("good"));
            w->btnCommitClick();
        } else {
            ScriptOption.NameTable = {entry};
            w = new TfrmNameTable(m_fx->form);
            w->show();
        }
    };
    // A cancelled opening keeps its entry, as it was remembered before the read, while a cancelled
    // registration must not have remembered anything.
    const auto cancelled = [&] {
        QVERIFY(w);
        QCOMPARE(w->ReloadResult(), TfrmNameTable::TReloadResult::Default);
        QVERIFY(!kxtest::child<TfraData>(w, "fraData")->Query()->Active());
        QCOMPARE(ScriptOption.NameTable, commit ? QStringList() : QStringList{entry});
    };
    const auto done = [&] {
        QVERIFY(w);
        QCOMPARE(w->ReloadResult(), TfrmNameTable::TReloadResult::Select);
        QVERIFY(kxtest::child<TfraData>(w, "fraData")->Query()->Active());
        QCOMPARE(ScriptOption.NameTable, QStringList{entry});
    };
    // Opening makes a new window on every start, so the last one must be closed and deleted first.
    // The registration case keeps using its one window.
    const auto settle = [&] {
        if (!commit && w) {
            w->close();
            QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
        }
    };
    // The window is opened with nothing remembered and finishes loading, so the registration is
    // the one thing that can wait behind the held session.
    if (commit) {
        w = new TfrmNameTable(m_fx->form);
        w->show();
        QVERIFY(kxtest::waitLoaded(w));
    }
    // The window is asked for through lambdas and not passed by value, because start replaces it
    // in the opening case.
    kxtest::CheckLoadBehindHeldSession(*m_fx->form->Session().Connection(), start, [&] { return w && w->Loading(); },
                                       [&]() -> QWidget * { return w; }, {&other}, cancelled, done, settle);
    QVERIFY(m_fx->presenter.messages.isEmpty());
    if (w)
        w->close();
}

// The rows shown, while they still come (the rest held at the server past a
// cancel), are dropped without a local wait when the name is typed over,
// the rows are read again or a connection is chosen in the selector: the
// session answers another window's statement once they are gone, and a
// read that follows shows the table again.
void tst_NameTableWindow::rowsStillComingGoWithoutWait_data()
{
    QTest::addColumn<QString>("via");
    QTest::newRow("name typed over") << "typing";
    QTest::newRow("read again") << "reload";
    QTest::newRow("same connection chosen again") << "same";
    QTest::newRow("another connection chosen") << "other";
}

void tst_NameTableWindow::rowsStillComingGoWithoutWait()
{
    QFETCH(QString, via);
    kxtest::ServerGate gate;
    // A function in pg_temp is visible only to the session that created it. The view is read by
    // the window's session, so the function goes into the schema, and both texts are rewritten to
    // the same name.
    const QString gateFunction = QuoteName(Schema) + QStringLiteral(".gate_past_cancel");
    QString condition = gate.conditionPastCancel();
    condition.replace(QStringLiteral("pg_temp.kx_gate_past_cancel"), gateFunction);
    QString function = kxtest::ServerGate::pastCancelFunction();
    function.replace(QStringLiteral("pg_temp.kx_gate_past_cancel"), gateFunction);
    // A name table of 3000 rows, those past the 499th held at the gate.
    kxtest::runAsUser(QStringLiteral("%1; CREATE OR REPLACE VIEW %2.gated AS SELECT 'o'::varchar(255) AS owner,"
                                     " ('n' || g)::varchar(255) AS object_name, 'TABLE'::varchar(255) AS object_type,"
                                     " NULL::varchar(255) AS script_name FROM generate_series(1, 3000) g"
                                     " WHERE g < 500 OR %3")
                          .arg(function, QuoteName(Schema), condition));
    TfrmObject *other = via == QLatin1String("other") ? kxtest::logon(Schema) : nullptr;
    QVERIFY(via != QLatin1String("other") || other);
    ScriptOption.NameTable = {m_fx->form->Session().Database() + QLatin1Char('=')
                              + kxnametable::EntryText(Schema, QStringLiteral("gated"))};
    QPointer<TfrmNameTable> w = new TfrmNameTable(m_fx->form);
    w->show();
    QVERIFY(kxtest::waitLoaded(w.data()));
    TkxQuery *rows = kxtest::child<TfraData>(w, "fraData")->Query();
    // The first 499 rows meet "g < 500" and arrive, so the table is shown while the rest is still
    // outstanding. Without this state the steps below would prove nothing.
    QVERIFY(rows->Active() && !rows->FetchedAll());
    // Goes on only once the server has really stopped at the gate, so that the rows are dropped in
    // the middle of a fetch.
    QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
    kxtest::LocalWaitCatcher catcher(*m_fx->form->Session().Connection(), gate);
    if (via == QLatin1String("typing")) {
        kxtest::child<TkxComboBox>(w, "cmbName")->setEditText(QStringLiteral("gate"));
        QVERIFY(!rows->Active());
    } else if (via == QLatin1String("reload")) {
        w->Reload();
    } else {
        auto *selector = kxtest::child<QComboBox>(w, "cmbDBName");
        QWidget *chosen = via == QLatin1String("other") ? other->Widget() : m_fx->form->Widget();
        // The lookup needs the same pointer type as the stored data, hence QObject. An unknown
        // window gives -1, which the next check catches.
        selector->setCurrentIndex(selector->findData(QVariant::fromValue<QObject *>(chosen)));
        QVERIFY(selector->currentIndex() >= 0);
        // Called directly because choosing the same connection may leave the index as it was, and
        // the combo box then signals no change.
        w->cmbDBNameSelect();
    }
    // The gate is still closed after the action has returned, so the action did not wait for the
    // remaining rows.
    QVERIFY(gate.closed());
    catcher.sendOther();
    // The session is still busy with the held rows, so the other statement can be answered only
    // after the gate opens.
    QVERIFY(!catcher.otherAnswered());
    gate.open();
    catcher.checkOtherAnswered();
    QVERIFY(kxtest::waitLoaded(w.data()));
    // Typing leaves the rows closed; the other ways read the table again.
    if (via != QLatin1String("typing")) {
        QCOMPARE(w->ReloadResult(), TfrmNameTable::TReloadResult::Select);
        QVERIFY(rows->Active());
        // The rows must come over the chosen connection: the second logon's for "other", the
        // fixture's own in the remaining cases.
        QCOMPARE(rows->Connection(), (other ? other : m_fx->form.data())->Session().Connection());
        // Fields count from zero, so 1 is object_name, and the view builds "n1" for its first row.
        QCOMPARE(rows->Fields(1).AsString(), QStringLiteral("n1"));
    }
    QVERIFY(m_fx->presenter.messages.isEmpty());
    w->close();
    // The window is deleted some time after it is closed, so the pointer is watched until it turns
    // null.
    QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
}

QTEST_MAIN(tst_NameTableWindow)
#include "tst_nametablewindow.moc"
