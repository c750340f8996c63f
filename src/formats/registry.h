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
#include <vector>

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
    // How the lists a person reads (help texts, manual pages, the Open dialog's
    // filters) name the format: briefly, and in full. Rows of one format share them.
    const char* name;
    const char* description;
};

// Every format, in the order names are tested.
std::span<const FormatEntry> formatTable();

// One format as those lists show it, with the name endings that choose it (lower
// case, "x" for DirectX, which takes any name ending in x).
struct FormatListing {
    ModelFormat format;
    const char* name;
    const char* description;
    std::vector<std::string> endings;
};

// Every format once, in the table's order: the one source of every list of formats.
std::vector<FormatListing> formatListings();

// The formats' short names as a sentence's list: "OFF, COB, ... , PLY or glTF".
std::string formatNamesText();

// The file chooser's pattern for these endings: "*.off", or "*.{gltf,glb}" for several.
std::string chooserPattern(const std::vector<std::string>& endings);

// The row that reads path by its name, or nullptr for a name of no known format.
const FormatEntry* formatEntryFor(std::string_view path);

// The row of the format the bytes show by their first bytes and shape (signatures,
// header words, the binary STL size rule, DXF pairs, OBJ lines), or nullptr.
const FormatEntry* formatEntryForContent(std::span<const std::byte> bytes);

// The format of a path by its last three characters (the last one alone for DirectX),
// or nothing for a name of no known format (also any name shorter than three).
std::optional<ModelFormat> formatForPath(std::string_view path);

// The label of the format whose row the three characters match; "Uknown format" else.
std::string formatLabel(std::string_view extension);
// The label of a format read, whatever its file's name.
std::string formatLabel(ModelFormat format);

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

// Reads path through the reader of its name. When the name has no known ending, or its
// reader finds nothing of its format in the file (a refusal, or no vertex at all), the
// file's content picks the reader. A file of no known name or content is refused with
// kUnsupportedFormatMessage, a file that cannot be read with "File, PATH, cannot be
// opened." (a name of no known ending keeps the unsupported-format refusal), a file the
// reader refuses with its message.
ModelLoad loadModel(const char* path);

// The same over bytes already in memory (tests, fuzz targets), read as a file of that
// name would be.
ModelLoad loadModelBytes(std::span<const std::byte> bytes, const char* path);

}  // namespace facetor
