/*
 * Sends file descriptor 2 to a file until text() or the destructor restores it, so writes that
 * bypass stdio are captured too.
 */
#include "captured_stderr.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace vez::test {

CapturedStderr::CapturedStderr() {
    fflush(stderr);
    saved_ = dup(2);
    const int fd = open(file_.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    close(fd);
}

std::string CapturedStderr::text() {
    if (saved_ >= 0) {
        // Buffered output must reach the file before descriptor 2 is switched back.
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    const std::vector<uint8_t> b = readFileBytes(file_.path());
    return std::string(b.begin(), b.end());
}

CapturedStderr::~CapturedStderr() {
    text();
}

}  // namespace vez::test
