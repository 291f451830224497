// How the time of every routine that reads outside text grows with its input:
// each kind of input is doubled from 4 KB to 4 MB, and the growth exponent of
// the time (the slope of log time over log size, from 128 KB up) is printed.
// Times are the processor time of the thread. Every size of a kind is
// measured once per round, over several rounds, and the median of the rounds
// is kept: a burst of load from other users of the machine then spoils one
// round of every size instead of the whole measurement of one size, while a
// cost that really grows faster than the input shows in every round. Linear
// work gives 1.0; every routine must stay at or below 1.1. A series stops
// early when one run takes longer than a few seconds.
//
// The allocator is told to keep freed memory (no fresh mapping per large
// block and no trimming): otherwise every large input is paid for again in
// first-touch page faults, a cost of the machine's kernel that grows with the
// size of the blocks and hides what the routines themselves do. Run with
// KX_GROWTH_PLAIN_MALLOC=1 to measure with the allocator's defaults.
//
//   bench_growth [kind-filter] [max-kb]
//   bench_growth kind-filter kb once
// The second form makes the input of one size and runs each matching routine
// on it once, without timing: for a profiler that counts instructions (the
// count does not depend on the load of the machine), e.g.
//   valgrind --tool=callgrind --toggle-collect='*TkxSettingsStore::TkxSettingsStore*'
//       bench_growth "many values" 1024 once
// (one command line)
#include "core/encodings.h"
#include "core/kxinifile.h"
#include "core/quoting.h"
#include "core/sqlformatter.h"
#include "core/sqlparser.h"
#include "platform/db/kxscript.h"
#include "platform/db/kxsqlscan.h"
#include "platform/registry/settingsstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>
#include <malloc.h>

namespace {

constexpr double kLimit = 1.1;
constexpr qint64 kStopAfterMs = 4000;
constexpr qsizetype kFitFrom = 128 * 1024;
constexpr int kRounds = 7;

// Repeats unit(i) until the text reaches about `bytes` characters.
QString grow(qsizetype bytes, const std::function<QString(int)> &unit)
{
    QString s;
    for (int i = 0; s.size() < bytes; ++i)
        s += unit(i);
    return s;
}

QString statements(qsizetype bytes)
{
    return grow(bytes, [](int i) {
        return QStringLiteral("select a.id, b.\"Name\", 'it''s; -- not a comment' as t, E'\\\\x%1'\r\n"
                              "  from t%1 a join u b on b.id = a.id /* nested /* comment */ */\r\n"
                              " where a.x = :p%1 and b.y in (1, 2, 3) -- trailing ;\r\n"
                              " order by 1;\r\n"
                              "do $tag$ begin perform 1; end $tag$;\r\n")
            .arg(i);
    });
}

QString oneStatement(qsizetype bytes)
{
    QString s = QStringLiteral("select id from items where id in (");
    s += grow(bytes, [](int i) { return QStringLiteral("'v%1', ").arg(i); });
    return s + QStringLiteral("'end')");
}

struct Kind
{
    const char *name;
    std::function<QString(qsizetype)> make;  // the input text of about that size
    std::function<void(const QString &)> run;
    // A baseline is printed for comparison and not held to the limit.
    bool baseline = false;
};

// Processor time of this thread: on a shared machine, wall time measures the
// other users as much as the routine.
double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One measurement: the routine run until 30 ms have passed, the time per run.
double secondsPerRun(const Kind &k, const QString &input)
{
    const double start = cpuSeconds();
    int reps = 0;
    do {
        k.run(input);
        ++reps;
    } while (cpuSeconds() - start < 0.03);
    return (cpuSeconds() - start) / reps;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

QString writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
    return path;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!std::getenv("KX_GROWTH_PLAIN_MALLOC")) {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024); // the largest the allocator takes
        mallopt(M_TRIM_THRESHOLD, -1);
    }
    QCoreApplication app(argc, argv);
    const QString filter = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const qsizetype maxBytes = (argc > 2 ? QByteArray(argv[2]).toLongLong() : 4096) * 1024;
    QTemporaryDir dir;
    // Every size of a file kind has a file of its own: the rounds come back to each.
    auto sized = [&](qsizetype bytes, const char *name) {
        return dir.filePath(QStringLiteral("%1-%2").arg(bytes).arg(QLatin1String(name)));
    };

    auto settingsFile = [](qsizetype bytes, bool keys) {
        QByteArray json = "{\"format\":\"kestrix-settings\",\"version\":1,\"root\":{\"name\":\"\",";
        json += keys ? "\"keys\":[" : "\"values\":[";
        for (int i = 0; json.size() < bytes; ++i) {
            if (i > 0)
                json += ',';
            json += keys ? QByteArray("{\"name\":\"KEY%1\",\"values\":[{\"name\":\"v\",\"type\":\"dword\",\"data\":1}]}")
                               .replace("%1", QByteArray::number(i))
                         : QByteArray("{\"name\":\"Value%1\",\"type\":\"sz\",\"data\":\"text\"}")
                               .replace("%1", QByteArray::number(i));
        }
        return json + "]}}";
    };

    const std::vector<Kind> kinds = {
        {"formatter: script", statements, [](const QString &s) { (void)FormatSQL(s); }},
        {"formatter: one statement", oneStatement, [](const QString &s) { (void)FormatSQL(s); }},
        {"splitter: script", statements, [](const QString &s) { (void)KxSplitScript(s); }},
        {"splitter: one statement", oneStatement, [](const QString &s) { (void)KxSplitScript(s); }},
        {"scanner: script", statements,
         [](const QString &s) { (void)KxScanSQL(s, TkxSQLScanOptions{true, true}); }},
        {"scanner: parameter names", statements, [](const QString &s) { (void)KxSQLParamNames(s); }},
        {"comment stripping: script", statements,
         [](const QString &s) {
             QStringList lines = s.split(QStringLiteral("\r\n"));
             StripSQLComments(lines, false);
         }},
        {"parser: lenient script", statements,
         [](const QString &s) {
             TkxParseList columns, tables, orders;
             QStringList conditions, groups, havings;
             QString view;
             try {
                 (void)ParseSQLStatement(s, columns, tables, orders, conditions, groups, havings, QString(), view);
             } catch (const Exception &) {
             }
         }},
        {"quoting: comma list",
         [](qsizetype n) { return grow(n, [](int i) { return QStringLiteral("Col %1,\"q.%1\",").arg(i); }); },
         [](const QString &s) { (void)QuoteIdentifierList(s, true, QString(), false); }},
        {"ini reader: many keys",
         [&](qsizetype n) {
             return writeFile(sized(n, "keys.ini"),
                              "[WHERE]\r\n" + grow(n, [](int i) { return QStringLiteral("key%1=value\r\n").arg(i); }).toUtf8());
         },
         [](const QString &path) { (void)TkxIniFile(path, TkxEncoding()); }},
        {"ini reader: many sections",
         [&](qsizetype n) {
             return writeFile(sized(n, "sections.ini"),
                              grow(n, [](int i) { return QStringLiteral("[s%1]\r\nk=v\r\n").arg(i); }).toUtf8());
         },
         [](const QString &path) { (void)TkxIniFile(path, TkxEncoding()); }},
        // Work that is linear by construction with the same kind of memory
        // use as the ini reader (the file read, one hash-set entry per line):
        // what the machine's caches add to a linear reader at these sizes.
        {"baseline: a hash set of the lines of the ini file of many sections",
         [&](qsizetype n) {
             return writeFile(sized(n, "baseline.ini"),
                              grow(n, [](int i) { return QStringLiteral("[s%1]\r\nk=v\r\n").arg(i); }).toUtf8());
         },
         [](const QString &path) {
             QFile f(path);
             if (!f.open(QIODevice::ReadOnly))
                 return;
             const QString text = QString::fromUtf8(f.readAll());
             QSet<QString> lines;
             for (QStringView line : QStringView(text).split(u'\n'))
                 lines.insert(line.toString());
         },
         true},
        {"settings reader: many values in one key",
         [&](qsizetype n) { return writeFile(sized(n, "values.kxreg"), settingsFile(n, false)); },
         [](const QString &path) { (void)TkxSettingsStore(path); }},
        {"settings reader: many keys",
         [&](qsizetype n) { return writeFile(sized(n, "keys.kxreg"), settingsFile(n, true)); },
         [](const QString &path) { (void)TkxSettingsStore(path); }},
        // Read, one value changed through another case of its name, saved:
        // the file keeps its size from one run to the next.
        {"settings writer: many values in one key",
         [&](qsizetype n) { return writeFile(sized(n, "saved.kxreg"), settingsFile(n, false)); },
         [](const QString &path) {
             TkxSettingsStore store(path);
             const auto old = store.value(QString(), QStringLiteral("VALUE1"));
             TkxRegValue v;
             v.name = QStringLiteral("VALUE1");
             v.type = TRegDataType::rdString;
             v.text = old && old->text == QLatin1String("text") ? QStringLiteral("TEXT") : QStringLiteral("text");
             store.setValue(QString(), v);
             store.Flush();
         }},
    };

    if (argc > 3 && QByteArray(argv[3]) == "once") {
        for (const Kind &k : kinds) {
            if (!QString::fromLatin1(k.name).contains(filter))
                continue;
            std::printf("%s: %lld KB, one run\n", k.name, (long long)(maxBytes / 1024));
            k.run(k.make(maxBytes));
        }
        return 0;
    }

    bool allWithin = true;
    for (const Kind &k : kinds) {
        if (!filter.isEmpty() && !QString::fromLatin1(k.name).contains(filter))
            continue;
        std::printf("%s\n", k.name);
        std::fflush(stdout);
        // The sizes to measure: up to the first whose single run passes the limit.
        std::vector<qsizetype> sizes;
        std::vector<QString> inputs;
        std::vector<std::vector<double>> times;
        for (qsizetype bytes = 4096; bytes <= maxBytes; bytes *= 2) {
            sizes.push_back(bytes);
            inputs.push_back(k.make(bytes));
            times.push_back({secondsPerRun(k, inputs.back())});
            if (times.back().front() * 1000 > kStopAfterMs) {
                std::printf("  (stopped at %lld KB: one run took longer than %lld s)\n", (long long)(bytes / 1024),
                            (long long)(kStopAfterMs / 1000));
                break;
            }
        }
        for (int round = 1; round < kRounds; ++round)
            for (size_t i = 0; i < sizes.size(); ++i)
                times[i].push_back(secondsPerRun(k, inputs[i]));
        std::vector<double> xs, ys;
        double previous = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const double t = median(times[i]);
            const auto [lo, hi] = std::minmax_element(times[i].begin(), times[i].end());
            std::printf("  %6lld KB  %10.6f s  (rounds %.6f-%.6f)%s\n", (long long)(sizes[i] / 1024), t, *lo, *hi,
                        previous > 0 ? qPrintable(QStringLiteral("  x%1").arg(t / previous, 0, 'f', 2)) : "");
            previous = t;
            if (sizes[i] >= kFitFrom) {
                xs.push_back(std::log(double(sizes[i])));
                ys.push_back(std::log(t));
            }
        }
        std::fflush(stdout);
        if (xs.size() < 2) {
            std::printf("  exponent: too few sizes from %lld KB up\n", (long long)(kFitFrom / 1024));
            continue;
        }
        double mx = 0, my = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            mx += xs[i];
            my += ys[i];
        }
        mx /= double(xs.size());
        my /= double(xs.size());
        double sxy = 0, sxx = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            sxy += (xs[i] - mx) * (ys[i] - my);
            sxx += (xs[i] - mx) * (xs[i] - mx);
        }
        const double exponent = sxy / sxx;
        if (k.baseline) {
            std::printf("  exponent %.2f (baseline, for comparison)\n", exponent);
            continue;
        }
        const bool within = exponent <= kLimit;
        allWithin = allWithin && within;
        std::printf("  exponent %.2f %s\n", exponent, within ? "(ok)" : "(ABOVE 1.1)");
    }
    std::printf("%s\n", allWithin ? "every routine grows linearly" : "some routine grows faster than linearly");
    return allWithin ? 0 : 1;
}
