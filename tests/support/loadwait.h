// What a test sees of a window's loads: each is a TkxLoadState, a child of the
// widget it serves, so a window's loads are the load states below it. Header
// only, for the tests that link the core library.
#pragma once

#include "core/asyncload.h"
#include "support/windowwait.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace kxtest {

// Whether a load of `root` runs: a load state among its descendants (or
// `root` itself) is running.
inline bool LoadsRunning(const QObject *root)
{
    if (!root)
        return false;
    if (const auto *own = qobject_cast<const TkxLoadState *>(root); own && own->Running())
        return true;
    for (const TkxLoadState *state : root->findChildren<TkxLoadState *>())
        if (state->Running())
            return true;
    return false;
}

// Whether the load state named `name` below `root` is running (for one load
// of a window that runs others beside it).
inline bool LoadRunning(const QObject *root, const QString &name)
{
    const TkxLoadState *state = root ? root->findChild<TkxLoadState *>(name) : nullptr;
    return state && state->Running();
}

// Lets events run until no load of `window` runs (waitWhile: the window, or
// null when it went or is still loading at the limit).
template <class W>
[[nodiscard]] W *waitLoadsEnded(W *window, int limitMs = WaitLimitMs)
{
    return waitWhile(window, [](const W &w) { return LoadsRunning(&w); }, limitMs);
}

template <class W>
[[nodiscard]] W *waitLoadsEnded(const QPointer<W> &window, int limitMs = WaitLimitMs)
{
    return waitLoadsEnded(window.data(), limitMs);
}

} // namespace kxtest
