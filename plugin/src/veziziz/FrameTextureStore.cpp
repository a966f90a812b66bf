#include "plugin/FrameTextureStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace vez::plugin {

namespace {

int64_t nanoseconds(const struct timespec& t) {
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileStamp stampOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// `path` with `n` more "./" before its file name: the same file under a key of its own (the
// Ptex cache tells keys apart by their spelling alone).
std::string spelt(const std::string& path, size_t n) {
    const size_t name = path.rfind('/') + 1;  // 0 when there is no folder
    std::string key = path.substr(0, name);
    for (size_t i = 0; i < n; i++) key += "./";
    key += path.substr(name);
    return key;
}

// Whether the error text of a failed get tells of a failure of the system at that moment
// rather than of the file: no descriptor or memory free, an interrupted call. An open that
// failed reads "Can't open ptex file: <path>" and, on the next line, the system's text for
// errno; the reader's other lines read "<message> PtexFile: <path>".
bool passingFailure(std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.substr(0, line.find("PtexFile: ")).find("out of memory") != line.npos) return true;
        for (int code : {EMFILE, ENFILE, ENOMEM, EINTR, EAGAIN})
            if (line == strerror(code)) return true;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return false;
}

size_t keyHash(std::string_view key) {
    return std::hash<std::string_view>()(key);
}

}  // namespace

void FrameTextureStore::DamageNotes::reportError(const char* message) {
    // "<message> PtexFile: <key>" and a newline; damaged data reads as a read or an unzip
    // that failed.
    const std::string_view text(message ? message : "");
    const size_t at = text.find("PtexFile: ");
    if (at == std::string_view::npos) return;
    const std::string_view head = text.substr(0, at);
    if (head.find("read failed") == head.npos && head.find("unzip failed") == head.npos) return;
    std::string_view key = text.substr(at + strlen("PtexFile: "));
    while (!key.empty() && key.back() == '\n') key.remove_suffix(1);
    const size_t h = keyHash(key);
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < count_; i++)
        if (keys_[i] == h) return;
    if (count_ < keys_.size()) keys_[count_++] = h;
}

bool FrameTextureStore::DamageNotes::take(std::string_view key) {
    const size_t h = keyHash(key);
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < count_; i++)
        if (keys_[i] == h) {
            keys_[i] = keys_[--count_];
            return true;
        }
    return false;
}

TextureLease& TextureLease::operator=(TextureLease&& other) noexcept {
    if (this != &other) {
        reset();
        texture_ = other.texture_;
        version_ = other.version_;
        other.texture_ = nullptr;
        other.version_ = nullptr;
    }
    return *this;
}

void TextureLease::reset() noexcept {
    if (texture_) FrameTextureStore::shared().giveBack(texture_, version_);
    texture_ = nullptr;
    version_ = nullptr;
}

FrameTextureStore& FrameTextureStore::shared() {
    static FrameTextureStore cache;
    return cache;
}

FrameTextureStore::FrameTextureStore()
    : cache_(Ptex::PtexCache::create(kMaxOpenFiles, size_t(kDefaultBudget), false, nullptr,
                                     &notes_)) {}

FrameTextureStore::~FrameTextureStore() {
    cache_->release();
}

void FrameTextureStore::applyBudget() noexcept {
    if (held_ != 0 || wanted_ == budget_) return;
    Ptex::PtexCache* fresh = nullptr;
    try {
        fresh = Ptex::PtexCache::create(kMaxOpenFiles, size_t(wanted_), false, nullptr, &notes_);
    } catch (...) {
        return;  // tried again at the next call
    }
    if (!fresh) return;
    cache_->release();
    cache_ = fresh;
    budget_ = wanted_;
    files_.clear();  // nothing is held: no lease points at a version
}

void FrameTextureStore::setMemoryBudget(int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    wanted_ = bytes > 0 ? bytes : 0;
    applyBudget();
}

int64_t FrameTextureStore::memoryBudget() {
    std::lock_guard<std::mutex> lock(mutex_);
    return budget_;
}

bool FrameTextureStore::drop(TextureVersion* version) noexcept {
    try {
        cache_->purge(version->key.c_str());
    } catch (...) {
        return false;
    }
    notes_.take(version->key);
    return true;
}

void FrameTextureStore::retire(TextureVersion* version) noexcept {
    version->current = false;
    if (version->holders == 0) drop(version);
}

TextureVersion* FrameTextureStore::freeVersion(Versions& versions, const std::string& path) {
    // The lowest spelling nobody holds, so keys stay few and short.
    for (auto& v : versions)
        if (v->holders == 0 && !v->current && !v->abandoned && drop(v.get())) return v.get();
    auto fresh = std::make_unique<TextureVersion>();
    fresh->key = spelt(path, versions.size());  // new to this Ptex cache
    versions.push_back(std::move(fresh));
    return versions.back().get();
}

TextureVersion* FrameTextureStore::versionFor(Versions& versions, const std::string& path,
                                              const FileStamp& now) {
    for (auto& v : versions)
        if (v->current) {
            if (v->stamp == now) return v.get();
            retire(v.get());
            break;
        }
    TextureVersion* v = freeVersion(versions, path);
    v->stamp = now;
    v->bad = false;
    v->current = true;
    return v;
}

TextureVersion* FrameTextureStore::take(const std::string& path, const struct stat* st,
                                        Ptex::PtexCache*& cache) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    applyBudget();
    if (!st) {
        // Gone: what the cache kept of it goes too (at once, or when nobody holds it).
        auto it = files_.find(path);
        if (it != files_.end())
            for (auto& v : it->second) retire(v.get());
        return nullptr;
    }
    TextureVersion* version;
    try {
        version = versionFor(files_[path], path, stampOf(*st));
    } catch (...) {
        return nullptr;  // out of memory: this frame goes without
    }
    // Counted before the lock goes, so a budget change cannot replace this cache meanwhile.
    ++version->holders;
    ++held_;
    cache = cache_;
    return version;
}

TextureLease FrameTextureStore::acquire(const std::string& path) noexcept {
    struct stat st;
    const bool present = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // A second round when the texture had failed in an earlier frame for a passing reason.
    for (int round = 0; round < 2; round++) {
        Ptex::PtexCache* cache = nullptr;
        TextureVersion* version = take(path, present ? &st : nullptr, cache);
        if (!version) return TextureLease();
        PtexTexture* texture = nullptr;
        bool threw = false;
        Ptex::String error;
        try {
            texture = cache->get(version->key.c_str(), error);
        } catch (...) {
            threw = true;  // memory ran out
        }
        if (texture) return TextureLease(texture, version);
        std::lock_guard<std::mutex> lock(mutex_);
        // No text: the key had failed before, or its texture failed after open.
        const bool earlier = !threw && error.empty();
        bool passing = true;
        if (threw)
            // The Ptex cache may then count a hold on the key that nobody gives back, so that
            // a purge of it never happens: the key is not used again.
            version->abandoned = true;
        else if (!earlier)
            passing = passingFailure(error.c_str());
        else
            passing = !version->bad && !notes_.take(version->key);
        fetchFailed(version, passing);
        // A failure at this frame's begin is tried again at the next one.
        if (!passing || !earlier) break;
    }
    return TextureLease();
}

void FrameTextureStore::fetchFailed(TextureVersion* version, bool passing) noexcept {
    --version->holders;
    --held_;
    // A file that is itself bad stays failed in the Ptex cache until it changes on disk.
    if (passing) {
        retire(version);
    } else {
        version->bad = true;
        if (version->holders == 0 && !version->current) drop(version);
    }
    applyBudget();
}

void FrameTextureStore::giveBack(PtexTexture* texture, TextureVersion* version) noexcept {
    try {
        texture->release();
    } catch (...) {
        // Given back all the same: the count stays exact.
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --version->holders;
    --held_;
    if (version->holders == 0 && !version->current) drop(version);
    applyBudget();
}

Ptex::PtexCache::Stats FrameTextureStore::stats() {
    std::lock_guard<std::mutex> lock(mutex_);
    Ptex::PtexCache::Stats s;
    cache_->getStats(s);
    return s;
}

}  // namespace vez::plugin
