// The parts of the platform that need no toolkit: the colour dialog's channel values and
// the filter list handed to the file chooser. Both platform libraries carry them.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/platform.h"

namespace facetor {

int32_t statusPartEdge(int32_t clientWidth, int32_t outerWidth, int32_t countsWidth) {
    const int64_t half = int64_t{clientWidth} - outerWidth / 2;
    const int64_t edge = std::min(half, int64_t{clientWidth} - countsWidth);
    return static_cast<int32_t>(std::clamp<int64_t>(edge, 0, std::max(0, clientWidth)));
}

uint8_t colorChannelByte(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// The toolkit's choosers (its own and the GTK one) take the first parenthesis of a
// filter's label as the start of its pattern, so the parentheses of a description are
// written with the look-alike ornament parentheses U+2768 and U+2769. "*.*" stands for
// every file, also those without an extension, as "*" does.
std::string chooserFilterText(std::span<const FileFilter> filters) {
    std::string text;
    for (const FileFilter& filter : filters) {
        for (const char* c = filter.description; *c != '\0'; ++c) {
            if (*c == '(') {
                text += "\xE2\x9D\xA8";
            } else if (*c == ')') {
                text += "\xE2\x9D\xA9";
            } else if (*c == '\t' || *c == '\n') {
                text += ' ';
            } else {
                text += *c;
            }
        }
        text += '\t';
        text += std::string_view(filter.pattern) == "*.*" ? "*" : filter.pattern;
        text += '\n';
    }
    return text;
}

}  // namespace facetor
