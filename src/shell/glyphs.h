// The toolbar's twelve glyphs (16 x 15 XPM pictures) and the application icon.
#pragma once

#include <cstdint>
#include <vector>

namespace facetor {

inline constexpr int32_t kGlyphCount = 12;

// Glyph 0 to 11 (the first eleven in toolbar order, then the shaded mode's), or nullptr for another
// index.
const char* const* toolbarGlyph(int32_t index);

// The application icon as size x size RGBA pixels, rows top-down: a white wireframe
// cube seen at an angle on a rounded square of blue (0, 128, 255).
std::vector<uint8_t> applicationIcon(int32_t size);

}  // namespace facetor
