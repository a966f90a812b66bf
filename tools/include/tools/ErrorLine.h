#pragma once
// The tools print one line per error; library messages may span several.

#include <string>

namespace vez::tools {

// The lines of `message` joined by ": ", without empty lines and without lines that only name
// the Ptex file again (the tool names the file itself).
std::string oneLine(const std::string& message);

// `message` as one line without the places where it names `path` again ("Not a ptex file:
// P", "... PtexFile: P"): the tool's line names the path in front.
std::string withoutPath(const std::string& message, const std::string& path);

// "tool: path: problem", the path named once; "tool: problem" for an empty path.
std::string errorLine(const std::string& tool, const std::string& path, const std::string& message);

}  // namespace vez::tools
