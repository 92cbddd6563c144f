#!/usr/bin/env bash
# ODBC sessions on the servers of scripts/db-servers, in the environment the server tests get,
# leave no driver log file behind (psqlODBC writes /tmp/psqlodbc_<program>_<user><pid>.log when
# its logging is on). Exit 77 (skipped) when the servers are not running, or were started by an
# older scripts/db-servers that wrote no driver list. The run is checked as every script test
# against the script's .out (and .err) file.
# Usage: odbc_driver_logs.sh SERVERS_DIR VYX SCRIPT CMAKE ACTUAL_DIR
set -euo pipefail
servers_dir=$1 vyx=$2 script=$3 cmake=$4 actual_dir=$5
if [ ! -r "$servers_dir/dbi.ini" ]; then
  echo "database servers are not running (no $servers_dir/dbi.ini): skipped"
  exit 77
fi
if [ ! -r "$servers_dir/odbcinst.ini" ]; then
  echo "the servers in $servers_dir were started without an ODBC driver list: restart them" \
       "(scripts/db-servers start): skipped"
  exit 77
fi
. "$(dirname "$0")/server_env.sh" "$servers_dir"
out=$(mktemp "${TMPDIR:-/tmp}/vyx-driver-logs.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/vyx-driver-logs.XXXXXX")
started=$(mktemp "${TMPDIR:-/tmp}/vyx-driver-logs.XXXXXX")
trap 'rm -f "$out" "$err" "$started"' EXIT
sleep 0.01  # files written from here on are newer than the mark
"$(dirname "$0")/with_client_suppressions.sh" "$vyx" "$script" >"$out" 2>"$err" &
pid=$!
status=0
wait "$pid" || status=$?
"$cmake" -DSCRIPT="$script" -DSTATUS=$status -DOUT_FILE="$out" -DERR_FILE="$err" \
  -DACTUAL_DIR="$actual_dir" -P "$(dirname "$0")/../../cmake/CheckRecordedRun.cmake"
# Process ids come round again: only files written since the start count. A glob, not find, which
# fails when another program's file in /tmp goes while it reads the folder.
shopt -s nullglob
for log in /tmp/psqlodbc_*"${pid}".log; do
  [ "$log" -nt "$started" ] || continue
  # the name ends in the user name and the process id: make sure the digits are the whole id
  if [[ "$(basename "$log" .log)" =~ [^0-9]${pid}$ ]]; then
    echo "driver log left behind: $log"
    rm -f "$log"
    exit 1
  fi
done
echo "no driver log left behind"
