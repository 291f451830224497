// An object comparison run whole with local waits, each batch's scripts
// built at once: the comparison window drives the same run from the answers.
// Header only, for the tests that link the analysis library.
#pragma once

#include "analysis/objectcompare.h"

#include <functional>

namespace kxtest {

// Pairs the objects, compares the scripts of every pair and reports each row
// the choice shows through `add` as it is found: pairs, then side 1's objects
// without a partner, then side 2's. A pair whose script could not be read on
// either side is always listed, as kCompareScriptError with the side and the
// reason, never compared. `stopped` is asked before each object;
// false when it stopped the run. The script options the run changes (no
// schema prefix when both places are specific, no indexes, no data) are put
// back on every way out.
inline bool CompareObjects(const kxanalysis::TCompareSide &side1, const kxanalysis::TCompareSide &side2,
                           const kxanalysis::TCompareChoice &choice,
                           const std::function<void(const kxanalysis::TCompareRow &)> &add,
                           const std::function<bool()> &stopped = {})
{
    const kxanalysis::TCompareScriptOptions options(choice.BothSpecific);
    const auto stop = [&stopped] { return stopped && stopped(); };
    kxanalysis::TCompareRun run(side1.Objects, side2.Objects, choice);
    kxanalysis::TCompareRun::TBatch batch;
    while (true) {
        if (stop())
            return false;
        if (!run.NextBatch(batch))
            break;
        const QList<kxanalysis::TCompareScript> scripts2 = side2.Scripts(batch.ObjectType, batch.Objects2);
        const QList<kxanalysis::TCompareScript> scripts1 = side1.Scripts(batch.ObjectType, batch.Objects1);
        if (!run.Compare(batch, scripts1, scripts2, add, stop))
            return false;
    }
    return run.AddUnpaired(add, stop);
}

} // namespace kxtest
