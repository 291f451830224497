/*
 * Starts a QProcess and turns its raw output into decoded lines, with one splitter per channel,
 * while the event loop keeps running. Bytes go from the ready-read signals through a splitter's
 * decoder to a delivery lambda, which keeps the tail of standard error and then calls the sink. A
 * run ends in finish() or in failedToStart(); both clear m_running and emit Finished with
 * m_result. RunConsoleProgram resets m_result and builds new splitters, so no text or status
 * carries over from one run to the next.
 */
#include "core/consoleprogram.h"

#include <QTimer>

// One output channel: its decoder and the text of a line not yet complete.
class TkxConsoleRun::LineSplitter
{
public:
    LineSplitter(const TkxEncoding &encoding, TkxConsoleChannel channel, std::function<void(const QString &)> line)
        : m_decoder(encoding), m_channel(channel), m_line(std::move(line)) {}

    // Only text up to an LF is delivered; the rest waits in m_pending. A CR LF pair split between
    // two reads therefore still ends one line: "ab\r" followed by "\ncd" delivers "ab" and keeps
    // "cd".
    void feed(const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        m_pending += m_decoder.decode(bytes);
        qsizetype start = 0;
        qsizetype lf;
        while ((lf = m_pending.indexOf(QLatin1Char('\n'), start)) >= 0) {
            qsizetype end = lf;
            if (end > start && m_pending.at(end - 1) == QLatin1Char('\r'))
                --end;
            m_line(m_pending.mid(start, end - start));
            start = lf + 1;
        }
        m_pending.remove(0, start);
    }

    void finish()
    {
        // The decoder may still hold the bytes of an unfinished character, so it is flushed before
        // the rest is tested for being empty.
        m_pending += m_decoder.flush();
        if (m_pending.endsWith(QLatin1Char('\r')))
            m_pending.chop(1);
        if (!m_pending.isEmpty())
            m_line(m_pending);
        m_pending.clear();
    }

    TkxConsoleChannel channel() const { return m_channel; }

private:
    TkxTextDecoder m_decoder;
    TkxConsoleChannel m_channel;
    std::function<void(const QString &)> m_line;
    QString m_pending;
};

TkxConsoleRun::TkxConsoleRun(QObject *parent) : QObject(parent) {}

TkxConsoleRun::~TkxConsoleRun()
{
    // waitForFinished can emit the signals of the process, so they are cut off first; otherwise
    // finish() would run on an object that is being destroyed.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Nobody is left to hear of the end: the program goes at once.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(StopGraceMs);
    }
}

bool TkxConsoleRun::RunConsoleProgram(const QString &program, const QStringList &arguments,
                                      const QProcessEnvironment &environment)
{
    if (m_running)
        return false;
    m_running = true;
    m_result = TkxConsoleResult();
    // Deletion is deferred because a slot of Finished can start the next run while the old process
    // is still inside its own signal.
    if (m_process)
        m_process->deleteLater();
    auto *process = new QProcess(this);
    m_process = process;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : environment);
    // A program that asks for input reads end of file at once instead of waiting.
    process->setStandardInputFile(QProcess::nullDevice());
    if (!m_workingDirectory.isEmpty())
        process->setWorkingDirectory(m_workingDirectory);

    const auto deliver = [this](TkxConsoleChannel channel) {
        return [this, channel](const QString &line) {
            if (channel == TkxConsoleChannel::StdErr)
                addErrorLine(line);
            if (m_sink)
                m_sink(line, channel);
        };
    };
    m_out = std::make_unique<LineSplitter>(m_encoding, TkxConsoleChannel::StdOut, deliver(TkxConsoleChannel::StdOut));
    m_err = std::make_unique<LineSplitter>(m_encoding, TkxConsoleChannel::StdErr, deliver(TkxConsoleChannel::StdErr));
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { m_out->feed(process->readAllStandardOutput()); });
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { m_err->feed(process->readAllStandardError()); });
    connect(process, &QProcess::started, this, [this] { m_result.started = true; });
    connect(process, &QProcess::finished, this, [this] { finish(); });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // Some start failures are reported inside start(): the end is always
        // announced from the event loop.
        if (e == QProcess::FailedToStart)
            QMetaObject::invokeMethod(this, &TkxConsoleRun::failedToStart, Qt::QueuedConnection);
    });
    process->start();
    return true;
}

void TkxConsoleRun::Stop()
{
    if (!m_running || !m_process || m_process->state() == QProcess::NotRunning || m_result.stopped)
        return;
    // Set before terminate(): a second Stop() then returns early, and finish() does not take the
    // forced end for a crash.
    m_result.stopped = true;
    m_process->terminate();
    // The process is the context of the timer, so the timer goes with it and cannot reach the
    // process of a later run.
    QTimer::singleShot(StopGraceMs, m_process, [process = m_process] {
        if (process && process->state() != QProcess::NotRunning)
            process->kill();
    });
}

void TkxConsoleRun::addErrorLine(const QString &line)
{
    m_result.errorTail << line;
    if (m_result.errorTail.size() > ErrorTailLines)
        m_result.errorTail.removeFirst();
}

void TkxConsoleRun::failedToStart()
{
    // QProcess sends no finished signal after a failed start, so this queued call is what ends
    // such a run.
    if (!m_running || !m_process || m_result.started)
        return;
    m_result.errorText = m_process->errorString();
    m_running = false;
    emit Finished(m_result);
}

void TkxConsoleRun::finish()
{
    if (!m_running || !m_process)
        return;
    QProcess *process = m_process;
    // Whatever is still buffered after the end, then the last partial lines.
    m_out->feed(process->readAllStandardOutput());
    m_err->feed(process->readAllStandardError());
    m_out->finish();
    m_err->finish();
    m_result.started = true;
    // A killed program also reports CrashExit. After Stop() it is not counted as crashed, though
    // its exit code is still -1.
    m_result.crashed = !m_result.stopped && process->exitStatus() == QProcess::CrashExit;
    m_result.exitCode = process->exitStatus() == QProcess::CrashExit ? -1 : process->exitCode();
    if (m_result.crashed)
        m_result.errorText = process->errorString();
    m_running = false;
    emit Finished(m_result);
}
