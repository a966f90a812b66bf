/*
 * Lends Ptex textures as counted leases from one process-wide cache. Acquiring compares the file's
 * current stat data with the stamp kept for its path, purges on a difference and counts the hold
 * before loading; ending a lease releases the texture and lowers the count. A new budget waits for
 * a count of zero, because applying it replaces the whole cache.
 */
#include "plugin/TextureCache.h"

#include <sys/stat.h>

namespace veziziz {

TextureLease& TextureLease::operator=(TextureLease&& other) noexcept {
    if (this != &other) {
        // Give back the current texture first, or its hold would stay counted and block budget
        // changes.
        reset();
        _texture = other._texture;
        other._texture = nullptr;
    }
    return *this;
}

void TextureLease::reset() noexcept {
    if (_texture) TextureCache::shared().giveBack(_texture);
    _texture = nullptr;
}

TextureCache& TextureCache::shared() {
    static TextureCache cache;
    return cache;
}

TextureCache::TextureCache()
    : _cache(Ptex::PtexCache::create(kMaxOpenFiles, size_t(kDefaultBudget), false, nullptr,
                                     &_silent)) {}

TextureCache::~TextureCache() {
    _cache->release();
}

void TextureCache::applyBudget() {
    if (_held != 0 || _wanted == _budget) return;
    _cache->release();
    _cache = Ptex::PtexCache::create(kMaxOpenFiles, size_t(_wanted), false, nullptr, &_silent);
    _budget = _wanted;
    // The new cache has read no file yet, so the old stamps describe nothing it holds.
    _stamps.clear();
}

void TextureCache::setMemoryBudget(int64_t bytes) {
    std::lock_guard<std::mutex> lock(_mutex);
    _wanted = bytes > 0 ? bytes : 0;
    applyBudget();
}

int64_t TextureCache::memoryBudget() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _budget;
}

TextureLease TextureCache::acquire(const std::string& path) {
    struct stat st;
    const bool present = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    Ptex::PtexCache* cache;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        applyBudget();
        if (!present) {
            // Gone: what the cache kept of it goes too (at once, or when nobody holds it).
            _cache->purge(path.c_str());
            _stamps.erase(path);
            return TextureLease();
        }
        // Seconds and nanoseconds become one number, so 2 s and 5 ns give 2000000005 and two
        // writes within one second can still differ.
        const Stamp now{st.st_dev, st.st_ino, st.st_size,
                        int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
        auto it = _stamps.find(path);
        if (it != _stamps.end() && it->second != now) _cache->purge(path.c_str());
        _stamps[path] = now;
        // Counted before the lock goes, so a budget change cannot replace this cache meanwhile.
        ++_held;
        cache = _cache;
    }
    Ptex::String error;
    // Loaded outside the lock, so a slow file does not hold up other threads' calls.
    PtexTexture* texture = cache->get(path.c_str(), error);
    if (!texture) {
        std::lock_guard<std::mutex> lock(_mutex);
        // A failed load leaves no lease to give the hold back, so it is undone here.
        --_held;
        applyBudget();
        return TextureLease();
    }
    return TextureLease(texture);
}

void TextureCache::giveBack(PtexTexture* texture) noexcept {
    // Release before lowering the count: at zero another thread may replace the cache this texture
    // belongs to.
    texture->release();
    std::lock_guard<std::mutex> lock(_mutex);
    --_held;
    applyBudget();
}

Ptex::PtexCache::Stats TextureCache::stats() {
    std::lock_guard<std::mutex> lock(_mutex);
    Ptex::PtexCache::Stats s;
    _cache->getStats(s);
    return s;
}

}  // namespace veziziz
