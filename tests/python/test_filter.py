"""Filtering: single and batch results bit for bit against the C++ filters, threads, errors."""

import threading
import time
from collections import defaultdict

import numpy as np
import pytest

import ptex
from conftest import ALPHA_FIXTURES, FIXTURES

READS = [(name, False) for name in FIXTURES] + [(name, True) for name in ALPHA_FIXTURES]


def python_type(number):
    # The module takes only the eight filter types; the C++ filters give every other number the
    # box filter on quads and the triangle filter (any type but point) on triangles.
    return number if 0 <= number <= 7 else ptex.FilterType.box


def options(q):
    return python_type(q.filter), bool(q.lerp), float(q.sharpness), bool(q.noedgeblend)


def valid(tex, q):
    return 0 <= q.face < tex.num_faces and 0 <= q.first < tex.num_channels and q.count >= 1


def channels(tex, q):
    return min(q.count, tex.num_channels - q.first)


@pytest.mark.parametrize("name,premultiply", READS)
def test_eval_matches_cpp_bit_for_bit(reference, data_dir, name, premultiply):
    ref = reference.fixture(name, premultiply)
    with ptex.open(data_dir / f"{name}.ptx", premultiply=premultiply) as tex:
        filters = {}
        checked = 0
        for i, q in enumerate(ref.queries):
            key = options(q)
            if key not in filters:
                filters[key] = tex.filter(*key)
            f = filters[key]
            if not valid(tex, q):
                with pytest.raises((IndexError, ValueError)):
                    f.eval(q.face, *q.args.tolist(), first_channel=q.first,
                           num_channels=q.count)
                continue
            got = f.eval(q.face, *q.args.tolist(), first_channel=q.first,
                         num_channels=channels(tex, q))
            assert got.dtype == np.float32
            assert got.view(np.uint32).tolist() == q.result.view(np.uint32).tolist(), (i, q)
            checked += 1
        assert checked > len(ref.queries) // 2


@pytest.mark.parametrize("name,premultiply", READS)
def test_eval_many_matches_cpp_bit_for_bit(reference, data_dir, name, premultiply):
    ref = reference.fixture(name, premultiply)
    with ptex.open(data_dir / f"{name}.ptx", premultiply=premultiply) as tex:
        groups = defaultdict(list)
        for q in ref.queries:
            if valid(tex, q):
                groups[(options(q), q.first, channels(tex, q))].append(q)
        assert groups
        for (opts, first, count), qs in groups.items():
            args = np.array([q.args for q in qs]).T
            faces = np.array([q.face for q in qs], dtype=np.int32)
            got = tex.filter(*opts).eval_many(faces, *args, first_channel=first,
                                              num_channels=count, threads=2)
            expected = np.array([q.result for q in qs], dtype=np.float32)
            assert got.shape == expected.shape
            assert (got.view(np.uint32) == expected.view(np.uint32)).all(), opts


def random_queries(tex, n, seed=5):
    rng = np.random.default_rng(seed)
    faces = rng.integers(0, tex.num_faces, n).astype(np.int32)
    u = rng.random(n, dtype=np.float32)
    v = rng.random(n, dtype=np.float32)
    w = (rng.random(n, dtype=np.float32) * 0.05).astype(np.float32)
    zero = np.zeros(n, dtype=np.float32)
    return faces, u, v, w, zero, zero, w


@pytest.mark.parametrize("kind", ["bilinear", "box", "gaussian", "mitchell"])
def test_batch_equals_single_calls_for_any_thread_count(data_dir, kind):
    with ptex.open(data_dir / "big_tiled_u8_rgb.ptx") as tex:
        f = tex.filter(kind)
        queries = random_queries(tex, 20000)
        one = f.eval_many(*queries, threads=1)
        assert one.shape == (20000, 3)
        for threads in (2, 3, 8):
            assert (f.eval_many(*queries, threads=threads).view(np.uint32) ==
                    one.view(np.uint32)).all(), threads
        for i in range(0, 20000, 997):
            single = f.eval(int(queries[0][i]), *(float(a[i]) for a in queries[1:]))
            assert single.view(np.uint32).tolist() == one[i].view(np.uint32).tolist(), i


def test_batch_arguments_broadcast_and_convert(data_dir):
    with ptex.open(data_dir / "cube_u8_rgb.ptx") as tex:
        f = tex.filter("bicubic")
        faces, u, v, w, zero, _, _ = random_queries(tex, 3000)
        full = f.eval_many(faces, u, v, w, zero, zero, w, np.ones(3000, np.float32),
                           np.zeros(3000, np.float32))
        cases = [
            (faces.astype(np.int64), u, v, w, 0.0, 0, w),
            (faces.astype(np.uint8), u, v, w, zero, zero, w, 1, 0),
            (faces.tolist(), u.tolist(), v, w, zero, zero, w),
            (faces, u.astype(np.float64), v, w, zero, zero, w),
            (faces, u[::-1].copy()[::-1], v, w, zero, zero, w),  # strided
        ]
        for args in cases:
            assert (f.eval_many(*args).view(np.uint32) == full.view(np.uint32)).all()
        # One face for every query.
        on3 = f.eval_many(3, u, v, w, zero, zero, w)
        assert (on3 == f.eval_many(np.full(3000, 3), u, v, w, zero, zero, w)).all()
        # A subrange of channels.
        part = f.eval_many(faces, u, v, w, zero, zero, w, first_channel=1, num_channels=2)
        assert (part.view(np.uint32) == full[:, 1:].view(np.uint32)).all()
        assert f.eval_many(faces[:0], u[:0], v[:0], 0, 0, 0, 0).shape == (0, 3)


@pytest.mark.parametrize("args,kwargs,error", [
    ((np.zeros((2, 2), np.int32), 0.5, 0.5, 0, 0, 0, 0), {}, ValueError),
    ((np.zeros(3, np.int32), np.zeros(4), 0.5, 0, 0, 0, 0), {}, ValueError),
    ((np.zeros(3), 0.5, 0.5, 0, 0, 0, 0), {}, TypeError),
    ((np.zeros(3, np.int32), np.zeros(3, np.complex64), 0.5, 0, 0, 0, 0), {}, TypeError),
    ((np.zeros(3, np.int32), ["a", "b", "c"], 0.5, 0, 0, 0, 0), {}, TypeError),
    ((np.array([0, 6, 1], np.int32), 0.5, 0.5, 0, 0, 0, 0), {}, IndexError),
    ((np.array([0, -1], np.int64), 0.5, 0.5, 0, 0, 0, 0), {}, IndexError),
    ((np.array([2**64 - 1], np.uint64), 0.5, 0.5, 0, 0, 0, 0), {}, IndexError),
    ((0, 0.5, 0.5, 0, 0, 0, 0), {}, ValueError),
    ((np.zeros(3, np.int32), 0.5, 0.5, 0, 0, 0, 0), {"threads": 0}, ValueError),
    ((np.zeros(3, np.int32), 0.5, 0.5, 0, 0, 0, 0), {"first_channel": 3}, ValueError),
    ((np.zeros(3, np.int32), 0.5, 0.5, 0, 0, 0, 0), {"num_channels": 0}, ValueError),
    ((np.zeros(3, np.int32), 0.5, 0.5, 0, 0, 0, 0),
     {"first_channel": 1, "num_channels": 3}, ValueError),
])
def test_batch_argument_errors(data_dir, args, kwargs, error):
    with ptex.open(data_dir / "cube_u8_rgb.ptx") as tex:  # 6 faces, 3 channels
        with pytest.raises(error):
            tex.filter().eval_many(*args, **kwargs)


def test_bad_face_id_names_its_index(data_dir):
    with ptex.open(data_dir / "cube_u8_rgb.ptx") as tex:
        faces = np.zeros(5000, np.int32)
        faces[4321] = 99
        with pytest.raises(IndexError, match=r"faces\[4321\] = 99"):
            tex.filter().eval_many(faces, 0.5, 0.5, 0, 0, 0, 0)


@pytest.mark.parametrize("make,error", [
    (lambda t: t.filter("no such filter"), ValueError),
    (lambda t: t.filter(8), ValueError),
    (lambda t: t.filter(-1), ValueError),
    (lambda t: t.filter(True), TypeError),
    (lambda t: t.filter(1.5), TypeError),
    (lambda t: t.filter("box", sharpness=2), ValueError),
    (lambda t: ptex.Filter(None), TypeError),
])
def test_filter_option_errors(data_dir, make, error):
    with ptex.open(data_dir / "cube_u8_rgb.ptx") as tex:
        with pytest.raises(error):
            make(tex)


def test_filter_types_by_name_number_and_enum_agree(data_dir):
    with ptex.open(data_dir / "cube_u8_rgb.ptx") as tex:
        results = [tex.filter(t).eval(0, 0.3, 0.6, 0.1, 0, 0, 0.1)
                   for t in ("catmullrom", 6, ptex.FilterType.catmullrom)]
        assert all((r == results[0]).all() for r in results)
        f = ptex.Filter(tex, "gaussian", lerp=True, sharpness=0.5, noedgeblend=True)
        assert (f.type, f.lerp, f.sharpness, f.noedgeblend) == \
            (ptex.FilterType.gaussian, True, 0.5, True)


def test_filter_keeps_its_texture(data_dir):
    tex = ptex.open(data_dir / "cube_u8_rgb.ptx")
    f = tex.filter("bilinear")
    before = f.eval(0, 0.5, 0.5, 0.01, 0, 0, 0.01)
    tex.close()
    assert (f.eval(0, 0.5, 0.5, 0.01, 0, 0, 0.01) == before).all()
    with pytest.raises(ValueError):
        tex.filter()


def test_threads_share_one_filter_and_texture(data_dir):
    with ptex.open(data_dir / "big_tiled_u8_rgb.ptx") as tex:
        f = tex.filter("bspline")
        queries = random_queries(tex, 30000, seed=9)
        expected = f.eval_many(*queries, threads=1)
        face0 = tex.face_data(0).copy()
        failures = []

        def work(k):
            try:
                for _ in range(3):
                    if not (f.eval_many(*queries, threads=2) == expected).all():
                        failures.append(f"batch in thread {k}")
                    i = 1000 * k
                    single = f.eval(int(queries[0][i]), *(float(a[i]) for a in queries[1:]))
                    if not (single == expected[i]).all():
                        failures.append(f"eval in thread {k}")
                    if not (tex.face_data(0) == face0).all():
                        failures.append(f"face data in thread {k}")
            except Exception as e:  # noqa: BLE001 - reported below
                failures.append(repr(e))

        workers = [threading.Thread(target=work, args=(k,)) for k in range(6)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        assert failures == []


def test_eval_many_releases_the_gil(data_dir):
    with ptex.open(data_dir / "big_tiled_u8_rgb.ptx") as tex:
        f = tex.filter("gaussian")
        queries = random_queries(tex, 1000000, seed=3)
        f.eval_many(*(a[:10] for a in queries), threads=1)  # loads the texels
        calling, done = threading.Event(), threading.Event()

        def batch():
            calling.set()
            f.eval_many(*queries, threads=1)
            done.set()

        worker = threading.Thread(target=batch)
        worker.start()
        calling.wait()
        turns = 0
        while not done.is_set():
            time.sleep(0.001)
            turns += 1
        worker.join()
        # Were the GIL held through the batch, this thread would get a turn only just before
        # and just after it; without it, one every millisecond of the batch.
        assert turns > 20
