// PNG through libpng, JPEG through libjpeg(-turbo) and GIF through giflib, each read from
// memory through a source that fails at the end of the bytes instead of making up more.
// libpng and libjpeg report errors by longjmp: every setjmp sits in a small function
// whose frame holds no C++ object, and the buffers they fill are made by the caller
// before the call, so a jump never skips a destructor or leaves one half made.
#include "io/image_decode.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace facetor {
namespace {

// libjpeg's format_message writes its text without being told the buffer's length and expects room
// for JMSG_LENGTH_MAX characters, which is 200, so this must not be made smaller.
constexpr size_t kMessageSize = 200;

ImageResult failure(std::string text) {
    ImageResult result;
    result.error = std::move(text);
    return result;
}

std::string sizeText(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Dividing the pixel limit by the height avoids a product that could overflow, and the test height
// > 0 has to come before that division. With the default limits, 16384 x 4096 fits (67108864 /
// 4096 = 16384), while 16384 x 4097 does not, as the quotient drops to 16380.
bool fits(uint64_t width, uint64_t height, const ImageLimits& limits) {
    return width > 0 && height > 0 && width <= limits.maxSide && height <= limits.maxSide &&
           width <= limits.maxPixels / height;
}

// The refusal of a picture larger than the limits, or empty when it fits.
std::string checkSize(const char* kind, uint64_t width, uint64_t height,
                      const ImageLimits& limits) {
    // Tested before the limits because fits() also rejects a zero side, which would then be
    // reported as too large.
    if (width == 0 || height == 0) {
        return std::string("a ") + kind + " of " + sizeText(width, height) + " pixels is empty";
    }
    if (!fits(width, height, limits)) {
        return std::string("a ") + kind + " of " + sizeText(width, height) +
               " pixels is larger than the " + std::to_string(limits.maxPixels) + " pixels (and " +
               std::to_string(limits.maxSide) + " on a side) a picture may have";
    }
    return {};
}

// ---- PNG ----

struct PngState {
    const unsigned char* data = nullptr;
    size_t size = 0;
    // The next byte to hand out. It does not pass size, so size - at cannot wrap around.
    size_t at = 0;
    // Empty until the first error. The decoder falls back to a general text when a step fails and
    // this is still empty.
    char message[kMessageSize] = {};
};

void pngRead(png_structp png, png_bytep out, size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    // The length is compared with what is left rather than added to at, which could overflow.
    // png_error does not return: it reaches pngError and jumps out, so the copy below runs only
    // when all the bytes are there.
    if (length > state->size - state->at) {
        png_error(png, "the PNG is cut short");
    }
    std::memcpy(out, state->data + state->at, length);
    state->at += length;
}

// Keeps the text in the caller's PngState, because the jump discards the frames between here and
// the setjmp. libpng requires that an error handler does not return, so the jump must stay the
// last step.
void pngError(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    // The first message wins, since it is the one closest to the cause.
    if (state->message[0] == '\0') {
        std::snprintf(state->message, sizeof state->message, "%s", text);
    }
    png_longjmp(png, 1);
}

// Without a handler of its own, libpng would print warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

// Reads the chunks up to the first image data, so the size, the colour type and any transparency
// chunk are known before pngBegin chooses its transformations.
bool pngHeader(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_info(png, info);
    return true;
}

// Sets the transformations that give 8-bit RGBA; libpng makes its row buffers here.
bool pngBegin(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    int depth = 0;
    int type = 0;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
    if (depth == 16) {
        png_set_strip_16(png);
    }
    // The local type keeps the value from the file after this call, so the later tests still see a
    // palette picture. Without a transparency chunk it becomes three bytes of RGB here and gets
    // its fourth from the filler below.
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    // Spreads the few grey levels over the full range as well as unpacking them: a 1-bit sample of
    // 1 becomes 255, not 1.
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparency) {
        png_set_tRNS_to_alpha(png);
    }
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // The filler is only for pictures that get no alpha from their own channels or from a
    // transparency chunk. Each pixel must end up with exactly four bytes, the last one 255 where
    // the file says nothing about alpha.
    if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) {
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    }
    // Has to be asked for before png_read_update_info. png_read_image then makes every pass of an
    // interlaced picture over the same rows.
    png_set_interlace_handling(png);
    // Comes after all the transformations, as it works out the row layout from them. The row size
    // decodePng checks next is the transformed one.
    png_read_update_info(png, info);
    return true;
}

// Each row pointer must have room for a whole transformed row. Reading on to the end chunk means
// that a file cut after its last pixel row still counts as a failure.
bool pngRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

ImageResult decodePng(std::span<const std::byte> bytes, const ImageLimits& limits) {
    PngState state;
    state.data = reinterpret_cast<const unsigned char*>(bytes.data());
    state.size = bytes.size();
    // The same state serves the error handler here and the read function below, so it has to
    // outlive png.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (png == nullptr) {
        return failure("the PNG reader could not start");
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return failure("the PNG reader could not start");
    }
    png_set_read_fn(png, &state, pngRead);

    ImageResult result;
    if (!pngHeader(png, info)) {
        result.error = state.message[0] != '\0' ? state.message : "the PNG is corrupt";
    } else {
        const png_uint_32 width = png_get_image_width(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        // The size is judged before pngBegin, where libpng makes its row buffers, and before the
        // pixels are allocated, so a huge size in a small file costs no memory.
        result.error = checkSize("PNG", width, height, limits);
        if (result.ok() && !pngBegin(png, info)) {
            result.error = state.message[0] != '\0' ? state.message : "the PNG is corrupt";
        }
        // libpng writes this many bytes through each row pointer, so the check keeps the writes
        // inside the buffer made below. A picture 100 pixels wide must give rows of 400 bytes.
        if (result.ok() && png_get_rowbytes(png, info) != size_t{width} * 4) {
            result.error = "the PNG has a layout that cannot be shown";
        }
        if (result.ok()) {
            result.image.width = width;
            result.image.height = height;
            result.image.pixels.resize(size_t{width} * height * 4);
            // These point into the pixel buffer, which must not be resized until pngRows has
            // returned.
            std::vector<png_bytep> rows(height);
            for (png_uint_32 y = 0; y < height; ++y) {
                rows[y] = result.image.pixels.data() + size_t{y} * width * 4;
            }
            if (!pngRows(png, rows.data())) {
                result.error = state.message[0] != '\0' ? state.message : "the PNG is corrupt";
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    // A failure in the middle of the rows leaves a partly filled picture. It is dropped so that an
    // error comes with no image.
    if (!result.ok()) {
        result.image = {};
    }
    return result;
}

// ---- JPEG ----

struct JpegError {
    // Must stay the first member: libjpeg holds only a pointer to the manager, and the callbacks
    // cast it back to the whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[kMessageSize];
};

// Stands in for libjpeg's own error_exit, which would end the process. It lands in the setjmp made
// last, so libjpeg calls that can fail belong inside jpegBegin or jpegRows.
void jpegExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    // jpegSourceFill and jpegProgress write their own text before coming here, and formatting
    // libjpeg's message would overwrite it.
    if (error->message[0] == '\0') {
        (*info->err->format_message)(info, error->message);
    }
    std::longjmp(error->jump, 1);
}

// Warnings (bytes before a marker, an odd restart) leave a picture that shows.
void jpegMessage(j_common_ptr, int) {}

// Nothing to do: decodeJpeg has already pointed the source at the whole file.
void jpegSourceStart(j_decompress_ptr) {}

// Called only once every byte has been handed over: the picture needs more than it has.
boolean jpegSourceFill(j_decompress_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::snprintf(error->message, sizeof error->message, "the JPEG is cut short");
    jpegExit(reinterpret_cast<j_common_ptr>(info));
    // Not reached, because jpegExit jumps. It is there for the signature libjpeg expects.
    return FALSE;
}

void jpegSourceSkip(j_decompress_ptr info, long count) {
    jpeg_source_mgr* source = info->src;
    if (count <= 0) {
        return;
    }
    // A segment may claim more bytes than the file has left. jpegSourceFill jumps away then, so
    // the subtraction below cannot wrap around.
    if (static_cast<unsigned long>(count) > source->bytes_in_buffer) {
        jpegSourceFill(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

void jpegSourceEnd(j_decompress_ptr) {}

// A progressive JPEG may hold thousands of tiny scans, each a pass over the whole
// picture; real ones have a dozen.
constexpr int kMaxJpegScans = 256;

// libjpeg calls this repeatedly while it decodes, which makes it a place to stop from. The scan
// number counts from 1, so scan 256 is still read and scan 257 ends the decoding.
void jpegProgress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxJpegScans) {
        auto* error = reinterpret_cast<JpegError*>(info->err);
        std::snprintf(error->message, sizeof error->message, "the JPEG has more than %d scans",
                      kMaxJpegScans);
        jpegExit(info);
    }
}

struct JpegHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    bool cmyk = false;
    bool inverted = false;  // Adobe's CMYK, stored with every value inverted
};

// False means libjpeg jumped out with an error. True means the header was read, but decompression
// has started only if the size fits, so the caller must check the size before it looks at the
// output fields.
bool jpegBegin(jpeg_decompress_struct& info, JpegError& error, JpegHeader& header,
               const ImageLimits& limits) {
    if (setjmp(error.jump)) {
        return false;
    }
    jpeg_read_header(&info, TRUE);
    header.width = info.image_width;
    header.height = info.image_height;
    if (!fits(info.image_width, info.image_height, limits)) {
        return true;  // the caller refuses it by its size, before anything is made for it
    }
    // libjpeg turns YCCK into CMYK but does not turn either into RGB, so both leave here as CMYK
    // and decodeJpeg finishes the conversion. The other kinds are asked for directly as RGBA,
    // where libjpeg-turbo sets alpha to 255.
    header.cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    header.inverted = header.cmyk && info.saw_Adobe_marker;
    info.out_color_space = header.cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    return true;
}

// Needs its own setjmp, since the jump point set in jpegBegin died when that function returned.
// The buffer behind pixels must hold output_width * output_height * 4 bytes, which decodeJpeg
// ensures by comparing the output layout with the header first.
bool jpegRows(jpeg_decompress_struct& info, JpegError& error, uint8_t* pixels) {
    if (setjmp(error.jump)) {
        return false;
    }
    const size_t stride = size_t{info.output_width} * 4;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + size_t{info.output_scanline} * stride;
        // Moves output_scanline on by the row it delivers, which is what ends the loop. The source
        // jumps out at the end of the data, so the call cannot keep returning without a row.
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Reads on to the end marker, so a file cut just before it is reported as an error even though
    // its rows are complete.
    jpeg_finish_decompress(&info);
    return true;
}

ImageResult decodeJpeg(std::span<const std::byte> bytes, const ImageLimits& limits) {
    jpeg_decompress_struct info{};
    JpegError error{};
    // Fills in the default handlers, so the two replacements have to come after it.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegExit;
    error.manager.emit_message = jpegMessage;
    // Clears the structure except for its error manager, so the source and the progress monitor
    // can only be attached afterwards.
    jpeg_create_decompress(&info);

    jpeg_source_mgr source{};
    source.next_input_byte = reinterpret_cast<const JOCTET*>(bytes.data());
    source.bytes_in_buffer = bytes.size();
    source.init_source = jpegSourceStart;
    source.fill_input_buffer = jpegSourceFill;
    source.skip_input_data = jpegSourceSkip;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = jpegSourceEnd;
    info.src = &source;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpegProgress;
    info.progress = &progress;

    ImageResult result;
    JpegHeader header;
    if (!jpegBegin(info, error, header, limits)) {
        result.error = error.message[0] != '\0' ? error.message : "the JPEG is corrupt";
    } else {
        result.error = checkSize("JPEG", header.width, header.height, limits);
        // The output fields are set when decompression starts, which jpegBegin skips for a picture
        // that is too large. Testing result.ok() first keeps them from being read in that case.
        if (result.ok() && (info.output_width != header.width ||
                            info.output_height != header.height || info.output_components != 4)) {
            result.error = "the JPEG has a layout that cannot be shown";
        }
        if (result.ok()) {
            result.image.width = header.width;
            result.image.height = header.height;
            result.image.pixels.resize(size_t{header.width} * header.height * 4);
            if (!jpegRows(info, error, result.image.pixels.data())) {
                result.error = error.message[0] != '\0' ? error.message : "the JPEG is corrupt";
            }
        }
    }
    // Runs on success and failure alike, and releases all that libjpeg allocated, including after
    // a jump.
    jpeg_destroy_decompress(&info);
    if (!result.ok()) {
        result.image = {};
        return result;
    }
    if (header.cmyk) {
        // Ink to light: each of red, green and blue is what its ink and the black let
        // through.
        for (size_t i = 0; i < result.image.pixels.size(); i += 4) {
            uint8_t* p = &result.image.pixels[i];
            unsigned c = p[0], m = p[1], y = p[2], k = p[3];
            // Afterwards every value says how much light is let through, 255 meaning no ink.
            // Adobe's files already store it that way round.
            if (!header.inverted) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            // The 127 rounds the division to the nearest value: with c and k both 128, (16384 +
            // 127) / 255 gives 64. With no ink at all, 255 * 255 gives 255 again.
            p[0] = static_cast<uint8_t>((c * k + 127) / 255);
            p[1] = static_cast<uint8_t>((m * k + 127) / 255);
            p[2] = static_cast<uint8_t>((y * k + 127) / 255);
            p[3] = 255;
        }
    }
    return result;
}

// ---- GIF ----

struct GifSource {
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t at = 0;
};

// Gives fewer bytes than asked for at the end of the data, which giflib takes as a failed read. A
// negative length counts as zero, as the cast to size_t would otherwise make it huge.
int gifRead(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(std::max(length, 0)), source->size - source->at);
    std::memcpy(out, source->data + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

std::string gifError(int code) {
    if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) {
        return "the GIF is cut short";
    }
    // GifErrorString returns null for a code it does not know, and that must not reach
    // std::string.
    const char* text = GifErrorString(code);
    return std::string("the GIF is corrupt") + (text != nullptr ? std::string(": ") + text : "");
}

// The first frame over the logical screen, transparent where the frame does not reach
// or its transparent colour is; a colour index past the palette shows black.
ImageResult decodeGifFrame(GifFileType* gif, const ImageLimits& limits) {
    ImageResult result;
    // giflib holds the sides as int. A negative one is raised to 0 and so refused as empty, rather
    // than turning into a huge unsigned number.
    result.error = checkSize("GIF", static_cast<uint32_t>(std::max(gif->SWidth, 0)),
                             static_cast<uint32_t>(std::max(gif->SHeight, 0)), limits);
    if (!result.ok()) {
        return result;
    }
    // This is -1, which no colour index equals, so without a graphics control block every pixel of
    // the frame is drawn.
    int transparent = NO_TRANSPARENT_COLOR;
    // Walks the records up to the first image and returns from there. A graphics control block
    // comes before the image it describes, so the transparent index is known by the time the
    // pixels are read.
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            return failure(gifError(gif->Error));
        }
        if (record == TERMINATE_RECORD_TYPE) {
            return failure("the GIF holds no picture");
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                return failure(gifError(gif->Error));
            }
            // The first byte of a block is its length and the content follows it. The length is
            // checked before the content is parsed, and a block that does not parse leaves the
            // transparent index as it was.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                    transparent = control.TransparentColor;
                }
            }
            // The remaining sub-blocks have to be read even though they are not used, because the
            // next record starts only after the last of them.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    return failure(gifError(gif->Error));
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) {
            continue;
        }
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            return failure(gifError(gif->Error));
        }
        const GifImageDesc& frame = gif->Image;
        // The frame's own palette goes before the one shared by the file. Both may be missing, so
        // colours can be null.
        const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
        // The frame has a size of its own that may exceed the screen's, and the line buffer below
        // is allocated from it.
        result.error = checkSize("GIF frame", static_cast<uint32_t>(std::max(frame.Width, 0)),
                                 static_cast<uint32_t>(std::max(frame.Height, 0)), limits);
        if (!result.ok()) {
            return result;
        }
        const uint32_t width = static_cast<uint32_t>(gif->SWidth);
        const uint32_t height = static_cast<uint32_t>(gif->SHeight);
        result.image.width = width;
        result.image.height = height;
        result.image.pixels.assign(size_t{width} * height * 4, 0);
        std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
        // An interlaced frame sends its rows in four passes.
        constexpr int kStart[] = {0, 4, 2, 1};
        constexpr int kStep[] = {8, 8, 4, 2};
        const int passes = frame.Interlace ? 4 : 1;
        // For a frame 10 rows high the passes bring rows 0 and 8, then 4, then 2 and 6, then 1, 3,
        // 5, 7 and 9: each row once.
        for (int pass = 0; pass < passes; ++pass) {
            const int start = frame.Interlace ? kStart[pass] : 0;
            const int step = frame.Interlace ? kStep[pass] : 1;
            for (int row = start; row < frame.Height; row += step) {
                // The line is read before its position is tested, because the compressed rows
                // follow one another and skipping the read for a row off the screen would shift
                // all the later ones.
                if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
                    return failure(gifError(gif->Error));
                }
                const long y = long{frame.Top} + row;
                if (y < 0 || y >= long{height}) {
                    continue;
                }
                for (int column = 0; column < frame.Width; ++column) {
                    const long x = long{frame.Left} + column;
                    // The frame may hang over any edge of the screen, so x and y are tested as
                    // signed values before they become an index. A transparent pixel is left at
                    // the zeros the picture was filled with.
                    if (x < 0 || x >= long{width} || line[column] == transparent) {
                        continue;
                    }
                    uint8_t* p =
                        &result.image
                             .pixels[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4];
                    if (colours != nullptr && line[column] < colours->ColorCount) {
                        const GifColorType& c = colours->Colors[line[column]];
                        p[0] = c.Red;
                        p[1] = c.Green;
                        p[2] = c.Blue;
                    }
                    p[3] = 255;
                }
            }
        }
        return result;
    }
}

ImageResult decodeGif(std::span<const std::byte> bytes, const ImageLimits& limits) {
    GifSource source;
    source.data = reinterpret_cast<const unsigned char*>(bytes.data());
    source.size = bytes.size();
    int code = 0;
    // giflib already reads the signature and the screen size here, so a file cut that early fails
    // with a code rather than a GifFileType.
    GifFileType* gif = DGifOpen(&source, gifRead, &code);
    if (gif == nullptr) {
        return failure(gifError(code));
    }
    ImageResult result = decodeGifFrame(gif, limits);
    DGifCloseFile(gif, &code);
    if (!result.ok()) {
        result.image = {};
    }
    return result;
}

bool startsWith(std::span<const std::byte> bytes, std::string_view signature) {
    return bytes.size() >= signature.size() &&
           std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

// One output pixel of a resampled line: the input pixels it takes and their weights.
struct Tap {
    uint32_t first = 0;
    uint32_t count = 0;
    // An index and not a pointer, because the list may move in memory while makeTaps is still
    // adding to it.
    size_t weights = 0;  // where its weights start in the shared list
};

// The taps of every output pixel along one side: a box over the pixels an output
// pixel covers when the side shrinks, a blend of the two nearest when it grows.
void makeTaps(uint32_t from, uint32_t to, std::vector<Tap>& taps, std::vector<float>& weights) {
    // to must not be 0, as the scale divides by it; resampleImage rules that out. The weights of
    // one tap add up to 1 apart from rounding, so a plain area keeps its colour.
    taps.assign(to, {});
    weights.clear();
    const double scale = static_cast<double>(from) / to;
    for (uint32_t j = 0; j < to; ++j) {
        Tap& tap = taps[j];
        tap.weights = weights.size();
        if (from == to) {
            tap.first = j;
            tap.count = 1;
            weights.push_back(1.0f);
        } else if (from > to) {
            // From 5 pixels to 2 the scale is 2.5. Output 0 covers 0 to 2.5 and takes pixels 0, 1
            // and 2 with weights 0.4, 0.4 and 0.2; output 1 takes pixels 2, 3 and 4 with 0.2, 0.4
            // and 0.4.
            const double begin = j * scale;
            const double end = (j + 1) * scale;
            const uint32_t first = static_cast<uint32_t>(begin);
            const uint32_t last = std::min(from, static_cast<uint32_t>(std::ceil(end)));
            tap.first = first;
            tap.count = last - first;
            for (uint32_t i = first; i < last; ++i) {
                const double covered = std::min<double>(end, i + 1) - std::max<double>(begin, i);
                weights.push_back(static_cast<float>(covered / scale));
            }
        } else {
            // Lines up pixel centres, and the clamp makes the outermost outputs repeat the edge
            // pixel. From 2 pixels to 4 the positions are 0, 0.25, 0.75 and 1, so output 1 mixes
            // pixels 0 and 1 as 0.75 and 0.25.
            const double x = std::clamp((j + 0.5) * scale - 0.5, 0.0, from - 1.0);
            const uint32_t first = static_cast<uint32_t>(x);
            const float part = static_cast<float>(x - first);
            tap.first = first;
            // At the last input pixel there is no right neighbour, so it is taken alone with its
            // full weight.
            tap.count = first + 1 < from ? 2 : 1;
            weights.push_back(tap.count == 2 ? 1.0f - part : 1.0f);
            if (tap.count == 2) {
                weights.push_back(part);
            }
        }
    }
}

// Adding a half before the cast cuts off the fraction rounds to the nearest value. The clamp
// catches sums that weights rounded slightly high push over 255.
uint8_t toByte(float v) {
    return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

}  // namespace

ImageKind detectImageKind(std::span<const std::byte> bytes) {
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) {
        return ImageKind::Png;
    }
    if (startsWith(bytes, "\xff\xd8\xff")) {
        return ImageKind::Jpeg;
    }
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) {
        return ImageKind::Gif;
    }
    return ImageKind::Unknown;
}

// Goes by the signature alone, so a file with a misleading name still reaches the right decoder.
ImageResult decodeImage(std::span<const std::byte> bytes, const ImageLimits& limits) {
    switch (detectImageKind(bytes)) {
        case ImageKind::Png:
            return decodePng(bytes, limits);
        case ImageKind::Jpeg:
            return decodeJpeg(bytes, limits);
        case ImageKind::Gif:
            return decodeGif(bytes, limits);
        case ImageKind::Unknown:
            break;
    }
    return failure("the picture is not a PNG, JPEG or GIF");
}

std::array<uint8_t, 4> averageColour(const Image& image) {
    // The buffer is checked against the sides as well, since the fields of an Image can be set
    // separately and the loop below trusts the sides.
    if (image.empty() || image.pixels.size() < size_t{image.width} * image.height * 4) {
        return {0, 0, 0, 0};
    }
    // 64 bits are needed: 8192 x 8192 pixels of 255 add up to about 17 thousand million, more than
    // 32 bits hold.
    uint64_t sum[4] = {};
    const size_t count = size_t{image.width} * image.height;
    for (size_t i = 0; i < count * 4; i += 4) {
        for (int c = 0; c < 4; ++c) {
            sum[c] += image.pixels[i + c];
        }
    }
    std::array<uint8_t, 4> mean{};
    for (int c = 0; c < 4; ++c) {
        mean[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
    }
    return mean;
}

uint32_t textureSide(uint32_t side, uint32_t maxSide) {
    uint32_t most = 1;
    // Comparing with half of maxSide stops at the largest power of two not above it, without a
    // doubling that could overflow. For 5000 the last doubling is from 2048 to 4096, and for 0 the
    // result stays 1.
    while (most <= maxSide / 2) {
        most *= 2;
    }
    uint32_t up = 1;
    // With a limit of 4096, a side of 300 gives 512 and a side of 5000 stops at 4096.
    while (up < side && up < most) {
        up *= 2;
    }
    return up;
}

Image resampleImage(const Image& image, uint32_t width, uint32_t height) {
    Image out;
    if (image.empty() || width == 0 || height == 0 ||
        image.pixels.size() < size_t{image.width} * image.height * 4) {
        return out;
    }
    std::vector<Tap> across;
    std::vector<float> acrossWeights;
    std::vector<Tap> down;
    std::vector<float> downWeights;
    makeTaps(image.width, width, across, acrossWeights);
    makeTaps(image.height, height, down, downWeights);
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t{width} * height * 4);
    // Row by row: the input rows an output row takes are blended into one line of the
    // input's width, which is then resampled across.
    std::vector<float> line(size_t{image.width} * 4);
    const size_t inStride = size_t{image.width} * 4;
    for (uint32_t y = 0; y < height; ++y) {
        // The line gathers weighted sums, so what the previous output row left in it has to go
        // first.
        std::fill(line.begin(), line.end(), 0.0f);
        const Tap& rows = down[y];
        for (uint32_t k = 0; k < rows.count; ++k) {
            const float w = downWeights[rows.weights + k];
            const uint8_t* in = image.pixels.data() + (rows.first + k) * inStride;
            for (size_t i = 0; i < inStride; ++i) {
                line[i] += w * in[i];
            }
        }
        uint8_t* row = out.pixels.data() + size_t{y} * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            const Tap& columns = across[x];
            float sum[4] = {};
            for (uint32_t k = 0; k < columns.count; ++k) {
                const float w = acrossWeights[columns.weights + k];
                const float* p = &line[size_t{columns.first + k} * 4];
                for (int c = 0; c < 4; ++c) {
                    sum[c] += w * p[c];
                }
            }
            // Rounded to bytes only here, after both directions, so the rounding error is not
            // added twice.
            for (int c = 0; c < 4; ++c) {
                row[size_t{x} * 4 + c] = toByte(sum[c]);
            }
        }
    }
    return out;
}

std::vector<Image> textureLevels(const Image& image, uint32_t maxTextureSize) {
    std::vector<Image> levels;
    if (image.empty() || image.pixels.size() < size_t{image.width} * image.height * 4) {
        return levels;
    }
    const uint32_t width = textureSide(image.width, maxTextureSize);
    const uint32_t height = textureSide(image.height, maxTextureSize);
    levels.push_back(width == image.width && height == image.height
                         ? image
                         : resampleImage(image, width, height));
    while (levels.back().width > 1 || levels.back().height > 1) {
        // Refers to an element of levels, which the push_back at the end of the loop may move. It
        // must not be used after that call and is taken afresh in each round.
        const Image& above = levels.back();
        Image next;
        next.width = std::max(1u, above.width / 2);
        next.height = std::max(1u, above.height / 2);
        next.pixels.resize(size_t{next.width} * next.height * 4);
        // Both sides are powers of two, so each pixel is the mean of a 2 x 2 block, or of
        // 2 x 1 once a side is down to 1.
        const uint32_t dx = above.width > 1 ? 1 : 0;
        // Zero once the height is down to 1, which makes bottom the same row as top; dx does the
        // same for the columns. An 8 x 2 picture goes on to 4 x 1, 2 x 1 and 1 x 1.
        const uint32_t dy = above.height > 1 ? 1 : 0;
        const size_t stride = size_t{above.width} * 4;
        for (uint32_t y = 0; y < next.height; ++y) {
            const uint8_t* top = above.pixels.data() + size_t{y} * (1 + dy) * stride;
            const uint8_t* bottom = top + dy * stride;
            uint8_t* out = next.pixels.data() + size_t{y} * next.width * 4;
            for (uint32_t x = 0; x < next.width; ++x) {
                const size_t left = size_t{x} * (1 + dx) * 4;
                const size_t right = left + dx * 4;
                for (int c = 0; c < 4; ++c) {
                    // Four values are added even when a side is 1, where each pixel simply counts
                    // twice, so dividing by 4 stays right. Two pixels of 10 and 20 give 60, and
                    // (60 + 2) / 4 is 15.
                    const unsigned sum =
                        top[left + c] + top[right + c] + bottom[left + c] + bottom[right + c];
                    out[size_t{x} * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
                }
            }
        }
        levels.push_back(std::move(next));
    }
    return levels;
}

}  // namespace facetor
