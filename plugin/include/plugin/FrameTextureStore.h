#pragma once
// One Ptex cache for the whole process: every VezIziz instance takes its frame's texture from
// it, so instances on one file share one copy of its data, kept from frame to frame while the
// file does not change, within a memory budget. The reader's messages go to a handler that
// prints nothing; it only notes the textures that met damaged data.

#include <sys/stat.h>
#include <sys/types.h>

#include <Ptexture.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vez::plugin {

class FrameTextureStore;

// What identifies a file's content on disk. The change time cannot be set back, so a file
// rewritten in place with its size and modification time restored still differs.
struct FileStamp {
    dev_t device;
    ino_t inode;
    off_t size;
    int64_t mtime;
    int64_t ctime;
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && mtime == o.mtime &&
               ctime == o.ctime;
    }
};

// One version of a file in the Ptex cache: its key is the file's path spelt in a way of its
// own, so frames that began before the file changed keep the old texture while later frames
// read the new one.
struct TextureVersion {
    std::string key;
    FileStamp stamp{};
    int holders = 0;         // frames holding its texture, and fetches under way
    bool current = false;    // the version new frames take; the others go once nobody holds them
    bool bad = false;        // the file itself is bad: the Ptex cache keeps it failed
    bool abandoned = false;  // its key is not used again
};

// A texture held for one frame; gives it back when it goes.
class TextureLease {
public:
    TextureLease() = default;
    ~TextureLease() { reset(); }
    TextureLease(TextureLease&& other) noexcept
        : texture_(other.texture_), version_(other.version_) {
        other.texture_ = nullptr;
        other.version_ = nullptr;
    }
    TextureLease& operator=(TextureLease&& other) noexcept;
    TextureLease(const TextureLease&) = delete;
    TextureLease& operator=(const TextureLease&) = delete;

    PtexTexture* get() const { return texture_; }
    explicit operator bool() const { return texture_ != nullptr; }
    void reset() noexcept;

private:
    friend class FrameTextureStore;
    TextureLease(PtexTexture* texture, TextureVersion* version)
        : texture_(texture), version_(version) {}
    PtexTexture* texture_ = nullptr;
    TextureVersion* version_ = nullptr;
};

class FrameTextureStore {
public:
    // The budget before any render sets one: 1 GiB.
    static constexpr int64_t kDefaultBudget = int64_t(1) << 30;
    // Open file handles the cache keeps at most (it closes and reopens beyond that).
    static constexpr int kMaxOpenFiles = 100;

    static FrameTextureStore& shared();

    // Bytes of loaded texture data kept once no frame holds it (0 or less: no limit), for the
    // whole process. A change takes effect when no frame holds a texture: the cache is then
    // made anew, empty.
    void setMemoryBudget(int64_t bytes);
    // The texture of `path` as the file is now, for a frame; empty when the file is missing,
    // not a readable Ptex file, or cannot be read at the moment (no descriptor or memory free:
    // the next call tries again). A file whose size, times or identity changed since the cache
    // read it is read anew, even while other frames hold the old texture; one that vanished
    // drops what the cache kept of it. Never throws.
    TextureLease acquire(const std::string& path) noexcept;
    Ptex::PtexCache::Stats stats();
    int64_t memoryBudget();

private:
    friend class TextureLease;

    // The versions of one file: version n has the path spelt with n extra "./".
    using Versions = std::vector<std::unique_ptr<TextureVersion>>;

    // Notes the keys whose texture met damaged data: a texture that failed after open without
    // such a note failed for want of memory or of a descriptor, and is read anew. Allocates
    // nothing, as it may run when memory is short; a message the reader could not make for
    // want of memory leaves no note either.
    class DamageNotes : public PtexErrorHandler {
    public:
        void reportError(const char* message) override;
        // True (once) when `key` met damaged data since it was last asked.
        bool take(std::string_view key);

    private:
        std::mutex mutex_;
        std::array<size_t, 256> keys_{};  // hashes of the keys; one lost means one more read
        size_t count_ = 0;
    };

    FrameTextureStore();
    ~FrameTextureStore();
    void giveBack(PtexTexture* texture, TextureVersion* version) noexcept;
    // Makes the cache anew for a changed budget once nothing is held (lock held).
    void applyBudget() noexcept;
    // Counts a hold on the version of `path` that a frame begun now takes, with the cache to
    // fetch it from; null when the file is gone (st null) or memory ran out.
    TextureVersion* take(const std::string& path, const struct stat* st,
                         Ptex::PtexCache*& cache) noexcept;
    // The version of a file that a frame begun now takes: the current one, or a fresh one when
    // the file changed since (lock held).
    TextureVersion* versionFor(Versions& versions, const std::string& path, const FileStamp& now);
    // A version nobody holds, emptied, to read the file anew under (lock held).
    TextureVersion* freeVersion(Versions& versions, const std::string& path);
    // New frames no longer take `version`; nobody holding it, it goes at once (lock held).
    void retire(TextureVersion* version) noexcept;
    // Drops what the Ptex cache keeps under the key of a version nobody holds; false when
    // that failed (lock held).
    bool drop(TextureVersion* version) noexcept;
    // Counts a failed fetch back out; after a passing failure the next frame reads the file
    // anew (lock held).
    void fetchFailed(TextureVersion* version, bool passing) noexcept;

    std::mutex mutex_;
    DamageNotes notes_;
    Ptex::PtexCache* cache_ = nullptr;
    int64_t budget_ = kDefaultBudget, wanted_ = kDefaultBudget;
    int64_t held_ = 0;
    std::unordered_map<std::string, Versions> files_;
};

}  // namespace vez::plugin
