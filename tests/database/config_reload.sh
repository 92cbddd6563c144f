#!/usr/bin/env bash
# dbi.ini is read again when it changes: a name added later is found, and a file that no longer
# parses is reported once, on a line of its own, on standard output while the last good settings
# stay in force.
# Usage: config_reload.sh VYX SCRIPT
set -euo pipefail
vyx=$1 script=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '[db:first]\nurl = sqlite://:memory:\n' > "$dir/dbi.ini"
touch -d '-10 seconds' "$dir/dbi.ini"
VYX_DBI_CONFIG_DIR=$dir "$vyx" "$script" > "$dir/out" 2>&1 &
pid=$!
sleep 1
printf '[db:later]\nurl = sqlite://:memory:\n' > "$dir/dbi.ini"
touch -d '+2 seconds' "$dir/dbi.ini"
sleep 2.5
printf '[db:later\nurl = odbc://x\n' > "$dir/dbi.ini"
touch -d '+20 seconds' "$dir/dbi.ini"
wait "$pid"
expected=$(printf '%s\n' \
  '"can'"\\'"'t create dbi session for later"' \
  '0 "sqlite"' \
  "parse $dir/dbi.ini error:$dir/dbi.ini(1): unmatched '['" \
  '0 "sqlite"' \
  '0 "sqlite"')
actual=$(cat "$dir/out")
if [ "$actual" != "$expected" ]; then
  printf 'expected:\n%s\nactual:\n%s\n' "$expected" "$actual"
  exit 1
fi
