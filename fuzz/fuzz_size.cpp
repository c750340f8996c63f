// Fuzz target: facetor-snap's --size. A size taken has both sides from 1 to the largest
// side, and written back as "WxH" (and as "N" for a square) it reads the same.
#include <string>

#include "fuzz_support.h"
#include "size_option.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using facetor::fuzz::require;
    int width = 0;
    int height = 0;
    if (!facetor::parseSize(facetor::fuzz::asText(data, size), width, height)) {
        return 0;
    }
    require(width >= 1 && width <= facetor::kMaxSide, "width in range");
    require(height >= 1 && height <= facetor::kMaxSide, "height in range");
    int w = 0;
    int h = 0;
    require(facetor::parseSize(std::to_string(width) + "x" + std::to_string(height), w, h) &&
                w == width && h == height,
            "WxH reads back");
    if (width == height) {
        require(facetor::parseSize(std::to_string(width), w, h) && w == width && h == width,
                "N reads back");
    }
    return 0;
}
