// How the program's modal dialogs run: exec(), or a hook that tests install
// so that a dialog is answered without a person.
#pragma once

#include <functional>
#include <utility>

// The hook of one dialog class; an empty hook restores exec().
template <class Dialog>
class TkxExecHook
{
public:
    using Hook = std::function<int(Dialog &)>;

    static void Set(Hook hook) { slot() = std::move(hook); }
    // Runs the dialog modally, through the hook when one is set.
    static int Exec(Dialog &dialog) { return slot() ? slot()(dialog) : dialog.exec(); }

private:
    static Hook &slot()
    {
        static Hook hook;
        return hook;
    }
};

// What a dialog class with a hook declares: the hook's type and its setter
// (nullptr restores exec()).
template <class Dialog>
struct TkxExecHooked
{
    using TExecHook = std::function<int(Dialog &)>;
    static void SetExecHook(TExecHook hook) { TkxExecHook<Dialog>::Set(std::move(hook)); }
};
