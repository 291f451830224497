// The update bracket of the lists and option objects that notify once, at
// their last EndUpdate, for a run of changes.
#pragma once

#include <utility>

// Runs work between target.BeginUpdate() and target.EndUpdate(). EndUpdate
// runs also when work throws, and the exception goes on.
template <class Target, class Work>
void WithinUpdate(Target &target, Work &&work)
{
    target.BeginUpdate();
    try {
        std::forward<Work>(work)();
    } catch (...) {
        target.EndUpdate();
        throw;
    }
    target.EndUpdate();
}
