#!/usr/bin/env bash
# Runs a command; under the leak checker (LSAN_OPTIONS naming a suppressions file) the database
# client libraries' own suppressions (lsan-clients.supp) are added to the run's.
#   with_client_suppressions.sh COMMAND [ARGS...]
set -euo pipefail
if [[ "${LSAN_OPTIONS:-}" == *suppressions=* ]]; then
  global=$(sed 's/.*suppressions=\([^:]*\).*/\1/' <<<"$LSAN_OPTIONS")
  merged=$(mktemp "${TMPDIR:-/tmp}/vyx-lsan.XXXXXX")
  trap 'rm -f "$merged"' EXIT
  cat "$global" "$(dirname "$0")/lsan-clients.supp" > "$merged"
  export LSAN_OPTIONS=${LSAN_OPTIONS/suppressions=$global/suppressions=$merged}
  "$@" && status=0 || status=$?
  exit $status
fi
exec "$@"
