"""Shared fixtures of the ptex module's tests.

The C++ interface's answers come from ptex_python_reference (reference_dump.cpp), run on a file
and parsed into a Reference. ctest passes the program and the folders as options; by hand:

    PYTHONPATH=build/python /usr/bin/python3 -m pytest tests/python \
        --ptex-reference=build/tests/python/ptex_python_reference \
        --ptex-info=build/tools/ptex-info
"""

import os
import subprocess
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]


def pytest_addoption(parser):
    parser.addoption("--ptex-reference", default=os.environ.get("PTEX_PY_REFERENCE"),
                     help="the ptex_python_reference program")
    parser.addoption("--ptex-data", default=str(ROOT / "tests" / "data" / "ptex"),
                     help="the folder of the Ptex fixtures")
    parser.addoption("--ptex-info", default=os.environ.get("PTEX_PY_INFO"),
                     help="the ptex-info tool (tests that use it are skipped without it)")


FIXTURES = sorted(p.stem for p in (ROOT / "tests" / "data" / "ptex").glob("*.ptx"))
ALPHA_FIXTURES = ["grid_black_u16_rgba", "grid_clamp_u16_rgba", "grid_periodic_u16_rgba",
                  "grid_nomip_u8_la", "subfaces_half_ga", "trigrid_f32_rgba"]


def bits_to_floats(words):
    """float32 values from the hex of their bits."""
    return np.array([int(w, 16) for w in words], dtype=np.uint32).view(np.float32)


@dataclass
class Query:
    filter: int
    lerp: int
    sharpness: float
    noedgeblend: int
    face: int
    args: np.ndarray  # u v uw1 vw1 uw2 vw2 width blur, float32
    first: int
    count: int
    result: np.ndarray  # float32, the channels that exist from first on


@dataclass
class Reference:
    """What the C++ interface answered for one file."""
    info: list
    faces: dict = field(default_factory=dict)
    meta: list = field(default_factory=list)      # (key bytes, type, count, value bytes)
    data: dict = field(default_factory=dict)      # (face, level) -> (ulog2, vlog2, bytes)
    pixels: list = field(default_factory=list)    # (face, u, v, float32 array)
    queries: list = field(default_factory=list)


def parse_reference(text):
    ref = None
    for line in text.splitlines():
        kind, *rest = line.split(" ")
        if kind == "info":
            ref = Reference(info=[int(x) for x in rest])
        elif kind == "face":
            ref.faces[int(rest[0])] = [int(x) for x in rest[1:]]
        elif kind == "meta":
            _, key, mtype, count = rest[:4]
            value = rest[4] if len(rest) > 4 else ""
            ref.meta.append((bytes.fromhex(key), int(mtype), int(count), bytes.fromhex(value)))
        elif kind == "data":
            f, level, ul, vl = (int(x) for x in rest[:4])
            ref.data[(f, level)] = (ul, vl, bytes.fromhex(rest[4] if len(rest) > 4 else ""))
        elif kind == "pixel":
            ref.pixels.append((int(rest[0]), int(rest[1]), int(rest[2]),
                               bits_to_floats(rest[3:])))
        elif kind == "query":
            colon = rest.index(":")
            head, result = rest[:colon], rest[colon + 1:]
            ref.queries.append(Query(
                filter=int(head[1]), lerp=int(head[2]),
                sharpness=float(bits_to_floats([head[3]])[0]), noedgeblend=int(head[4]),
                face=int(head[5]), args=bits_to_floats(head[6:14]),
                first=int(head[14]), count=int(head[15]), result=bits_to_floats(result)))
    assert ref is not None, "the reference program printed no info line"
    return ref


class ReferenceRunner:
    def __init__(self, program, data_dir):
        self.program = program
        self.data_dir = Path(data_dir)
        self._cache = {}

    def run(self, path, premultiply=False, queries=None, check=True, cached=False):
        """(returncode, stdout, stderr) of the program on a file."""
        assert self.program, "--ptex-reference is not set"
        args = [self.program, str(path)]
        if premultiply:
            args.append("--premultiply")
        if cached:
            args.append("--cache")
        if queries:
            args += ["--queries", str(queries)]
        done = subprocess.run(args, capture_output=True, text=True,
                              errors="surrogateescape", check=False)
        if check:
            assert done.returncode == 0, done.stderr
        return done.returncode, done.stdout, done.stderr

    def __call__(self, path, premultiply=False, queries=None):
        key = (str(path), premultiply, str(queries))
        if key not in self._cache:
            self._cache[key] = parse_reference(self.run(path, premultiply, queries)[1])
        return self._cache[key]

    def fixture(self, name, premultiply=False):
        """The reference of a fixture, with its query list."""
        return self(self.data_dir / f"{name}.ptx", premultiply,
                    self.data_dir / f"{name}.queries")


@pytest.fixture(scope="session")
def reference(request):
    return ReferenceRunner(request.config.getoption("--ptex-reference"),
                           request.config.getoption("--ptex-data"))


@pytest.fixture(scope="session")
def data_dir(request):
    return Path(request.config.getoption("--ptex-data"))


@pytest.fixture(scope="session")
def ptex_info(request):
    tool = request.config.getoption("--ptex-info")
    if not tool:
        pytest.skip("ptex-info is not built (VEZ_BUILD_TOOLS=OFF)")
    return tool


def quad_face_infos(cols, rows, res):
    """FaceInfos of a cols x rows grid of quads, face id = row * cols + col, all of res."""
    import ptex

    infos = []
    for r in range(rows):
        for c in range(cols):
            def face(cc, rr):
                return rr * cols + cc if 0 <= cc < cols and 0 <= rr < rows else -1
            adj = (face(c, r - 1), face(c + 1, r), face(c, r + 1), face(c - 1, r))
            infos.append(ptex.FaceInfo(res, adj, (2, 3, 0, 1)))
    return infos
