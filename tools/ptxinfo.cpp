// ptxinfo [options] file: the public package's dump of a Ptex file, on our library.

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tools/PtxInfo.h"

int main(int argc, char** argv) {
    using namespace vez::tools::ptxinfo;
    try {
        Options options;
        if (!parseArguments(std::vector<std::string>(argv + 1, argv + argc), options)) {
            printUsage();
            return 1;
        }
        return run(options);
    } catch (const std::bad_alloc&) {
        std::fputs("ptxinfo: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ptxinfo: %s\n", e.what());
    }
    return 1;
}
