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

t0=$(date +%s)
phase() { local now; now=$(date +%s); echo "== $1 took $((now - t0)) s"; t0=$now; }

bash scripts/setup.sh
phase setup

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# A precompiled header differs between builds only in what these cover; with
# them the cache hands the same header, and so every object built on it, to
# every clone.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Paths relative to the checkout, so every clone shares the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_UNITY_BUILD="$unity" >/dev/null
phase configure

cmake --build "$build" -j "$jobs"
phase build

sandbox=$(mktemp -d /tmp/kx-test-cluster.XXXXXX)
cleanup() { bash "$root/scripts/pg-sandbox.sh" stop "$sandbox" || true; rm -rf "$sandbox"; }
trap cleanup EXIT
eval "$(bash scripts/pg-sandbox.sh start "$sandbox")"
phase "test cluster start"

export QT_QPA_PLATFORM=offscreen
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" "$@") || status=$?
phase test
exit $status
