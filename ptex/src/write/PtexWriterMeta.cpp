/*
 * Gathers metadata entries in the order their keys first came and packs them into zipped blocks of
 * bytes. add() fills the list; the two builders only read it, so both can run on the same entries.
 * build() keeps short values inside their records and zips each longer one apart, while
 * buildAllSmall() uses the record form throughout.
 */
#include "write/PtexWriterMeta.h"

#include <cstring>

#include "format/PtexIO.h"
#include "write/PtexWriterZip.h"

PTEX_NAMESPACE_BEGIN

namespace {

void appendBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// Lowest byte first whatever the machine's order: 0x01020304 goes out as 04 03 02 01.
void appendU32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    appendBytes(out, b, 4);
}

// keysize, key with its NUL, type, datasize.
void appendRecordHead(std::vector<uint8_t>& out, const std::string& key, MetaDataType type,
                      uint32_t datasize) {
    // The size byte counts the NUL, so "abc" stores 4, and 254 bytes is the longest key that fits.
    out.push_back(uint8_t(key.size() + 1));
    appendBytes(out, key.c_str(), key.size() + 1);
    out.push_back(uint8_t(type));
    appendU32(out, datasize);
}

}  // namespace

std::string PtexMetaWriter::add(const char* key, MetaDataType type, const void* data,
                                int64_t size) {
    size_t keylen = std::strlen(key);
    if (keylen > kMaxKeyLength) {
        return std::string("PtexWriter error: meta data key too long (max=255) \"") + key + "\"";
    }
    Entry* entry = nullptr;
    for (Entry& e : _entries) {
        if (e.key == key) {
            entry = &e;
            break;
        }
    }
    if (!entry) {
        _entries.push_back(Entry{key, type, {}});
        entry = &_entries.back();
    }
    // The entry is added or emptied before the size is checked, so a refused size leaves the key
    // in the list without data.
    entry->type = type;
    entry->data.clear();
    if (size <= 0) return std::string("PtexWriter error: meta data size <= 0 for \"") + key + "\"";
    // Sizes are stored in 32 bits.
    if (size > int64_t(0xffffffffu)) {
        return std::string("PtexWriter error: meta data size too large for \"") + key + "\"";
    }
    appendBytes(entry->data, data, size_t(size));
    return std::string();
}

bool PtexMetaWriter::hasUnstorableKey() const {
    for (const Entry& e : _entries) {
        // add() accepts 255 bytes, but the NUL makes that 256, which one byte holds as 0.
        if (e.key.size() >= kMaxKeyLength) return true;
    }
    return false;
}

void PtexMetaWriter::appendSmallRecord(std::vector<uint8_t>& out, const Entry& e) {
    appendRecordHead(out, e.key, e.type, uint32_t(e.data.size()));
    appendBytes(out, e.data.data(), e.data.size());
}

bool PtexMetaWriter::buildAllSmall(PtexDeflater& zip, std::vector<uint8_t>& zipped,
                                   uint32_t& memsize) const {
    std::vector<uint8_t> records;
    for (const Entry& e : _entries) appendSmallRecord(records, e);
    if (records.size() > 0xffffffffu || !zip.compress(records.data(), records.size(), zipped)) {
        return false;
    }
    memsize = uint32_t(records.size());
    return true;
}

bool PtexMetaWriter::build(PtexDeflater& zip, Blocks& blocks) const {
    std::vector<uint8_t> small, lmdHeader;
    blocks = Blocks();
    for (const Entry& e : _entries) {
        uint32_t datasize = uint32_t(e.data.size());
        // A value of exactly the threshold still counts as small.
        if (e.data.size() <= size_t(MetaDataThreshold)) {
            appendSmallRecord(small, e);
            continue;
        }
        std::vector<uint8_t> zipped;
        if (!zip.compress(e.data.data(), e.data.size(), zipped)) return false;
        // The header ends in the zipped size where a small record has its value: 1 + 3 + 1 + 4 + 4
        // = 13 bytes for key "ab". Headers and lmdData keep the same order, which ties a block to
        // its key.
        appendRecordHead(lmdHeader, e.key, e.type, datasize);
        appendU32(lmdHeader, uint32_t(zipped.size()));
        blocks.lmdDataSize += zipped.size();
        blocks.lmdData.push_back(std::move(zipped));
    }
    if (!small.empty()) {
        if (!zip.compress(small.data(), small.size(), blocks.small)) return false;
        blocks.smallMemSize = uint32_t(small.size());
    }
    if (!lmdHeader.empty()) {
        if (!zip.compress(lmdHeader.data(), lmdHeader.size(), blocks.lmdHeader)) return false;
        blocks.lmdHeaderMemSize = uint32_t(lmdHeader.size());
    }
    return true;
}

PTEX_NAMESPACE_END
