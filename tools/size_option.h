// The picture size facetor-snap takes: "WxH", or "N" for a square (the form a file
// manager's thumbnailer passes); each side digits only, 1 to kMaxSide.
#pragma once

#include <charconv>
#include <string_view>

namespace facetor {

inline constexpr int kMaxSide = 16384;

inline bool parseSide(std::string_view text, int& side) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, side);
    return ec == std::errc() && stop == end && side > 0 && side <= kMaxSide;
}

// False, with width and height in an unspecified state, for any other text.
inline bool parseSize(std::string_view text, int& width, int& height) {
    const size_t cross = text.find('x');
    if (cross == std::string_view::npos) {
        return parseSide(text, width) && parseSide(text, height);
    }
    return parseSide(text.substr(0, cross), width) && parseSide(text.substr(cross + 1), height);
}

}  // namespace facetor
