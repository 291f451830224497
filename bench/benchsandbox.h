#pragma once

// What the benchmarks that run against the test cluster share.

#include "support/kxtestsupport.h"

#include <cstdio>

// Whether the environment that scripts/pg-sandbox.sh prints is set; when it
// is not, tells the person running the benchmark.
inline bool sandboxSet()
{
    if (kxtest::haveDatabase())
        return true;
    std::fprintf(stderr, "set the environment of scripts/pg-sandbox.sh first\n");
    return false;
}
