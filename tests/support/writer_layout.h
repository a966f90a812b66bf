// Splits a Ptex file into its sections, to compare two files block by block, and changes the
// face info block of a file (what no writer will store, such as neighbours that are not faces).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_files.h"

namespace vez::test {

// The little-endian value at `pos` of a file; 0 when it runs past the end.
template <class T>
T readLE(const std::vector<uint8_t>& file, size_t pos) {
    T v = 0;
    if (pos + sizeof(T) <= file.size()) std::memcpy(&v, &file[pos], sizeof(T));
    return v;
}

struct PtexSection {
    std::string name;
    size_t offset = 0;
    size_t size = 0;
    bool zipped = false;
};

// Inflates a zlib stream; false when it is not one complete stream.
bool inflateBlock(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// Sections in file order. False with `error` when the layout does not add up.
bool splitPtexFile(const std::vector<uint8_t>& file, std::vector<PtexSection>& sections,
                   std::string& error);

// Empty when the files are identical; otherwise names the first differing section and says
// whether its inflated content is the same.
std::string describeDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Sets adjacent face `id` across edge `edge` of face `face` in the face info block (rezipped;
// the later sections move with it). False with `error` when the file does not have that face.
bool setAdjacentFace(std::vector<uint8_t>& file, int face, int edge, int32_t id,
                     std::string& error);

}  // namespace vez::test
