#pragma once
// The one way the tools read Ptex files: through a cache whose textures report their read
// errors to a keeper instead of standard error, so that a tool prints one line per error of
// its own.

#include <Ptexture.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vez::tools {

// Keeps the reader's messages; safe to call from any thread. Its warnings (a file it reads
// in its own way, such as neighbours that are not faces) are kept apart: they are no failure.
class PtexMessages final : public PtexErrorHandler {
public:
    void reportError(const char* message) override;
    // Errors received so far, kept or not: a read during which it rose failed.
    uint64_t count() const { return count_.load(std::memory_order_acquire); }
    // The kept errors as one line ("a; b (3 times); 2 more messages"), forgotten after.
    std::string take();
    // The kept warnings, the same way.
    std::string takeWarnings();

    static constexpr size_t kKept = 8;  // distinct messages kept; the rest are only counted

private:
    struct Kept {
        std::vector<std::pair<std::string, uint64_t>> lines;  // text, times received
        uint64_t dropped = 0;
        void add(const std::string& line);
        std::string take();
    };
    std::atomic<uint64_t> count_{0};
    std::mutex mutex_;
    Kept errors_, warnings_;
};

// A texture cache and the keeper of its messages.
class PtexFiles {
public:
    static constexpr size_t kMaxMem = size_t(256) << 20;
    static constexpr int kMaxFiles = 32;

    explicit PtexFiles(bool premultiply, size_t maxMem = kMaxMem, int maxFiles = kMaxFiles);
    // Every texture must have been released.
    ~PtexFiles();
    PtexFiles(const PtexFiles&) = delete;
    PtexFiles& operator=(const PtexFiles&) = delete;

    // A texture of `path` (its release() gives it back), or null with a one-line reason in
    // `error`. Directories, pipes and devices are refused before anything opens them; a file
    // that failed before is tried again.
    PtexTexture* open(const std::string& path, std::string& error);
    // Drops what the cache holds of `path`: its next open reads the file anew.
    void purge(const std::string& path);

    PtexCache& cache() { return *cache_; }
    PtexMessages& messages() { return messages_; }
    size_t maxMem() const { return maxMem_; }
    uint64_t memUsed();  // as the cache counts it

private:
    PtexMessages messages_;  // outlives the cache
    size_t maxMem_;
    PtexCache* cache_;
};

// The process-wide files of each premultiply setting, made on first use.
PtexFiles& ptexFiles(bool premultiply);

// `ptexFiles(premultiply).open(path, error)`.
PtexTexture* openPtexFile(const std::string& path, bool premultiply, std::string& error);

}  // namespace vez::tools
