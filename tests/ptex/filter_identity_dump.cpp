// Writes the filter answers of filter_identity.h as a dump, one "key: payload" line each.
// Usage: ptex_filter_identity_dump DATA_DIR OUTPUT

#include <cstdio>

#include "filter_identity.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATA_DIR OUTPUT\n", argv[0]);
        return 1;
    }
    std::vector<vez::test::identity::Line> lines;
    std::string err;
    if (!vez::test::identity::evaluate(argv[1], lines, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(out, "# filter answers as float bits: every result slot, the guard last\n");
    for (const vez::test::identity::Line& l : lines)
        std::fprintf(out, "%s: %s\n", l.key.c_str(), l.payload.c_str());
    return std::fclose(out) == 0 ? 0 : 1;
}
