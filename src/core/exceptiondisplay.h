// The program's standard display of an error that no window reports itself:
// the message in an error box captioned with the application title. A silent
// abort shows nothing. Qt does not let an exception pass through its signal
// and event dispatch, so every handler that can throw is connected through
// ShowingErrors (or runs its body in RunShowingErrors); steps whose failure
// must not stop their caller run in RunLoggingErrors, which logs instead.
#pragma once

#include <cstddef>
#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>

void ShowApplicationException(const std::exception &error);
// Writes an error that is deliberately not shown to the program's log.
void LogIgnoredException(const char *step, const std::exception &error);

// Runs an operation and shows what it throws; false when it threw.
template <class F>
bool RunShowingErrors(F &&operation)
{
    try {
        operation();
        return true;
    } catch (const std::exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

// Shows a failure that a step ending later hands over (nothing for none);
// false when there was one.
inline bool ShowFailure(const std::exception_ptr &error)
{
    return RunShowingErrors([&error] {
        if (error)
            std::rethrow_exception(error);
    });
}

// Runs an operation and logs what it throws; false when it threw.
template <class F>
bool RunLoggingErrors(const char *step, F &&operation)
{
    try {
        operation();
        return true;
    } catch (const std::exception &e) {
        LogIgnoredException(step, e);
        return false;
    }
}

namespace exceptiondisplay_detail {
template <class F, class Tuple, std::size_t... I>
constexpr bool invocableWith(std::index_sequence<I...>)
{
    return std::is_invocable_v<const F &, std::tuple_element_t<I, Tuple>...>;
}

// Calls f with the longest leading run of the arguments it accepts (a signal
// may carry more than the handler wants, such as Qt's private-signal tag).
template <std::size_t N, class F, class Tuple>
void callLeading(const F &f, const Tuple &args)
{
    if constexpr (invocableWith<F, Tuple>(std::make_index_sequence<N>{})) {
        [&]<std::size_t... I>(std::index_sequence<I...>) { f(std::get<I>(args)...); }(std::make_index_sequence<N>{});
    } else {
        static_assert(N > 0, "the handler accepts none of the signal's arguments");
        if constexpr (N > 0)
            callLeading<N - 1>(f, args);
    }
}
} // namespace exceptiondisplay_detail

// A slot for connect() that runs handler with the signal's arguments (as
// many as it takes) and shows what it throws instead of letting it reach
// Qt's dispatch.
template <class F>
auto ShowingErrors(F handler)
{
    return [handler = std::move(handler)](const auto &...args) {
        RunShowingErrors([&] {
            exceptiondisplay_detail::callLeading<sizeof...(args)>(handler, std::forward_as_tuple(args...));
        });
    };
}
