"""Reading: every fixture through the module against the C++ interface's answers."""

import numpy as np
import pytest

import ptex
from conftest import ALPHA_FIXTURES, FIXTURES

READS = [(name, False) for name in FIXTURES] + [(name, True) for name in ALPHA_FIXTURES]


def test_module_is_the_extension():
    # Not the namespace package the library's source folder ptex/ would make.
    assert ptex.__file__ and ptex.__file__.endswith(".so")
    assert ptex.library_version == (2, 4)


@pytest.mark.parametrize("name,premultiply", READS)
def test_fixture_reads_as_in_cpp(reference, data_dir, name, premultiply):
    ref = reference.fixture(name, premultiply)
    with ptex.open(data_dir / f"{name}.ptx", premultiply=premultiply) as tex:
        header = [tex.mesh_type, tex.data_type, tex.num_channels, tex.alpha_channel,
                  tex.num_faces, tex.u_border_mode, tex.v_border_mode, tex.edge_filter_mode,
                  tex.has_edits, tex.has_mipmaps]
        assert [int(x) for x in header] == ref.info
        assert tex.premultiplied == premultiply
        assert len(tex.faces) == len(ref.faces)
        for f, info in enumerate(tex.faces):
            assert [info.ulog2, info.vlog2, info.flags, *info.adjfaces, *info.adjedges] == \
                ref.faces[f]

        assert len(tex.meta) == len(ref.meta)
        for key, (ref_key, mtype, count, value) in zip(tex.meta, ref.meta):
            assert key.encode("utf-8", "surrogateescape") == ref_key
            assert tex.meta.type(key) == mtype
            got = tex.meta[key]
            if mtype == ptex.MetaDataType.string:
                assert got.encode("utf-8", "surrogateescape") == value
            else:
                assert got.size == count and got.tobytes() == value

        for (f, level), (ul, vl, texels) in ref.data.items():
            a = tex.face_data(f, level)
            assert a.shape == (1 << vl, 1 << ul, tex.num_channels), (f, level)
            assert a.dtype == tex.dtype and not a.flags.writeable
            assert a.tobytes() == texels, (f, level)

        for f, u, v, values in ref.pixels:
            assert tex.pixel(f, u, v).view(np.uint32).tolist() == \
                values.view(np.uint32).tolist(), (f, u, v)


def test_dtypes_follow_the_data_type(data_dir):
    cases = {"cube_u8_rgb": np.uint8, "grid_clamp_u16_rgba": np.uint16,
             "subfaces_half_ga": np.float16, "cube_f32_tanvec": np.float32}
    for name, dtype in cases.items():
        with ptex.open(data_dir / f"{name}.ptx") as tex:
            assert tex.dtype == dtype
            assert tex.face_data(0).dtype == dtype


def test_loaded_texels_are_shown_without_a_copy(data_dir):
    with ptex.open(data_dir / "cube_u8_rgb.ptx") as tex:
        packed = next(f for f, info in enumerate(tex.faces)
                      if not info.is_constant and info.width > 1)
        a, b = tex.face_data(packed), tex.face_data(packed)
        assert np.shares_memory(a, b)
        with pytest.raises(ValueError):
            a[0, 0, 0] = 1
        # A reduction the texture keeps is shown the same way.
        assert np.shares_memory(tex.face_data(packed, 1), tex.face_data(packed, 1))


def test_constant_face_is_a_broadcast_of_its_value(data_dir):
    with ptex.open(data_dir / "grid_clamp_u16_rgba.ptx") as tex:
        f = next(f for f, info in enumerate(tex.faces) if info.is_constant and info.width > 1)
        a = tex.face_data(f)
        assert a.shape[:2] == (tex.faces[f].height, tex.faces[f].width)
        assert a.strides[:2] == (0, 0)
        assert (a == a[0, 0]).all()


def test_tiled_face_is_assembled(data_dir, reference):
    # Face 0 of big_tiled_u8_rgb is 512x512 in tiles of 256x128, one of them constant.
    ref = reference.fixture("big_tiled_u8_rgb")
    with ptex.open(data_dir / "big_tiled_u8_rgb.ptx") as tex:
        a = tex.face_data(0)
        assert a.shape == (512, 512, 3) and not a.flags.writeable
        assert a.tobytes() == ref.data[(0, 0)][2]


def test_arrays_and_metadata_outlive_the_texture(data_dir):
    base = ptex._live_objects()["textures"]
    tex = ptex.open(data_dir / "cube_u8_rgb.ptx")
    a = tex.face_data(0)
    expected = a.copy()
    meta = tex.meta
    scale = meta["f32"]
    tex.close()
    assert tex.closed
    assert (a == expected).all()
    assert scale.dtype == np.float32 and len(meta) > 0
    assert ptex._live_objects()["textures"] == base + 1
    del a, meta, scale
    assert ptex._live_objects()["textures"] == base


def test_res_and_level_choose_the_same_reduction(data_dir, reference):
    ref = reference.fixture("grid_nomip_u8_la")
    with ptex.open(data_dir / "grid_nomip_u8_la.ptx") as tex:
        for f, info in enumerate(tex.faces):
            top = max(info.ulog2, info.vlog2)
            for level in range(top + 1):
                res = (max(info.ulog2 - level, 0), max(info.vlog2 - level, 0))
                assert tex.face_data(f, res=res).tobytes() == ref.data[(f, level)][2]
        # An anisotropic reduction the level form does not give.
        f = next(f for f, info in enumerate(tex.faces) if info.ulog2 >= 2 and info.vlog2 >= 1)
        info = tex.faces[f]
        a = tex.face_data(f, res=(info.ulog2 - 2, info.vlog2))
        assert a.shape == (info.height, info.width // 4, 2)


def test_metadata_mapping(data_dir):
    with ptex.open(data_dir / "cube_u8_rgb.ptx") as tex:
        meta = tex.meta
        assert isinstance(meta, __import__("collections.abc").abc.Mapping)
        assert isinstance(meta["name"], str)
        assert "name" in meta and "no such key" not in meta and 3 not in meta
        assert meta.get("no such key", 7) == 7
        with pytest.raises(KeyError):
            meta["no such key"]
        assert dict(meta.items()).keys() == set(meta.keys())
        assert not meta["f32"].flags.writeable
        assert meta["big_f64"].dtype == np.float64 and meta["big_f64"].size == 300
        assert meta.type("dup") == ptex.MetaDataType.string


def test_faces_sequence(data_dir):
    with ptex.open(data_dir / "cube_u8_rgb.ptx") as tex:
        faces = tex.faces
        assert faces[-1] == faces[len(faces) - 1]
        assert faces[1:3] == [faces[1], faces[2]]
        with pytest.raises(IndexError):
            faces[len(faces)]
        info = faces[0]
        assert (info.width, info.height) == (1 << info.ulog2, 1 << info.vlog2)
        assert info.res == (info.ulog2, info.vlog2)


def test_subface_and_constant_flags(data_dir):
    with ptex.open(data_dir / "subfaces_half_ga.ptx") as tex:
        assert sum(f.is_subface for f in tex.faces) == 18
    with ptex.open(data_dir / "icosa_u8_grey.ptx") as tex:
        assert tex.faces[7].is_neighborhood_constant and tex.faces[7].is_constant


@pytest.mark.parametrize("call,error", [
    (lambda t: t.face_data(-1), IndexError),
    (lambda t: t.face_data(6), IndexError),
    (lambda t: t.face_data(0, 7), ValueError),
    (lambda t: t.face_data(0, -1), ValueError),
    (lambda t: t.face_data(0, res=(6, 0)), ValueError),
    (lambda t: t.face_data(0, 1, res=(1, 1)), TypeError),
    (lambda t: t.face_data(0, res=(1,)), TypeError),
    (lambda t: t.face_data(0, 1.5), TypeError),
    (lambda t: t.face_data(0, res=(1.0, 1)), TypeError),
    (lambda t: t.pixel(0, 32, 0), IndexError),
    (lambda t: t.pixel(0, 0, -1), IndexError),
    (lambda t: t.pixel(0, 16, 0, 1), IndexError),
])
def test_read_argument_errors(data_dir, call, error):
    # Face 0 of cube_u8_rgb is 32x32.
    with ptex.open(data_dir / "cube_u8_rgb.ptx") as tex:
        assert tex.faces[0].res == (5, 5)
        with pytest.raises(error):
            call(tex)


def test_triangle_faces_reduce_isotropically_only(data_dir):
    with ptex.open(data_dir / "icosa_u8_grey.ptx") as tex:
        f = next(f for f, info in enumerate(tex.faces) if info.ulog2 >= 1)
        info = tex.faces[f]
        with pytest.raises(ValueError):
            tex.face_data(f, res=(info.ulog2 - 1, info.vlog2))
