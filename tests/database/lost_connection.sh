#!/usr/bin/env bash
# Lost connections: runs lost/lost_connection.vyx against throwaway servers of its own (so the
# other database tests keep theirs), stops the servers once the script has opened its sessions
# and starts them again once it has seen the outage; the run is checked as every script test
# against the script's .out (and .err) file. Exit 77 (skipped) when the servers are not installed.
# Usage: lost_connection.sh DB_SERVERS_SCRIPT VYX SCRIPT CMAKE ACTUAL_DIR
set -euo pipefail
db_servers=$1 vyx=$2 script=$3 cmake=$4 actual_dir=$5
if ! command -v mariadbd >/dev/null || [ ! -x /usr/lib/postgresql/15/bin/pg_ctl ]; then
  echo "PostgreSQL or MariaDB is not installed: skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vyx-lost.XXXXXX")
chmod 755 "$work"  # the PostgreSQL server may run as another user
export VYX_DB_SERVERS_DIR=$work/servers
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  "$db_servers" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$db_servers" start >/dev/null
. "$(dirname "$0")/server_env.sh" "$VYX_DB_SERVERS_DIR"
"$(dirname "$0")/with_client_suppressions.sh" "$vyx" "$script" >"$work/out" 2>"$work/err" &
pid=$!

# Waits (60 s at most) for a line of the script's output.
wait_for() {
  for _ in $(seq 1 600); do
    grep -qxF "\"$1\"" "$work/out" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
report() {
  printf '%s\n--- output:\n' "$1"
  cat "$work/out"
  printf -- '--- errors:\n'
  cat "$work/err"
  exit 1
}
wait_for "servers up, sessions open" || report "the script did not open its sessions"
"$db_servers" pause
wait_for "outage seen" || report "the script did not see the outage"
"$db_servers" resume
status=0
wait "$pid" || status=$?
pid=
"$cmake" -DSCRIPT="$script" -DSTATUS=$status -DOUT_FILE="$work/out" -DERR_FILE="$work/err" \
  -DACTUAL_DIR="$actual_dir" -P "$(dirname "$0")/../../cmake/CheckRecordedRun.cmake"
