// ptex.Texture: header values, face infos, texels as NumPy arrays, pixels and metadata.

#include <pybind11/numpy.h>

#include <algorithm>
#include <cstring>

#include "arrays.h"
#include "core.h"
#include "enums.h"

namespace vez::python {

namespace {

// Presents an open Ptex file to Python: its header values, face infos, texels and metadata. Each
// accessor starts from the shared TexturePtr that Texture::get gives, and FaceList, Metadata and
// the array views hold that pointer themselves, so they outlive a close of the Texture. For
// texels, requestedRes turns a level or a resolution into a Ptex::Res, and faceData then shows the
// library's memory directly or assembles tiles into a new array. Library calls that may read the
// file run without the GIL and are followed by core->check() once it is held again.
int checkedLog2(py::handle value, const char* what) {
    const long long v = intArg(value, what);
    if (v < 0 || v > 30)
        throw py::value_error(std::string(what) + " must be within 0..30, not " +
                              std::to_string(v));
    return int(v);
}

// Order is (ulog2, vlog2), the reverse of the (v, u) order of the texel arrays. The 0..30 limit
// keeps 1 << log2 inside a positive int, and the values fit the int8_t fields of Res.
Ptex::Res resArg(py::handle res) {
    py::sequence s = py::reinterpret_borrow<py::sequence>(res);
    if (!py::isinstance<py::sequence>(res) || py::len(s) != 2)
        throw py::type_error("res must be a pair (ulog2, vlog2)");
    return Ptex::Res(int8_t(checkedLog2(s[0], "ulog2")), int8_t(checkedLog2(s[1], "vlog2")));
}

// A str is a sequence to Python as well, so it is turned away by name. Each element is
// range-checked as long long before it is narrowed to int.
template <size_t N>
std::array<int, N> intsArg(py::handle values, const char* what) {
    if (!py::isinstance<py::sequence>(values) || py::isinstance<py::str>(values) ||
        py::len(values) != N)
        throw py::type_error(std::string(what) + " must be a sequence of " + std::to_string(N) +
                             " ints");
    std::array<int, N> out{};
    py::sequence s = py::reinterpret_borrow<py::sequence>(values);
    for (size_t i = 0; i < N; i++) {
        const long long v = intArg(s[i], what);
        if (v < INT32_MIN || v > INT32_MAX)
            throw py::value_error(std::string(what) + " out of range");
        out[i] = int(v);
    }
    return out;
}

// Checks only what can be known without a file: a neighbour id has no upper limit here, as the
// face count is unknown. The edge numbers are limited to 0..3 because FaceInfo packs each into two
// bits of one byte.
Ptex::FaceInfo makeFaceInfo(py::handle res, py::handle adjfaces, py::handle adjedges,
                            bool subface) {
    const std::array<int, 4> faces = intsArg<4>(adjfaces, "adjfaces");
    const std::array<int, 4> edges = intsArg<4>(adjedges, "adjedges");
    for (int f : faces)
        if (f < -1) throw py::value_error("adjfaces are face ids or -1, not " + std::to_string(f));
    for (int e : edges)
        if (e < 0 || e > 3) throw py::value_error("adjedges are 0..3, not " + std::to_string(e));
    Ptex::FaceInfo info(resArg(res));
    info.setadjfaces(faces[0], faces[1], faces[2], faces[3]);
    info.setadjedges(edges[0], edges[1], edges[2], edges[3]);
    // subface is the only flag a caller can set; the others stay as the FaceInfo constructor
    // leaves them.
    if (subface) info.flags = Ptex::FaceInfo::flag_subface;
    return info;
}

py::tuple adjfacesOf(const Ptex::FaceInfo& f) {
    return py::make_tuple(f.adjfaces[0], f.adjfaces[1], f.adjfaces[2], f.adjfaces[3]);
}

// adjedge(i) unpacks the two bits of edge i. The casts to int make Python see numbers rather than
// the enum.
py::tuple adjedgesOf(const Ptex::FaceInfo& f) {
    return py::make_tuple(int(f.adjedge(0)), int(f.adjedge(1)), int(f.adjedge(2)),
                          int(f.adjedge(3)));
}

std::string faceInfoRepr(const Ptex::FaceInfo& f) {
    std::string s = "FaceInfo(res=(" + std::to_string(f.res.ulog2) + ", " +
                    std::to_string(f.res.vlog2) + "), adjfaces=(";
    for (int i = 0; i < 4; i++) s += (i ? ", " : "") + std::to_string(f.adjfaces[i]);
    s += "), adjedges=(";
    for (int i = 0; i < 4; i++) s += (i ? ", " : "") + std::to_string(int(f.adjedge(i)));
    s += "), flags=" + std::to_string(int(f.flags)) + ")";
    return s;
}

void bindFaceInfo(py::module_& m) {
    py::class_<Ptex::FaceInfo>(m, "FaceInfo",
                               "A face's resolution (log2 of width and height), neighbours "
                               "across its four edges and flags.")
        .def(py::init(&makeFaceInfo), py::arg("res"),
             py::arg("adjfaces") = py::make_tuple(-1, -1, -1, -1),
             py::arg("adjedges") = py::make_tuple(0, 0, 0, 0), py::arg("subface") = false)
        .def_property_readonly(
            "res", [](const Ptex::FaceInfo& f) { return py::make_tuple(f.res.ulog2, f.res.vlog2); })
        .def_property_readonly("ulog2", [](const Ptex::FaceInfo& f) { return int(f.res.ulog2); })
        .def_property_readonly("vlog2", [](const Ptex::FaceInfo& f) { return int(f.res.vlog2); })
        .def_property_readonly("width", [](const Ptex::FaceInfo& f) { return f.res.u(); })
        .def_property_readonly("height", [](const Ptex::FaceInfo& f) { return f.res.v(); })
        .def_property_readonly("adjfaces", &adjfacesOf)
        .def_property_readonly("adjedges", &adjedgesOf)
        .def_property_readonly("flags", [](const Ptex::FaceInfo& f) { return int(f.flags); })
        .def_property_readonly("is_constant", &Ptex::FaceInfo::isConstant)
        .def_property_readonly("is_neighborhood_constant", &Ptex::FaceInfo::isNeighborhoodConstant)
        .def_property_readonly("has_edits", &Ptex::FaceInfo::hasEdits)
        .def_property_readonly("is_subface", &Ptex::FaceInfo::isSubface)
        .def("__eq__",
             [](const Ptex::FaceInfo& a, const Ptex::FaceInfo& b) {
                 // adjedges is compared as its packed byte, all four edges at once; adjfaces is a
                 // plain array and needs the element-wise comparison.
                 return a.res == b.res && a.adjedges == b.adjedges && a.flags == b.flags &&
                        std::equal(a.adjfaces, a.adjfaces + 4, b.adjfaces);
             })
        .def("__repr__", &faceInfoRepr);
}

// The resolution `level` (halvings of both sides, never below 1 texel) or `res` asks for.
Ptex::Res requestedRes(PtexTexture* tex, int face, const py::object& level, const py::object& res) {
    // face must already be checked by the caller, as getFaceInfo is called with it directly.
    const Ptex::FaceInfo& fi = tex->getFaceInfo(face);
    if (!level.is_none() && !res.is_none()) throw py::type_error("give level or res, not both");
    if (!res.is_none()) {
        const Ptex::Res r = resArg(res);
        // Each side is compared by itself, so a request may shrink one side and keep the other,
        // except in triangle files.
        if (r.ulog2 > fi.res.ulog2 || r.vlog2 > fi.res.vlog2)
            throw py::value_error("res is larger than the face's");
        if (tex->meshType() == Ptex::mt_triangle && r.ulog2 != r.vlog2)
            throw py::value_error("triangle faces have square resolutions only");
        return r;
    }
    if (level.is_none()) return fi.res;
    const long long l = intArg(level, "level");
    // The longer side sets the last level, the one at which both sides have reached one texel.
    const int top = std::max(fi.res.ulog2, fi.res.vlog2);
    if (l < 0 || l > top)
        throw py::value_error("level " + std::to_string(l) + " out of range 0.." +
                              std::to_string(top) + " for face " + std::to_string(face));
    // The shorter side stops at one texel while the longer goes on: a face of log2 size (5, 3) at
    // level 4 gives (1, 0), which is 2 by 1 texels. Equal sides stay equal, so a triangle face
    // stays square.
    return Ptex::Res(int8_t(std::max(0, fi.res.ulog2 - int(l))),
                     int8_t(std::max(0, fi.res.vlog2 - int(l))));
}

// Ptex face data is given back through release(), not delete, so unique_ptr needs this deleter.
struct Released {
    void operator()(PtexFaceData* d) const { d->release(); }
};
using FaceDataPtr = std::unique_ptr<PtexFaceData, Released>;

// Copies the tiles of `data` (v-major, each packed or constant) into rows of `rowBytes`.
void assembleTiles(PtexFaceData* data, uint8_t* out, size_t pixelSize) {
    // `out` must hold res.u() * res.v() * pixelSize bytes. No Python object is touched here, which
    // lets faceData call this without the GIL.
    const Ptex::Res res = data->res(), tres = data->tileRes();
    const size_t rowBytes = size_t(res.u()) * pixelSize;
    const size_t tileRow = size_t(tres.u()) * pixelSize;
    const int ntilesu = res.ntilesu(tres), ntiles = res.ntiles(tres);
    for (int t = 0; t < ntiles; t++) {
        FaceDataPtr tile(data->getTile(t));
        if (!tile) continue;
        // Tile t sits in tile row t / ntilesu and tile column t % ntilesu. For an 8 by 8 face in 4
        // by 4 tiles with 3-byte pixels, rowBytes is 24 and tileRow is 12, so tile 3 starts at 1 *
        // 4 * 24 + 1 * 12 = 108.
        uint8_t* dst =
            out + size_t(t / ntilesu) * size_t(tres.v()) * rowBytes + size_t(t % ntilesu) * tileRow;
        const uint8_t* src = static_cast<const uint8_t*>(tile->getData());
        // dst steps by a whole face row, while the source rows of a tile lie tileRow bytes apart.
        for (int v = 0; v < tres.v(); v++, dst += rowBytes) {
            // A constant tile holds a single pixel, so it is repeated across the row; reading it
            // like a packed tile would run past its end.
            if (tile->isConstant())
                for (size_t x = 0; x < tileRow; x += pixelSize) memcpy(dst + x, src, pixelSize);
            else
                memcpy(dst, src + size_t(v) * tileRow, tileRow);
        }
    }
}

// The texels of a face at a resolution, shaped (v, u, channels), read-only. Packed and constant
// data is shown where the texture keeps it (a constant face as a broadcast of its one pixel);
// tiled data is assembled into a new array.
py::array faceData(const Texture& t, long long face, const py::object& level,
                   const py::object& res) {
    // A copy of the shared pointer, not a reference: another thread may close the Texture while
    // the GIL is released below.
    TexturePtr core = t.get();
    PtexTexture* tex = core->tex;
    // Has to come before the casts of face to int and before requestedRes, which uses the id
    // unchecked.
    checkFace(tex, face);
    const Ptex::Res r = requestedRes(tex, int(face), level, res);
    const Ptex::DataType dt = tex->dataType();
    const size_t nch = size_t(tex->numChannels()), dsize = size_t(Ptex::DataSize(dt));
    const size_t psize = nch * dsize;
    const std::vector<ssize_t> shape = {r.v(), r.u(), ssize_t(nch)};
    // Declared outside the block so that the data lives on after the GIL is taken again.
    FaceDataPtr data;
    {
        py::gil_scoped_release nogil;
        data.reset(tex->getData(int(face), r));
    }
    if (!data) throw Error("no data for face " + std::to_string(face));
    core->check();
    if (data->isTiled()) {
        py::array out(dtypeOf(dt), shape);
        // The pointer is fetched while the GIL is held; the assembly below then works on plain
        // memory.
        uint8_t* dst = static_cast<uint8_t*>(out.mutable_data());
        {
            py::gil_scoped_release nogil;
            assembleTiles(data.get(), dst, psize);
        }
        core->check();
        return readOnly(out);
    }
    // Byte steps for (v, u, channel). A face 4 texels wide with 3 half channels has 6-byte pixels,
    // so the strides are 24, 6 and 2.
    std::vector<ssize_t> strides = {ssize_t(size_t(r.u()) * psize), ssize_t(psize), ssize_t(dsize)};
    // With zero strides every (v, u) reads the same one pixel, so a constant face has its full
    // shape without a copy.
    if (data->isConstant()) strides[0] = strides[1] = 0;
    // Taken before data.release() below empties the unique_ptr. That call hands the face data to
    // keepAlive together with core, so the memory the view shows is not given back when this
    // function returns.
    const void* texels = data->getData();
    return viewOf(dtypeOf(dt), shape, strides, texels, keepAlive(core, data.release()));
}

py::array pixel(const Texture& t, long long face, long long u, long long v, const py::object& level,
                const py::object& res) {
    TexturePtr core = t.get();
    PtexTexture* tex = core->tex;
    checkFace(tex, face);
    // The bounds of u and v follow from the resolution asked for, not the face's own: at level 1
    // an 8 by 8 face takes 0..3.
    const Ptex::Res r = requestedRes(tex, int(face), level, res);
    if (u < 0 || u >= r.u() || v < 0 || v >= r.v())
        throw py::index_error("texel (" + std::to_string(u) + ", " + std::to_string(v) +
                              ") outside the face's " + std::to_string(r.u()) + "x" +
                              std::to_string(r.v()));
    const int nch = tex->numChannels();
    py::array_t<float> out(nch);
    float* result = out.mutable_data();
    {
        py::gil_scoped_release nogil;
        // Starts at channel 0 and asks for nch channels, exactly the length of `out`.
        tex->getPixel(int(face), int(u), int(v), result, 0, nch, r);
    }
    core->check();
    return std::move(out);
}

// ptex.Texture.faces: the face infos as a sequence.
struct FaceList {
    TexturePtr core;
};

// Negative ids count from the end as in Python: with 6 faces, -1 becomes 5, and -7 becomes -1 and
// is refused. The info is returned by value, so Python gets its own copy.
Ptex::FaceInfo faceAt(const FaceList& list, long long i) {
    const int n = list.core->tex->numFaces();
    if (i < 0) i += n;
    if (i < 0 || i >= n) throw py::index_error("face index out of range");
    return list.core->tex->getFaceInfo(int(i));
}

// ptex.Metadata: the texture's metadata as a read-only mapping of str to str or array.
struct Metadata {
    // Declared first and so destroyed last. The destructor's body also runs before it goes, so the
    // texture is still held when meta is released.
    TexturePtr core;
    PtexMetaData* meta = nullptr;

    explicit Metadata(TexturePtr c) : core(std::move(c)) {
        {
            py::gil_scoped_release nogil;
            meta = core->tex->getMetaData();
        }
        core->check();
        if (!meta) throw Error("no metadata");
    }
    ~Metadata() {
        if (meta) meta->release();
    }
    // A copy would release the same meta twice.
    Metadata(const Metadata&) = delete;
    Metadata& operator=(const Metadata&) = delete;

    // The index of `key`, or -1.
    int lookup(py::handle key, Ptex::MetaDataType& type) const {
        // A key that is not a str is simply absent: `5 in meta` is False and get() gives the
        // default, as with a dict of str keys.
        if (!py::isinstance<py::str>(key)) return -1;
        int index = -1;
        // Kept in a named string because findKey reads its characters through k.c_str().
        const std::string k = encodeText(key, "a metadata key");
        // `type` means something only when the result is not -1.
        return meta->findKey(k.c_str(), index, type) ? index : -1;
    }

    // The raising form of lookup, used for md[key] and type(); membership tests and get() use
    // lookup itself.
    int find(py::handle key, Ptex::MetaDataType& type) const {
        const int index = lookup(key, type);
        if (index < 0) throw py::key_error(py::repr(key).cast<std::string>());
        return index;
    }

    py::str keyAt(int i) const {
        const char* key = nullptr;
        Ptex::MetaDataType type;
        meta->getKey(i, key, type);
        return decodeText(key ? key : "");
    }

    // T must be the C++ type of the entry at `index`; value() makes that choice. The array is a
    // view of the metadata's memory, not a copy.
    template <class T>
    py::object array(int index) const {
        const T* values = nullptr;
        int count = 0;
        {
            py::gil_scoped_release nogil;
            meta->getValue(index, values, count);
        }
        core->check();
        if (!values || count < 0) count = 0;
        // The view holds core, so it stays valid after this Metadata and the Texture are gone.
        // There is no face data to give back, hence the null.
        return viewOf(py::dtype::of<T>(), {ssize_t(count)}, {ssize_t(sizeof(T))}, values,
                      keepAlive(core, nullptr));
    }

    // `type` must be the one that findKey or getKey reported for this same index, since it selects
    // the getValue overload.
    py::object value(int index, Ptex::MetaDataType type) const {
        switch (type) {
            case Ptex::mdt_string: {
                const char* s = nullptr;
                {
                    py::gil_scoped_release nogil;
                    meta->getValue(index, s);
                }
                core->check();
                return decodeText(s ? s : "");
            }
            case Ptex::mdt_int8:
                return array<int8_t>(index);
            case Ptex::mdt_int16:
                return array<int16_t>(index);
            case Ptex::mdt_int32:
                return array<int32_t>(index);
            case Ptex::mdt_float:
                return array<float>(index);
            case Ptex::mdt_double:
                return array<double>(index);
        }
        // Outside the switch, which has no default, so a type value beyond the listed ones ends in
        // an error.
        throw Error("unknown metadata type " + std::to_string(int(type)));
    }

    // Runs through the indices 0..numKeys()-1 in the same order as values(), which items() relies
    // on to pair the two lists.
    py::list keys() const {
        py::list keys;
        for (int i = 0; i < meta->numKeys(); i++) keys.append(keyAt(i));
        return keys;
    }

    // Reads every entry, so a single one that cannot be read makes the whole call raise.
    py::list values() const {
        py::list values;
        for (int i = 0; i < meta->numKeys(); i++) {
            const char* key = nullptr;
            Ptex::MetaDataType type;
            meta->getKey(i, key, type);
            values.append(value(i, type));
        }
        return values;
    }

    py::object get(py::handle key) const {
        Ptex::MetaDataType type;
        const int index = find(key, type);
        return value(index, type);
    }
};

std::string textureRepr(const Texture& t) {
    // Looks at core itself instead of going through get(), so that a closed texture can still be
    // printed.
    if (!t.core) return "<ptex.Texture (closed)>";
    PtexTexture* tex = t.core->tex;
    return "<ptex.Texture '" + t.core->path + "': " + Ptex::MeshTypeName(tex->meshType()) + ", " +
           Ptex::DataTypeName(tex->dataType()) + " x" + std::to_string(tex->numChannels()) + ", " +
           std::to_string(tex->numFaces()) + " faces>";
}

// Wraps a header getter of PtexTexture as a property function. The member pointer is captured by
// value, and the call goes through get(), so all these properties treat a closed texture alike.
template <class R>
auto header(R (PtexTexture::*member)()) {
    return [member](const Texture& t) { return (t.get()->tex->*member)(); };
}

void bindFaceList(py::module_& m) {
    py::class_<FaceList>(m, "FaceList", "The face infos of a texture, by face id.")
        .def("__len__", [](const FaceList& l) { return l.core->tex->numFaces(); })
        .def("__getitem__", &faceAt)
        .def("__getitem__",
             [](const FaceList& l, const py::slice& slice) {
                 size_t start = 0, stop = 0, step = 0, count = 0;
                 // compute() returns false with a Python error already set, for example for a step
                 // of zero; error_already_set passes that one on.
                 if (!slice.compute(size_t(l.core->tex->numFaces()), &start, &stop, &step, &count))
                     throw py::error_already_set();
                 py::list out;
                 // step is unsigned, so a negative step works by wrapping round. For [::-1] on 3
                 // faces start is 2 and step is the largest size_t, which gives 2, 1, 0; count
                 // ends the loop before the wrapped value is used.
                 for (size_t i = 0; i < count; i++, start += step)
                     out.append(l.core->tex->getFaceInfo(int(start)));
                 return out;
             })
        .def("__iter__", [](const FaceList& l) {
            // Iterates over a list filled beforehand; the iterator keeps that list alive and needs
            // nothing from the texture.
            py::list all;
            for (int i = 0; i < l.core->tex->numFaces(); i++)
                all.append(l.core->tex->getFaceInfo(i));
            return py::iter(all);
        });
}

void bindMetadata(py::module_& m) {
    py::class_<Metadata>(m, "Metadata",
                         "A texture's metadata: a read-only mapping from key to value, a str or "
                         "a read-only 1-D NumPy array (int8, int16, int32, float32 or float64).")
        .def("__len__", [](const Metadata& md) { return md.meta->numKeys(); })
        .def("__getitem__", &Metadata::get)
        .def("__contains__",
             [](const Metadata& md, py::handle key) {
                 Ptex::MetaDataType type;
                 return md.lookup(key, type) >= 0;
             })
        .def("__iter__", [](const Metadata& md) { return py::iter(md.keys()); })
        .def("keys", &Metadata::keys)
        .def("values", &Metadata::values)
        .def("items",
             [](const Metadata& md) {
                 py::list items;
                 // Both lists come from the same index order, so position i in one belongs to
                 // position i in the other.
                 const py::list keys = md.keys(), values = md.values();
                 for (size_t i = 0; i < keys.size(); i++)
                     items.append(py::make_tuple(keys[i], values[i]));
                 return items;
             })
        .def(
            "get",
            [](const Metadata& md, py::handle key, py::object fallback) {
                Ptex::MetaDataType type;
                const int index = md.lookup(key, type);
                // No exception for a missing key, unlike md[key]; the value is read only when the
                // key was found.
                return index < 0 ? fallback : md.value(index, type);
            },
            py::arg("key"), py::arg("default") = py::none())
        .def(
            "type",
            [](const Metadata& md, py::handle key) {
                Ptex::MetaDataType type;
                md.find(key, type);
                return type;
            },
            py::arg("key"), "The MetaDataType of an entry.");
}

}  // namespace

void bindTexture(py::module_& m) {
    // The helper classes are registered first so that the signatures pybind11 writes for Texture's
    // methods can show their Python names.
    bindFaceInfo(m);
    bindFaceList(m);
    bindMetadata(m);
    py::class_<Texture>(m, "Texture",
                        "An open Ptex file, from ptex.open or a ptex.Cache. Close it (or use it "
                        "as a context manager) to give it back; arrays, filters and metadata "
                        "taken from it stay valid.")
        .def_property_readonly("path", [](const Texture& t) { return pathText(t.get()->path); })
        .def_property_readonly("mesh_type", header(&PtexTexture::meshType))
        .def_property_readonly("data_type", header(&PtexTexture::dataType))
        .def_property_readonly("dtype",
                               [](const Texture& t) { return dtypeOf(t.get()->tex->dataType()); })
        .def_property_readonly("num_channels", header(&PtexTexture::numChannels))
        .def_property_readonly("alpha_channel", header(&PtexTexture::alphaChannel))
        .def_property_readonly("num_faces", header(&PtexTexture::numFaces))
        .def_property_readonly("u_border_mode", header(&PtexTexture::uBorderMode))
        .def_property_readonly("v_border_mode", header(&PtexTexture::vBorderMode))
        .def_property_readonly("border_modes",
                               [](const Texture& t) {
                                   PtexTexture* tex = t.get()->tex;
                                   return py::make_tuple(tex->uBorderMode(), tex->vBorderMode());
                               })
        .def_property_readonly("edge_filter_mode", header(&PtexTexture::edgeFilterMode))
        .def_property_readonly("has_edits", header(&PtexTexture::hasEdits))
        .def_property_readonly("has_mipmaps", header(&PtexTexture::hasMipMaps))
        .def_property_readonly("premultiplied",
                               [](const Texture& t) { return t.get()->owner->premultiply; })
        .def_property_readonly("faces", [](const Texture& t) { return FaceList{t.get()}; })
        .def_property_readonly("meta",
                               [](const Texture& t) { return std::make_unique<Metadata>(t.get()); })
        .def_property_readonly(
            "errors",
            [](const Texture& t) {
                // An owner that serves a single texture gives all its messages. A shared one also
                // collects messages about other files, so there only those naming this path are
                // kept.
                const TexturePtr& c = t.get();
                py::list own;
                for (const std::string& e : c->owner->errors.recent())
                    if (c->owner->single || e.find("PtexFile: " + c->path) != std::string::npos)
                        own.append(decodeText(e.c_str()));
                return own;
            },
            "The reader's messages about this texture (the latest ones).")
        .def("face_data", &faceData, py::arg("face"), py::arg("level") = py::none(), py::kw_only(),
             py::arg("res") = py::none(),
             "The texels of a face, shaped (v, u, channels), in the file's data type.")
        .def("pixel", &pixel, py::arg("face"), py::arg("u"), py::arg("v"),
             py::arg("level") = py::none(), py::kw_only(), py::arg("res") = py::none(),
             "One texel, every channel, as float32 normalised like the filters' results.")
        .def("close", [](Texture& t) { t.core.reset(); })
        .def_property_readonly("closed", [](const Texture& t) { return !t.core; })
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Texture& t, py::args) { t.core.reset(); })
        .def("__repr__", &textureRepr);
}

}  // namespace vez::python
