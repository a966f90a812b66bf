#include "captured_stderr.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace vez::test {

CapturedStderr::CapturedStderr() {
    fflush(stderr);
    _saved = dup(2);
    const int fd = open(_file.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    close(fd);
}

std::string CapturedStderr::text() {
    if (_saved >= 0) {
        fflush(stderr);
        dup2(_saved, 2);
        close(_saved);
        _saved = -1;
    }
    const std::vector<uint8_t> b = readFileBytes(_file.path());
    return std::string(b.begin(), b.end());
}

CapturedStderr::~CapturedStderr() {
    text();
}

}  // namespace vez::test
