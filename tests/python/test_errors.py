"""Failures: missing and damaged files fail as in the C++ interface, as ptex.Error and silently;
closed objects refuse; nothing leaks over many opens."""

import gc
from pathlib import Path

import numpy as np
import pytest

import ptex

DAMAGED_FROM = ["cube_u8_rgb", "big_tiled_u8_rgb", "subfaces_half_ga", "grid_nomip_u8_la",
                "trigrid_f32_rgba"]
CUTS = [0, 1, 63, 64, 100, 1000, 1 / 3, 1 / 2, 2 / 3, -1]
FLIPS = [0.02, 0.1, 0.3, 0.5, 0.7, 0.9]


def damaged_cases():
    for name in DAMAGED_FROM:
        for cut in CUTS:
            yield name, "cut", cut
        for at in FLIPS:
            yield name, "flip", at


def damage(source, kind, where, out):
    data = bytearray(source.read_bytes())
    if kind == "cut":
        keep = len(data) + where if where < 0 else where if where >= 1 else int(len(data) * where)
        data = data[:keep]
    else:
        at = max(int(len(data) * where), 64)
        for i in range(at, min(at + 16, len(data))):
            data[i] ^= 0xFF
    out.write_bytes(bytes(data))
    return out


def cpp_answers(reference, path):
    """(open error or None, the dump lines) of the C++ reader through a cache whose handler
    prints each message where it occurs."""
    code, out, err = reference.run(path, queries=None, check=False, cached=True)
    if code != 0:
        return err.rstrip("\n"), []
    return None, out.splitlines()


class ReadsInOrder:
    """Does the reads of one dump line through the module, as the C++ program did them."""

    def __init__(self, tex):
        self.tex = tex
        self.meta = None

    def __call__(self, line):
        kind, *rest = line.split(" ")
        tex = self.tex
        if kind == "info":
            return [int(x) for x in (tex.mesh_type, tex.data_type, tex.num_channels,
                                     tex.alpha_channel, tex.num_faces, tex.u_border_mode,
                                     tex.v_border_mode, tex.edge_filter_mode, tex.has_edits,
                                     tex.has_mipmaps)] == [int(x) for x in rest]
        if kind == "face":
            info = tex.faces[int(rest[0])]
            return [info.ulog2, info.vlog2, info.flags, *info.adjfaces, *info.adjedges] == \
                [int(x) for x in rest[1:]]
        if kind == "meta":
            if self.meta is None:
                self.meta = tex.meta
            key = list(self.meta)[int(rest[0])]
            value = self.meta[key]
            raw = value.encode("utf-8", "surrogateescape") if isinstance(value, str) \
                else value.tobytes()
            return raw.hex() == (rest[4] if len(rest) > 4 else "")
        if kind == "data":
            a = tex.face_data(int(rest[0]), int(rest[1]))
            return a.tobytes().hex() == (rest[4] if len(rest) > 4 else "")
        if kind == "pixel":
            got = tex.pixel(int(rest[0]), int(rest[1]), int(rest[2]))
            return [f"{x:08x}" for x in got.view(np.uint32)] == rest[3:]
        raise AssertionError(f"unknown dump line {kind}")


@pytest.mark.parametrize("name,kind,where", list(damaged_cases()))
def test_damaged_file_fails_as_in_cpp(reference, data_dir, tmp_path, capfd, name, kind, where):
    path = damage(data_dir / f"{name}.ptx", kind, where, tmp_path / "damaged.ptx")
    open_error, lines = cpp_answers(reference, path)
    capfd.readouterr()
    if open_error is not None:
        with pytest.raises(ptex.Error) as raised:
            ptex.open(path)
        assert str(raised.value) == open_error
    else:
        with ptex.open(path) as tex:
            read = ReadsInOrder(tex)
            for number, line in enumerate(lines):
                if line.startswith("error "):
                    # The next read is the one that failed in C++: it raises the same text here,
                    # and so does every read after it.
                    message = bytes.fromhex(line[6:]).decode("utf-8", "surrogateescape")
                    following = next(x for x in lines[number + 1:] if not x.startswith("error"))
                    with pytest.raises(ptex.Error) as raised:
                        read(following)
                    assert str(raised.value) == message.rstrip("\n")
                    with pytest.raises(ptex.Error):
                        tex.face_data(0)
                    assert tex.errors and tex.errors[0] == message
                    break
                assert read(line), line[:60]
    captured = capfd.readouterr()
    assert captured.out == "" and captured.err == ""


def test_damage_cases_cover_open_and_read_failures(reference, data_dir, tmp_path):
    # The cases above check something only if some fail at open, some later, some not at all.
    outcomes = set()
    for name, kind, where in damaged_cases():
        path = damage(data_dir / f"{name}.ptx", kind, where, tmp_path / "d.ptx")
        open_error, lines = cpp_answers(reference, path)
        outcomes.add("open" if open_error else
                     "read" if any(x.startswith("error") for x in lines) else "none")
    assert outcomes == {"open", "read", "none"}


@pytest.mark.parametrize("make,match", [
    (lambda d: d / "missing.ptx", "Can't open ptex file"),
    (lambda d: d, "Can't open ptex file|Not a ptex file|read"),
    (lambda d: d / "empty.ptx", "Not a ptex file"),
    (lambda d: d / "text.ptx", "Not a ptex file"),
])
def test_unreadable_files_raise_silently(tmp_path, capfd, make, match):
    (tmp_path / "empty.ptx").write_bytes(b"")
    (tmp_path / "text.ptx").write_text("not a texture at all " * 10)
    with pytest.raises(ptex.Error, match=match):
        ptex.open(make(tmp_path))
    with ptex.Cache() as cache:
        with pytest.raises(ptex.Error, match=match):
            cache.get(make(tmp_path))
    assert capfd.readouterr() == ("", "")


def test_error_is_a_runtime_error():
    assert issubclass(ptex.Error, RuntimeError)


@pytest.mark.parametrize("bad", [None, 3, ["a"]])
def test_path_arguments_must_be_paths(bad):
    with pytest.raises(TypeError):
        ptex.open(bad)


CLOSED_TEXTURE_CALLS = [
    lambda t: t.path, lambda t: t.mesh_type, lambda t: t.num_faces, lambda t: t.faces,
    lambda t: t.meta, lambda t: t.face_data(0), lambda t: t.pixel(0, 0, 0),
    lambda t: t.filter(), lambda t: ptex.Filter(t), lambda t: t.errors,
    lambda t: ptex.mesh_from_file(t),
]


@pytest.mark.parametrize("call", CLOSED_TEXTURE_CALLS)
def test_closed_texture_refuses(data_dir, call):
    tex = ptex.open(data_dir / "cube_u8_rgb.ptx")
    tex.close()
    tex.close()
    assert tex.closed and "closed" in repr(tex)
    with pytest.raises(ValueError, match="closed"):
        call(tex)


@pytest.mark.parametrize("call", [
    lambda c, p: c.get(p), lambda c, p: c.purge(), lambda c, p: c.stats(),
    lambda c, p: c.search_path, lambda c, p: c.errors,
])
def test_closed_cache_refuses_but_its_textures_work(data_dir, call):
    cache = ptex.Cache()
    tex = cache.get(data_dir / "cube_u8_rgb.ptx")
    cache.close()
    with pytest.raises(ValueError, match="closed"):
        call(cache, data_dir / "cube_u8_rgb.ptx")
    assert tex.face_data(0).shape == (32, 32, 3)


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def test_no_leak_over_many_opens(data_dir):
    path = data_dir / "big_tiled_u8_rgb.ptx"
    cache = ptex.Cache(max_mem=64 << 20)

    def use(tex):
        a = tex.face_data(2)
        f = tex.filter("bilinear")
        f.eval_many(np.array([0, 1, 2, 3], np.int32), 0.5, 0.5, 0.01, 0, 0, 0.01)
        return a.sum() + len(tex.meta) + f.eval(1, 0.5, 0.5, 0, 0, 0, 0)[0]

    def round_of(n):
        for _ in range(n):
            with ptex.open(path) as tex:
                use(tex)
            with cache.get(path) as tex:
                use(tex)
            with pytest.raises(ptex.Error):
                ptex.open(Path(path).with_name("missing.ptx"))

    base = ptex._live_objects()
    round_of(200)
    gc.collect()
    before = rss_bytes()
    round_of(1500)
    gc.collect()
    grown = rss_bytes() - before
    assert ptex._live_objects() == base
    # 1500 opens that kept anything would add megabytes (a texture keeps more than 1 KB).
    assert grown < 2 << 20, grown
    cache.close()
