#ifndef PtexReaderMeta_h
#define PtexReaderMeta_h

// Metadata of an open texture: small entries parsed at load, large values inflated on first use.

#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Ptexture.h>

#include "read/PtexReaderInput.h"

PTEX_NAMESPACE_BEGIN

class ReaderMetaData : public PtexMetaData {
public:
    typedef std::function<void(InflateResult)> ErrorReport;

    // Large values are read from in under mutex; the memory they take is added to total.
    ReaderMetaData(ReaderInput& in, std::mutex& mutex, std::atomic<int64_t>* total,
                   ErrorReport report);
    ~ReaderMetaData() override;

    // An object without entries, for when memory for metadata cannot be had.
    static ReaderMetaData* empty();
    // Adds what the entries take to the total (once they are parsed).
    void account();
    size_t bytes() const { return size_t(_bytes.load(std::memory_order_relaxed)); }

    // Parses a block of small-format records (keys replace earlier ones in place).
    void addSmallRecords(const uint8_t* buf, size_t len);
    // Parses the large-metadata header records; values start at datapos in the file.
    void addLargeRecords(const uint8_t* buf, size_t len, uint64_t datapos);

    void release() override {}
    int numKeys() override { return int(_entries.size()); }
    void getKey(int index, const char*& key, MetaDataType& type) override;
    bool findKey(const char* key, int& index, MetaDataType& type) override;

    void getValue(const char* key, const char*& value) override;
    void getValue(int index, const char*& value) override;
    void getValue(const char* key, const int8_t*& value, int& count) override;
    void getValue(int index, const int8_t*& value, int& count) override;
    void getValue(const char* key, const int16_t*& value, int& count) override;
    void getValue(int index, const int16_t*& value, int& count) override;
    void getValue(const char* key, const int32_t*& value, int& count) override;
    void getValue(int index, const int32_t*& value, int& count) override;
    void getValue(const char* key, const float*& value, int& count) override;
    void getValue(int index, const float*& value, int& count) override;
    void getValue(const char* key, const double*& value, int& count) override;
    void getValue(int index, const double*& value, int& count) override;

private:
    struct Entry {
        std::string key;
        MetaDataType type = mdt_string;
        uint32_t datasize = 0;
        std::vector<uint8_t> data;  // value plus a trailing NUL
        uint64_t pos = 0;           // large entries: position and size of the zlib stream
        uint32_t zipsize = 0;
        bool large = false;
        std::atomic<const uint8_t*> value{nullptr};
        std::atomic<bool> failed{false};  // a large value that could not be read
    };

    Entry* entry(const char* key);
    Entry* entry(int index);
    Entry& add(const std::string& key, MetaDataType type, uint32_t datasize);
    const uint8_t* load(Entry& e);
    template <typename T>
    void typed(Entry* e, MetaDataType want, const T*& value, int& count);

    void addBytes(int64_t n);

    ReaderInput& _in;
    std::mutex& _mutex;
    std::atomic<int64_t>* _total;
    ErrorReport _report;
    std::atomic<int64_t> _bytes{0};
    std::vector<std::unique_ptr<Entry>> _entries;
    std::map<std::string, int> _index;
};

PTEX_NAMESPACE_END

#endif
