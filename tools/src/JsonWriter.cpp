/*
 * Builds JSON in one growing string while a stack of levels tracks the open objects and arrays.
 * Keys, values and opening brackets all pass through beforeValue, which places the comma and line
 * break from the innermost level. A key sets a flag that makes the next value follow it directly.
 * Callers must follow each key with one value and match each begin with its end.
 */
#include "tools/JsonWriter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vez::tools {

namespace {

// Bytes of the valid UTF-8 sequence at s[i], or 0.
size_t utf8Length(const std::string& s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // 0xc0 and 0xc1 could only start overlong forms, so leaving them out here means two-byte
    // sequences need no range check below.
    const size_t n = c >= 0xc2 && c <= 0xdf   ? 2
                     : c >= 0xe0 && c <= 0xef ? 3
                     : c >= 0xf0 && c <= 0xf4 ? 4
                                              : 0;
    if (n == 0 || i + n > s.size()) return 0;
    // Keeps the payload bits of the lead byte: the mask is 0x1f for two bytes, 0x0f for three and
    // 0x07 for four. For c3 a9 this gives 3, and the loop makes it 0xe9.
    uint32_t code = c & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xc0) != 0x80) return 0;
        code = (code << 6) | (t & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid.
    const bool ok = (n == 3 ? code >= 0x800 && (code < 0xd800 || code > 0xdfff)
                            : n != 4 || (code >= 0x10000 && code <= 0x10ffff));
    return ok ? n : 0;
}

std::string unicodeEscape(unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof(buf), "\\u%04x", value);
    return buf;
}

template <class T>
std::string shortest(T v, int maxDigits) {
    // JSON has no number for NaN or infinity, so these are written as strings.
    if (std::isnan(v)) return std::signbit(v) ? "\"-nan\"" : "\"nan\"";
    if (std::isinf(v)) return v < 0 ? "\"-inf\"" : "\"inf\"";
    if (v == 0) return std::signbit(v) ? "-0.0" : "0";  // "-0" would read back as the integer 0
    char buf[40];
    // Takes the fewest digits that read back as the same value, compared in T's own precision, so
    // the float 0.1f stops at one digit as 0.1.
    for (int digits = 1; digits <= maxDigits; ++digits) {
        std::snprintf(buf, sizeof(buf), "%.*g", digits, double(v));
        if (static_cast<T>(std::strtod(buf, nullptr)) == v) break;
    }
    return buf;
}

}  // namespace

std::string JsonWriter::quote(const std::string& s) {
    std::string q = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            q += '\\';
            q += char(c);
        } else if (c == '\n') {
            q += "\\n";
        } else if (c == '\t') {
            q += "\\t";
        } else if (c == '\r') {
            q += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            q += unicodeEscape(c);
        } else if (c < 0x80) {
            q += char(c);
        } else if (const size_t n = utf8Length(s, i)) {
            q.append(s, i, n);
            // The loop's own increment steps over the last byte.
            i += n - 1;
        } else {
            q += unicodeEscape(c);
        }
    }
    return q + "\"";
}

void JsonWriter::newline() {
    out_ += '\n';
    out_.append(2 * levels_.size(), ' ');
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& l = levels_.back();
    if (l.count++ > 0) out_ += l.inlined ? ", " : ",";
    if (!l.inlined) newline();
}

JsonWriter& JsonWriter::key(const std::string& name) {
    beforeValue();
    out_ += quote(name) + ": ";
    afterKey_ = true;
    return *this;
}

void JsonWriter::open(char c, bool inlined) {
    beforeValue();
    out_ += c;
    levels_.push_back({inlined});
}

void JsonWriter::close(char c) {
    // Popped before newline() so that the bracket lines up with the outer level. An empty
    // container closes on the same line.
    const Level l = levels_.back();
    levels_.pop_back();
    if (!l.inlined && l.count > 0) newline();
    out_ += c;
    if (levels_.empty()) out_ += '\n';
}

void JsonWriter::beginObject() {
    open('{', false);
}
void JsonWriter::endObject() {
    close('}');
}
void JsonWriter::beginArray(bool inlined) {
    open('[', inlined);
}
void JsonWriter::endArray() {
    close(']');
}

void JsonWriter::value(const std::string& text) {
    beforeValue();
    out_ += quote(text);
}
void JsonWriter::value(int64_t number) {
    beforeValue();
    out_ += std::to_string(number);
}
void JsonWriter::value(bool flag) {
    beforeValue();
    out_ += flag ? "true" : "false";
}
void JsonWriter::value(float number) {
    beforeValue();
    out_ += shortest(number, 9);
}
void JsonWriter::value(double number) {
    beforeValue();
    out_ += shortest(number, 17);
}
void JsonWriter::null() {
    beforeValue();
    out_ += "null";
}

}  // namespace vez::tools
