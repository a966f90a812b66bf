// An error handler for Ptex that keeps every message it is given, from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <Ptexture.h>

namespace vez_test {

class ErrorLog : public PtexErrorHandler {
public:
    void reportError(const char* error) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _lines.push_back(error);
    }
    // The messages so far, oldest first.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lines;
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _lines;
};

}  // namespace vez_test
