/*
 * Tests whether a path can serve as an input file, giving the problem as text that is empty when
 * none was found; the kind of file is tested before any open is tried.
 */
#include "tools/InputFile.h"

#include <filesystem>
#include <fstream>

namespace vez::tools {

std::string fileKindProblem(const std::string& path) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(st)) return "is a directory";
    // A missing path passes this test and is left for the open in inputFileProblem to report.
    if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st))
        return "not a regular file";
    return {};
}

std::string inputFileProblem(const std::string& path) {
    std::string problem = fileKindProblem(path);
    if (problem.empty() && !std::ifstream(path, std::ios::binary)) problem = "cannot open the file";
    return problem;
}

bool openInputFile(const std::string& path, std::ifstream& in, std::string& error) {
    error = inputFileProblem(path);
    if (!error.empty()) return false;
    // The earlier test used its own stream, so this second open can still fail and is checked
    // again.
    in.open(path, std::ios::binary);
    if (!in) error = "cannot open the file";
    return error.empty();
}

}  // namespace vez::tools
