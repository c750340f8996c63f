// The background picture: a BMP file read and checked, turned into RGB, scaled into a
// power-of-two texture and kept in a display list that renderScene calls before the model.
// Only bottom-up 24-bit uncompressed pictures show; other BMP kinds show black; files
// that are not BMP or are shorter than their headers say change nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "render/view_area.h"

namespace facetor {

// The fields of a BITMAPINFOHEADER that the picture needs.
struct BmpInfo {
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
};

// A BMP file as read: its info block (header and any colour table) and pixel data.
struct BmpFile {
    std::vector<uint8_t> infoBlock;
    BmpInfo info;
    std::vector<uint8_t> pixels;
};

// An RGB picture: rows bottom-up, stride rounded up to 4 bytes, pad bytes 0.
struct RgbPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::vector<uint8_t> rgb;
};

// The compiled picture of one GL context.
struct BackgroundPicture {
    unsigned backgroundList = 0;  // reserved by initGl
    bool loaded = false;          // a picture has been compiled into the list
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
};

// Checks and splits a BMP file held in memory. False (out untouched) for anything that
// is not a readable BMP: wrong magic, headers or pixel data shorter than they say.
bool parseBmpFile(std::span<const uint8_t> bytes, BmpFile& out);
// The same for a file on disk; false when it cannot be read.
bool readBmpFile(const char* path, BmpFile& out);

// RGB picture of a bottom-up BMP: 24-bit uncompressed pixels with red and blue swapped,
// any other kind black. False when the picture cannot be formed (top-down rows, no
// pixels, pixel data shorter than the rows need).
bool bmpToRgb(const BmpFile& bmp, RgbPicture& out);

// Texture side for an image side: 64 up to 96, 128 to 192, 256 to 384, else 512.
int32_t textureSizeFor(int32_t imageSize);

// Bilinear scaling of picture to width x height texels (rows padded to 4 bytes).
RgbPicture scalePicture(const RgbPicture& picture, int32_t width, int32_t height);

// Import Background command, with the chosen path: compiles the picture into the list.
// A file that cannot be read or converted changes nothing and gives false. Context must
// be current.
bool loadBackgroundImage(const char* path, BackgroundPicture& picture);

// Inside renderScene when backgroundImageOn: the picture over the whole viewport, state
// restored (depth test and writes on, texturing off, fill mode, model-view selected).
// Draws nothing when no picture was ever loaded, but leaves the same state.
void drawBackground(const BackgroundPicture& picture, const ViewArea& area);

}  // namespace facetor
