// Library messages of several lines printed as the one line of an error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ErrorLine.h"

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
