// The main window's edit commands and keys on the controls of its own
// windows, where its window-wide keys are in force: each command, from the
// menu and from its key, acts on the focused control or does nothing there;
// Delete belongs to the focused editor, and to the object delete only in the
// object list.
#include "browser/connectionwindowparts.h"
#include "controls/kxdbgrid.h"
#include "controls/kxmemo.h"
#include "support/twinpresenter.h"
#include "core/startup.h"
#include "core/uihelpers.h"
#include "platform/db/kxdatasource.h"
#include "platform/db/kxquery.h"
#include "shell/frmlogon.h"
#include "shell/frmmain.h"
#include "support/child.h"
#include "support/logonwait.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/twinmodal.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <QtTest>

using kxtest::child;

namespace {

enum class Control { List, Tree, Grid, Editor, Field };

using kxtest::logonSwitches;

} // namespace

class tst_EditKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void editCommandsActOnTheFocusedControl_data();
    void editCommandsActOnTheFocusedControl();
    void deleteKeyBelongsToTheFocusedControl_data();
    void deleteKeyBelongsToTheFocusedControl();

private:
    QWidget *control(Control which) const;
    void focus(Control which);
    // What a command may change in the control: its text and selection,
    // or what is selected in it.
    QString state(Control which) const;

    std::unique_ptr<kxtest::TempSettings> m_home;
    std::unique_ptr<TfrmMain> m_main;
    TkxScriptedPresenter m_presenter;
    std::unique_ptr<TkxPresenterScope> m_scope;
    TfrmObject *m_form = nullptr;
    QMdiSubWindow *m_hostWindow = nullptr;
    TkxMemo *m_memo = nullptr;
    QLineEdit *m_field = nullptr;
    TkxDBGridV *m_grid = nullptr;
    std::unique_ptr<TkxConnection> m_conn;
    std::unique_ptr<TkxQuery> m_query;
    std::unique_ptr<TkxDataSource> m_source;
};

void tst_EditKeys::initTestCase()
{
    m_home = std::make_unique<kxtest::TempSettings>();
    InitializeCore();
    if (!kxtest::haveDatabase())
        return;
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS tst_ek CASCADE"));
    kxtest::execAsSuper(QStringLiteral("CREATE SCHEMA tst_ek; CREATE TABLE tst_ek.t1 (a integer);"
                                       "CREATE TABLE tst_ek.t2 (a integer); CREATE TABLE tst_ek.t3 (a integer)"));
    m_scope = std::make_unique<TkxPresenterScope>(&m_presenter);
    // The logon dialog of the first paint is cancelled.
    kxtest::SetDialogAnswer<TfrmLogon>([](TfrmLogon &) { return int(QDialog::Rejected); });
    m_main = std::make_unique<TfrmMain>();
    m_main->resize(1000, 700);
    m_main->show();
    QApplication::setActiveWindow(m_main.get());
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    kxtest::LogonFromCommandLine(*m_main, logonSwitches(kxtest::dbParams(), QStringLiteral("tst_ek")));
    m_form = m_main->CurrentForm();
    QVERIFY(m_form);
    QTRY_COMPARE(kxtest::objectList(m_form)->model()->rowCount(), 3);
    QTRY_VERIFY(kxtest::objectTree(m_form)->topLevelItemCount() > 0);

    // A window of the program's usual editors, in the main window.
    auto *host = new QWidget;
    auto *layout = new QVBoxLayout(host);
    m_memo = new TkxMemo(host);
    ApplyControlOptions(m_memo);
    m_field = new QLineEdit(host);
    m_grid = new TkxDBGridV(host);
    TDBGridOptions o = m_grid->Options();
    o.include(dgMultiSelect);
    m_grid->setOptions(o);
    m_conn = kxtest::openSuperConnection();
    m_query = std::make_unique<TkxQuery>();
    m_query->setConnection(m_conn.get());
    m_query->Open(QStringLiteral("SELECT g AS id FROM generate_series(1, 3) g"));
    m_source = std::make_unique<TkxDataSource>();
    m_source->setDataSet(m_query.get());
    m_grid->setDataSource(m_source.get());
    for (QWidget *w : {static_cast<QWidget *>(m_memo), static_cast<QWidget *>(m_field), static_cast<QWidget *>(m_grid)})
        layout->addWidget(w);
    m_hostWindow = child<QMdiArea>(*m_main, "mdiMain")->addSubWindow(host);
    m_hostWindow->resize(600, 500);
    m_hostWindow->show();
}

void tst_EditKeys::cleanupTestCase()
{
    if (m_hostWindow)
        m_grid->setDataSource(nullptr);
    m_main.reset();
    m_source.reset();
    m_query.reset();
    m_conn.reset();
    m_scope.reset();
    FinalizeCore();
    m_home.reset();
}

void tst_EditKeys::init()
{
    KX_REQUIRE_DB();
    m_presenter = TkxScriptedPresenter();
    CopyObjectList.clear();
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    // An undoable change, then the word after it selected.
    m_field->setText(QStringLiteral("abc"));
    m_field->end(false);
    m_field->insert(QStringLiteral(" def"));
    m_field->setSelection(4, 3);
    m_memo->Lines()->SetText(QStringLiteral("abc"));
    m_memo->SetSelStart(3);
    m_memo->SetSelLength(0);
    m_memo->SetSelText(QStringLiteral(" def"));
    m_memo->SetSelStart(4);
    m_memo->SetSelLength(3);
    m_grid->SelectedRows().Clear();
    m_query->First();
    TObjectListView *list = kxtest::objectList(m_form);
    list->clearSelection();
    list->setCurrentIndex(list->model()->index(0, 0));
}

QWidget *tst_EditKeys::control(Control which) const
{
    switch (which) {
    case Control::List:
        return kxtest::objectList(m_form);
    case Control::Tree:
        return kxtest::objectTree(m_form);
    case Control::Grid:
        return m_grid;
    case Control::Editor:
        return m_memo;
    case Control::Field:
        return m_field;
    }
    return nullptr;
}

void tst_EditKeys::focus(Control which)
{
    QWidget *w = control(which);
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *sub = qobject_cast<QMdiSubWindow *>(p))
            child<QMdiArea>(*m_main, "mdiMain")->setActiveSubWindow(sub);
    w->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w);
    m_main->UpdateEditActions();
}

QString tst_EditKeys::state(Control which) const
{
    switch (which) {
    case Control::List: {
        const TObjectListView *list = kxtest::objectList(m_form);
        return QStringLiteral("%1 of %2 selected").arg(list->SelCount()).arg(list->model()->rowCount());
    }
    case Control::Tree: {
        const TObjectTreeView *tree = kxtest::objectTree(m_form);
        return QStringLiteral("%1 nodes").arg(tree->topLevelItemCount());
    }
    case Control::Grid:
        return QStringLiteral("%1 of 3 selected").arg(m_grid->SelectedRows().Count());
    case Control::Editor:
        return m_memo->Lines()->Text().remove(QStringLiteral("\r\n")) + QLatin1Char('|') + m_memo->SelText();
    case Control::Field:
        return m_field->text() + QLatin1Char('|') + m_field->selectedText();
    }
    return QString();
}

void tst_EditKeys::editCommandsActOnTheFocusedControl_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("after"); // empty: as before
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("copiedObjects");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("enabled"); // in the menu: the control carries it out

    const struct
    {
        const char *name;
        Control control;
    } controls[] = {
        {"list", Control::List}, {"tree", Control::Tree},     {"grid", Control::Grid},
        {"editor", Control::Editor}, {"field", Control::Field},
    };
    for (const auto &c : controls) {
        const bool text = c.control == Control::Editor || c.control == Control::Field;
        const auto row = [&](const char *command, const QString &after, const QString &clipboard, int copied = 0,
                             int questions = 0) {
            // The list has no undo and no text to cut, nor objects copied to
            // paste; the tree only copies.
            const QString name = QString::fromLatin1(command);
            const bool enabled = c.control == Control::List
                                     ? !QStringList{"actEditUndo", "actEditRedo", "actEditCut", "actEditPaste"}.contains(name)
                                 : c.control == Control::Tree ? name == QLatin1String("actEditCopy")
                                                              : true;
            QTest::addRow("%s %s", c.name, command)
                << int(c.control) << name << after << clipboard << copied << questions << enabled;
        };
        row("actEditUndo", text ? QStringLiteral("abc|") : QString(), "clip");
        // Nothing to redo: the text stays (a memo lets its selection go).
        row("actEditRedo", c.control == Control::Editor ? QStringLiteral("abc def|") : QString(), "clip");
        row("actEditCut", text ? QStringLiteral("abc |") : QString(), text ? "def" : "clip");
        // The list's copy and delete are its own: the selected objects are
        // copied for pasting as new ones, or dropped after a question. The
        // tree copies the current node's name.
        const char *copied = text ? "def"
                             : c.control == Control::Grid ? "1"
                             : c.control == Control::List ? "t1"
                                                          : "tst_ek";
        row("actEditCopy", QString(), copied, c.control == Control::List ? 1 : 0);
        row("actEditPaste", text ? QStringLiteral("abc clip|") : QString(), "clip");
        row("actEditDelete", text ? QStringLiteral("abc |") : QString(), "clip", 0, c.control == Control::List ? 1 : 0);
        row("actEditSelectAll",
            text ? QStringLiteral("abc def|abc def")
                 : c.control == Control::Tree ? QString() : QStringLiteral("3 of 3 selected"),
            "clip");
    }
}

// Each command once from the menu and once by its key, with the focus on
// each kind of control in the main window's own windows; in the menu it is
// enabled only where the control carries it out.
void tst_EditKeys::editCommandsActOnTheFocusedControl()
{
    QFETCH(int, target);
    QFETCH(QString, command);
    QFETCH(QString, after);
    QFETCH(QString, clipboard);
    QFETCH(int, copiedObjects);
    QFETCH(int, questions);
    QFETCH(bool, enabled);
    const auto which = Control(target);
    QAction *action = m_main->findChild<QAction *>(command);
    QVERIFY(action);
    // Delete has no key of its own: the Delete key.
    const QKeyCombination key = action->shortcut().isEmpty() ? QKeyCombination(Qt::Key_Delete) : action->shortcut()[0];
    for (const bool byKey : {false, true}) {
        init();
        focus(which);
        const QString before = state(which);
        m_presenter.answer(IDNO);
        if (byKey) {
            QTest::keyClick(control(which), key.key(), key.keyboardModifiers());
        } else {
            QCOMPARE(action->isEnabled(), enabled);
            action->trigger();
        }
        const QString how = byKey ? QStringLiteral("by key: ") : QStringLiteral("from the menu: ");
        QVERIFY2(state(which) == (after.isEmpty() ? before : after), qPrintable(how + state(which)));
        QVERIFY2(QApplication::clipboard()->text() == clipboard, qPrintable(how + QApplication::clipboard()->text()));
        QCOMPARE(CopyObjectList.size(), copiedObjects);
        QCOMPARE(m_presenter.messages.size(), questions);
    }
}

void tst_EditKeys::deleteKeyBelongsToTheFocusedControl_data()
{
    QTest::addColumn<int>("target");
    QTest::newRow("editor") << int(Control::Editor);
    QTest::newRow("field") << int(Control::Field);
}

// Delete without a selection takes the character after the caret.
void tst_EditKeys::deleteKeyBelongsToTheFocusedControl()
{
    QFETCH(int, target);
    const auto which = Control(target);
    focus(which);
    m_memo->SetSelStart(4);
    m_memo->SetSelLength(0);
    m_field->setCursorPosition(4);
    QTest::keyClick(control(which), Qt::Key_Delete);
    QCOMPARE(state(which), QStringLiteral("abc ef|"));
}

QTEST_MAIN(tst_EditKeys)
#include "tst_editkeys.moc"
