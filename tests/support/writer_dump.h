// Everything a reader shows of a texture, as labelled records, to compare two files.
#pragma once

#include <Ptexture.h>

#include <string>
#include <vector>

namespace vez::test {

struct DumpRecord {
    std::string label;
    std::string value;  // raw bytes for texel data
};

// Info, face infos, metadata, and every face's data at its full res and at the reduced
// resolutions a renderer asks for (isotropic steps to 1x1, and halvings on quads).
std::vector<DumpRecord> dumpTexture(Ptex::PtexTexture* tex);

// Writes `src` again with our writer: face infos, full-resolution data or constant values,
// metadata in index order, border and edge modes, mipmaps when the source has them.
bool rewriteTexture(Ptex::PtexTexture* src, const std::string& path, std::string& error);

// Empty when equal; otherwise describes the first difference.
std::string compareDumps(const std::vector<DumpRecord>& expected,
                         const std::vector<DumpRecord>& actual);

}  // namespace vez::test
