// ptex.Cache and ptex.open. A texture from ptex.open comes from a cache of its own, one file,
// no memory limit, so that what the reader reports after open reaches that texture's collector
// (PtexTexture::open would print it on standard error).

#include "arrays.h"
#include "core.h"

namespace vez::python {

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

struct Cache {
    std::shared_ptr<CacheCore> core;  // null once closed
    // The error text of keys whose open failed: the cache answers them with null and no text
    // until they are purged.
    std::map<std::string, std::string> failed;

    const std::shared_ptr<CacheCore>& get() const {
        if (!core) throwClosed("cache");
        return core;
    }
};

std::unique_ptr<Cache> makeCache(long long maxFiles, long long maxMem, bool premultiply) {
    if (maxFiles < 0 || maxFiles > std::numeric_limits<int>::max())
        throw py::value_error("max_files must be 0 (the default of 100) or more");
    if (maxMem < 0) throw py::value_error("max_mem must be 0 (no limit) or more bytes");
    auto c = std::make_unique<Cache>();
    c->core = std::make_shared<CacheCore>(int(maxFiles), size_t(maxMem), premultiply, false);
    return c;
}

Texture cacheGet(Cache& c, py::handle path) {
    const std::shared_ptr<CacheCore> core = c.get();
    const std::string key = pathArg(path);
    std::string error;
    TexturePtr t = openInCache(core, key, error);
    if (t) return Texture{t};
    if (!error.empty()) {
        error = trimmed(error);
        c.failed[key] = error;
        throw Error(error);
    }
    // Failed before: at open, or a read or reopen failed since.
    auto it = c.failed.find(key);
    std::string earlier;
    if (it != c.failed.end())
        earlier = it->second;
    else if (core->errors.find(0, &key, false, earlier))
        earlier = trimmed(earlier);
    else
        earlier = "Ptex file failed earlier: " + key;
    throw Error(earlier + "\n(the cache keeps the failure until the file is purged)");
}

void cachePurge(Cache& c, py::handle target) {
    const std::shared_ptr<CacheCore> core = c.get();
    if (target.is_none()) {
        py::gil_scoped_release nogil;
        core->cache->purgeAll();
        c.failed.clear();
        return;
    }
    std::string key;
    if (py::isinstance<Texture>(target)) {
        const Texture& t = target.cast<const Texture&>();
        if (t.get()->owner != core) throw py::value_error("the texture is not from this cache");
        key = t.core->key;
    } else {
        key = pathArg(target);
    }
    // By key even for a texture: purge(texture) of the only holder would empty the texture at
    // once, under arrays that may still show its data; by key, the purge waits for them.
    {
        py::gil_scoped_release nogil;
        core->cache->purge(key.c_str());
    }
    c.failed.erase(key);
}

py::dict cacheStats(const Cache& c) {
    PtexCache::Stats s{};
    c.get()->cache->getStats(s);
    py::dict d;
    d["mem_used"] = s.memUsed;
    d["peak_mem_used"] = s.peakMemUsed;
    d["files_open"] = s.filesOpen;
    d["peak_files_open"] = s.peakFilesOpen;
    d["files_accessed"] = s.filesAccessed;
    d["file_reopens"] = s.fileReopens;
    d["block_reads"] = s.blockReads;
    return d;
}

Texture openTexture(py::handle path, bool premultiply) {
    const std::string key = pathArg(path);
    auto core = std::make_shared<CacheCore>(1, 0, premultiply, true);
    std::string error;
    TexturePtr t = openInCache(core, key, error);
    if (t) return Texture{t};
    if (error.empty()) {
        for (const std::string& e : core->errors.recent()) error += e;
        if (error.empty()) error = "Can't open ptex file: " + key;
    }
    throw Error(trimmed(error));
}

}  // namespace

void bindCache(py::module_& m) {
    py::class_<Cache>(m, "Cache",
                      "Shares textures within limits on open files and loaded memory. Textures "
                      "taken from it stay valid after the cache is closed.")
        .def(py::init(&makeCache), py::arg("max_files") = 100, py::arg("max_mem") = 1LL << 30,
             py::arg("premultiply") = false)
        .def("get", &cacheGet, py::arg("path"),
             "The texture of a file (found on the search path when relative).")
        .def("purge", &cachePurge, py::arg("target") = py::none(),
             "Drops what the cache keeps of a file (a path or a texture of this cache), or of "
             "every file; held textures are dropped once given back.")
        .def("stats", &cacheStats)
        .def_property(
            "search_path",
            [](const Cache& c) { return std::string(c.get()->cache->getSearchPath()); },
            [](Cache& c, const std::string& path) { c.get()->cache->setSearchPath(path.c_str()); })
        .def_property_readonly("premultiply", [](const Cache& c) { return c.get()->premultiply; })
        .def_property_readonly("errors",
                               [](const Cache& c) {
                                   py::list all;
                                   for (const std::string& e : c.get()->errors.recent())
                                       all.append(decodeText(e.c_str()));
                                   return all;
                               })
        .def("close", [](Cache& c) { c.core.reset(); })
        .def_property_readonly("closed", [](const Cache& c) { return !c.core; })
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Cache& c, py::args) { c.core.reset(); });

    m.def("open", &openTexture, py::arg("path"), py::arg("premultiply") = false,
          "Opens a Ptex file: a ptex.Texture, or ptex.Error with the reader's message.");
}

}  // namespace vez::python
