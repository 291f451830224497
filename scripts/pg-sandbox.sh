#!/usr/bin/env bash
# A private PostgreSQL 15 cluster for tests and for trying the program.
#   pg-sandbox.sh start DIR   creates (first time) and starts the cluster in DIR,
#                             then prints the client environment as shell exports;
#                             on a free port, or with KX_SANDBOX_KEEP_PORT=1 on the
#                             port of its last start while that one is free
#   pg-sandbox.sh stop DIR    stops it
#   pg-sandbox.sh env DIR     prints the environment of a running cluster again
# The cluster listens on 127.0.0.1 (password authentication) and on a socket in DIR.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|env DIR" >&2; exit 2; }

pgbin=$(ls -d /usr/lib/postgresql/15/bin 2>/dev/null || true)
[ -n "$pgbin" ] || { echo "pg-sandbox: PostgreSQL 15 is not installed (run scripts/setup.sh)" >&2; exit 1; }

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
data="$dir/data"

# initdb refuses to run as root, so the server runs as the postgres OS user then.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

port_taken() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Ports are drawn below the kernel's range for outgoing connections: a port
# that a client socket holds there refuses the server's bind although nothing
# listens on it (with many test connections open, that happened).
free_port() {
  local p low=20000 high=32767 eph_low
  eph_low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  if [ "${eph_low:-32768}" -gt $((low + 1000)) ]; then high=$((eph_low - 1)); fi
  for _ in $(seq 1 200); do
    p=$(( low + RANDOM % (high - low + 1) ))
    if ! port_taken "$p"; then
      echo "$p"; return 0
    fi
  done
  echo "pg-sandbox: no free port found" >&2; return 1
}

print_env() {
  # shellcheck disable=SC1091
  . "$dir/credentials"
  cat <<ENV
export PGHOST=127.0.0.1
export PGPORT=$port
export PGDATABASE=kxtest
export PGUSER=kxsuper
export PGPASSWORD=$super_password
export KX_TEST_USER=kxuser
export KX_TEST_PASSWORD=$user_password
export KX_SANDBOX_SOCKET_DIR=$dir
ENV
}

case "$cmd" in
start)
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; chmod 700 "$dir"; fi
  if [ ! -f "$data/PG_VERSION" ]; then
    super_password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
    user_password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
    pwfile=$(mktemp)
    printf '%s\n' "$super_password" > "$pwfile"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$pwfile"
    as_owner "$pgbin/initdb" -D "$data" -U kxsuper --pwfile="$pwfile" \
      --encoding=UTF8 --locale=C.UTF-8 --auth-local=trust --auth-host=scram-sha-256 >/dev/null
    rm -f "$pwfile"
    umask 077
    printf 'super_password=%s\nuser_password=%s\nport=\n' "$super_password" "$user_password" > "$dir/credentials"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/credentials"
    fresh=1
  else
    fresh=0
  fi
  # A cluster already running is left as it is: its port is the one its
  # server holds (postmaster.pid), and only the environment is printed.
  if [ "$fresh" = 0 ] && as_owner "$pgbin/pg_ctl" -D "$data" status >/dev/null 2>&1; then
    port=$(sed -n 4p "$data/postmaster.pid")
    sed -i "s/^port=.*/port=$port/" "$dir/credentials"
    # shellcheck disable=SC1091
    . "$dir/credentials"
    print_env
    exit 0
  fi
  # With KX_SANDBOX_KEEP_PORT=1 (the sample cluster of scripts/run.sh) the
  # cluster starts on the port of its last run while that one is free, so the
  # profiles and workspace entries saved against it still match.
  port=
  if [ "${KX_SANDBOX_KEEP_PORT:-}" = 1 ]; then
    port=$(sed -n 's/^port=\([0-9][0-9]*\)$/\1/p' "$dir/credentials")
    if [ -n "$port" ] && port_taken "$port"; then port=; fi
  fi
  [ -n "$port" ] || port=$(free_port)
  sed -i "s/^port=.*/port=$port/" "$dir/credentials"
  as_owner tee "$data/postgresql.auto.conf" >/dev/null <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
shared_preload_libraries = 'plugin_debugger,pg_stat_statements'
# Every test runs at once: the default 5000 statements are overrun and a
# test's own recorded statements evicted before it reads them.
pg_stat_statements.max = 100000
max_connections = 200
fsync = off
synchronous_commit = off
full_page_writes = off
log_min_messages = warning
CONF
  as_owner tee "$data/pg_hba.conf" >/dev/null <<HBA
local all all trust
host  all all 127.0.0.1/32 scram-sha-256
HBA
  # A port found free can still be taken before the server binds it: try
  # another one then.
  for attempt in 1 2 3 4 5; do
    if as_owner "$pgbin/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 start >/dev/null; then
      break
    fi
    [ "$attempt" -lt 5 ] || { echo "pg-sandbox: the server did not start (see $dir/server.log)" >&2; exit 1; }
    port=$(free_port)
    sed -i "s/^port=.*/port=$port/" "$dir/credentials"
    as_owner sed -i "s/^port = .*/port = $port/" "$data/postgresql.auto.conf"
  done
  # shellcheck disable=SC1091
  . "$dir/credentials"
  if [ "$fresh" = 1 ]; then
    psql_local() { as_owner "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U kxsuper "$@"; }
    psql_local -d postgres -c "CREATE ROLE kxuser LOGIN PASSWORD '$user_password'" \
                           -c "CREATE DATABASE kxtest"
    psql_local -d kxtest -c "CREATE EXTENSION IF NOT EXISTS pldbgapi" \
                         -c "CREATE EXTENSION IF NOT EXISTS pg_stat_statements" \
                         -c "GRANT CREATE ON DATABASE kxtest TO kxuser"
  fi
  print_env
  ;;
stop)
  if [ -f "$data/postmaster.pid" ]; then
    as_owner "$pgbin/pg_ctl" -D "$data" -m fast -w stop >/dev/null || true
  fi
  ;;
env)
  # shellcheck disable=SC1091
  . "$dir/credentials"
  print_env
  ;;
*)
  echo "usage: $0 start|stop|env DIR" >&2; exit 2 ;;
esac
