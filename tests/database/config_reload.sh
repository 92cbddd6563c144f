#!/usr/bin/env bash
# dbi.ini is read again when it changes: a name added later is found, and a file that no longer
# parses is reported once, on a line of its own, on standard output while the last good settings
# stay in force. The run is checked as every script test against reload/reload.out (and
# reload.err).
# Usage: config_reload.sh VYX SCRIPT CMAKE ACTUAL_DIR
set -euo pipefail
vyx=$1 script=$2 cmake=$3 actual_dir=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '[db:first]\nurl = sqlite://:memory:\n' > "$dir/dbi.ini"
touch -d '-10 seconds' "$dir/dbi.ini"
VYX_DBI_CONFIG_DIR=$dir "$vyx" "$script" > "$dir/out" 2> "$dir/err" &
pid=$!
# Each edit is made once the script has printed the line before its next sleep, however slowly
# it started (a sanitizer build on a busy machine takes seconds).
printed() {
  for _ in $(seq 600); do
    [ "$(wc -l < "$dir/out")" -ge "$1" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
}
printed 1
printf '[db:later]\nurl = sqlite://:memory:\n' > "$dir/dbi.ini"
touch -d '+2 seconds' "$dir/dbi.ini"
printed 2
printf '[db:later\nurl = odbc://x\n' > "$dir/dbi.ini"
touch -d '+20 seconds' "$dir/dbi.ini"
status=0
wait "$pid" || status=$?
"$cmake" -DSCRIPT="$script" -DSTATUS=$status -DOUT_FILE="$dir/out" -DERR_FILE="$dir/err" \
  -DACTUAL_DIR="$actual_dir" -P "$(dirname "$0")/../../cmake/CheckRecordedRun.cmake"
