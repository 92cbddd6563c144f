#!/usr/bin/env bash
# Short run of the array benchmark: the driver's self-check always, and the cross-check against
# numpy when Debian's numpy is importable. Timings are printed, never judged.
#   bench_smoke.sh BENCH_ARRAYS_BINARY BENCH_SOURCE_DIR
set -euo pipefail
driver=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
"$driver" --short --csv "$work/ours.csv" || status=$?
[ -s "$work/ours.csv" ] || exit "${status/#0/1}"
if [ "$status" -ne 0 ]; then
  echo "bench_arrays failed (status $status): the cross-check below covers the rows it finished"
fi

if /usr/bin/python3 -c "import numpy" 2>/dev/null; then
  /usr/bin/python3 "$src/numpy_bench.py" --short --cases "$work/ours.csv" --out "$work/numpy.csv"
  /usr/bin/python3 "$src/compare_table.py" "$work/ours.csv" "$work/numpy.csv" || status=1
else
  echo "numpy not importable: cross-check skipped (scripts/setup --bench installs it)"
fi
exit "$status"
