// What the next dialog shows beyond its request: a file dialog's title and the colour a
// colour dialog opens at. The shell sets them on the GUI thread just before it asks;
// the toolkit's dialogs read them, the in-memory platform has no use for them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace facetor {

struct DialogHints {
    std::string fileTitle;                // empty: "Open" or "Save As" by the dialog's kind
    std::array<uint8_t, 3> colorStart{};  // red, green, blue
};

inline DialogHints& dialogHints() {
    static DialogHints hints;
    return hints;
}

}  // namespace facetor
