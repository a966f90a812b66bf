// The Python module `ptex`: Ptex files read, filtered, written and cached from Python, with
// texels and results as NumPy arrays. Built on the public Ptex interface only.

#include <PtexVersion.h>

#include "core.h"

namespace py = pybind11;

PYBIND11_MODULE(ptex, m) {
    m.doc() = "Ptex textures from Python: reading, filtering, writing and caching.";
    py::register_exception<vez::python::Error>(m, "Error", PyExc_RuntimeError);
    m.attr("__version__") = VEZ_VERSION;
    m.attr("library_version") = py::make_tuple(PtexLibraryMajorVersion, PtexLibraryMinorVersion);
    vez::python::bindEnums(m);
    vez::python::bindTexture(m);
    vez::python::bindFilter(m);
    vez::python::bindWriter(m);
    vez::python::bindCache(m);
    vez::python::bindMesh(m);
    // Live objects behind the module's classes, for leak tests.
    m.def("_live_objects", []() {
        py::dict d;
        d["textures"] = vez::python::TextureCore::live.load();
        d["caches"] = vez::python::CacheCore::live.load();
        return d;
    });
    py::module_::import("collections.abc").attr("Mapping").attr("register")(m.attr("Metadata"));
    py::module_::import("collections.abc").attr("Sequence").attr("register")(m.attr("FaceList"));
}
