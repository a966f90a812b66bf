#pragma once
// Pictures of a Ptex file: every face of a range in a grid of square tiles (an atlas), or one
// face at one of its levels. Both are written row by row: an atlas holds one row of tiles.

#include <string>
#include <vector>

#include "tools/TextureSource.h"

namespace vez::tools {

struct AtlasOptions {
    int tile = 64;        // side of a face's tile in pixels
    int columns = 0;      // tiles per row; 0: a near-square grid
    int firstFace = 0;    // the range drawn, both ends included
    int lastFace = -1;    // -1: the last face of the file
    float exposure = 0;   // EV for float and half data
    bool labels = false;  // the face id in each tile's top-left corner
};

constexpr int kMaxTile = 1024;
constexpr int kMaxImageSide = 65535;

struct AtlasLayout {
    int faces = 0, columns = 0, rows = 0;
    int pitch = 0;  // a tile and its one-pixel frame
    int width = 0, height = 0;
};

AtlasLayout atlasLayout(int faces, int tile, int columns);

std::string faceCountText(int faces);  // "21 faces (ids 0 to 20)"

// Face ids in the order met: how many, and the first few.
struct FaceList {
    int count = 0;
    std::vector<int> first;
    void add(int faceid);
    std::string text() const;  // "12, 13, 40, ..."
};

struct DrawReport {
    FaceList damaged;  // unreadable: drawn as zeros with a red frame
    FaceList skipped;  // not read after too many damaged faces: drawn the same way
};

// False with a one-line `error` ("<file>: <problem>") for options that do not fit the file or
// a PNG that cannot be written; damaged faces do not fail the call, they are in `report`.
bool writeFaceAtlas(TextureSource& source, const AtlasOptions& options, const std::string& png,
                    DrawReport& report, std::string& error);

// Face `faceid` at `level` (halvings of both sides), one pixel per texel; a triangle face is
// drawn larger, so that both texel triangles of each cell show.
bool writeFacePng(TextureSource& source, int faceid, int level, float exposure,
                  const std::string& png, DrawReport& report, std::string& error);

}  // namespace vez::tools
