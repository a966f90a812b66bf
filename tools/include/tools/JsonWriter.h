#pragma once
// A small JSON writer: objects with one member a line, arrays of plain values on one line.

#include <cstdint>
#include <string>
#include <vector>

namespace vez::tools {

class JsonWriter {
public:
    void beginObject();
    void endObject();
    // `inlined`: the values follow on one line (for arrays of numbers and names).
    void beginArray(bool inlined = false);
    void endArray();
    // The name of the next member of the object being written.
    JsonWriter& key(const std::string& name);

    void value(const std::string& text);
    void value(const char* text) { value(std::string(text)); }
    void value(int64_t number);
    void value(int number) { value(int64_t(number)); }
    void value(bool flag);
    // The shortest text that reads back as the same float or double; infinities and NaN,
    // which JSON has no numbers for, as the strings "inf", "-inf", "nan" and "-nan".
    void value(float number);
    void value(double number);
    void null();

    // The document so far; complete once every object and array has ended.
    const std::string& text() const { return out_; }

    // `bytes` as a JSON string: valid UTF-8 is kept, control characters are escaped, and each
    // byte that is not part of valid UTF-8 becomes the character of its value (\u0080 to
    // \u00ff).
    static std::string quote(const std::string& bytes);

private:
    struct Level {
        bool inlined;
        int count = 0;
    };
    void open(char c, bool inlined);
    void close(char c);
    void beforeValue();
    void newline();
    std::string out_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

}  // namespace vez::tools
