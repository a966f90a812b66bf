// PtexCache: textures shared between threads and users, one per key, within bounds on open
// file handles and on memory.
//
// Keys live in shards, each with its own lock, so lookups of different files do not meet.
// Loaded data is read without any cache lock (the reader publishes it atomically). Released
// textures queue in least-recently-released order; when the counted memory passes the limit,
// the oldest released textures drop their loaded data. Open handles are tracked by their last
// activity; past the limit, the least recently active idle handles are closed and reopen
// lazily.

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <Ptexture.h>

#include "cache/PtexHeldCount.h"
#include "cache/PtexKeyIndex.h"
#include "read/PtexReader.h"

PTEX_NAMESPACE_BEGIN

namespace {

const int DefaultMaxFiles = 100;
// Set while this thread closes handles for the limit, holding _filesMutex.
thread_local bool closingForLimit = false;
// Keys of different files rarely share a lock: gets come per frame and file, not per sample.
const int NumShards = 16;

class ReaderCache final : public PtexCache, public PtexReader::Owner, public HandleTracker {
public:
    ReaderCache(int maxFiles, size_t maxMem, bool premultiply, PtexInputHandler* io,
                PtexErrorHandler* err);
    ~ReaderCache() override;

    void release() override { delete this; }
    void setSearchPath(const char* path) override;
    const char* getSearchPath() override { return _searchPath.c_str(); }
    PtexTexture* get(const char* path, Ptex::String& error) override;
    void purge(PtexTexture* texture) override;
    void purge(const char* path) override;
    void purgeAll() override;
    void getStats(Stats& stats) override;

    void unref(PtexReader* reader) override;

    void opened(FileSource* source, bool reopen) override;
    void closed(FileSource* source) override;
    bool closeOneIdle(FileSource* keep) override;
    void readDone() override;
    void blockRead() override { _blockReads.fetch_add(1, std::memory_order_relaxed); }

private:
    enum State { Unopened, Open, Failed };

    struct Entry {
        std::string key;
        uint64_t hash = 0;
        std::unique_ptr<PtexReader> reader;
        HeldCount held;
        std::atomic<int> state{Unopened};
        std::atomic<bool> pendingPurge{false};  // set under the shard lock
        bool everOpened = false;                // under openMutex
        std::mutex openMutex;
        int shard = 0;
        // Queue of released textures, under _lruMutex.
        Entry* prev = nullptr;
        Entry* next = nullptr;
        bool queued = false;
    };

    struct Shard {
        // Shared for taking an entry on the locked way, alone for adding one and for checks
        // that nobody holds one (purges and eviction).
        std::shared_mutex mutex;
        std::vector<std::unique_ptr<Entry>> entries;  // never removed before the cache goes
        KeyIndex<Entry> index;                        // the same entries, by key
    };

    // Nobody holds e (with `allowed` holders let through): then the gate stays closed until
    // this goes, so that nobody can take e meanwhile. Under e's shard lock held alone.
    class Unheld {
    public:
        Unheld(Entry* e, int allowed = 0) : _e(e), _none(e->held.closeAndCount() <= allowed) {}
        ~Unheld() { _e->held.open(); }
        explicit operator bool() const { return _none; }

    private:
        Entry* _e;
        bool _none;
    };

    // An open texture for a key that is there, without a lock; null when the locked way must
    // decide.
    PtexReader* getPresent(Entry* e);
    PtexTexture* getLocked(const char* path, uint64_t hash, Ptex::String& error);
    Entry* entryOf(PtexTexture* texture);
    void openEntry(Entry* e, Ptex::String& error);
    bool findFile(const std::string& key, std::string& found, Ptex::String& error);
    // Under the entry's shard lock, nobody holding it.
    void purgeNow(Entry* e);

    void enqueue(Entry* e);
    void dequeue(Entry* e);
    void evictToLimit();
    void notePeak();
    void closeIdle(FileSource* keep, size_t target);

    const int _maxFiles;
    const size_t _maxMem;
    const bool _premultiply;
    PtexInputHandler* const _io;
    PtexErrorHandler* const _err;
    std::string _searchPath;
    std::vector<std::string> _dirs;

    Shard _shards[NumShards];

    std::mutex _lruMutex;
    Entry* _lruHead = nullptr;
    Entry* _lruTail = nullptr;
    std::atomic<Entry*> _lruTailSeen{nullptr};  // _lruTail, for releases to read without the lock
    std::mutex _evictMutex;

    std::mutex _filesMutex;
    std::unordered_set<FileSource*> _openFiles;

    std::atomic<int64_t> _memUsed{0};
    std::atomic<uint64_t> _peakMemUsed{0};
    std::atomic<uint64_t> _filesOpen{0};
    std::atomic<uint64_t> _peakFilesOpen{0};
    std::atomic<uint64_t> _filesAccessed{0};
    std::atomic<uint64_t> _fileReopens{0};
    std::atomic<uint64_t> _blockReads{0};
};

ReaderCache::ReaderCache(int maxFiles, size_t maxMem, bool premultiply, PtexInputHandler* io,
                         PtexErrorHandler* err)
    : _maxFiles(maxFiles > 0 ? maxFiles : DefaultMaxFiles),
      _maxMem(maxMem),
      _premultiply(premultiply),
      _io(io),
      _err(err) {
    _memUsed.store(int64_t(sizeof(*this)), std::memory_order_relaxed);
}

ReaderCache::~ReaderCache() {
    // Textures still held go too; their files close through the handler.
    for (Shard& s : _shards) s.entries.clear();
}

void ReaderCache::setSearchPath(const char* path) {
    _searchPath = path ? path : "";
    _dirs.clear();
    size_t start = 0;
    while (start <= _searchPath.size()) {
        size_t end = _searchPath.find(':', start);
        if (end == std::string::npos) end = _searchPath.size();
        if (end > start) _dirs.push_back(_searchPath.substr(start, end - start));
        start = end + 1;
    }
}

bool ReaderCache::findFile(const std::string& key, std::string& found, Ptex::String& error) {
    found = key;
    if (_io || _dirs.empty() || (!key.empty() && key[0] == '/')) return true;
    for (const std::string& dir : _dirs) {
        const std::string candidate = dir + "/" + key;
        // Any entry counts, but a link only with something behind it.
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0) {
            found = candidate;
            return true;
        }
    }
    error = "Can't find ptex file: " + key;
    return false;
}

PtexTexture* ReaderCache::get(const char* path, Ptex::String& error) {
    if (!path) {
        error = "Can't open ptex file: (null path)";
        return nullptr;
    }
    const size_t len = strlen(path);
    const uint64_t hash = keyHash(path, len);
    if (Entry* e = _shards[hash % NumShards].index.find(path, len, hash))
        if (PtexReader* r = getPresent(e)) return r;
    return getLocked(path, hash, error);
}

PtexReader* ReaderCache::getPresent(Entry* e) {
    if (!e->held.tryAdd()) return nullptr;
    if (e->state.load(std::memory_order_acquire) == Open &&
        !e->pendingPurge.load(std::memory_order_relaxed) && !e->reader->isFailed())
        return e->reader.get();
    e->held.remove();
    return nullptr;
}

PtexTexture* ReaderCache::getLocked(const char* path, uint64_t hash, Ptex::String& error) {
    const int index = int(hash % NumShards);
    Shard& shard = _shards[index];
    Entry* e = nullptr;
    {
        // A key that is there already, with no purge waiting: no lock held alone.
        std::shared_lock<std::shared_mutex> lock(shard.mutex);
        if (Entry* found = shard.index.find(path, strlen(path), hash))
            if (!found->pendingPurge.load(std::memory_order_relaxed)) {
                e = found;
                if (e->state.load(std::memory_order_relaxed) == Failed) return nullptr;
                e->held.add();
            }
    }
    if (!e) {
        std::lock_guard<std::shared_mutex> lock(shard.mutex);
        e = shard.index.find(path, strlen(path), hash);
        if (!e) {
            std::unique_ptr<Entry> fresh(new Entry);
            fresh->key = path;
            fresh->hash = hash;
            fresh->shard = index;
            PtexReader::Settings settings;
            settings.premultiply = _premultiply;
            settings.inputHandler = _io;
            settings.errorHandler = _err;
            settings.tracker = this;
            settings.memoryTotal = &_memUsed;
            settings.owner = this;
            settings.ownerEntry = fresh.get();
            fresh->reader.reset(new PtexReader(path, settings));
            e = fresh.get();
            // Room first, so that the entry is in both or in neither.
            if (shard.entries.size() == shard.entries.capacity())
                shard.entries.reserve(2 * shard.entries.size() + 8);
            const size_t indexBytes = shard.index.bytes();
            shard.index.insert(e);
            shard.entries.push_back(std::move(fresh));
            _filesAccessed.fetch_add(1, std::memory_order_relaxed);
            _memUsed.fetch_add(int64_t(sizeof(Entry) + 2 * e->key.capacity() + 64 +
                                       shard.index.bytes() - indexBytes),
                               std::memory_order_relaxed);
        }
        if (e->pendingPurge.load(std::memory_order_relaxed)) {
            Unheld unheld(e);
            if (unheld) purgeNow(e);
        }
        if (e->state.load(std::memory_order_relaxed) == Failed) return nullptr;
        e->held.add();
    }
    if (e->state.load(std::memory_order_acquire) == Unopened) {
        try {
            openEntry(e, error);
        } catch (...) {
            e->reader->release();  // an error handler threw: the reference goes with it
            throw;
        }
    }
    if (e->state.load(std::memory_order_acquire) != Open) {
        e->reader->release();
        return nullptr;
    }
    if (e->reader->isFailed()) {
        // A texture that failed after open: its key gives null until purged.
        e->state.store(Failed, std::memory_order_release);
        e->reader->release();
        return nullptr;
    }
    return e->reader.get();
}

void ReaderCache::openEntry(Entry* e, Ptex::String& error) {
    std::vector<std::string> held;
    {
        std::lock_guard<std::mutex> lock(e->openMutex);
        if (e->state.load(std::memory_order_relaxed) != Unopened) return;
        std::string found;
        bool ok =
            findFile(e->key, found, error) && e->reader->openFile(found.c_str(), error, &held);
        if (ok) _memUsed.fetch_add(int64_t(e->reader->baseBytes()), std::memory_order_relaxed);
        // Opening a key again after a purge counts as a reopen.
        if (ok && e->everOpened) _fileReopens.fetch_add(1, std::memory_order_relaxed);
        if (ok) e->everOpened = true;
        e->state.store(ok ? Open : Failed, std::memory_order_release);
    }
    e->reader->reportAll(held);
}

ReaderCache::Entry* ReaderCache::entryOf(PtexTexture* texture) {
    PtexReader* r = PtexReader::of(texture);
    if (!r || r->settings().owner != this) return nullptr;
    return static_cast<Entry*>(r->settings().ownerEntry);
}

void ReaderCache::unref(PtexReader* reader) {
    Entry* e = static_cast<Entry*>(reader->settings().ownerEntry);
    e->held.remove();
    // Only a memory limit needs the order of releases; whether this was the last holder is
    // for eviction to find out.
    if (!_maxMem) return;
    notePeak();
    if (_lruTailSeen.load(std::memory_order_relaxed) != e) enqueue(e);
    if (uint64_t(_memUsed.load(std::memory_order_relaxed)) > _maxMem) evictToLimit();
}

void ReaderCache::purgeNow(Entry* e) {
    dequeue(e);
    if (e->state.load(std::memory_order_relaxed) == Open)
        _memUsed.fetch_sub(int64_t(e->reader->baseBytes()), std::memory_order_relaxed);
    e->reader->reset();
    e->state.store(Unopened, std::memory_order_release);
    e->pendingPurge.store(false, std::memory_order_relaxed);
}

void ReaderCache::purge(PtexTexture* texture) {
    Entry* e = entryOf(texture);
    if (!e) return;
    std::lock_guard<std::shared_mutex> lock(_shards[e->shard].mutex);
    // The caller holds one reference: with no other holder the purge happens now.
    Unheld unheld(e, 1);
    if (unheld)
        purgeNow(e);
    else
        e->pendingPurge.store(true, std::memory_order_relaxed);
}

void ReaderCache::purge(const char* path) {
    if (!path) return;
    const size_t len = strlen(path);
    const uint64_t hash = keyHash(path, len);
    Shard& shard = _shards[hash % NumShards];
    std::lock_guard<std::shared_mutex> lock(shard.mutex);
    Entry* e = shard.index.find(path, len, hash);
    if (!e) return;
    Unheld unheld(e);
    if (unheld)
        purgeNow(e);
    else
        e->pendingPurge.store(true, std::memory_order_relaxed);
}

void ReaderCache::purgeAll() {
    for (Shard& shard : _shards) {
        std::lock_guard<std::shared_mutex> lock(shard.mutex);
        for (const std::unique_ptr<Entry>& owned : shard.entries) {
            Entry* e = owned.get();
            Unheld unheld(e);
            if (unheld)
                purgeNow(e);
            else
                e->pendingPurge.store(true, std::memory_order_relaxed);
        }
    }
}

void ReaderCache::enqueue(Entry* e) {
    std::lock_guard<std::mutex> lock(_lruMutex);
    if (e->queued) {
        if (e == _lruTail) return;
        (e->prev ? e->prev->next : _lruHead) = e->next;
        e->next->prev = e->prev;
    }
    e->prev = _lruTail;
    e->next = nullptr;
    (_lruTail ? _lruTail->next : _lruHead) = e;
    _lruTail = e;
    _lruTailSeen.store(e, std::memory_order_relaxed);
    e->queued = true;
}

void ReaderCache::dequeue(Entry* e) {
    std::lock_guard<std::mutex> lock(_lruMutex);
    if (!e->queued) return;
    (e->prev ? e->prev->next : _lruHead) = e->next;
    (e->next ? e->next->prev : _lruTail) = e->prev;
    _lruTailSeen.store(_lruTail, std::memory_order_relaxed);
    e->prev = e->next = nullptr;
    e->queued = false;
}

void ReaderCache::evictToLimit() {
    // One thread evicts at a time; the others go on.
    std::unique_lock<std::mutex> evicting(_evictMutex, std::try_to_lock);
    if (!evicting.owns_lock()) return;
    while (uint64_t(_memUsed.load(std::memory_order_relaxed)) > _maxMem) {
        Entry* e;
        {
            std::lock_guard<std::mutex> lock(_lruMutex);
            e = _lruHead;
            if (!e) return;
            _lruHead = e->next;
            (_lruHead ? _lruHead->prev : _lruTail) = nullptr;
            _lruTailSeen.store(_lruTail, std::memory_order_relaxed);
            e->prev = e->next = nullptr;
            e->queued = false;
        }
        std::lock_guard<std::shared_mutex> lock(_shards[e->shard].mutex);
        // Held again since its release: its data stays.
        Unheld unheld(e);
        if (!unheld) continue;
        if (e->state.load(std::memory_order_relaxed) == Open) e->reader->evictLoaded();
    }
}

void ReaderCache::notePeak() {
    const int64_t now = _memUsed.load(std::memory_order_relaxed);
    uint64_t peak = _peakMemUsed.load(std::memory_order_relaxed);
    while (now > 0 && uint64_t(now) > peak &&
           !_peakMemUsed.compare_exchange_weak(peak, uint64_t(now), std::memory_order_relaxed)) {
    }
}

void ReaderCache::opened(FileSource* source, bool reopen) {
    std::lock_guard<std::mutex> lock(_filesMutex);
    _openFiles.insert(source);
    const uint64_t n = _openFiles.size();
    if (n > _peakFilesOpen.load(std::memory_order_relaxed))
        _peakFilesOpen.store(n, std::memory_order_relaxed);
    if (reopen) _fileReopens.fetch_add(1, std::memory_order_relaxed);
    if (n > uint64_t(_maxFiles)) closeIdle(source, size_t(_maxFiles));
    _filesOpen.store(_openFiles.size(), std::memory_order_relaxed);
}

bool ReaderCache::closeOneIdle(FileSource* keep) {
    std::lock_guard<std::mutex> lock(_filesMutex);
    const size_t before = _openFiles.size();
    if (before == 0 || (before == 1 && _openFiles.count(keep))) return false;
    closeIdle(keep, before - 1);
    _filesOpen.store(_openFiles.size(), std::memory_order_relaxed);
    return _openFiles.size() < before;
}

void ReaderCache::readDone() {
    if (_filesOpen.load(std::memory_order_relaxed) <= uint64_t(_maxFiles)) return;
    std::lock_guard<std::mutex> lock(_filesMutex);
    closeIdle(nullptr, size_t(_maxFiles));
    _filesOpen.store(_openFiles.size(), std::memory_order_relaxed);
}

// Under _filesMutex. The least recently active handles close first; a handle in the middle of
// a read is skipped (closeIfIdle only tries its lock). Sources cannot go away meanwhile: their
// destructor reports the close under this lock.
void ReaderCache::closeIdle(FileSource* keep, size_t target) {
    // Activity changes under other threads' reads: sort a snapshot of it.
    std::vector<std::pair<uint64_t, FileSource*>> candidates;
    candidates.reserve(_openFiles.size());
    for (FileSource* s : _openFiles)
        if (s != keep) candidates.emplace_back(s->lastActivity(), s);
    std::sort(candidates.begin(), candidates.end());
    closingForLimit = true;
    for (const auto& c : candidates) {
        if (_openFiles.size() <= target) break;
        if (c.second->closeIfIdle()) _openFiles.erase(c.second);
    }
    closingForLimit = false;
}

void ReaderCache::closed(FileSource* source) {
    if (closingForLimit) return;  // opened() holds the lock and keeps the set
    std::lock_guard<std::mutex> lock(_filesMutex);
    _openFiles.erase(source);
    _filesOpen.store(_openFiles.size(), std::memory_order_relaxed);
}

void ReaderCache::getStats(Stats& stats) {
    notePeak();
    const int64_t mem = _memUsed.load(std::memory_order_relaxed);
    stats.memUsed = uint64_t(mem > 0 ? mem : 0);
    stats.peakMemUsed = std::max(_peakMemUsed.load(std::memory_order_relaxed), stats.memUsed);
    stats.filesOpen = _filesOpen.load(std::memory_order_relaxed);
    stats.peakFilesOpen = _peakFilesOpen.load(std::memory_order_relaxed);
    stats.filesAccessed = _filesAccessed.load(std::memory_order_relaxed);
    stats.fileReopens = _fileReopens.load(std::memory_order_relaxed);
    stats.blockReads = _blockReads.load(std::memory_order_relaxed);
}

}  // namespace

PtexCache* PtexCache::create(int maxFiles, size_t maxMem, bool premultiply,
                             PtexInputHandler* inputHandler, PtexErrorHandler* errorHandler) {
    return new ReaderCache(maxFiles, maxMem, premultiply, inputHandler, errorHandler);
}

PTEX_NAMESPACE_END
