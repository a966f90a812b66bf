#pragma once
// NumPy arrays over memory a texture keeps, and text as the files store it.

#include <Ptexture.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "core.h"

namespace vez::python {

// A capsule that keeps `core` (and `data`, released with it, when not null) alive: the base of
// an array that shows the texture's memory.
py::capsule keepAlive(const TexturePtr& core, PtexFaceData* data);

// A read-only array over `ptr`, kept alive by `base`.
py::array viewOf(const py::dtype& dt, const std::vector<ssize_t>& shape,
                 const std::vector<ssize_t>& strides, const void* ptr, const py::capsule& base);

// `a` with its writeable flag cleared.
py::array readOnly(py::array a);

// Bytes as stored in a file (UTF-8 where they are, any byte kept through surrogateescape).
py::str decodeText(const char* text);
// A str as such bytes; ValueError for an embedded NUL.
std::string encodeText(py::handle text, const char* what);

}  // namespace vez::python
