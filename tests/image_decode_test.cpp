// Picture decoding over PNGs, JPEGs and GIFs written here with libpng, libjpeg and giflib:
// every PNG colour type and bit depth, interlacing, transparency, the size limit, cut and
// corrupt pictures; then the texture helpers (resampling, levels, average colour).
#include "io/image_decode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "picture_fixtures.h"
#include "test_support.h"

namespace facetor {
namespace {

using test::Bytes;
using test::JpegPicture;
using test::kGifRows;
using test::PngCase;
using test::pngCase;
using test::PngPicture;
using test::writeGif;
using test::writeJpeg;
using test::writePng;
using Rgba = std::array<uint8_t, 4>;

// Pixels are four bytes each, row after row from the top: in a picture 6 wide, pixel (1, 2) starts
// at byte (2 * 6 + 1) * 4 = 52. Widening y first keeps the product out of 32 bits. at() throws
// past the end of the pixels, but an x beyond the width silently reads from a later row.
Rgba pixelAt(const Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = &image.pixels.at((size_t{y} * image.width + x) * 4);
    return {p[0], p[1], p[2], p[3]};
}

TEST(DecodePng, EveryColourTypeAndDepthGivesItsPixels) {
    // After the name come the colour type, the bit depth, whether the file is interlaced and
    // whether it has transparency.
    const PngCase cases[] = {
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, false},
        {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, false},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false, false},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, false},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, false},
        {"grey 8 with a transparent grey", PNG_COLOR_TYPE_GRAY, 8, false, true},
        {"grey 2 with a transparent grey", PNG_COLOR_TYPE_GRAY, 2, false, true},
        {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {"grey and alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false, false},
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false, false},
        {"RGB 8 with a transparent colour", PNG_COLOR_TYPE_RGB, 8, false, true},
        {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
        {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
        {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
        {"palette 4 with alpha", PNG_COLOR_TYPE_PALETTE, 4, false, true},
        {"interlaced RGB 8", PNG_COLOR_TYPE_RGB, 8, true, false},
        {"interlaced grey 1", PNG_COLOR_TYPE_GRAY, 1, true, false},
        {"interlaced palette 4 with alpha", PNG_COLOR_TYPE_PALETTE, 4, true, true},
        {"interlaced RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        // pngCase gives both the picture to write and the RGBA pixels expected back, in row order,
        // so want is indexed the same way as the decoded pixels.
        const auto [picture, want] = pngCase(c);
        const Bytes file = writePng(picture);
        EXPECT_EQ(detectImageKind(file), ImageKind::Png);
        const ImageResult got = decodeImage(file);
        // A failed ASSERT leaves the whole test, not just this case, so the cases after it do not
        // run.
        ASSERT_TRUE(got.ok()) << got.error;
        ASSERT_EQ(got.image.width, picture.width);
        ASSERT_EQ(got.image.height, picture.height);
        // The loops below read by the picture's size, so the buffer must hold exactly that many
        // pixels before pixelAt is called.
        ASSERT_EQ(got.image.pixels.size(), size_t{picture.width} * picture.height * 4);
        size_t wrong = 0;
        for (uint32_t y = 0; y < picture.height; ++y) {
            for (uint32_t x = 0; x < picture.width; ++x) {
                const Rgba expected = want[y * picture.width + x];
                // wrong++ runs only after a mismatch, so it counts all of them while the first
                // three alone are printed. The order of the two conditions matters: swapped,
                // matching pixels would be counted too.
                if (pixelAt(got.image, x, y) != expected && wrong++ < 3) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << " is "
                                  << int(pixelAt(got.image, x, y)[0]) << " "
                                  << int(pixelAt(got.image, x, y)[1]) << " "
                                  << int(pixelAt(got.image, x, y)[2]) << " "
                                  << int(pixelAt(got.image, x, y)[3]) << ", not "
                                  << int(expected[0]) << " " << int(expected[1]) << " "
                                  << int(expected[2]) << " " << int(expected[3]);
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

Bytes smallPng() {
    // first is the picture itself; the expected pixels that come with it are dropped. The name is
    // empty because no trace prints it.
    return writePng(pngCase({"", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}).first);
}

// A PNG's header for a picture of that size, then the start of its pixel data: an
// empty IDAT chunk, which is where a reader has the header and must decide.
Bytes pngHeader(uint32_t width, uint32_t height) {
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    Bytes file = writePng(picture);
    // A chunk starts with its data length in four bytes, here zero, and then its four-letter type.
    const unsigned char idat[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
    // A PNG checksum covers the chunk's type and data but not its length, hence the start at idat
    // + 4. The inner call gives zlib's starting value.
    const uLong crc = crc32(crc32(0, nullptr, 0), idat + 4, 4);
    for (unsigned char b : idat) {
        file.push_back(std::byte{b});
    }
    // PNG numbers are stored with the highest byte first, so the shifts go 24, 16, 8, 0; the cast
    // keeps the low eight bits of each.
    for (int shift = 24; shift >= 0; shift -= 8) {
        file.push_back(static_cast<std::byte>(crc >> shift));
    }
    return file;
}

TEST(DecodePng, PicturesOverTheLimitAreRefusedFromTheHeader) {
    // 60,000 x 60,000 would take 14 GB: only a refusal made before allocating passes.
    const ImageResult huge = decodeImage(pngHeader(60000, 60000));
    EXPECT_FALSE(huge.ok());
    // The size in the message ties the refusal to the dimensions in the header rather than to the
    // pixel data this file lacks.
    EXPECT_NE(huge.error.find("60000 x 60000"), std::string::npos) << huge.error;
    EXPECT_TRUE(huge.image.pixels.empty());
    // 16385 is one more than 2 to the 14th. 8193 x 8193 has much shorter sides but 67,125,249
    // pixels, 16,385 more than 8192 x 8192.
    EXPECT_FALSE(decodeImage(pngHeader(16385, 1)).ok());
    EXPECT_FALSE(decodeImage(pngHeader(8193, 8193)).ok());

    struct Case {
        ImageLimits limits;
        bool ok;
    };
    const Bytes file = smallPng();  // 11 x 9
    // The limits are the longest side and then the pixel count, and both are inclusive. The
    // picture has 11 * 9 = 99 pixels, so {11, 99} just fits, while 10 fails on the side and 98 on
    // the count, each with the other limit set generously.
    const Case cases[] = {
        {{11, 99}, true},
        {{10, 1000}, false},  // a side too long
        {{1000, 98}, false},  // too many pixels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limits.maxSide) + " " + std::to_string(c.limits.maxPixels));
        EXPECT_EQ(decodeImage(file, c.limits).ok(), c.ok);
    }
}

// The whole picture decodes, and each of its prefixes short of the whole is an error
// that leaves no pixels.
void expectEveryCutIsAnError(const Bytes& whole) {
    // Without this check a decoder that refused everything would pass. It also rules out an empty
    // file, for which size() - 1 below would wrap round.
    ASSERT_TRUE(decodeImage(whole).ok());
    // The last two arguments are the shortest and longest prefix: from no bytes at all to one byte
    // short of the whole.
    test::forEachPrefix(
        whole,
        [](std::span<const std::byte> prefix) {
            const ImageResult r = decodeImage(prefix);
            EXPECT_FALSE(r.ok());
            EXPECT_TRUE(r.image.pixels.empty());
        },
        0, whole.size() - 1);
}

TEST(DecodePng, EveryCutPictureIsAnError) {
    // The picture is kept small because the decoder starts afresh for each length, so the work
    // grows much faster than the file.
    expectEveryCutIsAnError(smallPng());
}

TEST(DecodePng, ACorruptPictureIsAnError) {
    Bytes file = smallPng();
    // The byte after the IDAT chunk's type: its data no longer matches its checksum.
    const std::string text(reinterpret_cast<const char*>(file.data()), file.size());
    // The string was built with an explicit length, since a PNG contains zero bytes that would end
    // a plain C string early.
    const size_t idat = text.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // The type fills idat to idat + 3 and the zlib header the next two bytes, so + 6 is the first
    // byte of the compressed stream. XOR with a nonzero value changes the byte whatever it was.
    file[idat + 6] ^= std::byte{0x5a};
    const ImageResult r = decodeImage(file);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error.empty());
}

// Alpha is compared as well as the colours, and a difference equal to the tolerance passes: with
// 3, a wanted 200 accepts 197 to 203.
bool near(const Rgba& got, const Rgba& want, int tolerance) {
    for (int c = 0; c < 4; ++c) {
        if (std::abs(int(got[c]) - int(want[c])) > tolerance) {
            return false;
        }
    }
    return true;
}

TEST(DecodeJpeg, KnownColoursComeBack) {
    struct Case {
        const char* name;
        JpegPicture picture;
        Rgba want;
    };
    JpegPicture grey;
    // The colour space, the number of components and the number of colour values have to agree:
    // one for grey, four for CMYK.
    grey.space = JCS_GRAYSCALE;
    grey.components = 1;
    grey.colour = {77};
    JpegPicture progressive;
    progressive.progressive = true;
    // Neither side is a multiple of JPEG's 8-pixel block (37 = 4 * 8 + 5, 21 = 2 * 8 + 5), so the
    // right and bottom blocks are only partly used.
    progressive.width = 37;
    progressive.height = 21;
    // Ink values as Adobe's CMYK stores them, inverted: no cyan ink (255) is full red.
    JpegPicture cmyk;
    cmyk.space = JCS_CMYK;
    cmyk.components = 4;
    // The last value is black, and 255 means none of it, so the first three are already the red,
    // green and blue expected: 255, 128, 0.
    cmyk.colour = {255, 128, 0, 255};
    // Without the marker the values are ink as it is: no ink at all is white.
    JpegPicture plainCmyk = cmyk;
    plainCmyk.adobeMarker = false;
    // These are the values above subtracted from 255: 255 - 0, 255 - 127 and 255 - 255 give 255,
    // 128, 0 again, so both CMYK cases expect one colour.
    plainCmyk.colour = {0, 127, 255, 0};
    // JPEG carries no alpha, so the wanted alpha is 255 throughout. The first row relies on the
    // default colour of JpegPicture being 200, 30, 90, as the average colour test does.
    const Case cases[] = {
        {"RGB", JpegPicture{}, {200, 30, 90, 255}},
        {"grey", grey, {77, 77, 77, 255}},
        {"progressive", progressive, {200, 30, 90, 255}},
        {"CMYK", cmyk, {255, 128, 0, 255}},
        {"CMYK without Adobe's marker", plainCmyk, {255, 128, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = writeJpeg(c.picture);
        EXPECT_EQ(detectImageKind(file), ImageKind::Jpeg);
        const ImageResult got = decodeImage(file);
        ASSERT_TRUE(got.ok()) << got.error;
        ASSERT_EQ(got.image.width, c.picture.width);
        ASSERT_EQ(got.image.height, c.picture.height);
        // Nine points are sampled: the corners, the middles of the edges and the centre. The last
        // row and column are where a wrong stride or a badly cropped block would show.
        for (uint32_t y : {0u, c.picture.height / 2, c.picture.height - 1}) {
            for (uint32_t x : {0u, c.picture.width / 2, c.picture.width - 1}) {
                // JPEG is lossy, so even a flat colour may come back a few steps off.
                EXPECT_TRUE(near(pixelAt(got.image, x, y), c.want, 3))
                    << x << ", " << y << ": " << int(pixelAt(got.image, x, y)[0]) << " "
                    << int(pixelAt(got.image, x, y)[1]) << " " << int(pixelAt(got.image, x, y)[2]);
            }
        }
    }
}

TEST(DecodeJpeg, PicturesOverTheLimitAreRefusedFromTheHeader) {
    Bytes file = writeJpeg(JpegPicture{});
    // The frame header: FF C0, its length, the precision, then height and width.
    size_t sof = 0;
    // The search starts after the two-byte start marker, and the bound leaves room for the size
    // fields patched below. C0 marks a baseline frame; a progressive one has C2 and would not be
    // found.
    for (size_t i = 2; i + 9 < file.size(); ++i) {
        if (file[i] == std::byte{0xff} && file[i + 1] == std::byte{0xc0}) {
            sof = i;
            break;
        }
    }
    // Zero can stand for not found because the file's own start marker is at offset 0.
    ASSERT_NE(sof, 0u);
    // From the marker, the length is at + 2, the precision at + 4, the height at + 5 and the width
    // at + 7. Both sizes are two bytes, high byte first: 60000 is 234 * 256 + 96.
    for (size_t at : {sof + 5, sof + 7}) {
        file[at] = std::byte{60000 >> 8};
        file[at + 1] = std::byte{60000 & 0xff};
    }
    const ImageResult r = decodeImage(file);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("60000 x 60000"), std::string::npos) << r.error;
    // The default picture's longer side is 16, so a limit of 15 refuses it, while a side of 16
    // with 16 * 16 = 256 pixels lets it through.
    EXPECT_FALSE(decodeImage(writeJpeg(JpegPicture{}), {15, 1000}).ok());
    EXPECT_TRUE(decodeImage(writeJpeg(JpegPicture{}), {16, 256}).ok());
}

TEST(DecodeJpeg, EveryCutPictureIsAnError) {
    JpegPicture picture;
    picture.width = 9;
    picture.height = 7;
    // libjpeg's usual sources only warn when data ends early and let the rest be filled in, so an
    // error here has to be raised on purpose. A progressive file can also be cut between scans,
    // when a coarse version of the whole picture has already been read.
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        picture.progressive = progressive;
        expectEveryCutIsAnError(writeJpeg(picture));
    }
}

TEST(DecodeGif, TheFirstFrameOnItsScreen) {
    // The palette by index. The last entry is the one that turns transparent, and it has a colour
    // of its own so that a decoder which leaves that colour in place is noticed.
    const Rgba colours[4] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 255}};
    for (bool interlaced : {false, true}) {
        for (bool transparency : {false, true}) {
            SCOPED_TRACE(std::string(interlaced ? "interlaced" : "") +
                         (transparency ? " transparent" : ""));
            const Bytes file = writeGif(interlaced, transparency);
            EXPECT_EQ(detectImageKind(file), ImageKind::Gif);
            const ImageResult got = decodeImage(file);
            ASSERT_TRUE(got.ok()) << got.error;
            ASSERT_EQ(got.image.width, 6u);
            ASSERT_EQ(got.image.height, uint32_t{kGifRows});
            for (uint32_t y = 0; y < kGifRows; ++y) {
                // The frame starts at column 1 of the 6-column screen, so column 0 is never
                // painted. The parentheses keep the commas in the braces from splitting the
                // macro's arguments.
                EXPECT_EQ(pixelAt(got.image, 0, y), (Rgba{0, 0, 0, 0}));  // outside the frame
                for (uint32_t x = 1; x < 6; ++x) {
                    // x - 1 is the column within the frame. At (3, 2) the index is (2 + 2) % 4 =
                    // 0, red. The pattern moves on by one each row, so an interlaced row put in
                    // the wrong place shows unless it is a multiple of four rows away.
                    const uint32_t index = (x - 1 + y) % 4;
                    const Rgba want =
                        transparency && index == 3 ? Rgba{0, 0, 0, 0} : colours[index];
                    EXPECT_EQ(pixelAt(got.image, x, y), want) << x << ", " << y;
                }
            }
        }
    }
}

TEST(DecodeGif, CutPicturesAreErrorsAndTheLimitHolds) {
    const Bytes whole = writeGif(false, true);
    const ImageResult full = decodeImage(whole);
    ASSERT_TRUE(full.ok());
    // Only the trailer after the frame may be missing: the frame is read, not what follows.
    test::forEachPrefix(
        whole,
        [&](std::span<const std::byte> prefix) {
            const ImageResult r = decodeImage(prefix);
            // With two or more bytes missing the frame itself is cut and decoding must fail. With
            // just the last byte missing either outcome is accepted, but a success must give the
            // full picture's pixels.
            if (prefix.size() + 1 < whole.size()) {
                EXPECT_FALSE(r.ok());
            } else if (r.ok()) {
                EXPECT_EQ(r.image.pixels, full.image.pixels);
            }
        },
        0, whole.size() - 1);
    // The limit applies to the screen, 6 x kGifRows, and not to the 5-column frame: one pixel less
    // than the screen holds is refused, though the frame alone would fit.
    EXPECT_FALSE(decodeImage(whole, {5, 1000}).ok());
    EXPECT_TRUE(decodeImage(whole, {kGifRows, 6 * kGifRows}).ok());
    EXPECT_FALSE(decodeImage(whole, {kGifRows, 6 * kGifRows - 1}).ok());
}

TEST(DecodeImage, UnknownSignaturesAreRefused) {
    // Several of these are real signatures cut short, such as six of PNG's eight bytes. The last
    // has lost its first byte, so the letters PNG are there but not where they must be.
    const std::string cases[] = {"",
                                 "GIF8",
                                 std::string("\x89PNG\r\n", 6),
                                 "\xff\xd8",
                                 "BM\x36\x00\x00\x00",
                                 "hello, world",
                                 std::string("\x89PNG\r\n\x1a\x0a", 8).substr(1)};
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(detectImageKind(test::asBytes(c)), ImageKind::Unknown);
        const ImageResult r = decodeImage(test::asBytes(c));
        // The whole message is compared, so rewording it in the decoder means changing it here.
        // Empty input gets the same message.
        EXPECT_EQ(r.error, "the picture is not a PNG, JPEG or GIF");
    }
    // The kind is the bytes', whatever the picture would be called: a PNG signature
    // before JPEG data is a corrupt PNG.
    Bytes mixed = writeJpeg(JpegPicture{});
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    mixed.insert(mixed.begin(), reinterpret_cast<const std::byte*>(png.data()),
                 reinterpret_cast<const std::byte*>(png.data()) + png.size());
    EXPECT_EQ(detectImageKind(mixed), ImageKind::Png);
    EXPECT_FALSE(decodeImage(mixed).ok());
}

// ---- texture helpers ----

Image pictureOf(uint32_t width, uint32_t height, const std::vector<Rgba>& pixels) {
    // The pixels are listed row by row from the top left. Their number is not checked against the
    // size, so callers must pass exactly width * height of them.
    Image image;
    image.width = width;
    image.height = height;
    for (const Rgba& p : pixels) {
        image.pixels.insert(image.pixels.end(), p.begin(), p.end());
    }
    return image;
}

TEST(TextureSide, RoundsUpToAPowerOfTwoWithinTheMaximum) {
    struct Case {
        uint32_t side, most, want;
    };
    // Each row is a side, the maximum and the result. 300 within 200 gives 128, the largest power
    // of two that fits, as 512 and 256 are both too big. A side of 0 or a maximum of 0 still gives
    // 1.
    const Case cases[] = {{0, 1024, 1}, {1, 1024, 1},         {2, 1024, 2},       {3, 1024, 4},
                          {5, 1024, 8}, {1024, 1024, 1024},   {1025, 1024, 1024}, {300, 200, 128},
                          {300, 0, 1},  {70000, 16384, 16384}};
    for (const Case& c : cases) {
        EXPECT_EQ(textureSide(c.side, c.most), c.want) << c.side << " within " << c.most;
    }
}

TEST(ResampleImage, GrowingKeepsTheCornerColours) {
    // The picture is 3 wide and 5 high, so the last row starts at index 4 * 3 = 12. The grey
    // filling would tint a corner that was blended with its neighbours.
    std::vector<Rgba> pixels(15, Rgba{100, 100, 100, 255});
    pixels[0] = {255, 0, 0, 255};     // top left
    pixels[2] = {0, 255, 0, 255};     // top right
    pixels[12] = {0, 0, 255, 255};    // bottom left
    pixels[14] = {255, 255, 0, 128};  // bottom right
    const Image image = pictureOf(3, 5, pixels);
    const Image big = resampleImage(image, 4, 8);
    ASSERT_EQ(big.width, 4u);
    ASSERT_EQ(big.height, 8u);
    // The corners are compared exactly, with no tolerance; the last one has alpha 128, so alpha
    // has to survive as well.
    EXPECT_EQ(pixelAt(big, 0, 0), pixels[0]);
    EXPECT_EQ(pixelAt(big, 3, 0), pixels[2]);
    EXPECT_EQ(pixelAt(big, 0, 7), pixels[12]);
    EXPECT_EQ(pixelAt(big, 3, 7), pixels[14]);
}

TEST(ResampleImage, ShrinkingAveragesWhatEachPixelCovers) {
    struct Case {
        const char* name;
        Image from;
        uint32_t width, height;
        std::vector<Rgba> want;
    };
    const Rgba k{0, 0, 0, 0};
    // In the first case red is (0 + 100 + 0 + 100) / 4 = 50 and alpha 255 / 4 rounds to 64;
    // colours count in full even where alpha is 0. In the second, the middle pixel is split
    // between both outputs: (0 + 90 / 2) / 1.5 = 30 and (90 / 2 + 180) / 1.5 = 150.
    const Case cases[] = {
        {"halves",
         pictureOf(2, 2, {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 200, 0, 0}, {100, 200, 40, 255}}),
         1,
         1,
         {{50, 100, 10, 64}}},
        // Three to two: each output pixel takes one and a half input pixels.
        {"thirds",
         pictureOf(3, 1, {{0, 0, 0, 0}, {90, 0, 0, 0}, {180, 0, 0, 0}}),
         2,
         1,
         {{30, 0, 0, 0}, {150, 0, 0, 0}}},
        {"same size",
         pictureOf(2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}}),
         2,
         1,
         {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"to nothing", pictureOf(2, 1, {k, k}), 0, 1, {}},
        {"from nothing", Image{}, 2, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image got = resampleImage(c.from, c.width, c.height);
        // An empty list stands for an empty result, which must come from a zero size on either
        // side of the call; there are no pixels to compare.
        if (c.want.empty()) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.width, c.width);
        ASSERT_EQ(got.height, c.height);
        for (uint32_t i = 0; i < c.width * c.height; ++i) {
            // A tolerance of 1 leaves room for rounding in the weighted sums.
            EXPECT_TRUE(near(pixelAt(got, i % c.width, i / c.width), c.want[i], 1)) << i;
        }
    }
}

TEST(TextureLevels, PowerOfTwoLevelsDownToOnePixel) {
    struct Case {
        uint32_t width, height, most;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
    };
    // The first level has each side rounded as textureSide does, and then both are halved, never
    // below 1, until 1 x 1. The sides are capped separately: 2048 x 2 within 512 becomes 512 x 2,
    // and 512 = 2 to the 9th gives ten levels.
    const Case cases[] = {
        {3, 5, 1024, {{4, 8}, {2, 4}, {1, 2}, {1, 1}}},
        {1, 1, 1024, {{1, 1}}},
        {2048,
         2,
         512,
         {{512, 2}, {256, 1}, {128, 1}, {64, 1}, {32, 1}, {16, 1}, {8, 1}, {4, 1}, {2, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Image image = pictureOf(
            c.width, c.height, std::vector<Rgba>(size_t{c.width} * c.height, {9, 80, 200, 255}));
        const std::vector<Image> levels = textureLevels(image, c.most);
        // The loop indexes the expected sizes by level, so the counts must match before it starts.
        ASSERT_EQ(levels.size(), c.sizes.size());
        for (size_t i = 0; i < levels.size(); ++i) {
            EXPECT_EQ(levels[i].width, c.sizes[i].first) << "level " << i;
            EXPECT_EQ(levels[i].height, c.sizes[i].second) << "level " << i;
            ASSERT_EQ(levels[i].pixels.size(), size_t{levels[i].width} * levels[i].height * 4);
            // One colour stays that colour through every level.
            EXPECT_EQ(pixelAt(levels[i], levels[i].width - 1, levels[i].height - 1),
                      (Rgba{9, 80, 200, 255}));
        }
    }
    // Each level's pixel is the mean of the four below it.
    const Image square =
        pictureOf(2, 2, {{0, 0, 0, 0}, {40, 0, 0, 0}, {0, 80, 0, 0}, {40, 80, 12, 255}});
    const std::vector<Image> levels = textureLevels(square, 1024);
    ASSERT_EQ(levels.size(), 2u);
    // 2 x 2 is already a power of two, so the first level must be the picture unchanged, byte for
    // byte.
    EXPECT_EQ(levels[0].pixels, square.pixels);
    // Red is 80 / 4 = 20, green 160 / 4 = 40, blue 12 / 4 = 3, and alpha 255 / 4 = 63.75 rounds to
    // 64. The match is exact, so cutting off the fraction would fail.
    EXPECT_EQ(pixelAt(levels[1], 0, 0), (Rgba{20, 40, 3, 64}));
    EXPECT_TRUE(textureLevels(Image{}, 1024).empty());
}

TEST(AverageColour, TheMeanOfEveryChannel) {
    // The mean of 0 and 255 is 127.5, and the half rounds up to 128.
    EXPECT_EQ(averageColour(pictureOf(2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}})),
              (Rgba{128, 128, 128, 255}));
    // The sums 30, 60, 9 and 3 are divided by three pixels. Colours are not weighted by alpha: the
    // first two pixels have alpha 0 and still count.
    EXPECT_EQ(averageColour(pictureOf(3, 1, {{30, 0, 9, 0}, {0, 60, 0, 0}, {0, 0, 0, 3}})),
              (Rgba{10, 20, 3, 1}));
    // With no pixels to divide by, the result is all zeros.
    EXPECT_EQ(averageColour(Image{}), (Rgba{0, 0, 0, 0}));
    // Decoded pixels count as they are: a picture of one colour averages to it.
    const ImageResult jpeg = decodeImage(writeJpeg(JpegPicture{}));
    ASSERT_TRUE(jpeg.ok());
    EXPECT_TRUE(near(averageColour(jpeg.image), {200, 30, 90, 255}, 3));
}

}  // namespace
}  // namespace facetor
