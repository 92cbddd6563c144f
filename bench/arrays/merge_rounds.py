#!/usr/bin/python3
"""Merges the CSVs of several rounds of one side into one: per row, the median over the rounds
of each timing column; the other columns come from the first round.

    merge_rounds.py OUT.csv ROUND1.csv [ROUND2.csv ...]
"""
import csv
import statistics
import sys

TIMINGS = ("median_ns", "p10_ns", "p90_ns")


def main():
    out, inputs = sys.argv[1], sys.argv[2:]
    rounds = []
    for name in inputs:
        with open(name, newline="") as f:
            rounds.append(list(csv.DictReader(f)))
    fields = list(rounds[0][0].keys()) if rounds[0] else []
    with open(out, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=fields)
        w.writeheader()
        for i, row in enumerate(rounds[0]):
            merged = dict(row)
            for column in TIMINGS:
                values = []
                for r in rounds:
                    try:
                        values.append(float(r[i][column]))
                    except (IndexError, KeyError, TypeError, ValueError):
                        pass
                if values:
                    merged[column] = repr(statistics.median(values))
            w.writerow(merged)
    return 0


if __name__ == "__main__":
    sys.exit(main())
