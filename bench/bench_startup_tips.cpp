// Start-up of the main window with the tips check against a local HTTPS
// server that answers only after 5 s, against the same start with the check
// off, in one process, offscreen, alternating (one unmeasured start of each
// first). Per start: the time from construction to the main window's first
// paint, and the longest event-loop step (10 ms timer) from construction until
// the check has ended (with the check off: until the logon dialog the start
// opens has been closed). Targets: first paint at most 1.05 times the start
// with the check off; no step over 100 ms. Medians of the rounds; the first
// start with the check on (the network and TLS set-up done then, after one
// start with the check off) is shown apart. The order of the two starts
// alternates from round to round. Argument: rounds (default 11).
#include "benchstats.h"
#include "eventloopprobe.h"
#include "support/kxtestsupport.h"
#include "support/localhttpsserver.h"

#include "controls/kxmacrolist.h"
#include "support/twinpresenter.h"
#include "core/kxoption.h"
#include "core/startup.h"
#include "editor/editorutils.h"
#include "shell/frmmain.h"
#include "shell/shellwindows.h"
#include "shell/tipscheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Start
{
    double paintMs = 0;
    double longestStepMs = 0;
    bool checked = false;
};

// First paint of the main window.
class PaintWatch : public QObject
{
public:
    QElapsedTimer clock;
    double paintMs = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && paintMs < 0)
            paintMs = double(clock.nsecsElapsed()) / 1e6;
        return false;
    }
};

Start startOnce(bool check, const QString &url)
{
    AppOption.CheckInternet = check;
    Start s;
    PaintWatch watch;
    EventLoopProbe probe;
    QEventLoop loop;
    // The logon dialog the start opens is closed as soon as it shows.
    QTimer closer;
    bool logonClosed = false;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->close();
            logonClosed = true;
        }
    });
    closer.start(20);
    watch.clock.start();
    auto main = std::make_unique<TfrmMain>();
    main->installEventFilter(&watch);
    // The main window's tips check, its own child without a name.
    auto *tipsCheck = main->findChild<TkxTipsCheck *>(QString(), Qt::FindDirectChildrenOnly);
    if (!tipsCheck)
        qFatal("the main window has no tips check");
    tipsCheck->InfoAddress = url;
    tipsCheck->ConnectionState = [] { return true; };
    QObject::connect(tipsCheck, &TkxTipsCheck::CheckEnded, &loop, [&] {
        s.checked = true;
        loop.quit();
    });
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, &loop, [&] {
        if (!check && logonClosed && watch.paintMs >= 0)
            loop.quit();
    });
    done.start(20);
    main->show();
    loop.exec();
    s.paintMs = watch.paintMs;
    s.longestStepMs = double(probe.longest());
    main->removeEventFilter(&watch);
    main.reset();
    // What the start left behind (closed dialogs, deferred deletes) is done
    // before the next start is timed.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
    kxtest::TempSettings settings;
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    InitializeCore();
    RegisterProgramWindows();
    MacroList = std::make_shared<TkxMacroList>();
    EditorInitialize();

    kxtest::LocalHttpsServer server;
    server.answerDelayMs = 5000;
    const QString data = QStringLiteral(KX_TIPS_TEST_DATA);
    if (!server.start(data)) {
        std::fprintf(stderr, "no test certificate in %s\n", qPrintable(data));
        return 1;
    }
    startOnce(false, server.url());
    const Start coldOn = startOnce(true, server.url());
    std::vector<double> paintOn, paintOff, stepOn, stepOff;
    int unchecked = 0;
    for (int r = 0; r < rounds; ++r) {
        // Which start goes first changes from round to round.
        Start off, on;
        if (r % 2 == 0) {
            off = startOnce(false, server.url());
            on = startOnce(true, server.url());
        } else {
            on = startOnce(true, server.url());
            off = startOnce(false, server.url());
        }
        paintOff.push_back(off.paintMs);
        stepOff.push_back(off.longestStepMs);
        paintOn.push_back(on.paintMs);
        stepOn.push_back(on.longestStepMs);
        unchecked += on.checked ? 0 : 1;
    }
    std::printf("main window start-up, tips server answering after 5 s (median of %d)\n", rounds);
    std::printf("  first paint: check on %.1f ms, check off %.1f ms, ratio %.2f (target <= 1.05)\n", median(paintOn),
                median(paintOff), median(paintOn) / std::max(0.001, median(paintOff)));
    std::printf("  longest event-loop step until the check ended: %.0f ms (check off, until the logon: %.0f ms)"
                " (target < 100)\n",
                median(stepOn), median(stepOff));
    std::printf("  first start with the check on: first paint %.1f ms, longest step %.0f ms\n", coldOn.paintMs,
                coldOn.longestStepMs);
    if (unchecked)
        std::printf("  %d starts ended without the check\n", unchecked);
    EditorFinalize();
    FinalizeCore();
    return 0;
}
