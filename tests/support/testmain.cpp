// The main of a folder's test program: `<folder>_tests tst_x [Qt Test
// arguments]` runs the tests of tst_x.cpp, as that file's own program did.
#include "support/testprogram.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

std::map<std::string, kxtest::TestMain> &entries()
{
    static std::map<std::string, kxtest::TestMain> all;
    return all;
}

} // namespace

kxtest::TestProgramEntry::TestProgramEntry(const char *file, TestMain main)
{
    std::string name(file);
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    entries()[name] = main;
}

int main(int argc, char *argv[])
{
    const auto found = argc > 1 ? entries().find(argv[1]) : entries().end();
    if (found == entries().end()) {
        std::fprintf(stderr, "usage: %s TEST [Qt Test arguments]\nTEST is one of:", argc > 0 ? argv[0] : "tests");
        for (const auto &entry : entries())
            std::fprintf(stderr, " %s", entry.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The test sees the program and its own arguments, as from a program of its own.
    for (int i = 1; i + 1 < argc; ++i)
        argv[i] = argv[i + 1];
    argv[--argc] = nullptr;
    return found->second(argc, argv);
}
