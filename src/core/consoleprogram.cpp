#include "core/consoleprogram.h"

#include "platform/rtl/inputholder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

namespace consoleprogram {

// One output channel: its decoder and the text of a line not yet complete.
class LineSplitter
{
public:
    LineSplitter(const TkxEncoding &encoding, TkxConsoleChannel channel, const TkxConsoleLineSink &sink)
        : m_decoder(encoding), m_channel(channel), m_sink(sink) {}

    void feed(const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        m_pending += m_decoder.decode(bytes);
        qsizetype lf;
        while ((lf = m_pending.indexOf(QLatin1Char('\n'))) >= 0) {
            QString line = m_pending.left(lf);
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            m_pending.remove(0, lf + 1);
            if (m_sink)
                m_sink(line, m_channel);
        }
    }

    void finish()
    {
        m_pending += m_decoder.flush();
        if (m_pending.endsWith(QLatin1Char('\r')))
            m_pending.chop(1);
        if (!m_pending.isEmpty() && m_sink)
            m_sink(m_pending, m_channel);
        m_pending.clear();
    }

private:
    TkxTextDecoder m_decoder;
    TkxConsoleChannel m_channel;
    const TkxConsoleLineSink &m_sink;
    QString m_pending;
};

// The busy cursor for as long as the run lasts, whatever happens.
class BusyCursor
{
public:
    BusyCursor() : m_active(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (m_active)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    bool m_active;
};

// Holds the user's input while the program runs; Escape stops the program.
class StopOnEscape : public TkxInputHolder
{
public:
    explicit StopOnEscape(std::function<void()> stop) : m_stop(std::move(stop)) { Hold(); }
    ~StopOnEscape() override { Release(); }

protected:
    bool EscapePressed(const QWidget *) override
    {
        m_stop();
        return true;
    }

private:
    std::function<void()> m_stop;
};

} // namespace consoleprogram

TkxConsoleResult RunConsoleProgram(const QString &program, const QStringList &arguments,
                                   const QProcessEnvironment &environment, const TkxConsoleLineSink &sink,
                                   const TkxEncoding &outputEncoding, const QString &workingDirectory,
                                   TkxConsoleStop *stop)
{
    consoleprogram::BusyCursor cursor;
    TkxConsoleResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : environment);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);

    consoleprogram::LineSplitter out(outputEncoding, TkxConsoleChannel::StdOut, sink);
    consoleprogram::LineSplitter err(outputEncoding, TkxConsoleChannel::StdErr, sink);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop,
                     [&] { out.feed(process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop,
                     [&] { err.feed(process.readAllStandardError()); });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });

    process.start();
    if (!process.waitForStarted(-1)) {
        result.errorText = process.errorString();
        return result;
    }
    result.started = true;
    auto stopProcess = [&] {
        if (result.stopped || process.state() == QProcess::NotRunning)
            return;
        result.stopped = true;
        process.terminate();
        QTimer::singleShot(5000, &process, [&process] { process.kill(); });
    };
    if (stop) {
        stop->SetHandler(stopProcess);
        if (stop->Requested())
            stopProcess();
    }
    if (process.state() != QProcess::NotRunning) {
        consoleprogram::StopOnEscape holder(stopProcess);
        loop.exec();
    }
    if (stop)
        stop->SetHandler({});
    // Whatever is still buffered after the end, then the last partial lines.
    out.feed(process.readAllStandardOutput());
    err.feed(process.readAllStandardError());
    out.finish();
    err.finish();
    result.crashed = !result.stopped && process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitStatus() == QProcess::CrashExit ? -1 : process.exitCode();
    if (result.crashed)
        result.errorText = process.errorString();
    return result;
}
