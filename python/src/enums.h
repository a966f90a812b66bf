#pragma once
// The library's enums as Python enums, and arguments that name one: the enum member, its
// number, or its name as a string ("quad", "uint8", "bilinear"); data types also as NumPy
// dtypes.

#include <Ptexture.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace vez::python {

namespace py = pybind11;

Ptex::MeshType meshTypeArg(py::handle value);
Ptex::DataType dataTypeArg(py::handle value);
Ptex::BorderMode borderModeArg(py::handle value);
Ptex::EdgeFilterMode edgeFilterModeArg(py::handle value);
PtexFilter::FilterType filterTypeArg(py::handle value);

// The NumPy dtype of the stored texels: uint8, uint16, float16, float32.
py::dtype dtypeOf(Ptex::DataType dt);

}  // namespace vez::python
