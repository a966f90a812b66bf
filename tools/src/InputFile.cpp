#include "tools/InputFile.h"

#include <filesystem>
#include <fstream>

namespace vez::tools {

std::string inputFileProblem(const std::string& path) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(st)) return "is a directory";
    if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st))
        return "not a regular file";
    if (!std::ifstream(path, std::ios::binary)) return "cannot open the file";
    return {};
}

}  // namespace vez::tools
