#pragma once
// The objects behind the module's Python classes. A cache and a texture live as long as any
// Python object uses them (a texture, a filter, an array over its texels, its metadata): each of
// those holds a shared pointer, so closing a texture while an array still shows its data is safe.
// Every cache we create gets an ErrorCollector, so the reader's messages become exception text
// instead of lines on standard error.

#include <Ptexture.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vez::python {

namespace py = pybind11;

// A failure the Ptex library reported; ptex.Error in Python.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A closed texture, writer or cache was used: ValueError, as for a closed file.
[[noreturn]] void throwClosed(const char* what);

// Keeps the messages a cache's textures report. Thread-safe: readers report from any thread,
// also while the GIL is released.
class ErrorCollector final : public PtexErrorHandler {
public:
    void reportError(const char* error) override;

    // Messages received so far; a message's number is the count before it.
    uint64_t count() const { return count_.load(std::memory_order_acquire); }
    // The first (or the latest) message numbered `since` or later about `path` (any message when
    // path is null). Past the last kMaxRecent messages only the latest one is known.
    bool find(uint64_t since, const std::string* path, bool first, std::string& message) const;
    // The last messages, oldest first.
    std::vector<std::string> recent() const;

private:
    static constexpr size_t kMaxRecent = 100;
    struct Numbered {
        uint64_t number = 0;
        std::string path, text;
    };
    mutable std::mutex mutex_;
    std::atomic<uint64_t> count_{0};
    std::deque<Numbered> recent_;
    std::map<std::string, Numbered> latestByPath_;
    Numbered latest_;
};

// A PtexCache and the collector it reports to. `ptex.open` makes one per texture (`single`), so
// that everything that texture reports is its own.
struct CacheCore {
    CacheCore(int maxFiles, size_t maxMem, bool premultiply, bool single);
    ~CacheCore();
    CacheCore(const CacheCore&) = delete;
    CacheCore& operator=(const CacheCore&) = delete;

    ErrorCollector errors;  // must outlive the cache
    PtexCache* cache = nullptr;
    const bool single;
    const bool premultiply;
    static std::atomic<int> live;
};

// One reference to a texture of a CacheCore.
struct TextureCore {
    TextureCore(std::shared_ptr<CacheCore> owner, PtexTexture* tex, std::string key,
                uint64_t since);
    ~TextureCore();
    TextureCore(const TextureCore&) = delete;
    TextureCore& operator=(const TextureCore&) = delete;

    // Throws Error once the reader has reported a failure for this texture (a read failed, the
    // file could not be reopened); a failed texture stays failed, as in the library, where its
    // reads then give zeros. Call with the GIL held.
    void check();

    const std::shared_ptr<CacheCore> owner;
    PtexTexture* const tex;
    const std::string key;   // as given to PtexCache::get
    const std::string path;  // tex->path(), the name its messages carry
    const uint64_t since;    // messages before this one are about an earlier texture
    std::string failure;
    static std::atomic<int> live;
};

using TexturePtr = std::shared_ptr<TextureCore>;

// The texture behind ptex.Texture; null once closed.
struct Texture {
    TexturePtr core;
    const TexturePtr& get() const {
        if (!core) throwClosed("texture");
        return core;
    }
};

// A path argument: str, bytes or os.PathLike, encoded as the file system expects.
std::string pathArg(py::handle path);

// A path as str, decoded as os.fsdecode does.
py::str pathText(const std::string& path);

// An int argument (an int or anything with __index__, not a bool): TypeError otherwise,
// ValueError beyond long long.
long long intArg(py::handle value, const char* what);

// A face id of tex, or IndexError.
void checkFace(PtexTexture* tex, long long face);

// The texture of `key` in core's cache, or null with the library's text in `error`.
TexturePtr openInCache(const std::shared_ptr<CacheCore>& core, const std::string& key,
                       std::string& error);

void bindEnums(py::module_& m);
void bindTexture(py::module_& m);
void bindFilter(py::module_& m);
void bindWriter(py::module_& m);
void bindCache(py::module_& m);
void bindMesh(py::module_& m);

}  // namespace vez::python
