// The main window's edit commands on the focused control: which are enabled
// where, and what the memo commands do with a selection, long lines and
// their limits, the line jump and the macro file names.
#include "controls/kxdbgrid.h"
#include "controls/kxdbgridh.h"
#include "controls/kxlistview.h"
#include "controls/kxmacrolist.h"
#include "controls/kxmemo.h"
#include "support/twinpresenter.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "editor/editoroptions.h"
#include "shell/frmmain.h"
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "platform/db/kxdatasource.h"
#include "platform/db/kxquery.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtTest>

using kxtest::child;

// Drives the main window's edit actions by triggering them, and in places by key, while focus sits
// on a memo, line edit, grid, list or button, then compares the control's text, selection and
// messages with what is expected. Before each test init() builds a fresh main window and a
// separate host window with a memo and a line edit, and cleanup() takes them down. The tests place
// the focus through focus(), which also refreshes the actions' enabled states, so an action
// triggered afterwards is judged by the current control. Dialogs and messages go through a
// scripted presenter that is answered in advance and read back afterwards. The grid tests run real
// queries, and their grids must be deleted before the data source and query they point to.
class tst_EditCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The temporary settings are set up before the core starts and released after it has been
        // finalized, so the core runs within their lifetime.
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

    void enabledStatesFollowTheFocusedControl_data();
    void enabledStatesFollowTheFocusedControl();
    void everyMemoHasTheEditMenuAsPopUp();
    void selectAllTakesTheCellThenTheRecords_data();
    void selectAllTakesTheCellThenTheRecords();
    void selectAllTakesEveryRecordOnceInOrder();
    void escapeStopsSelectAll();
    void selectAllReadsTheRestWithoutALocalWait();
    void deleteInAGridCellClearsTheSelectedRecords();
    void redoInAnEditFieldUndoesTheUndo();
    void conversionsKeepTheSpanAndTheirLimit();
    void formattingStartsAtTheLineStart();
    void lineJumpRefusesWhatIsNoLine();
    void macroFileNameFollowsTheFilter();
    void macroRecordsAndReplaysWindowCommandKeys();

private:
    // Looks the action up by object name and returns null for an unknown one. Callers use the
    // result unchecked, so a renamed action ends in a crash here rather than in a failed
    // comparison.
    QAction *action(const char *name) { return m_main->findChild<QAction *>(QLatin1String(name)); }
    // Gives the widget the focus and waits for it to arrive, since focus changes can lag behind
    // the call. The enabled states are then refreshed by hand: QAction::trigger() does nothing on
    // a disabled action, so a stale state would make a command look as if it had no effect. A test
    // that changes text, selection or clipboard later has to refresh again.
    void focus(QWidget *w)
    {
        w->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), w);
        m_main->UpdateEditActions();
    }

    // A record grid of several selected records over the source, in the host.
    TkxDBGridV *multiSelectGrid(TkxDataSource &source)
    {
        // The host is the parent, but the source belongs to the calling test and dies first.
        // Callers therefore delete the grid themselves instead of leaving it to cleanup().
        auto *grid = new TkxDBGridV(m_host.get());
        // The options are read, extended and written back, so the grid's defaults stay in force
        // beside multiple selection.
        TDBGridOptions o = grid->Options();
        o.include(dgMultiSelect);
        grid->setOptions(o);
        grid->setDataSource(&source);
        m_host->layout()->addWidget(grid);
        return grid;
    }

    std::unique_ptr<kxtest::TempSettings> m_home;
    std::unique_ptr<TfrmMain> m_main;
    std::unique_ptr<QWidget> m_host;
    // Both are children of m_host and are deleted with it. The pointers are valid from init() to
    // cleanup() and are set anew for the next test.
    TkxMemo *m_memo = nullptr;
    QLineEdit *m_edit = nullptr;
    TkxScriptedPresenter m_presenter;
    // Declared after the presenter it points to, so that it is also destroyed before it.
    std::unique_ptr<TkxPresenterScope> m_scope;
};

// Qt Test calls this before each test function and again for each data row, so no row sees text,
// selection or options left by another.
void tst_EditCommands::init()
{
    // A fresh macro for each test: none recorded yet.
    MacroList = std::make_shared<TkxMacroList>();
    // The main window is created but not shown here. The controls live in a window of their own,
    // so the actions have to find their target through the application's focus widget and not
    // through the main window's children.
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
    // Without an active window no widget can hold the focus, and focus() would time out in the
    // tests.
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
    // Assigning a new presenter drops the messages, inputs and prepared answers of the test
    // before. It is done before the scope is opened on it.
    m_presenter = TkxScriptedPresenter();
    m_scope = std::make_unique<TkxPresenterScope>(&m_presenter);
}

void tst_EditCommands::cleanup()
{
    // The scope goes first, then the controls, and the main window last, so the controls are gone
    // before the window whose actions work on them.
    m_scope.reset();
    m_host.reset();
    m_main.reset();
}

namespace {
// The edit actions that have an enabled rule, Copy and Select all among them.
const QStringList kRuled = {
    "actEditSelectMode", "actEditFind",      "actEditFindNext",  "actEditFindPrev",  "actEditFindClear",
    "actEditJump",       "actEditUndo",      "actEditRedo",      "actEditCut",       "actEditDelete",
    "actEditOpen",       "actEditUpperCase", "actEditLowerCase", "actEditHanToZen",  "actEditZenToHan",
    "actEditFormat",     "actEditReplace",   "actEditPaste",     "actEditIndentF",   "actEditIndentR",
    "actEditComment",    "actEditMacroRec",  "actEditMacroExec", "actEditMacroSave", "actEditMacroLoad",
    "actEditCopy",       "actEditSelectAll"};

// Takes the list by value, so the caller's list is unchanged, and keeps the order of the remaining
// names. The order counts because the expected and actual lists are compared as joined strings.
QStringList without(QStringList names, const QStringList &removed)
{
    for (const QString &name : removed)
        names.removeAll(name);
    return names;
}

// Stored in the test table as int, which QTest can handle without registering the type; hence the
// int() casts in the rows.
enum class Focus { Field, Grid, Memo, List, Button };
} // namespace

void tst_EditCommands::enabledStatesFollowTheFocusedControl_data()
{
    QTest::addColumn<int>("target");   // the focused control
    QTest::addColumn<QString>("text");      // of the memo
    QTest::addColumn<bool>("select");       // the memo's whole text
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("box");
    QTest::addColumn<int>("macro");         // 0 none yet, 1 recording, 2 recorded
    QTest::addColumn<bool>("clipboardText");
    QTest::addColumn<QStringList>("enabled");
    // The names stand in the same relative order as in kRuled. The check builds its list by
    // walking kRuled, so the same names in another order would fail.
    const QStringList anyControl = {"actEditUndo", "actEditRedo", "actEditCut", "actEditDelete",
                                    "actEditPaste", "actEditCopy", "actEditSelectAll"};
    const QStringList selectionOnly = {"actEditOpen", "actEditUpperCase", "actEditLowerCase", "actEditHanToZen",
                                       "actEditZenToHan"};
    // A writable memo in line mode with a selection: all but running and
    // saving a macro that was never recorded.
    const QStringList memoAll = without(kRuled, {"actEditMacroExec", "actEditMacroSave"});
    const QStringList memoNoSelection = without(memoAll, selectionOnly);
    const QString sql = QStringLiteral("select 1");
    QTest::newRow("plain field") << int(Focus::Field) << sql << false << false << false << 0 << true << anyControl;
    QTest::newRow("plain field, clipboard without text")
        << int(Focus::Field) << sql << false << false << false << 0 << false << without(anyControl, {"actEditPaste"});
    QTest::newRow("read-only field") << int(Focus::Field) << sql << false << true << false << 0 << true
                                     << QStringList{"actEditCopy", "actEditSelectAll"};
    QTest::newRow("grid") << int(Focus::Grid) << sql << false << false << false << 0 << true << anyControl;
    // A list neither undoes, cuts nor pastes: it copies its rows, selects
    // them all, and its window gives Delete its meaning; a button takes none.
    QTest::newRow("list") << int(Focus::List) << sql << false << false << false << 0 << true
                          << QStringList{"actEditDelete", "actEditCopy", "actEditSelectAll"};
    QTest::newRow("button") << int(Focus::Button) << sql << false << false << false << 0 << true << QStringList();
    QTest::newRow("memo") << int(Focus::Memo) << sql << false << false << false << 0 << true << memoNoSelection;
    QTest::newRow("memo, selection") << int(Focus::Memo) << sql << true << false << false << 0 << true << memoAll;
    QTest::newRow("memo, clipboard without text")
        << int(Focus::Memo) << sql << true << false << false << 0 << false << without(memoAll, {"actEditPaste"});
    QTest::newRow("read-only memo, selection")
        << int(Focus::Memo) << sql << true << true << false << 0 << true
        << QStringList{"actEditSelectMode", "actEditFind", "actEditFindNext", "actEditFindPrev", "actEditFindClear",
                       "actEditJump", "actEditCopy", "actEditSelectAll"};
    // Blanks and line breaks give the formatter nothing to work on, so formatting alone drops out;
    // finding, jumping and pasting stay enabled.
    QTest::newRow("only blanks") << int(Focus::Memo) << QStringLiteral("  \r\n\t") << false << false << false << 0
                                 << true << without(memoNoSelection, {"actEditFormat"});
    // In box mode formatting is off with or without a selection. Indenting and commenting are off
    // here but come back in the next row, where there is a selection.
    QTest::newRow("box mode") << int(Focus::Memo) << sql << false << false << true << 0 << true
                              << without(memoNoSelection, {"actEditFormat", "actEditIndentF", "actEditIndentR",
                                                           "actEditComment"});
    QTest::newRow("box mode, selection") << int(Focus::Memo) << sql << true << false << true << 0 << true
                                         << without(memoAll, {"actEditFormat"});
    // While recording is under way there is no finished macro yet, so running and saving stay
    // disabled, just as before any recording.
    QTest::newRow("recording") << int(Focus::Memo) << sql << false << false << false << 1 << true << memoNoSelection;
    // With a finished macro, running and saving join the rest, which leaves out only the commands
    // that need a selection.
    QTest::newRow("recorded") << int(Focus::Memo) << sql << false << false << false << 2 << true
                              << without(kRuled, selectionOnly);
    // A recorded macro does not enable its run in a read-only memo, and saving, loading and
    // recording are off there as well.
    QTest::newRow("read-only, recorded") << int(Focus::Memo) << sql << false << true << false << 2 << true
                                         << QStringList{"actEditSelectMode", "actEditFind", "actEditFindNext",
                                                        "actEditFindPrev", "actEditFindClear", "actEditJump",
                                                        "actEditCopy", "actEditSelectAll"};
}

void tst_EditCommands::enabledStatesFollowTheFocusedControl()
{
    QFETCH(int, target);
    QFETCH(QString, text);
    QFETCH(bool, select);
    QFETCH(bool, readOnly);
    QFETCH(bool, box);
    QFETCH(int, macro);
    QFETCH(bool, clipboardText);
    QFETCH(QStringList, enabled);
    // All the controls are created for each row, whichever one is the target, so rows differ in
    // where the focus is and not in what the window holds.
    auto *grid = new TkxDBGridV(m_host.get());
    m_host->layout()->addWidget(grid);
    auto *list = new TkxListView(m_host.get());
    list->setMultiSelect(true);
    list->AddColumn(QStringLiteral("name"), 100);
    list->AddItem(QStringLiteral("a"), {});
    m_host->layout()->addWidget(list);
    auto *button = new QPushButton(QStringLiteral("ok"), m_host.get());
    button->setFocusPolicy(Qt::StrongFocus);
    m_host->layout()->addWidget(button);
    // The clipboard is shared and outlives a row, so both cases set it. An empty QMimeData
    // replaces any earlier text with content that has no text format.
    if (clipboardText)
        QApplication::clipboard()->setText(QStringLiteral("x"));
    else
        QApplication::clipboard()->setMimeData(new QMimeData);
    m_memo->Lines()->SetText(text);
    const QHash<int, QWidget *> targets{{int(Focus::Field), m_edit}, {int(Focus::Grid), grid},
                                        {int(Focus::Memo), m_memo},  {int(Focus::List), list},
                                        {int(Focus::Button), button}};
    m_edit->setReadOnly(readOnly && target == int(Focus::Field));
    focus(targets.value(target));
    if (select)
        m_memo->SelectAll();
    // The mode is switched through the action itself, while the memo is still writable. The checks
    // below confirm that a selection made before the switch survives it and that the action shows
    // as checked.
    if (box)
        action("actEditSelectMode")->trigger();
    m_memo->SetReadOnly(readOnly);
    if (macro > 0)
        m_memo->MacroList()->BeginMacroRec();
    // Value 1 leaves the recording open with no key typed, while 2 types two keys and ends it, so
    // that there is something recorded.
    if (macro == 2) {
        QTest::keyClicks(m_memo, QStringLiteral("ab"));
        m_memo->MacroList()->EndMacroRec();
    }
    m_memo->SetReadOnly(readOnly);
    // Selection, mode, read-only state and macro have changed since focus() last refreshed the
    // actions, so they are refreshed once more before being read.
    m_main->UpdateEditActions();
    if (target == int(Focus::Memo)) {
        QCOMPARE(m_memo->Selected(), select);
        QCOMPARE(action("actEditSelectMode")->isChecked(), box);
    }
    QStringList actual;
    for (const QString &name : kRuled)
        if (action(qPrintable(name))->isEnabled())
            actual << name;
    // Joined into one string, a failure prints both complete lists of names instead of just the
    // first index that differs.
    QCOMPARE(actual.join(u' '), enabled.join(u' '));
    // One action both starts and ends a recording, and its caption names what the next trigger
    // will do. After a finished recording it is back to the start caption.
    QCOMPARE(action("actEditMacroRec")->text(),
             macro == 1 ? QStringLiteral("マクロ記録終了") : QStringLiteral("マクロ記録開始"));
    // The row would otherwise end with a recording still open on the memo that cleanup() is about
    // to delete.
    if (macro == 1)
        m_memo->MacroList()->CancelMacroRec();
}

// The main window's editor menu: the Edit menu's items in order, then the
// table browser and the templates, on every memo.
void tst_EditCommands::everyMemoHasTheEditMenuAsPopUp()
{
    auto *popEditor = child<QMenu>(*m_main, "popEditor");
    QMenu *edit = nullptr;
    // The menu is found by its caption, so a changed caption fails at the check below and not in
    // the comparison of the items.
    for (QAction *top : m_main->menuBar()->actions())
        if (top->text() == QStringLiteral("編集(&E)"))
            edit = top->menu();
    QVERIFY(edit);
    const QList<QAction *> expected = edit->actions() + QList<QAction *>{child<QAction>(*m_main, "actViewField"),
                                                                         child<QAction>(*m_main, "actViewTemplate")};
    QCOMPARE(popEditor->actions().size(), expected.size());
    // Separators are compared by kind, as each menu may have its own. Other items must be the very
    // same QAction objects, so that enabled states, captions and shortcuts are shared between the
    // two menus.
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY(expected.at(i)->isSeparator() ? popEditor->actions().at(i)->isSeparator()
                                              : popEditor->actions().at(i) == expected.at(i));
    // Each request shows the menu once, also after the options were applied again.
    int shown = 0;
    // The signal comes before the menu is visible, so closing it is put off to the next turn of
    // the event loop. A menu that blocks in its own loop is closed from within it; otherwise the
    // test would hang there.
    connect(popEditor, &QMenu::aboutToShow, this, [&] {
        ++shown;
        QTimer::singleShot(0, popEditor, &QMenu::close);
    });
    auto *other = new TkxMemo(m_host.get());
    ApplyControlOptions(other);
    // If the second call connected the memo's signal again, one request would show the menu twice
    // and the count below would be 2.
    ApplyControlOptions(other);
    for (TkxMemo *memo : {m_memo, other}) {
        QCOMPARE(memo->contextMenuPolicy(), Qt::CustomContextMenu);
        shown = 0;
        emit memo->customContextMenuRequested(QPoint(5, 5));
        QCOMPARE(shown, 1);
    }
}

void tst_EditCommands::selectAllTakesTheCellThenTheRecords_data()
{
    QTest::addColumn<bool>("transposed");
    QTest::newRow("record grid") << false;
    QTest::newRow("transposed grid") << true;
}

// The first Select all in a grid whose cell editor has the caret inside takes
// the cell's text; the second every record and the whole column (or field) range.
void tst_EditCommands::selectAllTakesTheCellThenTheRecords()
{
    KX_REQUIRE_DB();
    QFETCH(bool, transposed);
    const std::unique_ptr<TkxConnection> conn = kxtest::openSuperConnection();
    TkxQuery query;
    query.setConnection(conn.get());
    query.Open(QStringLiteral("SELECT g AS id, 'value ' || g AS txt FROM generate_series(1, 50) g"));
    TkxDataSource source;
    source.setDataSet(&query);
    // The two grid classes are different pointer types, so one branch is cast to the common base
    // to give the conditional expression a type.
    TkxCustomDBGrid *grid = transposed ? static_cast<TkxCustomDBGrid *>(new TkxDBGridH(m_host.get()))
                                       : new TkxDBGridV(m_host.get());
    TDBGridOptions o = grid->Options();
    o.include(dgMultiSelect);
    o.include(dgEditing);
    grid->setOptions(o);
    grid->setDataSource(&source);
    m_host->layout()->addWidget(grid);
    focus(grid);
    grid->setEditorMode(true);
    QLineEdit *editor = grid->InplaceEditor();
    QVERIFY(editor && editor->isVisible());
    editor->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor));
    // Setting the caret also drops any selection made when the editor got the focus. The first
    // command must start from unselected text, or it could already count as the second.
    editor->setCursorPosition(1);
    QVERIFY(!editor->text().isEmpty() && !editor->hasSelectedText());

    action("actEditSelectAll")->trigger();
    QCOMPARE(editor->selectedText(), editor->text());
    QCOMPARE(grid->SelectedRows().Count(), 0);

    // The cell's text is now wholly selected, and that is what makes the same command move on to
    // the records.
    action("actEditSelectAll")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!grid->ReadingToEnd(), 30000); // the rest is read first
    QCOMPARE(grid->SelectedRows().Count(), 50);
    // In the transposed grid the fields run down the rows, so the range to check is the row range
    // there and the column range in the record grid. The end is exclusive: 0 up to the count
    // covers all.
    if (auto *h = qobject_cast<TkxDBGridH *>(grid)) {
        QCOMPARE(h->RowStart(), 0);
        QCOMPARE(h->RowEnd(), h->Rows().Count());
    } else {
        auto *v = qobject_cast<TkxDBGridV *>(grid);
        QCOMPARE(v->ColStart(), 0);
        QCOMPARE(v->ColEnd(), v->Columns().Count());
    }
    // The source and the query are locals and go at the end of this function, while the host lives
    // until cleanup(), so the grid must be removed here.
    delete grid;
}

// Select all over a result larger than one step of the walk, partly fetched,
// with records already selected on both sides of the fetched end: every
// record once, in record order, the last one current, the data set's
// controls and the cursor given back.
void tst_EditCommands::selectAllTakesEveryRecordOnceInOrder()
{
    KX_REQUIRE_DB();
    constexpr int rows = 40000;
    const std::unique_ptr<TkxConnection> conn = kxtest::openSuperConnection();
    TkxQuery query;
    query.setConnection(conn.get());
    query.Open(QStringLiteral("SELECT g AS id FROM generate_series(1, %1) g").arg(rows));
    TkxDataSource source;
    source.setDataSet(&query);
    TkxDBGridV *grid = multiSelectGrid(source);
    // These two are selected beforehand to catch duplicates: adding all records on top of them
    // would give 40002 entries, and leaving them in front would break the order checked below.
    for (int recNo : {3, 20001}) {
        query.setRecNo(recNo);
        grid->SelectedRows().setCurrentRowSelected(true);
    }
    // Guards the setup: with the whole result already fetched, the test would no longer cover
    // reading the rest.
    QVERIFY(!query.FetchedAll());
    focus(grid);

    action("actEditSelectAll")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!grid->ReadingToEnd(), 30000); // the rest is read first
    QCOMPARE(grid->SelectedRows().Count(), rows);
    // Entries and BookmarkAt() count from 0 while RecNo() counts from 1, so entry 39999 belongs to
    // record 40000. A plain comparison with QFAIL names the first wrong entry without running a
    // QCOMPARE for each of the 40000.
    for (int i = 0; i < rows; ++i)
        if (grid->SelectedRows().Items(i) != query.BookmarkAt(i))
            QFAIL(qPrintable(QStringLiteral("entry %1 is not record %1").arg(i)));
    QCOMPARE(query.RecNo(), rows);
    QVERIFY(query.Eof());
    QVERIFY(!query.ControlsDisabled());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(grid->ColEnd(), grid->Columns().Count());
    delete grid;
}

// Escape pressed as Select all starts selects nothing and leaves the column
// range; the next Select all goes through. (The result is read whole at its
// open: Escape stops the walk over the records.)
void tst_EditCommands::escapeStopsSelectAll()
{
    KX_REQUIRE_DB();
    const std::unique_ptr<TkxConnection> conn = kxtest::openSuperConnection();
    TkxQuery query;
    query.setConnection(conn.get());
    // A row set of 1000 is larger than the 500 rows, so the open fetches them all and no reading
    // phase comes before the walk.
    query.FetchOptions().RowsetSize = 1000;
    query.Open(QStringLiteral("SELECT g AS id, 'value ' || g AS txt FROM generate_series(1, 500) g"));
    QVERIFY(query.FetchedAll());
    TkxDataSource source;
    source.setDataSet(&query);
    TkxDBGridV *grid = multiSelectGrid(source);
    focus(grid);
    // The range must differ from the full one at the start, or finding it unchanged after Escape
    // would prove nothing.
    const int colEnd = grid->ColEnd();
    QVERIFY(colEnd != grid->Columns().Count());

    // Posted rather than sent, the key waits in the event queue until the command itself looks for
    // events, so it arrives in the middle of the walk. The queue takes ownership of the event.
    QCoreApplication::postEvent(grid, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    action("actEditSelectAll")->trigger();
    QCOMPARE(grid->SelectedRows().Count(), 0);
    QCOMPARE(grid->ColEnd(), colEnd);
    QVERIFY(!query.ControlsDisabled());
    QVERIFY(!QApplication::overrideCursor());

    // Also shows that the earlier Escape was used up and does not stop a later run.
    action("actEditSelectAll")->trigger();
    QCOMPARE(grid->SelectedRows().Count(), 500);
    QCOMPARE(grid->ColEnd(), grid->Columns().Count());
    delete grid;
}

// Select all over a result whose rest waits at the server reads it without a
// local wait (one would open the gate): the command returns with the grid
// reading, another control takes its typing and a second Select all is
// refused meanwhile. Escape in the grid stops the read with the records read
// selected, the last of them current and the column range left; without it
// every record and the whole range are selected once the rows come.
void tst_EditCommands::selectAllReadsTheRestWithoutALocalWait()
{
    KX_REQUIRE_DB();
    const std::unique_ptr<TkxConnection> conn = kxtest::openSuperConnection();
    for (const bool escape : {true, false}) {
        kxtest::ServerGate gate;
        TkxQuery query;
        query.setConnection(conn.get());
        // Rows 1 to 2499 satisfy the first condition by themselves; the remaining 501 depend on
        // the gate. Until it opens the result cannot be complete, and once it opens there are 3000
        // rows.
        query.Open(QStringLiteral("SELECT g AS id FROM generate_series(1, 3000) g WHERE g < 2500 OR ")
                   + gate.condition());
        QVERIFY(!query.FetchedAll());
        TkxDataSource source;
        source.setDataSet(&query);
        TkxDBGridV *grid = multiSelectGrid(source);
        // Declared after the query and the source, the guard runs before they are destroyed at the
        // end of each round, also when a failed check returns early.
        const auto gone = qScopeGuard([grid] { delete grid; });
        focus(grid);
        const int colEnd = grid->ColEnd();
        QVERIFY(colEnd != grid->Columns().Count());
        // A trap for local waits: as soon as the connection reports one, the gate is opened. The
        // gate still being closed after the command therefore shows that it returned without
        // waiting.
        const auto opener = kxtest::whenTrue([&conn] { return conn->Waiting(); }, [&gate] { gate.open(); });

        action("actEditSelectAll")->trigger();
        QVERIFY(gate.closed());
        QVERIFY(grid->ReadingToEnd());
        QVERIFY(kxtest::TypingArrives(m_edit));
        action("actEditSelectAll")->trigger();
        // Nothing is selected while the read is under way; the selection is made once the read
        // ends or is stopped.
        QCOMPARE(grid->SelectedRows().Count(), 0);
        QVERIFY(grid->ReadingToEnd());
        if (escape) {
            QTest::keyClick(grid, Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!grid->ReadingToEnd(), 30000);
            // The read stopped with the gate still closed, so stopping did not depend on the rows
            // held back. At most 2499 records can have been read by now.
            QVERIFY(gate.closed());
            QVERIFY(query.RecordCount() < 2500);
            QCOMPARE(grid->SelectedRows().Count(), query.RecordCount());
            QCOMPARE(query.RecNo(), query.RecordCount());
            QCOMPARE(grid->ColEnd(), colEnd);
            // The statement may still be held at the server, and the next round uses the same
            // connection, so it is let through before the query goes.
            gate.open();
        } else {
            gate.open();
            QTRY_VERIFY_WITH_TIMEOUT(!grid->ReadingToEnd(), 30000);
            QCOMPARE(grid->SelectedRows().Count(), 3000);
            QCOMPARE(query.RecNo(), 3000);
            QCOMPARE(grid->ColEnd(), grid->Columns().Count());
        }
        QVERIFY(!query.ControlsDisabled());
        QVERIFY(!QApplication::overrideCursor());
        // The second Select all was turned down silently, and stopping by Escape brings no message
        // either.
        QVERIFY(m_presenter.messages.isEmpty());
    }
}

// Delete with the focus in a grid's cell editor deletes the grid's selected
// records once the user agrees (as Ctrl+Delete asks); with none selected it
// clears the editor's selected text and leaves the records.
void tst_EditCommands::deleteInAGridCellClearsTheSelectedRecords()
{
    KX_REQUIRE_DB();
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_editcmd CASCADE; CREATE SCHEMA tst_editcmd;"
                                       "CREATE TABLE tst_editcmd.t (id int PRIMARY KEY, name text);"
                                       "INSERT INTO tst_editcmd.t VALUES (1, 'いち'), (2, 'two'), (3, 'three');"));
    // Declared before the connection, so it runs after the grid, the query and the connection are
    // gone and no session of this test still holds the table when the schema is dropped.
    const auto dropped = qScopeGuard([] { kxtest::execAsSuper(QStringLiteral("DROP SCHEMA tst_editcmd CASCADE")); });
    const std::unique_ptr<TkxConnection> conn = kxtest::openSuperConnection();
    // Reads the table itself instead of the grid's records, so it shows what was really deleted at
    // the server. Ordering by id makes the string predictable.
    const auto stored = [&conn] {
        return conn->ExecSQLScalar(QStringLiteral("SELECT string_agg(name, '|' ORDER BY id) FROM tst_editcmd.t"))
            .toString();
    };
    TkxQuery query;
    query.setConnection(conn.get());
    query.UpdateOptions().ReadOnly = false;
    query.Open(QStringLiteral("SELECT id, name FROM tst_editcmd.t ORDER BY id"));
    TkxDataSource source;
    source.setDataSet(&query);
    TkxDBGridV *grid = multiSelectGrid(source);
    const auto gone = qScopeGuard([grid] { delete grid; });
    QStringList asked;
    bool agree = false;
    // Stands in for the question to the user. It captures by reference, so changing agree later
    // changes the answer, and asked collects the questions over both rounds.
    grid->ConfirmDelete = [&](const QString &question) {
        asked << question;
        return agree;
    };
    grid->setEditorMode(true);
    grid->MoveToColumn(1, 1);
    // A move to another cell gives the grid a new cell editor: ask for it
    // each time, never keep the one shown before.
    const auto cell = [grid] { return grid->InplaceEditor(); };
    QVERIFY(cell());
    focus(cell());
    QVERIFY(action("actEditDelete")->isEnabled());

    cell()->selectAll();
    QTest::keyClicks(cell(), QStringLiteral("abc"));
    // Selected records decide which of the two meanings Delete takes, so there must be none here.
    // With "abc" in the cell and its first letter selected, "bc" remains.
    grid->SelectedRows().Clear();
    cell()->setSelection(0, 1);
    action("actEditDelete")->trigger();
    QCOMPARE(cell()->text(), QStringLiteral("bc"));
    QVERIFY(asked.isEmpty());

    // Drops the typed text, so the record keeps its stored name and moving to other records below
    // does not post the change.
    query.Cancel();
    // Selecting the first and third leaves a gap, so a delete that took a range instead of the
    // selected records would also remove "two".
    for (int recNo : {1, 3}) {
        query.setRecNo(recNo);
        grid->SelectedRows().setCurrentRowSelected(true);
    }
    // The refusal comes first because it must leave all three records and both selections in place
    // for the second round, which deletes two and leaves one.
    for (const bool yes : {false, true}) {
        agree = yes;
        // Moving between records may have replaced the cell editor, so the current one is fetched
        // and focused again, which also refreshes the actions.
        focus(cell());
        action("actEditDelete")->trigger();
        // The delete can still be running when the trigger returns, so the results are read only
        // after it has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!grid->EditRunning(), 30000);
        QCOMPARE(asked.size(), yes ? 2 : 1);
        QCOMPARE(asked.last(), QStringLiteral("選択されたレコードをすべて削除してよいですか？"));
        QCOMPARE(stored(), yes ? QStringLiteral("two") : QStringLiteral("いち|two|three"));
        QCOMPARE(query.RecordCount(), yes ? 1 : 3);
        QCOMPARE(grid->SelectedRows().Count(), yes ? 0 : 2);
        QCOMPARE(query.State(), dsBrowse); // a refusal leaves no record in edit
    }
    QVERIFY(m_presenter.messages.isEmpty());
}

void tst_EditCommands::redoInAnEditFieldUndoesTheUndo()
{
    focus(m_edit);
    // setText() clears the line edit's undo history, so undo can take back the typed letters but
    // not the "a".
    m_edit->setText(QStringLiteral("a"));
    QTest::keyClicks(m_edit, QStringLiteral("bc"));
    action("actEditUndo")->trigger();
    const QString undone = m_edit->text();
    // How many letters one undo takes back is left to Qt; it matters here only that something was
    // undone and that redo restores all of it.
    QVERIFY(undone != QStringLiteral("abc"));
    action("actEditRedo")->trigger();
    QCOMPARE(m_edit->text(), QStringLiteral("abc"));
}

void tst_EditCommands::conversionsKeepTheSpanAndTheirLimit()
{
    focus(m_memo);
    m_memo->Lines()->SetText(QStringLiteral("x ａｂｃ def y"));
    // The span from 2 with length 7 covers three full-width letters, a blank and "def". Positions
    // count characters, not bytes, so each full-width letter counts as one.
    m_memo->SetSelStart(2);
    m_memo->SetSelLength(7);
    m_main->UpdateEditActions();
    action("actEditUpperCase")->trigger();
    QCOMPARE(m_memo->Lines()->Text().trimmed(), QStringLiteral("x ＡＢＣ DEF y"));
    QCOMPARE(m_memo->SelStart(), 2);
    QCOMPARE(m_memo->SelLength(), 7);
    // Runs on the selection that the first conversion left behind, which is why that one has to
    // keep the span. The half-width part passes through unchanged.
    action("actEditZenToHan")->trigger();
    QCOMPARE(m_memo->Lines()->Text().trimmed(), QStringLiteral("x ABC DEF y"));

    for (const int length : {100000, 100001}) {
        m_presenter.messages.clear();
        // Lines of 98 letters; a line break counts two characters.
        QStringList lines(1000, QString(98, u'a'));
        // 1000 lines of 98 letters make 98000 characters and the 999 breaks 1998 more, 99998 in
        // all. Adding 2 or 3 letters to the last line gives exactly 100000, which is still
        // converted, or 100001, which is refused.
        lines.last() += QString(length - 99998, u'a');
        m_memo->Lines()->SetText(lines.join(QStringLiteral("\r\n")));
        m_memo->SelectAll();
        m_main->UpdateEditActions();
        action("actEditUpperCase")->trigger();
        // The first letter is enough to tell the cases apart: over the limit the command refuses
        // and does not convert the part that would fit.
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
    // "-- keep" and its line break take 9 characters and "select " 7, so the selection starts at
    // 16 and its 10 characters are "a, b from ".
    m_memo->SetSelStart(9 + 7); // inside the second line, after "select "
    m_memo->SetSelLength(10);
    m_main->UpdateEditActions();
    action("actEditFormat")->trigger();
    const QString text = m_memo->Lines()->Text();
    // The keyword stands before the selection, so its upper case shows that formatting reached
    // back to the start of the line, while the line above is left as it was.
    QVERIFY2(text.startsWith(QStringLiteral("-- keep\r\nSELECT")), qPrintable(text));

    m_presenter.messages.clear();
    // One character over the limit, on a line other than the first. The refusal covers the whole
    // text: the short first line must keep its lower case.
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
    // The memo has three lines, numbered from 1, so 0 and 4 lie just outside on either side.
    // Blanks around a number are accepted, and an empty entry is reported as not found like a
    // wrong number.
    const struct
    {
        QString value;
        bool found;
    } cases[] = {{QStringLiteral("2"), true}, {QStringLiteral(" 3 "), true}, {QStringLiteral("0"), false},
                 {QStringLiteral("4"), false}, {QString(), false}};
    for (const auto &c : cases) {
        m_presenter.messages.clear();
        // The answer is prepared before the trigger, because the command asks for the line while
        // it runs.
        m_presenter.answerInput({true, c.value, {}});
        action("actEditJump")->trigger();
        QCOMPARE(m_presenter.messages.isEmpty(), c.found);
        // The message quotes the entry without its surrounding blanks; for the empty entry, just
        // the two blanks of the fixed text remain between the words.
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
    // The chosen filter supplies the extension only for a name that has none: "test" becomes
    // test.kxmcr with filter 1 and "test2" becomes test2.txt with filter 2, while "test3.sql"
    // keeps its own.
    const struct
    {
        QString name;
        int filter;
        QString written;
    } cases[] = {{QStringLiteral("test"), 1, QStringLiteral("test.kxmcr")},
                 {QStringLiteral("test2"), 2, QStringLiteral("test2.txt")},
                 {QStringLiteral("test3.sql"), 1, QStringLiteral("test3.sql")}};
    for (const auto &c : cases) {
        // Needed in the first pass above all: the macro was recorded after focus() refreshed the
        // actions, so saving would still be disabled.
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
    // Two memos in the main window's own windows: the first records, the second replays. This
    // shows that the macro is not tied to the memo in which it was recorded.
    auto *first = new TkxMemo;
    auto *second = new TkxMemo;
    for (TkxMemo *memo : {first, second}) {
        ApplyControlOptions(memo);
        m_main->AddWindow(memo)->show();
    }
    // Unlike in the other tests, the main window is shown and made active here, since its
    // shortcuts respond to keys only in an active window.
    m_main->resize(900, 700);
    m_main->show();
    m_main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    // A marker: if the copy in the macro did not take effect, the paste would insert "before" and
    // the check on the end of the text would fail.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    focus(first);

    action("actEditMacroRec")->trigger();
    QCOMPARE(first->MacroList()->Status(), msRecording);
    QTest::keyClicks(first, QStringLiteral("abc"));
    // Selects "abc" back to the line start for the copy. End then drops the selection so that
    // Return does not replace it, and the paste and the indent work on the new second line.
    QTest::keyClick(first, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(first, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(first, Qt::Key_End);
    QTest::keyClick(first, Qt::Key_Return);
    QTest::keyClick(first, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(first, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    action("actEditMacroRec")->trigger();
    QCOMPARE(first->MacroList()->Status(), msWaiting);
    // Without the indent the text would be "abc", a break and "abc", 8 characters; anything longer
    // with the same start and end means the indent went in between. Its width is left open.
    const QString recorded = first->Lines()->Text();
    QVERIFY2(recorded.startsWith(QStringLiteral("abc\r\n")) && recorded.endsWith(QStringLiteral("abc"))
                 && recorded.size() > 8, // the second line indented
             qPrintable(recorded));

    second->Lines()->SetText(QStringLiteral("12"));
    focus(second);
    // Puts the caret behind "12", so the replayed letters follow the existing text instead of
    // preceding it.
    second->SetRowCol(0, 2);
    m_main->UpdateEditActions();
    // The Edit menu's own key of the macro run.
    QTest::keyClick(second, Qt::Key_M, Qt::ControlModifier);
    // The replay repeats the keys, not their earlier result: Shift+Home now selects "12abc", so
    // that is copied and pasted, and both lines carry the "12". A macro that stored the pasted
    // text would leave "abc" on the second line.
    QString expected = recorded;
    expected.replace(QStringLiteral("abc"), QStringLiteral("12abc"));
    QCOMPARE(second->Lines()->Text(), expected);
    // The replay goes to the focused memo and leaves the one it was recorded in untouched.
    QCOMPARE(first->Lines()->Text(), recorded);
}

QTEST_MAIN(tst_EditCommands)
#include "tst_editcommands.moc"
