// The writer's metadata entries and their small / large blocks.
#pragma once

#include <Ptexture.h>

#include <cstdint>
#include <string>
#include <vector>

PTEX_NAMESPACE_BEGIN

class PtexDeflater;

class PtexMetaWriter {
public:
    static const size_t kMaxKeyLength = 255;

    // Adds or replaces an entry. Returns an error text, empty on success.
    std::string add(const char* key, MetaDataType type, const void* data, int64_t size);

    bool empty() const { return _entries.empty(); }
    // True when an accepted key cannot be stored (its key size byte would wrap to 0).
    bool hasUnstorableKey() const;

    struct Blocks {
        std::vector<uint8_t> small;  // zipped small records, empty if none
        uint32_t smallMemSize = 0;
        std::vector<uint8_t> lmdHeader;  // zipped large-entry headers, empty if none
        uint32_t lmdHeaderMemSize = 0;
        std::vector<std::vector<uint8_t>> lmdData;  // one zipped block per large entry
        uint64_t lmdDataSize = 0;
    };
    // Builds the blocks; false on a compression failure.
    bool build(PtexDeflater& zip, Blocks& blocks) const;
    // Every entry, whatever its size, as small records in one zipped block (a metadata edit).
    bool buildAllSmall(PtexDeflater& zip, std::vector<uint8_t>& zipped, uint32_t& memsize) const;

private:
    struct Entry {
        std::string key;
        MetaDataType type;
        std::vector<uint8_t> data;
    };
    static void appendSmallRecord(std::vector<uint8_t>& out, const Entry& e);
    std::vector<Entry> _entries;
};

PTEX_NAMESPACE_END
