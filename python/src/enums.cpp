/*
 * Maps between Ptex enum values and what Python callers write. One name table per enum serves
 * three uses: enumArg looks up names and numbers in it, nameList prints it in error text, and
 * addEnum registers its leading entries as a Python enum. The public argument functions pass their
 * table to enumArgOrType, except dataTypeArg, which goes on to NumPy dtypes when enumArg returns
 * false.
 */
#include "enums.h"

#include <string>
#include <utility>
#include <vector>

#include "core.h"

namespace vez::python {

namespace {

// Order matters: number lookup and registration both work from the front, so an alias belongs
// after the enum's own names.
template <class E>
using Names = std::vector<std::pair<const char*, E>>;

const Names<Ptex::MeshType> kMeshTypes = {{"triangle", Ptex::mt_triangle}, {"quad", Ptex::mt_quad}};
// Every spelling a data type may be given by; the first of each is its enum name.
const Names<Ptex::DataType> kDataTypes = {{"uint8", Ptex::dt_uint8},  {"uint16", Ptex::dt_uint16},
                                          {"half", Ptex::dt_half},    {"float", Ptex::dt_float},
                                          {"float16", Ptex::dt_half}, {"float32", Ptex::dt_float}};
const Names<Ptex::BorderMode> kBorderModes = {
    {"clamp", Ptex::m_clamp}, {"black", Ptex::m_black}, {"periodic", Ptex::m_periodic}};
const Names<Ptex::EdgeFilterMode> kEdgeFilterModes = {{"none", Ptex::efm_none},
                                                      {"tanvec", Ptex::efm_tanvec}};
const Names<PtexFilter::FilterType> kFilterTypes = {{"point", PtexFilter::f_point},
                                                    {"bilinear", PtexFilter::f_bilinear},
                                                    {"box", PtexFilter::f_box},
                                                    {"gaussian", PtexFilter::f_gaussian},
                                                    {"bicubic", PtexFilter::f_bicubic},
                                                    {"bspline", PtexFilter::f_bspline},
                                                    {"catmullrom", PtexFilter::f_catmullrom},
                                                    {"mitchell", PtexFilter::f_mitchell}};
const Names<Ptex::MetaDataType> kMetaDataTypes = {
    {"string", Ptex::mdt_string}, {"int8", Ptex::mdt_int8},   {"int16", Ptex::mdt_int16},
    {"int32", Ptex::mdt_int32},   {"float", Ptex::mdt_float}, {"double", Ptex::mdt_double}};

template <class E>
std::string nameList(const Names<E>& names) {
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + std::string(n.first);
    return list;
}

// The enum member, number or name `value` gives. Returns false when it is none of those types.
template <class E>
bool enumArg(py::handle value, const char* kind, const Names<E>& names, E& out) {
    // There are three outcomes: true with `out` set, false for a foreign type so that the caller
    // can try something else, and an exception when a name or number matches no entry.
    if (py::isinstance<E>(value)) {
        out = value.cast<E>();
        return true;
    }
    if (py::isinstance<py::str>(value)) {
        const std::string s = value.cast<std::string>();
        for (const auto& n : names)
            if (s == n.first) {
                out = n.second;
                return true;
            }
        throw py::value_error("unknown " + std::string(kind) + " '" + s + "' (one of " +
                              nameList(names) + ")");
    }
    // bool is excluded because Python makes it a subclass of int; True would otherwise be looked
    // up as 1.
    if (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) {
        const long long number = intArg(value, kind);
        // Compared with the table instead of cast, so a number outside the enum cannot become an
        // E.
        for (const auto& n : names)
            if (number == static_cast<long long>(n.second)) {
                out = n.second;
                return true;
            }
        throw py::value_error("no " + std::string(kind) + " number " + std::to_string(number));
    }
    return false;
}

template <class E>
E enumArgOrType(py::handle value, const char* kind, const Names<E>& names) {
    E out{};
    if (enumArg(value, kind, names, out)) return out;
    throw py::type_error(std::string(kind) +
                         " must be a ptex enum member, a number or a name, not " +
                         std::string(py::str(value.get_type().attr("__name__"))));
}

// Registers the first `count` entries. For data types that is 4 of 6: float16 and float32 are
// further spellings of half and float and stay out of the Python enum.
template <class E>
void addEnum(py::module_& m, const char* name, const char* doc, const Names<E>& names,
             size_t count) {
    py::enum_<E> e(m, name, doc, py::arithmetic());
    for (size_t i = 0; i < count; i++) e.value(names[i].first, names[i].second);
}

}  // namespace

Ptex::MeshType meshTypeArg(py::handle value) {
    return enumArgOrType(value, "mesh type", kMeshTypes);
}

Ptex::DataType dataTypeArg(py::handle value) {
    Ptex::DataType out{};
    // Strings end here: "float16" is found in the table, while another NumPy spelling such as "f4"
    // raises ValueError and does not reach the dtype conversion.
    if (enumArg(value, "data type", kDataTypes, out)) return out;
    // A NumPy dtype or scalar type (np.uint8, np.dtype("float16"), ...).
    py::dtype dt;
    try {
        dt = py::dtype::from_args(py::reinterpret_borrow<py::object>(value));
    } catch (py::error_already_set&) {
        throw py::type_error(
            "data type must be a ptex.DataType, a number, a name or a NumPy dtype");
    }
    // Equality includes byte order, so a uint16 of non-native order matches none and ends in the
    // ValueError, as float64 does.
    for (Ptex::DataType d : {Ptex::dt_uint8, Ptex::dt_uint16, Ptex::dt_half, Ptex::dt_float})
        if (dt.equal(dtypeOf(d))) return d;
    throw py::value_error("no Ptex data type for NumPy dtype " + std::string(py::str(dt)) +
                          " (uint8, uint16, float16 or float32)");
}

Ptex::BorderMode borderModeArg(py::handle value) {
    return enumArgOrType(value, "border mode", kBorderModes);
}

Ptex::EdgeFilterMode edgeFilterModeArg(py::handle value) {
    return enumArgOrType(value, "edge filter mode", kEdgeFilterModes);
}

PtexFilter::FilterType filterTypeArg(py::handle value) {
    return enumArgOrType(value, "filter type", kFilterTypes);
}

// dataTypeArg compares NumPy dtypes against these results, so both directions agree. float16 is
// made by name, without a C++ type; float leaves the switch for the last return.
py::dtype dtypeOf(Ptex::DataType dt) {
    switch (dt) {
        case Ptex::dt_uint8:
            return py::dtype::of<uint8_t>();
        case Ptex::dt_uint16:
            return py::dtype::of<uint16_t>();
        case Ptex::dt_half:
            return py::dtype("float16");
        case Ptex::dt_float:
            break;
    }
    return py::dtype::of<float>();
}

// The literal counts must cover the leading enum names of their table; a name beyond the count is
// accepted as an argument but missing from the Python enum.
void bindEnums(py::module_& m) {
    addEnum(m, "MeshType", "The faces of a Ptex file: triangles or quads.", kMeshTypes, 2);
    addEnum(m, "DataType", "How texels are stored.", kDataTypes, 4);
    addEnum(m, "BorderMode", "What filters see beyond a face edge without a neighbour.",
            kBorderModes, 3);
    addEnum(m, "EdgeFilterMode", "tanvec: channels 0 and 1 are a tangent vector field.",
            kEdgeFilterModes, 2);
    addEnum(m, "FilterType", "The Ptex filter kernels (triangle files use point or triangle).",
            kFilterTypes, kFilterTypes.size());
    addEnum(m, "MetaDataType", "The type of a metadata entry.", kMetaDataTypes,
            kMetaDataTypes.size());
}

}  // namespace vez::python
