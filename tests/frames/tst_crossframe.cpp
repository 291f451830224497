// Cross-reference page: the references and referenced-by trees of a view over
// a table and of a sequence used by a column default (names with blanks,
// quotes, dots and capitals), the depth limit and the kind filter, routine
// overloads, opening a node, and the version branches of the resolution.
#include "browser/browsertestwindow.h"
#include "browser/definitionwindowtest.h"

#include "browser/frmobject.h"
#include "browser/kxforms.h"
#include "browser/objectopener.h"
#include "controls/kxtreenode.h"
#include "controls/kxtreeview.h"
#include "core/catalogquery.h"
#include "core/kxdialogpresenter.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "core/quoting.h"
#include "frames/fracross.h"
#include "frames/treeoutline.h"
#include "frames/framehost.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "support/child.h"
#include "support/kxtestsupport.h"
#include "support/loadwait.h"
#include "support/openrecorder.h"
#include "support/windowscalar.h"
#include "support/savedoptions.h"

#include <QToolButton>
#include <QtTest>

namespace {

const QString schemaName = QStringLiteral("tst_cf \"S\".x");
const QString tableName = QStringLiteral("Tab.1 \"x\"");
const QString viewName = QStringLiteral("V w(1)");
const QString view2Name = QStringLiteral("v2");
const QString seqName = QStringLiteral("Se.q");
const QString fnName = QStringLiteral("F.n(");

QString qualified(const QString &name)
{
    return kxtest::qualifiedName(schemaName, name);
}

struct CrossOptionScope : kxtest::SavedOptions
{
    CrossOptionScope()
    {
        AppOption.CrossLevel = 3;
        AppOption.UseLowerName = false; // argument lists of plain type names stay bare
    }
};

// Private settings, the presenter and the frame's options, under the window
// fixture.
struct CrossSession : kxtest::WindowSession, CrossOptionScope
{
};

struct CrossHost : kxtest::FrameHost<TfraCross>
{
    using FrameHost::FrameHost;
    // The frame's trees, by the names its form gives them.
    TkxTreeView *tree1() const { return kxtest::child<TkxTreeView>(frame, "lstTree1"); }
    TkxTreeView *tree2() const { return kxtest::child<TkxTreeView>(frame, "lstTree2"); }
};

using kxtest::outline;

QStringList outline(const TkxTreeView *tree)
{
    QStringList out;
    if (tree->TopCount() > 0)
        outline(tree->TopItem(0), 0, out);
    return out;
}

QString text(const QString &name)
{
    return schemaName + QLatin1Char('.') + name;
}

using kxtest::wholeNumber;

// Loads the frame's trees and waits for their end.
bool show(TfraCross *frame, const QString &schema, const QString &name, const QString &table = QString(),
          const QString &params = QString())
{
    frame->Load(schema, name, table, params);
    return kxtest::WaitWhile([frame] { return kxtest::LoadsRunning(frame); });
}

// Loads the same object's trees again and waits for their end.
bool reload(TfraCross *frame)
{
    frame->btnReloadClick();
    return kxtest::WaitWhile([frame] { return kxtest::LoadsRunning(frame); });
}

} // namespace

class TestCrossFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void nodeTexts_data();
    void nodeTexts();
    void resolutionTexts();
    void viewOverTable();
    void sequenceUsedByDefault();
    void depthAndFilter();
    void routines();
    void openNode();
    void loadWithoutWaiting();
};

void TestCrossFrame::initTestCase()
{
    qRegisterMetaType<TkxCrossNode>();
    if (!kxtest::haveDatabase())
        return;
    kxtest::execAsSuper(
        QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1; GRANT ALL ON SCHEMA %1 TO %7;"
                       "CREATE SEQUENCE %2; CREATE TABLE %3 (a int DEFAULT nextval('%8'), b text);"
                       "CREATE VIEW %4 AS SELECT a, b FROM %3; CREATE VIEW %5 AS SELECT a FROM %4;"
                       "CREATE FUNCTION %6(p integer, q text) RETURNS bigint BEGIN ATOMIC SELECT count(*) FROM %3; END;"
                       "CREATE FUNCTION %6() RETURNS int LANGUAGE sql AS 'SELECT 1';"
                       "CREATE FUNCTION %6(INOUT p integer, OUT r boolean) LANGUAGE sql AS 'SELECT 1, true';")
            .arg(QuoteName(schemaName), qualified(seqName), qualified(tableName), qualified(viewName),
                 qualified(view2Name), qualified(fnName), kxtest::dbParams().user,
                 QString(qualified(seqName)).replace(QLatin1String("'"), QLatin1String("''"))));
}

void TestCrossFrame::cleanupTestCase()
{
    if (kxtest::haveDatabase())
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(QuoteName(schemaName)));
}

void TestCrossFrame::nodeTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("function") << int(otFunction) << "s.f(int4,\"My Type\")";
    QTest::newRow("aggregate") << int(otAggregate) << "s.f(int4,\"My Type\")";
    QTest::newRow("package body") << int(otPackageBody) << "s.pkg.f(int4,\"My Type\")";
    QTest::newRow("trigger") << int(otTrigger) << "s.pkg.f";
    QTest::newRow("rule") << int(otRule) << "s.pkg.f";
    QTest::newRow("table") << int(otTable) << "s.f";
}

void TestCrossFrame::nodeTexts()
{
    QFETCH(int, kind);
    CrossOptionScope options;
    AppOption.UseLowerName = false;
    const QString args = CrossArgumentList({QStringLiteral("int4"), QStringLiteral("My Type")});
    QTEST(CrossNodeText(kind, QStringLiteral("s"), QStringLiteral("f"), QStringLiteral("pkg"), args), "expected");
}

void TestCrossFrame::resolutionTexts()
{
    const QStringList all{"pg_class", "pg_attrdef", "pg_trigger", "pg_type", "pg_namespace", "pg_rewrite", "pg_proc"};
    // PostgreSQL: no package branch; aggregates told apart from 9.4.
    const QString pg = TfraCross::ResolveSQL(all, 150000, false);
    QCOMPARE(pg.count(QLatin1String(" UNION ALL ")), 5);
    QVERIFY(!pg.contains(QLatin1String("'PACKAGE'")));
    QVERIFY(pg.contains(QLatin1String("LEFT JOIN pg_aggregate agg")));
    QVERIFY(!TfraCross::ResolveSQL({"pg_proc"}, 90300, false).contains(QLatin1String("pg_aggregate")));
    // Every OID is bound, one array per catalog.
    for (int i = 0; i < all.size(); ++i)
        if (all[i] != QLatin1String("pg_namespace"))
            QVERIFY(pg.contains(QStringLiteral("x.oid = ANY(CAST(:OIDS%1 AS oid[]))").arg(i)));
    // Advanced Server: packages, and package members from 9.4.
    const QString edb94 = TfraCross::ResolveSQL(all, 90400, true);
    QVERIFY(edb94.contains(QLatin1String("'PACKAGE'")));
    QVERIFY(edb94.contains(QLatin1String("'PACKAGE BODY'")));
    QVERIFY(edb94.contains(QLatin1String("nsp.nspobjecttype = 0")));
    const QString edb92 = TfraCross::ResolveSQL({"pg_proc"}, 90200, true);
    QVERIFY(!edb92.contains(QLatin1String("PACKAGE BODY")));
    QVERIFY(edb92.contains(QLatin1String("x.protype = '1'")));
    QVERIFY(!TfraCross::ResolveSQL({"pg_proc", "pg_namespace"}, 90100, true).contains(QLatin1String("nspobjecttype")));
    QVERIFY(TfraCross::ResolveSQL({"pg_namespace"}, 150000, false).isEmpty());
    QVERIFY(TfraCross::ObjectOidSQL(otPackage, 90400).contains(GetEdbPackageSQL(90400)));
}

void TestCrossFrame::viewOverTable()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<CrossSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();

    CrossHost view(conn, otView);
    QVERIFY(show(view.frame, schemaName, viewName));
    // The view's references are its rule's: the table (the view itself is not
    // listed under itself), and below the table its sequence.
    QCOMPARE(outline(view.tree1()),
             QStringList({"47 " + text(viewName), "  45 " + text(tableName), "    58 " + text(seqName)}));
    QCOMPARE(outline(view.tree2()), QStringList({"47 " + text(viewName), "  47 " + text(view2Name)}));
    const TkxCrossNode table = TfraCross::NodeData(view.tree1()->TopItem(0)->Item(0));
    QCOMPARE(table.Kind, int(otTable));
    QCOMPARE(table.Schema, schemaName);
    QCOMPARE(table.Name, tableName);
    QCOMPARE(table.Oid, wholeNumber(conn, QStringLiteral("SELECT CAST(:T AS regclass)::oid::int8"), {qualified(tableName)}));

    CrossHost t(conn, otTable);
    QVERIFY(show(t.frame, schemaName, tableName));
    const QStringList deps = outline(t.tree2());
    QVERIFY2(deps.contains("  47 " + text(viewName)), qPrintable(deps.join('\n')));
    QVERIFY(deps.contains("    47 " + text(view2Name)));
    QVERIFY(deps.contains("  52 " + text(fnName) + "(int4,text)"));
    QVERIFY(!deps.join('\n').contains(QLatin1String("pg_type")));
}

void TestCrossFrame::sequenceUsedByDefault()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<CrossSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    CrossHost t(conn, otTable);
    QVERIFY(show(t.frame, schemaName, tableName));
    QVERIFY(outline(t.tree1()).contains("  58 " + text(seqName)));

    CrossHost seq(conn, otSequence);
    QVERIFY(show(seq.frame, schemaName, seqName));
    const QStringList deps = outline(seq.tree2());
    QVERIFY2(deps.contains("  45 " + text(tableName)), qPrintable(deps.join('\n')));
    // The default stands for its table: the node carries the table's OID.
    const TkxCrossNode table = TfraCross::NodeData(seq.tree2()->TopItem(0)->Item(0));
    QCOMPARE(table.Oid, wholeNumber(conn, QStringLiteral("SELECT CAST(:T AS regclass)::oid::int8"), {qualified(tableName)}));
}

void TestCrossFrame::depthAndFilter()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<CrossSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    CrossHost v2(conn, otView);
    AppOption.CrossLevel = 1;
    QVERIFY(show(v2.frame, schemaName, view2Name));
    QCOMPARE(outline(v2.tree1()), QStringList({"47 " + text(view2Name), "  47 " + text(viewName)}));
    AppOption.CrossLevel = 2;
    QVERIFY(reload(v2.frame));
    QCOMPARE(outline(v2.tree1()),
             QStringList({"47 " + text(view2Name), "  47 " + text(viewName), "    45 " + text(tableName)}));
    // A kind switched off disappears with everything below it at the next reload.
    AppOption.CrossLevel = 3;
    kxtest::child<QToolButton>(v2.frame, "btnTree1View")->setChecked(false);
    QCOMPARE(outline(v2.tree1()).size(), 3);
    QVERIFY(reload(v2.frame));
    QCOMPARE(outline(v2.tree1()), QStringList({"47 " + text(view2Name)}));

    // Statements in proportion to the nodes: the root's OID, then per node one
    // dependency query and one resolution (none for a node without rows).
    int statements = 0;
    TfraCross::OnStatement = [&](const QString &, const QStringList &, const QStringList &) { ++statements; };
    kxtest::child<QToolButton>(v2.frame, "btnTree1View")->setChecked(true);
    CrossHost t(conn, otTable);
    QVERIFY(show(t.frame, schemaName, tableName));
    TfraCross::OnStatement = nullptr;
    const int nodes = int(outline(t.tree1()).size() + outline(t.tree2()).size());
    QVERIFY2(statements <= 1 + 2 * nodes, qPrintable(QStringLiteral("%1 statements, %2 nodes").arg(statements).arg(nodes)));
}

void TestCrossFrame::routines()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<CrossSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    CrossHost fn(conn, otFunction);
    auto oidOfArgs = [&](const QString &args) {
        return wholeNumber(conn, QStringLiteral("SELECT CAST(:F AS regprocedure)::oid::int8"),
                     {qualified(fnName) + QLatin1Char('(') + args + QLatin1Char(')')});
    };
    // The root is the overload of the argument list (OUT arguments count);
    // 0 when none has it or there is no routine of the name.
    struct Pick
    {
        QString name;
        QString args;
        qint64 oid;
    };
    const QList<Pick> picks{
        {fnName, QString(), oidOfArgs(QString())},
        {fnName, QStringLiteral("int4,text"), oidOfArgs(QStringLiteral("integer, text"))},
        {fnName, QStringLiteral("int4,bool"), oidOfArgs(QStringLiteral("integer"))},
        {fnName, QStringLiteral("int4"), 0},
        {QStringLiteral("nope"), QString(), 0},
    };
    for (const Pick &pick : picks) {
        QVERIFY(show(fn.frame, schemaName, pick.name, QString(), pick.args));
        QCOMPARE(TfraCross::NodeData(fn.tree1()->TopItem(0)).Oid, pick.oid);
    }

    QVERIFY(show(fn.frame, schemaName, fnName, QString(), QStringLiteral("int4,text")));
    const QStringList refs = outline(fn.tree1());
    QVERIFY2(refs.contains("  45 " + text(tableName)), qPrintable(refs.join('\n')));
    // Not found: the two roots and nothing under them.
    CrossHost missing(conn, otTable);
    QVERIFY(show(missing.frame, schemaName, QStringLiteral("no such")));
    QCOMPARE(outline(missing.tree1()), QStringList({"45 " + text(QStringLiteral("no such"))}));
    QCOMPARE(outline(missing.tree2()).size(), 1);
}

void TestCrossFrame::openNode()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<CrossSession> fixture(kxtest::MainWindow::Hidden);
    AppOption.OpenMode = omCross;
    TfrmObject *conn = fixture.logon();
    QList<TObjectWindowArgs> opened;
    const kxtest::OpenRecorder recorder(opened, {TObjectWindowKind::Table, TObjectWindowKind::Source});
    CrossHost t(conn, otTable);
    QVERIFY(show(t.frame, schemaName, tableName));
    // A root opens nothing.
    t.tree2()->setSelected(t.tree2()->TopItem(0));
    t.frame->OpenNode(t.tree2());
    QVERIFY(opened.isEmpty());
    // The function node opens its own routine by OID, names with "." and "(" intact.
    TkxTreeNode *root = t.tree2()->TopItem(0);
    TkxTreeNode *function = nullptr;
    for (int i = 0; i < root->Count(); ++i)
        if (root->Item(i)->ImageIndex() == otFunction)
            function = root->Item(i);
    QVERIFY(function);
    t.tree2()->setSelected(function);
    t.frame->OpenNode(t.tree2());
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0].ObjectType, int(otFunction));
    QCOMPARE(opened[0].Schema, schemaName);
    QCOMPARE(opened[0].ObjectName, fnName);
    QCOMPARE(opened[0].OpenMode, int(omCross));
    QCOMPARE(opened[0].OID, wholeNumber(conn, QStringLiteral("SELECT CAST(:F AS regprocedure)::oid::int8"),
                                  {qualified(fnName) + QStringLiteral("(integer, text)")}));
}

// A window's load of the page does not wait for the server: it gives the
// trees (a view through its rule, a routine by its arguments); queued
// behind another window's statement it returns at once,
// the owner window and a third window take their typing meanwhile, and
// Escape on the page stops only its own load.
void TestCrossFrame::loadWithoutWaiting()
{
    KX_REQUIRE_DB();
    kxtest::WindowFixture<CrossSession> fixture(kxtest::MainWindow::Hidden);
    TfrmObject *conn = fixture.logon();
    TkxConnection *db = conn->Session().Connection();
    const auto loaded = [](TfraCross *frame) { return kxtest::WaitWhile([frame] { return kxtest::LoadsRunning(frame); }); };
    const struct
    {
        int kind;
        QString name;
        QString args;
    } objects[] = {{otTable, tableName, QString()}, {otView, viewName, QString()},
                   {otFunction, fnName, QStringLiteral("int4,text")}};
    for (const auto &object : objects) {
        CrossHost host(conn, object.kind);
        host.frame->Load(schemaName, object.name, QString(), object.args);
        QVERIFY(loaded(host.frame));
        QVERIFY(outline(host.tree1()).size() > 1 || outline(host.tree2()).size() > 1);
    }

    CrossHost waited(conn, otTable);
    QVERIFY(show(waited.frame, schemaName, tableName));
    CrossHost host(conn, otTable);
    host.checkLoadBehindHeldSession(
        *db, [&] { host.frame->Load(schemaName, tableName); }, host.tree1(),
        [&] { QCOMPARE(host.tree1()->TopCount(), 0); },
        [&] { QCOMPARE(outline(host.tree2()), outline(waited.tree2())); });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(fixture.presenter.messages.isEmpty());
}

QTEST_MAIN(TestCrossFrame)
#include "tst_crossframe.moc"
