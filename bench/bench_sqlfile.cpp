// A large script in the SQL window, offscreen, on the test cluster (source
// the output of scripts/pg-sandbox.sh; the window needs a connection). Prints,
// against a floor measured in the same run:
// - File -> Open of a generated 2,000,000-line script (about 110 MB) up to
//   the editor painted, against reading the same file, decoding it in the
//   option encoding and splitting it into a QStringList at its line breaks
//   (target: at most 1.5); medians of alternating rounds;
// - 200 keystrokes at the end of that text, each with its repaint: median and
//   longest (target: under 16 ms), beside the same keystrokes in a window
//   holding one line.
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
#include "benchstats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <algorithm>
#include <cstdio>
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

template <class F>
Times timed(F &&work)
{
    const double cpu = cpuMs();
    QElapsedTimer t;
    t.start();
    work();
    return {double(t.nsecsElapsed()) / 1e6, cpuMs() - cpu};
}

// The floor: the file read, decoded and split into lines.
qsizetype splitFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString text = GetOptionEncoding().decode(f.readAll());
    const QStringList lines = text.split(QLatin1Char('\n'));
    return lines.size();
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

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    if (!kxtest::haveDatabase()) {
        std::fprintf(stderr, "no test cluster (source the output of scripts/pg-sandbox.sh)\n");
        return 1;
    }
    EditorInitialize();
    RegisterSqlWindowWindows();
    SqlWindowBench bench;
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

    std::vector<double> floorWall, floorCpu, openWall, openCpu;
    TfrmSQL *last = nullptr;
    for (int round = 0; round < rounds; ++round) {
        qsizetype split = 0;
        const Times floor = timed([&] { split = splitFile(fileName); });
        auto *w = qobject_cast<TfrmSQL *>(OpenSQLWindow(form));
        TkxMemo *memo = kxbench::sqlMemo(w);
        paint(memo);
        bench.presenter.answerFile(fileName);
        const Times open = timed([&] {
            w->actOpenExecute();
            paint(memo);
        });
        if (memo->Lines()->Count() != lines || split != lines + 1)
            std::fprintf(stderr, "unexpected line counts: editor %d, split %lld\n", memo->Lines()->Count(),
                         qlonglong(split));
        floorWall.push_back(floor.wall);
        floorCpu.push_back(floor.cpu);
        openWall.push_back(open.wall);
        openCpu.push_back(open.cpu);
        std::printf("  round %d: open %.0f ms (cpu %.0f), floor %.0f ms (cpu %.0f)\n", round + 1, open.wall, open.cpu,
                    floor.wall, floor.cpu);
        std::fflush(stdout);
        if (last)
            closeWindow(last);
        last = w;
    }
    std::printf("open: %.0f ms, floor %.0f ms, ratio %.2f (cpu %.0f / %.0f ms, ratio %.2f; target 1.5)\n",
                median(openWall), median(floorWall), median(openWall) / median(floorWall), median(openCpu),
                median(floorCpu), median(openCpu) / median(floorCpu));

    const auto [typedMedian, typedLongest] = keystrokes(last, 200);
    auto *small = qobject_cast<TfrmSQL *>(OpenSQLWindow(form));
    small->SetSQLText(QStringLiteral("select 1;\r\n"));
    const auto [smallMedian, smallLongest] = keystrokes(small, 200);
    std::printf("200 keystrokes at the end: median %.2f ms, longest %.2f ms (one-line text: %.2f / %.2f ms; "
                "target under 16)\n",
                typedMedian, typedLongest, smallMedian, smallLongest);
    closeWindow(small);
    closeWindow(last);
    EditorFinalize();
    return 0;
}
