// The one way the benchmarks measure how long the user-interface thread's
// event loop is held: a precise timer on that thread ticks every few
// milliseconds while the probe lives, and the longest gap between two ticks
// is the longest step the loop took meanwhile (at most one interval more than
// the step itself). The same gap is also taken in the thread's processor
// time, which a loaded machine does not stretch.
//
// A step's floor is what the same probe reads while the loop has nothing of
// the job to do: an idle loop with the bench's windows shown for as long as
// the job ran (`IdleStepFloor`), or the loop waiting on the baseline program
// the bench already runs as its floor.
//
// A step's wall time is the thread's processor time, its wait for a
// processor (the run queue: another process had it, which only a loaded
// machine makes long) and the rest, the time it was blocked: asleep in a
// system call, a lock, a disk wait. The probe keeps the blocked part of its
// longest step and the longest blocked part of any step; a step that blocks
// the loop on nothing the job asked for shows there even on a busy machine.
//
// KX_BENCH_STEP_TRACE=<ms> prints every gap of at least that many
// milliseconds with the monotonic clock's seconds at its start and end (the
// clock of `perf record -k mono`), to find the work that holds the loop, and
// the thread's minor page faults in it (the first use of fresh memory), its
// run-queue wait and its blocked part.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "benchstats.h"

// What a probe read: its longest step in wall time with that step's
// processor time and blocked part, the longest step in processor time and
// the longest blocked part of any step.
struct StepReading
{
    double wall = 0;
    double cpu = 0;
    double blocked = 0;
    double mostBlocked = 0;
    double stepCpu = 0;
};

class EventLoopProbe
{
public:
    explicit EventLoopProbe(int intervalMs = 10)
    {
        m_trace = qEnvironmentVariableIntValue("KX_BENCH_STEP_TRACE");
        m_clock.start();
        m_lastCpu = threadCpuNs();
        m_lastFaults = threadFaults();
        const QByteArray schedstat = "/proc/self/task/" + QByteArray::number(qint64(gettid())) + "/schedstat";
        m_schedstat = ::open(schedstat.constData(), O_RDONLY | O_CLOEXEC);
        m_lastQueued = runQueueNs();
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(intervalMs);
    }
    // The longest gap so far, in whole milliseconds of wall time.
    qint64 longest() const { return qint64(longestMs()); }
    double longestMs() const { return std::max(m_longest, gapMs()); }
    // Read on the probe's own thread, a step still running counts as well.
    double longestCpuMs() const { return std::max(m_longestCpu, double(threadCpuNs() - m_lastCpu) / 1e6); }
    // The blocked part of the longest step (wall minus processor and
    // run-queue time), and the longest blocked part of any step; the ticks
    // so far, without a step still running.
    double longestStepBlockedMs() const { return m_longestBlocked; }
    double mostBlockedMs() const { return m_mostBlocked; }
    StepReading reading() const
    {
        return {longestMs(), longestCpuMs(), longestStepBlockedMs(), mostBlockedMs(), m_longestStepCpu};
    }
    ~EventLoopProbe()
    {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }
    EventLoopProbe(const EventLoopProbe &) = delete;
    EventLoopProbe &operator=(const EventLoopProbe &) = delete;

    static qint64 threadCpuNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    // Minor page faults of the calling thread so far.
    static long threadFaults()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }

private:
    // The calling thread's time waiting for a processor so far (the second
    // figure of its schedstat); 0 where the system does not keep it.
    qint64 runQueueNs() const
    {
        char text[96];
        if (m_schedstat < 0 || ::lseek(m_schedstat, 0, SEEK_SET) != 0)
            return 0;
        const ssize_t n = ::read(m_schedstat, text, sizeof text - 1);
        if (n <= 0)
            return 0;
        text[n] = 0;
        char *end = nullptr;
        std::strtoll(text, &end, 10);
        return std::strtoll(end, nullptr, 10);
    }
    double gapMs() const { return double(m_clock.nsecsElapsed() - m_last) / 1e6; }
    void tick()
    {
        const double gap = gapMs();
        const qint64 cpu = threadCpuNs();
        const double cpuGap = double(cpu - m_lastCpu) / 1e6;
        const qint64 queued = runQueueNs();
        const double queuedGap = double(queued - m_lastQueued) / 1e6;
        const double blocked = std::max(0.0, gap - cpuGap - queuedGap);
        if (m_trace > 0) {
            const long faults = threadFaults();
            if (gap >= m_trace) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const double end = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
                std::fprintf(stderr,
                             "  step of %.1f ms (processor %.1f ms, run queue %.1f ms, blocked %.1f ms, %ld page "
                             "faults): %.6f,%.6f\n",
                             gap, cpuGap, queuedGap, blocked, faults - m_lastFaults, end - gap / 1e3, end);
            }
            m_lastFaults = faults;
        }
        if (gap > m_longest) {
            m_longest = gap;
            m_longestBlocked = blocked;
            m_longestStepCpu = cpuGap;
        }
        m_mostBlocked = std::max(m_mostBlocked, blocked);
        m_last = m_clock.nsecsElapsed();
        m_longestCpu = std::max(m_longestCpu, cpuGap);
        m_lastCpu = cpu;
        m_lastQueued = queued;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    double m_longest = 0;
    double m_longestCpu = 0;
    double m_longestBlocked = 0;
    double m_longestStepCpu = 0;
    double m_mostBlocked = 0;
    qint64 m_lastQueued = 0;
    long m_lastFaults = 0;
    int m_trace = 0;
    int m_schedstat = -1;
};

// The longest step of an idle event loop over the given time, with whatever
// windows the bench shows: the floor of a job that ran that long.
inline double IdleStepFloor(double ms, int intervalMs = 10)
{
    EventLoopProbe probe(intervalMs);
    QEventLoop loop;
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
    return probe.longestMs();
}

// Waits for `state` with the event loop running and the thread otherwise
// idle: a loop that kept asking for events would take a processor from the
// job and the server, and fill every gap a probe reads with its own
// processor time.
inline void WaitIdleFor(const std::function<bool()> &state)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (state())
            loop.quit();
    });
    poll.start();
    if (!state())
        loop.exec();
}

// A job's longest steps and their floors over the rounds of a bench.
struct StepFigures
{
    std::vector<double> steps, floors, cpus, blocked, mostBlocked;
    // `cpu`: the longest processor-time gap of the job's probe (the job's own
    // work, which other processes on the machine do not stretch).
    void add(double step, double floor, double cpu = -1)
    {
        steps.push_back(step);
        floors.push_back(floor);
        if (cpu >= 0)
            cpus.push_back(cpu);
    }
    // The same from what the job's probe read, with the blocked parts.
    void add(const StepReading &job, double floor)
    {
        add(job.wall, floor, job.cpu);
        blocked.push_back(job.blocked);
        mostBlocked.push_back(job.mostBlocked);
    }
    // "longest event-loop step <median> ms (rounds a, b, ...), floor <median> ms (limit <limit>)"
    void print(const char *job, double limitMs) const
    {
        std::printf("%s: longest event-loop step %.0f ms (rounds:", job, median(steps));
        for (const double s : steps)
            std::printf(" %.0f", s);
        std::printf("), floor %.0f ms (rounds:", median(floors));
        for (const double f : floors)
            std::printf(" %.0f", f);
        std::printf("), limit %.0f ms", limitMs);
        if (!cpus.empty()) {
            std::printf("; longest step in processor time %.0f ms (rounds:", median(cpus));
            for (const double c : cpus)
                std::printf(" %.0f", c);
            std::printf(")");
        }
        if (!blocked.empty()) {
            std::printf("; blocked part of the longest step %.0f ms (rounds:", median(blocked));
            for (const double b : blocked)
                std::printf(" %.0f", b);
            std::printf("), longest blocked part of any step %.0f ms (rounds:", median(mostBlocked));
            for (const double b : mostBlocked)
                std::printf(" %.0f", b);
            std::printf(")");
        }
        std::printf("\n");
        std::fflush(stdout);
    }
};

// A bench size: the environment variable's value when set, else the default.
inline long long BenchSize(const char *variable, long long fallback)
{
    bool ok = false;
    const long long v = qEnvironmentVariable(variable).toLongLong(&ok);
    return ok && v > 0 ? v : fallback;
}
