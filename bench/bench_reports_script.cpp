// Table script with data: the script output of a 1,000,000-row table of ten
// mixed columns with its rows as INSERT statements into a file, against
// pg_dump --data-only --inserts of the same table to a file; alternating
// rounds, medians. The output goes as the connection window's does: built in
// a catalog load, its rows read without a local wait. A 10 ms timer probes
// the event loop during the script output and the longest step between its
// ticks is printed (target: at most
// 100 ms), with the growth of the resident size (the rows are never held
// whole). Prints the ratio (target: at most 1.5).
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set);
// the schema is dropped at the end (KX_BENCH_KEEP=1 keeps it).
#include "browser/browsertestwindow.h"

#include "browser/frmobject.h"
#include "browser/objectlistcommands.h"
#include "browser/objectscript.h"
#include "core/catalogread.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/objecttypes.h"
#include "core/tooloptions.h"
#include "datamove/dumparguments.h"
#include "editor/editorutils.h"
#include "objects/objectswindows.h"
#include "relations/relationswindows.h"
#include "support/logonwindow.h"
#include "support/kxtestsupport.h"
#include "benchmemory.h"
#include "benchpsql.h"
#include "benchstats.h"
#include "eventloopprobe.h"
#include "benchsandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

const QString kSchema = QStringLiteral("kx_bench_tabscript");
const QString kTable = QStringLiteral("rows");
constexpr int kRows = 1000000;
constexpr int kRounds = 3;

// The script output of the table into `file` as the connection window
// writes it; false when it failed.
bool outputTable(TfrmObject &conn, QIODevice &file, const TScriptPathOptions &paths)
{
    QEventLoop loop;
    QObject context;
    bool ended = false;
    bool failed = false;
    const auto end = [&](std::exception_ptr error) {
        ended = true;
        failed = error != nullptr;
        loop.quit();
    };
    LoadCatalogAsync<TkxObjectScriptOutput>(
        conn.Session().Connection(), &context,
        [&conn] { return BuildObjectScriptOutput(conn, otTable, kSchema, kTable); },
        [&](TkxObjectScriptOutput &script) { WriteObjectScriptOutputAsync(script, file, paths, &context, {}, end); },
        end);
    if (!ended)
        loop.exec();
    return !failed;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    const QString pgDump = kxdatamove::FindClientProgram(QStringLiteral("pg_dump"));
    if (pgDump.isEmpty()) {
        std::fprintf(stderr, "pg_dump is needed\n");
        return 2;
    }
    EditorInitialize();
    RegisterRelationsWindows();
    RegisterObjectsWindows();
    const kxtest::DbParams p = kxtest::dbParams();

    std::printf("creating a table of %d rows...\n", kRows);
    kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1;"
                                       "CREATE TABLE %1.%2 (id int PRIMARY KEY, a bigint, b numeric(12,2), c text,"
                                       " d varchar(40), e date, f timestamp, g boolean, h double precision, i uuid);"
                                       "INSERT INTO %1.%2 SELECT n, n * 7, n / 3.0, md5(n::text), 'row ' || n,"
                                       " date '2020-01-01' + n % 1000, timestamp '2020-01-01' + n * interval '1.5 s',"
                                       " n % 2 = 0, n / 7.0, md5(n::text)::uuid FROM generate_series(1, %3) n;"
                                       "ANALYZE %1.%2;")
                            .arg(kSchema, kTable)
                            .arg(kRows));

    QTemporaryDir dir;
    TkxScriptedPresenter presenter;
    TkxPresenterScope presenterScope(&presenter);
    BrowserTestWindow main;
    main.show();
    TfrmObject *conn = kxtest::LogonWindow(p.host, QString::number(p.port), p.database, kSchema, p.superUser,
                                         p.superPassword, clYellow);
    if (!conn) {
        std::fprintf(stderr, "logon failed\n");
        return 1;
    }
    ScriptOption.Insert = true;
    ScriptOption.InsertMode = 0;
    ScriptOption.OneScript = false;
    ScriptOption.Index = true;
    AppOption.Encoding = 2; // UTF-8, as pg_dump writes
    TScriptPathOptions paths{dir.path(), false, true};

    std::vector<double> ours, floor;
    qint64 longest = 0;
    long rssGrowth = 0;
    qint64 ourSize = 0, dumpSize = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString dumpFile = dir.filePath(QStringLiteral("dump.sql"));
        floor.push_back(pgDumpInsertsMs(pgDump, kSchema + QLatin1Char('.') + kTable, dumpFile));
        dumpSize = QFileInfo(dumpFile).size();

        QFile script(dir.filePath(QStringLiteral("script.sql")));
        script.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const long rssBefore = currentRssKb();
        QElapsedTimer timer;
        timer.start();
        {
            EventLoopProbe probe;
            if (!outputTable(*conn, script, paths))
                std::fprintf(stderr, "the script output failed\n");
            longest = std::max(longest, probe.longest());
        }
        script.close();
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        rssGrowth = std::max(rssGrowth, peakRssKb() - rssBefore);
        ourSize = script.size();
        std::printf("round %d: script output %.0f ms, pg_dump %.0f ms\n", round + 1, ours.back(), floor.back());
    }
    std::printf("files: script output %lld bytes, pg_dump %lld bytes\n", ourSize, dumpSize);
    std::printf("script output with rows: median %.0f ms; pg_dump --data-only --inserts: median %.0f ms\n",
                median(ours), median(floor));
    std::printf("ratio %.2f (target at most 1.5)\n", median(ours) / median(floor));
    std::printf("longest event-loop step %lld ms (target at most 100 ms)\n", longest);
    std::printf("peak resident size above the start of a round: %ld KiB\n", rssGrowth);

    if (qEnvironmentVariableIntValue("KX_BENCH_KEEP") != 1)
        kxtest::execAsSuper(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(kSchema));
    return 0;
}
