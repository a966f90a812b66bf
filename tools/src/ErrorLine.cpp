/*
 * Turns a library's message, which may span lines and repeat the file's path, into one line for
 * the user. errorLine names the tool and path once, then appends what withoutPath leaves after
 * joining the lines through oneLine and cutting mentions of the path.
 */
#include "tools/ErrorLine.h"

#include <cstring>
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

namespace {

// The length of what introduces a mention of the path that ends at `at`, or 0 for none.
size_t leadBefore(const std::string& text, size_t at) {
    // The longest lead is tried first: ": " also ends "PtexFile: " and would leave "PtexFile"
    // behind.
    for (const char* lead : {" PtexFile: ", "PtexFile: ", ": "}) {
        const size_t n = std::strlen(lead);
        if (at >= n && text.compare(at - n, n, lead) == 0) return n;
    }
    return 0;
}

}  // namespace

std::string withoutPath(const std::string& message, const std::string& path) {
    std::string text = oneLine(message);
    // An empty path is found everywhere, so the search below would not advance.
    if (path.empty()) return text;
    for (size_t at = 0; (at = text.find(path, at)) != std::string::npos;) {
        const size_t end = at + path.size();
        // The whole path, not the start of a longer one.
        if (end < text.size() && !std::strchr(":;) ", text[end])) {
            at = end;
            continue;
        }
        // For path a.ptx, "cannot open: a.ptx" has it at 13 with a lead of 2; "cannot open"
        // remains and the search resumes at 11.
        if (const size_t lead = leadBefore(text, at)) {
            text.erase(at - lead, lead + path.size());
            at -= lead;
        } else if (at == 0 && text.compare(end, 2, ": ") == 0) {
            text.erase(0, end + 2);
        } else {
            at = end;
        }
    }
    return text;
}

std::string errorLine(const std::string& tool, const std::string& path,
                      const std::string& message) {
    std::string line = tool + ": ";
    if (!path.empty()) line += path + ": ";
    return line + withoutPath(message, path);
}

}  // namespace vez::tools
