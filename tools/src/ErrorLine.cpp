/*
 * Folds a multi-line message into one line: each line is trimmed, blank lines and those starting
 * with "Ptex file: " are dropped, and the rest are joined with ": ".
 */
#include "tools/ErrorLine.h"

#include <sstream>

namespace vez::tools {

std::string oneLine(const std::string& message) {
    std::istringstream in(message);
    std::string line, joined;
    while (std::getline(in, line)) {
        const size_t begin = line.find_first_not_of(" \t\r");
        if (begin == std::string::npos) continue;
        const size_t end = line.find_last_not_of(" \t\r");
        line = line.substr(begin, end - begin + 1);
        if (line.rfind("Ptex file: ", 0) == 0) continue;
        if (!joined.empty()) joined += ": ";
        joined += line;
    }
    return joined;
}

}  // namespace vez::tools
