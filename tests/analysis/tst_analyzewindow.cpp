// The statistics dialog driven offscreen from a connection window's
// selection: one table with ticked columns, the refused inputs, the run over
// the selected items, a failing item and Escape during a run.
#include "support/child.h"
#include "support/heldsession.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include "analysis/analysiswindows.h"
#include "analysis/fanalyze.h"
#include "analysistestlist.h"
#include "browser/browsertestwindow.h"
#include "browser/frmobject.h"
#include "browser/objectlistcommands.h"
#include "browser/toolwindowopener.h"
#include "controls/kxcombobox.h"
#include "controls/kxlistview.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"

#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

namespace {
const QString kSchema = QStringLiteral("An \"W\" 表");
const QString kDone = QStringLiteral("統計情報の収集が完了しました。");

// The columns of a table that have statistics.
QString statsColumns(const QString &table)
{
    // pg_stats has a row for each column with statistics, so the sorted names joined by '|' show
    // exactly what a run analysed. Without rows string_agg gives null, which coalesce turns into
    // an empty string. The schema stands in a string literal, so its double quotes are not
    // doubled, while an apostrophe in the table name is.
    return kxtest::superScalar(
        QStringLiteral("SELECT coalesce(string_agg(attname, '|' ORDER BY attname), '') FROM pg_stats "
                       "WHERE schemaname = 'An \"W\" 表' AND tablename = '%1'")
            .arg(QString(table).replace(QLatin1Char('\''), QStringLiteral("''"))));
}

// A table with rows and no background analysis.
QString table(const QString &name, const QString &columns)
{
    // The SELECT has no output columns, so the 50 rows are filled from the column defaults alone.
    // Autovacuum is off because a background ANALYZE would add statistics to tables the tests
    // expect to have none. The name must arrive already quoted for SQL.
    return QStringLiteral("CREATE TABLE %1 (%2) WITH (autovacuum_enabled = false);"
                          "INSERT INTO %1 SELECT FROM generate_series(1, 50);")
        .arg(name, columns);
}
} // namespace

// All tests share one logon and one schema, and statistics stay once collected, so the tests that
// check them use tables of their own. The exception is "Mixed T": readsBehindAHeldSession analyses
// it without ticked columns, so it has to stay declared after twoTickedColumnsOfOneTable, which
// expects statistics on two columns only. Qt Test runs the slots in the order of declaration.
class tst_analyzewindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void twoTickedColumnsOfOneTable();
    void refusedInputs_data();
    void refusedInputs();
    void selectedTablesOnly();
    void failingItemStaysSelected();
    void escapeStopsTheRun();
    void readsBehindAHeldSession_data();
    void readsBehindAHeldSession();

private:
    // Selects the items in the connection window first, because the dialog's arguments are built
    // from that selection. Gives null when the selection fails or the window opened is not this
    // dialog, so callers check the result before use.
    TfrmAnalyze *open(const QList<std::pair<QString, int>> &items)
    {
        if (!kxtest::selectObjects(m_form, items).isEmpty())
            return nullptr;
        return qobject_cast<TfrmAnalyze *>(
            OpenToolWindow(m_form, TToolWindow::Analyze, AnalyzeArgs(m_form->SelectedObjectItems())));
    }
    // Reads the connection window's selection, not the dialog: a run takes the finished items out
    // of it, so what is left tells how far the run came.
    QStringList selectedNames() const
    {
        QStringList names;
        for (const TObjectItem &item : m_form->SelectedObjectItems())
            names.append(item.Name);
        return names;
    }
    // Polled while a run is still going, so it has to cope with an empty list, on which last() may
    // not be called.
    QString lastMessage() const { return m_presenter->messages.isEmpty() ? QString() : m_presenter->messages.last().text; }

    // Owns the logon; m_presenter points into it and is valid only as long as it lives, while
    // m_form turns null by itself when the window is destroyed.
    std::unique_ptr<kxtest::AnalysisLogon> m_logon;
    TkxScriptedPresenter *m_presenter = nullptr;
    QPointer<TfrmObject> m_form;
};

void tst_analyzewindow::initTestCase()
{
    EditorInitialize();
    RegisterAnalysisWindows();
    KX_REQUIRE_DB();
    AppOption.UseLowerName = false;
    // The names mix capitals, spaces and a quote, and the index and views are there to be selected
    // beside tables. The column "gone" is dropped after the rows are in, so the column list is
    // tried on a table that has a dropped column in its middle.
    kxtest::execAsSuper(
        QStringLiteral("DROP SCHEMA IF EXISTS \"An \"\"W\"\" 表\" CASCADE;"
                       "CREATE SCHEMA \"An \"\"W\"\" 表\";"
                       "SET search_path = \"An \"\"W\"\" 表\";")
        + table(QStringLiteral("\"Mixed T\""),
                QStringLiteral("a int DEFAULT 1, \"B c\" int DEFAULT 2, gone int, d int DEFAULT 3, \"select\" int "
                               "DEFAULT 4"))
        + QStringLiteral("ALTER TABLE \"Mixed T\" DROP COLUMN gone;")
        + table(QStringLiteral("\"List 1\""), QStringLiteral("v int DEFAULT 1"))
        + table(QStringLiteral("\"Key\"\"s\""), QStringLiteral("v int DEFAULT 1"))
        + table(QStringLiteral("\"F 1\""), QStringLiteral("v int DEFAULT 1"))
        + table(QStringLiteral("\"F 2 gone\""), QStringLiteral("v int DEFAULT 1"))
        + table(QStringLiteral("\"F 3\""), QStringLiteral("v int DEFAULT 1"))
        + table(QStringLiteral("\"E 1\""), QStringLiteral("v int DEFAULT 1"))
        + table(QStringLiteral("\"E 2\""), QStringLiteral("v int DEFAULT 1"))
        + table(QStringLiteral("\"E 3\""), QStringLiteral("v int DEFAULT 1"))
        + QStringLiteral("CREATE MATERIALIZED VIEW \"表 mv\" WITH (autovacuum_enabled = false) AS "
                         "SELECT g FROM generate_series(1, 50) g;"
                         "CREATE VIEW \"View v\" AS SELECT 1 AS one;"
                         "CREATE INDEX \"Idx i\" ON \"List 1\" (v);"));
    // Comes after the setup SQL, since the logon is given the schema that the SQL creates.
    m_logon = std::make_unique<kxtest::AnalysisLogon>(kSchema);
    m_form = m_logon->form;
    m_presenter = &m_logon->presenter;
    QVERIFY(m_form);
}

void tst_analyzewindow::cleanupTestCase()
{
    // The logon goes before the schema it works in is dropped.
    m_logon.reset();
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS \"An \"\"W\"\" 表\" CASCADE"));
}

void tst_analyzewindow::init()
{
    QVERIFY(m_form);
    // Runs before each data row too, so lastMessage() can only return a message of the current
    // case.
    m_presenter->messages.clear();
    kxtest::showSchemaObjects(m_form, kSchema);
}

void tst_analyzewindow::twoTickedColumnsOfOneTable()
{
    QPointer<TfrmAnalyze> w = open({{QStringLiteral("Mixed T"), otTable}});
    QVERIFY(w);
    QVERIFY(w->isModal());
    // The dialog reads its table list in the background after opening; its controls are checked
    // only once that read is over.
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbTableName")->currentText(), QStringLiteral("Mixed T"));
    // Ticking the box starts a second background read, that of the columns, hence the second wait.
    kxtest::child<QCheckBox>(w, "chkColumn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    auto *list = kxtest::child<TkxListView>(w, "lstColumn");
    QVERIFY(list->isEnabled());
    QStringList columns;
    for (int row = 0; row < list->ItemCount(); ++row)
        columns.append(list->Caption(row));
    QCOMPARE(columns, (QStringList{"a", "B c", "d", "select"}));
    // Rows count from 0 and the dropped column takes none, so 1 and 3 are "B c" and "select".
    list->setChecked(1, true);
    list->setChecked(3, true);
    kxtest::child<QPushButton>(w, "btnOk")->click();
    QTRY_COMPARE_WITH_TIMEOUT(lastMessage(), kDone, 30000);
    // The dialog stays for the next run; only the ticked columns have statistics.
    QVERIFY(w && w->isVisible() && !w->Running());
    QCOMPARE(statsColumns(QStringLiteral("Mixed T")), QStringLiteral("B c|select"));
    kxtest::child<QPushButton>(w, "btnCancel")->click();
    // The window is destroyed some time after the click, so the test waits for the guarded pointer
    // to become null.
    QTRY_VERIFY(!w);
}

void tst_analyzewindow::refusedInputs_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("code");
    // A null string leaves the table name alone, whereas an empty one would clear it;
    // refusedInputs() tells them apart with isNull().
    QTest::addColumn<QString>("typed"); // null: as the dialog opened
    QTest::addColumn<bool>("columnBox");
    QTest::addColumn<QString>("message");
    QTest::newRow("a view gives no table") << "View v" << int(otView) << QString() << false
                                           << "テーブルを指定してください。";
    QTest::newRow("a typed name the schema lacks") << "Mixed T" << int(otTable) << "mixed t 2" << false
                                                   << "指定したテーブルは存在しません。";
    QTest::newRow("a view's name typed") << "Mixed T" << int(otTable) << "View v" << false
                                         << "指定したテーブルは存在しません。";
    QTest::newRow("column box without a ticked column") << "Mixed T" << int(otTable) << QString() << true
                                                        << "列を指定してください。";
}

void tst_analyzewindow::refusedInputs()
{
    QFETCH(QString, selected);
    QFETCH(int, code);
    QFETCH(QString, typed);
    QFETCH(bool, columnBox);
    QFETCH(QString, message);
    QPointer<TfrmAnalyze> w = open({{selected, code}});
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    if (!typed.isNull())
        kxtest::child<TkxComboBox>(w, "cmbTableName")->setEditText(typed);
    if (columnBox)
        kxtest::child<QCheckBox>(w, "chkColumn")->click();
    // Ticking the column box starts a read, and OK is to meet a dialog at rest.
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    kxtest::child<QPushButton>(w, "btnOk")->click();
    QTRY_COMPARE_WITH_TIMEOUT(lastMessage(), message, 30000);
    // The flags also hold the button choice, so the mask leaves only the icon bits for the
    // comparison.
    QCOMPARE(m_presenter->messages.last().flags & MB_ICONMASK, MB_ICONWARNING);
    QVERIFY(w && w->isVisible() && !w->Running());
    w->close();
    QTRY_VERIFY(!w);
}

void tst_analyzewindow::selectedTablesOnly()
{
    // Five objects are selected, but only the two tables and the materialized view can be
    // analysed; the index and the plain view are passed over without an error.
    QPointer<TfrmAnalyze> w = open({{QStringLiteral("List 1"), otTable}, {QStringLiteral("Idx i"), otIndex},
                                    {QStringLiteral("View v"), otView}, {QStringLiteral("表 mv"), otMaterializedView},
                                    {QStringLiteral("Key\"s"), otTable}});
    QVERIFY(w);
    auto *tables = kxtest::child<TkxComboBox>(w, "cmbTableName");
    QCOMPARE(tables->currentText(), QStringLiteral("(複数選択)"));
    QVERIFY(!tables->isEnabled());
    kxtest::child<QPushButton>(w, "btnOk")->click();
    // After a run over several items the dialog closes by itself, unlike the one for a single
    // table, which stays open.
    QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
    QCOMPARE(lastMessage(), kDone);
    // The passed-over index and view have left the selection as well, not only the analysed items.
    QCOMPARE(selectedNames(), QStringList());
    QCOMPARE(statsColumns(QStringLiteral("List 1")), QStringLiteral("v"));
    QCOMPARE(statsColumns(QStringLiteral("Key\"s")), QStringLiteral("v"));
    QCOMPARE(statsColumns(QStringLiteral("表 mv")), QStringLiteral("g"));
}

void tst_analyzewindow::failingItemStaysSelected()
{
    const QList<std::pair<QString, int>> items{
        {QStringLiteral("F 1"), otTable}, {QStringLiteral("F 2 gone"), otTable}, {QStringLiteral("F 3"), otTable}};
    // The open() helper does not fit here, because the table has to be dropped between selecting
    // it and opening the dialog.
    QVERIFY(kxtest::selectObjects(m_form, items).isEmpty());
    // The list still shows the table after it is gone.
    kxtest::execAsSuper(QStringLiteral("DROP TABLE \"An \"\"W\"\" 表\".\"F 2 gone\""));
    QPointer<TfrmAnalyze> w = qobject_cast<TfrmAnalyze *>(
        OpenToolWindow(m_form, TToolWindow::Analyze, AnalyzeArgs(m_form->SelectedObjectItems())));
    QVERIFY(w);
    kxtest::child<QPushButton>(w, "btnOk")->click();
    // Only the fixed heading is compared, as the server's own text follows it; the next check
    // looks for the table name in the whole message.
    QTRY_VERIFY_WITH_TIMEOUT(lastMessage().startsWith(QStringLiteral("統計情報の集計に失敗しました。\r\n")), 30000);
    QVERIFY2(lastMessage().contains(QStringLiteral("F 2 gone")), qPrintable(lastMessage()));
    QVERIFY(w && w->isVisible() && !w->Running());
    // The run stops at the first failure: "F 1" is done and deselected, while the failed item and
    // the untouched "F 3" stay selected for another try.
    QCOMPARE(selectedNames(), (QStringList{"F 2 gone", "F 3"}));
    QCOMPARE(statsColumns(QStringLiteral("F 1")), QStringLiteral("v"));
    QCOMPARE(statsColumns(QStringLiteral("F 3")), QString());
    w->close();
    QTRY_VERIFY(!w);
}

void tst_analyzewindow::escapeStopsTheRun()
{
    // Another session holds the second table, so its ANALYZE waits.
    const std::unique_ptr<TkxConnection> holder = kxtest::openSuperConnection();
    holder->ExecSQL(QStringLiteral("BEGIN"));
    // ANALYZE takes this same lock mode, which conflicts with itself, so it waits while plain
    // reads of the table go on. The lock lasts only as long as the transaction opened above.
    holder->ExecSQL(QStringLiteral("LOCK TABLE \"An \"\"W\"\" 表\".\"E 2\" IN SHARE UPDATE EXCLUSIVE MODE"));
    QPointer<TfrmAnalyze> w = open(
        {{QStringLiteral("E 1"), otTable}, {QStringLiteral("E 2"), otTable}, {QStringLiteral("E 3"), otTable}});
    QVERIFY(w);
    kxtest::child<QPushButton>(w, "btnOk")->click();
    // Escape may come only once the server shows the ANALYZE of "E 2" waiting; pressed earlier, it
    // could stop the run before "E 1" is done. The polling query starts with SELECT and so does
    // not count itself.
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::superScalar(QStringLiteral(
                                  "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                  "AND query LIKE 'ANALYZE %E 2%'")),
                              QStringLiteral("1"), 30000);
    QTest::keyClick(w, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
    // The lock is released only after the window has gone, since an earlier release would let the
    // waiting ANALYZE finish.
    holder->ExecSQL(QStringLiteral("ROLLBACK"));
    // One table was analysed: the run reports success; the rest stay selected.
    QCOMPARE(lastMessage(), kDone);
    QCOMPARE(selectedNames(), (QStringList{"E 2", "E 3"}));
    QCOMPARE(statsColumns(QStringLiteral("E 2")), QString());
    QCOMPARE(statsColumns(QStringLiteral("E 3")), QString());
}

void tst_analyzewindow::readsBehindAHeldSession_data()
{
    QTest::addColumn<QString>("read");
    QTest::newRow("table list as the dialog opens") << "tables";
    QTest::newRow("column list") << "columns";
    QTest::newRow("typed table's name before its run") << "name";
}

// Behind another window's statement on the session, the dialog's reads go
// without a local wait: the dialog shows them as a run, Escape ends only its
// own read (silently), and once the session is free the dialog shows what it
// read as before.
void tst_analyzewindow::readsBehindAHeldSession()
{
    QFETCH(QString, read);
    QVERIFY(kxtest::selectObjects(m_form, {{QStringLiteral("Mixed T"), otTable}}).isEmpty());
    const auto openDialog = [this] {
        return QPointer<TfrmAnalyze>(qobject_cast<TfrmAnalyze *>(
            OpenToolWindow(m_form, TToolWindow::Analyze, AnalyzeArgs(m_form->SelectedObjectItems()))));
    };
    QPointer<TfrmAnalyze> w;
    // For the table list, opening the dialog is itself the read under test, so it must not be open
    // yet. The other two reads start from a dialog at rest.
    if (read != QLatin1String("tables")) {
        w = openDialog();
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    }
    const auto start = [&] {
        if (read == QLatin1String("tables"))
            w = openDialog();
        else if (read == QLatin1String("columns"))
            kxtest::child<QCheckBox>(w, "chkColumn")->click();
        else
            kxtest::child<QPushButton>(w, "btnOk")->click();
    };
    // A cancelled read leaves its list empty and shows no message. For the typed name there is no
    // list to look at, so the silent, still open dialog is the whole check.
    const auto cancelled = [&] {
        QVERIFY(w && w->isVisible());
        QVERIFY(m_presenter->messages.isEmpty());
        if (read == QLatin1String("tables"))
            QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbTableName")->count(), 0);
        else if (read == QLatin1String("columns"))
            QCOMPARE(kxtest::child<TkxListView>(w, "lstColumn")->ItemCount(), 0);
    };
    const auto done = [&] {
        QVERIFY(w && w->isVisible());
        if (read == QLatin1String("tables")) {
            QCOMPARE(kxtest::child<TkxComboBox>(w, "cmbTableName")->currentText(), QStringLiteral("Mixed T"));
        } else if (read == QLatin1String("columns")) {
            QCOMPARE(kxtest::child<TkxListView>(w, "lstColumn")->ItemCount(), 4);
            QCOMPARE(kxtest::child<TkxListView>(w, "lstColumn")->Caption(1), QStringLiteral("B c"));
        } else {
            QCOMPARE(lastMessage(), kDone);
        }
    };
    // Restores the state that start needs. A click toggles the column box, so it is unticked here;
    // otherwise the next start would untick it and read nothing.
    const auto settle = [&] {
        m_presenter->messages.clear();
        if (read == QLatin1String("tables")) {
            w->close();
            QTRY_VERIFY(!w);
        } else if (kxtest::child<QCheckBox>(w, "chkColumn")->isChecked()) {
            kxtest::child<QCheckBox>(w, "chkColumn")->click(); // unticked: no read
        }
    };
    // The dialog is application-modal: no other window takes typing meanwhile.
    kxtest::CheckLoadBehindHeldSession(
        *m_form->Session().Connection(), start, [&] { return w && w->Running(); }, [&]() -> QWidget * { return w; }, {},
        cancelled, done, settle);
    // In the table list case settle may already have closed the dialog, which leaves the pointer
    // null.
    if (w) {
        w->close();
        QTRY_VERIFY(!w);
    }
}

QTEST_MAIN(tst_analyzewindow)
#include "tst_analyzewindow.moc"
