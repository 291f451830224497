// The script runner over a file of many INSERT statements (1,000,000 by
// default; an argument gives another count) against psql running the same
// file with -X -q -f on the same cluster (psql's own start and connect,
// measured with an empty command, subtracted). While the runner works a
// 10 ms timer notes the longest gap between its ticks: the longest step the
// event loop took. Then a second run is stopped after a second and the time
// from Stop to the run's return is noted. Runs on the test cluster (source
// the output of scripts/pg-sandbox.sh).
#include "support/kxtestconnection.h"
#include "support/kxtestsupport.h"
#include "benchpsql.h"

#include "core/encodings.h"
#include "platform/db/kxconnection.h"
#include "sqlwindow/scriptfilerun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

void superExec(const QString &sql)
{
    kxtest::execAsSuper(sql);
}

// Starts the run of the file and returns once it has ended.
void runToEnd(TkxScriptFileRun &run, TkxConnection *connection, const QString &path)
{
    QEventLoop loop;
    bool ended = false;
    const auto done = QObject::connect(&run, &TkxScriptFileRun::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    run.Start(connection, {path}, false, TkxEncoding(TkxEncodingKind::Utf8));
    if (!ended)
        loop.exec();
    QObject::disconnect(done);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("inserts.sql"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the script");
        QByteArray chunk;
        for (int i = 1; i <= count; ++i) {
            chunk += "INSERT INTO bench_scr VALUES (" + QByteArray::number(i) + ", 'row " + QByteArray::number(i)
                     + " of the script');\n";
            if (chunk.size() > (1 << 20)) {
                f.write(chunk);
                chunk.clear();
            }
        }
        f.write(chunk);
    }
    const auto reset = [] {
        superExec(QStringLiteral("DROP TABLE IF EXISTS public.bench_scr; "
                                 "CREATE TABLE public.bench_scr (id int, note text)"));
    };

    reset();
    const double connectMs = psqlMs({QStringLiteral("-c"), QStringLiteral("SELECT 1")});
    const double psqlRunMs = psqlMs({QStringLiteral("-f"), path}) - connectMs;

    reset();
    auto conn = kxtest::openSuperConnection();
    TkxScriptFileRun run;
    QElapsedTimer probe;
    qint64 longestNs = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestNs = qMax(longestNs, probe.nsecsElapsed());
        probe.restart();
    });
    QElapsedTimer timer;
    timer.start();
    probe.start();
    ticker.start();
    runToEnd(run, conn.get(), path);
    const double runnerMs = double(timer.nsecsElapsed()) / 1e6;
    ticker.stop();
    if (run.TotalErrors() != 0 || run.TotalSuccesses() != count)
        qFatal("the runner did not run every statement (%d errors)", run.TotalErrors());

    reset();
    qint64 stoppedAt = 0;
    QTimer::singleShot(1000, [&] {
        stoppedAt = timer.nsecsElapsed();
        run.Abort();
    });
    timer.restart();
    runToEnd(run, conn.get(), path);
    const double stopMs = double(timer.nsecsElapsed() - stoppedAt) / 1e6;
    superExec(QStringLiteral("DROP TABLE IF EXISTS public.bench_scr"));

    std::printf("statements                 %d\n", count);
    std::printf("psql -f (connect %.0f ms off) %.0f ms\n", connectMs, psqlRunMs);
    std::printf("script runner              %.0f ms  ratio %.2f (budget 1.2)\n", runnerMs, runnerMs / psqlRunMs);
    std::printf("longest event-loop step    %.1f ms (budget 100)\n", double(longestNs) / 1e6);
    std::printf("Stop to return             %.1f ms (budget 1000)\n", stopMs);
    return 0;
}
