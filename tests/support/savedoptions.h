// The program's option records kept for a test that changes them. Header
// only: the support library sits below the core library, the tests that use
// this link it.
#pragma once

#include "core/kxoption.h"
#include "core/tooloptions.h"

namespace kxtest {

// The program options and the script-output options as they were when it was
// made, put back when it goes; a test (or a scope derived from this, which
// sets its own options in its constructor) changes them freely meanwhile.
struct SavedOptions
{
    TkxOption option = AppOption;
    TScriptOption script = ScriptOption;

    SavedOptions() = default;
    SavedOptions(const SavedOptions &) = delete;
    SavedOptions &operator=(const SavedOptions &) = delete;
    ~SavedOptions()
    {
        AppOption = option;
        ScriptOption = script;
    }
};

} // namespace kxtest
