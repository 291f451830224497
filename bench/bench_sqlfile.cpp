// A large script in the SQL window, offscreen, on the test cluster (source
// the output of scripts/pg-sandbox.sh; the window needs a connection). Prints,
// against a floor measured in the same run:
// - File -> Open of a generated 2,000,000-line script (about 94 MB) up to
//   the editor painted, against reading the same file, decoding it in the
//   option encoding and splitting it into a QStringList at its line breaks
//   (target: at most 1.1); medians of alternating rounds, the ratio the
//   median of the rounds' ratios;
// - 200 keystrokes at the end of that text, each with its repaint: median and
//   longest (target: under 16 ms), beside the same keystrokes in a window
//   holding one line;
// - the memory of the open and of the floor, each side in a process of its
//   own started afresh: the growth of the peak resident size while the floor
//   holds the decoded text and its QStringList, against the growth while the
//   window opens the file and paints, holding the text (target: at most
//   1.15); medians of alternating rounds.
// Wall time and the process's processor time are both printed (the machine
// may be shared). Argument: rounds (default 3).
#include "benchsqltext.h"
#include "benchsqlwindow.h"
#include "benchsqlwindowparts.h"
#include "browser/sqlwindowopener.h"
#include "controls/kxmemo.h"
#include "core/encodings.h"
#include "editor/editorutils.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/sqlwindows.h"
#include "benchmemory.h"
#include "benchstats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <vector>

namespace {

double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

struct Times
{
    double wall = 0;
    double cpu = 0;
};

// Each side starts with the memory freed before it given back to the system,
// so that neither reuses pages the other (or an earlier round) left resident:
// both pay for the fresh pages of what they hold, as a program that has just
// started does.
template <class F>
Times timed(F &&work)
{
    malloc_trim(0);
    const double cpu = cpuMs();
    QElapsedTimer t;
    t.start();
    work();
    return {double(t.nsecsElapsed()) / 1e6, cpuMs() - cpu};
}

// The floor: the file read, decoded and split into lines, which the caller
// holds (as the editor holds its lines after the open; the decoded text goes
// on both sides).
QStringList splitFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = GetOptionEncoding().decode(f.readAll());
    return text.split(QLatin1Char('\n'));
}

// The growth of the peak resident size, in KiB, and the lines held, of one
// side measured in a process of its own.
struct Peak
{
    long kb = 0;
    qsizetype lines = 0;
};

// Starts a memory measurement: the memory freed before it given back to the
// system and the peak reset to the resident size now, so that what the
// set-up took is not counted. Returns that size in KiB.
long resetPeak()
{
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1)
        std::fprintf(stderr, "cannot reset the peak resident size\n");
    return currentRssKb();
}

// The peak resident size since the last reset, in KiB.
long peakSinceReset()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

void paint(TkxMemo *memo)
{
    memo->viewport()->repaint();
}

// Keystrokes at the end of the text, each handled and painted: median and
// longest in milliseconds.
std::pair<double, double> keystrokes(TfrmSQL *w, int count)
{
    TkxMemo *memo = kxbench::sqlMemo(w);
    memo->setFocus();
    memo->SetRowCol(memo->ListCount(), 0);
    paint(memo);
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const QChar ch = QLatin1Char(char('a' + i % 26));
        QElapsedTimer t;
        t.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(memo, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(memo, &release);
        QCoreApplication::sendPostedEvents();
        paint(memo);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return {median(times), *std::max_element(times.begin(), times.end())};
}

void closeWindow(TfrmSQL *w)
{
    kxbench::sqlMemo(w)->SetModified(false);
    w->FrameWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

namespace {

// One side of a memory round, run in a process of its own started afresh, so
// that both sides begin with the same clean heap: prints the growth of the
// peak resident size in KiB and the lines held. The window side logs on,
// opens and paints its window before the measurement starts.
int memorySide(const QString &side, const QString &fileName, SqlWindowBench &bench)
{
    Peak peak;
    if (side == QLatin1String("floor")) {
        const long base = resetPeak();
        const QStringList held = splitFile(fileName);
        peak = {peakSinceReset() - base, held.size()};
    } else {
        QPointer<TfrmObject> form = bench.logon();
        if (!form)
            return 1;
        auto *w = qobject_cast<TfrmSQL *>(OpenSQLWindow(form));
        TkxMemo *memo = kxbench::sqlMemo(w);
        paint(memo);
        bench.presenter.answerFile(fileName);
        const long base = resetPeak();
        w->actOpenExecute();
        paint(memo);
        peak = {peakSinceReset() - base, memo->Lines()->Count()};
        closeWindow(w);
    }
    std::printf("%ld %lld\n", peak.kb, qlonglong(peak.lines));
    return 0;
}

Peak runMemorySide(const char *side, const QString &fileName)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--memory"), QString::fromLatin1(side), fileName});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        std::fprintf(stderr, "the %s side's process failed\n", side);
    const QList<QByteArray> fields = p.readAllStandardOutput().trimmed().split(' ');
    return {fields.value(0).toLong(), fields.value(1).toLongLong()};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool memoryChild = argc > 3 && qstrcmp(argv[1], "--memory") == 0;
    const int rounds = argc > 1 && !memoryChild ? std::max(1, atoi(argv[1])) : 3;
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "no test cluster (source the output of scripts/pg-sandbox.sh)\n");
        return 1;
    }
    EditorInitialize();
    RegisterSqlWindowWindows();
    SqlWindowBench bench;
    if (memoryChild) {
        const int rc = memorySide(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), bench);
        EditorFinalize();
        return rc;
    }
    const int lines = 2000000;
    const QString fileName = bench.temp.path() + QStringLiteral("/script.sql");
    {
        QFile f(fileName);
        if (!f.open(QIODevice::WriteOnly) || f.write(GetOptionEncoding().encode(sqlText(lines, false))) < 0)
            return 1;
    }
    QPointer<TfrmObject> form = bench.logon();
    if (!form)
        return 1;
    std::printf("SQL window, File -> Open of %d lines (%.0f MB) vs read, decode and split into a QStringList; "
                "%d rounds\n",
                lines, double(QFileInfo(fileName).size()) / 1e6, rounds);

    std::vector<double> floorWall, floorCpu, openWall, openCpu, wallRatio, cpuRatio;
    TfrmSQL *last = nullptr;
    for (int round = 0; round < rounds; ++round) {
        QStringList split;
        auto *w = qobject_cast<TfrmSQL *>(OpenSQLWindow(form));
        TkxMemo *memo = kxbench::sqlMemo(w);
        paint(memo);
        bench.presenter.answerFile(fileName);
        const auto floorSide = [&] { return timed([&] { split = splitFile(fileName); }); };
        const auto openSide = [&] {
            return timed([&] {
                w->actOpenExecute();
                paint(memo);
            });
        };
        Times floor, open;
        if (round % 2 == 0) {
            floor = floorSide();
            open = openSide();
        } else {
            open = openSide();
            floor = floorSide();
        }
        if (memo->Lines()->Count() != lines || split.size() != lines + 1)
            std::fprintf(stderr, "unexpected line counts: editor %d, split %lld\n", memo->Lines()->Count(),
                         qlonglong(split.size()));
        split = QStringList();
        floorWall.push_back(floor.wall);
        floorCpu.push_back(floor.cpu);
        openWall.push_back(open.wall);
        openCpu.push_back(open.cpu);
        wallRatio.push_back(open.wall / floor.wall);
        cpuRatio.push_back(open.cpu / floor.cpu);
        std::printf("  round %d: open %.0f ms (cpu %.0f), floor %.0f ms (cpu %.0f)\n", round + 1, open.wall, open.cpu,
                    floor.wall, floor.cpu);
        std::fflush(stdout);
        if (last)
            closeWindow(last);
        last = w;
    }

    std::printf("open: %.0f ms, floor %.0f ms, ratio %.2f (cpu %.0f / %.0f ms, ratio %.2f; target 1.1)\n",
                median(openWall), median(floorWall), median(wallRatio), median(openCpu), median(floorCpu),
                median(cpuRatio));

    const auto [typedMedian, typedLongest] = keystrokes(last, 200);
    auto *small = qobject_cast<TfrmSQL *>(OpenSQLWindow(form));
    small->SetSQLText(QStringLiteral("select 1;\r\n"));
    const auto [smallMedian, smallLongest] = keystrokes(small, 200);
    std::printf("200 keystrokes at the end: median %.2f ms, longest %.2f ms (one-line text: %.2f / %.2f ms; "
                "target under 16)\n",
                typedMedian, typedLongest, smallMedian, smallLongest);
    closeWindow(small);
    closeWindow(last);

    // Memory: each side in a process of its own (see memorySide).
    std::vector<double> floorKb, openKb, memoryRatio;
    for (int round = 0; round < rounds; ++round) {
        Peak floor, open;
        if (round % 2 == 0) {
            floor = runMemorySide("floor", fileName);
            open = runMemorySide("window", fileName);
        } else {
            open = runMemorySide("window", fileName);
            floor = runMemorySide("floor", fileName);
        }
        if (open.lines != lines || floor.lines != lines + 1)
            std::fprintf(stderr, "unexpected line counts in the memory processes: editor %lld, split %lld\n",
                         qlonglong(open.lines), qlonglong(floor.lines));
        floorKb.push_back(double(floor.kb));
        openKb.push_back(double(open.kb));
        memoryRatio.push_back(double(open.kb) / double(floor.kb));
        std::printf("  memory round %d: open %.0f MB, floor %.0f MB\n", round + 1, double(open.kb) / 1024,
                    double(floor.kb) / 1024);
        std::fflush(stdout);
    }
    std::printf("memory: open %.0f MB, floor %.0f MB, ratio %.2f (target 1.15)\n", median(openKb) / 1024,
                median(floorKb) / 1024, median(memoryRatio));

    EditorFinalize();
    return 0;
}
