// Fuzz target: picture decoding (PNG, JPEG, GIF) and what a texture is made of after it:
// the average colour and the power-of-two levels. A decoded picture has the pixels its
// size says and is within the limits; the limits are those of the full decoder scaled
// down, so a header that claims the largest picture costs little memory here.
#include "fuzz_support.h"
#include "io/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using facetor::fuzz::require;
    // A copy of exactly the input's size, so a read one byte past it is seen.
    std::vector<std::byte> bytes(reinterpret_cast<const std::byte*>(data),
                                 reinterpret_cast<const std::byte*>(data) + size);
    facetor::ImageLimits limits;
    limits.maxSide = 4096;
    limits.maxPixels = uint64_t{1} << 21;
    const facetor::ImageResult result = facetor::decodeImage(bytes, limits);
    if (!result.ok()) {
        require(result.image.pixels.empty(), "a refused picture has no pixels");
        return 0;
    }
    const facetor::Image& image = result.image;
    require(image.width > 0 && image.height > 0, "a picture has pixels");
    require(image.width <= limits.maxSide && image.height <= limits.maxSide &&
                uint64_t{image.width} * image.height <= limits.maxPixels,
            "a picture is within the limits");
    require(image.pixels.size() == size_t{image.width} * image.height * 4,
            "a picture holds width x height RGBA pixels");
    facetor::averageColour(image);
    const std::vector<facetor::Image> levels = facetor::textureLevels(image, 64);
    require(!levels.empty() && levels.back().width == 1 && levels.back().height == 1,
            "levels end at one pixel");
    for (const facetor::Image& level : levels) {
        require(level.width <= 64 && level.height <= 64 &&
                    level.pixels.size() == size_t{level.width} * level.height * 4,
                "each level within the maximum and holding its pixels");
    }
    return 0;
}
