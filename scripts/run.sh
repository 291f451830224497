#!/usr/bin/env bash
# Starts the program on a private sample database:
#   scripts/run.sh [program arguments...]
# Installs what is missing, builds the program in build/run, starts (and on
# the first run creates) a PostgreSQL 15 cluster in build/run-sandbox, loads
# scripts/sample.sql into its database "kxsample" once (with the debugger and
# statement-statistics extensions, as in the test cluster), and starts the program
# logged on to it. The cluster's data and its port stay in build/run-sandbox
# between runs; the cluster itself is stopped when the program ends.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-$root/build/run}
sandbox=$root/build/run-sandbox

bash scripts/setup.sh

source scripts/ccache.sh
# The same unity build as scripts/test.sh: the program that runs is the one
# the tests ran against, and it builds faster.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_UNITY_BUILD=ON \
      -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF >/dev/null
if [ ! -x "$build/src/app/kestrix" ]; then
  # The program alone, from nothing and without the compiler cache, is about
  # 7 CPU-minutes of compiling (6.4 measured on a quiet machine; its first
  # build took 3 min 49 s on two cores); later builds redo only what changed.
  cores=$(nproc)
  echo "run: first build of the program: about $(( (7 + cores - 1) / cores + 1 )) minutes on $cores cores" \
       "(less where the compiler cache already holds it); later runs rebuild only what changed"
fi
cmake --build "$build" -j "$(nproc)" --target kestrix

mkdir -p "$sandbox"
# The sample cluster keeps its port from run to run (another free one only
# when that one is taken), so saved profiles and workspace entries still match.
eval "$(KX_SANDBOX_KEEP_PORT=1 bash scripts/pg-sandbox.sh start "$sandbox")"
stop_cluster() { bash "$root/scripts/pg-sandbox.sh" stop "$sandbox" || true; }
trap stop_cluster EXIT

# The sample belongs to the ordinary login role, so the program works as a
# normal user would; pg_monitor lets it watch sessions and locks.
user=$KX_TEST_USER
user_password=$KX_TEST_PASSWORD
super_psql() { psql -X -q -v ON_ERROR_STOP=1 -d postgres "$@"; }
if [ -z "$(super_psql -tAc "SELECT 1 FROM pg_database WHERE datname = 'kxsample'")" ]; then
  echo "run: loading the sample database"
  super_psql -c "CREATE DATABASE kxsample OWNER $user" -c "GRANT pg_monitor TO $user"
  if ! PGUSER=$user PGPASSWORD=$user_password psql -X -q -v ON_ERROR_STOP=1 -d kxsample \
         -f scripts/sample.sql >/dev/null; then
    super_psql -c "DROP DATABASE kxsample"  # so that the next run loads it again
    echo "run: scripts/sample.sql failed to load" >&2
    exit 1
  fi
fi
# The debugger and the statement statistics need their extensions in the
# sample database, as in the test cluster (pg-sandbox.sh preloads both
# libraries); on every run, so that a sample loaded by an older run gets them.
psql -X -q -v ON_ERROR_STOP=1 -d kxsample -c "SET client_min_messages = warning" \
  -c "CREATE EXTENSION IF NOT EXISTS pldbgapi" -c "CREATE EXTENSION IF NOT EXISTS pg_stat_statements"

# The password reaches the program through the environment, never on the
# command line, where every local user could read it in the process list.
program=("$build/src/app/kestrix" "/U=$user" "/D=kxsample" "/H=$PGHOST" "/P=$PGPORT" "$@")
env_for_program=(env -u PGUSER -u PGDATABASE -u PGHOST -u PGPORT -u KX_TEST_USER -u KX_TEST_PASSWORD
                 -u KX_SANDBOX_SOCKET_DIR "PGPASSWORD=$user_password")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting the program on a virtual display (xvfb-run)"
  "${env_for_program[@]}" xvfb-run -a -s "-screen 0 1280x900x24" "${program[@]}"
else
  "${env_for_program[@]}" "${program[@]}"
fi
