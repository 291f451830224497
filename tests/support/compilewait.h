// The wait for a definition window's compile through RunCompileStatements:
// its transaction is begun and ended without a local wait, so Compile()
// returns before its statements have run. Header only, for the tests that
// link the frames library.
#pragma once

#include "browser/kxforms.h"
#include "frames/definitionrun.h"
#include "support/windowwait.h"

#include <QWidget>

namespace kxtest {

// Lets events run until the window's compile has ended (its transaction's
// end answered, the window's own end after it run); the window then, or null
// when it went meanwhile or is still compiling at the limit.
template <class W>
[[nodiscard]] W *waitCompiled(W *window, int limitMs = WaitLimitMs)
{
    return waitWhile(window, [](const W &w) { return w.Compiling() || CompileHistoryReading(w); }, limitMs);
}

template <class W>
[[nodiscard]] W *waitCompiled(const QPointer<W> &window, int limitMs = WaitLimitMs)
{
    return waitCompiled(window.data(), limitMs);
}

} // namespace kxtest
