#pragma once
// Running the tools built in this tree as a user does, for the command-line tests.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

namespace vez::test {

// Whole files, and the names in a folder (what a tool left there shows).
using vez::test::namesIn;
using vez::test::readFileText;
using vez::test::writeFileText;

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

struct SplitRun {
    int status = -1;  // exit status, -1 when killed or not started
    std::string out, err;
};

// Runs `tool` with `args` (no shell) inside `dir` (empty: here), keeping its standard output
// and standard error apart, byte for byte.
inline SplitRun runSplit(const std::string& tool, const std::vector<std::string>& args,
                         const std::string& dir = "") {
    SplitRun r;
    char outName[] = "/tmp/vez-tool-out-XXXXXX", errName[] = "/tmp/vez-tool-err-XXXXXX";
    const int out = mkstemp(outName), err = mkstemp(errName);
    const std::string path = tool.find('/') == std::string::npos ? kToolDir + tool : tool;
    const pid_t pid = out >= 0 && err >= 0 ? fork() : -1;
    if (pid == 0) {
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (int fd : {out, err})
        if (fd >= 0) close(fd);
    r.out = readFileText(outName);
    r.err = readFileText(errName);
    unlink(outName);
    unlink(errName);
    return r;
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
