// PNG output: pixel order and orientation as decoded again by libpng, refusal of empty
// or short pictures, and an atomic write that leaves an old file alone on failure.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/png_file.h"
#include "test_support.h"

namespace facetor {
namespace {

struct Decoded {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;  // top row first
};

Decoded decodePng(const std::vector<uint8_t>& file) {
    Decoded d;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) {
        return d;
    }
    png.format = PNG_FORMAT_RGB;
    d.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, d.rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return d;
    }
    d.ok = true;
    d.width = png.width;
    d.height = png.height;
    return d;
}

// A width x height picture whose pixel (x, y from the bottom) has the colour
// (x * 40, y * 60, 200 + x + y), laid out as the BMP capture does.
CapturedImage makeImage(int32_t width, int32_t height) {
    CapturedImage image;
    image.info.biWidth = width;
    image.info.biHeight = height;
    const int32_t stride = bmpStride(width);
    image.pixels.assign(static_cast<size_t>(stride) * height, 0xee);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = image.pixels.data() + static_cast<size_t>(y) * stride + 3 * x;
            p[0] = static_cast<uint8_t>(200 + x + y);  // blue
            p[1] = static_cast<uint8_t>(y * 60);       // green
            p[2] = static_cast<uint8_t>(x * 40);       // red
        }
    }
    image.info.biSizeImage = static_cast<uint32_t>(image.pixels.size());
    return image;
}

TEST(PngFile, KeepsColoursAndPutsTheBottomRowLast) {
    // Widths 1, 3 and 5 have padded BMP rows; 4 has none.
    for (int32_t width : {1, 3, 4, 5}) {
        SCOPED_TRACE(width);
        const int32_t height = 3;
        const std::vector<uint8_t> file = encodePngFile(makeImage(width, height));
        ASSERT_GE(file.size(), 8u);
        EXPECT_EQ(0, png_sig_cmp(file.data(), 0, 8));
        const Decoded d = decodePng(file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(static_cast<uint32_t>(width), d.width);
        EXPECT_EQ(static_cast<uint32_t>(height), d.height);
        for (int32_t row = 0; row < height; ++row) {
            const int32_t y = height - 1 - row;  // PNG row 0 is the picture's top
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = d.rgb.data() + (static_cast<size_t>(row) * width + x) * 3;
                EXPECT_EQ(x * 40, p[0]) << "x " << x << " y " << y;
                EXPECT_EQ(y * 60, p[1]) << "x " << x << " y " << y;
                EXPECT_EQ(200 + x + y, p[2]) << "x " << x << " y " << y;
            }
        }
    }
}

TEST(PngFile, RefusesEmptyAndShortPictures) {
    EXPECT_TRUE(encodePngFile(CapturedImage{}).empty());
    CapturedImage noHeight = makeImage(4, 2);
    noHeight.info.biHeight = 0;
    EXPECT_TRUE(encodePngFile(noHeight).empty());
    CapturedImage shortRows = makeImage(5, 4);
    shortRows.pixels.pop_back();
    EXPECT_TRUE(encodePngFile(shortRows).empty());
    CapturedImage negative = makeImage(2, 2);
    negative.info.biWidth = -2;
    EXPECT_TRUE(encodePngFile(negative).empty());
}

TEST(PngFile, WritesTheFileOrLeavesTheOldOne) {
    test::TempDir dir;
    const std::string path = dir.file("shot.png");
    ASSERT_EQ(0, writePngFile(path.c_str(), makeImage(7, 5)));
    const std::string written = test::readFile(path);
    const Decoded d = decodePng(std::vector<uint8_t>(written.begin(), written.end()));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(7u, d.width);
    EXPECT_EQ(5u, d.height);

    EXPECT_EQ(-1, writePngFile(path.c_str(), CapturedImage{}));
    EXPECT_EQ(written, test::readFile(path));
    EXPECT_EQ(-1, writePngFile(dir.file("missing/shot.png").c_str(), makeImage(2, 2)));
}

}  // namespace
}  // namespace facetor
