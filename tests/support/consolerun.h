// A console program run to its end for a test's fixture or check, with
// events running meanwhile.
#pragma once

#include "core/consoleprogram.h"

#include <QEventLoop>

namespace kxtest {

inline TkxConsoleResult runToEnd(const QString &program, const QStringList &arguments,
                                 const QProcessEnvironment &environment = {}, TkxConsoleLineSink sink = {},
                                 const TkxEncoding &encoding = TkxEncoding(TkxEncodingKind::Utf8))
{
    TkxConsoleRun run;
    run.SetLineSink(std::move(sink));
    run.SetEncoding(encoding);
    TkxConsoleResult result;
    QEventLoop loop;
    QObject::connect(&run, &TkxConsoleRun::Finished, &loop, [&](const TkxConsoleResult &r) {
        result = r;
        loop.quit();
    });
    run.RunConsoleProgram(program, arguments, environment);
    loop.exec();
    return result;
}

} // namespace kxtest
