"""ptex.Cache: shared textures, statistics, purges, remembered failures, the search path."""

import numpy as np
import pytest

import ptex


def write_constant(path, value):
    with ptex.Writer(path, "quad", "uint8", 1, faces=1) as w:
        w.write_constant_face(0, ptex.FaceInfo((2, 2)), [value])


def test_textures_of_one_file_share_their_data(data_dir):
    path = data_dir / "cube_u8_rgb.ptx"
    with ptex.Cache() as cache:
        a, b = cache.get(path), cache.get(str(path))
        assert np.shares_memory(a.face_data(0), b.face_data(0))
        with ptex.open(path) as own:
            assert not np.shares_memory(a.face_data(0), own.face_data(0))
            assert (a.face_data(0) == own.face_data(0)).all()


def test_stats(data_dir):
    with ptex.Cache(max_files=5, max_mem=0) as cache:
        for name in ("cube_u8_rgb", "icosa_u8_grey", "cube_u8_rgb"):
            cache.get(data_dir / f"{name}.ptx").face_data(0)
        with pytest.raises(ptex.Error):
            cache.get(data_dir / "missing.ptx")
        stats = cache.stats()
        assert set(stats) == {"mem_used", "peak_mem_used", "files_open", "peak_files_open",
                              "files_accessed", "file_reopens", "block_reads"}
        assert stats["files_accessed"] == 3  # distinct keys, the failed one too
        assert stats["mem_used"] > 0 and stats["block_reads"] > 0


def test_premultiplied_cache_reads_as_cpp(reference, data_dir):
    ref = reference.fixture("grid_clamp_u16_rgba", premultiply=True)
    with ptex.Cache(premultiply=True) as cache:
        assert cache.premultiply
        tex = cache.get(data_dir / "grid_clamp_u16_rgba.ptx")
        assert tex.premultiplied
        for (f, level), (_, _, texels) in ref.data.items():
            assert tex.face_data(f, level).tobytes() == texels


def test_purge_reads_the_file_anew(tmp_path):
    path = tmp_path / "changing.ptx"
    write_constant(path, 10)
    with ptex.Cache() as cache:
        held = cache.get(path)
        old = held.face_data(0)
        write_constant(path, 20)
        assert cache.get(path).face_data(0)[0, 0, 0] == 10  # kept until purged
        cache.purge(held)
        # Held textures keep their content; the purge waits for them.
        assert held.face_data(0)[0, 0, 0] == 10 and old[0, 0, 0] == 10
        held.close()
        assert cache.get(path).face_data(0)[0, 0, 0] == 10  # the array still holds it
        del old
        assert cache.get(path).face_data(0)[0, 0, 0] == 20
        write_constant(path, 30)
        cache.purge(path)
        assert cache.get(path).face_data(0)[0, 0, 0] == 30
        write_constant(path, 40)
        cache.purge()
        assert cache.get(path).face_data(0)[0, 0, 0] == 40


def test_purge_of_another_caches_texture_is_refused(data_dir):
    with ptex.Cache() as one, ptex.Cache() as other:
        tex = other.get(data_dir / "cube_u8_rgb.ptx")
        with pytest.raises(ValueError):
            one.purge(tex)


def test_a_failed_open_is_kept_until_purged(tmp_path):
    path = tmp_path / "later.ptx"
    with ptex.Cache() as cache:
        with pytest.raises(ptex.Error, match="Can't open ptex file") as first:
            cache.get(path)
        write_constant(path, 5)
        with pytest.raises(ptex.Error) as again:
            cache.get(path)
        assert str(first.value) in str(again.value) and "purged" in str(again.value)
        cache.purge(path)
        assert cache.get(path).face_data(0)[0, 0, 0] == 5


def test_search_path(tmp_path, data_dir):
    write_constant(tmp_path / "found.ptx", 7)
    with ptex.Cache() as cache:
        assert cache.search_path == ""
        cache.search_path = f"{data_dir}:{tmp_path}"
        assert cache.search_path == f"{data_dir}:{tmp_path}"
        tex = cache.get("found.ptx")
        assert tex.path == str(tmp_path / "found.ptx")
        assert tex.face_data(0)[0, 0, 0] == 7
        with pytest.raises(ptex.Error, match="Can't find ptex file"):
            cache.get("nowhere.ptx")


def test_read_failures_are_kept_per_texture(tmp_path, data_dir):
    data = bytearray((data_dir / "big_tiled_u8_rgb.ptx").read_bytes())
    at = len(data) // 3
    data[at:at + 16] = bytes(b ^ 0xFF for b in data[at:at + 16])
    bad = tmp_path / "bad.ptx"
    bad.write_bytes(bytes(data))
    with ptex.Cache() as cache:
        good = cache.get(data_dir / "cube_u8_rgb.ptx")
        tex = cache.get(bad)
        with pytest.raises(ptex.Error, match="unzip failed"):
            for f in range(tex.num_faces):
                tex.face_data(f)
        # The other texture of the cache is not affected; the failed file stays failed.
        assert good.face_data(0).shape == (32, 32, 3) and good.errors == []
        assert tex.errors and cache.errors == tex.errors
        with pytest.raises(ptex.Error, match="unzip failed"):
            cache.get(bad)


@pytest.mark.parametrize("kwargs", [{"max_files": -1}, {"max_mem": -1}])
def test_cache_argument_errors(kwargs):
    with pytest.raises(ValueError):
        ptex.Cache(**kwargs)
