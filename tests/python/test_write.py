"""Writing from NumPy, read back through the module and with the C++ reader and ptex-info."""

import gc
import subprocess

import numpy as np
import pytest

import ptex
from conftest import quad_face_infos

DTYPES = {"uint8": np.uint8, "uint16": np.uint16, "half": np.float16, "float": np.float32}


def texels(rng, dtype, shape):
    if np.issubdtype(dtype, np.integer):
        return rng.integers(0, np.iinfo(dtype).max + 1, shape).astype(dtype)
    return (rng.random(shape) * 4 - 1).astype(dtype)


def write_grid(path, data_type, channels=3, alpha=-1, rng=None, mipmaps=True):
    """A 3x2 grid of quads of different sizes, one written constant; returns the texels."""
    rng = rng or np.random.default_rng(1)
    dtype = DTYPES[data_type]
    infos = quad_face_infos(3, 2, (0, 0))
    sizes = [(5, 5), (3, 6), (4, 4), (6, 2), (0, 0), (2, 3)]
    written = []
    with ptex.Writer(path, "quad", data_type, channels, alpha, faces=6, mipmaps=mipmaps) as w:
        for f, (info, res) in enumerate(zip(infos, sizes)):
            info = ptex.FaceInfo(res, info.adjfaces, info.adjedges)
            if f == 2:
                value = texels(rng, dtype, (channels,))
                w.write_constant_face(f, info, value)
                written.append(np.broadcast_to(value, (info.height, info.width, channels)))
            else:
                a = texels(rng, dtype, (info.height, info.width, channels))
                w.write_face(f, info, a)
                written.append(a)
        w.write_meta("name", "grid")
    return written


@pytest.mark.parametrize("data_type", list(DTYPES))
def test_round_trip_through_module_and_cpp(tmp_path, reference, data_type):
    path = tmp_path / f"grid_{data_type}.ptx"
    written = write_grid(path, data_type)
    ref = reference(path)
    with ptex.open(path) as tex:
        assert (tex.mesh_type, tex.data_type, tex.num_channels, tex.num_faces) == \
            (ptex.MeshType.quad, getattr(ptex.DataType, data_type), 3, 6)
        assert tex.faces[2].is_constant and not tex.faces[0].is_constant
        for f, a in enumerate(written):
            got = tex.face_data(f)
            assert got.tobytes() == a.tobytes(), f
            assert ref.data[(f, 0)][2] == a.tobytes(), f
        assert tex.meta["name"] == "grid"


def test_written_file_as_ptex_info_shows_it(tmp_path, ptex_info):
    path = tmp_path / "grid.ptx"
    write_grid(path, "uint16", channels=4, alpha=3)
    out = subprocess.run([ptex_info, str(path), "--faces"], capture_output=True, text=True,
                         check=True).stdout
    for line in ("mesh type:     quad", "data type:     uint16", "channels:      4",
                 "alpha channel: 3", "faces:         6 (2 constant",
                 'name                 string "grid"'):
        assert line in out
    assert "       1       8x64 " in out  # face 1: res (3, 6)


def test_single_channel_faces_take_2d_arrays(tmp_path):
    path = tmp_path / "grey.ptx"
    a = np.arange(32, dtype=np.uint8).reshape(4, 8)
    with ptex.Writer(path, ptex.MeshType.quad, np.uint8, 1, faces=1) as w:
        w.write_face(0, ptex.FaceInfo((3, 2)), a)
    with ptex.open(path) as tex:
        assert (tex.face_data(0)[..., 0] == a).all()


def test_conversions_into_the_file_type(tmp_path):
    path = tmp_path / "conv.ptx"
    info = ptex.FaceInfo((1, 0))
    with ptex.Writer(path, "quad", "half", 1, faces=3) as w:
        # float32 into half rounds as the library does: ties away from zero, -0 to +0.
        w.write_face(0, info, np.array([[[1 + 2 ** -11], [-0.0]]], np.float32))
        w.write_face(1, info, [[[2], [3]]])          # a list of ints
        w.write_face(2, info, np.array([[[0.5], [4.0]]]))  # float64
    with ptex.open(path) as tex:
        assert tex.face_data(0).view(np.uint16).ravel().tolist() == [0x3C01, 0x0000]
        assert tex.face_data(1).ravel().tolist() == [2.0, 3.0]
        assert tex.face_data(2).ravel().tolist() == [0.5, 4.0]
    with ptex.Writer(tmp_path / "u8.ptx", "quad", "uint8", 1, faces=1) as w:
        w.write_face(0, info, np.array([[[0], [255]]], np.int64))
    with ptex.open(tmp_path / "u8.ptx") as tex:
        assert tex.face_data(0).ravel().tolist() == [0, 255]


META = [
    ("text", "hello wörld", str, "hello wörld"),
    ("one", 7, np.int32, [7]),
    ("real", 0.1, np.float64, [0.1]),
    ("ints", [1, -2, 3], np.int32, [1, -2, 3]),
    ("reals", [0.5, 2], np.float64, [0.5, 2.0]),
    ("i8", np.array([-128, 127], np.int8), np.int8, [-128, 127]),
    ("i16", np.array([-32768, 32767], np.int16), np.int16, [-32768, 32767]),
    ("f32", np.array([[1, 2, 3], [4, 5, 6]], np.float32), np.float32, [1, 2, 3, 4, 5, 6]),
    ("scalar", np.int16(5), np.int16, [5]),
    ("", "an empty key", str, "an empty key"),
]


def test_metadata_types_round_trip(tmp_path, reference):
    path = tmp_path / "meta.ptx"
    with ptex.Writer(path, "triangle", "float", 1, faces=1) as w:
        w.write_face(0, ptex.FaceInfo((1, 1)), np.zeros((2, 2, 1), np.float32))
        for key, value, _, _ in META:
            w.write_meta(key, value)
        w.write_meta("one", "rewritten")  # keeps its place, takes the new type
    ref = reference(path)
    with ptex.open(path) as tex:
        assert list(tex.meta) == [key for key, *_ in META]
        for key, _, kind, expected in META:
            got = tex.meta[key]
            if key == "one":
                assert got == "rewritten"
            elif kind is str:
                assert got == expected
            else:
                assert got.dtype == kind and got.tolist() == expected, key
        assert [m[0] for m in ref.meta] == [key.encode() for key, *_ in META]


@pytest.mark.parametrize("key,value,error", [
    ("flag", True, TypeError),
    ("empty", [], ValueError),
    ("u8", np.array([1], np.uint8), TypeError),
    ("strings", ["a", "b"], TypeError),
    ("big", 2 ** 31, ValueError),
    ("bigs", [2 ** 40], ValueError),
    ("k" * 255, "too long a key", ValueError),
    ("nul", "a\0b", ValueError),
    (3, "not a str key", TypeError),
])
def test_metadata_errors(tmp_path, key, value, error):
    with ptex.Writer(tmp_path / "m.ptx", "quad", "uint8", 1, faces=1) as w:
        with pytest.raises(error):
            w.write_meta(key, value)
        w.write_meta("k" * 254, "the longest key")  # the writer still works
        w.write_constant_face(0, ptex.FaceInfo((0, 0)), [1])
    with ptex.open(tmp_path / "m.ptx") as tex:
        assert list(tex.meta) == ["k" * 254]


def test_modes_adjacency_and_flags_round_trip(tmp_path):
    path = tmp_path / "modes.ptx"
    with ptex.Writer(path, "quad", "float", 3, faces=2, mipmaps=False) as w:
        w.set_border_modes("periodic", ptex.BorderMode.black)
        w.set_edge_filter_mode("tanvec")
        w.write_face(0, ptex.FaceInfo((2, 2), (-1, 1, -1, -1), (0, 3, 0, 0)),
                     np.ones((4, 4, 3), np.float32))
        w.write_face(1, ptex.FaceInfo((2, 2), (-1, -1, -1, 0), (0, 0, 0, 1), subface=True),
                     np.zeros((4, 4, 3), np.float32))
    with ptex.open(path) as tex:
        assert tex.border_modes == (ptex.BorderMode.periodic, ptex.BorderMode.black)
        assert tex.edge_filter_mode == ptex.EdgeFilterMode.tanvec
        assert not tex.has_mipmaps
        assert tex.faces[0].adjfaces == (-1, 1, -1, -1) and tex.faces[0].adjedges == (0, 3, 0, 0)
        assert tex.faces[1].is_subface and not tex.faces[0].is_subface


@pytest.mark.parametrize("args,kwargs,error", [
    (("quad", "uint8", 0), {"faces": 1}, ptex.Error),
    (("quad", "uint8", 3, 3), {"faces": 1}, ptex.Error),
    (("quad", "uint8", 3), {"faces": 0}, ValueError),
    (("quad", "uint8", 70000), {"faces": 1}, ValueError),
    (("hexagon", "uint8", 3), {"faces": 1}, ValueError),
    (("quad", "uint32", 3), {"faces": 1}, ValueError),
    (("quad", np.int8, 3), {"faces": 1}, ValueError),
    (("quad", 7, 3), {"faces": 1}, ValueError),
    (("quad", "uint8", 3), {}, TypeError),
])
def test_writer_open_errors(tmp_path, args, kwargs, error):
    with pytest.raises(error) as raised:
        ptex.Writer(tmp_path / "x.ptx", *args, **kwargs)
    if error is ptex.Error:
        assert "PtexWriter error: Invalid" in str(raised.value)
    assert not (tmp_path / "x.ptx").exists()


@pytest.mark.parametrize("call,error", [
    (lambda w: w.write_face(2, ptex.FaceInfo((1, 1)), np.zeros((2, 2, 3), np.uint8)), IndexError),
    (lambda w: w.write_face(-1, ptex.FaceInfo((1, 1)), np.zeros((2, 2, 3), np.uint8)), IndexError),
    (lambda w: w.write_face(0, ptex.FaceInfo((1, 1)), np.zeros((2, 2, 2), np.uint8)), ValueError),
    (lambda w: w.write_face(0, ptex.FaceInfo((1, 2)), np.zeros((2, 2, 3), np.uint8)), ValueError),
    (lambda w: w.write_face(0, ptex.FaceInfo((1, 1)), np.zeros((2, 2), np.uint8)), ValueError),
    (lambda w: w.write_face(0, ptex.FaceInfo((1, 1)), np.zeros((2, 2, 3))), TypeError),
    (lambda w: w.write_face(0, ptex.FaceInfo((1, 1)), np.full((2, 2, 3), 256)), ValueError),
    (lambda w: w.write_face(0, ptex.FaceInfo((1, 1)), np.full((2, 2, 3), -1)), ValueError),
    (lambda w: w.write_face(0, ptex.FaceInfo((1, 1)), np.full((2, 2, 3), 2**63, np.uint64)),
     ValueError),
    (lambda w: w.write_face(0, ptex.FaceInfo((1, 1)), "texels"), TypeError),
    (lambda w: w.write_face(0, ptex.FaceInfo((1, 1), (5, -1, -1, -1)),
                            np.zeros((2, 2, 3), np.uint8)), ValueError),
    (lambda w: w.write_face(0, None, np.zeros((2, 2, 3), np.uint8)), TypeError),
    (lambda w: w.write_constant_face(0, ptex.FaceInfo((1, 1)), [1, 2]), ValueError),
    (lambda w: w.write_constant_face(0, ptex.FaceInfo((1, 1)), [[1, 2, 3]]), ValueError),
    (lambda w: w.set_border_modes("clamp", "mirror"), ValueError),
    (lambda w: w.set_edge_filter_mode(5), ValueError),
    (lambda w: ptex.FaceInfo((31, 0)), ValueError),
    (lambda w: ptex.FaceInfo((1, 1), (0, 0, 0, -2)), ValueError),
    (lambda w: ptex.FaceInfo((1, 1), adjedges=(0, 4, 0, 0)), ValueError),
    (lambda w: ptex.FaceInfo((1, 1), (0, 0, 0)), TypeError),
])
def test_write_errors_leave_the_writer_usable(tmp_path, call, error):
    path = tmp_path / "w.ptx"
    with ptex.Writer(path, "quad", "uint8", 3, faces=2) as w:
        with pytest.raises(error):
            call(w)
        w.write_constant_face(0, ptex.FaceInfo((1, 1)), [1, 2, 3])
    with ptex.open(path) as tex:
        assert tex.face_data(0)[0, 0].tolist() == [1, 2, 3]


def test_triangle_faces_must_be_square(tmp_path):
    with ptex.Writer(tmp_path / "t.ptx", "triangle", "uint8", 1, faces=1) as w:
        with pytest.raises(ValueError, match="asymmetric"):
            w.write_face(0, ptex.FaceInfo((2, 1)), np.zeros((2, 4, 1), np.uint8))
        w.write_face(0, ptex.FaceInfo((1, 1)), np.zeros((2, 2, 1), np.uint8))


def test_close_errors_raise_and_closed_writers_refuse(tmp_path):
    w = ptex.Writer(tmp_path / "no such folder" / "x.ptx", "quad", "uint8", 1, faces=1)
    w.write_constant_face(0, ptex.FaceInfo((0, 0)), [9])
    with pytest.raises(ptex.Error, match="Can't write to ptex file"):
        w.close()
    assert w.closed
    w.close()  # again: nothing to do
    for call in (lambda: w.write_meta("a", "b"),
                 lambda: w.write_constant_face(0, ptex.FaceInfo((0, 0)), [1]),
                 lambda: w.write_face(0, ptex.FaceInfo((0, 0)), [[[1]]]),
                 lambda: w.set_border_modes("clamp", "clamp")):
        with pytest.raises(ValueError, match="closed"):
            call()


def test_a_block_that_raises_writes_nothing(tmp_path):
    path = tmp_path / "kept.ptx"
    write_grid(path, "uint8")
    before = path.read_bytes()
    with pytest.raises(KeyError):
        with ptex.Writer(path, "quad", "uint8", 1, faces=1) as w:
            w.write_constant_face(0, ptex.FaceInfo((0, 0)), [5])
            raise KeyError("stop")
    assert w.closed and path.read_bytes() == before
    with pytest.raises(KeyError):
        with ptex.edit(path, "quad", "uint8", 3, faces=6) as w:
            w.write_constant_face(1, ptex.FaceInfo((0, 0)), [5, 5, 5])
            raise KeyError("stop")
    with ptex.open(path) as tex:
        assert not tex.has_edits


def test_a_dropped_writer_writes_its_file(tmp_path):
    path = tmp_path / "dropped.ptx"
    w = ptex.Writer(path, "quad", "uint8", 1, faces=1)
    w.write_constant_face(0, ptex.FaceInfo((2, 2)), [42])
    del w
    gc.collect()
    with ptex.open(path) as tex:
        assert tex.face_data(0)[0, 0, 0] == 42


def test_incremental_edit_then_apply(tmp_path):
    path = tmp_path / "edited.ptx"
    written = write_grid(path, "uint8")
    new = np.full((8, 8, 3), 77, np.uint8)
    new[0, 0] = (1, 2, 3)
    with ptex.edit(path, "quad", "uint8", 3, faces=6) as w:
        w.write_face(1, ptex.FaceInfo((3, 3), (-1, 2, 4, 0), (2, 3, 0, 1)), new)
        w.write_meta("painted", "yes")
    with ptex.open(path) as tex:
        assert tex.has_edits
        assert tex.face_data(1).tobytes() == new.tobytes()
        assert tex.face_data(0).tobytes() == written[0].tobytes()
        assert tex.meta["painted"] == "yes"
    ptex.apply_edits(path)
    with ptex.open(path) as tex:
        assert not tex.has_edits
        assert tex.face_data(1).tobytes() == new.tobytes()
        assert tex.face_data(5).tobytes() == written[5].tobytes()
        assert tex.meta["name"] == "grid" and tex.meta["painted"] == "yes"


def test_full_edit_rewrites_the_file(tmp_path):
    path = tmp_path / "rewritten.ptx"
    written = write_grid(path, "float")
    with ptex.edit(path, "quad", "float", 3, faces=6, incremental=False) as w:
        w.write_constant_face(0, ptex.FaceInfo((5, 5), (-1, 1, 3, -1), (2, 3, 0, 1)),
                              [0.25, 0.5, 1])
    with ptex.open(path) as tex:
        assert not tex.has_edits and tex.faces[0].is_constant
        assert tex.face_data(0)[3, 4].tolist() == [0.25, 0.5, 1]
        assert tex.face_data(3).tobytes() == written[3].tobytes()


@pytest.mark.parametrize("call,match", [
    (lambda p: ptex.edit(p, "quad", "uint16", 3, faces=6), "header doesn't match"),
    (lambda p: ptex.edit(p, "quad", "uint8", 3, faces=5), "header doesn't match"),
    (lambda p: ptex.edit(p.parent / "not_ptex.txt", "quad", "uint8", 3, faces=6),
     "Not a ptex file"),
    (lambda p: ptex.apply_edits(p.parent / "missing.ptx"), "missing.ptx"),
])
def test_edit_errors(tmp_path, call, match):
    path = tmp_path / "base.ptx"
    write_grid(path, "uint8")
    (tmp_path / "not_ptex.txt").write_text("plain text, long enough to hold a header " * 4)
    with pytest.raises(ptex.Error, match=match):
        call(path)
