// Runs an external console program (the dump, restore and export clients)
// and hands its output to the caller line by line while it runs.
#pragma once

#include "core/encodings.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

enum class TkxConsoleChannel { StdOut, StdErr };

// How a run ended. A run counts as a success only when the program started,
// did not crash and exited with status 0.
struct TkxConsoleResult
{
    bool started = false;
    bool crashed = false;
    int exitCode = -1;
    bool stopped = false; // the user stopped it (Escape or the window's stop command)
    QString errorText; // why the program could not start or ended abnormally

    bool succeeded() const { return started && !crashed && !stopped && exitCode == 0; }
};

// Stops a running program from outside the runner: the window's stop command
// calls Stop(). The program is asked to terminate and killed when it has not
// ended 5 seconds later. Escape pressed while the program runs does the same.
class TkxConsoleStop
{
public:
    void Stop()
    {
        m_requested = true;
        if (m_handler)
            m_handler();
    }
    bool Requested() const { return m_requested; }
    // The runner's own hook, set for the length of a run.
    void SetHandler(std::function<void()> handler) { m_handler = std::move(handler); }

private:
    bool m_requested = false;
    std::function<void()> m_handler;
};

// Receives each line of output, without its LF or CR LF, as it arrives.
using TkxConsoleLineSink = std::function<void(const QString &line, TkxConsoleChannel channel)>;

// Starts program with arguments (no shell, no command-line string) and the
// given environment (an empty one means the program's own environment;
// passwords travel there, never in the arguments), with no standard input.
// Both output channels are read as data arrives and decoded with a decoder
// per channel that keeps characters split between reads; a last line without
// a line break is delivered at the end. The user interface is repainted but
// takes no input until the program ends.
TkxConsoleResult RunConsoleProgram(const QString &program, const QStringList &arguments,
                                   const QProcessEnvironment &environment, const TkxConsoleLineSink &sink,
                                   const TkxEncoding &outputEncoding = TkxEncoding(TkxEncodingKind::Utf8),
                                   const QString &workingDirectory = QString(), TkxConsoleStop *stop = nullptr);
