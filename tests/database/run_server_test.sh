#!/usr/bin/env bash
# Runs one server script test when scripts/db-servers has started the servers; exit 77 (skipped)
# otherwise. With --encoding ENCODING, the script reads a copy of the servers' dbi.ini whose ODBC
# statement text encoding (default.odbc_sql_encoding) is ENCODING.
# Usage: run_server_test.sh SERVERS_DIR [--encoding ENCODING] COMMAND [ARGS...]
set -euo pipefail
servers_dir=$1
shift
encoding=
if [ "${1:-}" = --encoding ]; then
  encoding=$2
  shift 2
fi
if [ ! -r "$servers_dir/dbi.ini" ]; then
  echo "database servers are not running (no $servers_dir/dbi.ini): skipped"
  exit 77
fi
. "$(dirname "$0")/server_env.sh" "$servers_dir"
if [ -n "$encoding" ]; then
  config=$(mktemp -d "${TMPDIR:-/tmp}/vyx-dbi.XXXXXX")
  trap 'rm -rf "$config"' EXIT
  (umask 077 && sed "s/^odbc_sql_encoding *=.*/odbc_sql_encoding = $encoding/" "$servers_dir/dbi.ini" > "$config/dbi.ini")
  export VYX_DBI_CONFIG_DIR=$config
fi
# Under the leak checker the database client libraries' own suppressions are added to the run's.
"$(dirname "$0")/with_client_suppressions.sh" "$@"
