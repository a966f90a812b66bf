// Library messages of several lines printed as the one line of an error, naming the file once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ErrorLine.h"
#include "tools/Quoting.h"

using vez::tools::errorLine;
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

// The reader's messages name the file again; the tool's line names it in front, once.
TEST(ErrorLine, TheFileIsNamedOnce) {
    struct Case {
        std::string path, message, line;
    };
    const std::vector<Case> cases = {
        {"/d/a.ptx", "Can't open ptex file: /d/a.ptx\nNo such file or directory",
         "t: /d/a.ptx: Can't open ptex file: No such file or directory"},
        {"a.ptx", "Not a ptex file: a.ptx", "t: a.ptx: Not a ptex file"},
        {"a.ptx", "Unsupported ptex file version (2): a.ptx",
         "t: a.ptx: Unsupported ptex file version (2)"},
        {"a.ptx",
         "PtexReader warning: face 3 adjacent face (9) out of range, read as no neighbour "
         "PtexFile: a.ptx\n",
         "t: a.ptx: PtexReader warning: face 3 adjacent face (9) out of range, read as no "
         "neighbour"},
        {"a.ptx",
         "metadata unreadable (PtexReader error: unzip failed, file corrupt PtexFile: a.ptx; "
         "PtexReader error: read failed (EOF) PtexFile: a.ptx)",
         "t: a.ptx: metadata unreadable (PtexReader error: unzip failed, file corrupt; "
         "PtexReader error: read failed (EOF))"},
        {"a.ptx", "a.ptx: no faces", "t: a.ptx: no faces"},
        // Other paths, and the path as the start of a longer one, stay.
        {"a.ptx", "Not a ptex file: a.ptx.bak", "t: a.ptx: Not a ptex file: a.ptx.bak"},
        {"out.ptx", "is also the input file out.ptx (not replaced)",
         "t: out.ptx: is also the input file out.ptx (not replaced)"},
        {"", "Not a ptex file: a.ptx", "t: Not a ptex file: a.ptx"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorLine("t", c.path, c.message), c.line) << c.message;
}
