#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of their own and runs the tests there:
# the first memory fault or undefined behaviour stops its program with a report.
#   scripts/sanitize.sh [ctest arguments...]
# BUILD_DIR (default build/asan), JOBS (default: the cores) and TEST_JOBS
# (default 4) may be set; SKIP_BUILD=1 runs the tests of a build already made.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$(realpath -m "${BUILD_DIR:-$root/build/asan}") # absolute: the tests run from inside it
jobs=${JOBS:-$(nproc)}
test_jobs=${TEST_JOBS:-4}

if [[ ${SKIP_BUILD:-0} != 1 ]]; then
    source scripts/ccache.sh
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    # The instrumented programs run several times slower than the usual limits allow.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_UNITY_BUILD=ON \
          -DKX_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
          -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
          -DKX_TEST_TIMEOUT=3600 >/dev/null
    cmake --build "$build" -j "$jobs"
fi

sandbox=$(mktemp -d /tmp/kx-asan-cluster.XXXXXX)
cleanup() { bash "$root/scripts/pg-sandbox.sh" stop "$sandbox" || true; rm -rf "$sandbox"; }
trap cleanup EXIT
eval "$(bash scripts/pg-sandbox.sh start "$sandbox")"

export QT_QPA_PLATFORM=offscreen
# The sanitizer's own dlopen looks a bare module name up on its library's run
# path, not the program's: the modules opened on first use are found here.
export LD_LIBRARY_PATH=$build/modules${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
# Leaks are looked for at each program's end; tests/lsan.supp names only what
# a system library itself leaks.
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QTEST_FUNCTION_TIMEOUT=3600000
cd "$build"
ctest --output-on-failure -j "$test_jobs" "$@"
