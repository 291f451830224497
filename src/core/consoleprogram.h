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
    QString errorText; // why the program could not start or ended abnormally

    bool succeeded() const { return started && !crashed && exitCode == 0; }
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
                                   const QString &workingDirectory = QString());
