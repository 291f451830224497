// A folder's tests are one program: each test file registers its test class's
// main under the file's name (tst_x), and the program runs the one its first
// argument names (tests/support/testmain.cpp). Qt Test's main macros all end
// in QTEST_MAIN_WRAPPER, so a test file keeps its QTEST_MAIN and everything
// that macro does for it (the application, initMain, the source path).
// A test file with a main() of its own is a program of its own.
#pragma once
#ifdef __cplusplus
#include <QtTest>

namespace kxtest {
using TestMain = int (*)(int argc, char **argv);
struct TestProgramEntry
{
    TestProgramEntry(const char *file, TestMain main);
};
} // namespace kxtest

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                                            \
    static int kxTestMain_##TestObject(int argc, char *argv[])                                                         \
    {                                                                                                                  \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                                                                        \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                             \
        __VA_ARGS__                                                                                                    \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }                                                                                                                  \
    static const ::kxtest::TestProgramEntry kxTestEntry_##TestObject(__FILE__, kxTestMain_##TestObject);
#endif
