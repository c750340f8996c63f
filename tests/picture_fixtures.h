// Small pictures written with libpng, libjpeg and giflib themselves, for the decoder's
// tests and the fuzz seeds: any PNG colour type, depth and interlacing with or without
// transparency, JPEGs of one colour (RGB, grey, CMYK, progressive), and a GIF whose
// frame does not cover its whole screen.
#pragma once

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace facetor::test {

using Bytes = std::vector<std::byte>;

// Encodes small pictures in memory with the image libraries' own writers and, for PNG, also works
// out the RGBA pixels a decoder should give back. A caller fills in a PngPicture or JpegPicture,
// or passes two flags for a GIF, and gets the file as Bytes. pngCase derives rows and expected
// pixels from the same samples, and writePng then encodes the picture. libpng and giflib hand
// their output piece by piece to append callbacks that find the target vector through the
// library's user pointer. libjpeg fills a buffer of its own, copied at the end.
inline void appendPngBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    const auto* from = reinterpret_cast<const std::byte*>(data);
    out->insert(out->end(), from, from + length);
}

// A vector has nothing to flush. With a null flush function libpng would fall back to its own,
// which treats the io pointer as a FILE, and here it points to a Bytes.
inline void flushNothing(png_structp) {}

// Handed to libpng as it stands. Each row must hold as many bytes as width, depth and colour type
// need, because png_write_row gets a pointer without a length, and there must be height rows. With
// no rows the file ends after the header chunks.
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

// libpng reports an error by jumping back to the setjmp, which then gives nonzero and returns
// false. The jump skips destructors, so this function owns no object that has one; the output
// vector belongs to writePng.
inline bool writePngRows(png_structp png, png_infop info, const PngPicture& picture) {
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
    // Writes the chunks that come before the pixels, so the palette and transparency must be set
    // by now.
    png_write_info(png, info);
    if (picture.rows.empty()) {
        return true;  // the header alone
    }
    // For Adam7 libpng returns 7 passes. Every full row is handed over in each pass, and libpng
    // picks out the pixels that belong to it.
    const int passes = picture.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (const auto& row : picture.rows) {
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    return true;
}

// An empty result means that libpng failed: the bytes written up to the error are dropped, so no
// cut-off file is taken for a good one. Both libpng structs are freed either way.
inline Bytes writePng(const PngPicture& picture) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendPngBytes, flushNothing);
    if (!writePngRows(png, info, picture)) {
        out.clear();
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

using Rgba = std::array<uint8_t, 4>;

// Samples per pixel as stored: a palette pixel is one index, not three colours. RGB with alpha
// takes the default.
inline int channelsOf(int colorType) {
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
inline uint32_t sampleAt(uint32_t x, uint32_t y, int c, int depth) {
    // At depth 4, pixel (1, 0) has 7001 & 15 = 9 in channel 0 and 12004 & 15 = 4 in channel 1.
    // Unsigned arithmetic keeps any wrap well defined.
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

// The picture of a case and the RGBA pixels it must decode to, row by row.
inline std::pair<PngPicture, std::vector<Rgba>> pngCase(const PngCase& c) {
    PngPicture picture;
    picture.width = 11;  // more than 8 so every pass of Adam7 has pixels
    picture.height = 9;
    picture.colorType = c.colorType;
    picture.depth = c.depth;
    picture.interlaced = c.interlaced;
    const int channels = channelsOf(c.colorType);
    const uint32_t top = (1u << c.depth) - 1;
    // Below 16 bits the scaling is exact, as 255 is a multiple of 1, 3 and 15: at depth 2, 2
    // becomes 2 * 255 / 3 = 170. At 16 bits the low byte is dropped, not rounded.
    auto to8 = [&](uint32_t v) {
        return static_cast<uint8_t>(c.depth == 16 ? v >> 8 : v * 255 / top);
    };
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
        // One entry for each value a sample can take, so no index falls outside the palette. Entry
        // 3 is (120, 14, 252), its green being 270 % 256.
        for (uint32_t i = 0; i <= top; ++i) {
            picture.palette.push_back({static_cast<uint8_t>(i * 40 % 256),
                                       static_cast<uint8_t>(i * 90 % 256),
                                       static_cast<uint8_t>(255 - i)});
        }
        if (c.transparency) {
            picture.paletteAlpha = {0, 77, 200};
            // A depth of 1 has only two colours, so the list is cut to {0, 77}; there may not be
            // more alphas than palette entries.
            picture.paletteAlpha.resize(std::min<size_t>(3, picture.palette.size()));
        }
    } else if (c.transparency) {
        // The key is the colour of pixel (0, 0), so at least one pixel is transparent. At depth 8
        // in RGB it is (0, 139, 22).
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
                    // PNG stores 16-bit samples high byte first.
                    row.push_back(static_cast<uint8_t>(s[ch] >> 8));
                    row.push_back(static_cast<uint8_t>(s[ch]));
                } else {
                    // Packs samples from the high bits down: at depth 2, the samples 1, 2, 3, 0
                    // make 0x6C. Depths of 1, 2, 4 and 8 divide 8, so held lands exactly on 8.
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
                    // Compares the stored samples, not the 8-bit ones: at depth 16 a pixel that
                    // differs from the key only in a low byte stays opaque.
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
                    // An index past the end of the alpha list is opaque, so without transparency
                    // all are.
                    px = {e.red, e.green, e.blue,
                          s[0] < picture.paletteAlpha.size() ? picture.paletteAlpha[s[0]]
                                                             : uint8_t{255}};
                    break;
                }
            }
            want.push_back(px);
        }
        if (held > 0) {
            // Each row starts on a new byte. At depth 1, 11 pixels leave 3 bits, moved up by 5
            // with zeros below.
            row.push_back(static_cast<uint8_t>(bits << (8 - held)));
        }
        picture.rows.push_back(std::move(row));
    }
    return {std::move(picture), std::move(want)};
}

// colour must hold one byte per component, in the order of space.
struct JpegPicture {
    uint32_t width = 16;
    uint32_t height = 16;
    J_COLOR_SPACE space = JCS_RGB;
    int components = 3;
    bool progressive = false;
    bool adobeMarker = true;  // for CMYK: values stored inverted, as Adobe's programs do
    std::vector<uint8_t> colour{200, 30, 90};  // every pixel
};

inline Bytes writeJpeg(const JpegPicture& picture) {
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
    // Picks its defaults from in_color_space, so that is set first and the choices below, which
    // override defaults, come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (picture.progressive) {
        jpeg_simple_progression(&info);
    }
    if (!picture.adobeMarker) {
        info.write_Adobe_marker = FALSE;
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
    // The buffer and its size are final only after jpeg_finish_compress. libjpeg allocated it with
    // malloc, so it is copied and then freed here.
    Bytes out(reinterpret_cast<std::byte*>(memory), reinterpret_cast<std::byte*>(memory) + size);
    std::free(memory);
    return out;
}

// giflib takes any count other than length as a failed write.
inline int appendGif(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    const auto* from = reinterpret_cast<const std::byte*>(data);
    out->insert(out->end(), from, from + length);
    return length;
}

// A 5 x 10 GIF of four colours whose index is (x + y) % 4, index 3 transparent when
// asked, its frame at (1, 0) on a screen one column wider. Ten rows reach every pass of
// an interlaced frame.
inline constexpr int kGifRows = 10;

inline Bytes writeGif(bool interlaced, bool transparency) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGif, &error);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // Must come before the screen descriptor, which writes the version; the transparency extension
    // belongs to GIF89a.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 6, kGifRows, 2, 0, map);
    if (transparency) {
        GraphicsControlBlock control{};
        control.TransparentColor = 3;
        GifByteType block[4];
        const size_t length = EGifGCBToExtension(&control, block);
        // A graphics control block applies to the image after it, so it goes before the image
        // descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block);
    }
    EGifPutImageDesc(gif, 1, 0, 5, kGifRows, interlaced, nullptr);
    std::vector<int> order;
    if (interlaced) {
        // giflib writes lines in the order given, even for an interlaced frame, so the rows are
        // sorted here: 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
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
    // Writes the trailer and frees gif, so out is complete only after this.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

}  // namespace facetor::test
