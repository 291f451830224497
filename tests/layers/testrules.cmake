# The rules of the test files hold with and without batches: a scratch
# project of one test folder, configured both ways, stops at each trap with
# the file, the line and the rule; a file that keeps the rules passes; and
# the build folder configures again when a test file changes.
#   cmake -DKX_SOURCE=<checkout> -DKX_BUILD=<build folder> -DKX_TEST_RULES_TOOL=<checker>
#         -DWORK=<scratch folder> -P testrules.cmake
cmake_minimum_required(VERSION 3.22)
file(REMOVE_RECURSE "${WORK}")
set(failures "")

# A test file of the scratch folder: name, then its text.
function(write_test name text)
  file(WRITE "${WORK}/src/platform/${name}" "${text}")
endfunction()

# Configures the scratch project with and without batches; each must stop,
# naming every "file:line: rule" pattern given.
function(expect_stop case)
  foreach(unity ON OFF)
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -S "${WORK}/src" -B "${WORK}/build-${unity}" -DKX_UNITY_BUILD=${unity}
              "-DKX_TEST_RULES_TOOL=${KX_TEST_RULES_TOOL}" "-DKX_SOURCE=${KX_SOURCE}"
      RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    # CMake wraps the message's lines.
    string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
    if(NOT failed)
      string(APPEND failures "${case} (KX_UNITY_BUILD=${unity}): configure did not stop\n")
    endif()
    foreach(pattern IN LISTS ARGN)
      if(NOT out MATCHES "${pattern}")
        string(APPEND failures "${case} (KX_UNITY_BUILD=${unity}): no \"${pattern}\" in\n${out}\n")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
  file(REMOVE_RECURSE "${WORK}/src/platform")
endfunction()

file(WRITE "${WORK}/src/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.22)
project(kxtraps LANGUAGES NONE)
include(\"\${KX_SOURCE}/cmake/KxLibrary.cmake\")
add_subdirectory(platform)
")
set(folder_cmake "kx_tests(LIBS kxplatform)\n")
set(test_class "
class tst_X : public QObject
{
    Q_OBJECT
private slots:
    void run() {}
};
QTEST_MAIN(tst_X)
")

# A QTest::toString specialisation laid out by a formatter, indented.
file(WRITE "${WORK}/src/platform/CMakeLists.txt" "${folder_cmake}")
write_test(tst_totext.cpp "#include <QtTest>
struct Point { int x; };
namespace QTest {
    template <>
    char *toString(const Point &p) { return qstrdup(QByteArray::number(p.x)); }
}
${test_class}")
expect_stop("indented specialisation" "tst_totext\\.cpp:4: a specialisation \\(template <>\\) stands at column 0")

# Two files with the same helper left out of the unnamed namespace (the
# second after a specialisation of its own).
file(WRITE "${WORK}/src/platform/CMakeLists.txt" "${folder_cmake}")
set(fixture "struct Fixture
{
    int value();
};
int Fixture::value() { return 1; }
")
string(REPLACE "tst_X" "tst_fixturea" cls "${test_class}")
write_test(tst_fixturea.cpp "#include <QtTest>
${fixture}${cls}")
string(REPLACE "tst_X" "tst_fixtureb" cls "${test_class}")
write_test(tst_fixtureb.cpp "#include <QtTest>
namespace { struct Point { int x; }; }
namespace QTest {
template <>
char *toString(const Point &p) { return qstrdup(QByteArray::number(p.x)); }
}
${fixture}${cls}")
expect_stop("file-level helper" "tst_fixturea\\.cpp:2: the class Fixture has external linkage"
            "tst_fixtureb\\.cpp:7: the class Fixture has external linkage")

# A using-directive in a file compiled at the top level of its batch.
file(WRITE "${WORK}/src/platform/CMakeLists.txt" "${folder_cmake}")
write_test(tst_directive.cpp "#include <QtTest>
namespace { enum class Mode { A }; }
Q_DECLARE_METATYPE(Mode)
using namespace std;
${test_class}")
expect_stop("using-directive" "tst_directive\\.cpp:4: a file-level using-directive")

# A file that keeps the rules: helpers in the unnamed namespace, a
# specialisation at column 0, directives inside functions, text that only
# looks like declarations.
file(WRITE "${WORK}/good/tst_good.cpp" "#include <QtTest>
namespace {
struct Point { int x; };
const char *kText = R\"(namespace QTest { } int f() { return 0; })\";
int twice(int v) { return 2 * v; }
} // namespace
namespace QTest {
template <>
char *toString(const Point &p) { return qstrdup(QByteArray::number(p.x)); }
} // namespace QTest
Q_DECLARE_METATYPE(Point)
static int counter = 0;
const int kLimit = 1'000;
class tst_Good : public QObject
{
    Q_OBJECT
private slots:
    void run();
};
void tst_Good::run()
{
    using namespace std;
    QCOMPARE(twice(kLimit + counter), 2'000);
    QVERIFY(kText);
}
QTEST_MAIN(tst_Good)
")
execute_process(
  COMMAND "${CMAKE_COMMAND}" "-DKX_TEST_RULES_TOOL=${KX_TEST_RULES_TOOL}" "-DFILES=${WORK}/good/tst_good.cpp"
          -P "${KX_SOURCE}/cmake/KxTestRules.cmake"
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  string(APPEND failures "a file that keeps the rules was refused:\n${out}\n")
endif()

# An edit to a test file configures the build folder again.
file(GLOB some_test "${KX_SOURCE}/tests/core/tst_*.cpp")
list(GET some_test 0 some_test)
set(rerun "")
if(EXISTS "${KX_BUILD}/build.ninja")
  # The statement that runs configure again, and what it depends on.
  file(STRINGS "${KX_BUILD}/build.ninja" rerun REGEX "^build build\\.ninja.*: RERUN_CMAKE ")
elseif(EXISTS "${KX_BUILD}/CMakeFiles/Makefile.cmake")
  file(READ "${KX_BUILD}/CMakeFiles/Makefile.cmake" rerun)
  string(REGEX REPLACE ".*set\\(CMAKE_MAKEFILE_DEPENDS([^)]*)\\).*" "\\1" rerun "${rerun}")
endif()
string(FIND "${rerun}" "${some_test}" at)
if(at EQUAL -1)
  string(APPEND failures "${some_test} is not among the build folder's configure dependencies\n")
endif()

file(REMOVE_RECURSE "${WORK}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "the test files' rules hold with and without batches")
