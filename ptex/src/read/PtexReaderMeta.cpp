/*
 * Parses metadata records from inflated blocks into a list of entries and looks values up by key
 * or by index. A small record carries its value and is ready at once; a large one keeps only a
 * file position and sizes, and its value is inflated when first asked for. Parsing changes the
 * list and the key index without taking a lock, so it has to be finished before other threads look
 * anything up. After that, only a large entry's data and its atomic fields change, under the mutex
 * the owner passed in.
 */
#include "read/PtexReaderMeta.h"

#include <stdio.h>
#include <string.h>

#include <new>

PTEX_NAMESPACE_BEGIN

namespace {

// The input of the empty metadata object: never read.
class BufferlessInput : public ReaderInput {
public:
    uint64_t size() const override { return 0; }
    size_t readAt(uint64_t, void*, size_t) override { return 0; }
};

// Reads a little-endian uint32 at p.
uint32_t u32(const uint8_t* p) {
    uint32_t x;
    // Copied because p can have any alignment. The bytes are taken in host order, so the result is
    // little-endian only on a little-endian machine.
    memcpy(&x, p, 4);
    return x;
}

// Common start of a metadata record: keysize, key, type, datasize, then extra bytes.
// Returns false when the record does not fit in the buffer.
bool recordHeader(const uint8_t* buf, size_t len, size_t& pos, size_t extra, std::string& key,
                  uint8_t& type, uint32_t& datasize) {
    const size_t keysize = buf[pos];
    // The caller ensures pos < len. The key size counts the final NUL, so 0 is invalid: key "abcd"
    // has size 5 and needs 1 + 5 + 1 + 4 = 11 bytes. The extra bytes are checked here, but pos
    // stops before them.
    if (keysize == 0 || len - pos < 1 + keysize + 1 + 4 + extra) return false;
    key.assign(reinterpret_cast<const char*>(buf + pos + 1), keysize - 1);
    type = buf[pos + 1 + keysize];
    datasize = u32(buf + pos + 2 + keysize);
    pos += 2 + keysize + 4;
    return true;
}

}  // namespace

ReaderMetaData::ReaderMetaData(ReaderInput& in, std::mutex& mutex, std::atomic<int64_t>* total,
                               ErrorReport report)
    : _in(in), _mutex(mutex), _total(total), _report(std::move(report)) {}

ReaderMetaData::~ReaderMetaData() {
    if (_total) _total->fetch_sub(_bytes.load(std::memory_order_relaxed));
}

ReaderMetaData* ReaderMetaData::empty() {
    static std::mutex mutex;
    static BufferlessInput none;
    static ReaderMetaData m(none, mutex, nullptr, ErrorReport());
    return &m;
}

void ReaderMetaData::addBytes(int64_t n) {
    _bytes.fetch_add(n, std::memory_order_relaxed);
    if (_total) _total->fetch_add(n, std::memory_order_relaxed);
}

// Has to run once, before a large value is loaded: load() adds those itself, and they would be
// counted twice.
void ReaderMetaData::account() {
    int64_t n = int64_t(sizeof(*this));
    for (const auto& e : _entries)
        n += int64_t(sizeof(Entry) + e->key.capacity() + e->data.capacity() + 48);
    addBytes(n);
}

ReaderMetaData::Entry& ReaderMetaData::add(const std::string& key, MetaDataType type,
                                           uint32_t datasize) {
    auto it = _index.find(key);
    Entry* e;
    // A repeated key keeps its index. The old value's state is cleared so that a small record can
    // replace a large one and the other way round.
    if (it != _index.end()) {
        e = _entries[size_t(it->second)].get();
        e->data.clear();
        e->large = false;
        e->failed.store(false, std::memory_order_relaxed);
        e->value.store(nullptr, std::memory_order_relaxed);
    } else {
        // Entries are allocated one by one, so pointers to them hold when the vector grows.
        std::unique_ptr<Entry> fresh(new Entry);
        fresh->key = key;
        _entries.push_back(std::move(fresh));
        e = _entries.back().get();
        _index[key] = int(_entries.size()) - 1;
    }
    e->type = type;
    e->datasize = datasize;
    return *e;
}

void ReaderMetaData::addSmallRecords(const uint8_t* buf, size_t len) {
    size_t pos = 0;
    while (pos < len) {
        std::string k;
        uint8_t type;
        uint32_t datasize;
        if (!recordHeader(buf, len, pos, 0, k, type, datasize)) break;
        // A record cut off by the end of the block stops the parse; entries added before it stay.
        if (datasize > len - pos) break;
        if (type <= mdt_double) {
            Entry& e = add(k, MetaDataType(type), datasize);
            e.data.assign(buf + pos, buf + pos + datasize);
            // The NUL lets a string be used as a C string and is not part of datasize. It goes in
            // before the pointer is published, as push_back can move the buffer.
            e.data.push_back(0);
            e.value.store(e.data.data(), std::memory_order_release);
        }
        pos += datasize;
    }
}

void ReaderMetaData::addLargeRecords(const uint8_t* buf, size_t len, uint64_t datapos) {
    size_t pos = 0;
    while (pos < len) {
        std::string k;
        uint8_t type;
        uint32_t datasize;
        if (!recordHeader(buf, len, pos, 4, k, type, datasize)) break;
        const uint32_t zipsize = u32(buf + pos);
        pos += 4;
        if (type <= mdt_double) {
            Entry& e = add(k, MetaDataType(type), datasize);
            e.large = true;
            e.pos = datapos;
            e.zipsize = zipsize;
        }
        // Values lie back to back, so records of unknown type must be counted too: from datapos
        // 1000, sizes 30 and 50 put the values at 1000 and 1030.
        datapos += zipsize;
    }
}

const uint8_t* ReaderMetaData::load(Entry& e) {
    const uint8_t* v = e.value.load(std::memory_order_acquire);
    // Lock-free path for values already there and for known failures. The acquire pairs with the
    // release store below, so the bytes are visible along with the pointer.
    if (v || !e.large || e.failed.load(std::memory_order_acquire)) return v;
    InflateResult r = inflate_ok;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Another thread may have finished this entry while this one waited for the lock.
        v = e.value.load(std::memory_order_relaxed);
        if (v || e.failed.load(std::memory_order_relaxed)) return v;
        std::vector<uint8_t> data;
        try {
            r = inflateBlock(_in, e.pos, e.zipsize, e.datasize, data);
            data.push_back(0);
        } catch (const std::bad_alloc&) {
            r = inflate_nomem;
        }
        if (r == inflate_ok) {
            addBytes(int64_t(data.capacity()));
            // Swapping hands over the buffer just counted; the pointer is published only once it
            // is in place.
            e.data.swap(data);
            e.value.store(e.data.data(), std::memory_order_release);
            return e.data.data();
        }
        e.failed.store(true, std::memory_order_release);  // no value; stays null
    }
    // Reported without the lock, which the handler may need.
    if (r != inflate_short && _report) _report(r);
    return 0;
}

ReaderMetaData::Entry* ReaderMetaData::entry(const char* key) {
    if (!key) return 0;
    auto it = _index.find(key);
    return it == _index.end() ? 0 : _entries[size_t(it->second)].get();
}

ReaderMetaData::Entry* ReaderMetaData::entry(int index) {
    return (index >= 0 && index < int(_entries.size())) ? _entries[size_t(index)].get() : 0;
}

void ReaderMetaData::getKey(int index, const char*& key, MetaDataType& type) {
    Entry* e = entry(index);
    if (!e) return;
    key = e->key.c_str();
    type = e->type;
}

bool ReaderMetaData::findKey(const char* key, int& index, MetaDataType& type) {
    auto it = key ? _index.find(key) : _index.end();
    if (it == _index.end()) {
        index = -1;
        return false;
    }
    index = it->second;
    type = _entries[size_t(index)]->type;
    return true;
}

template <typename T>
void ReaderMetaData::typed(Entry* e, MetaDataType want, const T*& value, int& count) {
    value = 0;
    count = 0;
    // The type must match exactly. This is tested before load(), so a wrong type does not inflate
    // a large value.
    if (!e || e->type != want) return;
    const uint8_t* v = load(*e);
    if (!v) return;
    value = reinterpret_cast<const T*>(v);
    // Whole elements only: 10 bytes of int32_t give a count of 2.
    count = int(e->datasize / sizeof(T));
}

void ReaderMetaData::getValue(const char* key, const char*& value) {
    Entry* e = entry(key);
    value = (e && e->type == mdt_string) ? reinterpret_cast<const char*>(load(*e)) : 0;
}

void ReaderMetaData::getValue(int index, const char*& value) {
    Entry* e = entry(index);
    value = (e && e->type == mdt_string) ? reinterpret_cast<const char*>(load(*e)) : 0;
}

#define VEZ_META_GETTERS(T, MDT)                                                  \
    void ReaderMetaData::getValue(const char* key, const T*& value, int& count) { \
        typed(entry(key), MDT, value, count);                                     \
    }                                                                             \
    void ReaderMetaData::getValue(int index, const T*& value, int& count) {       \
        typed(entry(index), MDT, value, count);                                   \
    }

VEZ_META_GETTERS(int8_t, mdt_int8)
VEZ_META_GETTERS(int16_t, mdt_int16)
VEZ_META_GETTERS(int32_t, mdt_int32)
VEZ_META_GETTERS(float, mdt_float)
VEZ_META_GETTERS(double, mdt_double)

#undef VEZ_META_GETTERS

PTEX_NAMESPACE_END
