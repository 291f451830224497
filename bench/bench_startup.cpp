// Start-up of the program, from exec to the main window shown and the event
// loop turned once, on a first start with an empty settings file, against a
// bare Qt Widgets window program built with the same flags. Both run as whole
// processes on the offscreen platform, alternating, warm (one unmeasured run
// of each first); the medians of wall time and the peak resident sizes are
// compared. This is the budget every later window must respect: windows,
// dialogs and large resources are created on first use. The processor time
// (user and system) and the page faults of each start are shown besides: they
// move far less than wall time on a loaded machine. Then what each holds
// after its first paint: the program and the window with the Japanese
// captions stop themselves at the paint and two seconds after it, and their
// resident sizes are read then (medians, and the median of the rounds' own
// ratios; the goal two seconds after the paint: at most 1.2).
#include "benchstats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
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

// The resident size of a process, in KiB (its VmRSS).
long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// With `afterPaintMs` the program runs until it stops itself that long after
// its first paint, and rssKb is what it holds then (0 when it ended or failed
// instead); otherwise it ends when shown and rssKb is its peak.
Run runProgram(const char *path, const QString &settingsDir, bool withMenu = false, int afterPaintMs = -1)
{
    QTemporaryDir home(settingsDir + QStringLiteral("/run-XXXXXX"));
    const QByteArray homePath = home.path().toLocal8Bit();
    const QByteArray settings = (home.path() + QStringLiteral("/settings.kxreg")).toLocal8Bit();
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (afterPaintMs >= 0)
            setenv("KX_STOP_AFTER_PAINT_MS", std::to_string(afterPaintMs).c_str(), 1);
        else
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
    Run r;
    if (afterPaintMs >= 0) {
        if (waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status))
            r.rssKb = residentKb(pid);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return r;
    }
    wait4(pid, &status, 0, &ru);
    r.ms = double(t.nsecsElapsed()) / 1e6;
    r.rssKb = ru.ru_maxrss;
    r.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    r.faults = ru.ru_minflt + ru.ru_majflt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s ended with status %d\n", path, status);
    return r;
}

// What `path` holds `afterPaintMs` after its first paint, in KiB.
long heldAfterPaint(const char *path, const QString &settingsDir, bool withMenu, int afterPaintMs)
{
    return runProgram(path, settingsDir, withMenu, afterPaintMs).rssKb;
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

    // What each holds at its first paint and two seconds after it.
    std::vector<double> programAt, menuAt, programLater, menuLater, ratioAt, ratioLater;
    for (int i = 0; i < rounds; ++i) {
        const bool programFirst = i % 2 == 0;
        long p0 = 0, m0 = 0, p2 = 0, m2 = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == programFirst) {
                p0 = heldAfterPaint(KX_PROGRAM, dir.path(), false, 0);
                p2 = heldAfterPaint(KX_PROGRAM, dir.path(), false, 2000);
            } else {
                m0 = heldAfterPaint(KX_BARE_PROGRAM, dir.path(), true, 0);
                m2 = heldAfterPaint(KX_BARE_PROGRAM, dir.path(), true, 2000);
            }
        }
        std::printf("  round %d: held at the paint %ld / %ld KiB, two seconds after it %ld / %ld KiB "
                    "(program / Japanese-caption window)\n",
                    i + 1, p0, m0, p2, m2);
        std::fflush(stdout);
        programAt.push_back(double(p0));
        menuAt.push_back(double(m0));
        programLater.push_back(double(p2));
        menuLater.push_back(double(m2));
        ratioAt.push_back(double(p0) / double(std::max(1L, m0)));
        ratioLater.push_back(double(p2) / double(std::max(1L, m2)));
    }
    std::printf("held after the first paint (resident size, median of %d)\n", rounds);
    std::printf("  at the paint        : program %.0f KiB, Japanese-caption window %.0f KiB, ratio %.2f "
                "(median of the rounds' own ratios)\n",
                median(programAt), median(menuAt), median(ratioAt));
    std::printf("  two seconds after it: program %.0f KiB, Japanese-caption window %.0f KiB, ratio %.2f "
                "(median of the rounds' own ratios; limit 1.20)\n",
                median(programLater), median(menuLater), median(ratioLater));
    return 0;
}
