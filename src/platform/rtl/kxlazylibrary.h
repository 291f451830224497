// Shared libraries opened on first use. A library that only some commands
// need (the database client, the workbook archive) is not linked: the program
// defines the functions it calls with the library's own names and signatures,
// each calling through a table whose slots first hold a stub that opens the
// library, fills the table and calls on; after that a call costs one indirect
// jump. This keeps the library and everything it brings out of the start-up.
#pragma once

#include <QString>

#include <mutex>

namespace kxlazy {

// Opens the library by its file name; null, with the loader's message in
// *error, when it cannot be opened.
void *OpenLibrary(const char *soname, QString *error);
// The address of a function of an open library; null, with a message naming
// it in *error, when the library lacks it.
void *FindFunction(void *handle, const char *soname, const char *name, QString *error);

// The file of the open library that holds the address (a function found in
// it); empty when none does.
QString LibraryFileOf(const void *address);

template <typename F>
bool Resolve(void *handle, const char *soname, const char *name, F &slot, QString *error)
{
    slot = reinterpret_cast<F>(FindFunction(handle, soname, name, error));
    return slot != nullptr;
}

// Whether a library has been opened, or why it could not be.
struct TkxLazyState
{
    std::once_flag once;
    bool loaded = false;
    QString error;
};

// Opens the library once (any thread) and fills Table through resolve(handle,
// table, error), which looks each function up and returns false at the first
// one missing. True when the table holds the library's functions.
template <typename Table, typename ResolveAll>
bool LoadOnce(TkxLazyState &state, const char *soname, Table &table, ResolveAll resolve)
{
    std::call_once(state.once, [&] {
        void *handle = OpenLibrary(soname, &state.error);
        if (!handle)
            return;
        Table found{};
        if (!resolve(handle, found, state.error))
            return;
        table = found;
        state.loaded = true;
    });
    return state.loaded;
}

// The stub in a table slot before the library is open: Load opens it and
// fills the table (or throws), then the call goes on to the function found.
template <typename Table, Table &Tab, void (*Load)(), typename F>
struct TkxLazyStub;

template <typename Table, Table &Tab, void (*Load)(), typename R, typename... A>
struct TkxLazyStub<Table, Tab, Load, R (*)(A...)>
{
    using Fn = R (*)(A...);
    template <Fn Table::*Slot>
    static R call(A... args)
    {
        Load();
        return (Tab.*Slot)(args...);
    }
};

} // namespace kxlazy
