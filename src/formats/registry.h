// The format table and the one load path. A model file goes to its reader by the last
// three characters of its name alone, in a fixed order of tests; the same tests give
// the status bar's label. loadModel reads the file through io, runs the reader, checks
// every index once and computes the world extent and view scale, so every caller
// (start-up, Open, Recent, drop, the tools, the fuzz targets) gets the same whole model.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "io/file_bytes.h"
#include "scene/mesh.h"

namespace facetor {

inline constexpr const char* kUnsupportedFormatMessage =
    ">FATAL ERROR --> Unsuported file format!!\n";

// One row of the table: the name ending it answers to (upper case; one character for
// the DirectX row), the format, its status-bar label and its reader.
struct FormatEntry {
    const char* ending;
    ModelFormat format;
    const char* label;
    // The reader over the file's bytes. It takes the buffer itself so that a reader may
    // hand back the pages it has passed.
    LoadResult (*parse)(FileBytes& bytes, const char* path);
};

// Every format, in the order names are tested.
std::span<const FormatEntry> formatTable();

// The row that reads path, or nullptr for a name of no known format. Only the name
// decides today; a look at the file's first bytes (for formats whose names say
// nothing) belongs here too, before the name is tested.
const FormatEntry* formatEntryFor(std::string_view path);

// The format of a path by its last three characters (the last one alone for DirectX),
// or nothing for a name of no known format (also any name shorter than three).
std::optional<ModelFormat> formatForPath(std::string_view path);

// The label of the format whose row the three characters match; "Uknown format" else.
std::string formatLabel(std::string_view extension);

// A whole loaded model: what the shell swaps in after a load.
struct LoadedModel {
    Scene scene;
    WorldExtent extent;
    ViewScale scale;
};

// loadModel's answer: the model, or the refusal's text (already sent to debugLog).
struct ModelLoad {
    bool ok = false;
    LoadedModel model;
    std::string error;
};

// Reads path through its reader: a name of no known format is refused with
// kUnsupportedFormatMessage, a file that cannot be read with "File, PATH, cannot be
// opened.", a file the reader refuses with its message.
ModelLoad loadModel(const char* path);

// The same over bytes already in memory (tests, fuzz targets), read as a file of that
// name would be.
ModelLoad loadModelBytes(std::span<const std::byte> bytes, const char* path);

}  // namespace facetor
