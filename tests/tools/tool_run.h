#pragma once
// Running the tools built in this tree as a user does, for the command-line tests.

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vez::test {

const std::string kToolDir = std::string(VEZ_BINARY_DIR) + "/tools/";
const std::string kMeshes = std::string(VEZ_TEST_DATA) + "/meshes/";

struct RunResult {
    int status = -1;     // exit status, -1 when killed
    std::string output;  // stdout and stderr
};

// Runs `tool args` through the shell; `shell` comes first (limits, variables, `exec`).
inline RunResult runTool(const std::string& tool, const std::string& args,
                         const std::string& shell = "") {
    RunResult r;
    FILE* p = popen((shell + " " + kToolDir + tool + " " + args + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (fgets(buf, sizeof(buf), p)) r.output += buf;
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// True when the output is one line starting "tool: ".
inline bool oneErrorLine(const RunResult& r, const std::string& tool) {
    return !r.output.empty() && r.output.find('\n') == r.output.size() - 1 &&
           r.output.rfind(tool + ": ", 0) == 0;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder, sorted: what a tool left there shows.
inline std::vector<std::string> fileNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline bool isFifo(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A shell prefix under which no file can grow past `kib` KiB: writes beyond fail as on a full
// disk (the signal that would end the tool is ignored).
inline std::string fileSizeLimit(int kib) {
    return "trap '' XFSZ; ulimit -f " + std::to_string(kib * 2) + "; exec";  // 512-byte blocks
}

}  // namespace vez::test
