// Start-up of the program, from exec to the main window shown and the event
// loop turned once, on a first start with an empty settings file, against a
// bare Qt Widgets window program built with the same flags. Both run as whole
// processes on the offscreen platform, alternating, warm (one unmeasured run
// of each first); the medians of wall time and the peak resident sizes are
// compared. This is the budget every later window must respect: windows,
// dialogs and large resources are created on first use. The processor time
// (user and system) and the page faults of each start are shown besides: they
// move far less than wall time on a loaded machine.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Run
{
    double ms = 0;
    double cpuMs = 0;
    long rssKb = 0;
    long faults = 0;
};

Run runProgram(const char *path, const QString &settingsDir, bool withMenu = false)
{
    QTemporaryDir home(settingsDir + QStringLiteral("/run-XXXXXX"));
    const QByteArray homePath = home.path().toLocal8Bit();
    const QByteArray settings = (home.path() + QStringLiteral("/settings.kxreg")).toLocal8Bit();
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KX_EXIT_WHEN_SHOWN", "1", 1);
        if (withMenu)
            setenv("KX_BARE_MENU", "1", 1);
        setenv("HOME", homePath.constData(), 1);
        setenv("XDG_CONFIG_HOME", homePath.constData(), 1);
        setenv("XDG_DATA_HOME", homePath.constData(), 1);
        setenv("KX_SETTINGS_FILE", settings.constData(), 1);
        execl(path, path, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    Run r;
    r.ms = double(t.nsecsElapsed()) / 1e6;
    r.rssKb = ru.ru_maxrss;
    r.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    r.faults = ru.ru_minflt + ru.ru_majflt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s ended with status %d\n", path, status);
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
    QTemporaryDir dir;
    runProgram(KX_PROGRAM, dir.path()); // warm both: libraries and fonts in the page cache
    runProgram(KX_BARE_PROGRAM, dir.path());
    runProgram(KX_BARE_PROGRAM, dir.path(), true);
    std::vector<double> programMs, bareMs, menuMs, programCpu, bareCpu, menuCpu, programFaults, bareFaults,
        menuFaults;
    long programRss = 0, bareRss = 0, menuRss = 0;
    for (int i = 0; i < rounds; ++i) {
        const Run p = runProgram(KX_PROGRAM, dir.path());
        const Run b = runProgram(KX_BARE_PROGRAM, dir.path());
        const Run m = runProgram(KX_BARE_PROGRAM, dir.path(), true);
        programMs.push_back(p.ms);
        bareMs.push_back(b.ms);
        menuMs.push_back(m.ms);
        programCpu.push_back(p.cpuMs);
        bareCpu.push_back(b.cpuMs);
        menuCpu.push_back(m.cpuMs);
        programFaults.push_back(double(p.faults));
        bareFaults.push_back(double(b.faults));
        menuFaults.push_back(double(m.faults));
        programRss = std::max(programRss, p.rssKb);
        bareRss = std::max(bareRss, b.rssKb);
        menuRss = std::max(menuRss, m.rssKb);
    }
    const double pm = median(programMs), bm = median(bareMs), mm = median(menuMs);
    std::printf("start-up to the main window shown, first start, empty settings (median of %d)\n", rounds);
    std::printf("  program           : %7.1f ms, peak resident %ld KiB\n", pm, programRss);
    std::printf("  bare Qt window    : %7.1f ms, peak resident %ld KiB\n", bm, bareRss);
    std::printf("  ratio time   %.2f (limit 1.50)\n", pm / bm);
    std::printf("  ratio memory %.2f (limit 1.30)\n", double(programRss) / double(std::max(1L, bareRss)));
    // The floor: the same bare window with the program's Japanese menu
    // captions, i.e. what any window that shows text pays for fonts.
    std::printf("  bare window with the Japanese menu bar: %7.1f ms, peak resident %ld KiB"
                " (%.2f and %.2f of the bare window)\n",
                mm, menuRss, mm / bm, double(menuRss) / double(std::max(1L, bareRss)));
    std::printf("  program / Japanese-caption window: time %.2f, memory %.2f, processor time %.2f (limit 1.20 each)\n",
                pm / mm, double(programRss) / double(std::max(1L, menuRss)), median(programCpu) / median(menuCpu));
    std::printf("  processor time (median): program %.1f ms, bare window %.1f ms, with the menu bar %.1f ms"
                " (ratio %.2f)\n",
                median(programCpu), median(bareCpu), median(menuCpu), median(programCpu) / median(bareCpu));
    std::printf("  page faults (median): program %.0f, bare window %.0f, with the menu bar %.0f\n",
                median(programFaults), median(bareFaults), median(menuFaults));
    return 0;
}
