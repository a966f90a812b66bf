// Library messages of several lines printed as the one line of an error, and the quoting of
// texts in such lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ErrorLine.h"
#include "tools/Quoting.h"

using vez::tools::oneLine;

TEST(ErrorLine, LibraryMessagesBecomeOneLine) {
    struct Case {
        std::string message, line;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"Can't write to ptex file: a.new\nNo space left on device\nPtex file: a",
         "Can't write to ptex file: a.new: No space left on device"},
        {"\nfirst\n\n  \r\nsecond\n", "first: second"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(oneLine(c.message), c.line) << c.message;
}

// Texts from files and inputs in the tools' lines, and (spaces escaped) in the fixture dumps.
TEST(Quoted, PrintableAsciiStaysAndEveryOtherByteIsEscaped) {
    using vez::tools::quotedText;
    using vez::tools::Spaces;
    struct Case {
        std::string text, kept, escaped;
    };
    const std::vector<Case> cases = {
        {"", R"("")", R"("")"},
        {"key_1 of a.ptx~", R"("key_1 of a.ptx~")", R"("key_1\x20of\x20a.ptx~")"},
        {"tab\tline\nreturn\r", R"("tab\x09line\x0areturn\x0d")", R"("tab\x09line\x0areturn\x0d")"},
        {std::string("nul\0!", 5), R"("nul\x00!")", R"("nul\x00!")"},
        {"\x1b[2J", R"("\x1b[2J")", R"("\x1b[2J")"},
        {"\"q\" \\", R"("\x22q\x22 \x5c")", R"("\x22q\x22\x20\x5c")"},
        {"\x7f\xc3\xa9", R"("\x7f\xc3\xa9")", R"("\x7f\xc3\xa9")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quotedText(c.text), c.kept) << c.kept;
        EXPECT_EQ(quotedText(c.text, Spaces::escaped), c.escaped) << c.escaped;
    }
}
