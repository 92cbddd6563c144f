#!/usr/bin/env bash
# Runs one server script test when scripts/db-servers has started the servers; exit 77 (skipped)
# otherwise. Usage: run_server_test.sh SERVERS_DIR CMAKE VYX SCRIPT RUNNER
set -euo pipefail
servers_dir=$1 cmake=$2 vyx=$3 script=$4 runner=$5
if [ ! -r "$servers_dir/dbi.ini" ]; then
  echo "database servers are not running (no $servers_dir/dbi.ini): skipped"
  exit 77
fi
export VYX_DBI_CONFIG_DIR=$servers_dir
# Under the leak checker, add the database client libraries' own suppressions to the run's.
if [[ "${LSAN_OPTIONS:-}" == *suppressions=* ]]; then
  global=$(sed 's/.*suppressions=\([^:]*\).*/\1/' <<<"$LSAN_OPTIONS")
  merged=$(mktemp "${TMPDIR:-/tmp}/vyx-lsan.XXXXXX")
  cat "$global" "$(dirname "$0")/lsan-clients.supp" > "$merged"
  export LSAN_OPTIONS=${LSAN_OPTIONS/suppressions=$global/suppressions=$merged}
  "$cmake" -DVYX="$vyx" -DSCRIPT="$script" -P "$runner" && status=0 || status=$?
  rm -f "$merged"
  exit $status
fi
exec "$cmake" -DVYX="$vyx" -DSCRIPT="$script" -P "$runner"
