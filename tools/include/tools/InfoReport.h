#pragma once
// What ptex-info says about one Ptex file, gathered once and then printed as text or JSON:
// the summary, the metadata, the face list and the check's problems.

#include <Ptexture.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/JsonWriter.h"
#include "tools/MeshMetadata.h"
#include "tools/PtexCheck.h"

namespace vez::tools {

class PtexMessages;

struct MetaEntry {
    enum class State { Read, Unreadable, NotRead };
    std::string key;
    Ptex::MetaDataType type = Ptex::mdt_string;
    State state = State::Read;
    std::string text;           // a string's value
    std::vector<int64_t> ints;  // int8, int16 and int32 values
    std::vector<float> floats;
    std::vector<double> doubles;
};

struct InfoReport {
    std::string path;
    bool described = false;  // the summary and metadata below are the file's
    Ptex::MeshType meshType = Ptex::mt_quad;
    Ptex::DataType dataType = Ptex::dt_uint8;
    int channels = 0;
    int alphaChannel = -1;  // -1 also for a stored index that is no channel
    int faces = 0, constantFaces = 0, subfaces = 0, largestU = 0, largestV = 0;
    Ptex::BorderMode uBorder = Ptex::m_clamp, vBorder = Ptex::m_clamp;
    Ptex::EdgeFilterMode edgeFilter = Ptex::efm_none;
    bool mipMaps = false, edits = false;
    MeshMetadataSummary mesh;
    std::vector<MetaEntry> metadata;
    // The face list, when asked for: faces firstFace to lastFace.
    bool listFaces = false;
    int firstFace = 0;
    std::vector<Ptex::FaceInfo> faceList;
    // The check, when asked for.
    bool checked = false;
    std::vector<CheckProblem> problems;
    // The reader's warnings, and what the tool reports as errors about the file, each one line.
    std::vector<std::string> warnings, errors;
};

// Metadata values that cannot be read are counted; after this many the rest are not asked
// for (each failed read costs the reader a message).
constexpr int kUnreadableTried = 16;

// The summary and metadata of `t` (read through a cache whose messages `messages` keeps),
// with faces `first` to `last` when `listFaces`.
InfoReport describeFile(PtexTexture& t, const std::string& path, PtexMessages& messages,
                        bool listFaces, int first, int last);

// The check alone: adjacency and mesh metadata, and what the reader could not read on the way.
InfoReport checkFile(PtexTexture& t, const std::string& path, PtexMessages& messages);

// The text of a described file. `full`: arrays and strings whole; otherwise arrays stop after
// 16 values and strings after 68 characters.
std::string infoText(const InfoReport& report, bool full);

// The check's lines: "<path>: ok", or "<path>: <problem>" for each problem.
std::string checkText(const InfoReport& report);

// The report as one JSON object (everything the text says, values always in full).
void writeInfoJson(const InfoReport& report, JsonWriter& json);

}  // namespace vez::tools
