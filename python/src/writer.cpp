// ptex.Writer, ptex.edit and ptex.apply_edits. A PtexWriter is not thread-safe and its calls run
// without the GIL, so each writer has a mutex that every call takes.

#include <PtexHalf.h>
#include <pybind11/numpy.h>

#include <cstring>
#include <limits>
#include <vector>

#include "arrays.h"
#include "core.h"
#include "enums.h"

namespace vez::python {

namespace {

// Wraps a PtexWriter for Python, checking and converting arguments before the library sees them.
// openWriter and editWriter create one through made; writes then check ids and shapes, convert the
// data while the GIL is held, and pass plain pointers to the library through locked. The `writer`
// pointer is the state that everything shares: finish closes, releases and nulls it, after which
// writes raise and close or abort do nothing. A write the library refuses also ends the writer, as
// refused closes it and throws the reason.
struct Writer {
    PtexWriter* writer = nullptr;  // null once closed
    std::string path;
    // This and the fields below are copies of the opening arguments, so the properties still
    // answer once `writer` is null.
    Ptex::MeshType meshType;
    Ptex::DataType dataType;
    int numChannels, alphaChannel, numFaces;
    std::mutex mutex;

    ~Writer() {
        // Dropped without close: written, as PtexWriter::release does; the error is lost.
        if (!writer) return;
        Ptex::String error;
        writer->close(error);
        writer->release();
    }
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Bytes of one texel with all its channels: 3 half channels take 2 * 3 = 6.
    size_t pixelSize() const { return size_t(Ptex::DataSize(dataType)) * size_t(numChannels); }

    // Runs f(writer) without the GIL under the writer's lock.
    template <class F>
    auto locked(F&& f) {
        // The GIL is released before the mutex is awaited. Waiting with the GIL held would block
        // all Python threads, including one that owns the mutex and needs the GIL to go on. On
        // leaving, the mutex is unlocked first and the GIL taken after. f therefore must not touch
        // Python objects.
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lock(mutex);
        // Tested under the mutex, because another thread may have closed the writer while this one
        // waited.
        if (!writer) throw py::value_error("the writer is closed");
        // f gets the pointer by reference, which lets refused set the field to null.
        return f(writer);
    }

    // Closes; false with the library's text when the file could not be written.
    static bool finish(PtexWriter*& w, std::string& error) {
        Ptex::String e;
        const bool ok = w->close(e);
        w->release();
        w = nullptr;
        error = e;
        return ok;
    }

    // Closing a closed writer does nothing, as for files.
    void close() {
        std::string error;
        // Stays true when the writer was already closed, so a second close() raises nothing.
        bool ok = true;
        {
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> lock(mutex);
            if (writer) ok = finish(writer, error);
        }
        // Thrown outside the block, with the mutex free and the GIL held again.
        if (!ok) throw Error(error);
    }

    // Closes writing nothing: a write with a face id out of range leaves the writer in its error
    // state, in which close writes no file and appends nothing to an edited one.
    void abort() {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lock(mutex);
        if (!writer) return;
        // A full zeroed pixel, so the call below gets valid memory and only the face id -1 is
        // wrong with it.
        std::vector<uint8_t> pixel(pixelSize(), 0);
        writer->writeConstantFace(-1, Ptex::FaceInfo(), pixel.data());
        std::string ignored;
        // The failure is the one just provoked, so its text is dropped.
        finish(writer, ignored);
    }

    // A write the library refused: the writer is in its error state, so close writes nothing
    // and gives the reason.
    [[noreturn]] void refused(PtexWriter*& w) {
        // Runs inside locked, so the mutex is already held and must not be taken again, as
        // std::mutex is not recursive. The throw unwinds through locked, which frees it.
        std::string error;
        // The general text stands in when closing reports no failure or gives no reason.
        if (finish(w, error) || error.empty()) error = "PtexWriter refused the write: " + path;
        throw Error(error);
    }
};

// An early answer, before any argument is converted. locked asks again under the mutex, since the
// writer can be closed in between.
void checkOpen(const Writer& w) {
    if (!w.writer) throw py::value_error("the writer is closed");
}

// Lists and scalars become arrays here; an existing array passes through without a copy.
py::array numpyArray(py::handle h) {
    return py::module_::import("numpy").attr("asarray")(h);
}

std::string dtypeName(const py::array& a) {
    return py::str(a.dtype()).cast<std::string>();
}

// Texels in the file's data type, C-contiguous. Float files take any real numbers (half through
// the library's rounding, as ConvertFromFloat does); uint8 and uint16 files take integers that
// fit, never floats (scale and round them first).
py::array fileTexels(py::handle data, Ptex::DataType dt) {
    py::array a = numpyArray(data);
    const py::dtype want = dtypeOf(dt);
    const char kind = a.dtype().kind();
    constexpr int Contig = py::array::c_style;
    // The matching dtype needs no conversion; ensure copies only when the memory is not already
    // C-contiguous.
    if (a.dtype().equal(want)) return py::array::ensure(a, Contig);
    if (dt == Ptex::dt_half || dt == Ptex::dt_float) {
        // The kinds are float, signed and unsigned integer; bool and complex have other letters
        // and are refused.
        if (!strchr("fiu", kind))
            throw py::type_error("a " + std::string(Ptex::DataTypeName(dt)) +
                                 " file takes real numbers, not " + dtypeName(a));
        auto f = py::array_t<float, Contig | py::array::forcecast>::ensure(a);
        if (!f) throw py::error_already_set();
        if (dt == Ptex::dt_float) return std::move(f);
        // Same shape as the input, filled by a flat index. That works because `f` and `bits` are
        // both C-contiguous.
        py::array_t<uint16_t> bits(std::vector<ssize_t>(a.shape(), a.shape() + a.ndim()));
        const float* src = f.data();
        uint16_t* dst = bits.mutable_data();
        for (ssize_t i = 0; i < f.size(); i++) dst[i] = Ptex::PtexHalf::fromFloat(src[i]);
        // The array holds half bit patterns as uint16. view() relabels those bytes as the file's
        // dtype, where astype would convert the patterns as numbers.
        return bits.attr("view")(want);
    }
    if (!strchr("iu", kind))
        throw py::type_error("a " + std::string(Ptex::DataTypeName(dt)) +
                             " file takes integers, not " + dtypeName(a) +
                             " (scale and round first, e.g. (a * 255).round().astype(np.uint8))");
    const long long top = dt == Ptex::dt_uint8 ? 255 : 65535;
    // Calls NumPy's own comparison, so an input of any integer width is tested before it is
    // narrowed.
    auto any = [&](const char* compare, long long bound) {
        return a.attr(compare)(bound).attr("any")().cast<bool>();
    };
    // Has to come before astype, which wraps silently: 256 would become 0 in a uint8 file.
    if (any("__lt__", 0) || any("__gt__", top))
        throw py::value_error("texel values must be within 0.." + std::to_string(top) + " for a " +
                              Ptex::DataTypeName(dt) + " file");
    return py::array::ensure(a.attr("astype")(want), Contig);
}

std::string shapeText(const py::array& a) {
    return py::str(a.attr("shape")).cast<std::string>();
}

// Adds the checks that need the file: the upper limit for neighbour ids and the square resolution
// of triangle faces. makeFaceInfo could not make them, as it knows neither the face count nor the
// mesh type.
void checkInfo(const Writer& w, const Ptex::FaceInfo& info) {
    for (int f : info.adjfaces)
        if (f < -1 || f >= w.numFaces)
            throw py::value_error("adjfaces: " + std::to_string(f) +
                                  " is neither -1 nor a face id of the file");
    if (w.meshType == Ptex::mt_triangle && info.res.ulog2 != info.res.vlog2)
        throw py::value_error(
            "PtexWriter error: asymmetric face res not supported for triangle textures");
}

// A face id out of range would put the library's writer into its error state, which is what abort
// does on purpose. Refusing it here leaves the writer usable.
void checkFaceId(const Writer& w, long long face) {
    if (face < 0 || face >= w.numFaces)
        throw py::index_error("face id " + std::to_string(face) + " out of range (the file has " +
                              std::to_string(w.numFaces) + " faces)");
}

void writeFace(Writer& w, long long face, const Ptex::FaceInfo& info, py::handle data) {
    checkOpen(w);
    checkFaceId(w, face);
    checkInfo(w, info);
    py::array a = fileTexels(data, w.dataType);
    // Rows come first: res (3, 2) is 8 texels wide and 4 high, so the data must be shaped (4, 8,
    // channels).
    const ssize_t nv = info.res.v(), nu = info.res.u(), nc = w.numChannels;
    const bool fits = (a.ndim() == 3 && a.shape(0) == nv && a.shape(1) == nu && a.shape(2) == nc) ||
                      (a.ndim() == 2 && nc == 1 && a.shape(0) == nv && a.shape(1) == nu);
    if (!fits)
        throw py::value_error("data of shape " + shapeText(a) + " does not fit the face: (" +
                              std::to_string(nv) + ", " + std::to_string(nu) + ", " +
                              std::to_string(nc) + ") is needed");
    // `a` stays in scope until locked returns, so the texels outlive the library call that reads
    // them.
    const void* texels = a.data();
    w.locked([&](PtexWriter*& pw) {
        if (!pw->writeFace(int(face), info, texels)) w.refused(pw);
        return 0;
    });
}

void writeConstantFace(Writer& w, long long face, const Ptex::FaceInfo& info, py::handle value) {
    checkOpen(w);
    checkFaceId(w, face);
    checkInfo(w, info);
    py::array a = fileTexels(value, w.dataType);
    // A bare number has no dimensions and size 1, so it suits a one-channel file. A shape such as
    // (1, 3) is refused even where the size fits.
    if (a.size() != w.numChannels || a.ndim() > 1)
        throw py::value_error("a constant face takes one value per channel (" +
                              std::to_string(w.numChannels) + "), not shape " + shapeText(a));
    const void* pixel = a.data();
    w.locked([&](PtexWriter*& pw) {
        if (!pw->writeConstantFace(int(face), info, pixel)) w.refused(pw);
        return 0;
    });
}

// The cast is forced, so a caller has to check the range first; writeMeta does that before
// narrowing int64 to int32. `values` keeps the data alive through the locked call.
template <class T>
void metaArray(Writer& w, const std::string& key, const py::array& a) {
    auto values = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(a);
    const T* data = values.data();
    const int count = int(values.size());
    w.locked([&](PtexWriter*& pw) {
        pw->writeMeta(key.c_str(), data, count);
        return 0;
    });
}

// Python str: string; int: one int32; float: one double; arrays and sequences (flattened) by
// dtype: int8, int16, int32 (and int64 that fits), float32, float64.
void writeMeta(Writer& w, py::handle key, py::handle value) {
    checkOpen(w);
    const std::string k = encodeText(key, "a metadata key");
    // The file stores the key's length with its NUL in one byte.
    if (k.size() > 254) throw py::value_error("metadata keys have at most 254 bytes");
    // The order of these tests matters: str comes before the array path, and bool before int,
    // because Python's bool is a subclass of int and would pass PyLong_Check.
    if (py::isinstance<py::str>(value)) {
        const std::string s = encodeText(value, "a metadata string");
        w.locked([&](PtexWriter*& pw) {
            pw->writeMeta(k.c_str(), s.c_str());
            return 0;
        });
        return;
    }
    if (PyBool_Check(value.ptr()))
        throw py::type_error("metadata has no bool type: write an int or a string");
    if (PyLong_Check(value.ptr())) {
        const long long v = intArg(value, "an int metadata value");
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            throw py::value_error("an int metadata value must fit int32");
        // array_t copies the value while the temporary vector still exists, so the array does not
        // point into it.
        metaArray<int32_t>(w, k, py::array_t<int32_t>(1, std::vector<int32_t>{int32_t(v)}.data()));
        return;
    }
    // numpy.float64 is a subclass of float and is taken here; other NumPy scalars go through the
    // array path below as arrays of one value.
    if (PyFloat_Check(value.ptr())) {
        metaArray<double>(w, k,
                          py::array_t<double>(1, std::vector<double>{value.cast<double>()}.data()));
        return;
    }
    // Flattened to one dimension, since the shape is not stored: a 2 by 3 array is written as 6
    // values.
    py::array a = numpyArray(value).attr("ravel")();
    // Must precede the int64 branch, as min() and max() raise on an empty array.
    if (a.size() == 0) throw py::value_error("a metadata array needs at least one value");
    const char kind = a.dtype().kind();
    const ssize_t size = a.itemsize();
    if (kind == 'i' && size == 1) return metaArray<int8_t>(w, k, a);
    if (kind == 'i' && size == 2) return metaArray<int16_t>(w, k, a);
    if (kind == 'i' && size == 4) return metaArray<int32_t>(w, k, a);
    // A list of Python ints normally arrives as int64, so [1, 2] is written as two int32 values.
    // One value that does not fit refuses the whole entry.
    if (kind == 'i' && size == 8) {
        if (a.attr("min")().cast<long long>() < std::numeric_limits<int32_t>::min() ||
            a.attr("max")().cast<long long>() > std::numeric_limits<int32_t>::max())
            throw py::value_error("int64 metadata values must fit int32");
        return metaArray<int32_t>(w, k, a);
    }
    if (kind == 'f' && size == 4) return metaArray<float>(w, k, a);
    if (kind == 'f' && size == 8) return metaArray<double>(w, k, a);
    throw py::type_error("no metadata type for " + dtypeName(a) +
                         " (int8, int16, int32, float32, float64 or str)");
}

struct OpenArgs {
    std::string path;
    Ptex::MeshType meshType;
    Ptex::DataType dataType;
    int channels, alpha, faces;
};

// Runs with the GIL held, before the library is called without it. faces comes in as long long so
// that a number beyond int32 gets this message instead of a failed argument conversion.
OpenArgs openArgs(py::handle path, py::handle meshType, py::handle dataType, int channels,
                  int alpha, long long faces) {
    if (channels > 65535) throw py::value_error("at most 65535 channels");
    if (faces < 1 || faces > std::numeric_limits<int32_t>::max())
        throw py::value_error("a file needs at least one face");
    return {pathArg(path), meshTypeArg(meshType), dataTypeArg(dataType), channels, alpha,
            int(faces)};
}

// Takes over pw: from here on the Writer closes and releases it.
std::unique_ptr<Writer> made(PtexWriter* pw, const OpenArgs& a) {
    auto w = std::make_unique<Writer>();
    w->writer = pw;
    w->path = a.path;
    w->meshType = a.meshType;
    w->dataType = a.dataType;
    w->numChannels = a.channels;
    w->alphaChannel = a.alpha;
    w->numFaces = a.faces;
    return w;
}

std::unique_ptr<Writer> openWriter(py::handle path, py::handle meshType, py::handle dataType,
                                   int channels, int alpha, long long faces, bool mipmaps) {
    const OpenArgs a = openArgs(path, meshType, dataType, channels, alpha, faces);
    Ptex::String error;
    PtexWriter* pw = nullptr;
    {
        py::gil_scoped_release nogil;
        pw = PtexWriter::open(a.path.c_str(), a.meshType, a.dataType, a.channels, a.alpha, a.faces,
                              error, mipmaps);
    }
    // Thrown outside the block, so the GIL is held again when the error is raised.
    if (!pw) throw Error(error);
    return made(pw, a);
}

std::unique_ptr<Writer> editWriter(py::handle path, py::handle meshType, py::handle dataType,
                                   int channels, int alpha, long long faces, bool incremental,
                                   bool mipmaps) {
    const OpenArgs a = openArgs(path, meshType, dataType, channels, alpha, faces);
    Ptex::String error;
    PtexWriter* pw = nullptr;
    {
        py::gil_scoped_release nogil;
        pw = PtexWriter::edit(a.path.c_str(), incremental, a.meshType, a.dataType, a.channels,
                              a.alpha, a.faces, error, mipmaps);
    }
    // Tested before the null check because pw can be set together with an error.
    if (!error.empty()) {
        // A writer with an error set (an installed public library does that for a file it could
        // not open for update) would replace the file when released: it is left unreleased.
        throw Error(error);
    }
    if (!pw) throw Error("PtexWriter::edit failed: " + a.path);
    return made(pw, a);
}

void applyEdits(py::handle path) {
    const std::string p = pathArg(path);
    Ptex::String error;
    bool ok = false;
    {
        py::gil_scoped_release nogil;
        // Works on the path alone, without a Writer, so no mutex of this file is involved.
        ok = PtexWriter::applyEdits(p.c_str(), error);
    }
    if (!ok) throw Error(error.empty() ? "applyEdits failed: " + p : error);
}

}  // namespace

void bindWriter(py::module_& m) {
    py::class_<Writer>(m, "Writer",
                       "Writes a Ptex file; nothing appears at the path before close(). As a "
                       "context manager it closes at the end of the block, or, when the block "
                       "raised, discards everything written.")
        .def(py::init(&openWriter), py::arg("path"), py::arg("mesh_type"), py::arg("data_type"),
             py::arg("channels"), py::arg("alpha") = -1, py::kw_only(), py::arg("faces"),
             py::arg("mipmaps") = true)
        .def_property_readonly("path", [](const Writer& w) { return pathText(w.path); })
        .def_property_readonly("mesh_type", [](const Writer& w) { return w.meshType; })
        .def_property_readonly("data_type", [](const Writer& w) { return w.dataType; })
        .def_property_readonly("num_channels", [](const Writer& w) { return w.numChannels; })
        .def_property_readonly("alpha_channel", [](const Writer& w) { return w.alphaChannel; })
        .def_property_readonly("num_faces", [](const Writer& w) { return w.numFaces; })
        .def_property_readonly("closed", [](const Writer& w) { return w.writer == nullptr; })
        .def("write_face", &writeFace, py::arg("face"), py::arg("info"), py::arg("data"),
             "Writes a face's texels, an array (v, u, channels) matching info.res.")
        .def("write_constant_face", &writeConstantFace, py::arg("face"), py::arg("info"),
             py::arg("value"), "Writes a face of one value (one per channel).")
        .def("write_meta", &writeMeta, py::arg("key"), py::arg("value"))
        .def(
            "set_border_modes",
            [](Writer& w, py::handle u, py::handle v) {
                // The modes are converted before locked is entered, since reading Python arguments
                // needs the GIL.
                const Ptex::BorderMode um = borderModeArg(u), vm = borderModeArg(v);
                w.locked([&](PtexWriter*& pw) {
                    pw->setBorderModes(um, vm);
                    return 0;
                });
            },
            py::arg("u"), py::arg("v"))
        .def(
            "set_edge_filter_mode",
            [](Writer& w, py::handle mode) {
                const Ptex::EdgeFilterMode em = edgeFilterModeArg(mode);
                w.locked([&](PtexWriter*& pw) {
                    pw->setEdgeFilterMode(em);
                    return 0;
                });
            },
            py::arg("mode"))
        .def("close", &Writer::close, "Writes the file; ptex.Error when it cannot be written.")
        .def("abort", &Writer::abort, "Closes writing nothing.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Writer& w, py::handle type, py::handle, py::handle) {
            // After an explicit close or abort inside the block both calls find a null writer and
            // do nothing.
            if (type.is_none())
                w.close();
            else
                w.abort();
            // False lets an exception from the block carry on to the caller.
            return false;
        });

    m.def("edit", &editWriter, py::arg("path"), py::arg("mesh_type"), py::arg("data_type"),
          py::arg("channels"), py::arg("alpha") = -1, py::kw_only(), py::arg("faces"),
          py::arg("incremental") = true, py::arg("mipmaps") = true,
          "A writer that changes an existing file: appends edits (incremental) or rewrites it, "
          "copying the faces not written. Edits show once it is closed.");
    m.def("apply_edits", &applyEdits, py::arg("path"),
          "Rolls a file's edits into a file without them.");
}

}  // namespace vez::python
