// Image export: frame-buffer read-back into BMP rows and the BMP file writer.
#include "render/image_export.h"

#include <GL/gl.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "io/atomic_file.h"

namespace facetor {

namespace {

// The low byte goes out first because BMP fields are little-endian; shifting the value rather than
// copying its memory gives the same file on a host of either byte order.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first, then high, so 0x12345678 becomes the bytes 78 56 34 12. Signed header fields
// arrive cast to uint32_t, which keeps their two's-complement bits.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xffff));
    put16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace

int32_t bmpStride(int32_t width) {
    // Adding 3 and clearing the two low bits rounds up: width 5 gives 15 + 3 = 18, then 16, while
    // width 4 stays at 12.
    return (3 * width + 3) & ~3;
}

bool captureDrawingArea(const DrawingRect& rect, CapturedImage& out) {
    // The width limit keeps 3 * width + 3 in bmpStride far below the int32_t maximum.
    if (rect.width <= 0 || rect.height <= 0 || rect.width > (1 << 24) / 3) {
        return false;
    }
    const int32_t stride = bmpStride(rect.width);
    CapturedImage image;
    // Starting from zeros gives the up to three pad bytes that end a row a fixed value in the
    // file.
    image.pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(rect.height), 0);
    glFinish();
    // Pack state persists in the context, so each setting that shapes the rows is set here.
    // Alignment 4 makes GL step by the same stride as bmpStride; another value could skew the rows
    // or run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(rect.x, rect.y, rect.width, rect.height, GL_RGB, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    // GL delivers red first and BMP stores blue first. The rows need no flip, since both run from
    // the bottom up.
    for (int32_t row = 0; row < rect.height; ++row) {
        uint8_t* p = image.pixels.data() + static_cast<size_t>(row) * stride;
        for (int32_t x = 0; x < rect.width; ++x) {
            std::swap(p[3 * x], p[3 * x + 2]);
        }
    }
    BitmapInfoHeader& info = image.info;
    info.biWidth = rect.width;
    info.biHeight = rect.height;
    info.biSizeImage = static_cast<uint32_t>(image.pixels.size());
    // The caller's image is replaced only here, so a refused rect leaves it as it was.
    out = std::move(image);
    return true;
}

std::vector<uint8_t> encodeBmpFile(const BitmapInfoHeader& info, std::span<const uint8_t> pixels,
                                   std::span<const uint8_t> colorTable) {
    std::vector<uint8_t> out;
    if (pixels.size() < info.biSizeImage) {
        return out;
    }
    const uint32_t infoBlock = 40 + static_cast<uint32_t>(colorTable.size());
    // The 14ull makes the sum 64-bit, so a total too large for the header's 32-bit size field is
    // detected rather than wrapped.
    const uint64_t fileSize = 14ull + infoBlock + info.biSizeImage;
    if (fileSize > UINT32_MAX) {
        return out;
    }
    out.reserve(static_cast<size_t>(fileSize));
    out.push_back('B');
    out.push_back('M');
    put32(out, static_cast<uint32_t>(fileSize));
    put16(out, 0);
    put16(out, 0);
    // Offset of the pixels from the file start: 14 + 40 = 54 without a colour table. A 5 x 2
    // picture then has 2 rows of 16 bytes and a file of 86.
    put32(out, 14 + infoBlock);
    put32(out, info.biSize);
    put32(out, static_cast<uint32_t>(info.biWidth));
    put32(out, static_cast<uint32_t>(info.biHeight));
    put16(out, info.biPlanes);
    put16(out, info.biBitCount);
    put32(out, info.biCompression);
    put32(out, info.biSizeImage);
    put32(out, static_cast<uint32_t>(info.biXPelsPerMeter));
    put32(out, static_cast<uint32_t>(info.biYPelsPerMeter));
    put32(out, info.biClrUsed);
    put32(out, info.biClrImportant);
    out.insert(out.end(), colorTable.begin(), colorTable.end());
    out.insert(out.end(), pixels.begin(), pixels.begin() + info.biSizeImage);
    return out;
}

int writeBmpFile(const char* path, const BitmapInfoHeader& info, std::span<const uint8_t> pixels,
                 std::span<const uint8_t> colorTable) {
    std::vector<uint8_t> file = encodeBmpFile(info, pixels, colorTable);
    // An encoded file holds at least its headers, so empty can only mean refusal, and path has not
    // been touched yet.
    if (file.empty()) {
        return -1;
    }
    std::string_view contents(reinterpret_cast<const char*>(file.data()), file.size());
    return writeFileAtomically(path, contents) ? 0 : -1;
}

int exportImage(const char* path, const DrawingRect& rect) {
    CapturedImage image;
    if (!captureDrawingArea(rect, image)) {
        return -1;
    }
    return writeBmpFile(path, image.info, image.pixels);
}

}  // namespace facetor
