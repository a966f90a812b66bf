/*
 * Opens Ptex files through a PtexCache and turns the library's messages into short one-line texts.
 * Each PtexFiles owns a cache and passes its messages_ to it as error handler; open falls back on
 * those messages when the cache returns no reason. Two instances live as long as the process, one
 * for each premultiply setting.
 */
#include "tools/PtexFiles.h"

#include <algorithm>
#include <cstring>

#include "tools/ErrorLine.h"
#include "tools/InputFile.h"

namespace vez::tools {

// A repeated line raises its count. Once the limit is reached, new lines are only counted, so a
// stream of errors cannot grow the list.
void PtexMessages::Kept::add(const std::string& line) {
    auto same = std::find_if(lines.begin(), lines.end(),
                             [&line](const auto& k) { return k.first == line; });
    if (same != lines.end())
        same->second++;
    else if (lines.size() < kKept)
        lines.emplace_back(line, 1);
    else
        dropped++;
}

// Joins and empties the list, giving for example "a (3 times); b; 2 more messages".
std::string PtexMessages::Kept::take() {
    std::string out;
    for (const auto& [text, times] : lines) {
        if (!out.empty()) out += "; ";
        out += text;
        if (times > 1) out += " (" + std::to_string(times) + " times)";
    }
    if (dropped > 0)
        out += "; " + std::to_string(dropped) + (dropped == 1 ? " more message" : " more messages");
    lines.clear();
    dropped = 0;
    return out;
}

void PtexMessages::reportError(const char* message) {
    static const char kWarning[] = "PtexReader warning:";
    // The size less one leaves out the terminating zero, so this compares the prefix alone.
    const bool warning = message && std::strncmp(message, kWarning, sizeof(kWarning) - 1) == 0;
    // Counted before anything that can throw, so an error is counted even if its text cannot be
    // stored.
    if (!warning) count_.fetch_add(1, std::memory_order_acq_rel);
    try {
        const std::string line = oneLine(message ? message : "");
        std::lock_guard<std::mutex> lock(mutex_);
        (warning ? warnings_ : errors_).add(line);
    } catch (...) {
        // Out of memory: the message is counted, not kept.
    }
}

std::string PtexMessages::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_.take();
}

std::string PtexMessages::takeWarnings() {
    std::lock_guard<std::mutex> lock(mutex_);
    return warnings_.take();
}

PtexFiles::PtexFiles(bool premultiply, size_t maxMem, int maxFiles)
    : maxMem_(maxMem),
      cache_(PtexCache::create(maxFiles, maxMem, premultiply, nullptr, &messages_)) {}

PtexFiles::~PtexFiles() {
    cache_->release();
}

// The texture returned carries a reference that the caller has to release.
PtexTexture* PtexFiles::open(const std::string& path, std::string& error) {
    // A pipe or a device could block the reader or never end.
    const std::string kind = fileKindProblem(path);
    if (!kind.empty()) {
        error = kind;
        return nullptr;
    }
    Ptex::String text;
    PtexTexture* t = cache_->get(path.c_str(), text);
    if (!t && text.empty()) {
        // The cache remembers an earlier failure without its reason: look at the file again.
        cache_->purge(path.c_str());
        t = cache_->get(path.c_str(), text);
    }
    if (t) return t;
    // Taken even when text already has the reason, so that old messages do not turn up in a later
    // file's error.
    const std::string kept = messages_.take();
    error = !text.empty() ? oneLine(text) : !kept.empty() ? kept : "not a readable Ptex file";
    return nullptr;
}

void PtexFiles::purge(const std::string& path) {
    cache_->purge(path.c_str());
}

uint64_t PtexFiles::memUsed() {
    PtexCache::Stats stats{};
    cache_->getStats(stats);
    return stats.memUsed;
}

// Each instance is built on first use. The caches are separate, so purging a path in one leaves
// the other as it was.
PtexFiles& ptexFiles(bool premultiply) {
    if (premultiply) {
        static PtexFiles premultiplied(true);
        return premultiplied;
    }
    static PtexFiles straight(false);
    return straight;
}

PtexTexture* openPtexFile(const std::string& path, bool premultiply, std::string& error) {
    return ptexFiles(premultiply).open(path, error);
}

}  // namespace vez::tools
