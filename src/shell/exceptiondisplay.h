// The program's standard display of an error that no window reports itself:
// the message in an error box captioned with the application title. A silent
// abort shows nothing.
#pragma once

#include <exception>

void ShowApplicationException(const std::exception &error);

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
