/*
 * Ties NumPy arrays to the texture memory they show, and converts text without losing bytes that
 * are not UTF-8. The capsule from keepAlive() is the base given to viewOf(), so the memory
 * outlives its last array.
 */
#include "arrays.h"

#include <cstring>

namespace vez::python {

namespace {

struct Keeper {
    TexturePtr core;
    PtexFaceData* data;
    // Runs before the members are destroyed, so the data is released while core still holds the
    // texture.
    ~Keeper() {
        if (data) data->release();
    }
};

}  // namespace

py::capsule keepAlive(const TexturePtr& core, PtexFaceData* data) {
    Keeper* keeper = nullptr;
    try {
        keeper = new Keeper{core, data};
    } catch (...) {
        // No Keeper exists yet to release the data, so it is done here.
        if (data) data->release();
        throw;
    }
    return py::capsule(keeper, [](void* p) { delete static_cast<Keeper*>(p); });
}

py::array readOnly(py::array a) {
    a.attr("flags").attr("writeable") = false;
    return a;
}

py::array viewOf(const py::dtype& dt, const std::vector<ssize_t>& shape,
                 const std::vector<ssize_t>& strides, const void* ptr, const py::capsule& base) {
    return readOnly(py::array(dt, shape, strides, ptr, base));
}

py::str decodeText(const char* text) {
    // A stray byte 0xff becomes U+DCFF, which encodeText() turns back into 0xff.
    PyObject* s = PyUnicode_DecodeUTF8(text, ssize_t(strlen(text)), "surrogateescape");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

std::string encodeText(py::handle text, const char* what) {
    if (!py::isinstance<py::str>(text)) throw py::type_error(std::string(what) + " must be a str");
    PyObject* b = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape");
    if (!b) throw py::error_already_set();
    std::string s = py::reinterpret_steal<py::bytes>(b);
    if (s.find('\0') != std::string::npos)
        throw py::value_error(std::string(what) + " may not contain NUL");
    return s;
}

}  // namespace vez::python
