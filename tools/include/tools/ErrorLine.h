#pragma once
// The tools print one line per error; library messages may span several.

#include <string>

namespace vez::tools {

// The lines of `message` joined by ": ", without empty lines and without lines that only name
// the Ptex file again (the tool names the file itself).
std::string oneLine(const std::string& message);

}  // namespace vez::tools
