/*
 * Ties the lifetimes and error messages of Ptex objects to the Python objects that use them, and
 * converts Python arguments on the way in. openInCache notes the collector's message count,
 * fetches a texture and wraps it in a TextureCore; check later asks the collector for a message
 * since that count and throws it as an Error. A TextureCore holds its CacheCore, so the cache
 * outlives its textures.
 */
#include "core.h"

#include <cstring>

namespace vez::python {

std::atomic<int> CacheCore::live{0};
std::atomic<int> TextureCore::live{0};

void throwClosed(const char* what) {
    throw py::value_error(std::string("the ") + what + " is closed");
}

namespace {

// "<message> PtexFile: <path>\n": the path a reader message is about, or empty.
std::string messagePath(const std::string& text) {
    // The last tag counts, so the text before it may contain the tag too: "bad PtexFile: a.ptx\n"
    // gives "a.ptx".
    static const char kTag[] = "PtexFile: ";
    const size_t at = text.rfind(kTag);
    if (at == std::string::npos) return {};
    std::string path = text.substr(at + sizeof(kTag) - 1);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return path;
}

}  // namespace

void ErrorCollector::reportError(const char* error) {
    Numbered m;
    m.text = error ? error : "";
    m.path = messagePath(m.text);
    std::lock_guard<std::mutex> lock(mutex_);
    m.number = count_.load(std::memory_order_relaxed);
    latest_ = m;
    if (!m.path.empty()) latestByPath_[m.path] = m;
    recent_.push_back(std::move(m));
    if (recent_.size() > kMaxRecent) recent_.pop_front();
    // Published last: a reader that sees the new count then takes the mutex and finds the message
    // already stored. m has been moved from by now, hence latest_.
    count_.store(latest_.number + 1, std::memory_order_release);
}

bool ErrorCollector::find(uint64_t since, const std::string* path, bool first,
                          std::string& message) const {
    // Lets the case of no new message pass without the mutex.
    if (count() <= since) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // The deque can answer when it reaches back to `since`: after 150 messages it holds 50 to 149,
    // so since = 60 is searched here and since = 10 falls through to the latest message.
    if (first && !recent_.empty() && recent_.front().number <= since) {
        for (const Numbered& m : recent_)
            if (m.number >= since && (!path || m.path == *path)) {
                message = m.text;
                return true;
            }
        return false;
    }
    const Numbered* latest = &latest_;
    if (path) {
        auto it = latestByPath_.find(*path);
        if (it == latestByPath_.end()) return false;
        latest = &it->second;
    }
    if (latest->number < since) return false;
    message = latest->text;
    return true;
}

std::vector<std::string> ErrorCollector::recent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const Numbered& m : recent_) texts.push_back(m.text);
    return texts;
}

CacheCore::CacheCore(int maxFiles, size_t maxMem, bool premultiply_, bool single_)
    : single(single_), premultiply(premultiply_) {
    cache = PtexCache::create(maxFiles, maxMem, premultiply, nullptr, &errors);
    if (!cache) throw Error("PtexCache::create failed");
    ++live;
}

CacheCore::~CacheCore() {
    // The cache has a pointer to errors, so it goes here, before the members are destroyed.
    cache->release();
    --live;
}

// Takes over the caller's reference to tex_, but not if construction throws: the destructor does
// not run then, and openInCache releases it.
TextureCore::TextureCore(std::shared_ptr<CacheCore> owner_, PtexTexture* tex_, std::string key_,
                         uint64_t since_)
    : owner(std::move(owner_)),
      tex(tex_),
      key(std::move(key_)),
      path(tex_->path() ? tex_->path() : ""),
      since(since_) {
    ++live;
}

TextureCore::~TextureCore() {
    tex->release();
    --live;
}

void TextureCore::check() {
    if (failure.empty()) {
        std::string message;
        // A single-texture cache accepts messages without a path too; a shared one must match the
        // path to keep other textures' failures out.
        if (!owner->errors.find(since, owner->single ? nullptr : &path, true, message)) return;
        while (!message.empty() && message.back() == '\n') message.pop_back();
        failure = message.empty() ? std::string("read failed: ") + path : message;
    }
    throw Error(failure);
}

TexturePtr openInCache(const std::shared_ptr<CacheCore>& core, const std::string& key,
                       std::string& error) {
    // Read before get, so that messages reported while opening count for this texture.
    const uint64_t since = core->errors.count();
    PtexTexture* tex = nullptr;
    {
        py::gil_scoped_release nogil;
        tex = core->cache->get(key.c_str(), error);
    }
    if (!tex) return nullptr;
    try {
        return std::make_shared<TextureCore>(core, tex, key, since);
    } catch (...) {
        tex->release();
        throw;
    }
}

std::string pathArg(py::handle path) {
    py::object fs = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
    if (!fs) throw py::error_already_set();
    if (!PyBytes_Check(fs.ptr())) {
        fs = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(fs.ptr()));
        if (!fs) throw py::error_already_set();
    }
    std::string s = py::bytes(fs);
    // The key goes to the library as a C string, which would end at the first NUL.
    if (s.find('\0') != std::string::npos) throw py::value_error("a path may not contain NUL");
    return s;
}

py::str pathText(const std::string& path) {
    PyObject* s = PyUnicode_DecodeFSDefaultAndSize(path.data(), ssize_t(path.size()));
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

long long intArg(py::handle value, const char* what) {
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        throw py::type_error(std::string(what) + " must be an int, not " +
                             std::string(py::str(value.get_type().attr("__name__"))));
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    const long long v = PyLong_AsLongLong(index.ptr());
    // -1 is a valid value as well as the error return, so the Python error state decides.
    if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::value_error(std::string(what) + " is out of range");
    }
    return v;
}

void checkFace(PtexTexture* tex, long long face) {
    if (face < 0 || face >= tex->numFaces())
        throw py::index_error("face id " + std::to_string(face) + " out of range (the file has " +
                              std::to_string(tex->numFaces()) + " faces)");
}

}  // namespace vez::python
