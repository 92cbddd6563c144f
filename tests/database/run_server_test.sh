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
# Under the leak checker the database client libraries' own suppressions are added to the run's.
exec "$(dirname "$0")/with_client_suppressions.sh" "$cmake" -DVYX="$vyx" -DSCRIPT="$script" -P "$runner"
