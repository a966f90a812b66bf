#pragma once
// A tiny built-in bitmap font of the digits, 3 x 5 cells per glyph.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vez::tools {

constexpr int kGlyphWidth = 3, kGlyphHeight = 5;

// Width in pixels of `text` drawn at `scale` (one blank column between glyphs).
int textWidth(const std::string& text, int scale);

// Draws the digits of `text` with their top-left corner at (x, y) of an 8-bit RGB image whose
// rows are `stride` bytes apart; other characters are left blank. The caller keeps the text
// inside the image.
void drawText(uint8_t* rgb, size_t stride, int x, int y, const std::string& text, int scale,
              const uint8_t colour[3]);

}  // namespace vez::tools
