#pragma once
// ptxinfo: the dump and adjacency check of the public package's utility of that name, with
// its options, output, standard error and exit status, on the public Ptex interface.

#include <Ptexture.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vez::tools::ptxinfo {

struct Options {
    bool version = false;    // v
    bool meta = false;       // m
    bool faces = false;      // f
    bool tiling = false;     // t
    bool data = false;       // d
    bool allLevels = false;  // D
    bool internal = false;   // i
    bool check = false;      // c
    bool hasFile = false;
    std::string file;
};

// Reads the arguments after the program name; false for a usage error.
bool parseArguments(const std::vector<std::string>& args, Options& options);

// The usage text (nine lines) on standard error.
void printUsage();

// The fields of the header, ext header and level info records as the file stores them; the
// public interface does not hand them out.
struct RawHeader {
    uint32_t magic = 0, version = 0, meshtype = 0, datatype = 0;
    int32_t alphachan = 0;
    uint16_t nchannels = 0, nlevels = 0;
    uint32_t nfaces = 0, extheadersize = 0, faceinfosize = 0, constdatasize = 0;
    uint32_t levelinfosize = 0, minorversion = 0;
    uint64_t leveldatasize = 0;
    uint32_t metadatazipsize = 0, metadatamemsize = 0;
    uint16_t ubordermode = 0, vbordermode = 0;
    uint32_t lmdheaderzipsize = 0, lmdheadermemsize = 0;
    uint64_t lmddatasize = 0, editdatasize = 0, editdatapos = 0;
    struct Level {
        uint64_t leveldatasize = 0;
        uint32_t levelheadersize = 0, nfaces = 0;
    };
    std::vector<Level> levels;  // nlevels records; fewer when the file ends early
};

// False when the file cannot be read as far as the fixed header.
bool readRawHeader(const std::string& path, RawHeader& header);

// Runs the tool as the options ask; returns the exit status.
int run(const Options& options);

}  // namespace vez::tools::ptxinfo
