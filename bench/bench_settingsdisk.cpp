// The execution window opened and closed while another process keeps the
// disk busy with synchronous writes (as a local server storing a large load
// does): the window reads its layout when it opens and writes it when it
// closes, and other settings are pending as after the start-up. The shared
// event-loop probe measures the longest step of each open-run-close; its
// floor is the same round with the disk quiet, measured in the same run.
// Medians of 9 rounds each (the first argument changes the rounds).
// Run by hand against a cluster of scripts/pg-sandbox.sh (environment set).
#include "benchsandbox.h"
#include "benchstats.h"
#include "eventloopprobe.h"

#include "controls/frmddlexec.h"
#include "core/kxoption.h"
#include "core/kxsession.h"
#include "core/startup.h"
#include "platform/registry/settingsstore.h"
#include "support/kxtestsupport.h"
#include "support/sessionstart.h"
#include "support/twinmodal.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QWidget>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char *const kHogVariable = "KX_BENCH_DISK_HOG";

// Child mode: writes 8 MB blocks round a file of 512 MB in the given folder,
// each made durable with fdatasync, until it is killed.
int runDiskHog(const QString &folder)
{
    const QByteArray path = QFile::encodeName(
        QDir(folder).filePath(QStringLiteral("disk-hog-%1.dat").arg(QCoreApplication::applicationPid())));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 2;
    ::unlink(path.constData());  // gone with the process
    std::vector<char> block(8 << 20);
    std::printf("writing\n");
    std::fflush(stdout);
    for (long i = 0;; ++i) {
        for (size_t j = 0; j < block.size(); j += 4096)
            block[j] = char(i + long(j));
        if (::pwrite(fd, block.data(), block.size(), off_t(i % 64) * off_t(block.size())) < 0)
            return 3;
        ::fdatasync(fd);
    }
}

// One round: the window opened on a statement, run, closed at its end.
double openRunClose(TkxSession &session, int round, double &cpu)
{
    // Settings changed meanwhile and not yet asked to be written, as the
    // start-up leaves its new keys.
    TkxSettingsStore::userStore()->setValue(QString(), [round] {
        TkxRegValue v;
        v.name = QStringLiteral("BenchRound");
        v.type = TRegDataType::rdInteger;
        v.dword = quint32(round);
        return v;
    }());
    // A size of its own each round, so the close has a layout to write.
    const kxtest::WhenShown<TfrmDDLExec> sized([round](TfrmDDLExec &d) { d.resize(600 + round % 2, 400); });
    QStringList sql{QStringLiteral("SELECT 1")};
    const EventLoopProbe probe;
    TfrmDDLExec::ShowWindow(&session, &sql);
    WaitIdleFor([] { return TfrmDDLExec::OpenCount() == 0; });
    cpu = probe.longestCpuMs();
    const double step = probe.longestMs();
    TkxSettingsStore::WaitForAllWrites();  // each round starts with nothing pending
    return step;
}

} // namespace

int main(int argc, char **argv)
{
    const QString hog = qEnvironmentVariable(kHogVariable);
    if (!hog.isEmpty())
        return runDiskHog(hog);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!sandboxSet())
        return 2;
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    InitializeCore();
    AppOption.CloseDDL = true;  // the window closes itself at the end of a clean run
    QWidget main;
    main.show();
    SetMainForm(&main);
    TkxSession session;
    kxtest::connectSession(session, QStringLiteral("public"));
    const QString folder = QFileInfo(TkxSettingsStore::defaultFilePath()).absolutePath();
    std::printf("execution window open and close, settings in %s, %d rounds each\n", qPrintable(folder), rounds);
    std::fflush(stdout);

    const auto runRounds = [&](std::vector<double> &steps, std::vector<double> &cpus, const char *what) {
        for (int round = 0; round < rounds; ++round) {
            double cpu = 0;
            const double step = openRunClose(session, round, cpu);
            steps.push_back(step);
            cpus.push_back(cpu);
            std::printf("  %s round %d: longest step %.0f ms (processor %.0f ms)\n", what, round + 1, step, cpu);
            std::fflush(stdout);
        }
    };
    double firstCpu = 0;
    openRunClose(session, -1, firstCpu);  // the first opening's one-time work
    std::vector<double> quiet, quietCpu, busy, busyCpu;
    runRounds(quiet, quietCpu, "disk quiet");

    // KX_BENCH_DISK_WRITERS: how many processes write (4 by default).
    std::vector<std::unique_ptr<QProcess>> writers;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kHogVariable), folder);
    for (long long n = BenchSize("KX_BENCH_DISK_WRITERS", 4); n > 0; --n) {
        auto &writer = writers.emplace_back(std::make_unique<QProcess>());
        writer->setProcessEnvironment(env);
        writer->start(QCoreApplication::applicationFilePath(), {});
        if (!writer->waitForReadyRead(30000)) {
            std::fprintf(stderr, "the disk writer did not start\n");
            return 1;
        }
    }
    runRounds(busy, busyCpu, "disk busy");
    for (const auto &writer : writers) {
        writer->kill();
        writer->waitForFinished(30000);
    }

    const double floor = median(quiet);
    const double loaded = median(busy);
    std::printf("execution window open and close: longest event-loop step %.0f ms with the disk busy "
                "(processor %.0f ms), %.0f ms with it quiet (floor; processor %.0f ms); ratio %.2f\n",
                loaded, median(busyCpu), floor, median(quietCpu), floor > 0 ? loaded / floor : 0.0);
    SetMainForm(nullptr);
    FinalizeCore();
    return 0;
}
