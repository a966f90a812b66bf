#pragma once
// The materials of an OBJ file's material library (.mtl): the colour image of each.

#include <string>
#include <vector>

#include "tools/MeshUvs.h"

namespace vez::tools {

// Adds every material of `path` ("newmtl") with its "map_Kd" image (relative to the file's
// folder; a backslash is read as a folder separator), and the image options the lookup needs:
// "-clamp on|off" (clamp or periodic; no wrap mode without it), "-o" and "-s" (offset and
// scale of the coordinates). Other options are skipped. False with the problem when the file
// cannot be read.
bool readMtl(const std::string& path, std::vector<UvMaterial>& materials, std::string& error);

}  // namespace vez::tools
