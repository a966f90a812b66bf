#pragma once
// Checks a file the tools are asked to read before anything opens it.

#include <fstream>
#include <string>

namespace vez::tools {

// Empty when `path` is a regular file that can be opened for reading; otherwise the problem.
// Pipes and devices are refused: opening one can block, and a device can be read without end.
std::string inputFileProblem(const std::string& path);

// Opens `path` for reading in binary after the checks above; false with the problem in error.
bool openInputFile(const std::string& path, std::ifstream& in, std::string& error);

// The same without opening: empty for a regular file or a missing one, else what it is.
std::string fileKindProblem(const std::string& path);

}  // namespace vez::tools
