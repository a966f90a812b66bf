#!/usr/bin/env python3
"""ptex.Filter.eval_many against the same loop in C++, and its speed-up with threads.

Writes one set of random queries (render-like footprints of one to eight texels) for a
texture, runs ptex_python_batch_loop (bench/python/batch_loop.cpp) on it, one thread, then
times eval_many on the same queries with threads=1 and with more threads. Each figure is the
best of --repeats passes; C++ and Python take turns for --rounds rounds, both held to one CPU
(--cpu) so that they meet the same machine. The results of both are compared bit for bit.

    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEZ_BUILD_TESTS=OFF
    cmake --build build-bench
    /usr/bin/python3 bench/python/batch_filter.py --build build-bench
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=str(ROOT / "build-bench"),
                   help="build folder with python/ and bench/python/ (default build-bench)")
    p.add_argument("--file", default=str(ROOT / "tests/data/ptex/big_tiled_u8_rgb.ptx"))
    p.add_argument("--filters", default="bilinear,box")
    p.add_argument("--queries", type=int, default=1_000_000)
    p.add_argument("--repeats", type=int, default=5)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--threads", default="1,2,4,8",
                   help="thread counts for the speed-up (default 1,2,4,8)")
    p.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)),
                   help="the CPU of the one-thread comparison (default the last usable one)")
    return p.parse_args()


def make_queries(tex, n, seed=11):
    rng = np.random.default_rng(seed)
    faces = rng.integers(0, tex.num_faces, n).astype(np.int32)
    texel = np.array([1.0 / f.width for f in tex.faces], dtype=np.float32)[faces]
    u = rng.random(n, dtype=np.float32)
    v = rng.random(n, dtype=np.float32)
    w = (texel * 2.0 ** rng.uniform(0, 3, n)).astype(np.float32)
    angle = rng.uniform(0, 2 * np.pi, n)
    uw1 = (w * np.cos(angle)).astype(np.float32)
    vw1 = (w * np.sin(angle)).astype(np.float32)
    uw2 = (-w * np.sin(angle) / 2).astype(np.float32)
    vw2 = (w * np.cos(angle) / 2).astype(np.float32)
    return faces, u, v, uw1, vw1, uw2, vw2


def write_queries(path, queries):
    with open(path, "wb") as out:
        out.write(np.uint64(len(queries[0])).tobytes())
        for column in queries:
            out.write(np.ascontiguousarray(column).tobytes())


def run_cpp(loop, ptx, query_file, filter_number, repeats, results):
    done = subprocess.run([loop, ptx, query_file, str(filter_number), str(repeats), results],
                          capture_output=True, text=True, check=True)
    words = done.stdout.split()
    return float(words[words.index("seconds") + 1])


def best_time(call, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    args = parse_args()
    build = Path(args.build)
    sys.path.insert(0, str(build / "python"))
    import ptex  # noqa: E402 - from the build folder

    loop = build / "bench/python/ptex_python_batch_loop"
    if not loop.exists():
        sys.exit(f"{loop} is missing: build with -DVEZ_BUILD_BENCH=ON")
    thread_counts = sorted({1, *(int(t) for t in args.threads.split(","))})
    cores = len(os.sched_getaffinity(0))
    print(f"file {args.file}, {args.queries} queries, best of {args.repeats} passes, "
          f"{args.rounds} rounds; one thread on CPU {args.cpu}; {cores} usable cores")
    with ptex.open(args.file) as tex, tempfile.TemporaryDirectory() as tmp:
        queries = make_queries(tex, args.queries)
        query_file, results_file = os.path.join(tmp, "q.bin"), os.path.join(tmp, "r.bin")
        write_queries(query_file, queries)
        for name in args.filters.split(","):
            f = tex.filter(name)
            f.eval_many(*queries, threads=1)  # loads the texels
            cpp = py = float("inf")
            everywhere = os.sched_getaffinity(0)
            os.sched_setaffinity(0, {args.cpu})  # the C++ program inherits it
            for _ in range(args.rounds):
                cpp = min(cpp, run_cpp(loop, args.file, query_file, int(f.type), args.repeats,
                                       results_file))
                py = min(py, best_time(lambda: f.eval_many(*queries, threads=1), args.repeats))
            os.sched_setaffinity(0, everywhere)
            got = f.eval_many(*queries, threads=1)
            same = np.array_equal(np.fromfile(results_file, np.float32).view(np.uint32),
                                  got.ravel().view(np.uint32))
            print(f"\n{name}: C++ loop {cpp * 1e3:.1f} ms ({cpp / args.queries * 1e9:.1f} ns a "
                  f"query), eval_many threads=1 {py * 1e3:.1f} ms: ratio {py / cpp:.3f}; "
                  f"results {'identical' if same else 'DIFFER'}")
            one = None
            for t in thread_counts:  # 1 first: the speed-ups are against it
                took = best_time(lambda: f.eval_many(*queries, threads=t), args.repeats)
                one = one or took
                print(f"  threads={t:<3d} {took * 1e3:8.1f} ms  speed-up {one / took:5.2f}")
            if not same:
                sys.exit("eval_many and the C++ loop differ")


if __name__ == "__main__":
    main()
