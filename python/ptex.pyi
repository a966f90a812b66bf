# Type stubs of the extension module ptex (VezIziz's Ptex library from Python).
import enum
import os
from collections.abc import Iterator, Mapping, Sequence
from typing import Any, NamedTuple, Optional, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str
library_version: tuple[int, int]

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

class Error(RuntimeError):
    """A failure the Ptex library reported, with its message."""

class MeshType(enum.IntEnum):
    triangle = 0
    quad = 1

class DataType(enum.IntEnum):
    uint8 = 0
    uint16 = 1
    half = 2
    float = 3

class BorderMode(enum.IntEnum):
    clamp = 0
    black = 1
    periodic = 2

class EdgeFilterMode(enum.IntEnum):
    none = 0
    tanvec = 1

class FilterType(enum.IntEnum):
    point = 0
    bilinear = 1
    box = 2
    gaussian = 3
    bicubic = 4
    bspline = 5
    catmullrom = 6
    mitchell = 7

class MetaDataType(enum.IntEnum):
    string = 0
    int8 = 1
    int16 = 2
    int32 = 3
    float = 4
    double = 5

_MeshTypeArg = Union[MeshType, int, str]
_DataTypeArg = Union[DataType, int, str, npt.DTypeLike]
_BorderModeArg = Union[BorderMode, int, str]
_EdgeFilterModeArg = Union[EdgeFilterMode, int, str]
_FilterTypeArg = Union[FilterType, int, str]
_Floats = Union[float, npt.ArrayLike]
_MetaValue = Union[str, npt.NDArray[Any]]

class FaceInfo:
    """A face's resolution (log2 of width and height), neighbours and flags."""

    def __init__(
        self,
        res: tuple[int, int],
        adjfaces: Sequence[int] = (-1, -1, -1, -1),
        adjedges: Sequence[int] = (0, 0, 0, 0),
        subface: bool = False,
    ) -> None: ...
    @property
    def res(self) -> tuple[int, int]: ...
    @property
    def ulog2(self) -> int: ...
    @property
    def vlog2(self) -> int: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def adjfaces(self) -> tuple[int, int, int, int]: ...
    @property
    def adjedges(self) -> tuple[int, int, int, int]: ...
    @property
    def flags(self) -> int: ...
    @property
    def is_constant(self) -> bool: ...
    @property
    def is_neighborhood_constant(self) -> bool: ...
    @property
    def has_edits(self) -> bool: ...
    @property
    def is_subface(self) -> bool: ...
    def __eq__(self, other: object) -> bool: ...

class FaceList(Sequence[FaceInfo]):
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: int) -> FaceInfo: ...
    @overload
    def __getitem__(self, index: slice) -> Sequence[FaceInfo]: ...
    def __iter__(self) -> Iterator[FaceInfo]: ...

class Metadata(Mapping[str, _MetaValue]):
    """Read-only: strings as str, numbers as read-only 1-D arrays."""

    def __len__(self) -> int: ...
    def __getitem__(self, key: str) -> _MetaValue: ...
    def __contains__(self, key: object) -> bool: ...
    def __iter__(self) -> Iterator[str]: ...
    def keys(self) -> list[str]: ...  # type: ignore[override]
    def values(self) -> list[_MetaValue]: ...  # type: ignore[override]
    def items(self) -> list[tuple[str, _MetaValue]]: ...  # type: ignore[override]
    def get(self, key: str, default: Any = None) -> Any: ...
    def type(self, key: str) -> MetaDataType: ...

class Texture:
    """An open Ptex file. Arrays, filters and metadata taken from it outlive close()."""

    @property
    def path(self) -> str: ...
    @property
    def mesh_type(self) -> MeshType: ...
    @property
    def data_type(self) -> DataType: ...
    @property
    def dtype(self) -> np.dtype[Any]: ...
    @property
    def num_channels(self) -> int: ...
    @property
    def alpha_channel(self) -> int: ...
    @property
    def num_faces(self) -> int: ...
    @property
    def u_border_mode(self) -> BorderMode: ...
    @property
    def v_border_mode(self) -> BorderMode: ...
    @property
    def border_modes(self) -> tuple[BorderMode, BorderMode]: ...
    @property
    def edge_filter_mode(self) -> EdgeFilterMode: ...
    @property
    def has_edits(self) -> bool: ...
    @property
    def has_mipmaps(self) -> bool: ...
    @property
    def premultiplied(self) -> bool: ...
    @property
    def faces(self) -> FaceList: ...
    @property
    def meta(self) -> Metadata: ...
    @property
    def errors(self) -> list[str]: ...
    @property
    def closed(self) -> bool: ...
    def face_data(
        self, face: int, level: Optional[int] = None, *, res: Optional[tuple[int, int]] = None
    ) -> npt.NDArray[Any]: ...
    def pixel(
        self,
        face: int,
        u: int,
        v: int,
        level: Optional[int] = None,
        *,
        res: Optional[tuple[int, int]] = None,
    ) -> npt.NDArray[np.float32]: ...
    def filter(
        self,
        type: _FilterTypeArg = "box",
        lerp: bool = False,
        sharpness: float = 0.0,
        noedgeblend: bool = False,
    ) -> Filter: ...
    def close(self) -> None: ...
    def __enter__(self) -> Texture: ...
    def __exit__(self, *args: object) -> None: ...

class Filter:
    def __init__(
        self,
        texture: Texture,
        type: _FilterTypeArg = "box",
        lerp: bool = False,
        sharpness: float = 0.0,
        noedgeblend: bool = False,
    ) -> None: ...
    @property
    def type(self) -> FilterType: ...
    @property
    def lerp(self) -> bool: ...
    @property
    def sharpness(self) -> float: ...
    @property
    def noedgeblend(self) -> bool: ...
    @property
    def texture(self) -> Texture: ...
    def eval(
        self,
        face: int,
        u: float,
        v: float,
        uw1: float,
        vw1: float,
        uw2: float,
        vw2: float,
        width: float = 1.0,
        blur: float = 0.0,
        *,
        first_channel: int = 0,
        num_channels: Optional[int] = None,
    ) -> npt.NDArray[np.float32]: ...
    def eval_many(
        self,
        faces: Union[int, npt.ArrayLike],
        u: _Floats,
        v: _Floats,
        uw1: _Floats,
        vw1: _Floats,
        uw2: _Floats,
        vw2: _Floats,
        width: _Floats = 1.0,
        blur: _Floats = 0.0,
        *,
        first_channel: int = 0,
        num_channels: Optional[int] = None,
        threads: Optional[int] = None,
    ) -> npt.NDArray[np.float32]: ...

class Writer:
    """Nothing appears at the path before close(); a with block that raises writes nothing."""

    def __init__(
        self,
        path: _Path,
        mesh_type: _MeshTypeArg,
        data_type: _DataTypeArg,
        channels: int,
        alpha: int = -1,
        *,
        faces: int,
        mipmaps: bool = True,
    ) -> None: ...
    @property
    def path(self) -> str: ...
    @property
    def mesh_type(self) -> MeshType: ...
    @property
    def data_type(self) -> DataType: ...
    @property
    def num_channels(self) -> int: ...
    @property
    def alpha_channel(self) -> int: ...
    @property
    def num_faces(self) -> int: ...
    @property
    def closed(self) -> bool: ...
    def write_face(self, face: int, info: FaceInfo, data: npt.ArrayLike) -> None: ...
    def write_constant_face(self, face: int, info: FaceInfo, value: npt.ArrayLike) -> None: ...
    def write_meta(self, key: str, value: Union[str, int, float, npt.ArrayLike]) -> None: ...
    def set_border_modes(self, u: _BorderModeArg, v: _BorderModeArg) -> None: ...
    def set_edge_filter_mode(self, mode: _EdgeFilterModeArg) -> None: ...
    def close(self) -> None: ...
    def abort(self) -> None: ...
    def __enter__(self) -> Writer: ...
    def __exit__(self, type: object, value: object, traceback: object) -> bool: ...

def edit(
    path: _Path,
    mesh_type: _MeshTypeArg,
    data_type: _DataTypeArg,
    channels: int,
    alpha: int = -1,
    *,
    faces: int,
    incremental: bool = True,
    mipmaps: bool = True,
) -> Writer: ...
def apply_edits(path: _Path) -> None: ...

class Cache:
    def __init__(
        self, max_files: int = 100, max_mem: int = 1 << 30, premultiply: bool = False
    ) -> None: ...
    def get(self, path: _Path) -> Texture: ...
    def purge(self, target: Union[None, Texture, _Path] = None) -> None: ...
    def stats(self) -> dict[str, int]: ...
    search_path: str
    @property
    def premultiply(self) -> bool: ...
    @property
    def errors(self) -> list[str]: ...
    @property
    def closed(self) -> bool: ...
    def close(self) -> None: ...
    def __enter__(self) -> Cache: ...
    def __exit__(self, *args: object) -> None: ...

def open(path: _Path, premultiply: bool = False) -> Texture: ...

class Mesh(NamedTuple):
    vertices: npt.NDArray[np.float32]
    face_vertex_counts: npt.NDArray[np.int32]
    face_vertex_indices: npt.NDArray[np.int32]
    ptex_faces: npt.NDArray[np.int32]

def mesh_from_file(texture: Union[Texture, _Path]) -> Mesh: ...
def _live_objects() -> dict[str, int]: ...
