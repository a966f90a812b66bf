#!/usr/bin/env python3
"""Runs two builds of ptex_utils_bench in turn and prints old time / new time per benchmark.

usage: compare.py OLD_BINARY NEW_BINARY [--rounds N] [--filter REGEX]

The binaries alternate for N rounds (default 3) so both see the same machine load; each
benchmark's figure is the median of its rounds. Ratios above 1 mean the new build is faster.
"""

import argparse
import json
import statistics
import subprocess
import sys


def run(binary, flt):
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_min_time=0.05",
         "--benchmark_filter=" + flt],
        check=True, capture_output=True, text=True).stdout
    return {b["name"]: b["real_time"] for b in json.loads(out)["benchmarks"]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--filter", default=".")
    args = ap.parse_args()
    times = {"old": {}, "new": {}}
    for _ in range(args.rounds):
        for side, binary in (("old", args.old), ("new", args.new)):
            for name, t in run(binary, args.filter).items():
                times[side].setdefault(name, []).append(t)
    print(f"{'benchmark':40} {'old':>12} {'new':>12} {'old/new':>8}")
    for name, olds in times["old"].items():
        news = times["new"].get(name)
        if not news:
            continue
        o, n = statistics.median(olds), statistics.median(news)
        print(f"{name:40} {o:12.1f} {n:12.1f} {o / n:8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
