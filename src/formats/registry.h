// The format table: a model file goes to its reader by the last three characters of its
// name alone, in a fixed order of tests; the same tests give the status bar's label.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scene/mesh.h"

namespace facetor {

inline constexpr const char* kUnsupportedFormatMessage =
    ">FATAL ERROR --> Unsuported file format!!\n";

// The format of a path by its last three characters (the last one alone for DirectX),
// or nothing for a name of no known format (also any name shorter than three).
std::optional<ModelFormat> formatForPath(std::string_view path);

// The label of the format whose row the three characters match; "Uknown format" else.
std::string formatLabel(std::string_view extension);

// Reads a file through the table, touching no list. A refusal has been sent to
// debugLog and its text is in the result's error.
LoadResult loadModelFile(const char* path, ModelFormat& format);

}  // namespace facetor
