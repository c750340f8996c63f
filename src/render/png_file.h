// PNG output for captured pictures: the same bottom-up BGR rows that the BMP writer
// takes, written as an 8-bit RGB PNG (top row first, as PNG stores it).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "render/image_export.h"

namespace facetor {

// The whole PNG file for image. Empty when the image is empty, its pixels are shorter
// than its rows need, or encoding fails.
std::vector<uint8_t> encodePngFile(const CapturedImage& image);

// Writes the file atomically; 0 when the whole file was written, -1 otherwise (an
// existing file at path then stays as it was).
int writePngFile(const char* path, const CapturedImage& image);

// True when the name ends in ".png", in any case.
bool namesPng(std::string_view path);

// Captures rect as exportImage does and writes it as PNG when the name ends in .png,
// else as BMP exactly as exportImage writes it. Returns 0 or -1.
int exportPicture(const char* path, const DrawingRect& rect);

}  // namespace facetor
