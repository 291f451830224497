// The SQL formatter against pg_format on the same files, in one run: a mixed
// DDL and DML script of 10,000 lines and one statement with an IN list of
// 50,000 values. Both run as whole processes on the same file (this program
// started again with --format FILE reads the file, formats it and writes the
// result to its standard output, as pg_format does), warm against warm: after
// one run of each the two take turns and the median of each is compared.
// Then, in this process, how FormatSQL's time grows when the input doubles
// (linear growth gives about 2), again as the median of alternating runs.
#include "core/sqlformatter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <ctime>
#include <malloc.h>

namespace {

// A script of about `lines` lines mixing DDL, DML, queries, comments and
// PL/pgSQL, each block different enough that nothing repeats verbatim.
QString mixedScript(int lines)
{
    QString s;
    int n = 0;
    int i = 0;
    auto add = [&](const QString &text) {
        s += text;
        n += int(text.count(QLatin1Char('\n')));
    };
    while (n < lines) {
        const QString t = QStringLiteral("orders_%1").arg(i);
        add(QStringLiteral("-- block %1\r\n"
                           "create table %2 (id integer primary key, customer_id integer not null,\r\n"
                           "  amount numeric(12, 2) default 0, note text, created_at timestamp);\r\n"
                           "create index %2_cust on %2 (customer_id, created_at);\r\n"
                           "insert into %2 (id, customer_id, amount, note) values (%1, %3, %4.50, 'first, ''quoted'' note');\r\n"
                           "update %2 set amount = amount * 1.1, note = 'raised' where id = %1 and customer_id > %3;\r\n"
                           "delete from %2 where created_at < now() - interval '30 days' or amount is null;\r\n"
                           "select o.id, o.amount, c.name /* customer */, count(*) as n\r\n"
                           "  from %2 o left outer join customers c on c.id = o.customer_id\r\n"
                           " where o.amount between 10 and %4 and c.name like 'A%%'\r\n"
                           " group by o.id, o.amount, c.name having count(*) > 1 order by o.amount desc, c.name;\r\n"
                           "create function f_%1(p integer) returns integer as $$\r\n"
                           "declare\r\n  x integer;\r\nbegin\r\n"
                           "  if p > 0 then\r\n    x := p * 2;\r\n  else\r\n    x := 0;\r\n  end if;\r\n"
                           "  while x > 100 loop\r\n    x := x - 100;\r\n  end loop;\r\n  return x;\r\n"
                           "end;\r\n$$ language plpgsql;\r\n")
                .arg(i)
                .arg(t)
                .arg(i % 97)
                .arg(100 + i % 1000));
        ++i;
    }
    return s;
}

QString inListStatement(int values)
{
    QString s = QStringLiteral("select id, name from items\r\n where id in (");
    for (int v = 1; v <= values; ++v) {
        s += QString::number(v * 7);
        if (v < values)
            s += (v % 20 == 0) ? QStringLiteral(",\r\n  ") : QStringLiteral(", ");
    }
    s += QStringLiteral(")\r\n order by name;\r\n");
    return s;
}

// CPU time of this thread, so that other work on the machine counts less.
double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The median of a list of times.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double formatOnce(const QString &sql)
{
    const double start = threadSeconds();
    const QString out = FormatSQL(sql);
    const double secs = threadSeconds() - start;
    if (out.isEmpty())
        std::printf("empty output!\n");
    return secs;
}

// Median of `runs` runs of each input after a warm-up run, the two inputs
// taking turns so that a busy moment of the machine weighs on both alike.
void timeOurs(const QString &input, const QString &doubled, int runs, double &single, double &twice)
{
    formatOnce(input);
    formatOnce(doubled);
    std::vector<double> a;
    std::vector<double> b;
    for (int r = 0; r < runs; ++r) {
        a.push_back(formatOnce(input));
        b.push_back(formatOnce(doubled));
    }
    single = median(a);
    twice = median(b);
}

// Wall time of one run of a program on the file, its output read and dropped.
double timeProcess(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(-1)) {
        std::printf("%s did not run: %s\n", qPrintable(program), qPrintable(p.errorString()));
        return -1;
    }
    const double secs = double(t.nsecsElapsed()) / 1e9;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("%s exited with status %d\n", qPrintable(program), p.exitCode());
        return -1;
    }
    return secs;
}

// pg_format and this program's --format, each once to warm up, then taking
// turns; the medians.
void timeProcesses(const QString &pgFormat, const QString &file, int runs, double &pg, double &ours)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList selfArgs{QStringLiteral("--format"), file};
    timeProcess(pgFormat, {file});
    timeProcess(self, selfArgs);
    std::vector<double> a;
    std::vector<double> b;
    for (int r = 0; r < runs; ++r) {
        a.push_back(timeProcess(pgFormat, {file}));
        b.push_back(timeProcess(self, selfArgs));
    }
    pg = *std::min_element(a.begin(), a.end()) < 0 ? -1 : median(a);
    ours = *std::min_element(b.begin(), b.end()) < 0 ? -1 : median(b);
}

// The whole-process counterpart of pg_format: the file formatted to stdout.
int formatFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray out = FormatSQL(QString::fromUtf8(f.readAll())).toUtf8();
    return std::fwrite(out.constData(), 1, size_t(out.size()), stdout) == size_t(out.size()) ? 0 : 3;
}

bool writeFile(const QString &path, const QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(text.toUtf8()) >= 0;
}

struct Case
{
    const char *name;
    QString input;
    QString doubled;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--format") == 0)
        return formatFile(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    // Keep freed memory in the process: otherwise each run of the larger input
    // pays again for fresh pages from the system while the smaller one reuses
    // its own, and the growth figure measures the allocator, not the formatter.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    const QString pgFormat = QStandardPaths::findExecutable(QStringLiteral("pg_format"));
    if (pgFormat.isEmpty()) {
        std::printf("pg_format not found (Debian package pgformatter)\n");
        return 1;
    }
    QTemporaryDir dir;
    const Case cases[] = {
        {"mixed script, 10,000 lines", mixedScript(10000), mixedScript(20000)},
        {"IN list of 50,000 values", inListStatement(50000), inListStatement(100000)},
    };
    bool ok = true;
    for (const Case &c : cases) {
        const QString file = dir.filePath(QStringLiteral("input.sql"));
        if (!writeFile(file, c.input)) {
            std::printf("cannot write %s\n", qPrintable(file));
            return 1;
        }
        double pg = 0;
        double oursProcess = 0;
        timeProcesses(pgFormat, file, 5, pg, oursProcess);
        double ours = 0;
        double oursDoubled = 0;
        timeOurs(c.input, c.doubled, 25, ours, oursDoubled);
        const double growth = oursDoubled / ours;
        std::printf("%s (%lld characters):\n", c.name, static_cast<long long>(c.input.size()));
        std::printf("  whole process, median of 5: pg_format %.3f s, ours %.3f s: %.1f times faster\n", pg,
                    oursProcess, pg / oursProcess);
        std::printf("  FormatSQL alone, median of 25: %.4f s; twice the input: %.4f s, %.2f times the time "
                    "(target <= 2.2)\n",
                    ours, oursDoubled, growth);
        ok = ok && pg > 0 && oursProcess > 0 && oursProcess < pg && growth <= 2.2;
    }
    std::printf(ok ? "all targets met\n" : "a target was missed\n");
    return ok ? 0 : 1;
}
