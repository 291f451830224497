#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, coverage and address and
# undefined-behaviour checks (in build/fuzz), then runs them.
#
#   scripts/fuzz.sh                  every target, 60 seconds each (KX_FUZZ_SECONDS)
#   scripts/fuzz.sh quoting 600      fuzz_quoting for 600 seconds
#   scripts/fuzz.sh --build          build only
#   scripts/fuzz.sh --list           the target names
#
# A run starts from the seeds in fuzz/corpus/<target>/ and keeps what it
# learns in build/fuzz/corpus/<target>/; an input that fails is written to
# build/fuzz/findings/<target>/ (rerun it with build/fuzz/fuzz/fuzz_<target> FILE).
# KX_FUZZ_JOBS sets the build's parallel jobs (default 3), KX_FUZZ_PARALLEL how
# many targets run at the same time (default 1).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"

targets=()
for f in "$root"/fuzz/fuzz_*.cpp; do
  n="$(basename "$f" .cpp)"
  targets+=("${n#fuzz_}")
done

case "${1:-}" in
  --list) printf '%s\n' "${targets[@]}"; exit 0 ;;
esac

# The fuzzer and sanitizer run-time libraries are an optional part of the
# set-up: the normal and CI builds never need them.
bash "$root/scripts/setup.sh" --fuzz >/dev/null

source "$root/scripts/ccache.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKX_FUZZ=ON -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF >/dev/null
fi

selected=("${targets[@]}")
seconds=${KX_FUZZ_SECONDS:-60}
if [ -n "${1:-}" ] && [ "$1" != "--build" ]; then
  if [ ! -f "$root/fuzz/fuzz_$1.cpp" ]; then
    echo "no target '$1'; targets: ${targets[*]}" >&2
    exit 2
  fi
  selected=("$1")
  seconds="${2:-60}"
fi

cmake --build "$build" -j "${KX_FUZZ_JOBS:-3}" --target "${selected[@]/#/fuzz_}"
[ "${1:-}" = "--build" ] && exit 0

# The leak check at the end of a run skips only what tests/lsan.supp names
# (what a system library leaks by itself), as in scripts/sanitize.sh.
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}

# One target's run; its summary goes to findings/<target>/summary.
run_target() {
  local t=$1 log="$build/findings/$1/last-run.log" summary="$build/findings/$1/summary"
  {
    echo "fuzz_$t: $seconds s"
    if "$build/fuzz/fuzz_$t" "$build/corpus/$t" "$root/fuzz/corpus/$t" \
         -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
         -artifact_prefix="$build/findings/$t/" >"$log" 2>&1; then
      grep -E '^stat::number_of_executed_units|^Done' "$log" | sed 's/^/  /'
    else
      echo "  FINDING (see $log):"
      grep -E 'ERROR|property failed|runtime error|Test unit written' "$log" | head -5 | sed 's/^/  /'
      return 1
    fi
  } >"$summary"
}

status=0
running=0
for t in "${selected[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "${KX_FUZZ_PARALLEL:-1}" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
for t in "${selected[@]}"; do
  cat "$build/findings/$t/summary"
done
exit $status
