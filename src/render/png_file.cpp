// PNG output through libpng's simplified writer, which reports errors by return value
// (no setjmp in this code) and reads bottom-up rows through a negative row stride.
#include "render/png_file.h"

#include <png.h>

#include <string_view>

#include "io/atomic_file.h"

namespace facetor {

// Works in two passes over the same pixels: libpng first reports the size, then fills a buffer of
// that size. Every failure comes back as an empty vector, which writePngFile relies on.
std::vector<uint8_t> encodePngFile(const CapturedImage& image) {
    const BitmapInfoHeader& info = image.info;
    std::vector<uint8_t> out;
    // The width limit, 5592405, keeps three bytes per pixel below 2^24, so the row size fits an
    // int32_t.
    if (info.biWidth <= 0 || info.biHeight <= 0 || info.biWidth > (1 << 24) / 3) {
        return out;
    }
    const int32_t stride = bmpStride(info.biWidth);
    // Dividing avoids the overflow that height times stride could bring. With a stride of 8, 20
    // bytes hold 2 whole rows, so a height of 3 is refused.
    if (static_cast<size_t>(info.biHeight) > image.pixels.size() / static_cast<size_t>(stride)) {
        return out;
    }

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(info.biWidth);
    png.height = static_cast<png_uint_32>(info.biHeight);
    png.format = PNG_FORMAT_BGR;
    // A negative stride tells libpng the buffer holds the bottom row first.
    const png_int_32 rowStride = -stride;
    png_alloc_size_t size = 0;
    // With a null buffer libpng writes nothing and only stores the bytes needed in size.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), rowStride,
                                   nullptr) ||
        size == 0) {
        png_image_free(&png);
        return out;
    }
    out.resize(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), rowStride,
                                   nullptr)) {
        png_image_free(&png);
        out.clear();
        return out;
    }
    // The second call sets size to the bytes really written, so any spare tail is cut off.
    out.resize(size);
    return out;
}

int writePngFile(const char* path, const CapturedImage& image) {
    const std::vector<uint8_t> file = encodePngFile(image);
    // Returning here leaves the file at path untouched when encoding fails.
    if (file.empty()) {
        return -1;
    }
    const std::string_view contents(reinterpret_cast<const char*>(file.data()), file.size());
    return writeFileAtomically(path, contents) ? 0 : -1;
}

bool namesPng(std::string_view path) {
    constexpr std::string_view kEnding = ".png";
    if (path.size() < kEnding.size()) {
        return false;
    }
    const std::string_view tail = path.substr(path.size() - kEnding.size());
    for (size_t i = 0; i < kEnding.size(); ++i) {
        const char c = tail[i];
        // Folds only ASCII capitals, whatever the locale: 'P' becomes 'p', so "a.PNG" matches.
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kEnding[i]) {
            return false;
        }
    }
    return true;
}

int exportPicture(const char* path, const DrawingRect& rect) {
    // Other names leave before the capture below, since exportImage is given the rectangle and not
    // an image.
    if (!namesPng(path)) {
        return exportImage(path, rect);
    }
    CapturedImage image;
    if (!captureDrawingArea(rect, image)) {
        return -1;
    }
    return writePngFile(path, image);
}

}  // namespace facetor
