// The block reader behind the OBJ reader gives the lines std::getline gives, wherever the
// block boundaries fall.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/LineReader.h"

using namespace vez::tools;

namespace {

std::vector<std::string> getlineLines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> blockLines(const std::string& text, size_t blockBytes) {
    std::istringstream in(text);
    LineReader reader(in, blockBytes);
    std::vector<std::string> lines;
    for (std::string_view line; reader.next(line);) lines.emplace_back(line);
    return lines;
}

}  // namespace

TEST(LineReader, GivesTheLinesOfGetlineForEveryBlockSize) {
    const std::string longLine(5000, 'x');
    const std::vector<std::string> texts = {
        "",
        "\n",
        "\n\n",
        "one",
        "one\n",
        "one\ntwo",
        "one\n\ntwo\n",
        "v 1 2 3\r\nf 1 2 3\r\n",
        "a\n" + longLine + "\nb",
        longLine + "\n" + longLine,
    };
    for (size_t block : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(4096), size_t(1) << 20})
        for (const std::string& text : texts) {
            SCOPED_TRACE("block " + std::to_string(block) + ", text of " +
                         std::to_string(text.size()) + " bytes");
            EXPECT_EQ(blockLines(text, block), getlineLines(text));
        }
}

// A stream that ends in an error stops the lines where the error is; the caller sees it on
// the stream, as with std::getline.
TEST(LineReader, StopsWhereTheStreamFails) {
    std::istringstream in("one\ntwo\n");
    in.setstate(std::ios::badbit);
    LineReader reader(in);
    std::string_view line;
    EXPECT_FALSE(reader.next(line));
    EXPECT_TRUE(in.bad());
}
