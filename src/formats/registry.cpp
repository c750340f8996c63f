#include "formats/registry.h"

#include <cctype>

#include "formats/readers.h"
#include "io/debug_log.h"

namespace facetor {

namespace {

struct FormatRow {
    const char* extension;  // upper case; one character for the DirectX row
    ModelFormat format;
    LoadResult (*reader)(const char*);
    const char* label;
};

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
        if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) {
            return false;
        }
    }
    return true;
}

const FormatRow* rowFor(std::string_view lastThree) {
    if (lastThree.size() < 3) {
        return nullptr;
    }
    for (const FormatRow& row : kFormatTable) {
        const std::string_view ext = row.extension;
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

LoadResult loadModelFile(const char* path, ModelFormat& format) {
    const FormatRow* row = rowFor(lastThree(path));
    if (row == nullptr) {
        debugLog("%s", kUnsupportedFormatMessage);
        return refuse(kUnsupportedFormatMessage);
    }
    format = row->format;
    LoadResult result = row->reader(path);
    if (!result.ok) {
        debugLog("%s", result.error.c_str());
    }
    return result;
}

}  // namespace facetor
