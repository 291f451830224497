#!/usr/bin/env bash
# Installs, builds and tests everything from nothing: what CI runs.
#   scripts/test.sh [ctest arguments...]
# BUILD_DIR (default build/ci) and KX_UNITY_BUILD (default ON) may be set.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-$root/build/ci}
unity=${KX_UNITY_BUILD:-ON}
jobs=$(nproc)
# A test program spends much of its time waiting for the server or for its
# windows' events, not computing: twelve run at a time on a machine of fewer
# cores (on two cores, eight at a time left a third of the processors idle;
# twelve keep both busy), one a core beyond that.
test_jobs=$(( jobs < 12 ? 12 : jobs ))

t0=$(date +%s)
phase() { local now; now=$(date +%s); echo "== $1 took $((now - t0)) s"; t0=$now; }

bash scripts/setup.sh
phase setup

source scripts/ccache.sh
# The benchmarks are built on request only (README.md says how).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_UNITY_BUILD="$unity" \
      -DKX_BUILD_BENCH=OFF -DKX_SOLO_CLUSTER=ON >/dev/null
phase configure

cmake --build "$build" -j "$jobs"
phase build

sandbox=$(mktemp -d /tmp/kx-test-cluster.XXXXXX)
# The tests that need a cluster to themselves (the debug runs) get a second
# one, so that they run beside the others instead of alone at the end.
solo=$(mktemp -d /tmp/kx-solo-cluster.XXXXXX)
cleanup() {
  bash "$root/scripts/pg-sandbox.sh" stop "$sandbox" || true
  bash "$root/scripts/pg-sandbox.sh" stop "$solo" || true
  rm -rf "$sandbox" "$solo" "$solo.env"
}
trap cleanup EXIT
bash scripts/pg-sandbox.sh start "$solo" > "$solo.env" &
solo_start=$!
eval "$(bash scripts/pg-sandbox.sh start "$sandbox")"
wait "$solo_start"
export KX_SOLO_CLUSTER_ENV=$solo.env
phase "test clusters start"

export QT_QPA_PLATFORM=offscreen
status=0
(cd "$build" && ctest --output-on-failure -j "$test_jobs" "$@") || status=$?
phase test
exit $status
