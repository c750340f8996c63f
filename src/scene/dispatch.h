// The format table: a model file goes to its reader by the last three characters of its
// name alone, in a fixed order of tests; the same tests give the status bar's label.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "persist/recent.h"
#include "scene/mesh.h"
#include "scene/view_state.h"

namespace facetor {

inline constexpr const char* kUnsupportedFormatMessage =
    ">FATAL ERROR --> Unsuported file format!!\n";

// The format of a path by its last three characters (the last one alone for DirectX),
// or nothing for a name of no known format (also any name shorter than three).
std::optional<ModelFormat> formatForPath(std::string_view path);

// The label of the format whose row the three characters match; "Uknown format" else.
std::string formatLabel(std::string_view extension);

// Removes surrounding double quotes in place: when the path starts with one, the text
// up to the next quote (or the end) is kept.
void stripQuotes(std::string& path);

// Reads a file through the table, touching no list. A refusal has been sent to
// debugLog and its text is in the result's error.
LoadResult loadModelFile(const char* path, ModelFormat& format);

// Opens a model as every open does: strips the quotes from path, records it at the top
// of the recent list unless skipRecent (the file at recentFile is rewritten), then reads
// it. On success the scene holds the file's meshes and format and modelLoaded is set;
// on refusal the scene and view are untouched and error holds the message.
bool openModelFile(std::string& path, bool skipRecent, Scene& scene, ViewState& view,
                   RecentList& recent, const std::string& recentFile, std::string& error);

}  // namespace facetor
