// Whole-result outputs of the result frame against psql's \copy of the same
// SELECT to a CSV file, on the test cluster (source the output of
// scripts/pg-sandbox.sh). 1,000,000 rows x 10 columns (integers, numeric,
// text with commas, quotes and line breaks, timestamps, NULLs, bytea). Each
// output runs in a child process of its own: the frame opens the statement,
// then fetching (every row) and writing are timed apart, and once more as the
// frame runs the output (fetching the rest and writing together). Prints the ratios
// against psql (CSV), against the CSV (clipboard, workbook) and the growth of
// the peak memory while writing at half and at all of the rows.
//
//   bench_resultoutput [rounds] [rows]
#include "benchmemory.h"
#include "support/kxtestsupport.h"

#include "browser/kxforms.h"
#include "core/encodings.h"
#include "core/kxoption.h"
#include "frames/rdata.h"
#include "frames/resultoutput.h"
#include "platform/db/kxconnection.h"
#include "platform/db/kxquery.h"
#include "benchstats.h"
#include "support/kxtestconnection.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// One executable plays two parts. Started normally it fills the table, then each round times psql
// and starts itself six times with --child, once for each output and way of running it. A child
// opens the SELECT in a result frame, writes one output and reports three numbers on standard
// output, which the parent parses and collects for the medians. The table has to be complete
// before the first child starts and stay until the last half-size run has ended. Both sides build
// their statement from this one text, so they read the same rows in the same order.
const QString kSelect = QStringLiteral("SELECT * FROM bench_output.rows10 ORDER BY id LIMIT %1");

// One output in this process: prints "fetch_ms write_ms growth_kb". With
// `direct` the output runs as the frame runs it, on the opened result (the
// fetch of the remaining rows inside, the writing beside it): prints
// "0 total_ms growth_kb".
int runChild(QString what, int rows, const QString &file)
{
    // The suffix only selects the way of running; cutting its 7 characters turns "csv-direct" into
    // "csv", so the branches below serve both ways.
    const bool direct = what.endsWith(QLatin1String("-direct"));
    if (direct)
        what.chop(7);
    TkxConnection conn;
    kxtest::openAsSuper(conn);
    TkxForm form(nullptr);
    auto *frame = new TfraData(&form, dokSQL, &form);
    frame->Query()->setConnection(&conn);
    frame->SetTableName(QStringLiteral("SQL(1)"));
    frame->SetSQL(kSelect.arg(rows));
    // The connection, table name and SQL are set before this, and the statement is opened before
    // the clock starts, so neither preparing nor opening it is part of the times.
    frame->Prepare();
    frame->Open();
    kxoutput::TOutputStop stop; // no window shown: nothing to poll

    QElapsedTimer t;
    t.start();
    // Without this step in direct mode the remaining rows are still to be fetched when the writer
    // starts, so their fetch falls into the write time.
    if (!direct)
        kxoutput::FetchForOutput(*frame->Query(), stop);
    const double fetchMs = direct ? 0.0 : double(t.nsecsElapsed()) / 1e6;
    // Taken after the separate fetch, so the growth leaves out the rows already held. In direct
    // mode the rows fetched during the writing count too.
    const long peakBefore = peakRssKb();

    t.restart();
    if (what == QLatin1String("csv")) {
        kxoutput::TCsvFormat f;
        f.encoding = TkxEncoding(TkxEncodingKind::Utf8);
        f.quotation = kxoutput::cqNeeded;
        kxoutput::WriteCsvFile(*frame->Query(), file, f, stop);
    } else if (what == QLatin1String("clipboard")) {
        // Both building the text and handing it to the clipboard are timed.
        kxoutput::PutOnClipboard(kxoutput::ClipboardUtf8(*frame->Query(), true, false, stop));
    } else {
        // Any name other than "csv" and "clipboard" ends up here, not just "workbook".
        kxoutput::TWorkbookLayout l;
        kxoutput::WriteWorkbookFile(*frame->Query(), file, l, stop);
    }
    const double writeMs = double(t.nsecsElapsed()) / 1e6;
    // The peak is a high-water mark: writing that stays below what the fetch once needed shows as
    // 0.
    const long growth = qMax(0L, peakRssKb() - peakBefore);
    // child() splits this line at single spaces and expects exactly three parts, so nothing else
    // may go to standard output in this mode.
    std::printf("%.1f %.1f %ld\n", fetchMs, writeMs, growth);
    return 0;
}

// What a child reported. The zeros stay when its output could not be parsed.
struct Result
{
    double fetchMs = 0, writeMs = 0;
    long growthKb = 0;
};

// Runs one output in a fresh process, so the peak memory of one output cannot hide the growth of
// the next. Blocks until the child ends and removes the file it wrote.
Result child(const QString &what, int rows, const QString &file)
{
    QProcess p;
    // Error messages of the child go straight to the parent's error stream; standard output stays
    // captured for the numbers.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The order has to match main(), which reads the output name, row count and file from
    // arguments 2 to 4.
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), what, QString::number(rows), file});
    // -1 turns off the default limit of 30 seconds, which a large output could exceed.
    p.waitForFinished(-1);
    const QStringList parts = QString::fromLatin1(p.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    Result r;
    if (parts.size() == 3) {
        r.fetchMs = parts[0].toDouble();
        r.writeMs = parts[1].toDouble();
        r.growthKb = parts[2].toLong();
    } else {
        std::fprintf(stderr, "child %s failed\n", qPrintable(what));
    }
    // The clipboard runs pass an empty name, for which there is nothing to remove.
    QFile::remove(file);
    return r;
}

// Times the whole life of a psql process, so its start and its logon are part of the floor; the
// frame's times begin only after its result is open.
double psqlCopy(int rows, const QString &file)
{
    const kxtest::DbParams p = kxtest::dbParams();
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // libpq reads the password from this variable, so psql does not stop to prompt for it.
    env.insert(QStringLiteral("PGPASSWORD"), p.superPassword);
    psql.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    // -X skips the user's psqlrc, whose settings could change the run. \copy writes the file on
    // the client side, as the frame's outputs do.
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), p.host, QStringLiteral("-p"),
                QString::number(p.port), QStringLiteral("-U"), p.superUser, QStringLiteral("-d"), p.database,
                QStringLiteral("-c"),
                QStringLiteral("\\copy (%1) TO '%2' CSV HEADER").arg(kSelect.arg(rows), file)});
    psql.waitForFinished(-1);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (psql.exitCode() != 0)
        std::fprintf(stderr, "psql failed: %s\n", psql.readAllStandardError().constData());
    QFile::remove(file);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    // Set only when empty, so another platform can be chosen from outside. The children inherit
    // the value.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "source the output of scripts/pg-sandbox.sh start DIR first\n");
        return 2;
    }
    const QStringList args = app.arguments();
    // Has to come before the preparation below, or each child would drop and rebuild the table.
    // The empty file name of a clipboard run still counts as an argument, which keeps the size at
    // 5.
    if (args.size() >= 5 && args[1] == QLatin1String("--child"))
        return runChild(args[2], args[3].toInt(), args[4]);

    // Text that is not a number converts to 0 and is raised to 1 round.
    const int rounds = args.size() > 1 ? qMax(1, args[1].toInt()) : 3;
    // At least 2, so the half-size runs at the end still have a row: 2 / 2 = 1.
    const int rows = args.size() > 2 ? qMax(2, args[2].toInt()) : 1000000;
    {
        TkxConnection c;
        kxtest::openAsSuper(c);
        std::printf("preparing %d rows x 10 columns ...\n", rows);
        // Shows the message before the long statement even when standard output is a buffered
        // pipe.
        std::fflush(stdout);
        // Row 6 as an example: price is 7.50, note holds a line break (6 % 4 = 2), and both
        // changed (6 % 3 = 0) and maybe (6 % 2 = 0) are NULL. The blank after each modulo sign
        // matters: arg() would take "%1000" for a place marker.
        c.ExecSQL(QStringLiteral(
            "DROP SCHEMA IF EXISTS bench_output CASCADE; CREATE SCHEMA bench_output;"
            "CREATE UNLOGGED TABLE bench_output.rows10 AS SELECT g AS id, g % 1000 AS qty, "
            "  (g * 1.25)::numeric(12,2) AS price, (g / 7.0)::numeric(20,10) AS ratio, 'name ' || g AS name, "
            "  CASE g % 4 WHEN 0 THEN 'a, b' WHEN 1 THEN 'say \"hi\"' WHEN 2 THEN E'line\\r\\nbreak' ELSE 'plain' END AS note, "
            "  timestamp '2020-01-01' + g * interval '1 minute' AS created, "
            "  CASE WHEN g % 3 = 0 THEN NULL ELSE timestamp '2021-06-01' + g * interval '1 second' END AS changed, "
            "  CASE WHEN g % 2 = 0 THEN NULL ELSE md5(g::text) END AS maybe, "
            "  decode(md5(g::text), 'hex') AS data "
            "FROM generate_series(1, %1) g;"
            "ANALYZE bench_output.rows10;").arg(rows));
    }
    QTemporaryDir dir;
    const QString csvFile = dir.filePath(QStringLiteral("out.csv"));
    const QString xlsxFile = dir.filePath(QStringLiteral("out.xlsx"));

    std::vector<double> psqlMs, csvFetch, csvWrite, clipWrite, xlsWrite, clipFetch, xlsFetch, csvDirect, clipDirect,
        xlsDirect;
    long csvGrowth = 0, xlsGrowth = 0, clipGrowth = 0;
    for (int r = 0; r < rounds; ++r) {
        // psql runs in every round next to the outputs, so a slow spell of the machine touches
        // both sides of the ratios.
        psqlMs.push_back(psqlCopy(rows, dir.filePath(QStringLiteral("psql.csv"))));
        const Result csv = child(QStringLiteral("csv"), rows, csvFile);
        const Result clip = child(QStringLiteral("clipboard"), rows, QString());
        const Result xls = child(QStringLiteral("workbook"), rows, xlsxFile);
        const Result csvD = child(QStringLiteral("csv-direct"), rows, csvFile);
        const Result clipD = child(QStringLiteral("clipboard-direct"), rows, QString());
        const Result xlsD = child(QStringLiteral("workbook-direct"), rows, xlsxFile);
        // A direct run reports 0 as its fetch time, so writeMs alone is its whole time.
        csvDirect.push_back(csvD.writeMs);
        xlsDirect.push_back(xlsD.writeMs);
        clipDirect.push_back(clipD.writeMs);
        csvFetch.push_back(csv.fetchMs);
        csvWrite.push_back(csv.writeMs);
        clipFetch.push_back(clip.fetchMs);
        clipWrite.push_back(clip.writeMs);
        xlsFetch.push_back(xls.fetchMs);
        xlsWrite.push_back(xls.writeMs);
        // Overwritten each round: the summary shows the growth of the last round, not a median.
        csvGrowth = csv.growthKb;
        xlsGrowth = xls.growthKb;
        clipGrowth = clip.growthKb;
        std::printf("round %d: psql %.0f ms | csv fetch %.0f + write %.0f | clipboard fetch %.0f + write %.0f | "
                    "workbook fetch %.0f + write %.0f ms | as the frame runs them: csv %.0f, clipboard %.0f, "
                    "workbook %.0f ms\n",
                    r + 1, psqlMs.back(), csv.fetchMs, csv.writeMs, clip.fetchMs, clip.writeMs, xls.fetchMs, xls.writeMs,
                    csvD.writeMs, clipD.writeMs, xlsD.writeMs);
        std::fflush(stdout);
    }
    const double psql = median(psqlMs);
    // The sum of two medians, which need not be the median of the sums: fetches 1, 2, 9 with
    // writes 9, 2, 1 give 2 + 2 = 4, while the sums 10, 4, 10 have the median 10.
    const double csvTotal = median(csvFetch) + median(csvWrite);
    std::printf("\nmedians of %d rounds, %d rows:\n", rounds, rows);
    std::printf("  psql \\copy             %8.0f ms\n", psql);
    std::printf("  CSV       fetch %8.0f  write %8.0f  total %8.0f ms  total/psql %.2f (limit 1.25), write/psql %.2f\n",
                median(csvFetch), median(csvWrite), csvTotal, csvTotal / psql, median(csvWrite) / psql);
    // Clipboard and workbook are measured against the CSV write, not psql, and without their
    // fetch: a clipboard write of 900 ms against 1000 ms for CSV gives 0.90.
    std::printf("  clipboard fetch %8.0f  write %8.0f ms  write/CSV write %.2f (limit 1.00)\n", median(clipFetch),
                median(clipWrite), median(clipWrite) / median(csvWrite));
    std::printf("  workbook  fetch %8.0f  write %8.0f ms  write/CSV write %.2f (limit 3.00)\n", median(xlsFetch),
                median(xlsWrite), median(xlsWrite) / median(csvWrite));
    // The frame writes every output while the rows arrive.
    const double csvFrame = median(csvDirect), clipFrame = median(clipDirect), xlsFrame = median(xlsDirect);
    std::printf("as the frame runs them, from the opened result (fetch and write together):\n");
    std::printf("  CSV       %8.0f ms  /psql %.2f (limit 1.25)\n", csvFrame, csvFrame / psql);
    // Here the divisor is the CSV's direct time, so both sides of the ratio include fetching.
    std::printf("  clipboard %8.0f ms  /CSV  %.2f (limit 1.00)\n", clipFrame, clipFrame / csvFrame);
    // The second figure adds the separately timed fetch and write and divides by the CSV total
    // built the same way, for comparison with the direct ratio.
    std::printf("  workbook  %8.0f ms  /CSV  %.2f (limit 3.00); fetched first, then written: %.0f ms = %.2f x the "
                "CSV fetched first, then written\n",
                xlsFrame, xlsFrame / csvFrame, median(xlsFetch) + median(xlsWrite),
                (median(xlsFetch) + median(xlsWrite)) / csvTotal);

    // Memory beyond the fetched rows at half and all of the rows.
    const Result csvHalf = child(QStringLiteral("csv"), rows / 2, csvFile);
    // Run once, not in rounds, and in the fetch-first way, so the growth is comparable with the
    // full-size figures kept from the loop.
    const Result xlsHalf = child(QStringLiteral("workbook"), rows / 2, xlsxFile);
    const Result clipHalf = child(QStringLiteral("clipboard"), rows / 2, QString());
    // Growth that stays level from half to all rows means the writer does not hold its output;
    // growth that doubles means it scales with the rows.
    std::printf("\npeak memory growth while writing (beyond the fetched rows), %d -> %d rows:\n", rows / 2, rows);
    std::printf("  CSV       %8ld KiB -> %8ld KiB\n", csvHalf.growthKb, csvGrowth);
    std::printf("  workbook  %8ld KiB -> %8ld KiB\n", xlsHalf.growthKb, xlsGrowth);
    std::printf("  clipboard %8ld KiB -> %8ld KiB (the text itself)\n", clipHalf.growthKb, clipGrowth);
    {
        // A connection of its own, since the one that made the table went out of scope before the
        // measuring. By now every child has ended, so none still reads the table.
        TkxConnection c;
        kxtest::openAsSuper(c);
        c.ExecSQL(QStringLiteral("DROP SCHEMA IF EXISTS bench_output CASCADE"));
    }
    return 0;
}
