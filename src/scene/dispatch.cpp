/*
 * Turns the last three characters of a name into a row of one constant table, and takes the format
 * code, the label and the reader from that row. Path lookups, labels and loading all go through
 * rowFor, so they agree on what a name means. Opening a model first cleans the path, then records
 * it, then reads it; a file that is refused has therefore already entered the recent list unless
 * the caller skipped that step.
 */
#include "scene/dispatch.h"

#include <cctype>

#include "formats/readers.h"

namespace facetor {

namespace {

struct FormatRow {
    const char* extension;  // upper case; one character for the DirectX row
    ModelFormat format;
    LoadResult (*reader)(const char*);
    const char* label;
};

// Rows are tried from the top and the first match wins. The X row matches any name ending in x, so
// a new three-letter extension that ends in X has to stand above it.
constexpr FormatRow kFormatTable[] = {
    {"OFF", ModelFormat::Off, readOff, "OFF format"},
    {"COB", ModelFormat::Cob, readCob, "Truespace format"},
    {"3DS", ModelFormat::ThreeDs, read3ds, "3D Studio format"},
    {"MDL", ModelFormat::Mdl, readMdl, "Quake 1 format"},
    {"MD2", ModelFormat::Md2, readMd2, "Quake 2 format"},
    {"DXF", ModelFormat::Dxf, readDxf, "Autodesk format"},
    {"LWO", ModelFormat::Lwo, readLwo, "Lightwave format"},
    {"VTK", ModelFormat::Vtk, readVtk, "Vis. Toolkit format"},
    {"OBJ", ModelFormat::Obj, readObj, "Wavefront format"},
    {"X", ModelFormat::X, readX, "DirectX format"},
};

constexpr const char* kUnknownLabel = "Uknown format";

// Letters match in either case, other characters exactly.
bool sameLetters(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast matters for bytes above 127: toupper is undefined for a negative char.
        if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) {
            return false;
        }
    }
    return true;
}

const FormatRow* rowFor(std::string_view lastThree) {
    // Guards the substr below, which counts from a length of exactly three; lastThree cuts longer
    // names to that.
    if (lastThree.size() < 3) {
        return nullptr;
    }
    for (const FormatRow& row : kFormatTable) {
        const std::string_view ext = row.extension;
        // Compares only as many trailing characters as the extension has: for "a.x" the X row
        // takes substr(2), which is "x", while the OBJ row compares all three.
        if (sameLetters(lastThree.substr(3 - ext.size()), ext)) {
            return &row;
        }
    }
    return nullptr;
}

std::string_view lastThree(std::string_view path) {
    return path.size() < 3 ? path : path.substr(path.size() - 3);
}

}  // namespace

std::optional<ModelFormat> formatForPath(std::string_view path) {
    const FormatRow* row = rowFor(lastThree(path));
    if (row == nullptr) {
        return std::nullopt;
    }
    return row->format;
}

std::string formatLabel(std::string_view extension) {
    const FormatRow* row = rowFor(lastThree(extension));
    return row == nullptr ? kUnknownLabel : row->label;
}

void stripQuotes(std::string& path) {
    if (path.empty() || path[0] != '"') {
        return;
    }
    // The search starts behind the opening quote. For "ab" in quotes the closing one is at 3, so 3
    // - 1 = 2 characters are kept.
    const size_t close = path.find('"', 1);
    path = path.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

LoadResult loadModelFile(const char* path, ModelFormat& format) {
    const FormatRow* row = rowFor(lastThree(path));
    if (row == nullptr) {
        debugLog("%s", kUnsupportedFormatMessage);
        return refuse(kUnsupportedFormatMessage);
    }
    // Set before the reader runs, so format has changed even when the reader then refuses the
    // file.
    format = row->format;
    LoadResult result = row->reader(path);
    if (!result.ok) {
        debugLog("%s", result.error.c_str());
    }
    return result;
}

bool openModelFile(std::string& path, bool skipRecent, Scene& scene, ViewState& view,
                   RecentList& recent, const std::string& recentFile, std::string& error) {
    stripQuotes(path);
    if (!skipRecent) {
        addRecentFile(recent, path, recentFile);
    }
    // A local copy, because loadModelFile may change it before a refusal and scene.format must
    // then stay as it was.
    ModelFormat format = scene.format;
    LoadResult result = loadModelFile(path.c_str(), format);
    if (!result.ok) {
        error = result.error;
        return false;
    }
    scene.meshes = std::move(result.meshes);
    scene.meshCount = static_cast<int32_t>(scene.meshes.size());
    scene.format = format;
    view.modelLoaded = true;
    return true;
}

}  // namespace facetor
