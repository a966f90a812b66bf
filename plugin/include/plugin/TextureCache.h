#pragma once
// One Ptex cache for the whole process: every VezIziz instance takes its frame's texture from
// it, so instances on one file share one copy of its data, kept from frame to frame while the
// file does not change, within a memory budget. The reader's messages go to a handler that
// keeps nothing: the plug-in reports nothing.

#include <sys/types.h>

#include <Ptexture.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace veziziz {

class TextureCache;

// A texture held for one frame; gives it back when it goes.
class TextureLease {
public:
    TextureLease() = default;
    ~TextureLease() { reset(); }
    TextureLease(TextureLease&& other) noexcept : _texture(other._texture) {
        other._texture = nullptr;
    }
    TextureLease& operator=(TextureLease&& other) noexcept;
    TextureLease(const TextureLease&) = delete;
    TextureLease& operator=(const TextureLease&) = delete;

    PtexTexture* get() const { return _texture; }
    explicit operator bool() const { return _texture != nullptr; }
    void reset() noexcept;

private:
    friend class TextureCache;
    explicit TextureLease(PtexTexture* texture) : _texture(texture) {}
    PtexTexture* _texture = nullptr;
};

class TextureCache {
public:
    // The budget before any render sets one: 1 GiB.
    static constexpr int64_t kDefaultBudget = int64_t(1) << 30;
    // Open file handles the cache keeps at most (it closes and reopens beyond that).
    static constexpr int kMaxOpenFiles = 100;

    static TextureCache& shared();

    // Bytes of loaded texture data kept once no frame holds it (0: no limit). A change takes
    // effect when no frame holds a texture: the cache is then made anew.
    void setMemoryBudget(int64_t bytes);
    // The texture of `path` for a frame; empty when the file is missing or not a readable
    // Ptex file. A file whose size, modification time or identity changed since the cache
    // read it is read anew; one that vanished drops what the cache kept of it.
    TextureLease acquire(const std::string& path);
    Ptex::PtexCache::Stats stats();
    int64_t memoryBudget();

private:
    friend class TextureLease;
    struct Stamp {
        dev_t device;
        ino_t inode;
        off_t size;
        int64_t mtime;
        bool operator!=(const Stamp& o) const {
            return device != o.device || inode != o.inode || size != o.size || mtime != o.mtime;
        }
    };
    class Silent : public PtexErrorHandler {
    public:
        void reportError(const char*) override {}
    };

    TextureCache();
    ~TextureCache();
    void giveBack(PtexTexture* texture) noexcept;
    // Makes the cache anew for a changed budget once nothing is held (lock held).
    void applyBudget();

    std::mutex _mutex;
    Silent _silent;
    Ptex::PtexCache* _cache = nullptr;
    int64_t _budget = kDefaultBudget, _wanted = kDefaultBudget;
    int64_t _held = 0;
    std::unordered_map<std::string, Stamp> _stamps;
};

}  // namespace veziziz
