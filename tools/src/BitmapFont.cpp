/*
 * Draws decimal numbers into an RGB buffer from a small built-in digit font, each font bit
 * enlarged to a square of scale by scale pixels.
 */
#include "tools/BitmapFont.h"

namespace vez::tools {

namespace {

// Each glyph: five rows, top first; bit 2 is the left column.
constexpr uint8_t kDigits[10][kGlyphHeight] = {
    {7, 5, 5, 5, 7},  // 0
    {2, 6, 2, 2, 7},  // 1
    {7, 1, 7, 4, 7},  // 2
    {7, 1, 3, 1, 7},  // 3
    {5, 5, 7, 1, 1},  // 4
    {7, 4, 7, 1, 7},  // 5
    {7, 4, 7, 5, 7},  // 6
    {7, 1, 2, 2, 2},  // 7
    {7, 5, 7, 5, 7},  // 8
    {7, 5, 7, 1, 7},  // 9
};

}  // namespace

int textWidth(const std::string& text, int scale) {
    if (text.empty()) return 0;
    // The last character has no gap after it, hence the minus one before scaling.
    return (int(text.size()) * (kGlyphWidth + 1) - 1) * scale;
}

// Pixels are written without clipping, so the caller must make the text fit the buffer.
void drawText(uint8_t* rgb, size_t stride, int x, int y, const std::string& text, int scale,
              const uint8_t colour[3]) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        // Anything but a digit draws nothing yet keeps its advance, because gx depends on the
        // index i.
        if (ch < '0' || ch > '9') continue;
        const uint8_t* glyph = kDigits[ch - '0'];
        const int gx = x + int(i) * (kGlyphWidth + 1) * scale;
        for (int row = 0; row < kGlyphHeight * scale; ++row)
            for (int col = 0; col < kGlyphWidth * scale; ++col) {
                if (!(glyph[row / scale] & (4 >> (col / scale)))) continue;
                uint8_t* p = rgb + size_t(y + row) * stride + size_t(gx + col) * 3;
                p[0] = colour[0];
                p[1] = colour[1];
                p[2] = colour[2];
            }
    }
}

}  // namespace vez::tools
