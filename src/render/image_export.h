// Image export: reads the drawing area back from the frame buffer and writes it as an
// uncompressed bottom-up 24-bit BMP file, replaced atomically.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "render/view_area.h"

namespace facetor {

inline constexpr int32_t kBmpPixelsPerMeter = 2952;

struct BitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = kBmpPixelsPerMeter;
    int32_t biYPelsPerMeter = kBmpPixelsPerMeter;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// A captured area: header and BGR rows bottom-up at a 4-byte stride.
struct CapturedImage {
    BitmapInfoHeader info;
    std::vector<uint8_t> pixels;
};

// Row length of a 24-bit picture: 3 x width rounded up to a multiple of 4.
int32_t bmpStride(int32_t width);

// Reads rect of the current read buffer (the frame just drawn) after glFinish. False
// for an empty rect or a failed allocation.
bool captureDrawingArea(const DrawingRect& rect, CapturedImage& out);

// The whole BMP file: 14-byte file header, info header plus colourTable, biSizeImage
// bytes of pixels. Empty when pixels is shorter than biSizeImage.
std::vector<uint8_t> encodeBmpFile(const BitmapInfoHeader& info, std::span<const uint8_t> pixels,
                                   std::span<const uint8_t> colorTable = {});

// Writes the file atomically; 0 when the whole file was written, -1 otherwise (an
// existing file at path then stays as it was).
int writeBmpFile(const char* path, const BitmapInfoHeader& info, std::span<const uint8_t> pixels,
                 std::span<const uint8_t> colorTable = {});

// Export Image command: captures rect (the GL drawing area, e.g. {0, 0, w, h}) and
// writes it. Draw the frame (renderScene with FrameKind::Repeat) right before, with the
// context current, so the read buffer holds it. Returns 0 or -1.
int exportImage(const char* path, const DrawingRect& rect);

}  // namespace facetor
