// Fuzz target: the background picture's BMP reading, conversion to RGB and scaling to
// the texture size, everything the Import Background command does before the picture
// goes to GL. Sizes are checked against the input, and the RGB picture against the
// memory bound; the file read from disk is the one read from memory.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "render/background.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using facetor::fuzz::require;
    std::vector<uint8_t> bytes(data, data + size);
    facetor::BmpFile bmp;
    const bool parsed = facetor::parseBmpFile(bytes, bmp);

    const std::string path = facetor::fuzz::scratchFile("picture.bmp");
    facetor::fuzz::writeScratch(path, facetor::fuzz::asText(data, size));
    facetor::BmpFile fromFile;
    require(facetor::readBmpFile(path.c_str(), fromFile) == parsed, "file and memory agree");
    if (!parsed) {
        return 0;
    }
    const facetor::BmpInfo& a = fromFile.info;
    const facetor::BmpInfo& b = bmp.info;
    require(fromFile.infoBlock == bmp.infoBlock && fromFile.pixels == bmp.pixels &&
                a.biWidth == b.biWidth && a.biHeight == b.biHeight &&
                a.biBitCount == b.biBitCount && a.biCompression == b.biCompression &&
                a.biSizeImage == b.biSizeImage,
            "file and memory give the same picture");
    require(bmp.infoBlock.size() + bmp.pixels.size() + 14 <= size, "blocks come from the file");
    facetor::RgbPicture rgb;
    if (!facetor::bmpToRgb(bmp, rgb)) {
        return 0;
    }
    require(rgb.width > 0 && rgb.height > 0, "a picture has pixels");
    require(rgb.stride >= 3 * static_cast<int64_t>(rgb.width) && rgb.stride % 4 == 0,
            "stride holds a row, rounded to 4");
    require(rgb.rgb.size() == static_cast<size_t>(rgb.stride) * static_cast<size_t>(rgb.height),
            "picture holds stride x height bytes");
    require(rgb.rgb.size() <= 16 * size + (64u << 20), "picture within the memory bound");
    const int32_t tw = facetor::textureSizeFor(rgb.width);
    const int32_t th = facetor::textureSizeFor(rgb.height);
    const facetor::RgbPicture texture = facetor::scalePicture(rgb, tw, th);
    require(texture.width == tw && texture.height == th, "texture size");
    require(texture.rgb.size() ==
                static_cast<size_t>(texture.stride) * static_cast<size_t>(texture.height),
            "texture holds stride x height bytes");
    return 0;
}
