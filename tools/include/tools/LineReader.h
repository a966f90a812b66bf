#pragma once
// The lines of a stream, a large block at a time: std::getline cost as much as parsing the
// line when reading a large OBJ file.

#include <cstring>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace vez::tools {

class LineReader {
public:
    explicit LineReader(std::istream& in, size_t blockBytes = size_t(1) << 20)
        : in_(in), block_(blockBytes > 0 ? blockBytes : 1) {}

    // The next line without its '\n', as std::getline gives it (a last line without one
    // included); false at the end of the stream. The view stays valid until the next call.
    bool next(std::string_view& line) {
        carry_.clear();
        for (;;) {
            if (pos_ < end_) {
                const char* start = block_.data() + pos_;
                const size_t left = end_ - pos_;
                const auto* newline = static_cast<const char*>(std::memchr(start, '\n', left));
                const size_t length = newline ? static_cast<size_t>(newline - start) : left;
                pos_ += newline ? length + 1 : length;
                if (newline && carry_.empty()) {
                    line = std::string_view(start, length);
                    return true;
                }
                carry_.append(start, length);  // a line split across blocks
                if (newline) {
                    line = carry_;
                    return true;
                }
            }
            if (done_) {
                line = carry_;
                return !carry_.empty();
            }
            in_.read(block_.data(), static_cast<std::streamsize>(block_.size()));
            end_ = static_cast<size_t>(in_.gcount());
            pos_ = 0;
            done_ = !in_;
        }
    }

private:
    std::istream& in_;
    std::vector<char> block_;
    std::string carry_;
    size_t pos_ = 0, end_ = 0;
    bool done_ = false;
};

}  // namespace vez::tools
