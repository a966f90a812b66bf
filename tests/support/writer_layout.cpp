/*
 * Walks a Ptex file from its header to its end, turning the sizes stored in the headers and level
 * info into a list of named byte ranges. Offsets are not read from the file but summed, so
 * sections must be added in file order. describeDifference compares two such lists, and
 * setAdjacentFace uses one to find the block it unzips, edits and puts back.
 */
#include "writer_layout.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace vez::test {

namespace {

// Overwrites bytes in place without a bounds check, unlike readLE: pos + sizeof(T) must lie within
// f.
template <class T>
void writeLE(std::vector<uint8_t>& f, size_t pos, T v) {
    std::memcpy(&f[pos], &v, sizeof(T));
}

// Where header fields are in the file, and the face info record.
const size_t kNumFacesAt = 24, kExtHeaderSizeAt = 28, kFaceInfoSizeAt = 32;
// The extended header follows the 64-byte header, and the field is 32 bytes into it.
const size_t kEditDataPosAt = 64 + 32;
// Each record ends with four 4-byte neighbour ids: 4 + 4 * 4 = 20.
const size_t kFaceInfoBytes = 20, kAdjFacesAt = 4;

// Lays sections end to end: pos_ is the sum of the sizes added so far. It holds references, so the
// file and the list must outlive it. After a false result, error() names the section that failed.
class Splitter {
public:
    Splitter(const std::vector<uint8_t>& file, std::vector<PtexSection>& out)
        : file_(file), out_(out) {}

    bool add(const std::string& name, size_t size, bool zipped) {
        if (pos_ + size > file_.size()) {
            error_ = name + " runs past the end of the file";
            return false;
        }
        out_.push_back(PtexSection{name, pos_, size, zipped});
        pos_ += size;
        return true;
    }
    // Works on the section just added, so it may only follow an add that succeeded.
    bool inflateLast(std::vector<uint8_t>& out) {
        const PtexSection& s = out_.back();
        if (inflateBlock(&file_[s.offset], s.size, out)) return true;
        error_ = s.name + " does not inflate";
        return false;
    }
    size_t pos() const { return pos_; }
    const std::string& error() const { return error_; }

private:
    const std::vector<uint8_t>& file_;
    std::vector<PtexSection>& out_;
    size_t pos_ = 0;
    std::string error_;
};

}  // namespace

bool inflateBlock(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    z_stream zs;
    // Zeroed allocator fields make zlib use its default allocation functions.
    std::memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = uInt(size);
    uint8_t buf[65536];
    int status = Z_OK;
    while (status == Z_OK) {
        zs.next_out = buf;
        zs.avail_out = sizeof(buf);
        status = inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof(buf) - zs.avail_out));
        if (status == Z_BUF_ERROR && zs.avail_in == 0) break;
    }
    // Both tests are needed: a truncated stream never reaches Z_STREAM_END, and one followed by
    // extra bytes leaves input over.
    bool ok = status == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    return ok;
}

bool splitPtexFile(const std::vector<uint8_t>& f, std::vector<PtexSection>& sections,
                   std::string& error) {
    sections.clear();
    Splitter s(f, sections);
    const uint32_t extsize = readLE<uint32_t>(f, 28);
    const uint16_t nlevels = readLE<uint16_t>(f, 22);
    const uint32_t metazip = readLE<uint32_t>(f, 56);
    // The && chain stops at the first section that does not fit, so the error names that one.
    bool ok = s.add("header", 64, false) && s.add("ext header", extsize, false) &&
              s.add("face info", readLE<uint32_t>(f, 32), true) &&
              s.add("const data", readLE<uint32_t>(f, 36), true) &&
              s.add("level info", readLE<uint32_t>(f, 40), false);
    const size_t levelinfopos = ok ? sections.back().offset : 0;
    for (int k = 0; ok && k < nlevels; k++) {
        // Level records are 16 bytes, with the size of the zipped headers at byte 8: for level 2
        // it is read at levelinfopos + 40.
        const size_t li = levelinfopos + 16 * size_t(k);
        const std::string level = "level " + std::to_string(k);
        std::vector<uint8_t> headers;
        ok = s.add(level + " headers", readLE<uint32_t>(f, li + 8), true) && s.inflateLast(headers);
        for (size_t i = 0; ok && i + 4 <= headers.size(); i += 4) {
            uint32_t fdh = readLE<uint32_t>(headers, i);
            // The low 30 bits are the block's size and the top two its encoding: 0x40000064 is 100
            // bytes with encoding 1, listed as zipped, while 0xC0000064 is 100 bytes with encoding
            // 3, tiled.
            uint32_t size = fdh & 0x3fffffff;
            if (size == 0) continue;
            ok = s.add(
                level + " block " + std::to_string(i / 4) + ((fdh >> 30) == 3 ? " (tiled)" : ""),
                size, (fdh >> 30) == 1 || (fdh >> 30) == 2);
        }
    }
    const uint32_t lmdzip = readLE<uint32_t>(f, 64 + 8);
    const uint64_t lmddata = readLE<uint64_t>(f, 64 + 16);
    if (ok && metazip) ok = s.add("small metadata", metazip, true);
    if (ok && s.pos() < f.size()) ok = s.add("barrier", 8, false);
    if (ok && lmdzip) ok = s.add("large metadata header", lmdzip, true);
    if (ok && lmddata) ok = s.add("large metadata data", lmddata, false);
    // The sections must account for the whole file, so leftover bytes are an error too.
    if (ok && s.pos() != f.size()) {
        error = std::to_string(f.size() - s.pos()) + " bytes after the last section";
        return false;
    }
    if (!ok) error = s.error();
    return ok;
}

std::string describeDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a == b) return std::string();
    std::vector<PtexSection> sa, sb;
    std::string error;
    if (!splitPtexFile(a, sa, error)) return "first file: " + error;
    if (!splitPtexFile(b, sb, error)) return "second file: " + error;
    std::ostringstream out;
    // The headers hold the other sections' sizes: look at them last.
    const size_t n = std::min(sa.size(), sb.size());
    for (size_t j = 0; j < n; j++) {
        // With 7 sections the order is 2, 3, 4, 5, 6, 0, 1. n is at least 5, because a successful
        // split has added the five fixed sections.
        const size_t i = (j + 2) % n;
        const PtexSection &x = sa[i], &y = sb[i];
        if (x.name != y.name) {
            out << "layout differs at section " << i << ": " << x.name << " vs " << y.name;
            return out.str();
        }
        // Equal sizes are checked first, which keeps memcmp within both sections.
        if (x.size == y.size && std::memcmp(&a[x.offset], &b[y.offset], x.size) == 0) continue;
        out << x.name << " differs (" << x.size << " vs " << y.size << " bytes";
        if (x.zipped) {
            std::vector<uint8_t> ia, ib;
            bool same = inflateBlock(&a[x.offset], x.size, ia) &&
                        inflateBlock(&b[y.offset], y.size, ib) && ia == ib;
            out << (same ? ", same inflated content" : ", different content");
        }
        out << ")";
        return out.str();
    }
    // Sections cover each file completely, so when all the shared ones match, the files can differ
    // only by extra sections.
    out << "section count differs: " << sa.size() << " vs " << sb.size();
    return out.str();
}

bool setAdjacentFace(std::vector<uint8_t>& file, int face, int edge, int32_t id,
                     std::string& error) {
    std::vector<PtexSection> sections;
    if (!splitPtexFile(file, sections, error)) return false;
    // The split adds the header, the extended header and then the face info, hence index 2.
    const PtexSection& block = sections[2];
    std::vector<uint8_t> infos;
    if (!inflateBlock(&file[block.offset], block.size, infos) ||
        infos.size() != size_t(readLE<uint32_t>(file, kNumFacesAt)) * kFaceInfoBytes) {
        error = "the face info block does not inflate to its faces";
        return false;
    }
    if (face < 0 || size_t(face) >= infos.size() / kFaceInfoBytes || edge < 0 || edge > 3) {
        error = "no face " + std::to_string(face) + " edge " + std::to_string(edge);
        return false;
    }
    // For face 3, edge 2 the id goes to byte 3 * 20 + 4 + 4 * 2 = 72.
    writeLE(infos, size_t(face) * kFaceInfoBytes + kAdjFacesAt + 4 * size_t(edge), id);
    std::vector<uint8_t> zipped(compressBound(uLong(infos.size())));
    // Passed in as the room available; compress sets it to the bytes used.
    uLongf len = uLongf(zipped.size());
    if (compress(zipped.data(), &len, infos.data(), uLong(infos.size())) != Z_OK) {
        error = "compress failed";
        return false;
    }
    zipped.resize(len);
    // Signed, as the new block may be smaller: from 100 to 97 bytes gives -3, and an edit position
    // of 5000 becomes 4997.
    const long grown = long(len) - long(block.size);
    // The file is first changed here, after the last error return, so a false result leaves it as
    // it was.
    file.erase(file.begin() + long(block.offset), file.begin() + long(block.offset + block.size));
    file.insert(file.begin() + long(block.offset), zipped.begin(), zipped.end());
    writeLE(file, kFaceInfoSizeAt, uint32_t(len));
    // The edit data position is a file offset (0, or no field, in older files).
    if (readLE<uint32_t>(file, kExtHeaderSizeAt) >= kEditDataPosAt + 8 - 64) {
        // The field is read only when the extended header is at least 40 bytes long (96 + 8 - 64)
        // and so holds all of it.
        const uint64_t editpos = readLE<uint64_t>(file, kEditDataPosAt);
        if (editpos) writeLE(file, kEditDataPosAt, uint64_t(int64_t(editpos) + grown));
    }
    return true;
}

}  // namespace vez::test
