// The table and column browser driven offscreen: opened from a connection
// window on a schema and table, one browser per connection, the column
// filter, the alias questions and the copied names and skeletons.
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"

#include "analysis/analysiswindows.h"
#include "analysis/ffield.h"
#include "browser/browsertestwindow.h"
#include "browser/frmobject.h"
#include "analysistestlist.h"
#include "browser/toolwindowopener.h"
#include "controls/kxlistview.h"
#include "controls/kximagelist.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"

#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QtTest>

namespace {
// The schema under test, which is not the login schema, so copied skeletons must prefix its
// tables.
const QString kSchema = QStringLiteral("Fw \"W\" 表");
// The logon is made with this name. It appears in the window title, is the place fallen back to
// when a table is not found, and is the one schema whose tables are copied without prefix.
const QString kLogin = QStringLiteral("Fw login");
// Stands in public only, so it is found just when the search goes on beyond the given schema.
const QString kPublicTable = QStringLiteral("Fw Public 表");

// The key mark is read from the row's image: a row showing kximg::Index gets "*", as in
// "order_id*".
QStringList captions(const TkxListView *list)
{
    QStringList out;
    for (int row = 0; row < list->ItemCount(); ++row)
        out.append(list->Caption(row) + (list->ImageIndex(row) == kximg::Index ? QStringLiteral("*") : QString()));
    return out;
}

// Selects exactly the rows whose text is in names and releases the others. A name that is not
// listed is passed over silently, and the order of names has no effect.
void selectRows(QListWidget *list, const QStringList &names)
{
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(names.contains(list->item(i)->text()));
}

// The same for the column list, matched by caption. With two tables shown the captions are
// qualified, so names must read "orders.id", not "id".
void selectRows(TkxListView *list, const QStringList &names)
{
    list->clearSelection();
    for (int row = 0; row < list->ItemCount(); ++row)
        list->setItemSelected(row, names.contains(list->Caption(row)));
}

// The clipboard belongs to the whole application, so a text stays there from one check to the next
// until something is copied over it.
QString clipboard()
{
    return QGuiApplication::clipboard()->text();
}

// The text of the table list's current row, empty when there is none.
QString currentTable(const TfrmField *w)
{
    // The current row is not the selection; openingShowsTheTable checks the number of selected
    // rows separately.
    const QListWidgetItem *item = kxtest::child<QListWidget>(w, "lstTable")->currentItem();
    return item ? item->text() : QString();
}
} // namespace

// One logon serves all tests, and the browser window is reused between them, so its kind buttons
// and filter carry over from one test to the next.
class tst_fieldwindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void openingShowsTheTable_data();
    void openingShowsTheTable();
    void lastKindStaysListed();
    void filterAliasesAndCopiedTexts();
    void openingWaitsItsTurnWithoutHoldingOtherWindows();

private:
    // Opens the browser the way the connection window does and waits up to 60 seconds while it is
    // reading, so callers find the lists filled. The result is null when no field window came,
    // hence the QVERIFY after the calls.
    TfrmField *open(const QString &schema, const QString &table)
    {
        TToolWindowArgs args;
        args.Schema = schema;
        args.ObjectName = table;
        return kxtest::waitWhile(qobject_cast<TfrmField *>(OpenToolWindow(m_form, TToolWindow::Field, args)),
                                 &TfrmField::Reading, 60000);
    }

    // Owns the connection window and the presenter; the next two members only point into it and
    // end with it.
    std::unique_ptr<kxtest::AnalysisLogon> m_logon;
    TkxScriptedPresenter *m_presenter = nullptr;
    QPointer<TfrmObject> m_form;
    // The browser of the first data row, kept for comparison with the later ones. As a QPointer it
    // turns null when the window is deleted, and the comparison is then left out.
    QPointer<TfrmField> m_browser;
};

void tst_fieldwindow::initTestCase()
{
    // These two come before the database check and before the logon, so they are done by the time
    // the first tool window is opened.
    EditorInitialize();
    RegisterAnalysisWindows();
    KX_REQUIRE_DB();
    AppOption.UseLowerName = false;
    // The public and login tables are created by qualified name; SET search_path then places
    // orders, items and the view in kSchema. That schema holds two tables, one view and no
    // materialized view, the numbers lastKindStaysListed counts on.
    kxtest::execAsSuper(QStringLiteral(
        "DROP SCHEMA IF EXISTS \"Fw \"\"W\"\" 表\" CASCADE;"
        "DROP SCHEMA IF EXISTS \"Fw login\" CASCADE;"
        "DROP TABLE IF EXISTS public.\"Fw Public 表\";"
        "CREATE SCHEMA \"Fw \"\"W\"\" 表\";"
        "CREATE SCHEMA \"Fw login\";"
        "CREATE TABLE public.\"Fw Public 表\" (\"列 1\" int);"
        "CREATE TABLE \"Fw login\".lt (a int PRIMARY KEY, \"B\" text);"
        "SET search_path = \"Fw \"\"W\"\" 表\";"
        "CREATE TABLE orders (order_id int PRIMARY KEY, \"ORDERDATE\" date, id int);"
        "CREATE TABLE items (id int PRIMARY KEY, \"a.b\" text);"
        "CREATE VIEW \"Order View\" AS SELECT order_id FROM orders;"));
    m_logon = std::make_unique<kxtest::AnalysisLogon>(kLogin);
    m_form = m_logon->form;
    m_presenter = &m_logon->presenter;
    QVERIFY(m_form);
}

void tst_fieldwindow::cleanupTestCase()
{
    // The logon ends before the schemas are dropped, so its session cannot hold locks on them.
    // m_presenter is not to be used after this.
    m_logon.reset();
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS \"Fw \"\"W\"\" 表\" CASCADE;"
                                           "DROP SCHEMA IF EXISTS \"Fw login\" CASCADE;"
                                           "DROP TABLE IF EXISTS public.\"Fw Public 表\";"));
}

void tst_fieldwindow::openingShowsTheTable_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("shownSchema");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("columns");
    // As the SQL window hands a selected name over: upper-cased.
    QTest::newRow("table of the schema, any case") << kSchema << "ORDERS" << kSchema << "orders"
                                                   << QStringList{"order_id*", "ORDERDATE", "id"};
    // Handed over in capitals, "FW PUBLIC 表" still finds "Fw Public 表", and the browser moves from
    // kSchema to public to show it.
    QTest::newRow("table only in public") << kSchema << kPublicTable.toUpper() << "public" << kPublicTable
                                          << QStringList{"列 1"};
    QTest::newRow("no table: the first one") << kSchema << "" << kSchema << "items" << QStringList{"id*", "a.b"};
    // Neither kSchema nor public has the table, so the browser shows the login schema with its
    // first table.
    QTest::newRow("table found nowhere: the login schema") << kSchema << "nosuch" << kLogin << "lt"
                                                            << QStringList{"a*", "B"};
    // Here no table was asked for, and the unknown schema does not lead to the login schema:
    // schema, current table and columns all stay empty.
    QTest::newRow("schema unknown: nothing listed") << "no such schema" << "" << "" << "" << QStringList{};
}

void tst_fieldwindow::openingShowsTheTable()
{
    QFETCH(QString, schema);
    QFETCH(QString, table);
    QFETCH(QString, shownSchema);
    QFETCH(QString, current);
    QFETCH(QStringList, columns);
    TfrmField *w = open(schema, table);
    QVERIFY(w);
    // One browser per connection window, shown again after it was closed.
    if (m_browser)
        QCOMPARE(w, m_browser.data());
    // From the second row on, this is the window that the previous row closed.
    m_browser = w;
    QCOMPARE(TfrmField::FieldWindow(m_form), w);
    QVERIFY(w->isVisible());
    // Only the part before "@" is compared, because the rest depends on the test cluster. The
    // title names the login even while another schema is shown.
    QCOMPARE(w->windowTitle().section(QLatin1Char('@'), 0, 0), QStringLiteral("表・列 - ") + kLogin + " ");
    QCOMPARE(w->Schema(), shownSchema);
    QCOMPARE(currentTable(w), current);
    // The current table must also be the one selected row, since the copy commands go by the
    // selection.
    QCOMPARE(kxtest::child<QListWidget>(w, "lstTable")->selectedItems().size(), current.isEmpty() ? 0 : 1);
    QCOMPARE(captions(kxtest::child<TkxListView>(w, "lstColumn")), columns);
    // Closed at the end of each row, so that the next one has to show a hidden window again.
    w->close();
    QVERIFY(!w->isVisible());
}

// Three clicks from all kinds on: tables off, views off, and the third click is refused because it
// would leave no kind at all.
void tst_fieldwindow::lastKindStaysListed()
{
    TfrmField *w = open(kSchema, QString());
    QVERIFY(w);
    QStringList on;
    for (const char *name : {"btnTable", "btnView", "btnMView"}) {
        auto *button = w->findChild<QToolButton *>(QLatin1String(name));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // Each click starts a new read of the list; the next click waits for it to end.
        QTRY_VERIFY_WITH_TIMEOUT(!w->Reading(), 60000);
    }
    // Tables and views were released; the last button stays down.
    const kxanalysis::TBrowserKinds kinds = w->Kinds();
    QVERIFY(!kinds.tables && !kinds.views && kinds.materializedViews);
    // The schema has no materialized view, so an empty list is right here and no sign of a failed
    // read.
    QCOMPARE(kxtest::child<QListWidget>(w, "lstTable")->count(), 0);
    QTest::mouseClick(w->findChild<QToolButton *>(QStringLiteral("btnView")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Reading(), 60000);
    QCOMPARE(kxtest::child<QListWidget>(w, "lstTable")->item(0)->text(), QStringLiteral("Order View"));
    // Now all kinds are on again: items, orders and "Order View" make three. The later tests reuse
    // this window and need the tables listed.
    QTest::mouseClick(w->findChild<QToolButton *>(QStringLiteral("btnTable")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Reading(), 60000);
    QCOMPARE(kxtest::child<QListWidget>(w, "lstTable")->count(), 3);
}

void tst_fieldwindow::filterAliasesAndCopiedTexts()
{
    TfrmField *w = open(kSchema, QStringLiteral("orders"));
    QVERIFY(w);
    auto *find = w->findChild<QLineEdit *>(QStringLiteral("txtFindColumn"));
    QVERIFY(find);
    // The text alone is not enough for the test; the Return key sends the filter off.
    find->setText(QStringLiteral("ord"));
    QTest::keyClick(find, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Reading(), 60000);
    QCOMPARE(captions(kxtest::child<TkxListView>(w, "lstColumn")), (QStringList{"order_id*", "ORDERDATE"}));
    // Takes effect with the next read, which ShowColumns starts below. Left in place, "ord" would
    // hide items.id and the other columns without it.
    find->clear();

    // Two tables: qualified captions, the key mark only where the column is a key.
    selectRows(kxtest::child<QListWidget>(w, "lstTable"), {QStringLiteral("items"), QStringLiteral("orders")});
    w->ShowColumns();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Reading(), 60000);
    QCOMPARE(captions(kxtest::child<TkxListView>(w, "lstColumn")),
             (QStringList{"items.id*", "items.a.b", "orders.order_id*", "orders.ORDERDATE", "orders.id"}));
    // INSERT and UPDATE write to one table, so both commands are off while two are selected.
    QVERIFY(!w->findChild<QAction *>(QStringLiteral("mnuCopyInsert"))->isEnabled());
    QVERIFY(!w->findChild<QAction *>(QStringLiteral("mnuCopyUpdate"))->isEnabled());
    // Selected only after the read has ended, because the captions to match are the ones that read
    // brings.
    selectRows(kxtest::child<TkxListView>(w, "lstColumn"), {QStringLiteral("items.a.b"), QStringLiteral("orders.id")});

    // Earlier questions are forgotten, so that inputs.at(0) and at(1) are the two asked below.
    m_presenter->inputs.clear();
    m_presenter->answerInput({true, QStringLiteral("i")});
    // The second answer has white space around it, and the copied text shows plain "o": aliases
    // are trimmed. Answers are used in the order of the questions, items before orders.
    m_presenter->answerInput({true, QStringLiteral(" o\t")});
    w->CopyNames(kxtest::child<TkxListView>(w, "lstColumn"));
    QCOMPARE(clipboard(), QStringLiteral("i.\"a.b\",o.id"));
    // One question per table, not per column; the table's own name is offered as the value.
    QCOMPARE(m_presenter->inputs.size(), 2);
    QCOMPARE(m_presenter->inputs.at(0).caption, QStringLiteral("別名の指定"));
    QCOMPARE(m_presenter->inputs.at(0).prompt, QStringLiteral("items の別名を指定して下さい。"));
    QCOMPARE(m_presenter->inputs.at(1).value, QStringLiteral("orders"));

    // A cancelled question leaves the clipboard as it was.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    m_presenter->answerInput({true, QStringLiteral("i")});
    // The first alias is accepted and the second question cancelled, so a copy must not happen
    // half done.
    m_presenter->answerInput({false, QString()});
    w->mnuCopySelectClick();
    QCOMPARE(clipboard(), QStringLiteral("kept"));

    // Another schema than the login schema: every table is prefixed; the
    // skeleton runs as pasted.
    m_presenter->answerInput({true, QStringLiteral("i")});
    m_presenter->answerInput({true, QStringLiteral("o")});
    w->mnuCopySelectClick();
    QCOMPARE(clipboard().simplified(),
             QStringLiteral("SELECT i.\"a.b\" ,o.id FROM \"Fw \"\"W\"\" 表\".items i ,\"Fw \"\"W\"\" 表\".orders o"));
    {
        // A session of its own, so the skeleton runs without help from the search path of the
        // window's session. The braces close it before the test goes on.
        const std::unique_ptr<TkxConnection> conn = kxtest::openSuperConnection();
        TkxQuery q;
        q.setConnection(conn.get());
        q.Open(clipboard());
        QCOMPARE(q.FieldCount(), 2);
    }
    // The table list is copied by name alone. Neither a schema nor an alias is added, and no
    // answer is prepared for a question.
    w->CopyNames(kxtest::child<QListWidget>(w, "lstTable"));
    QCOMPARE(clipboard(), QStringLiteral("items,orders"));

    // The login schema: no prefix; INSERT and UPDATE with one table.
    w = open(kLogin, QStringLiteral("lt"));
    QVERIFY(w->findChild<QAction *>(QStringLiteral("mnuCopyInsert"))->isEnabled());
    selectRows(kxtest::child<TkxListView>(w, "lstColumn"), {QStringLiteral("B")});
    w->mnuCopyInsertClick();
    QCOMPARE(clipboard().simplified(), QStringLiteral("INSERT INTO lt (\"B\") VALUES ()"));
    w->mnuCopyUpdateClick();
    QCOMPARE(clipboard().simplified(), QStringLiteral("UPDATE lt SET \"B\" ="));
    // With a single table no alias is asked for and the column carries no prefix; no answer has
    // been prepared here either.
    w->mnuCopySelectClick();
    QCOMPARE(clipboard().simplified(), QStringLiteral("SELECT \"B\" FROM lt"));
}

// Opening reads the schema and table lists behind another window's statement
// on the same session without holding any input; Escape in the browser ends
// only its own read.
void tst_fieldwindow::openingWaitsItsTurnWithoutHoldingOtherWindows()
{
    // A QPointer, since the window may be gone by the time the later steps run; they test it
    // before use.
    QPointer<TfrmField> w;
    QLineEdit other; // another window
    other.show();
    // The presenter is shared with the earlier tests, so the number of messages is compared with
    // this start value, not with zero.
    const qsizetype told = m_presenter->messages.size();
    kxtest::CheckLoadBehindHeldSession(
        *m_form->Session().Connection(),
        [&] {
            TToolWindowArgs args;
            args.Schema = kSchema;
            args.ObjectName = QStringLiteral("ORDERS");
            // Not through open(): that one waits until the reading is over, which cannot happen
            // while the session is held by the other statement.
            w = qobject_cast<TfrmField *>(OpenToolWindow(m_form, TToolWindow::Field, args));
            QVERIFY(w);
        },
        [&] { return w && w->Reading(); }, w, {&other},
        [&] {
            // Cancelling the read leaves the browser itself open.
            QVERIFY(w && w->isVisible());
            QCOMPARE(m_presenter->messages.size(), told); // a cancel needs no message
        },
        [&] {
            // Once the read gets its turn, the upper-cased ORDERS is found as orders, as in an
            // ordinary opening.
            QCOMPARE(w->Schema(), kSchema);
            QCOMPARE(currentTable(w), QStringLiteral("orders"));
        },
        [&] { QVERIFY(QTest::qWaitFor([&] { return !w || !w->Reading(); }, 30000)); });
    if (w)
        w->close();
}

// Needs the full application with widgets and clipboard, unlike the two tests that run without a
// GUI.
QTEST_MAIN(tst_fieldwindow)
#include "tst_fieldwindow.moc"
