// Dependency matrix of 1,000 selected tables (ten columns each from a pool of
// 50 names and types, a primary key, a view over every tenth table): the
// window's builds of 項目＼表 and OBJECT＼被参照 against psql running the
// same catalog statements (bound values written in) from a script file on one
// connection; alternating rounds, medians. The shared event-loop probe on
// the window's thread measures the longest step while a build runs. Prints the
// ratios (target: at most 2) and the longest steps (target: at most 100 ms).
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// the objects are dropped at the end (KX_BENCH_KEEP=1 keeps them).
#include "browser/browsertestwindow.h"
#include "browser/connectionwindowparts.h"

#include "analysis/analysiswindows.h"
#include "analysis/analysistestlist.h"
#include "analysis/dependencylookups.h"
#include "analysis/fmatrix.h"
#include "analysis/matrixgrid.h"
#include "browser/frmobject.h"
#include "browser/toolwindowopener.h"
#include "support/twinpresenter.h"
#include "core/objecttypes.h"
#include "editor/editorutils.h"
#include "platform/db/kxconnection.h"
#include "support/logonwindow.h"
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "benchliteral.h"
#include "benchpsql.h"
#include "benchstats.h"
#include "eventloopprobe.h"
#include "benchsandbox.h"
#include "support/child.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTemporaryFile>

#include <cstdio>
#include <vector>

using namespace kxanalysis;

namespace {

constexpr int kTables = 1000;
const QString kSchema = QStringLiteral("bench_matrix");

// The catalog statements a build of the tab runs for the tables, as a script.
QString tabScript(TkxConnection &conn, const TServerFlavour &server, TMatrixTab tab, const QStringList &tables,
                  int *statements)
{
    QString script;
    for (const QString &table : tables) {
        const QStringList values{kSchema, table};
        if (tab == TMatrixTab::Fields) {
            script += literalStatement(MatrixPrimaryKeySql(), {QStringLiteral("SCHEMA"), QStringLiteral("TABLE")}, values);
            script += literalStatement(MatrixRelationColumnsSql(server.version),
                                       {QStringLiteral("SCHEMA"), QStringLiteral("TABLE")}, values);
            *statements += 2;
            continue;
        }
        const quint32 oid = *GetObjectOid(conn, server, otTable, kSchema, table, QString(), QString());
        script += literalStatement(RelationOidSql(), {QStringLiteral("nspname"), QStringLiteral("relname")}, values);
        script += literalStatement(DependencyRowsSql(TDependencyDirection::ReferencedBy), {QStringLiteral("refobjid")},
                                   {QString::number(oid)});
        *statements += 2;
        const QList<TRefObj> records = ReadDependencies(conn, oid, TDependencyDirection::ReferencedBy);
        if (!records.isEmpty()) {
            script += ResolveRefObjectsSql(records, server) + QStringLiteral(";\n");
            ++*statements;
        }
    }
    return script;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    EditorInitialize();
    RegisterAnalysisWindows();
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    const kxtest::DbParams p = kxtest::dbParams();
    std::printf("creating %d tables and %d views...\n", kTables, kTables / 10);
    // The schema is written into the text: format()'s own "%1$s" is no argument here.
    kxtest::execAsSuper(
        QStringLiteral("DROP SCHEMA IF EXISTS bench_matrix CASCADE; CREATE SCHEMA bench_matrix;"
                       "DO $$ DECLARE cols text; BEGIN FOR i IN 1..")
        + QString::number(kTables)
        + QStringLiteral(" LOOP "
                         "SELECT string_agg(format('c%s %s', lpad(((i + k * 5) % 50)::text, 2, '0'), "
                         "(ARRAY['integer', 'text', 'numeric(10,2)', 'date', 'boolean'])[((i + k * 5) % 50) % 5 + 1]) "
                         "|| CASE WHEN k = 0 THEN ' PRIMARY KEY' ELSE '' END, ', ' ORDER BY k) INTO cols "
                         "FROM generate_series(0, 9) k;"
                         "EXECUTE format('CREATE TABLE bench_matrix.t%s (%s)', lpad(i::text, 4, '0'), cols);"
                         "IF i % 10 = 0 THEN EXECUTE format('CREATE VIEW bench_matrix.v%1$s AS SELECT * FROM "
                         "bench_matrix.t%1$s', lpad(i::text, 4, '0')); END IF; END LOOP; END $$;"));

    BrowserTestWindow main;
    main.show();
    TfrmObject *form = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, kSchema, p.superUser,
                                         p.superPassword, clYellow);
    kxtest::showSchemaObjects(form, kSchema);
    QStringList tables;
    TObjectListView *list = kxtest::objectList(form);
    for (int row = 0; row < list->ItemCount(); ++row)
        if (list->ImageIndex(row) == otTable) {
            list->setItemSelected(row, true);
            tables.append(list->Caption(row));
        }
    std::printf("selected tables: %lld\n", qlonglong(tables.size()));


    auto *w = qobject_cast<TfrmMatrix *>(OpenToolWindow(form, TToolWindow::Matrix, {}));
    auto build = [&](TMatrixTab tab, double *step) {
        QEventLoop loop;
        const QMetaObject::Connection done = QObject::connect(w, &TfrmMatrix::Built, &loop, &QEventLoop::quit);
        // The window's thread: the longest step of its event loop while it builds.
        const EventLoopProbe probe;
        QElapsedTimer timer;
        timer.start();
        if (w->ActiveTab() != tab)
            kxtest::child<QTabWidget>(w, "pagMatrix")
                ->setCurrentWidget(kxtest::child<QWidget>(w, tab == TMatrixTab::References ? "tabObject1"
                                                             : tab == TMatrixTab::Fields   ? "tabField"
                                                                                           : "tabObject2"));
        else
            w->Reload();
        if (w->Building())
            loop.exec();
        const double ms = timer.nsecsElapsed() / 1e6;
        QObject::disconnect(done);
        *step = std::max(*step, double(probe.longest()));
        return ms;
    };
    {
        // The first build, started by the opening, is not measured.
        QEventLoop loop;
        QObject::connect(w, &TfrmMatrix::Built, &loop, &QEventLoop::quit);
        if (w->Building())
            loop.exec();
    }

    const std::unique_ptr<TkxConnection> conn = kxtest::openSuperConnection();
    const TServerFlavour server{conn->ExecSQLScalar(QStringLiteral("SHOW server_version_num")).toInt(), false};
    struct Tab
    {
        TMatrixTab tab;
        const char *caption;
        std::unique_ptr<QTemporaryFile> script;
        int statements = 0;
        std::vector<double> window, psql;
        double step = 0;
        int rows = 0, cols = 0;
    };
    Tab tabs[] = {{TMatrixTab::Fields, "項目＼表", std::make_unique<QTemporaryFile>()},
                  {TMatrixTab::ReferencedBy, "OBJECT＼被参照", std::make_unique<QTemporaryFile>()}};
    for (Tab &t : tabs) {
        t.script->open();
        t.script->write(tabScript(*conn, server, t.tab, tables, &t.statements).toUtf8());
        t.script->flush();
    }
    for (int round = 0; round < 5; ++round)
        for (Tab &t : tabs) {
            t.window.push_back(build(t.tab, &t.step));
            t.rows = w->Table().rowCount();
            t.cols = w->Table().colCount();
            t.psql.push_back(psqlMs({QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-o"),
                                     QStringLiteral("/dev/null"), QStringLiteral("-f"), t.script->fileName()}));
        }
    for (const Tab &t : tabs) {
        const double a = median(t.window);
        const double b = median(t.psql);
        std::printf("%s: %d x %d cells, %d statements; window %.1f ms, psql %.1f ms, ratio %.2f (target <= 2); "
                    "longest event-loop step %.1f ms (target <= 100)\n",
                    t.caption, t.rows, t.cols, t.statements, a, b, a / b, t.step);
    }

    delete form;
    if (qEnvironmentVariableIsEmpty("KX_BENCH_KEEP"))
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE;").arg(kSchema));
    return 0;
}
