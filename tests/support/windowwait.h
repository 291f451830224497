// The wait for a window to be done with its load, build or run. Header only,
// for any test that opens a window.
#pragma once

#include <QPointer>
#include <QTest>
#include <functional>

namespace kxtest {

// How long a test waits at the most for a state that should come (a window's
// load, a run's end): long enough for a loaded machine, and no cost to a
// passing test, whose wait ends as soon as the state holds.
constexpr int WaitLimitMs = 30000;

// Lets events run while `window` is busy: until it is gone or `busy(*window)`
// no longer holds, or at the most `limitMs`. The window then, or null when it
// was closed meanwhile or is still busy at the limit (the test fails on that
// instead of reading a half-loaded window). `busy` is anything callable with
// the window: a member such as &TfrmMatrix::Building, or a lambda that adds
// states of its own (a statement still pending, a list still empty), so that
// a window whose load becomes asynchronous is waited for the same way.
template <class W, class Busy>
[[nodiscard]] W *waitWhile(W *window, Busy busy, int limitMs = WaitLimitMs)
{
    const QPointer<W> guard(window);
    const auto settled = [&] { return !guard || !std::invoke(busy, *guard); };
    return QTest::qWaitFor(settled, limitMs) && guard ? guard.data() : nullptr;
}

// ... the usual case: until the window's Loading() ends (a connection
// window's overload is in support/connectionwait.h).
template <class W>
[[nodiscard]] W *waitLoaded(W *window, int limitMs = WaitLimitMs)
{
    return waitWhile(window, [](const W &w) { return w.Loading(); }, limitMs);
}

// ... a definition window: until its DefineLoading() ends.
template <class W>
[[nodiscard]] W *waitDefined(W *window, int limitMs = WaitLimitMs)
{
    return waitWhile(window, [](const W &w) { return w.DefineLoading(); }, limitMs);
}

// ... a definition window after a compile: until the compile and the read
// of the definition that follows it have ended.
template <class W>
[[nodiscard]] W *waitCompileDone(W *window, int limitMs = WaitLimitMs)
{
    return waitWhile(window, [](const W &w) { return w.Compiling() || w.DefineLoading(); }, limitMs);
}

// The same for a window a test already guards.
template <class W, class Busy>
[[nodiscard]] W *waitWhile(const QPointer<W> &window, Busy busy, int limitMs = WaitLimitMs)
{
    return waitWhile(window.data(), std::move(busy), limitMs);
}

template <class W>
[[nodiscard]] W *waitLoaded(const QPointer<W> &window, int limitMs = WaitLimitMs)
{
    return waitLoaded(window.data(), limitMs);
}

template <class W>
[[nodiscard]] W *waitDefined(const QPointer<W> &window, int limitMs = WaitLimitMs)
{
    return waitDefined(window.data(), limitMs);
}

template <class W>
[[nodiscard]] W *waitCompileDone(const QPointer<W> &window, int limitMs = WaitLimitMs)
{
    return waitCompileDone(window.data(), limitMs);
}

} // namespace kxtest
