// The table, view and rule windows' reads while another window's statement
// holds the session: the cross-reference page read by a reload, the data
// page's reload before a workbook output, and the cross-reference page read
// anew for a definition document. Each returns at once, other
// windows take their typing, Escape in the window ends only its own read and
// leaves what the window showed (no output is written), and once the session
// is free the window shows what the catalogs and the rows hold now. Names
// need quoting.
#include "browser/definitionwindowtest.h"
#include "support/child.h"
#include "support/heldsession.h"
#include "support/loadwait.h"
#include "support/runasuser.h"
#include "support/savedoptions.h"
#include "support/windowfixture.h"

#include "browser/frmobject.h"
#include "browser/kxforms.h"
#include "controls/kxtreenode.h"
#include "controls/kxstredit.h"
#include "controls/kxtreeview.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "core/reportdefinitions.h"
#include "core/reservewords.h"
#include "core/startup.h"
#include "frames/fracross.h"
#include "frames/rdata.h"
#include "frames/treeoutline.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "support/xlsxfile.h"
#include "platform/excel/kxworksheet.h"
#include "relations/definitiondocument.h"
#include "objects/objectswindows.h"
#include "relations/frmrule.h"
#include "relations/frmtable.h"
#include "relations/frmview.h"
#include "relations/relationdatapage.h"
#include "relations/relationswindows.h"
#include "relations/viewformbase.h"
#include "support/kxtestsupport.h"
#include "support/windowwait.h"

#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The names hold spaces, double quotes and, in the schema, a dot, so a statement or lookup that
// pastes one in unquoted breaks, or splits the name at the wrong dot.
const QString schemaName = QStringLiteral("tst_rw \"S\".x");
const QString tableName = QStringLiteral("Tab \"1\"");
const QString viewName = QStringLiteral("V 1");
const QString ruleName = QStringLiteral("R \"1\"");
const QString seqName = QStringLiteral("Se q");

QString qualified(const QString &name)
{
    return kxtest::qualifiedName(schemaName, name);
}

using kxtest::outline;

// Both trees, one line a node.
QStringList outline(const TfraCross *frame)
{
    QStringList out;
    // The trees are listed in a fixed order, so the first entry is the first top node of lstTree1,
    // which the tests compare with the expected root. If that tree were empty, the first entry
    // would be "--" and the comparison would fail.
    for (const TkxTreeView *tree :
         {kxtest::child<TkxTreeView>(frame, "lstTree1"), kxtest::child<TkxTreeView>(frame, "lstTree2")}) {
        for (int i = 0; i < tree->TopCount(); ++i)
            outline(tree->TopItem(i), 0, out);
        // The mark closes the part of one tree. A node that moved from the end of the first tree
        // to the start of the second would otherwise leave the list unchanged.
        out << QStringLiteral("--");
    }
    return out;
}

// What the tests need of each window.
struct RelationWindow
{
    // Guards the raw pointers below: cross, data and the window captured in the two functions are
    // to be used only while this is not null.
    QPointer<TkxForm> form;
    TfraCross *cross = nullptr;
    TfraData *data = nullptr; // none for a rule
    std::function<bool()> defineLoading;
    std::function<void(const QString &)> report; // its report command; none for a rule

    // True while the definition, the cross-reference page or the data page is being read. The test
    // on form comes first, because defineLoading calls through a raw window pointer. A window that
    // has gone counts as not loading, so a wait on this ends instead of running to its limit.
    bool loading() const
    {
        return form && (defineLoading() || kxtest::LoadsRunning(cross) || (data && data->Busy()));
    }
    void close() const
    {
        // Called from scope guards, so it also runs after a check has failed and returned early.
        // It does nothing if the window has already gone.
        if (form) {
            form->SetModified(false);
            delete form->FrameWidget();
        }
    }
};

// Opens the fixture's object of the given kind and collects what the tests need from its window.
// If no window of the expected class comes back, form stays null, so callers check form before
// they use the rest. A kind other than table or view takes the rule branch.
RelationWindow openWindow(TfrmObject *conn, int kind, TOpenMode mode)
{
    RelationWindow out;
    if (kind == otTable) {
        if (auto *w = qobject_cast<TfrmTable *>(conn->OpenObject(otTable, schemaName, tableName, mode)))
            out = {w, kxtest::child<TfraCross>(w, "fraCross"), kxtest::child<TfraData>(w, "fraData"), [w] { return w->DefineLoading(); },
                   [w](const QString &name) { w->ReportClick(name); }};
    } else if (kind == otView) {
        if (auto *w = qobject_cast<TkxViewFormBase *>(conn->OpenObject(otView, schemaName, viewName, mode)))
            out = {w, kxtest::child<TfraCross>(w, "fraCross"), kxtest::child<TfraData>(w, "fraData"), [w] { return w->DefineLoading(); },
                   [w](const QString &name) { w->ReportClick(name); }};
    } else if (auto *w = qobject_cast<TfrmRule *>(
                   conn->OpenObject(otRule, schemaName, ruleName, mode, false, 0, -1, tableName))) {
        // A rule's name is unique only within its table, so the call above passes the table's name
        // too. A rule window gets no data page and an empty report function, and calling an empty
        // std::function throws, so the data and report tests have no rule row.
        out = {w, kxtest::child<TfraCross>(w, "fraCross"), nullptr, [w] { return w->DefineLoading(); }};
    }
    return out;
}

} // namespace

class TestRelationWaits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void crossPageBehindAHeldSession_data();
    void crossPageBehindAHeldSession();
    void outputReloadBehindAHeldSession_data();
    void outputReloadBehindAHeldSession();
    void viewCompileBehindAHeldSession();
    void reportBehindAHeldSession_data();
    void reportBehindAHeldSession();
};

void TestRelationWaits::initTestCase()
{
    RegisterRelationsWindows();
    RegisterObjectsWindows(); // the trigger script a view's compile brings back
    if (!kxtest::haveDatabase())
        return;
    // The table starts with the single row 1, which the output test counts on and puts back. The
    // view selects from it, so its row count follows the table's. The rule acts on UPDATE alone,
    // so the inserts and deletes of the tests go through. Its name is given without the schema,
    // because CREATE RULE takes none.
    kxtest::makeScratchSchema(schemaName, QStringLiteral("CREATE TABLE %1 (id int); INSERT INTO %1 VALUES (1);"
                                                         "CREATE VIEW %2 AS SELECT id FROM %1;"
                                                         "CREATE RULE %3 AS ON UPDATE TO %1 DO INSTEAD NOTHING;")
                                              .arg(qualified(tableName), qualified(viewName), QuoteName(ruleName)));
}

void TestRelationWaits::cleanupTestCase()
{
    kxtest::dropScratchSchema(schemaName);
}

void TestRelationWaits::crossPageBehindAHeldSession_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("root");
    // Each window's references reach the table, whose column default comes
    // to use the sequence once the trees have been shown.
    QTest::newRow("table") << int(otTable) << QStringLiteral("45 ") + schemaName + QLatin1Char('.') + tableName;
    QTest::newRow("view") << int(otView) << QStringLiteral("47 ") + schemaName + QLatin1Char('.') + viewName;
    // The table's name stands between schema and rule, and the names appear as they are, without
    // SQL quoting: 127 tst_rw "S".x.Tab "1".R "1".
    QTest::newRow("rule") << int(otRule)
                          << QStringLiteral("127 ") + schemaName + QLatin1Char('.') + tableName + QLatin1Char('.')
                                 + ruleName;
}

// Records the trees, makes them out of date by adding a sequence, then reloads twice behind a held
// session. Escape ends the first reload and the second is let through, so one window shows both
// the old trees kept and the new ones read.
void TestRelationWaits::crossPageBehindAHeldSession()
{
    KX_REQUIRE_DB();
    QFETCH(int, kind);
    QFETCH(QString, root);
    kxtest::WindowFixture<> bench(kxtest::MainWindow::Hidden);
    const kxtest::SavedOptions saved;
    AppOption.CrossLevel = 3;
    // The hook is static and its lambda refers to locals of this test, so it must be cleared even
    // when a check returns early. The column goes before the sequence, since PostgreSQL refuses to
    // drop a sequence that a column default still uses. IF EXISTS covers a test that failed before
    // it made them.
    const auto restore = qScopeGuard([] {
        TfraCross::OnStatement = {};
        kxtest::execAsSuper(QStringLiteral("ALTER TABLE %1 DROP COLUMN IF EXISTS n; DROP SEQUENCE IF EXISTS %2;")
                                .arg(qualified(tableName), qualified(seqName)));
    });
    TfrmObject *conn = bench.logon();
    QVERIFY(conn);
    TkxConnection &db = *conn->Session().Connection();
    const RelationWindow w = openWindow(conn, kind, omCross);
    QVERIFY(w.form);
    // Declared after the bench, so it runs before the bench is torn down.
    const auto closing = qScopeGuard([&w] { w.close(); });
    const auto loading = [&w] { return w.loading(); };
    QVERIFY(kxtest::WaitWhile(loading));
    const QStringList before = outline(w.cross);
    QCOMPARE(before.value(0), root);
    const QString seqLine = QStringLiteral("58 ") + schemaName + QLatin1Char('.') + seqName;
    // If the sequence were already listed, finding it after the second reload would prove nothing.
    QVERIFY(!before.join(QLatin1Char('\n')).contains(seqLine));
    // The sequence's name is quoted twice, first as an identifier and then as a string literal:
    // '"tst_rw ""S"".x"."Se q"'. PostgreSQL stores a literal given to nextval as a reference to
    // the sequence, and that dependency is what links the table to it.
    kxtest::runAsUser(QStringLiteral("CREATE SEQUENCE %1; ALTER TABLE %2 ADD COLUMN n int DEFAULT nextval(%3)")
                          .arg(qualified(seqName), qualified(tableName), QuoteLiteral(qualified(seqName))));

    QLineEdit other; // another window
    other.show();
    // Escape has to come first: the comparison with the trees recorded above holds only until a
    // reload has gone through.
    for (const bool escape : {true, false}) {
        // The session is held from the page's first statement on: the
        // window's own definition read has been answered by then.
        std::unique_ptr<kxtest::HeldSession> held;
        // The page may send several statements. The first one builds the hold and the later ones
        // find it set, so the session is not held twice in one pass.
        TfraCross::OnStatement = [&](const QString &, const QStringList &, const QStringList &) {
            if (!held)
                held = std::make_unique<kxtest::HeldSession>(db);
        };
        w.form->Reload();
        // Ends when the hook has built the hold or when the window has gone. The check on held
        // below tells the two apart.
        QVERIFY(kxtest::WaitWhile([&] { return w.form && !held; }));
        // Cleared at once, because the lambda refers to held, which lives only for this pass of
        // the loop.
        TfraCross::OnStatement = {};
        QVERIFY(held);
        QVERIFY(held->gate.closed());
        QVERIFY(kxtest::LoadsRunning(w.cross));
        QVERIFY(kxtest::TypingArrives(&other));
        if (escape) {
            QTest::keyClick(w.form, Qt::Key_Escape);
            QVERIFY(kxtest::WaitWhile(loading));
            // The gate is still closed, so it was Escape that ended the read and not the end of
            // the other statement.
            QVERIFY(held->gate.closed());
            QCOMPARE(outline(w.cross), before);
            held->gate.open();
        } else {
            held->gate.open();
            QVERIFY(kxtest::WaitWhile(loading));
            const QStringList after = outline(w.cross);
            QCOMPARE(after.value(0), root);
            QVERIFY2(after.join(QLatin1Char('\n')).contains(seqLine), qPrintable(after.join(QLatin1Char('\n'))));
        }
        // The held statement must have finished before held is destroyed and the next pass uses
        // the same connection.
        QTRY_VERIFY_WITH_TIMEOUT(held->ended(), kxtest::WaitLimitMs);
    }
    QVERIFY2(bench.messages().isEmpty(), qPrintable(bench.messages().join(QLatin1Char('\n'))));
}

void TestRelationWaits::outputReloadBehindAHeldSession_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("table") << int(otTable);
    QTest::newRow("view") << int(otView);
}

// A workbook output that wants the latest rows reloads the window's data
// page; the workbook is written once the rows have been read again.
void TestRelationWaits::outputReloadBehindAHeldSession()
{
    KX_REQUIRE_DB();
    QFETCH(int, kind);
    kxtest::WindowFixture<> bench(kxtest::MainWindow::Hidden);
    const kxtest::SavedOptions saved;
    AppOption.ExcelDialog = true; // the file dialog, which the presenter answers
    AppOption.ExcelRefresh = true;
    AppOption.ExcelHeader = true;
    AppOption.ExcelMode = 0;
    // Removes the row added below, so that the next data row again finds a page with one record.
    const auto restore = qScopeGuard([] {
        kxtest::execAsSuper(QStringLiteral("DELETE FROM %1 WHERE id <> 1").arg(qualified(tableName)));
    });
    TfrmObject *conn = bench.logon();
    QVERIFY(conn);
    const RelationWindow w = openWindow(conn, kind, omData);
    QVERIFY(w.form);
    const auto closing = qScopeGuard([&w] { w.close(); });
    QVERIFY(kxtest::WaitWhile([&w] { return w.loading(); }));
    QCOMPARE(w.data->Query()->RecordCount(), 1);
    // Added behind the window's back: the page goes on showing one record until it is read again,
    // which makes the reload visible as a change from 1 to 2.
    kxtest::execAsSuper(QStringLiteral("INSERT INTO %1 VALUES (2)").arg(qualified(tableName)));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.xlsx"));
    QLineEdit other; // another window
    other.show();
    kxtest::CheckLoadBehindHeldSession(
        *conn->Session().Connection(),
        [&] {
            // This callback runs once for the read that Escape ends and again for the one that
            // goes through, so the answer to the file dialog is given anew each time.
            bench.presenter.answerFile(file);
            w.data->btnExcelClick();
        },
        [&] { return w.loading(); }, w.form, {&other},
        [&] {
            // Escape has ended the reload, and with it the output that was waiting for it: no
            // file, no message and still the one old record.
            QVERIFY(!QFile::exists(file));
            QCOMPARE(bench.messages(), QStringList());
            QCOMPARE(w.data->Query()->RecordCount(), 1);
        },
        [&] {
            QCOMPARE(bench.messages(), QStringList{QStringLiteral("ファイルに出力しました。")});
            QCOMPARE(w.data->Query()->RecordCount(), 2);
            const auto book = kxtest::XlsxFile::Open(file);
            QVERIFY(book);
            QCOMPARE(book->ActiveSheet()->LastRow(), 3); // the title row and both rows
        });
}

// A compile of the view window reads the view's triggers, which it brings
// back, before its preview: Escape leaves the view as it was and shows
// nothing; else the comment is in place and the trigger still there.
void TestRelationWaits::viewCompileBehindAHeldSession()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<kxtest::DefinitionSession> bench(kxtest::MainWindow::Hidden);
    kxtest::runAsUser(
        QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
                       "CREATE TRIGGER \"Vt 1\" INSTEAD OF INSERT ON %2 FOR EACH ROW EXECUTE FUNCTION %1()")
            .arg(qualified(QStringLiteral("vt f")), qualified(viewName)));
    // The trigger goes before its function, which PostgreSQL will not drop while a trigger uses
    // it. The comment is cleared as well, because the report test opens the same view later.
    const auto restore = qScopeGuard([] {
        kxtest::execAsSuper(QStringLiteral("DROP TRIGGER IF EXISTS \"Vt 1\" ON %1; DROP FUNCTION IF EXISTS %2();"
                                           "COMMENT ON VIEW %1 IS NULL;")
                                .arg(qualified(viewName), qualified(QStringLiteral("vt f"))));
    });
    // Gives comment and trigger count in one string: "|1" for no comment with the trigger in
    // place. The count is an aggregate without GROUP BY, so a lost trigger gives a row ending in
    // "|0" instead of no row.
    const QString stateSql =
        QStringLiteral("SELECT coalesce(obj_description(%1::regclass, 'pg_class'), '') || '|' || count(T.oid) "
                       "FROM pg_trigger T WHERE T.tgrelid = %1::regclass AND T.tgname = 'Vt 1'")
            .arg(QuoteLiteral(qualified(viewName)));
    TfrmObject *conn = bench.logon();
    QVERIFY(conn);
    QPointer<TfrmView> w = qobject_cast<TfrmView *>(conn->OpenObject(otView, schemaName, viewName, omDefine));
    QVERIFY(w);
    const auto closing = qScopeGuard([&w] {
        if (w)
            kxtest::closeWindow(w);
    });
    QVERIFY(kxtest::WaitWhile([&w] { return w && w->DefineLoading(); }));
    QLineEdit other; // another window
    other.show();
    kxtest::CheckLoadBehindHeldSession(
        *conn->Session().Connection(),
        [&] {
            kxtest::child<TkxStrEdit>(w, "txtComment")->setText(QStringLiteral("C \"1\""));
            w->SetModified(true);
            w->Compile();
        },
        [&] { return w && w->Compiling(); }, w, {&other},
        [&] {
            // Neither half has changed: the compile stopped while it was reading the triggers,
            // before its preview and before any change to the view.
            QCOMPARE(kxtest::superScalar(stateSql), QStringLiteral("|1"));
            QVERIFY(bench.previews.isEmpty());
            QCOMPARE(bench.messages(), QStringList());
        },
        [&] {
            QCOMPARE(kxtest::superScalar(stateSql), QStringLiteral("C \"1\"|1"));
            QCOMPARE(bench.previews.size(), 1);
            // The trigger's name in the script shows that the trigger read behind the held session
            // reached the statements of the compile.
            QVERIFY(bench.previews.first().join(QLatin1Char('\n')).contains(QStringLiteral("Vt 1")));
        },
        [&] { QVERIFY(kxtest::WaitWhile([&w] { return w && w->DefineLoading(); })); });
    // A QVERIFY that fails inside a lambda returns from that lambda only. Without this test the
    // lines below would go on after a failure.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(w);
    QVERIFY(!w->Modified());
}

void TestRelationWaits::reportBehindAHeldSession_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("table") << int(otTable);
    QTest::newRow("view") << int(otView);
}

// A definition document that shows the cross references reads the window's
// cross-reference page anew first; the workbook is written once the trees
// have been read, and holds what a report written with the session free
// holds.
void TestRelationWaits::reportBehindAHeldSession()
{
    KX_REQUIRE_DB();
    QFETCH(int, kind);
    kxtest::WindowFixture<> bench(kxtest::MainWindow::Hidden);
    QTemporaryDir data;
    const kxtest::SavedOptions saved;
    // The definition is written to and read from a folder below this global path. Pointing it at a
    // temporary directory keeps the test away from the user's own files. The guard runs before the
    // directory is removed, because it is declared after it.
    const QString appData = AppDataDir;
    AppDataDir = data.path() + QLatin1Char('/');
    AppOption.CrossLevel = 3;
    const auto restore = qScopeGuard([appData] { AppDataDir = appData; });
    FillReportHeadings();
    TReportDefinition def;
    def.Kind = defdoc::Heading(kind == otTable ? "TABLE" : "VIEW");
    def.BodyTop = 2;
    def.BodyCount = 5;
    // The two cross-reference headings go to row 1, columns 1 and 2, the cells that crossCells
    // reads back. The body starts at row 2 and leaves them alone.
    def.Header = {{defdoc::Heading("CROSS"), 1, 1}, {defdoc::Heading("COVERCROSS"), 1, 2}};
    def.Body1 = {{defdoc::Heading("COLUMNNAME"), 1, 1}};
    QString error;
    QVERIFY2(WriteReportDefinition(ReportDefinitionFolder(), QStringLiteral("cross"), def, &error), qPrintable(error));

    TfrmObject *conn = bench.logon();
    QVERIFY(conn);
    const RelationWindow w = openWindow(conn, kind, omDefine);
    QVERIFY(w.form);
    const auto closing = qScopeGuard([&w] { w.close(); });
    const auto loading = [&w] { return w.loading(); };
    QVERIFY(kxtest::WaitWhile(loading));
    const auto crossCells = [](const QString &file) {
        const auto book = kxtest::XlsxFile::Open(file);
        return QStringList{book->ActiveSheet()->Cell(1, 1).text, book->ActiveSheet()->Cell(1, 2).text};
    };
    QTemporaryDir out;
    // A first report, written with the session free, gives the reference for the held one, so the
    // test need not spell out the text of the trees.
    const QString free = out.filePath(QStringLiteral("free.xlsx"));
    bench.presenter.answerFile(free);
    w.report(QStringLiteral("cross"));
    QVERIFY(kxtest::WaitWhile(loading));
    QCOMPARE(bench.messages(), QStringList{QStringLiteral("ファイルが出力されました。")});
    const QStringList expected = crossCells(free);
    // Two empty cells would also compare equal later, so the reference must be shown to hold a
    // real cross reference first.
    QVERIFY2(expected.join(QLatin1Char('\n')).contains(tableName), qPrintable(expected.join(QLatin1Char('\n'))));
    // The checks below compare the whole message list, so the first report's message must be gone.
    bench.presenter.messages.clear();

    const QString file = out.filePath(QStringLiteral("held.xlsx"));
    QLineEdit other; // another window
    other.show();
    kxtest::CheckLoadBehindHeldSession(
        *conn->Session().Connection(),
        [&] {
            bench.presenter.answerFile(file);
            w.report(QStringLiteral("cross"));
        },
        loading, w.form, {&other},
        [&] {
            QVERIFY(!QFile::exists(file));
            QCOMPARE(bench.messages(), QStringList());
        },
        [&] {
            QCOMPARE(bench.messages(), QStringList{QStringLiteral("ファイルが出力されました。")});
            QCOMPARE(crossCells(file), expected);
        });
}

QTEST_MAIN(TestRelationWaits)
#include "tst_relationwaits.moc"
