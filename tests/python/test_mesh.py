"""ptex.mesh_from_file: the mesh from the standard metadata entries, checked against the faces."""

import numpy as np
import pytest

import ptex

# A quad, a pentagon and a triangle sharing vertices: 1 + 5 + 3 Ptex faces.
COUNTS = [4, 5, 3]
INDICES = [0, 1, 2, 3, 1, 4, 5, 6, 2, 3, 2, 6]
POSITIONS = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [2, 0, 0], [2.5, 1, 0],
                      [1.5, 2, 0]], np.float32)


def write_mesh_file(path, mesh_type="quad", faces=9, **meta):
    entries = {"PtexFaceVertCounts": np.array(COUNTS, np.int32),
               "PtexFaceVertIndices": np.array(INDICES, np.int32),
               "PtexVertPositions": POSITIONS}
    entries.update(meta)
    with ptex.Writer(path, mesh_type, "uint8", 1, faces=faces) as w:
        for f in range(faces):
            w.write_constant_face(f, ptex.FaceInfo((1, 1)), [f])
        for key, value in entries.items():
            if value is not None:
                w.write_meta(key, value)
    return path


def test_mesh_from_texture_and_path(tmp_path):
    path = write_mesh_file(tmp_path / "mesh.ptx")
    with ptex.open(path) as tex:
        mesh = ptex.mesh_from_file(tex)
    assert isinstance(mesh, tuple) and mesh._fields == (
        "vertices", "face_vertex_counts", "face_vertex_indices", "ptex_faces")
    assert mesh.vertices.shape == (7, 3) and mesh.vertices.dtype == np.float32
    assert (mesh.vertices == POSITIONS).all()
    assert mesh.face_vertex_counts.tolist() == COUNTS
    assert mesh.face_vertex_indices.tolist() == INDICES
    assert mesh.ptex_faces.tolist() == [0, 1, 6]
    vertices, counts, indices, first = ptex.mesh_from_file(str(path))
    assert (vertices == mesh.vertices).all() and first.tolist() == [0, 1, 6]


def test_triangle_file_mesh(tmp_path):
    path = write_mesh_file(tmp_path / "tris.ptx", "triangle", faces=2,
                           PtexFaceVertCounts=np.array([3, 3], np.int32),
                           PtexFaceVertIndices=np.array([0, 1, 2, 0, 2, 3], np.int32))
    mesh = ptex.mesh_from_file(path)
    assert mesh.ptex_faces.tolist() == [0, 1]


@pytest.mark.parametrize("meta,match", [
    ({"PtexVertPositions": None}, 'no "PtexVertPositions" entry'),
    ({"PtexFaceVertCounts": None, "PtexFaceVertIndices": None, "PtexVertPositions": None},
     "carries no mesh"),
    ({"PtexVertPositions": POSITIONS.astype(np.float64)}, "wrong type"),
    ({"PtexFaceVertCounts": np.array([4, 4, 3], np.int32)}, "makes 5 Ptex faces"),
    ({"PtexFaceVertCounts": np.array([4, 2, 6], np.int32)}, "2 corners"),
    ({"PtexFaceVertIndices": np.array(INDICES[:-1] + [7], np.int32)}, "outside the 7"),
    ({"PtexFaceVertIndices": np.array(INDICES[:-1], np.int32)}, "adds up to 12"),
    ({"PtexVertPositions": np.array([0, 0, np.nan] + [0] * 18, np.float32)}, "not a finite"),
    ({"PtexVertPositions": np.zeros(20, np.float32)}, "not a multiple of three"),
])
def test_mesh_errors(tmp_path, meta, match):
    path = write_mesh_file(tmp_path / "bad.ptx", **meta)
    with pytest.raises(ptex.Error, match=match):
        ptex.mesh_from_file(path)
