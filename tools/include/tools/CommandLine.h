#pragma once
// Command-line parsing shared by the tools.

#include <PtexVersion.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#ifndef VEZ_VERSION
#define VEZ_VERSION "unknown"
#endif

namespace vez::tools {

// "ptex-info 0.1.0 (VezIziz, Ptex 2.4)": the tool, the project and the Ptex library built in.
inline std::string versionText(const std::string& tool) {
    return tool + " " VEZ_VERSION " (VezIziz, Ptex " + std::to_string(PtexLibraryMajorVersion) +
           "." + std::to_string(PtexLibraryMinorVersion) + ")";
}

// Names the tool in its usage (not the path it was started by) and gives it --version.
inline void nameTool(CLI::App& app, const std::string& tool) {
    app.name(tool);
    app.set_version_flag("--version", versionText(tool), "Print the version and exit");
}

// Parses the command line. Returns -1 when the tool should go on; otherwise the exit status:
// 0 after --help or --version, 1 after a usage error, which is printed as one line naming the
// tool.
inline int parseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
        return -1;
    } catch (const CLI::Success& e) {  // --help, --help-all, --version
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
