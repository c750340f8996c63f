// Picture decoding over PNGs, JPEGs and GIFs written here with libpng, libjpeg and giflib:
// every PNG colour type and bit depth, interlacing, transparency, the size limit, cut and
// corrupt pictures; then the texture helpers (resampling, levels, average colour).
#include "io/image_decode.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace facetor {
namespace {

using Bytes = std::vector<std::byte>;
using Rgba = std::array<uint8_t, 4>;

Rgba pixelAt(const Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = &image.pixels.at((size_t{y} * image.width + x) * 4);
    return {p[0], p[1], p[2], p[3]};
}

// ---- PNG fixtures ----

void appendBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    const auto* from = reinterpret_cast<const std::byte*>(data);
    out->insert(out->end(), from, from + length);
}

void flushNothing(png_structp) {}

struct PngPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;       // tRNS of a palette picture
    std::optional<png_color_16> colourKey;   // tRNS of a grey or RGB picture
    std::vector<std::vector<uint8_t>> rows;  // packed as the file stores them
};

bool writePngRows(png_structp png, png_infop info, const PngPicture& picture) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, picture.width, picture.height, picture.depth, picture.colorType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty()) {
        png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
    }
    if (!picture.paletteAlpha.empty()) {
        png_set_tRNS(png, info, picture.paletteAlpha.data(),
                     static_cast<int>(picture.paletteAlpha.size()), nullptr);
    }
    if (picture.colourKey) {
        png_color_16 key = *picture.colourKey;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    if (picture.rows.empty()) {
        return true;  // the header alone
    }
    const int passes = picture.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (const auto& row : picture.rows) {
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    return true;
}

Bytes writePng(const PngPicture& picture) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    const bool written = writePngRows(png, info, picture);
    png_destroy_write_struct(&png, &info);
    EXPECT_TRUE(written);
    return out;
}

int channelsOf(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        default:
            return 4;
    }
}

// A sample that differs from pixel to pixel and channel to channel, within depth bits.
uint32_t sampleAt(uint32_t x, uint32_t y, int c, int depth) {
    const uint32_t v = x * 7001 + y * 13007 + static_cast<uint32_t>(c) * 5003 + x * y * 31;
    return v & ((1u << depth) - 1);
}

struct PngCase {
    const char* name;
    int colorType;
    int depth;
    bool interlaced;
    bool transparency;
};

// The picture of a case and the pixels it must decode to.
std::pair<PngPicture, std::vector<Rgba>> pngCase(const PngCase& c) {
    PngPicture picture;
    picture.width = 11;  // more than 8 so every pass of Adam7 has pixels
    picture.height = 9;
    picture.colorType = c.colorType;
    picture.depth = c.depth;
    picture.interlaced = c.interlaced;
    const int channels = channelsOf(c.colorType);
    const uint32_t top = (1u << c.depth) - 1;
    auto to8 = [&](uint32_t v) {
        return static_cast<uint8_t>(c.depth == 16 ? v >> 8 : v * 255 / top);
    };
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (uint32_t i = 0; i <= top; ++i) {
            picture.palette.push_back({static_cast<uint8_t>(i * 40 % 256),
                                       static_cast<uint8_t>(i * 90 % 256),
                                       static_cast<uint8_t>(255 - i)});
        }
        if (c.transparency) {
            picture.paletteAlpha = {0, 77, 200};
            picture.paletteAlpha.resize(std::min<size_t>(3, picture.palette.size()));
        }
    } else if (c.transparency) {
        png_color_16 key{};
        key.gray = static_cast<png_uint_16>(sampleAt(0, 0, 0, c.depth));
        key.red = key.gray;
        key.green = static_cast<png_uint_16>(sampleAt(0, 0, 1, c.depth));
        key.blue = static_cast<png_uint_16>(sampleAt(0, 0, 2, c.depth));
        picture.colourKey = key;
    }
    std::vector<Rgba> want;
    for (uint32_t y = 0; y < picture.height; ++y) {
        std::vector<uint8_t> row;
        uint32_t bits = 0;
        int held = 0;
        for (uint32_t x = 0; x < picture.width; ++x) {
            uint32_t s[4] = {};
            for (int ch = 0; ch < channels; ++ch) {
                s[ch] = sampleAt(x, y, ch, c.depth);
                if (c.depth == 16) {
                    row.push_back(static_cast<uint8_t>(s[ch] >> 8));
                    row.push_back(static_cast<uint8_t>(s[ch]));
                } else {
                    bits = bits << c.depth | s[ch];
                    held += c.depth;
                    if (held == 8) {
                        row.push_back(static_cast<uint8_t>(bits));
                        bits = 0;
                        held = 0;
                    }
                }
            }
            Rgba px{};
            switch (c.colorType) {
                case PNG_COLOR_TYPE_GRAY:
                    px = {to8(s[0]), to8(s[0]), to8(s[0]), 255};
                    if (c.transparency && s[0] == picture.colourKey->gray) {
                        px[3] = 0;
                    }
                    break;
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    px = {to8(s[0]), to8(s[0]), to8(s[0]), to8(s[1])};
                    break;
                case PNG_COLOR_TYPE_RGB:
                    px = {to8(s[0]), to8(s[1]), to8(s[2]), 255};
                    if (c.transparency && s[0] == picture.colourKey->red &&
                        s[1] == picture.colourKey->green && s[2] == picture.colourKey->blue) {
                        px[3] = 0;
                    }
                    break;
                case PNG_COLOR_TYPE_RGB_ALPHA:
                    px = {to8(s[0]), to8(s[1]), to8(s[2]), to8(s[3])};
                    break;
                case PNG_COLOR_TYPE_PALETTE: {
                    const png_color& e = picture.palette[s[0]];
                    px = {e.red, e.green, e.blue,
                          s[0] < picture.paletteAlpha.size() ? picture.paletteAlpha[s[0]]
                                                             : uint8_t{255}};
                    break;
                }
            }
            want.push_back(px);
        }
        if (held > 0) {
            row.push_back(static_cast<uint8_t>(bits << (8 - held)));
        }
        picture.rows.push_back(std::move(row));
    }
    return {std::move(picture), std::move(want)};
}

TEST(DecodePng, EveryColourTypeAndDepthGivesItsPixels) {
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
        const auto [picture, want] = pngCase(c);
        const Bytes file = writePng(picture);
        EXPECT_EQ(detectImageKind(file), ImageKind::Png);
        const ImageResult got = decodeImage(file);
        ASSERT_TRUE(got.ok()) << got.error;
        ASSERT_EQ(got.image.width, picture.width);
        ASSERT_EQ(got.image.height, picture.height);
        ASSERT_EQ(got.image.pixels.size(), size_t{picture.width} * picture.height * 4);
        size_t wrong = 0;
        for (uint32_t y = 0; y < picture.height; ++y) {
            for (uint32_t x = 0; x < picture.width; ++x) {
                const Rgba expected = want[y * picture.width + x];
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
    return writePng(pngCase({"", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}).first);
}

// A PNG's header for a picture of that size, then the start of its pixel data: an
// empty IDAT chunk, which is where a reader has the header and must decide.
Bytes pngHeader(uint32_t width, uint32_t height) {
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    Bytes file = writePng(picture);
    const unsigned char idat[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
    const uLong crc = crc32(crc32(0, nullptr, 0), idat + 4, 4);
    for (unsigned char b : idat) {
        file.push_back(std::byte{b});
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
        file.push_back(static_cast<std::byte>(crc >> shift));
    }
    return file;
}

TEST(DecodePng, PicturesOverTheLimitAreRefusedFromTheHeader) {
    // 60,000 x 60,000 would take 14 GB: only a refusal made before allocating passes.
    const ImageResult huge = decodeImage(pngHeader(60000, 60000));
    EXPECT_FALSE(huge.ok());
    EXPECT_NE(huge.error.find("60000 x 60000"), std::string::npos) << huge.error;
    EXPECT_TRUE(huge.image.pixels.empty());
    EXPECT_FALSE(decodeImage(pngHeader(16385, 1)).ok());
    EXPECT_FALSE(decodeImage(pngHeader(8193, 8193)).ok());

    struct Case {
        ImageLimits limits;
        bool ok;
    };
    const Bytes file = smallPng();  // 11 x 9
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

TEST(DecodePng, EveryCutPictureIsAnError) {
    const Bytes whole = smallPng();
    ASSERT_TRUE(decodeImage(whole).ok());
    test::forEachPrefix(
        whole,
        [](std::span<const std::byte> prefix) {
            const ImageResult r = decodeImage(prefix);
            EXPECT_FALSE(r.ok());
            EXPECT_TRUE(r.image.pixels.empty());
        },
        0, whole.size() - 1);
}

TEST(DecodePng, ACorruptPictureIsAnError) {
    Bytes file = smallPng();
    // The byte after the IDAT chunk's type: its data no longer matches its checksum.
    const std::string text(reinterpret_cast<const char*>(file.data()), file.size());
    const size_t idat = text.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    file[idat + 6] ^= std::byte{0x5a};
    const ImageResult r = decodeImage(file);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error.empty());
}

// ---- JPEG fixtures ----

struct JpegPicture {
    uint32_t width = 16;
    uint32_t height = 16;
    J_COLOR_SPACE space = JCS_RGB;
    int components = 3;
    bool progressive = false;
    std::vector<uint8_t> colour{200, 30, 90};  // every pixel
};

Bytes writeJpeg(const JpegPicture& picture) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    info.input_components = picture.components;
    info.in_color_space = picture.space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (picture.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < picture.width; ++x) {
        row.insert(row.end(), picture.colour.begin(), picture.colour.end());
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(reinterpret_cast<std::byte*>(memory), reinterpret_cast<std::byte*>(memory) + size);
    std::free(memory);
    return out;
}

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
    grey.space = JCS_GRAYSCALE;
    grey.components = 1;
    grey.colour = {77};
    JpegPicture progressive;
    progressive.progressive = true;
    progressive.width = 37;
    progressive.height = 21;
    // Ink values as Adobe's CMYK stores them, inverted: no cyan ink (255) is full red.
    JpegPicture cmyk;
    cmyk.space = JCS_CMYK;
    cmyk.components = 4;
    cmyk.colour = {255, 128, 0, 255};
    const Case cases[] = {
        {"RGB", JpegPicture{}, {200, 30, 90, 255}},
        {"grey", grey, {77, 77, 77, 255}},
        {"progressive", progressive, {200, 30, 90, 255}},
        {"CMYK", cmyk, {255, 128, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = writeJpeg(c.picture);
        EXPECT_EQ(detectImageKind(file), ImageKind::Jpeg);
        const ImageResult got = decodeImage(file);
        ASSERT_TRUE(got.ok()) << got.error;
        ASSERT_EQ(got.image.width, c.picture.width);
        ASSERT_EQ(got.image.height, c.picture.height);
        for (uint32_t y : {0u, c.picture.height / 2, c.picture.height - 1}) {
            for (uint32_t x : {0u, c.picture.width / 2, c.picture.width - 1}) {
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
    for (size_t i = 2; i + 9 < file.size(); ++i) {
        if (file[i] == std::byte{0xff} && file[i + 1] == std::byte{0xc0}) {
            sof = i;
            break;
        }
    }
    ASSERT_NE(sof, 0u);
    for (size_t at : {sof + 5, sof + 7}) {
        file[at] = std::byte{60000 >> 8};
        file[at + 1] = std::byte{60000 & 0xff};
    }
    const ImageResult r = decodeImage(file);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("60000 x 60000"), std::string::npos) << r.error;
    EXPECT_FALSE(decodeImage(writeJpeg(JpegPicture{}), {15, 1000}).ok());
    EXPECT_TRUE(decodeImage(writeJpeg(JpegPicture{}), {16, 256}).ok());
}

TEST(DecodeJpeg, EveryCutPictureIsAnError) {
    JpegPicture picture;
    picture.width = 9;
    picture.height = 7;
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        picture.progressive = progressive;
        const Bytes whole = writeJpeg(picture);
        ASSERT_TRUE(decodeImage(whole).ok());
        test::forEachPrefix(
            whole,
            [](std::span<const std::byte> prefix) {
                const ImageResult r = decodeImage(prefix);
                EXPECT_FALSE(r.ok());
                EXPECT_TRUE(r.image.pixels.empty());
            },
            0, whole.size() - 1);
    }
}

// ---- GIF fixtures ----

int appendGif(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    const auto* from = reinterpret_cast<const std::byte*>(data);
    out->insert(out->end(), from, from + length);
    return length;
}

// A 5 x 10 GIF of four colours whose index is (x + y) % 4, index 3 transparent when
// asked, its frame at (1, 0) on a screen one column wider. Ten rows reach every pass of
// an interlaced frame.
constexpr int kGifRows = 10;

Bytes writeGif(bool interlaced, bool transparency) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGif, &error);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 6, kGifRows, 2, 0, map);
    if (transparency) {
        GraphicsControlBlock control{};
        control.TransparentColor = 3;
        GifByteType block[4];
        const size_t length = EGifGCBToExtension(&control, block);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block);
    }
    EGifPutImageDesc(gif, 1, 0, 5, kGifRows, interlaced, nullptr);
    std::vector<int> order;
    if (interlaced) {
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
            for (int y = start; y < kGifRows; y += step) {
                order.push_back(y);
            }
        }
    } else {
        for (int y = 0; y < kGifRows; ++y) {
            order.push_back(y);
        }
    }
    for (int y : order) {
        GifPixelType line[5];
        for (int x = 0; x < 5; ++x) {
            line[x] = static_cast<GifPixelType>((x + y) % 4);
        }
        EGifPutLine(gif, line, 5);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

TEST(DecodeGif, TheFirstFrameOnItsScreen) {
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
                EXPECT_EQ(pixelAt(got.image, 0, y), (Rgba{0, 0, 0, 0}));  // outside the frame
                for (uint32_t x = 1; x < 6; ++x) {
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
            if (prefix.size() + 1 < whole.size()) {
                EXPECT_FALSE(r.ok());
            } else if (r.ok()) {
                EXPECT_EQ(r.image.pixels, full.image.pixels);
            }
        },
        0, whole.size() - 1);
    EXPECT_FALSE(decodeImage(whole, {5, 1000}).ok());
    EXPECT_TRUE(decodeImage(whole, {kGifRows, 6 * kGifRows}).ok());
    EXPECT_FALSE(decodeImage(whole, {kGifRows, 6 * kGifRows - 1}).ok());
}

TEST(DecodeImage, UnknownSignaturesAreRefused) {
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
    const Case cases[] = {{0, 1024, 1}, {1, 1024, 1},         {2, 1024, 2},       {3, 1024, 4},
                          {5, 1024, 8}, {1024, 1024, 1024},   {1025, 1024, 1024}, {300, 200, 128},
                          {300, 0, 1},  {70000, 16384, 16384}};
    for (const Case& c : cases) {
        EXPECT_EQ(textureSide(c.side, c.most), c.want) << c.side << " within " << c.most;
    }
}

TEST(ResampleImage, GrowingKeepsTheCornerColours) {
    std::vector<Rgba> pixels(15, Rgba{100, 100, 100, 255});
    pixels[0] = {255, 0, 0, 255};     // top left
    pixels[2] = {0, 255, 0, 255};     // top right
    pixels[12] = {0, 0, 255, 255};    // bottom left
    pixels[14] = {255, 255, 0, 128};  // bottom right
    const Image image = pictureOf(3, 5, pixels);
    const Image big = resampleImage(image, 4, 8);
    ASSERT_EQ(big.width, 4u);
    ASSERT_EQ(big.height, 8u);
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
        if (c.want.empty()) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.width, c.width);
        ASSERT_EQ(got.height, c.height);
        for (uint32_t i = 0; i < c.width * c.height; ++i) {
            EXPECT_TRUE(near(pixelAt(got, i % c.width, i / c.width), c.want[i], 1)) << i;
        }
    }
}

TEST(TextureLevels, PowerOfTwoLevelsDownToOnePixel) {
    struct Case {
        uint32_t width, height, most;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
    };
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
    EXPECT_EQ(levels[0].pixels, square.pixels);
    EXPECT_EQ(pixelAt(levels[1], 0, 0), (Rgba{20, 40, 3, 64}));
    EXPECT_TRUE(textureLevels(Image{}, 1024).empty());
}

TEST(AverageColour, TheMeanOfEveryChannel) {
    EXPECT_EQ(averageColour(pictureOf(2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}})),
              (Rgba{128, 128, 128, 255}));
    EXPECT_EQ(averageColour(pictureOf(3, 1, {{30, 0, 9, 0}, {0, 60, 0, 0}, {0, 0, 0, 3}})),
              (Rgba{10, 20, 3, 1}));
    EXPECT_EQ(averageColour(Image{}), (Rgba{0, 0, 0, 0}));
    // Decoded pixels count as they are: a picture of one colour averages to it.
    const ImageResult jpeg = decodeImage(writeJpeg(JpegPicture{}));
    ASSERT_TRUE(jpeg.ok());
    EXPECT_TRUE(near(averageColour(jpeg.image), {200, 30, 90, 255}, 3));
}

}  // namespace
}  // namespace facetor
