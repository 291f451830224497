// Runs an external console program (the dump, restore and export clients)
// and hands its output to the caller line by line while it runs, without
// waiting: the caller hears of the end through a signal.
#pragma once

#include "core/encodings.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

enum class TkxConsoleChannel { StdOut, StdErr };

// How a run ended. A run counts as a success only when the program started,
// did not crash and exited with status 0.
struct TkxConsoleResult
{
    bool started = false;
    bool crashed = false;
    int exitCode = -1;
    bool stopped = false; // the user stopped it (the window's stop command)
    QString errorText; // why the program could not start or ended abnormally
    QStringList errorTail; // the last lines the program wrote to its standard error

    bool succeeded() const { return started && !crashed && !stopped && exitCode == 0; }
};

// Receives each line of output, without its LF or CR LF, as it arrives.
using TkxConsoleLineSink = std::function<void(const QString &line, TkxConsoleChannel channel)>;

// One run of a console program on the thread that owns the object. The
// program gets no shell, no command-line string and no standard input; its
// two output channels are read as data arrives and decoded with a decoder per
// channel that keeps characters split between reads; a last line without a
// line break is delivered at the end. Finished is emitted once per
// RunConsoleProgram, always from the event loop, also when the program could
// not start.
// Stop() asks the program to terminate and kills it when it has not ended
// after the grace period. An object destroyed while its program runs kills
// the program and reaps it.
class TkxConsoleRun : public QObject
{
    Q_OBJECT

public:
    static constexpr int StopGraceMs = 5000;
    static constexpr int ErrorTailLines = 20;

    explicit TkxConsoleRun(QObject *parent = nullptr);
    ~TkxConsoleRun() override;

    void SetLineSink(TkxConsoleLineSink sink) { m_sink = std::move(sink); }
    void SetEncoding(const TkxEncoding &encoding) { m_encoding = encoding; }
    void SetWorkingDirectory(const QString &folder) { m_workingDirectory = folder; }
    // Starts program with arguments and the given environment (an empty one
    // means the program's own; passwords travel there, never in the
    // arguments); its lines reach the sink as they come and Finished tells
    // the end. Refused (false) while a run is going on.
    bool RunConsoleProgram(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment = {});
    // From RunConsoleProgram until Finished has been emitted.
    bool Running() const { return m_running; }
    void Stop();

signals:
    void Finished(const TkxConsoleResult &result);

private:
    class LineSplitter;
    void finish();
    void failedToStart();
    void addErrorLine(const QString &line);

    TkxConsoleLineSink m_sink;
    TkxEncoding m_encoding{TkxEncodingKind::Utf8};
    QString m_workingDirectory;
    QPointer<QProcess> m_process;
    std::unique_ptr<LineSplitter> m_out;
    std::unique_ptr<LineSplitter> m_err;
    TkxConsoleResult m_result;
    bool m_running = false;
};
