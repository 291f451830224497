// The wait for a window to be done with its load, build or run. Header only,
// for any test that opens a window.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

namespace kxtest {

// How long a test waits at the most for a state that should come (a window's
// load, a run's end): long enough for a loaded machine, and no cost to a
// passing test, whose wait ends as soon as the state holds.
constexpr int WaitLimitMs = 30000;

// Lets events run until `done()` holds, at the most `limitMs`; whether it
// holds. Unlike QTest::qWaitFor it does not sleep between turns: a chain of
// answers (a row sent on each answer) goes on at the pace of its events. A
// tick wakes the wait for a state that a worker thread sets without an event.
template <class Done>
[[nodiscard]] bool waitFor(Done done, int limitMs = WaitLimitMs)
{
    const QDeadlineTimer deadline(limitMs);
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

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
    return waitFor(settled, limitMs) && guard ? guard.data() : nullptr;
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
