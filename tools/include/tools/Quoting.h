#pragma once
// The one way our lines quote a text they did not make (a key or value from a file, a word of
// an input line): in double quotes, printable ASCII as it is, every other byte and the quote
// and backslash as \xHH. Whatever the text holds, the line stays one line, shows no control
// bytes and reads back unambiguously. Header-only, so that the test support, which the tools
// may be built without, quotes by the same rule.

#include <cstdio>
#include <string>
#include <string_view>

namespace vez::tools {

// Spaces stay as they are in a message; a format whose fields are split at spaces escapes them
// too.
enum class Spaces { kept, escaped };

inline std::string quotedText(std::string_view text, Spaces spaces = Spaces::kept) {
    std::string r = "\"";
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\' ||
            (c == ' ' && spaces == Spaces::escaped)) {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\x%02x", c);
            r += buf;
        } else {
            r += ch;
        }
    }
    return r + "\"";
}

}  // namespace vez::tools
