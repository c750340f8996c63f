// Pictures for textures: PNG and JPEG (and GIF, first frame) in memory decoded to RGBA8,
// the kind told by the bytes' signature, not the name. A picture larger than the limits
// is refused from its header before anything is allocated for it; a corrupt or cut one
// gives an error text. Also the helpers a texture needs: its average colour and
// power-of-two levels down to 1 x 1, made without a GL context.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace facetor {

// The largest picture decoded: each side at most 16,384 pixels and at most 64 Mpixel in
// all (8,192 x 8,192), so the decoded RGBA8 pixels take at most 256 MB.
struct ImageLimits {
    uint32_t maxSide = 16384;
    uint64_t maxPixels = uint64_t{8192} * 8192;
};

// The most bytes of a picture's file that are read: what a PNG of the largest size at 16
// bits and four channels could take stored without compression, with room for its
// chunks. No real PNG, JPEG or GIF of an allowed size is larger.
constexpr size_t kMaxPictureFileBytes = size_t{8192} * 8192 * 8 + (size_t{16} << 20);

// Decoded pixels: RGBA8, rows top first, each width * 4 bytes, no padding.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;

    bool empty() const { return width == 0 || height == 0; }
};

enum class ImageKind { Unknown, Png, Jpeg, Gif };

// The kind the first bytes say, whatever the file is called.
ImageKind detectImageKind(std::span<const std::byte> bytes);

// A decoded picture, or the reason there is none ("a PNG cut short", "a JPEG of 20000 x
// 20000 pixels is larger than 8192 x 8192", ...), which a caller shows beside the
// picture's name. Exactly one of the two is set.
struct ImageResult {
    Image image;
    std::string error;

    bool ok() const { return error.empty(); }
};

// Decodes a PNG (any colour type and bit depth, interlaced or not: grey, grey with alpha,
// palette with or without transparency, 16-bit channels cut to 8), a JPEG (baseline or
// progressive; grey, YCbCr and CMYK/YCCK converted to RGB) or a GIF's first frame
// (transparent pixels with alpha 0) into RGBA8; pictures without alpha get 255. Never
// reads outside bytes.
ImageResult decodeImage(std::span<const std::byte> bytes, const ImageLimits& limits = {});

// The mean of the picture's pixels, channel by channel, rounded (RGBA8): what a texture
// is drawn as while the view moves. Transparent black for an empty picture.
std::array<uint8_t, 4> averageColour(const Image& image);

// The power of two a texture side is stored at: the side rounded up to a power of two,
// no larger than maxSide rounded down to one (at least 1).
uint32_t textureSide(uint32_t side, uint32_t maxSide);

// The picture resampled to width x height: where a side shrinks, each pixel is the mean
// of the pixels it covers (a box filter); where it grows, pixels are blended linearly
// between the nearest ones, the outermost rows and columns keeping their colours. Empty
// when the picture or the size is empty.
Image resampleImage(const Image& image, uint32_t width, uint32_t height);

// The levels of a texture: the first is the picture at textureSide of each side (itself
// when that is its size), each next one half the one before in each side that is still
// above 1 (a 2 x 2 box filter), down to 1 x 1. Empty for an empty picture.
std::vector<Image> textureLevels(const Image& image, uint32_t maxTextureSize);

}  // namespace facetor
