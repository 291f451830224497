// The query builder on the test cluster: the catalog it reads (partitioned
// and foreign tables, keys of tables of another owner, sub-queries described
// without running), the table picker and the join dialog driven in place of
// a person, and the SQL window's builder pane.
#include "support/kxtestconnection.h"
#include "support/child.h"
#include "support/kxtestsupport.h"

#include "support/heldsession.h"
#include "support/loadwait.h"
#include "support/windowfixture.h"
#include "support/windowwait.h"
#include "support/twinresult.h"
#include "browser/frmobject.h"
#include "browser/sqlwindowopener.h"
#include "browser/workspaceview.h"
#include "controls/kxlistview.h"
#include "controls/kxmemo.h"
#include "controls/kxstringgrid.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "platform/rtl/modaldialog.h"
#include "core/startup.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"
#include "sqlwindow/fsql.h"
#include "frames/framemo.h"
#include "frames/rdata.h"
#include "platform/db/kxquery.h"
#include "sqlwindow/fsqlbldc.h"
#include "sqlwindow/ftablelist.h"
#include "sqlwindow/querycatalog.h"
#include "sqlwindow/sqldesigner.h"
#include "sqlwindow/sqlwindows.h"

#include <QAction>
#include <QComboBox>
#include <QRadioButton>
#include <QListWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QSplitter>
#include <QtTest>

using namespace qdesign;

namespace {

// The set-up, clean-up and sub-query texts spell this name out themselves, so a change here has to
// be made in those literals too.
const QString kSchema = QStringLiteral("tst_qbuild");

// Gives the column names of a box in item order, with "!" after each key column: owned comes out
// as "*", "Key Part!", "k2!", "note". One list comparison thus checks names, order and key marks
// together.
QStringList itemNames(const TBox &box)
{
    QStringList out;
    for (const TRelationColumn &c : box.Items)
        out << c.Name + (c.Key ? QStringLiteral("!") : QString());
    return out;
}

// Keeps the order on screen, so comparing with a fixed list also checks the sorting.
QStringList listTexts(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

using kxtest::child;

// The picker once its lists are read; null when they never were.
TfrmTableList *filled(TfrmTableList *picker)
{
    return kxtest::waitLoadsEnded(picker);
}

QStringList comboTexts(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// The window's controls, by the names its form gives them.
TkxSQLDesigner *SQLDesign(const TfrmSQL *w) { return child<TkxSQLDesigner>(w, "SQLDesign"); }
TkxStringGrid *grdColumn(const TfrmSQL *w) { return child<TkxStringGrid>(w, "grdColumn"); }
QToolButton *btnShowDesign(const TfrmSQL *w) { return child<QToolButton>(w, "btnShowDesign"); }
// The editor memo sits inside the frame named fraMemo, hence the two steps.
TkxMemo *txtSQL(const TfrmSQL *w) { return child<TfraMemo>(w, "fraMemo")->Memo(); }
QAction *action(const TfrmSQL *w, const char *name) { return child<QAction>(w, QLatin1String(name)); }

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each test and each data row. The schema is built once and shared, so a test must leave its
// tables as it found them; the one DELETE in here is a text that is only described.
class tst_querybuilder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void subQueryIsDescribedNotRun();
    void relationKindsAndForeignOwnersKeys();
    void synonymLookupsWithTheFlagForced();
    void pickerKindsSearchAndCaption();
    void pickerFilledBehindAHeldSession();
    void joinDialog();
    void kindSwitchesKeepOrClearTheDesign();
    void insertTakesTheFirstPickedTable();
    void droppedItemsOtherThanTablesAddNothing();
    void rowButtonsAtTheEdges();
    void openedTextRebuildsTheDesign();
    void refusedTextIsToldOnce();
    void titleClickEnablesDeleteTable();
    void paneShownAgainShowsItsParts();
    void queryLaidOutAndRunAsAUserWould();
    // Paired by name with the slot below, which runs once for each row added here.
    void designReadBehindAHeldSession_data();
    void designReadBehindAHeldSession();

private:
    // Opens a SQL window from the form of the current fixture. QVERIFY returns without a value and
    // so cannot stand in a function that returns a pointer; a failure ends the whole run through
    // qFatal instead.
    TfrmSQL *newWindow()
    {
        auto *w = qobject_cast<TfrmSQL *>(OpenSQLWindow(m_fx->form.data()));
        if (!w)
            qFatal("no SQL window");
        return w;
    }
    // A SQL window with the design pane open and settled. setChecked() does not emit clicked(), so
    // the handler is called by hand once the button has its new state.
    TfrmSQL *paneWindow()
    {
        TfrmSQL *w = newWindow();
        btnShowDesign(w)->setChecked(true);
        w->btnShowDesignClick();
        if (!designed(w))
            qFatal("the design pane never settled");
        return w;
    }
    // Waits until the designer's steps (adding boxes, reading the text) are done.
    [[nodiscard]] static bool designed(TfrmSQL *w) { return kxtest::waitLoadsEnded(SQLDesign(w)); }
    // Leaves the schema part empty, so the table goes in as a bare name. The column read may still
    // be running on return: callers wait with designed() before they look at the boxes.
    static void addTable(TfrmSQL *w, const QString &name) { SQLDesign(w)->AddTables({{QString(), name}}, false); }
    // Lines come back separated by CR LF, which is why the expected texts below are written with
    // \r\n.
    QString text(TfrmSQL *w) { return txtSQL(w)->Lines()->Text(); }

    // Made anew for each test, so windows, queued dialog answers and recorded messages do not
    // carry over to the next one.
    std::unique_ptr<kxtest::WindowFixture<>> m_fx;
    std::unique_ptr<QTemporaryDir> m_temp;
};

// Prepares the editor and registers the SQL windows before a test opens one, then builds the
// objects the tests share. They are created by the superuser, so for an ordinary test user they
// are tables of another owner.
void tst_querybuilder::initTestCase()
{
    EditorInitialize();
    RegisterSqlWindowWindows();
    KX_REQUIRE_DB();
    const QString user = kxtest::dbParams().user;
    // The drops in front clear what an interrupted run left behind. A server and a foreign data
    // wrapper belong to no schema, so dropping the schema would not remove them. Only t and owned
    // are granted to the test user, as only these two are queried; the rest are listed or
    // described. The key of owned names its columns in another order than the table does, and the
    // wrapper has no handler, so ft can be described but not read.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS tst_qbuild CASCADE; DROP SERVER IF EXISTS tst_qbuild_srv CASCADE;"
        "DROP FOREIGN DATA WRAPPER IF EXISTS tst_qbuild_fdw CASCADE;"
        "CREATE SCHEMA tst_qbuild; GRANT ALL ON SCHEMA tst_qbuild TO %1;"
        "CREATE TABLE tst_qbuild.t (id int PRIMARY KEY, v text); INSERT INTO tst_qbuild.t VALUES (1, 'a'), (2, 'b');"
        "GRANT ALL ON tst_qbuild.t TO %1;"
        "CREATE TABLE tst_qbuild.owned (\"Key Part\" int, k2 int, note text, PRIMARY KEY (k2, \"Key Part\"));"
        "INSERT INTO tst_qbuild.owned VALUES (1, 1, 'x'); GRANT SELECT ON tst_qbuild.owned TO %1;"
        "CREATE TABLE tst_qbuild.parted (id int, at date) PARTITION BY RANGE (at);"
        "CREATE FOREIGN DATA WRAPPER tst_qbuild_fdw; CREATE SERVER tst_qbuild_srv FOREIGN DATA WRAPPER tst_qbuild_fdw;"
        "CREATE FOREIGN TABLE tst_qbuild.ft (f1 int, f2 text) SERVER tst_qbuild_srv;"
        "CREATE VIEW tst_qbuild.v_t AS SELECT id FROM tst_qbuild.t;"
        "CREATE MATERIALIZED VIEW tst_qbuild.mv AS SELECT id FROM tst_qbuild.t;"
        "CREATE TABLE tst_qbuild.emp (id int); CREATE TABLE tst_qbuild.employees (id int);"
        "CREATE TABLE tst_qbuild.temp_emp (id int); CREATE TABLE tst_qbuild.dept (id int);"
        "CREATE TABLE tst_qbuild.\"Mixed Case\" (\"Col A\" int, \"select\" int);")
                            .arg(user));
}

// Qt Test calls this also when initTestCase() was skipped or failed, so the database is checked
// for before anything is dropped.
void tst_querybuilder::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_qbuild CASCADE;"
                                           "DROP SERVER IF EXISTS tst_qbuild_srv CASCADE;"
                                           "DROP FOREIGN DATA WRAPPER IF EXISTS tst_qbuild_fdw CASCADE;"));
}

void tst_querybuilder::init()
{
    KX_REQUIRE_DB();
    m_fx = std::make_unique<kxtest::WindowFixture<>>();
    // AppOption is global and the tests compare generated SQL letter by letter, so the option is
    // set to a known value before each one.
    AppOption.UseLowerName = false;
    m_temp = std::make_unique<QTemporaryDir>();
    AppOption.TempDir = m_temp->path() + QLatin1Char('/'); // the run's history entry
    // Logs on with the test schema as the current one; bare names such as t or owned in the tests
    // below are found there.
    m_fx->logon(kSchema);
    QVERIFY(m_fx->form);
}

void tst_querybuilder::cleanup()
{
    // The fixture goes first: its windows must be gone before the directory that AppOption.TempDir
    // points to is removed.
    m_fx.reset();
    m_temp.reset();
}

// The sub-query deletes every row of t when it runs, so the count of 2 afterwards proves that it
// was only described. The listed id and v come from RETURNING *. PostgreSQL takes a data-modifying
// WITH only at the top level of a statement, so a description made by wrapping the text in another
// SELECT would be refused and leave "*" alone.
void tst_querybuilder::subQueryIsDescribedNotRun()
{
    TSessionQueryCatalog catalog(m_fx->form->Session());
    TQueryDesign d;
    d.DefaultSchema = kSchema;
    const QString text = QStringLiteral("(WITH d AS (DELETE FROM tst_qbuild.t RETURNING *) SELECT * FROM d)");
    d.AddTable(QString(), text, &catalog);
    QCOMPARE(itemNames(d.Boxes[0]), (QStringList{QStringLiteral("*"), QStringLiteral("id"), QStringLiteral("v")}));
    QCOMPARE(m_fx->form->Session().Connection()->ExecSQLScalar(QStringLiteral("SELECT count(*) FROM tst_qbuild.t")).toInt(), 2);
    // A text the server cannot describe lists "*" alone.
    d.AddTable(QString(), QStringLiteral("(SELECT nothing FROM nowhere)"), &catalog);
    QCOMPARE(itemNames(d.Boxes[1]), QStringList{QStringLiteral("*")});
}

// Asks the catalog directly, without a design. The lists have no "*" here: that entry is found
// only in the boxes of a design.
void tst_querybuilder::relationKindsAndForeignOwnersKeys()
{
    TSessionQueryCatalog catalog(m_fx->form->Session());
    // Joins the names with commas and marks keys with "!"; an empty string means that the relation
    // has no columns or does not exist.
    const auto columns = [&](const QString &name) {
        QStringList out;
        for (const TRelationColumn &c : catalog.RelationColumns(kSchema, name))
            out << c.Name + (c.Key ? QStringLiteral("!") : QString());
        return out.join(QLatin1Char(','));
    };
    QCOMPARE(columns(QStringLiteral("parted")), QStringLiteral("id,at"));
    QCOMPARE(columns(QStringLiteral("ft")), QStringLiteral("f1,f2"));
    QCOMPARE(columns(QStringLiteral("v_t")), QStringLiteral("id"));
    QCOMPARE(columns(QStringLiteral("mv")), QStringLiteral("id"));
    // Owned by the superuser, read by the test user.
    QCOMPARE(columns(QStringLiteral("owned")), QStringLiteral("Key Part!,k2!,note"));
    QCOMPARE(columns(QStringLiteral("Mixed Case")), QStringLiteral("Col A,select"));
    // An unknown name gives an empty list, not an exception.
    QCOMPARE(columns(QStringLiteral("missing")), QString());
}

void tst_querybuilder::synonymLookupsWithTheFlagForced()
{
    // This server has no synonyms: with the flag forced the look-up runs
    // (and fails), without it a missing name simply has no columns.
    TSessionQueryCatalog catalog(m_fx->form->Session());
    // The catalog has found by itself that the server knows no synonyms; the flag is forced only
    // after this is checked.
    QVERIFY(!catalog.Synonyms);
    QVERIFY(catalog.RelationColumns(kSchema, QStringLiteral("missing")).isEmpty());
    catalog.Synonyms = true;
    try {
        catalog.RelationColumns(kSchema, QStringLiteral("missing"));
        QFAIL("no synonym look-up");
    } catch (const Exception &e) {
        // The message has to name pg_synonym, so that a failure for some other reason does not
        // pass for the look-up.
        QVERIFY2(e.message().contains(QStringLiteral("pg_synonym")), qPrintable(e.message()));
    }
    QVERIFY(QString::fromLatin1(querycatalog::SynonymSql).contains(QStringLiteral(":AOWNER")));
    // The kinds as constructed already include others, so switching synonyms on adds their SELECT
    // behind a UNION. In the brace lists below the fourth value is Synonyms: alone it gives a
    // statement that starts with the synonym SELECT, and with all four off the text is empty.
    querycatalog::TTableKinds kinds;
    kinds.Synonyms = true;
    const QString both = querycatalog::TableListSql(kinds);
    QVERIFY(both.contains(QStringLiteral("UNION\nSELECT Syn.synname, 'SYNONYM'")));
    kinds = {false, false, false, true};
    QVERIFY(querycatalog::TableListSql(kinds).startsWith(QStringLiteral("SELECT Syn.synname")));
    kinds = {false, false, false, false};
    QVERIFY(querycatalog::TableListSql(kinds).isEmpty());
}

// Drives one picker through its states in turn, each step building on the buttons and the search
// text the step before left. A new list is read after each change, so the test waits before it
// looks at the list again.
void tst_querybuilder::pickerKindsSearchAndCaption()
{
    TfrmTableList picker(*m_fx->form, nullptr);
    QVERIFY(filled(&picker));
    QCOMPARE(picker.windowTitle(), QStringLiteral("表の選択 - ") + m_fx->form->IdentityText());
    QCOMPARE(child<QComboBox>(&picker, "cmbSchema")->currentText(), kSchema);
    // The synonym button is hidden on a server without synonyms.
    QVERIFY(child<QToolButton>(&picker, "btnSynonym")->isHidden());
    const QStringList all = listTexts(child<QListWidget>(&picker, "lstTable"));
    for (const char *name : {"t", "parted", "ft", "v_t", "mv", "Mixed Case"})
        QVERIFY2(all.contains(QString::fromLatin1(name)), name);

    // Ordinary, partitioned and foreign tables share this button: with it off, t, parted, ft and
    // "Mixed Case" all go, and only mv and v_t stay. setChecked() does not emit clicked(), so the
    // handler is called by hand here and below.
    child<QToolButton>(&picker, "btnTable")->setChecked(false);
    picker.chkButtonClick(child<QToolButton>(&picker, "btnTable"));
    QVERIFY(filled(&picker));
    QCOMPARE(listTexts(child<QListWidget>(&picker, "lstTable")), (QStringList{QStringLiteral("mv"), QStringLiteral("v_t")}));
    // Views go off first, which leaves materialized views as the only kind; switching that off too
    // would leave nothing to list, so the picker presses the button again.
    child<QToolButton>(&picker, "btnView")->setChecked(false);
    picker.chkButtonClick(child<QToolButton>(&picker, "btnView"));
    child<QToolButton>(&picker, "btnMView")->setChecked(false);
    picker.chkButtonClick(child<QToolButton>(&picker, "btnMView"));
    QVERIFY(filled(&picker));
    // The last kind stays pressed.
    QVERIFY(child<QToolButton>(&picker, "btnMView")->isChecked());
    QCOMPARE(listTexts(child<QListWidget>(&picker, "lstTable")), QStringList{QStringLiteral("mv")});

    // No handler is called for this button: ShowTableList() takes the button states and the search
    // text as they are when it runs. "EMP" is matched without regard to case and anywhere in the
    // name, so temp_emp is found and dept is not.
    child<QToolButton>(&picker, "btnTable")->setChecked(true);
    child<QLineEdit>(&picker, "txtFindTable")->setText(QStringLiteral("EMP"));
    picker.ShowTableList();
    QVERIFY(filled(&picker));
    QCOMPARE(listTexts(child<QListWidget>(&picker, "lstTable")),
             (QStringList{QStringLiteral("emp"), QStringLiteral("employees"), QStringLiteral("temp_emp")}));
    // Picks the first and third of the three names, so the result shows that employees between
    // them is left out and that each name comes with its schema.
    child<QListWidget>(&picker, "lstTable")->item(0)->setSelected(true);
    child<QListWidget>(&picker, "lstTable")->item(2)->setSelected(true);
    QCOMPARE(picker.Chosen(), (QList<QPair<QString, QString>>{{kSchema, QStringLiteral("emp")},
                                                              {kSchema, QStringLiteral("temp_emp")}}));

    // Below 9.3 there is no materialized-view button.
    const int version = m_fx->form->Session().DBVer();
    // Changes only what the session reports, 90200 standing for 9.2; the server stays the same.
    // The button is set up in the constructor, so no wait is needed. The second picker is gone by
    // the end of its block, before the true version is put back.
    m_fx->form->Session().SetDBVer(90200);
    {
        TfrmTableList old(*m_fx->form, nullptr);
        QVERIFY(child<QToolButton>(&old, "btnMView")->isHidden());
    }
    m_fx->form->Session().SetDBVer(version);
}

// Opened while another window's statement holds the session, the picker
// reads its schemas and list behind it: other windows take typing meanwhile,
// Escape stops only its own read, and once the session is free it lists what
// it lists on an idle session.
void tst_querybuilder::pickerFilledBehindAHeldSession()
{
    // The list read on an idle session is what the second pass below has to match. The block
    // destroys this picker before the session is held.
    QStringList idle;
    {
        TfrmTableList picker(*m_fx->form, nullptr);
        QVERIFY(filled(&picker));
        idle = listTexts(child<QListWidget>(&picker, "lstTable"));
        QVERIFY(idle.contains(QStringLiteral("Mixed Case")));
    }
    // The holder gets the connection of the form itself, which is what makes the picker's reads
    // queue up behind it.
    TkxConnection &connection = *m_fx->form->Session().Connection();
    // A separate top-level widget in place of another window. Text typed into it arrives only
    // while the event loop is not blocked.
    QLineEdit third;
    third.show();
    // Escape comes first, so the second pass also shows that a stopped read leaves the session fit
    // for the next one.
    for (const bool escape : {true, false}) {
        kxtest::HeldSession held(connection);
        // The holder must have reached its gate before the picker opens; otherwise the picker's
        // reads could get to the session first and nothing would wait.
        QTRY_VERIFY_WITH_TIMEOUT(held.gate.waitedAt(), kxtest::WaitLimitMs);
        TfrmTableList picker(*m_fx->form, nullptr);
        // The constructor has returned although the session is still held, so it did not wait for
        // its own reads.
        QVERIFY(held.gate.closed());
        QVERIFY(kxtest::LoadsRunning(&picker));
        QVERIFY(kxtest::TypingArrives(&third));
        if (escape) {
            QTest::keyClick(&picker, Qt::Key_Escape);
            QVERIFY(kxtest::WaitWhile([&] { return kxtest::LoadsRunning(&picker); }));
            // The gate is still closed, so it was the Escape that ended the picker's read, and the
            // other statement goes on. The list stays empty.
            QVERIFY(held.gate.closed());
            QCOMPARE(child<QListWidget>(&picker, "lstTable")->count(), 0);
            held.gate.open();
        } else {
            held.gate.open();
            QVERIFY(filled(&picker));
            QCOMPARE(child<QComboBox>(&picker, "cmbSchema")->currentText(), kSchema);
            QCOMPARE(listTexts(child<QListWidget>(&picker, "lstTable")), idle);
        }
        // The holder's statement can end only once the gate is open, which both branches see to.
        // Waiting for it here keeps it from running into the next pass.
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), kxtest::WaitLimitMs);
    }
    // Neither the stopped read nor the delayed one may show a message.
    QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->messages().join(QLatin1Char('\n'))));
}

// Works on a design without a SQL window. Box 0 is t and box 1 is owned, joined by t.id =
// owned.k2; the three dialogs below work on this same join, each starting from what the one before
// left.
void tst_querybuilder::joinDialog()
{
    TQueryDesign d;
    d.DefaultSchema = kSchema;
    TSessionQueryCatalog catalog(m_fx->form->Session());
    d.AddTable(QString(), QStringLiteral("t"), &catalog);
    d.AddTable(QString(), QStringLiteral("owned"), &catalog);
    d.Connect(0, QStringLiteral("id"), 1, QStringLiteral("k2"));

    // No "*"; OK stores the choice.
    {
        // While the scope lives, the function is called in place of showing the dialog, and what
        // it returns is the dialog's result. The check macros cannot be used in it because it
        // returns a value; a mismatch returns Rejected instead, which makes ShowWindow() false and
        // fails the check after it.
        TkxModalRunnerScope runner([](QDialog &dialog) {
            auto &form = static_cast<TfrmSQLBldConnect &>(dialog);
            if (comboTexts(child<QComboBox>(&form, "cmbColumn1")) != QStringList{QStringLiteral("id"), QStringLiteral("v")})
                return int(QDialog::Rejected);
            if (child<QComboBox>(&form, "cmbColumn2")->currentText() != QStringLiteral("k2"))
                return int(QDialog::Rejected);
            child<QComboBox>(&form, "cmbColumn2")->setCurrentText(QStringLiteral("note"));
            child<QRadioButton>(&form, "rdoGE")->setChecked(true);
            return int(QDialog::Accepted);
        });
        QVERIFY(TfrmSQLBldConnect::ShowWindow(d, 0, nullptr));
    }
    QCOMPARE(d.Joins[0].ToColumn, QStringLiteral("note"));
    QCOMPARE(int(d.Joins[0].ConnectType), int(ctGE));
    // Cancel leaves the join as it was.
    {
        // The other operator is chosen before cancelling, so the ctGE checked afterwards shows
        // that the choice was thrown away.
        TkxModalRunnerScope runner([](QDialog &dialog) {
            child<QRadioButton>(&dialog, "rdoEQ")->setChecked(true);
            return int(QDialog::Rejected);
        });
        QVERIFY(!TfrmSQLBldConnect::ShowWindow(d, 0, nullptr));
    }
    QCOMPARE(int(d.Joins[0].ConnectType), int(ctGE));
    // Delete leaves no join.
    {
        // The button's handler sets the dialog's result itself, and this is passed on. Deleting
        // counts as a change, so ShowWindow() returns true as it does after OK; only the list of
        // joins tells the two apart.
        TkxModalRunnerScope runner([](QDialog &dialog) {
            static_cast<TfrmSQLBldConnect &>(dialog).btnDeleteClick();
            return dialog.result();
        });
        QVERIFY(TfrmSQLBldConnect::ShowWindow(d, 0, nullptr));
    }
    QVERIFY(d.Joins.empty());
}

// SELECT and CREATE VIEW share a design, so the box survives a switch between them in both
// directions. UPDATE starts from nothing: boxes and text are cleared and the grid gets other
// headings.
void tst_querybuilder::kindSwitchesKeepOrClearTheDesign()
{
    TfrmSQL *w = paneWindow();
    addTable(w, QStringLiteral("t"));
    QVERIFY(designed(w));
    SQLDesign(w)->DesignToSQL();
    // One answer is queued. The first switch to CREATE VIEW uses it; the second, further down,
    // finds none and counts as cancelled.
    m_fx->presenter.answerInput({true, QStringLiteral("v_new")});
    w->mnuSQLSelectClick(sqltCreateView);
    QCOMPARE(SQLDesign(w)->BoxCount(), 1);
    QVERIFY(text(w).startsWith(QStringLiteral("CREATE VIEW v_new AS")));
    w->mnuSQLSelectClick(sqltSelect);
    QCOMPARE(SQLDesign(w)->BoxCount(), 1);
    QVERIFY(text(w).startsWith(QStringLiteral("SELECT")));
    // Cancelling the view name changes nothing.
    w->mnuSQLSelectClick(sqltCreateView);
    QCOMPARE(int(SQLDesign(w)->SQLType()), int(sqltSelect));
    w->mnuSQLSelectClick(sqltUpdate);
    QCOMPARE(SQLDesign(w)->BoxCount(), 0);
    QVERIFY(text(w).isEmpty());
    // Cells() takes the column first, then the row; row 0 holds the headings.
    QCOMPARE(grdColumn(w)->Cells(1, 0), QStringLiteral("値"));
}

// Three tables are selected in the picker, but an INSERT has a single target. The list is sorted,
// so dept comes before emp and t and is the one taken.
void tst_querybuilder::insertTakesTheFirstPickedTable()
{
    TfrmSQL *w = paneWindow();
    w->mnuSQLSelectClick(sqltInsert);
    TkxModalRunnerScope runner([](QDialog &dialog) {
        auto &picker = static_cast<TfrmTableList &>(dialog);
        // The picker is still reading its list when the runner gets it; without this wait there
        // might be no items to select.
        if (!filled(&picker))
            return int(QDialog::Rejected);
        for (int i = 0; i < child<QListWidget>(&picker, "lstTable")->count(); ++i) {
            const QString name = child<QListWidget>(&picker, "lstTable")->item(i)->text();
            child<QListWidget>(&picker, "lstTable")->item(i)->setSelected(name == QLatin1String("dept") || name == QLatin1String("emp")
                                                      || name == QLatin1String("t"));
        }
        return int(QDialog::Accepted);
    });
    w->actInsTableExecute();
    QVERIFY(designed(w));
    QCOMPARE(SQLDesign(w)->BoxCount(), 1);
    QCOMPARE(SQLDesign(w)->Design.Boxes[0].Name, QStringLiteral("dept"));
    QVERIFY(text(w).startsWith(QStringLiteral("INSERT INTO dept")));
    // A box is there: no second table for an INSERT.
    QVERIFY(!action(w, "actInsTable")->isEnabled());
}

// A drop takes the rows of tables and passes over the others. SQLDesignDragOver() accepts the work
// space even while only a function and an index are selected; the sorting out is left to
// SQLDesignDragDrop(), which returns how many tables it added.
void tst_querybuilder::droppedItemsOtherThanTablesAddNothing()
{
    TfrmSQL *w = paneWindow();
    // Work-space rows: name and schema as the first two columns.
    TkxWorkSpaceView workSpace;
    TkxListView *list = &workSpace;
    list->AddItem(QStringLiteral("f"), {QStringLiteral("some_function"), kSchema}, 52);
    list->AddItem(QStringLiteral("i"), {QStringLiteral("some_index"), kSchema}, 46);
    list->setItemSelected(0, true);
    list->setItemSelected(1, true);
    QVERIFY(w->SQLDesignDragOver(list));
    QCOMPARE(w->SQLDesignDragDrop(list), 0);
    QVERIFY(text(w).isEmpty());
    list->AddItem(QStringLiteral("m"), {QStringLiteral("Mixed Case"), kSchema}, 45);
    // All three rows are selected now, and still only the table is counted and added.
    list->setItemSelected(2, true);
    QCOMPARE(w->SQLDesignDragDrop(list), 1);
    QVERIFY(designed(w));
    QCOMPARE(SQLDesign(w)->Design.Boxes[0].Title(), kSchema + QStringLiteral(".Mixed Case"));
    // A name with a capital and a space has to be quoted in the SQL, while the box title shows it
    // bare.
    QVERIFY(text(w).contains(QStringLiteral("\"Mixed Case\" a")));
    // Another widget is no source.
    QVERIFY(!w->SQLDesignDragOver(grdColumn(w)));
}

// The grid always ends in a blank row for the next entry, and the buttons may neither move nor
// delete it. Each press that must do nothing is compared with the starting order before the next
// one is tried.
void tst_querybuilder::rowButtonsAtTheEdges()
{
    TfrmSQL *w = paneWindow();
    addTable(w, QStringLiteral("t"));
    QVERIFY(designed(w));
    const int box = SQLDesign(w)->BoxCount() - 1;
    SQLDesign(w)->AddColumnRows(box, {QStringLiteral("id"), QStringLiteral("v")});
    TkxStringGrid *g = grdColumn(w);
    // The heading, the two columns and the blank row.
    QCOMPARE(g->RowCount(), 4);
    const auto column0 = [g] { return QStringList{g->Cells(0, 1), g->Cells(0, 2), g->Cells(0, 3)}; };
    const QStringList start{QStringLiteral("a.id"), QStringLiteral("a.v"), QString()};
    QCOMPARE(column0(), start);
    g->setRow(1);
    w->btnUpColumnClick(); // the first row stays
    QCOMPARE(column0(), start);
    g->setRow(2);
    w->btnDownColumnClick(); // the last filled row never swaps with the blank row
    QCOMPARE(column0(), start);
    g->setRow(1);
    w->btnDownColumnClick();
    QCOMPARE(column0(), (QStringList{QStringLiteral("a.v"), QStringLiteral("a.id"), QString()}));
    // The current row moves along with the column, so pressing the button again would move the
    // same one.
    QCOMPARE(g->Row(), 2);
    QVERIFY(text(w).startsWith(QStringLiteral("SELECT a.v\r\n")));
    g->setRow(3);
    w->btnDelColumnClick(); // the blank row stays
    QCOMPARE(g->RowCount(), 4);
    // Takes out a.v, which the move above put first. The heading, a.id and the blank row remain,
    // hence 3.
    g->setRow(1);
    w->btnDelColumnClick();
    QCOMPARE(g->RowCount(), 3);
    QVERIFY(!text(w).contains(QStringLiteral("a.v")));
}

// Opens a file while the pane is showing and expects the boxes, the join and the grid to follow
// its text. The condition a.id = b.k2 becomes a join between the two boxes.
void tst_querybuilder::openedTextRebuildsTheDesign()
{
    TfrmSQL *w = paneWindow();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("q.sql"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("SELECT a.id FROM t a, owned b WHERE a.id = b.k2\n");
    // Closed before the window opens it, so that the text is on disk and not still in the buffer.
    f.close();
    m_fx->presenter.answerFile(file);
    w->actOpenExecute();
    QVERIFY(designed(w));
    QCOMPARE(SQLDesign(w)->BoxCount(), 2);
    QCOMPARE(SQLDesign(w)->Design.Joins.size(), size_t(1));
    QCOMPARE(grdColumn(w)->Cells(0, 1), QStringLiteral("a.id"));
    // Typing greys the boxes until the design is read again.
    QVERIFY(SQLDesign(w)->Box(0)->isEnabled());
    // Setting the text has the same effect as typing: the boxes still show the old design and are
    // disabled until SQLToDesign() has read the new statement.
    w->SetSQLText(QStringLiteral("SELECT * FROM emp"));
    QVERIFY(!SQLDesign(w)->Box(0)->isEnabled());
    SQLDesign(w)->SQLToDesign();
    QVERIFY(designed(w));
    QCOMPARE(SQLDesign(w)->Design.Boxes[0].Name, QStringLiteral("emp"));
    QVERIFY(SQLDesign(w)->Box(0)->isEnabled());
}

// A UNION cannot be laid out in the designer. The text is set before the pane opens, so showing
// the pane is what reads it and gives the message.
void tst_querybuilder::refusedTextIsToldOnce()
{
    TfrmSQL *w = newWindow();
    w->SetSQLText(QStringLiteral("SELECT id FROM t UNION SELECT id FROM emp"));
    btnShowDesign(w)->setChecked(true);
    w->btnShowDesignClick();
    QVERIFY(designed(w));
    QCOMPARE(m_fx->presenter.messages.size(), 1);
    QCOMPARE(m_fx->presenter.messages[0].text, RefusalText());
    QCOMPARE(SQLDesign(w)->BoxCount(), 0);
    // The same text is offered twice more, by a direct read and by the button's handler; as it has
    // not changed, the count of messages stays at 1.
    SQLDesign(w)->SQLToDesign();
    w->btnShowDesignClick();
    QVERIFY(designed(w));
    QCOMPARE(m_fx->presenter.messages.size(), 1);
}

// A click on a box's title selects the box, and the delete-table command
// follows the selection.
void tst_querybuilder::titleClickEnablesDeleteTable()
{
    TfrmSQL *w = paneWindow();
    addTable(w, QStringLiteral("t"));
    QVERIFY(designed(w));
    SQLDesign(w)->DesignToSQL();
    // A box is there but not selected, so there is nothing to delete yet.
    QVERIFY(!action(w, "actDelTable")->isEnabled());
    const QLabel *title = child<QLabel>(SQLDesign(w)->Box(0), "FHeaderPanel");
    // The click is sent to the box, not to the label. The label's geometry is in the coordinates
    // of its parent, so its centre is the right point as long as the label lies directly in the
    // box.
    QTest::mouseClick(SQLDesign(w)->Box(0), Qt::LeftButton, {}, title->geometry().center());
    QCOMPARE(SQLDesign(w)->Selected(), 0);
    QVERIFY(action(w, "actDelTable")->isEnabled());
    // trigger() does nothing on a disabled action, so the check before it matters. With the box
    // gone the selection is gone too, and the action is disabled again.
    action(w, "actDelTable")->trigger();
    QCOMPARE(SQLDesign(w)->BoxCount(), 0);
    QVERIFY(!action(w, "actDelTable")->isEnabled());
}

// Every showing of the pane shows the table area and the column grid, also
// when the pane has no size yet as it is shown.
void tst_querybuilder::paneShownAgainShowsItsParts()
{
    TfrmSQL *w = newWindow();
    // Visibility and heights mean something only once the window is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(w->window()));
    // Both heights are checked as well, because a part of a splitter can count as visible while it
    // is squeezed to nothing.
    const auto partsShown = [w] {
        return SQLDesign(w)->isVisible() && SQLDesign(w)->height() > 0 && grdColumn(w)->isVisible()
               && grdColumn(w)->height() > 0;
    };
    auto *split = w->findChild<QSplitter *>(QStringLiteral("splDesign"));
    QVERIFY(split);
    w->SetSQLText(QStringLiteral("SELECT id FROM t UNION SELECT id FROM emp"));
    // The first pass shows the pane with the refused UNION set above, the second with the plain
    // SELECT set at the end of the first.
    for (const bool refused : {true, false}) {
        // As a pane never laid out (seen in the program after a refusal).
        split->resize(split->width(), 0);
        btnShowDesign(w)->setChecked(true);
        w->btnShowDesignClick();
        QVERIFY(designed(w));
        // The layout may settle only after events have run, hence the retry; the text given on
        // failure tells which pass it was.
        QTRY_VERIFY2_WITH_TIMEOUT(partsShown(), refused ? "after a refusal" : "shown again", 30000);
        btnShowDesign(w)->setChecked(false);
        w->btnShowDesignClick();
        w->SetSQLText(QStringLiteral("SELECT t.id FROM t"));
    }
}

// Goes the whole way from picking tables to reading the result: two boxes, a join changed to >=,
// two columns, a sort order, then the run.
void tst_querybuilder::queryLaidOutAndRunAsAUserWould()
{
    TfrmSQL *w = paneWindow();
    {
        TkxModalRunnerScope runner([](QDialog &dialog) {
            if (!filled(static_cast<TfrmTableList *>(&dialog)))
                return int(QDialog::Rejected);
            auto *list = child<QListWidget>(&dialog, "lstTable");
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setSelected(list->item(i)->text() == QLatin1String("t")
                                           || list->item(i)->text() == QLatin1String("owned"));
            return int(QDialog::Accepted);
        });
        action(w, "actInsTable")->trigger();
    }
    QVERIFY(designed(w));
    QCOMPARE(SQLDesign(w)->BoxCount(), 2);
    // The picker's order: owned, then t. The key columns of the other
    // owner's table are bold.
    QVERIFY(child<QListWidget>(SQLDesign(w)->Box(0), "FItemList")->item(2)->font().bold());
    QVERIFY(!child<QListWidget>(SQLDesign(w)->Box(0), "FItemList")->item(3)->font().bold());
    SQLDesign(w)->ConnectColumns(0, QStringLiteral("k2"), 1, QStringLiteral("id"));
    {
        TkxModalRunnerScope runner([](QDialog &dialog) {
            child<QRadioButton>(&dialog, "rdoGE")->setChecked(true);
            return int(QDialog::Accepted);
        });
        SQLDesign(w)->OnConnectDblClick(0);
    }
    // Box 1 is t, with "*", id and v. Two items are selected and the double-click is emitted for
    // one of them; both have to arrive in the grid, as the SELECT list below shows.
    QListWidget *columns = child<QListWidget>(SQLDesign(w)->Box(1), "FItemList");
    columns->item(1)->setSelected(true);
    columns->item(2)->setSelected(true);
    emit columns->itemDoubleClicked(columns->item(1));
    // Column 3 of the first filled row holds the sort order; the word entered means descending and
    // becomes DESC.
    grdColumn(w)->SetEditText(3, 1, QStringLiteral("降順"));
    // The formatter writes the keyword-like bare name in capitals, which
    // names the same table.
    QCOMPARE(text(w), QStringLiteral("SELECT b.id\r\n      ,b.v\r\n  FROM OWNED a\r\n      ,t b\r\n"
                                     " WHERE a.k2 >= b.id\r\n ORDER BY b.id DESC"));
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->presenter.messages.value(0).text));
    // owned has one row, with k2 = 1, and t has the ids 1 and 2. Of these 1 >= 1 holds and 1 >= 2
    // does not, so one row is left, with id 1.
    QCOMPARE(kxtest::resultFrame(w)->Query()->RecordCount(), 1);
    QCOMPARE(kxtest::resultFrame(w)->Query()->Fields(0).AsString(), QStringLiteral("1"));
}

// A design step that reads columns while another window's statement holds
// the session (a box added, the editor's statement read) waits behind it:
// other windows take typing meanwhile, Escape there stops only its own read
// and leaves the design as it was, and once the session is free the design
// is what it is on an idle session.
void tst_querybuilder::designReadBehindAHeldSession_data()
{
    // fromText chooses between reading a statement and adding box; items is what the single box
    // must list once the session is free.
    QTest::addColumn<bool>("fromText");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("items");
    const QStringList owned{QStringLiteral("*"), QStringLiteral("Key Part!"), QStringLiteral("k2!"),
                            QStringLiteral("note")};
    QTest::newRow("box added") << false << QStringLiteral("owned") << owned;
    QTest::newRow("statement read") << true << QString() << owned;
    QTest::newRow("sub-query added") << false << QStringLiteral("(SELECT note, 1 AS n FROM owned)")
                                     << QStringList{QStringLiteral("*"), QStringLiteral("note"), QStringLiteral("n")};
    // A text the server refuses still makes a box with "*" alone. The test can thus tell it from a
    // read stopped by Escape, which leaves no box at all.
    QTest::newRow("sub-query refused") << false << QStringLiteral("(SELECT nothing FROM nowhere)")
                                       << QStringList{QStringLiteral("*")};
}

void tst_querybuilder::designReadBehindAHeldSession()
{
    QFETCH(bool, fromText);
    QFETCH(QString, box);
    QFETCH(QStringList, items);
    TfrmSQL *w = paneWindow();
    const QString statement = QStringLiteral("SELECT a.note FROM owned a");
    // Starts the step and returns without waiting, so that the test can look at the designer while
    // its read is held up.
    const auto start = [&] {
        if (!fromText) {
            SQLDesign(w)->AddTables({{QString(), box}}, true);
            return;
        }
        w->SetSQLText(statement);
        SQLDesign(w)->SQLToDesign();
    };
    QLineEdit third;
    third.show();
    // The pass with Escape must leave no box behind, so the one box counted in the second pass is
    // the one it added itself. For the statement row the second pass sets the same text again,
    // which has to be read although the editor already holds it.
    for (const bool escape : {true, false}) {
        kxtest::HeldSession held(*m_fx->form->Session().Connection());
        // The other statement runs (the window's own reads are done).
        QTRY_VERIFY_WITH_TIMEOUT(held.gate.waitedAt(), kxtest::WaitLimitMs);
        start();
        // The step has returned with the session still held, so the window was not blocked; the
        // read is only queued.
        QVERIFY(held.gate.closed());
        QVERIFY(kxtest::LoadsRunning(SQLDesign(w)));
        QVERIFY(kxtest::TypingArrives(&third));
        if (escape) {
            QTest::keyClick(SQLDesign(w), Qt::Key_Escape);
            QVERIFY(designed(w));
            // The designer has settled while the gate is still closed: Escape ended its own read
            // and not the statement in front of it.
            QVERIFY(held.gate.closed());
            QCOMPARE(SQLDesign(w)->BoxCount(), 0);
            held.gate.open();
        } else {
            held.gate.open();
            QVERIFY(designed(w));
            QCOMPARE(SQLDesign(w)->BoxCount(), 1);
            QCOMPARE(itemNames(SQLDesign(w)->Design.Boxes[0]), items);
            if (fromText)
                QCOMPARE(grdColumn(w)->Cells(0, 1), QStringLiteral("a.note"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(held.ended(), kxtest::WaitLimitMs);
    }
    // Holds for all four rows: neither the refused sub-query nor the stopped read shows a message.
    QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->messages().join(QLatin1Char('\n'))));
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the output of
// moc has to be included after it.
QTEST_MAIN(tst_querybuilder)
#include "tst_querybuilder.moc"
