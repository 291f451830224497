// The object list's list report of 10,000 selected tables in 20 schemas, from
// the click to the saved workbook, against the workbook layer writing the same
// 10,000 x 5 strings with SetBlock into one new sheet and saving it; medians
// of alternating rounds. The report runs twice a round: without a template
// (the new workbook's sheet is the form: the budget, at most 2 times the
// floor) and over a template whose body block of 50 rows is marked in every
// row (so every block copy copies cells). A 10 ms timer probes the event loop
// meanwhile and the longest step between its ticks is printed (target: at
// most 100 ms).
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// KX_BENCH_OBJECTS sets another number of tables; KX_BENCH_KEEP=1 keeps the
// tables for the next run (and uses those there are).
#include "browser/browsertestwindow.h"
#include "browser/connectionwindowparts.h"

#include "benchstats.h"
#include "browser/frmobject.h"
#include "browser/objectlistview.h"
#include "support/connectionwait.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "core/reportdefinitions.h"
#include "core/reservewords.h"
#include "core/startup.h"
#include "core/usercommands.h"
#include "eventloopprobe.h"
#include "platform/excel/kxworkbook.h"
#include "platform/excel/kxworksheet.h"
#include "support/logonwindow.h"
#include "support/kxtestsupport.h"
#include "benchsandbox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>
#include <vector>

namespace {

constexpr int kSchemas = 20;
constexpr int kRounds = 5;
const QString kPrefix = QStringLiteral("bench_rep_");

int envNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

void dropAll()
{
    for (int s = 0; s < kSchemas; ++s)
        kxtest::execAsSuper(QStringLiteral("SET client_min_messages = warning; "
                                           "DROP SCHEMA IF EXISTS %1%2 CASCADE;")
                                .arg(kPrefix)
                                .arg(s, 2, 10, QLatin1Char('0')));
}

QString headingOf(const char *token)
{
    return ReportHeadingOfToken(QLatin1String(token));
}

// Selects every table of the bench schemas; returns how many.
int selectTables(TfrmObject *form)
{
    TObjectListView *list = kxtest::objectList(form);
    list->clearSelection();
    int selected = 0;
    for (int row = 0; row < list->ItemCount(); ++row)
        if (list->ImageIndex(row) == otTable && list->SubItem(row, 0).startsWith(kPrefix)) {
            list->setItemSelected(row, true);
            ++selected;
        }
    return selected;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    kxtest::TempSettings settings;
    FillReportHeadings();
    QTemporaryDir dir;
    AppDataDir = dir.path() + QStringLiteral("/data/");
    QDir().mkpath(ReportDefinitionFolder());
    AppOption.ExcelExt = QStringLiteral(".xlsx");
    AppOption.ShowLevel0 = true;

    const int objects = envNumber("KX_BENCH_OBJECTS", 10000);
    const int perSchema = objects / kSchemas;
    const bool keep = qEnvironmentVariableIsSet("KX_BENCH_KEEP");
    const bool made = keep && kxtest::superScalar(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = '%1%2'")
                                                       .arg(kPrefix)
                                                       .arg(kSchemas - 1)) == QLatin1String("1");
    if (!made) {
        std::printf("creating %d tables in %d schemas...\n", perSchema * kSchemas, kSchemas);
        dropAll();
    }
    for (int s = 0; s < kSchemas && !made; ++s) {
        const QString schema = kPrefix + QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
        kxtest::execAsSuper(QStringLiteral("CREATE SCHEMA %1; DO $$ BEGIN FOR i IN 1..%2 LOOP EXECUTE "
                                           "format('CREATE TABLE %1.t%s (a int); COMMENT ON TABLE %1.t%s IS "
                                           "''table number %s''', i, i, i); END LOOP; END $$")
                                .arg(schema)
                                .arg(perSchema));
    }

    // A template of a heading and a body block of 50 framed rows.
    {
        TkxWorkbook tpl;
        TkxWorksheet *sheet = tpl.ActiveSheet();
        sheet->SetString(1, 1, QStringLiteral("オブジェクト一覧"));
        for (int row = 4; row <= 53; ++row)
            sheet->SetString(row, 6, QStringLiteral("|"));
        tpl.SaveAs(ReportDefinitionFolder() + QStringLiteral("list.xlsx"));
    }
    TReportDefinition def;
    def.XlsFile = QStringLiteral("list.xlsx");
    def.BodyTop = 4;
    def.BodyCount = 50;
    def.Header = {{headingOf("OBJECTTYPE"), 1, 2}, {headingOf("SCHEMA"), 2, 2}};
    def.Body1 = {{headingOf("SEQ"), 1, 1},
                 {headingOf("OBJECTNAME"), 1, 2},
                 {headingOf("SCHEMA"), 1, 3},
                 {headingOf("MAKER"), 1, 4},
                 {headingOf("COMMENT"), 1, 5}};
    const QString name = QStringLiteral("一覧");
    WriteReportDefinition(ReportDefinitionFolder(), name, def);
    def.XlsFile.clear();
    const QString bare = QStringLiteral("一覧 (新規)");
    WriteReportDefinition(ReportDefinitionFolder(), bare, def);

    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope(&presenter);
    std::vector<double> report, templated, floor;
    qint64 longest = 0;
    {
        BrowserTestWindow main;
        main.show();
        const kxtest::DbParams p = kxtest::dbParams();
        TfrmObject *form = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, QStringLiteral("public"),
                                             p.superUser, p.superPassword, clYellow);
        {
            // The database node lists every kind of every schema.
            const QSignalBlocker block(kxtest::objectTree(form));
            kxtest::objectTree(form)->setCurrentItem(kxtest::objectTree(form)->topLevelItem(0));
        }
        form->ShowObject(false);
        while (kxtest::ConnectionWindowBusy(*form))
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);

        // The floor's strings: what the list shows of the selected tables.
        QList<QList<TkxXlValue>> rows;
        {
            const int selected = selectTables(form);
            std::printf("selected %d tables of %d listed\n", selected, kxtest::objectList(form)->ItemCount());
            TObjectListView *list = kxtest::objectList(form);
            int owner = -1, comment = -1;
            for (int column = 1; column < list->ColumnCount(); ++column) {
                if (list->ColumnCaption(column) == QStringLiteral("作成者"))
                    owner = column - 1;
                if (list->ColumnCaption(column) == QStringLiteral("コメント"))
                    comment = column - 1;
            }
            int seq = 0;
            for (int row : list->SelectedRows())
                rows.append({TkxXlValue::Str(QString::number(++seq)), TkxXlValue::Str(list->Caption(row)),
                             TkxXlValue::Str(list->SubItem(row, 0)), TkxXlValue::Str(list->SubItem(row, owner)),
                             TkxXlValue::Str(list->SubItem(row, comment))});
        }

        // One report from the click: the time, and the longest step of the
        // event loop into `longest`.
        auto runReport = [&](const QString &reportName, const QString &file) {
            selectTables(form);
            // The selection is shown before the report is asked for.
            QCoreApplication::processEvents();
            presenter.answerFile(file);
            EventLoopProbe probe;
            QElapsedTimer timer;
            timer.start();
            form->ReportClick(reportName, 0);
            const double ms = timer.nsecsElapsed() / 1e6;
            // A step that ran to the end shows at the next tick.
            QCoreApplication::processEvents();
            longest = std::max(longest, probe.longest());
            if (kxtest::objectList(form)->SelCount() != 0 || !QFile::exists(file)) {
                std::fprintf(stderr, "the report was not written\n");
                std::exit(1);
            }
            return ms;
        };
        for (int round = 0; round < kRounds; ++round) {
            report.push_back(runReport(bare, dir.path() + QStringLiteral("/bare%1.xlsx").arg(round)));
            templated.push_back(runReport(name, dir.path() + QStringLiteral("/template%1.xlsx").arg(round)));
            QElapsedTimer timer;
            timer.start();
            TkxWorkbook book;
            book.ActiveSheet()->SetBlock(1, 1, rows);
            book.SaveAs(dir.path() + QStringLiteral("/floor%1.xlsx").arg(round));
            floor.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    for (const auto &[what, times] : {std::pair{"list report, no template", &report},
                                      std::pair{"list report, template", &templated}})
        std::printf("%-26s report %7.1f ms  SetBlock %7.1f ms  ratio %.2f\n", what, median(*times), median(floor),
                    median(*times) / median(floor));
    std::printf("longest step of the event loop: %lld ms\n", static_cast<long long>(longest));
    if (!keep)
        dropAll();
    return 0;
}
