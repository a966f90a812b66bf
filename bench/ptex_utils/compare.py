#!/usr/bin/env python3
"""Runs two builds of ptex_utils_bench side by side and prints old time / new time per benchmark.

usage: compare.py OLD_BINARY NEW_BINARY [--rounds N] [--filter REGEX]

For each operation (the part of a name before the first '/') the two binaries run one after the
other, and the whole sequence repeats N times (default 3), so both see the same machine load.
Each benchmark's figure is the fastest of its rounds (load only ever slows a run down). Ratios
above 1 mean the new build is faster.
"""

import argparse
import json
import re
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
    listed = subprocess.run([args.new, "--benchmark_list_tests=true",
                             "--benchmark_filter=" + args.filter],
                            check=True, capture_output=True, text=True).stdout.split()
    operations = sorted({name.split("/")[0] for name in listed})
    times = {"old": {}, "new": {}}
    for _ in range(args.rounds):
        for op in operations:
            for side, binary in (("old", args.old), ("new", args.new)):
                for name, t in run(binary, "^" + re.escape(op) + "/").items():
                    if re.search(args.filter, name):
                        times[side].setdefault(name, []).append(t)
    print(f"{'benchmark':40} {'old':>12} {'new':>12} {'old/new':>8}")
    for name in listed:
        olds, news = times["old"].get(name), times["new"].get(name)
        if not olds or not news:
            continue
        o, n = min(olds), min(news)
        print(f"{name:40} {o:12.1f} {n:12.1f} {o / n:8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
