// ptex.Filter: one evaluation, or a batch over NumPy arrays evaluated without the GIL on several
// threads. A PtexFilter must not be shared between threads, so every thread of a batch takes its
// own from the filter's pool.

#include <pybind11/numpy.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "core.h"
#include "enums.h"

namespace vez::python {

namespace {

// Queries per piece of work a thread takes at a time: small enough to balance threads over
// faces of different cost, large enough that taking one costs nothing.
constexpr size_t kChunk = 1024;

// A texture with fixed filter options and the PtexFilter objects made for them. evalOne uses
// `single`, and the GIL keeps two callers from using it at once. Batch threads run without the
// GIL, so runBatch borrows filters through take and returns them through give; they stay in the
// pool for later batches until the Filter is destroyed.
struct Filter {
    TexturePtr core;
    PtexFilter::Options options;
    PtexFilter* single = nullptr;  // used with the GIL held only
    std::mutex poolMutex;
    std::vector<PtexFilter*> pool;  // for batches, one per thread at a time

    Filter(TexturePtr c, const PtexFilter::Options& o) : core(std::move(c)), options(o) {
        single = make();
    }
    // The filters go first, while core still holds the texture they were made from. A filter still
    // on loan to a batch is not in the pool and would not be released.
    ~Filter() {
        single->release();
        for (PtexFilter* f : pool) f->release();
    }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    PtexFilter* make() const {
        PtexFilter* f = PtexFilter::getFilter(core->tex, options);
        if (!f) throw Error("PtexFilter::getFilter gave no filter");
        return f;
    }
    // The lock covers the pool alone; a new filter is made outside it, so threads that start
    // together do not wait for each other's getFilter. The pool grows to the largest number of
    // filters in use at once.
    PtexFilter* take() {
        {
            std::lock_guard<std::mutex> lock(poolMutex);
            if (!pool.empty()) {
                PtexFilter* f = pool.back();
                pool.pop_back();
                return f;
            }
        }
        return make();
    }
    void give(PtexFilter* f) {
        std::lock_guard<std::mutex> lock(poolMutex);
        pool.push_back(f);
    }
};

std::unique_ptr<Filter> makeFilter(const Texture& t, py::handle type, bool lerp, float sharpness,
                                   bool noedgeblend) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(sharpness >= 0 && sharpness <= 1)) throw py::value_error("sharpness must be within 0..1");
    PtexFilter::Options o(filterTypeArg(type), lerp, sharpness, noedgeblend);
    return std::make_unique<Filter>(t.get(), o);
}

struct Channels {
    int first, count;
};

Channels channelsArg(const Filter& f, int first, const py::object& count) {
    const int nch = f.core->tex->numChannels();
    if (first < 0 || first >= nch)
        throw py::value_error("first_channel " + std::to_string(first) + " out of range 0.." +
                              std::to_string(nch - 1));
    // None means all channels from `first` on: with 4 channels and first = 1, that is 3. A given
    // count is clamped to -1..2^30 before the cast to int; 2^32 + 1 would otherwise narrow to 1
    // and pass the check below.
    const int n = count.is_none()
                      ? nch - first
                      : int(std::max(-1LL, std::min(intArg(count, "num_channels"), 1LL << 30)));
    if (n < 1 || n > nch - first)
        throw py::value_error("num_channels " + std::to_string(n) + " out of range 1.." +
                              std::to_string(nch - first));
    return {first, n};
}

py::array_t<float> evalOne(Filter& f, long long face, float u, float v, float uw1, float vw1,
                           float uw2, float vw2, float width, float blur, int first,
                           const py::object& count) {
    checkFace(f.core->tex, face);
    const Channels ch = channelsArg(f, first, count);
    py::array_t<float> out(ch.count);
    float* result = out.mutable_data();
    // NumPy hands out uninitialized memory; the zeros give a defined result wherever eval writes
    // nothing.
    std::fill(result, result + ch.count, 0.f);
    f.single->eval(result, ch.first, ch.count, int(face), u, v, uw1, vw1, uw2, vw2, width, blur);
    // eval returns no status, so read failures are looked for afterwards, before the array is
    // handed out.
    f.core->check();
    return out;
}

// One argument of a batch: an array of n values, or one value for all (stride 0), each kept in
// a NumPy array of its own.
template <class T>
struct Column {
    py::array keep;
    const T* data = nullptr;
    ssize_t stride = 0;
    ssize_t size = -1;  // -1 for a single value
    // Stride 0 reads data[0] for any i, so evalRange needs no separate case for single values.
    T operator[](size_t i) const { return data[ssize_t(i) * stride]; }
};

// `kinds` holds the accepted NumPy kind letters: f, i and u for numbers, i and u for integers. The
// check must precede columnOf, whose forced cast would cut fractional face ids to integers.
py::array asArray(py::handle h, const char* name, const char* kinds) {
    py::array a = py::module_::import("numpy").attr("asarray")(h);
    const char kind = a.dtype().kind();
    if (!strchr(kinds, kind))
        throw py::type_error(std::string(name) + ": an array of " +
                             (strchr(kinds, 'f') ? "numbers" : "integers") + " is needed, not " +
                             std::string(py::str(a.dtype())));
    if (a.ndim() > 1)
        throw py::value_error(std::string(name) + " must be one-dimensional, not of shape " +
                              std::string(py::str(a.attr("shape"))));
    return a;
}

// `a` (0-d or 1-d) as a column of T, converted only when its dtype differs.
template <class T>
Column<T> columnOf(const py::array& a) {
    Column<T> c;
    // c_style makes the values contiguous, so stride 1 holds even for a slice such as a[::2]. data
    // points into keep, which must live as long as the column is read.
    c.keep = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(a);
    if (!c.keep) throw py::error_already_set();
    c.data = static_cast<const T*>(c.keep.data());
    // The dimension decides, not the length: an array of one value has size 1 and is not spread
    // over a larger batch.
    if (a.ndim() == 1) {
        c.stride = 1;
        c.size = a.shape(0);
    }
    return c;
}

Column<float> floatColumn(py::handle h, const char* name) {
    return columnOf<float>(asArray(h, name, "fiu"));
}

// Face ids as int32 when given so (no copy), else as int64.
struct FaceColumn {
    Column<int32_t> i32;
    Column<int64_t> i64;
    bool wide = false;
    ssize_t size() const { return wide ? i64.size : i32.size; }
    long long operator[](size_t i) const { return wide ? i64[i] : i32[i]; }
};

FaceColumn faceColumn(py::handle h) {
    FaceColumn c;
    if (PyBool_Check(h.ptr())) throw py::type_error("faces: integers are needed, not bool");
    py::array a = asArray(h, "faces", "iu");
    if (a.dtype().equal(py::dtype::of<int32_t>())) {
        c.i32 = columnOf<int32_t>(a);
        return c;
    }
    // Unsigned ids beyond int64 cannot be faces; converting them would wrap.
    if (a.dtype().kind() == 'u' && a.itemsize() == 8 && a.size() > 0 &&
        a.attr("max")().cast<unsigned long long>() > (1ull << 62))
        throw py::index_error("faces: face id out of range");
    // By now the values fit int64. The test above skips empty arrays because NumPy's max raises an
    // error for them.
    c.wide = true;
    c.i64 = columnOf<int64_t>(a);
    return c;
}

struct Batch {
    FaceColumn faces;
    Column<float> u, v, uw1, vw1, uw2, vw2, width, blur;
    size_t n = 0;
};

// Finds the one length the arrays share, passing over single values (size -1). If faces has 100
// values and v has 50, the error names both. An empty array still counts as an array, so n = 0 is
// a valid batch.
size_t batchSize(const Batch& b) {
    const std::pair<const char*, ssize_t> sizes[] = {
        {"faces", b.faces.size()}, {"u", b.u.size},         {"v", b.v.size},
        {"uw1", b.uw1.size},       {"vw1", b.vw1.size},     {"uw2", b.uw2.size},
        {"vw2", b.vw2.size},       {"width", b.width.size}, {"blur", b.blur.size}};
    ssize_t n = -1;
    const char* first = nullptr;
    for (const auto& s : sizes) {
        if (s.second < 0) continue;
        if (n < 0) {
            n = s.second;
            first = s.first;
        } else if (s.second != n) {
            throw py::value_error(std::string("eval_many: ") + s.first + " has " +
                                  std::to_string(s.second) + " values, " + first + " has " +
                                  std::to_string(n));
        }
    }
    if (n < 0)
        throw py::value_error("eval_many needs at least one array (eval takes single values)");
    return size_t(n);
}

size_t usableCores() {
#ifdef __linux__
    cpu_set_t set;
    // The affinity mask may allow fewer cores than the machine has. If the call fails, the count
    // below is used; hardware_concurrency may give 0, hence the minimum of 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return size_t(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// Rows are written at their own index, so ranges that do not overlap need no lock: with 3
// channels, begin = 1024 starts at float 3072. Face ids must have been checked before, since they
// are narrowed to int here.
void evalRange(PtexFilter* f, const Batch& b, size_t begin, size_t end, float* out, Channels ch) {
    float* result = out + begin * size_t(ch.count);
    std::fill(result, result + (end - begin) * size_t(ch.count), 0.f);
    for (size_t i = begin; i < end; i++, result += ch.count)
        f->eval(result, ch.first, ch.count, int(b.faces[i]), b.u[i], b.v[i], b.uw1[i], b.vw1[i],
                b.uw2[i], b.vw2[i], b.width[i], b.blur[i]);
}

// Runs the batch on `threads` threads (the calling one among them), each with a filter of its
// own, taking chunks in turn. Called without the GIL.
void runBatch(Filter& f, const Batch& b, float* out, Channels ch, size_t threads) {
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&]() {
        PtexFilter* filter = nullptr;
        try {
            filter = f.take();
            for (;;) {
                // Each fetch_add claims a different chunk. 2500 queries give 0..1023, 1024..2047
                // and 2048..2499; the next claim, 3072, ends the loop.
                const size_t begin = next.fetch_add(kChunk);
                if (begin >= b.n) break;
                evalRange(filter, b, begin, std::min(b.n, begin + kChunk), out, ch);
            }
        } catch (...) {
            // An exception leaving a thread's function would terminate the process. The first one
            // is kept for the caller, and moving `next` to the end stops the other threads after
            // their current chunk.
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = std::current_exception();
            next.store(b.n);
        }
        if (filter) f.give(filter);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; t++) {
        try {
            // Chunks are not assigned in advance, so the threads that did start, or the calling
            // one alone, still finish the batch.
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads then
        }
    }
    work();
    // The helpers use this function's locals by reference, and `failure` is read below without the
    // lock, so they must all have ended first.
    for (std::thread& t : helpers) t.join();
    if (failure) std::rethrow_exception(failure);
}

py::array_t<float> evalMany(Filter& f, py::handle faces, py::handle u, py::handle v, py::handle uw1,
                            py::handle vw1, py::handle uw2, py::handle vw2, py::handle width,
                            py::handle blur, int first, const py::object& count,
                            const py::object& threads) {
    const Channels ch = channelsArg(f, first, count);
    Batch b;
    b.faces = faceColumn(faces);
    b.u = floatColumn(u, "u");
    b.v = floatColumn(v, "v");
    b.uw1 = floatColumn(uw1, "uw1");
    b.vw1 = floatColumn(vw1, "vw1");
    b.uw2 = floatColumn(uw2, "uw2");
    b.vw2 = floatColumn(vw2, "vw2");
    b.width = floatColumn(width, "width");
    b.blur = floatColumn(blur, "blur");
    b.n = batchSize(b);
    size_t nthreads = usableCores();
    if (!threads.is_none()) {
        const long long t = intArg(threads, "threads");
        if (t < 1) throw py::value_error("threads must be at least 1");
        nthreads = size_t(t);
    }
    // No more threads than chunks: 2500 queries on 16 cores use 3. An empty batch gives 0 chunks,
    // raised to 1, and returns an array of shape (0, channels).
    nthreads = std::max<size_t>(1, std::min(nthreads, (b.n + kChunk - 1) / kChunk));

    py::array_t<float> out({ssize_t(b.n), ssize_t(ch.count)});
    float* result = out.mutable_data();
    const TexturePtr core = f.core;
    const long long numFaces = core->tex->numFaces();
    size_t bad = b.n;
    {
        // The block reads and writes plain memory that b and out keep alive. If runBatch throws,
        // leaving the block takes the GIL back before the exception goes on.
        py::gil_scoped_release nogil;
        // The whole batch is checked before the first eval, so an id such as 2^32 cannot narrow to
        // face 0. The error is raised below, where the GIL is held again.
        for (size_t i = 0; i < b.n; i++)
            if (b.faces[i] < 0 || b.faces[i] >= numFaces) {
                bad = i;
                break;
            }
        if (bad == b.n) runBatch(f, b, result, ch, nthreads);
    }
    if (bad != b.n)
        throw py::index_error(
            "faces[" + std::to_string(bad) + "] = " + std::to_string(b.faces[bad]) +
            " is no face id (the file has " + std::to_string(numFaces) + " faces)");
    core->check();
    return out;
}

}  // namespace

void bindFilter(py::module_& m) {
    py::class_<Filter>(m, "Filter",
                       "A Ptex filter over a texture, made from the filter options. eval gives "
                       "one result; eval_many a batch, without the GIL, on several threads.")
        .def(py::init(&makeFilter), py::arg("texture"), py::arg("type") = "box",
             py::arg("lerp") = false, py::arg("sharpness") = 0.f, py::arg("noedgeblend") = false)
        .def_property_readonly("type", [](const Filter& f) { return f.options.filter; })
        .def_property_readonly("lerp", [](const Filter& f) { return f.options.lerp; })
        .def_property_readonly("sharpness", [](const Filter& f) { return f.options.sharpness; })
        .def_property_readonly("noedgeblend", [](const Filter& f) { return f.options.noedgeblend; })
        .def_property_readonly("texture", [](const Filter& f) { return Texture{f.core}; })
        .def("eval", &evalOne, py::arg("face"), py::arg("u"), py::arg("v"), py::arg("uw1"),
             py::arg("vw1"), py::arg("uw2"), py::arg("vw2"), py::arg("width") = 1.f,
             py::arg("blur") = 0.f, py::kw_only(), py::arg("first_channel") = 0,
             py::arg("num_channels") = py::none(),
             "The filtered value at (u, v) with the footprint (uw1, vw1), (uw2, vw2): a float32 "
             "array of the channels.")
        .def("eval_many", &evalMany, py::arg("faces"), py::arg("u"), py::arg("v"), py::arg("uw1"),
             py::arg("vw1"), py::arg("uw2"), py::arg("vw2"), py::arg("width") = 1.f,
             py::arg("blur") = 0.f, py::kw_only(), py::arg("first_channel") = 0,
             py::arg("num_channels") = py::none(), py::arg("threads") = py::none(),
             "eval over arrays of n queries (single values apply to all): a float32 array "
             "(n, channels). Runs without the GIL on `threads` threads (default: every usable "
             "core).");

    // Adds a method to a class already registered, so Texture must be bound to the module before
    // this runs. Sharing makeFilter with the constructor gives both the same checks, including the
    // one for a closed texture.
    py::class_<Texture>(m.attr("Texture"))
        .def(
            "filter",
            [](const Texture& t, py::handle type, bool lerp, float sharpness, bool noedgeblend) {
                return makeFilter(t, type, lerp, sharpness, noedgeblend);
            },
            py::arg("type") = "box", py::arg("lerp") = false, py::arg("sharpness") = 0.f,
            py::arg("noedgeblend") = false, "A ptex.Filter over this texture.");
}

}  // namespace vez::python
