// The index adviser window driven offscreen: opened as a tool window of a
// connection window, an analysis shown in its two trees, a proposal tested
// with its report saved, and statements it refuses before sending anything.
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"

#include "analysis/analysiswindows.h"
#include "analysis/fadviser.h"
#include "support/windowfixture.h"
#include "support/child.h"
#include "support/towintasktab.h"
#include "browser/definitionwindowtest.h"
#include "browser/frmobject.h"
#include "browser/kxopenwindows.h"
#include "browser/toolwindowopener.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/startup.h"
#include "editor/editorutils.h"
#include "objects/objectswindows.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

using namespace kxanalysis;

namespace {
// Drives the index adviser window through whole runs: a statement is set, executed and waited for,
// then its trees, messages and effects on the server are compared. The tests share one schema with
// a table of 10000 rows and an index on its first column, so a test that adds an index has to see
// it gone again. Each test logs on in a fresh fixture whose presenter answers dialogs from a
// script, and the answers must be queued before the action that asks. The schema's name holds
// quotes and Japanese text to exercise quoting.
const QString kSchema = QStringLiteral("Aw \"索引\" 窓");
// The same name quoted for SQL, its inner quotes doubled; the unquoted form above is what the
// window's trees show.
const QString kQ = QStringLiteral("\"Aw \"\"索引\"\" 窓\"");

// Flattens the two levels of a tree into lines, a table as its name and an index indented with its
// four columns, such as "  T_a|NONUNIQUE INDEX|a|使用", so that one comparison covers content and
// order.
QStringList rows(QTreeWidget *tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        out << top->text(0);
        for (int k = 0; k < top->childCount(); ++k) {
            QTreeWidgetItem *c = top->child(k);
            out << QStringLiteral("  ") + c->text(0) + QLatin1Char('|') + c->text(1) + QLatin1Char('|') + c->text(2)
                    + QLatin1Char('|') + c->text(3);
        }
    }
    return out;
}
} // namespace

class tst_adviserwindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void analysisTestAndReport();
    void historyRenameAndDrop();
    void bindGridPromptsThenRuns();
    void createdProposalBecomesExisting();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void closingWhileRunningEndsTheBusyCursor();
    void unqualifiedNamesReadAsInTheSession();
    void narrowWindowWrapsTheToolStrip();

private:
    TfrmIndexAdviser *open();
    std::unique_ptr<QTemporaryDir> m_history;
    std::unique_ptr<kxtest::WindowFixture<>> m_fx;
};

void tst_adviserwindow::initTestCase()
{
    EditorInitialize();
    RegisterObjectsWindows(); // the index window an index row opens
    RegisterAnalysisWindows();
    KX_REQUIRE_DB();
    // The search path is set in the same batch, so the unqualified names after it land in the new
    // schema. Column a is different in each row, while b = g % 10 takes ten values of 1000 rows
    // each. ANALYZE gives the planner its statistics now instead of whenever autovacuum comes by.
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1; SET search_path = %1;"
                                       "CREATE TABLE \"T x\" (a int, b int);"
                                       "INSERT INTO \"T x\" SELECT g, g % 10 FROM generate_series(1, 10000) g;"
                                       "CREATE INDEX \"T_a\" ON \"T x\" (a); ANALYZE \"T x\";")
                            .arg(kQ));
}

void tst_adviserwindow::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(kQ));
}

void tst_adviserwindow::init()
{
    KX_REQUIRE_DB();
    m_fx = std::make_unique<kxtest::WindowFixture<>>();
    // The statement history goes to a folder of this test's own.
    m_history = std::make_unique<QTemporaryDir>();
    AppOption.TempDir = m_history->path() + QLatin1Char('/');
    // The log outlives a single test, so it is emptied to keep earlier statements out of this
    // test's history.
    SQLLogList.Clear();
    m_fx->superLogon(kSchema);
    QVERIFY(m_fx->form);
}

void tst_adviserwindow::cleanup()
{
    // The windows go before the folder: QTemporaryDir deletes its folder when destroyed, and a
    // window still open could be using it.
    m_fx.reset();
    m_history.reset();
}

TfrmIndexAdviser *tst_adviserwindow::open()
{
    // The cast gives null when the opened window is of another class, which is why the tests check
    // the pointer first.
    return qobject_cast<TfrmIndexAdviser *>(OpenToolWindow(m_fx->form, TToolWindow::IndexAdviser, {}));
}

void tst_adviserwindow::analysisTestAndReport()
{
    TfrmIndexAdviser *w = open();
    QVERIFY(w);
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("インデックスアドバイザ - ")));
    // Its task tab names the connection, as the connection window's own does.
    QCOMPARE(kxtest::taskTabText(w->FormID()), kxtest::taskTabText(m_fx->form->FormID()));
    w->SetStatement(QStringLiteral("SELECT * FROM %1.\"T x\" WHERE a = 1 AND b = 2").arg(kQ));
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    // A message here means the analysis failed, and its text becomes the failure text. value(0) is
    // used because, unlike at(0), it may be called on an empty list.
    QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->presenter.messages.value(0).text));
    const QString table = kSchema + QStringLiteral(".T x");
    QCOMPARE(rows(kxtest::child<QTreeWidget>(w, "lstIndex")), (QStringList{table, "  T_a|NONUNIQUE INDEX|a|使用"}));
    // Two conditions give one proposal for each column order, and the second gets a 2 after its
    // name to keep the names apart.
    QCOMPARE(rows(kxtest::child<QTreeWidget>(w, "lstNewIndex")), (QStringList{table, "  IDX_T x|NONUNIQUE INDEX|a, b|未作成",
                                                   "  IDX_T x2|NONUNIQUE INDEX|b, a|未作成"}));

    // The index row opens the index's own window.
    kxtest::child<QTreeWidget>(w, "lstIndex")->setCurrentItem(kxtest::child<QTreeWidget>(w, "lstIndex")->topLevelItem(0)->child(0));
    w->mnuIndexOpenClick();
    // Searches all widgets, not just top-level ones, so a window embedded in the main window is
    // found by its title too.
    const auto indexWindowOpen = [] {
        for (QWidget *widget : QApplication::allWidgets())
            if (widget != nullptr && widget->windowTitle().contains(QLatin1String("T_a")))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(indexWindowOpen(), 30000);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.txt"));
    // The second proposal, on (b, a), which the report's CREATE INDEX line must name.
    kxtest::child<QTreeWidget>(w, "lstNewIndex")->setCurrentItem(kxtest::child<QTreeWidget>(w, "lstNewIndex")->topLevelItem(0)->child(1));
    // Answers are used up in the order they are asked for: yes to the question, OK with true to
    // the result, then the file to save to, then OK to the saved notice. The file choice is not
    // counted among the three messages checked below.
    m_fx->presenter.answer(IDYES);
    m_fx->presenter.answer(IDOK, {true});
    m_fx->presenter.answerFile(file);
    m_fx->presenter.answer(IDOK);
    w->actTestExecute();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    // The end of the run is not yet the end of the dialogs. The third message says that the report
    // is saved, so the file is read after it.
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->presenter.messages.size(), 3, 30000);
    QVERIFY(m_fx->presenter.messages.at(1).text.contains(QStringLiteral("【テスト結果】")));
    QCOMPARE(m_fx->presenter.messages.at(2).text, kAdviserReportSavedMessage);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The report names the table as the tree shows it, without quotes, while the index name is
    // quoted.
    QCOMPARE(lines.at(4), QStringLiteral("CREATE INDEX \"IDX_T x2\" ON %1(b, a)").arg(table));
    // The text ends with a line break, so split leaves an empty last entry and the runtime stands
    // second from the end.
    QVERIFY(lines.at(lines.size() - 2).startsWith(QStringLiteral("Total runtime: ")));
    // One index, T_a, is left: testing a proposal must not leave its index behind.
    QCOMPARE(kxtest::superScalar(
                 QStringLiteral("SELECT count(*) FROM pg_indexes WHERE schemaname = '%1'").arg(QString(kSchema).replace(QLatin1Char(0x27), QStringLiteral("''"))))
                 .toInt(),
             1);
}

void tst_adviserwindow::historyRenameAndDrop()
{
    AppOption.SQLBuf = 10;
    kxtest::execAsSuper(QStringLiteral("CREATE INDEX \"Drop me\" ON %1.\"T x\" (b)").arg(kQ));
    TfrmIndexAdviser *w = open();
    QVERIFY(w);
    const QString statement = QStringLiteral("SELECT * FROM %1.\"T x\" WHERE b = 1 AND a = 2").arg(kQ);
    w->SetStatement(statement);
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    // The statement is the newest entry once written.
    w->actNextExecute();
    // Next leads past the newest entry to an empty field, and Prev then has to bring back the
    // statement exactly as it was set. Both are polled because the field may fill later.
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::child<QPlainTextEdit>(w, "txtSQL")->toPlainText(), QString(), 30000);
    w->actPrevExecute();
    QTRY_COMPARE_WITH_TIMEOUT(kxtest::child<QPlainTextEdit>(w, "txtSQL")->toPlainText(), statement, 30000);

    QTreeWidgetItem *proposal = kxtest::child<QTreeWidget>(w, "lstNewIndex")->topLevelItem(0)->child(0);
    kxtest::child<QTreeWidget>(w, "lstNewIndex")->setCurrentItem(proposal);
    // A name of blanks is refused and asked for again, which uses up the second answer. The
    // accepted name keeps its trailing space.
    m_fx->presenter.answerInput({true, QStringLiteral("  "), {}});
    m_fx->presenter.answerInput({true, QStringLiteral("New \"名\" "), {}});
    w->actNameChangeExecute();
    QCOMPARE(proposal->text(0), QStringLiteral("New \"名\" "));

    QTreeWidgetItem *table = kxtest::child<QTreeWidget>(w, "lstIndex")->topLevelItem(0);
    QTreeWidgetItem *dropMe = nullptr;
    for (int i = 0; i < table->childCount(); ++i)
        if (table->child(i)->text(0) == QLatin1String("Drop me"))
            dropMe = table->child(i);
    QVERIFY(dropMe);
    kxtest::child<QTreeWidget>(w, "lstIndex")->setCurrentItem(dropMe);
    m_fx->presenter.answer(IDYES);
    m_fx->presenter.answer(IDOK);
    w->mnuIndexDeleteClick();
    QTRY_COMPARE_WITH_TIMEOUT(m_fx->presenter.messages.size(), 2, 30000);
    QCOMPARE(m_fx->presenter.messages.at(1).text, QStringLiteral("インデックスが削除されました。"));
    // The list is filled again after the drop, so the items are fetched anew on each try instead
    // of through the pointers above. The count is tested first because topLevelItem(0) is null
    // while the tree is empty.
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running() && kxtest::child<QTreeWidget>(w, "lstIndex")->topLevelItemCount() == 1
                                 && kxtest::child<QTreeWidget>(w, "lstIndex")->topLevelItem(0)->childCount() == 1,
                             30000);
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname = 'Drop me'")).toInt(), 0);
}

void tst_adviserwindow::bindGridPromptsThenRuns()
{
    TfrmIndexAdviser *w = open();
    QVERIFY(w);
    w->SetStatement(QStringLiteral("SELECT * FROM %1.\"T x\" WHERE a = :Val").arg(kQ));
    w->actExecExecute();
    QVERIFY(!w->Running()); // the grid had to be filled first
    QTableWidget *g = kxtest::child<QTableWidget>(w, "grdParam");
    QVERIFY(!g->isHidden());
    QCOMPARE(g->rowCount(), 1);
    QCOMPARE(g->item(0, 0)->text(), QStringLiteral("VAL")); // unquoted names as the data layer folds them
    // The first execute analysed nothing; it just showed the grid with a row for the bind name.
    QCOMPARE(kxtest::child<QTreeWidget>(w, "lstIndex")->topLevelItemCount(), 0);
    g->item(0, 1)->setText(QStringLiteral("5"));
    // Column 1 holds the value and column 2 a combo box for its type. With both set, the second
    // execute runs the statement.
    static_cast<QComboBox *>(g->cellWidget(0, 2))->setCurrentText(QStringLiteral("integer"));
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->presenter.messages.value(0).text));
    // Entry 0 is the table, entry 1 its first index. value gives an empty string if the list is
    // too short, so the comparison fails instead of crashing.
    QCOMPARE(rows(kxtest::child<QTreeWidget>(w, "lstIndex")).value(1), QStringLiteral("  T_a|NONUNIQUE INDEX|a|使用"));
}

void tst_adviserwindow::createdProposalBecomesExisting()
{
    AppOption.ShowDDL = false;
    // Has to be a named local: it lives to the end of the test, where an unnamed temporary would
    // be gone before the create step.
    const kxtest::AutoCloseDialogs closing(m_fx->presenter);
    TfrmIndexAdviser *w = open();
    QVERIFY(w);
    w->SetStatement(QStringLiteral("SELECT * FROM %1.\"T x\" WHERE b = 1").arg(kQ));
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    QTreeWidgetItem *proposal = kxtest::child<QTreeWidget>(w, "lstNewIndex")->topLevelItem(0)->child(0);
    QCOMPARE(proposal->text(3), QStringLiteral("未作成"));
    kxtest::child<QTreeWidget>(w, "lstNewIndex")->setCurrentItem(proposal);
    w->actCreateExecute();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running() && kxtest::child<QTreeWidget>(w, "lstNewIndex")->topLevelItemCount() == 1
                                 && kxtest::child<QTreeWidget>(w, "lstNewIndex")->topLevelItem(0)->child(0)->text(3) == QStringLiteral("作成済"),
                             30000);
    QCOMPARE(kxtest::child<QTreeWidget>(w, "lstNewIndex")->topLevelItem(0)->child(0)->text(0), QStringLiteral("IDX_T x"));
    // The table is shared: left in place, this index would upset
    // unqualifiedNamesReadAsInTheSession, which expects the same name as a proposal not yet
    // created.
    kxtest::execAsSuper(QStringLiteral("DROP INDEX %1.\"IDX_T x\"").arg(kQ));
}

void tst_adviserwindow::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("message");
    QTest::newRow("INSERT") << QStringLiteral("INSERT INTO %1.\"T x\" VALUES (1, 1)").arg(kQ) << 2 << kAdviserRefusedMessage;
    QTest::newRow("limit 0") << QStringLiteral("SELECT * FROM %1.\"T x\"").arg(kQ) << 0 << kAdviserLimitMessage;
    // A catalog table is found through the search path; a catalog view is no
    // table (one whose rows open no other test's relations).
    QTest::newRow("view") << QStringLiteral("SELECT * FROM pg_settings") << 2 << kAdviserNoTableMessage;
}

void tst_adviserwindow::refusedBeforeSending()
{
    QFETCH(QString, statement);
    QFETCH(int, limit);
    QFETCH(QString, message);
    TfrmIndexAdviser *w = open();
    QVERIFY(w);
    // setValue clamps to the box's range, so the "limit 0" row also relies on that range letting 0
    // through.
    w->findChild<QSpinBox *>(QStringLiteral("txtColCount"))->setValue(limit);
    w->SetStatement(statement);
    m_fx->presenter.answer(IDOK);
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    QCOMPARE(m_fx->presenter.messages.size(), 1);
    QCOMPARE(m_fx->presenter.messages.first().text, message);
    // Still the 10000 rows from the setup, so the INSERT was refused before it reached the server.
    QCOMPARE(kxtest::superScalar(QStringLiteral("SELECT count(*) FROM %1.\"T x\"").arg(kQ)).toInt(), 10000);
}

void tst_adviserwindow::closingWhileRunningEndsTheBusyCursor()
{
    kxtest::ServerGate gate;
    // The guarded pointer turns null when the window is destroyed, which is how the test sees that
    // closing has finished.
    QPointer<TfrmIndexAdviser> w = open();
    QVERIFY(w);
    // The gate's condition holds the statement on the server, so the window is certain to be still
    // running when it is closed.
    w->SetStatement(QStringLiteral("SELECT * FROM %1.\"T x\" WHERE a = 1 AND %2").arg(kQ, gate.condition()));
    w->actExecExecute();
    QVERIFY(w->Running());
    QTRY_VERIFY_WITH_TIMEOUT(gate.waitedAt(), 30000);
    QVERIFY(QApplication::overrideCursor());
    w->FrameWidget()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!w, 30000);
    QVERIFY(!QApplication::overrideCursor());
    // The gate is still shut here, so the statement can have left it just because closing the
    // window ended it. Opening the gate earlier would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!gate.waitedAt(), 30000);
    gate.open();
}

void tst_adviserwindow::unqualifiedNamesReadAsInTheSession()
{
    TfrmIndexAdviser *w = open();
    QVERIFY(w);
    w->SetStatement(QStringLiteral("SELECT * FROM \"T x\" WHERE b = 2"));
    w->actExecExecute();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Running(), 30000);
    QVERIFY2(m_fx->presenter.messages.isEmpty(), qPrintable(m_fx->presenter.messages.value(0).text));
    // The table is headed by its name as written, without the schema that a qualified statement
    // shows.
    QCOMPARE(rows(kxtest::child<QTreeWidget>(w, "lstNewIndex")), (QStringList{"T x", "  IDX_T x|NONUNIQUE INDEX|b|未作成"}));
}

void tst_adviserwindow::narrowWindowWrapsTheToolStrip()
{
    TfrmIndexAdviser *w = open();
    QVERIFY(w);
    auto *bar = w->findChild<QToolBar *>(QStringLiteral("tolCmd"));
    auto *limit = w->findChild<QSpinBox *>(QStringLiteral("txtColCount"));
    auto *combo = w->findChild<QComboBox *>(QStringLiteral("cmbDBName"));
    auto *label = w->findChild<QLabel *>(QStringLiteral("lblDBName"));
    QVERIFY(bar && limit && combo && label);
    // The widgets have different parents, so their edges are mapped into the window's coordinates
    // before they are compared.
    const auto top = [w](QWidget *c) { return c->mapTo(w, QPoint(0, 0)).y(); };
    const auto right = [w](QWidget *c) { return c->mapTo(w, QPoint(c->width(), 0)).x(); };
    const auto bottom = [w](QWidget *c) { return c->mapTo(w, QPoint(0, c->height())).y(); };

    // Wide enough: one row.
    w->FrameWidget()->resize(1500, 500);
    QTRY_VERIFY_WITH_TIMEOUT(w->width() > 1300 && top(combo) < bottom(bar) && top(limit) < bottom(bar), 30000);
    // Narrow: the strip goes on in further rows, the connection box whole
    // and beside its caption, and the panes below it.
    w->FrameWidget()->resize(560, 500);
    // Layouts settle after the resize, hence the polling. The box has wrapped once its top is at
    // or below the strip's bottom edge.
    QTRY_VERIFY_WITH_TIMEOUT(w->width() < 600 && top(combo) >= bottom(bar), 30000);
    QVERIFY(right(combo) <= w->width());
    // Two spans overlap when each starts before the other ends: a label at 40 to 56 and a box at
    // 38 to 60 pass, as 40 < 60 and 56 > 38.
    QCOMPARE(top(label) < bottom(combo) && bottom(label) > top(combo), true);
    QVERIFY(top(w->findChild<QWidget *>(QStringLiteral("splMain"))) >= bottom(combo));
    // The buttons must wrap with their width kept, not be squeezed to fit the narrow window.
    for (QAction *action : bar->actions())
        QVERIFY(bar->widgetForAction(action)->width() >= 78);
}

QTEST_MAIN(tst_adviserwindow)
#include "tst_adviserwindow.moc"
