// Standard error (file descriptor 2) captured into a scratch file, for tests that check what a
// library or program prints.
#pragma once

#include <string>

#include "test_files.h"

namespace vez::test {

class CapturedStderr {
public:
    CapturedStderr();
    // Ends the capture (if still on) and returns what was written.
    std::string text();
    ~CapturedStderr();
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

private:
    ScratchFile file_{"stderr.txt"};
    int saved_ = -1;
};

// What body() writes on standard error.
template <class F>
std::string stderrOf(F body) {
    CapturedStderr captured;
    body();
    return captured.text();
}

}  // namespace vez::test
