#pragma once
// Command-line parsing shared by the tools.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

namespace vez::tools {

// Parses the command line. Returns -1 when the tool should go on; otherwise the exit status:
// 0 after --help, 1 after a usage error, which is printed as one line naming the tool.
inline int parseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
        return -1;
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string name = argc > 0 && argv[0] ? argv[0] : "tool";
        const size_t slash = name.find_last_of('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
        return 1;
    }
}

}  // namespace vez::tools
